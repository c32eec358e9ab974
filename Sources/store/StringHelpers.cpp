/*
 * Replaces, splits, escapes and cuts text, and fills $name$ placeholders, in functions that share
 * no state and leave their arguments unchanged. The HTML functions depend on the order of their
 * replacements, and XMLEncode works in a single pass, so that an entity just written is not
 * escaped again. The form-style URL encoders share encodeInto, which writes to a buffer its caller
 * has sized for the worst case.
 */
#include "store/StringHelpers.h"

#include <QUrl>
#include <cstdlib>
#include <cstring>

QString findReplace(const QString &text, const QString &find, const QString &replace)
{
    // Qt matches an empty search text at every position and would insert the replacement around
    // each character.
    if (find.isEmpty() || !text.contains(find))
        return text;
    QString result = text;
    result.replace(find, replace);
    return result;
}

QStringList linesFromString(const QString &text)
{
    QString unified = text;
    // Pairs go first, or "a\r\nb" would become three lines with an empty one in the middle. Empty
    // text gives one empty line, and a closing line break gives an empty last one.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'));
}

QString HTMLEncode(const QString &text)
{
    QString result = text;
    // The ampersand goes first; later it would turn "&lt;" into "&amp;lt;".
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

QString HTMLEncodeWithApostrophe(const QString &text)
{
    QString result = HTMLEncode(text);
    // Comes after HTMLEncode, which would otherwise escape the ampersand of "&#39;".
    result.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return result;
}

QString HTMLDecode(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    result.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    result.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // Last, so that an encoded entity such as "&amp;lt;" comes back as "&lt;", not "<".
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return result;
}

QString XMLEncode(const QString &text)
{
    // One pass, and none of it when nothing needs replacing (most names and notes): every
    // placemark and page line goes through here.
    const auto dropped = [](char16_t u) {
        // XML 1.0 cannot hold these characters, even as references, so they are left out.
        // Surrogates pass through unit by unit.
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xfffe || u == 0xffff;
    };
    const auto entity = [](char16_t u) -> QStringView {
        switch (u) {
        case u'&':
            return u"&amp;";
        case u'<':
            return u"&lt;";
        case u'>':
            return u"&gt;";
        case u'"':
            return u"&quot;";
        case u'\'':
            return u"&#39;";
        default:
            return {};
        }
    };
    // Counts the leading characters that can be copied as they are: 4 for "Tom & Ann".
    qsizetype plain = 0;
    while (plain < text.size() && !dropped(text[plain].unicode()) &&
           entity(text[plain].unicode()).isEmpty())
        ++plain;
    if (plain == text.size())
        return text;
    QString encoded;
    encoded.reserve(text.size() + 16);
    encoded += QStringView(text).first(plain);
    for (qsizetype i = plain; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (dropped(u))
            continue;
        const QStringView replacement = entity(u);
        if (replacement.isEmpty())
            encoded += QChar(u);
        else
            encoded += replacement;
    }
    return encoded;
}

QString XMLEncodedKeywords(const QString &keywords, const QString &separator)
{
    // The separators are replaced before encoding, because entities end in ";" themselves. "a;b &
    // c" with ", " gives "a, b &amp; c", and the separator is encoded too.
    return XMLEncode(QString(keywords).replace(QLatin1Char(';'), separator));
}

// Returns the text between the first left mark and the next right mark, without spaces and tabs at
// its ends. "[ x ]" gives "x" and "[]" gives an empty string; nullopt means that a mark is empty
// or not found.
std::optional<QString> substringWithinBoundsLeftRight(const QString &text, const QString &left,
                                                      const QString &right)
{
    if (left.isEmpty() || right.isEmpty())
        return std::nullopt;
    const qsizetype start = text.indexOf(left);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + left.size();
    // The search starts behind the left mark, so both marks may be the same: "|a|" gives "a".
    const qsizetype end = text.indexOf(right, from);
    if (end < 0)
        return std::nullopt;
    qsizetype first = from;
    qsizetype last = end;
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text.at(first)))
        ++first;
    while (last > first && blank(text.at(last - 1)))
        --last;
    return QString(text.constData() + first, last - first);
}

void FreeDeleter::operator()(char *p) const
{
    // The buffer comes from malloc, so delete[] must not be used on it.
    std::free(p);
}

namespace {

bool keptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// out needs room for 3 * length + 1 bytes: up to three for each input byte, plus the NUL, which
// the returned length leaves out. "a b/c" becomes "a+b%2Fc".
std::size_t encodeInto(const char *bytes, std::size_t length, char *out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    char *p = out;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (keptAsIs(c)) {
            *p++ = char(c);
        } else if (c == ' ') {
            *p++ = '+';
        } else {
            *p++ = '%';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
        }
    }
    *p = '\0';
    return std::size_t(p - out);
}

} // namespace

std::unique_ptr<char[], FreeDeleter> url_encode(const char *bytes, std::size_t length,
                                                std::size_t *outLength)
{
    std::unique_ptr<char[], FreeDeleter> buffer(static_cast<char *>(std::malloc(3 * length + 1)));
    if (!buffer) {
        if (outLength)
            *outLength = 0;
        return buffer;
    }
    // Null bytes count as empty text whatever length says, and the result is still terminated.
    const std::size_t n = encodeInto(bytes ? bytes : "", bytes ? length : 0, buffer.get());
    if (outLength)
        *outLength = n;
    return buffer;
}

QByteArray URLEncodeBytes(const QByteArray &bytes)
{
    // Sized for the worst case, then cut to what was written, which also drops encodeInto's NUL.
    QByteArray out(3 * bytes.size() + 1, Qt::Uninitialized);
    out.resize(qsizetype(encodeInto(bytes.constData(), std::size_t(bytes.size()), out.data())));
    return out;
}

QString URLEncode(const QString &text)
{
    // The encoded bytes are plain ASCII, so fromLatin1 changes none of them.
    return QString::fromLatin1(URLEncodeBytes(text.toUtf8()));
}

QString URLPathEncode(const QString &path)
{
    // Each part is encoded alone so that the slashes survive; a space becomes %20 here, not "+":
    // "a b/c" gives "a%20b/c".
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

// Goes through text once from left to right; inserted values are not searched, so a "$" in one
// stays as it is. With only b known, as X, "$a$b$" gives "$aX", because the "$" that closed the
// unknown name may open the next.
QString fillPlaceholders(const QString &text, const QHash<QString, QString> &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('$'), at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('$'), open + 1);
        if (close < 0)
            break;
        const auto found = values.constFind(text.mid(open + 1, close - open - 1));
        if (found == values.constEnd()) {
            // Not a placeholder of ours: keep the first "$" and look again from the second.
            out += QStringView(text).mid(at, close - at);
            at = close;
            continue;
        }
        out += QStringView(text).mid(at, open - at);
        out += *found;
        at = close + 1;
    }
    // Adds what is left, including a "$" that has no partner.
    out += QStringView(text).mid(at);
    return out;
}
