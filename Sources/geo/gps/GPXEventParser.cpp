/*
 * Reads a GPX document held in memory and reports it to a handler as element starts, element ends
 * and text. The encoding decides the route: UTF-8 and ASCII go through a hand-written tokenizer
 * that works on views into the document's bytes, the rest through QXmlStreamReader, and both feed
 * the same handler interface. The tokenizer advances one cursor, keeps a stack of open element
 * names and stops at its first failure. Events already delivered are not taken back, so a handler
 * has seen what came before a fault.
 */
#include "geo/gps/GPXEventParser.h"

#include "platform/InputLimits.h"

#include <QFile>
#include <QList>
#include <QXmlStreamReader>
#include <array>
#include <cstring>

namespace {

// Filled at compile time. Bytes from 0x80 up count as name characters, so names with non-ASCII
// letters pass without being decoded.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
    return table;
}();

bool isNameChar(unsigned char c)
{
    return kNameChars[c];
}

// Digits, '-' and '.' may continue a name but not begin one.
bool isNameStart(unsigned char c)
{
    return isNameChar(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void appendUtf8(QString &out, const char *p, qsizetype n)
{
    // Pure ASCII is the same in Latin-1 and UTF-8, so it can be appended without building a
    // temporary string; the scan ends at the first other byte.
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = static_cast<unsigned char>(p[i]) < 0x80;
    if (ascii)
        out.append(QLatin1String(p, n));
    else
        out.append(QString::fromUtf8(p, n));
}

// Appends the text of raw (UTF-8 with entity and character references) to out; false on a
// reference that is not one of the five predefined or a valid character number.
bool decodeText(QByteArrayView raw, QString &out)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    while (p < end) {
        const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(end - p)));
        if (!amp) {
            appendUtf8(out, p, end - p);
            return true;
        }
        if (amp > p)
            appendUtf8(out, p, amp - p);
        const char *semi = static_cast<const char *>(std::memchr(amp, ';', size_t(end - amp)));
        // Caps the reference at 11 characters between '&' and ';'. The longest plain form,
        // "#x10FFFF", needs 8, and a stray '&' is not paired with some ';' far down the text.
        if (!semi || semi - amp > 12)
            return false;
        const QByteArrayView name(amp + 1, semi - amp - 1);
        if (name == "amp")
            out += u'&';
        else if (name == "lt")
            out += u'<';
        else if (name == "gt")
            out += u'>';
        else if (name == "quot")
            out += u'"';
        else if (name == "apos")
            out += u'\'';
        else if (name.size() >= 2 && name[0] == '#') {
            bool ok = false;
            // "#x41" drops two characters and reads "41" in base 16, "#65" drops one and reads
            // base 10; both give 'A'. An uppercase "#X41" is read as decimal and fails.
            const uint code =
                name[1] == 'x' ? QByteArray(name.sliced(2).data(), name.size() - 2).toUInt(&ok, 16)
                               : QByteArray(name.sliced(1).data(), name.size() - 1).toUInt(&ok, 10);
            // Zero, the surrogate range and numbers past the end of Unicode do not name a
            // character.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            const char32_t c = code;
            // Going through UCS-4 yields a surrogate pair for codes above 0xFFFF, which a single
            // QChar could not hold.
            out += QString::fromUcs4(&c, 1);
        } else {
            return false;
        }
        p = semi + 1;
    }
    return true;
}

// Both views point into the document's bytes and own nothing, so they last only as long as the
// document.
struct RawAttribute
{
    QByteArrayView name, value;
};

class RawAttributes : public GPXEventHandler::Attributes
{
public:
    QList<RawAttribute> list;
    std::optional<QString> value(QByteArrayView name) const override
    {
        for (const RawAttribute &attribute : list)
            if (attribute.name == name) {
                QString text;
                // The result can be ignored, since startTag has already refused a tag whose
                // attribute values hold a bad reference.
                decodeText(attribute.value, text);
                return text;
            }
        return std::nullopt;
    }
};

class Tokenizer
{
public:
    // Borrows the document and the handler; both must outlive run(), because names and attributes
    // are kept as pointers into the bytes.
    Tokenizer(const QByteArray &document, GPXEventHandler &handler)
        : begin(document.constData()), p(begin), end(begin + document.size()), handler(handler)
    {
    }

    bool run(QString *error)
    {
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        // Each pass either moves p forward or records a failure, which is what ends the loop.
        while (p < end && ok) {
            if (*p == '<')
                markup();
            else
                text();
        }
        // Reaching the end is not enough: "<gpx><trk>" leaves two names open, and an empty
        // document never had a root.
        if (ok && !open.isEmpty())
            fail("premature end of document");
        if (ok && !sawRoot)
            fail("no root element");
        if (!ok && error)
            *error =
                QStringLiteral("%1 (line %2)").arg(QLatin1String(message)).arg(lineOfFailure());
        return ok;
    }

private:
    void fail(const char *why)
    {
        // Only the first failure counts. The position is stored as it is at the call, so callers
        // that fail before moving p report the start of the construct.
        if (ok) {
            ok = false;
            message = why;
            failedAt = p;
        }
    }

    int lineOfFailure() const
    {
        int line = 1;
        for (const char *q = begin; q < failedAt && q < end; ++q)
            line += *q == '\n';
        return line;
    }

    bool startsWith(const char *literal) const
    {
        const size_t n = std::strlen(literal);
        return size_t(end - p) >= n && std::memcmp(p, literal, n) == 0;
    }

    const char *find(const char *literal) const
    {
        const size_t n = std::strlen(literal);
        for (const char *q = p; q + n <= end; ++q) {
            // Jumps to the next byte that could begin the literal, then checks that the whole of
            // it still fits before comparing.
            q = static_cast<const char *>(std::memchr(q, literal[0], size_t(end - q)));
            if (!q || q + n > end)
                return nullptr;
            if (std::memcmp(q, literal, n) == 0)
                return q;
        }
        return nullptr;
    }

    void text()
    {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        const char *stop = lt ? lt : end;
        const QByteArrayView raw(p, stop - p);
        // Around the root element only white space is allowed.
        if (open.isEmpty()) {
            for (char c : raw)
                if (!isSpace(c)) {
                    fail("text outside the root element");
                    return;
                }
        } else {
            // Text the handler drops still has its references checked.
            const bool wanted = handler.wantsCharacters();
            // With no '&' in unwanted text there is nothing to check, and the run is passed over
            // without decoding.
            if (wanted || std::memchr(raw.data(), '&', size_t(raw.size()))) {
                piece.resize(0);
                if (!decodeText(raw, piece))
                    return fail("undefined entity reference");
                if (wanted)
                    handler.characters(piece);
            }
        }
        // Moved only on success, so a bad reference is reported at the line where its run of text
        // begins.
        p = stop;
    }

    void markup()
    {
        // Element tags first: nearly everything a GPX file holds.
        if (p + 1 < end && p[1] != '!' && p[1] != '?') {
            if (p[1] == '/')
                endTag();
            else
                startTag();
        } else if (startsWith("<!--")) {
            const char *close = find("-->");
            if (!close)
                return fail("unterminated comment");
            p = close + 3;
        } else if (startsWith("<![CDATA[")) {
            if (open.isEmpty())
                return fail("CDATA outside the root element");
            // Steps over the nine characters of the opening mark so that the search for the end
            // covers only the contents.
            p += 9;
            const char *close = find("]]>");
            if (!close)
                return fail("unterminated CDATA section");
            if (handler.wantsCharacters()) {
                piece.resize(0);
                // References are not resolved inside CDATA: "&amp;" stays five characters.
                appendUtf8(piece, p, close - p);
                handler.characters(piece);
            }
            p = close + 3;
        } else if (startsWith("<?")) {
            // The XML declaration at the top also ends up here and is passed over, its encoding
            // having been examined before the tokenizer was chosen.
            const char *close = find("?>");
            if (!close)
                return fail("unterminated processing instruction");
            p = close + 2;
        } else if (startsWith("<!DOCTYPE")) {
            doctype();
        } else {
            // Gets a lone '<' at the very end and unknown "<!" forms; neither is followed by a
            // name start, so startTag fails them.
            startTag();
        }
    }

    void doctype()
    {
        if (sawRoot || !open.isEmpty())
            return fail("misplaced DOCTYPE");
        // Skipped whole; an internal subset with declarations is refused, so no entity the
        // file defines is ever expanded.
        const char *q = p;
        while (q < end && *q != '>' && *q != '[')
            ++q;
        if (q < end && *q == '[')
            return fail("DOCTYPE with an internal subset");
        if (q >= end)
            return fail("unterminated DOCTYPE");
        p = q + 1;
    }

    // An empty view means that no name starts here, and p has then not moved.
    QByteArrayView name()
    {
        const char *start = p;
        if (p >= end || !isNameStart(static_cast<unsigned char>(*p)))
            return {};
        while (p < end && isNameChar(static_cast<unsigned char>(*p)))
            ++p;
        return {start, p - start};
    }

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }

    void startTag()
    {
        ++p;
        const QByteArrayView element = name();
        if (element.isEmpty())
            return fail("invalid element name");
        if (open.isEmpty() && sawRoot)
            return fail("extra content after the root element");
        attributes.list.clear();
        for (;;) {
            // If skipSpace does not move p, two parts touch each other, as in a="1"b="2", which is
            // refused.
            const char *before = p;
            skipSpace();
            if (p >= end)
                return fail("premature end of document");
            if (*p == '/' || *p == '>')
                break;
            if (p == before)
                return fail("expected a space between attributes");
            const QByteArrayView attribute = name();
            if (attribute.isEmpty())
                return fail("invalid attribute name");
            skipSpace();
            if (p >= end || *p != '=')
                return fail("expected '=' after an attribute name");
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return fail("expected a quoted attribute value");
            const char quote = *p++;
            const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
            if (!close)
                return fail("premature end of document");
            const QByteArrayView value(p, close - p);
            if (std::memchr(value.data(), '<', size_t(value.size())))
                return fail("'<' in an attribute value");
            // Refusing duplicates here means that a lookup by name can stop at its first match.
            for (const RawAttribute &seen : std::as_const(attributes.list))
                if (seen.name == attribute)
                    return fail("attribute given twice");
            QString check;
            // Decodes into a throwaway string just to validate; the handler gets the decoded value
            // only if it asks for it.
            if (std::memchr(value.data(), '&', size_t(value.size())) && !decodeText(value, check))
                return fail("undefined entity reference");
            attributes.list.append({attribute, value});
            p = close + 1;
        }
        const bool empty = *p == '/';
        if (empty) {
            ++p;
            if (p >= end || *p != '>')
                return fail("expected '>'");
        }
        ++p;
        sawRoot = true;
        // The attributes are valid only during this call, because the next start tag clears the
        // list. A self-closing element gets its end event at once and never enters the stack, so
        // <trkpt/> and <trkpt></trkpt> look alike to the handler.
        handler.startElement(element, attributes);
        if (empty)
            handler.endElement(element);
        else
            open.append(element);
    }

    void endTag()
    {
        p += 2;
        const QByteArrayView element = name();
        skipSpace();
        if (p >= end || *p != '>')
            return fail(p >= end ? "premature end of document" : "expected '>'");
        // The sizes are compared first so that memcmp never reads past the shorter name. An empty
        // name, as in "</>", fails here too, since the names on the stack are not empty.
        if (open.isEmpty() || open.last().size() != element.size() ||
            std::memcmp(open.last().data(), element.data(), size_t(element.size())) != 0)
            return fail("opening and ending tag mismatch");
        ++p;
        open.removeLast();
        handler.endElement(element);
    }

    const char *begin, *p, *end;
    GPXEventHandler &handler;
    // Names of the elements still open, innermost last, as views into the document.
    QList<QByteArrayView> open;
    RawAttributes attributes;
    // Reused for each piece of text to keep its buffer, so a handler must copy what it wants to
    // retain.
    QString piece;
    bool ok = true;
    bool sawRoot = false;
    const char *message = "";
    const char *failedAt = nullptr;
};

// The declared encoding when the document is not UTF-8 (or plain ASCII).
bool needsOtherDecoder(const QByteArray &document)
{
    // The two byte order marks of UTF-16, big and little endian.
    if (document.startsWith("\xFE\xFF") || document.startsWith("\xFF\xFE"))
        return true;
    if (!document.startsWith("<?xml") && !document.startsWith("\xEF\xBB\xBF<?xml"))
        return false;
    const qsizetype close = document.indexOf("?>");
    // Without a closing "?>" only the first 200 bytes are examined. Lower case makes "UTF-8" and
    // "utf-8" equal.
    const QByteArray declaration = document.left(close < 0 ? 200 : close).toLower();
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return false;
    // The 8 is the length of "encoding"; what follows holds the equals sign and the quoted name.
    const QByteArray rest = declaration.mid(at + 8);
    return !(rest.contains("utf-8") || rest.contains("utf8") || rest.contains("us-ascii") ||
             rest.contains("\"ascii") || rest.contains("'ascii"));
}

// Adapter for the stream reader's attributes, whose references are already resolved.
class StreamAttributes : public GPXEventHandler::Attributes
{
public:
    explicit StreamAttributes(QXmlStreamAttributes attributes) : attributes(std::move(attributes))
    {
    }
    std::optional<QString> value(QByteArrayView name) const override
    {
        const QString key = QString::fromUtf8(name);
        if (!attributes.hasAttribute(key))
            return std::nullopt;
        return attributes.value(key).toString();
    }

private:
    QXmlStreamAttributes attributes;
};

bool hasInternalSubset(const QXmlStreamReader &xml)
{
    if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
        return true;
    // A null character means outside quotes. Tracking them keeps a '[' within a quoted identifier
    // from being taken for the start of a subset.
    QChar quote;
    for (const QChar c : xml.text()) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

bool parseWithStreamReader(const QByteArray &document, GPXEventHandler &handler, QString *error)
{
    QXmlStreamReader xml(document);
    // Keeps prefixes as plain parts of the names, as the tokenizer does, and lets a prefix without
    // a declared namespace pass.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const StreamAttributes attributes(xml.attributes());
            handler.startElement(xml.qualifiedName().toUtf8(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            handler.endElement(xml.qualifiedName().toUtf8());
            break;
        case QXmlStreamReader::Characters:
            if (handler.wantsCharacters())
                handler.characters(xml.text());
            break;
        case QXmlStreamReader::EntityReference:
            // Raising an error makes atEnd() true, so the loop ends and the common error report
            // below is used.
            xml.raiseError(QStringLiteral("undefined entity reference"));
            break;
        case QXmlStreamReader::DTD:
            // Refused as the UTF-8 path refuses it, before any entity it declares is used.
            if (hasInternalSubset(xml))
                xml.raiseError(QStringLiteral("DOCTYPE with an internal subset"));
            break;
        default:
            break;
        }
    }
    if (!xml.hasError())
        return true;
    if (error)
        *error = QStringLiteral("%1 (line %2)")
                     .arg(xml.errorString(), QString::number(xml.lineNumber()));
    return false;
}

} // namespace

namespace GPXEventParser {

bool parse(const QByteArray &document, GPXEventHandler &handler, QString *error)
{
    if (needsOtherDecoder(document))
        return parseWithStreamReader(document, handler, error);
    return Tokenizer(document, handler).run(error);
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    return InputLimits::readFile(path, InputLimits::kGpsFile, error);
}

std::optional<QByteArray> readDevice(QIODevice &device, QString *error)
{
    // The extra byte tells a device holding exactly the cap from one holding more. An empty read
    // is returned as an empty document, which parse() then refuses for want of a root element.
    QByteArray document = device.read(InputLimits::kGpsFile + 1);
    if (document.size() <= InputLimits::kGpsFile)
        return document;
    if (error)
        *error = QStringLiteral("the file is ") + InputLimits::largerThan(InputLimits::kGpsFile);
    return std::nullopt;
}

} // namespace GPXEventParser
