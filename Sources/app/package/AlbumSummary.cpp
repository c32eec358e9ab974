#include "app/package/AlbumSummary.h"

#include "platform/InputLimits.h"

#include <QByteArrayView>
#include <QFile>
#include <cstring>

namespace {

constexpr qint64 kMaximumListBytes = InputLimits::kAlbumList;

// A tokenizer for the plain XML of property lists: elements, text, CDATA; comments and
// processing instructions skipped; a document type with an internal subset (where entities
// are declared) refused. Text is handed out as raw bytes; only the values kept are decoded.
class Scanner
{
public:
    enum class Kind { Start, End, Empty, Text, Eof, Error };
    struct Token
    {
        Kind kind = Kind::Eof;
        QByteArrayView name;
        QByteArrayView text;
        bool cdata = false;
    };

    Scanner(const char *begin, const char *end) : p(begin), end(end) {}

    Token next()
    {
        for (;;) {
            if (p >= end)
                return {};
            if (*p != '<') {
                const char *start = p;
                p = find(p, '<');
                return {Kind::Text, {}, QByteArrayView(start, p - start)};
            }
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return error();
                continue;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return error();
                continue;
            }
            if (startsWith("<![CDATA[")) {
                const char *start = p + 9;
                p = start;
                if (!skipPast("]]>"))
                    return error();
                return {Kind::Text, {}, QByteArrayView(start, p - 3 - start), true};
            }
            if (startsWith("<!")) {
                const char *close = find(p, '>');
                if (close == end || std::memchr(p, '[', close - p))
                    return error();
                p = close + 1;
                continue;
            }
            const bool closing = startsWith("</");
            const char *nameStart = p + (closing ? 2 : 1);
            const char *nameEnd = nameStart;
            while (nameEnd < end && !isNameEnd(*nameEnd))
                ++nameEnd;
            const char *close = nameEnd;
            char quote = 0;
            while (close < end && (quote || *close != '>')) {
                if (quote && *close == quote)
                    quote = 0;
                else if (!quote && (*close == '"' || *close == '\''))
                    quote = *close;
                ++close;
            }
            if (close >= end || nameEnd == nameStart)
                return error();
            p = close + 1;
            const QByteArrayView name(nameStart, nameEnd - nameStart);
            if (closing)
                return {Kind::End, name, {}};
            return {close[-1] == '/' ? Kind::Empty : Kind::Start, name, {}};
        }
    }

private:
    static bool isNameEnd(char c)
    {
        return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    const char *find(const char *from, char c) const
    {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    }
    bool startsWith(const char *prefix) const
    {
        const size_t length = std::strlen(prefix);
        return size_t(end - p) >= length && std::memcmp(p, prefix, length) == 0;
    }
    bool skipPast(const char *marker)
    {
        const QByteArrayView rest(p, end - p);
        const qsizetype at = rest.indexOf(QByteArrayView(marker));
        if (at < 0)
            return false;
        p += at + qsizetype(std::strlen(marker));
        return true;
    }
    Token error()
    {
        p = end;
        return {Kind::Error, {}, {}};
    }

    const char *p;
    const char *end;
};

QString decodeText(const QByteArray &raw)
{
    if (!raw.contains('&'))
        return QString::fromUtf8(raw);
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const qsizetype semicolon = raw.indexOf(';', i);
        if (semicolon < 0) {
            out += raw.mid(i);
            break;
        }
        const QByteArray entity = raw.mid(i + 1, semicolon - i - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.startsWith('#')) {
            bool ok = false;
            const uint code = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16)
                                                      : entity.mid(1).toUInt(&ok, 10);
            if (!ok || code > 0x10FFFF)
                return QString();
            const char32_t character = char32_t(code);
            out += QString::fromUcs4(&character, 1).toUtf8();
        } else {
            return QString(); // undeclared entity: the value is unusable
        }
        i = semicolon;
    }
    return QString::fromUtf8(out);
}

class SummaryReader
{
public:
    SummaryReader(const char *begin, const char *end, AlbumSummaryItems *items)
        : scanner(begin, end), items(items)
    {
        if (items) {
            for (const QString &key : std::as_const(items->keys))
                wanted.append(key.toUtf8());
        }
    }

    std::optional<AlbumSummary> read()
    {
        // <plist> then the root <dict>.
        Scanner::Token token = nextElement();
        if (token.kind != Scanner::Kind::Start || token.name != "plist")
            return std::nullopt;
        token = nextElement();
        if (token.kind != Scanner::Kind::Start || token.name != "dict")
            return std::nullopt;
        AlbumSummary summary;
        bool sawList = false;
        const bool ok = readDict([&](QByteArrayView key, const Scanner::Token &value) {
            if (key == "Head" && value.kind == Scanner::Kind::Start && value.name == "dict") {
                sawList = true;
                return readDict([&](QByteArrayView headKey, const Scanner::Token &headValue) {
                    if (headKey == "CoverFile")
                        return readText(headValue, &summary.coverFile);
                    if (headKey == "Title")
                        return readText(headValue, &summary.title);
                    if (headKey == "Description")
                        return readText(headValue, &summary.description);
                    return skip(headValue);
                });
            }
            if (key == "Items" && value.kind == Scanner::Kind::Start && value.name == "array") {
                sawList = true;
                return readItems(&summary);
            }
            return skip(value);
        });
        if (!ok || !sawList)
            return std::nullopt;
        return summary;
    }

private:
    // The next element token, text between elements ignored.
    Scanner::Token nextElement()
    {
        Scanner::Token token;
        do
            token = scanner.next();
        while (token.kind == Scanner::Kind::Text);
        return token;
    }

    // Reader stands after <dict>; onKey(key, value start token) must consume the value.
    template <typename OnKey> bool readDict(OnKey onKey)
    {
        for (;;) {
            Scanner::Token token = nextElement();
            if (token.kind == Scanner::Kind::End)
                return token.name == "dict";
            if (token.kind == Scanner::Kind::Empty && token.name == "key") {
                if (!consumeValue(QByteArray(), onKey))
                    return false;
                continue;
            }
            if (token.kind != Scanner::Kind::Start || token.name != "key")
                return false;
            // Keys are plain names: taken as they stand in the file when they need no decoding.
            const Scanner before = scanner;
            const Scanner::Token text = scanner.next();
            if (text.kind == Scanner::Kind::Text && !text.cdata && !text.text.contains('&')) {
                const Scanner::Token end = scanner.next();
                if (end.kind == Scanner::Kind::End && end.name == "key") {
                    if (!consumeValue(text.text, onKey))
                        return false;
                    continue;
                }
            }
            scanner = before;
            QString key;
            if (!readText(token, &key) || !consumeValue(key.toUtf8(), onKey))
                return false;
        }
    }

    template <typename OnKey> bool consumeValue(QByteArrayView key, OnKey &onKey)
    {
        const Scanner::Token value = nextElement();
        if (value.kind != Scanner::Kind::Start && value.kind != Scanner::Kind::Empty)
            return false;
        return onKey(key, value);
    }

    // The text of a simple element whose start token was just read; containers are skipped
    // and read as empty.
    bool readText(const Scanner::Token &start, QString *text)
    {
        text->clear();
        if (start.kind == Scanner::Kind::Empty)
            return true;
        {
            // The common case: one run of text and the end tag.
            const Scanner before = scanner;
            const Scanner::Token only = scanner.next();
            if (only.kind == Scanner::Kind::End && only.name == start.name)
                return true;
            if (only.kind == Scanner::Kind::Text && !only.cdata && !only.text.contains('&')) {
                const Scanner::Token end = scanner.next();
                if (end.kind == Scanner::Kind::End && end.name == start.name) {
                    *text = QString::fromUtf8(only.text);
                    return true;
                }
            }
            scanner = before;
        }
        QByteArray raw;
        for (;;) {
            const Scanner::Token token = scanner.next();
            if (token.kind == Scanner::Kind::Text) {
                if (token.cdata)
                    raw += token.text.toByteArray().replace('&', "&amp;");
                else
                    raw += token.text;
            } else if (token.kind == Scanner::Kind::End) {
                if (token.name != start.name)
                    return false;
                *text = decodeText(raw);
                return true;
            } else if (token.kind == Scanner::Kind::Start) {
                if (!skip(token))
                    return false;
                raw.clear();
            } else if (token.kind != Scanner::Kind::Empty) {
                return false;
            }
        }
    }

    bool skip(const Scanner::Token &start)
    {
        if (start.kind == Scanner::Kind::Empty)
            return true;
        int depth = 1;
        while (depth > 0) {
            const Scanner::Token token = scanner.next();
            if (token.kind == Scanner::Kind::Start)
                ++depth;
            else if (token.kind == Scanner::Kind::End)
                --depth;
            else if (token.kind == Scanner::Kind::Eof || token.kind == Scanner::Kind::Error)
                return false;
        }
        return true;
    }

    bool readItems(AlbumSummary *summary)
    {
        bool firstFound = false;
        for (;;) {
            const Scanner::Token token = nextElement();
            if (token.kind == Scanner::Kind::End)
                return token.name == "array";
            if (token.kind != Scanner::Kind::Start && token.kind != Scanner::Kind::Empty)
                return false;
            ++summary->itemCount;
            const bool isDict = token.kind == Scanner::Kind::Start && token.name == "dict";
            if (items) {
                items->ids.append(QString());
                items->values.append(QStringList(wanted.size()));
            }
            if ((firstFound && !items) || !isDict) {
                if (!skip(token))
                    return false;
                continue;
            }
            QString id;
            QString fileName;
            const bool ok = readDict([&](QByteArrayView key, const Scanner::Token &value) {
                if (key == "ID")
                    return readText(value, &id);
                const qsizetype at = items ? indexOfWanted(key) : -1;
                if (key == "File") {
                    if (!readText(value, &fileName))
                        return false;
                    if (at >= 0 && value.name == "string")
                        items->values.last()[at] = fileName;
                    return true;
                }
                if (at < 0 || value.name != "string")
                    return skip(value);
                return readText(value, &items->values.last()[at]);
            });
            if (!ok)
                return false;
            if (items)
                items->ids.last() = id;
            if (!firstFound && id.trimmed() == QLatin1String("1")) {
                summary->firstItemFile = fileName;
                firstFound = true;
            }
        }
    }

    qsizetype indexOfWanted(QByteArrayView key) const
    {
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (key == wanted[i])
                return i;
        }
        return -1;
    }

    Scanner scanner;
    AlbumSummaryItems *items;
    QList<QByteArray> wanted;
};

} // namespace

std::optional<AlbumSummary> ReadAlbumSummary(const FileSource &studioPlistPath,
                                             AlbumSummaryItems *items)
{
    const std::unique_ptr<QFile> file = PackageFile::open(studioPlistPath).takeDevice();
    if (!file || file->size() <= 0 || file->size() > kMaximumListBytes)
        return std::nullopt;
    const uchar *bytes = file->map(0, file->size());
    QByteArray copy;
    if (!bytes) {
        copy = file->readAll();
        if (copy.size() != file->size())
            return std::nullopt;
        bytes = reinterpret_cast<const uchar *>(copy.constData());
    }
    const char *begin = reinterpret_cast<const char *>(bytes);
    if (items) {
        items->ids.clear();
        items->values.clear();
    }
    return SummaryReader(begin, begin + file->size(), items).read();
}
