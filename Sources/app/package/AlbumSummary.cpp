/*
 * Parses a property list in one forward pass and keeps a handful of texts and a count, without
 * building a document tree. AlbumSummaryReader::read() loads the whole file into a buffer it
 * keeps; a SummaryReader then descends through the nested elements, asking its Scanner for one
 * token at a time. Tokens and item values are views into that buffer, or into the decoded deque
 * where entities or CDATA had to be resolved, so both must outlive the views. readDict(),
 * readItems(), readText() and skip() are entered just after a start tag and, on success, leave the
 * scanner past the matching end tag. A false from one of them travels up and becomes nullopt.
 */
#include "app/package/AlbumSummary.h"

#include "platform/InputLimits.h"

#include <QByteArrayView>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr qint64 kMaximumListBytes = InputLimits::kAlbumList;

// A tokenizer for the plain XML of property lists: elements, text, CDATA; comments and
// processing instructions skipped; a document type with an internal subset (where entities
// are declared) refused. Text is handed out as raw bytes; only the values kept are decoded.
class Scanner
{
public:
    // Empty is a self-closing tag such as <string/>: no End follows it, so code that counts
    // nesting or waits for an end tag must treat it apart from Start.
    enum class Kind { Start, End, Empty, Text, Eof, Error };
    struct Token
    {
        Kind kind = Kind::Eof;
        QByteArrayView name;
        QByteArrayView text;
        // Set for text from a CDATA section, where '&' is a plain character and must not be
        // decoded as an entity.
        bool cdata = false;
    };

    Scanner(const char *begin, const char *end) : p(begin), end(end) {}

    Token next()
    {
        // Loops only to pass over processing instructions, comments and declarations; any other
        // markup or text returns a token.
        for (;;) {
            if (p >= end)
                return {};
            if (*p != '<') {
                const char *start = p;
                p = find(p, '<');
                // The text is handed out undecoded, white space between tags included; a last run
                // without a '<' after it reaches to the end of the buffer.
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
            // Comments and CDATA must be tested before the general "<!" below: that branch would
            // end a comment at its first '>' and refuse CDATA for its '['.
            if (startsWith("<![CDATA[")) {
                const char *start = p + 9;
                p = start;
                if (!skipPast("]]>"))
                    return error();
                // skipPast() left p behind the three characters of "]]>", so the content ends at p
                // - 3.
                return {Kind::Text, {}, QByteArrayView(start, p - 3 - start), true};
            }
            if (startsWith("<!")) {
                const char *close = find(p, '>');
                // A '[' before the first '>' opens an internal subset. A plain <!DOCTYPE plist
                // PUBLIC "..."> has none and is passed over.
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
            // A '>' inside a quoted attribute value does not end the tag, so the open quote
            // character is remembered until its match. Attributes are stepped over and not
            // reported.
            while (close < end && (quote || *close != '>')) {
                if (quote && *close == quote)
                    quote = 0;
                else if (!quote && (*close == '"' || *close == '\''))
                    quote = *close;
                ++close;
            }
            // Refuses a tag cut off by the end of the buffer and one without a name, such as "<>"
            // or "< a>".
            if (close >= end || nameEnd == nameStart)
                return error();
            p = close + 1;
            const QByteArrayView name(nameStart, nameEnd - nameStart);
            if (closing)
                return {Kind::End, name, {}};
            // The name stops at '/', so <string/> yields the name "string" and the slash before
            // '>' marks it Empty.
            return {close[-1] == '/' ? Kind::Empty : Kind::Start, name, {}};
        }
    }

    // The common form of a dictionary entry, "<key>K</key>" then "<string>V</string>" or
    // "<string/>" with only text between them, neither holding an entity: read at once, and
    // true. Anything else leaves the scanner where it was, for the tokens to read.
    bool plainPair(QByteArrayView *key, QByteArrayView *value)
    {
        // Works on a local position and stores it in p only on full success; each early return
        // therefore leaves the scanner untouched.
        const char *q = skipText(p);
        if (!at(q, "<key>"))
            return false;
        const char *keyStart = q + 5;
        // findMarkup() also stops at '&', so a key or value with an entity fails the end tag test
        // that follows and is left to the decoding path. CDATA fails it too, as its '<' does not
        // begin the end tag.
        const char *keyEnd = findMarkup(keyStart);
        if (!at(keyEnd, "</key>"))
            return false;
        q = skipText(keyEnd + 6);
        if (at(q, "<string/>")) {
            *value = {};
            q += 9;
        } else if (at(q, "<string>")) {
            const char *valueStart = q + 8;
            const char *valueEnd = findMarkup(valueStart);
            if (!at(valueEnd, "</string>"))
                return false;
            *value = QByteArrayView(valueStart, valueEnd - valueStart);
            q = valueEnd + 9;
        } else {
            return false;
        }
        *key = QByteArrayView(keyStart, keyEnd - keyStart);
        p = q;
        return true;
    }

private:
    static bool isNameEnd(char c)
    {
        return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    const char *find(const char *from, char c) const
    {
        // Gives end when the character is missing, so callers test against end and not against
        // null.
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    }
    const char *skipText(const char *from) const
    {
        while (from < end && *from != '<')
            ++from;
        return from;
    }
    // The first '<' or '&' from there on, eight bytes a step. The lowest byte flagged in a
    // step is exact (only bytes above a match can be flagged wrongly).
    const char *findMarkup(const char *from) const
    {
        constexpr quint64 ones = 0x0101010101010101, highs = 0x8080808080808080;
        const auto flags = [](quint64 word, char c) {
            // A byte equal to c becomes zero in x, and subtracting one from a zero byte sets its
            // top bit. In "ab<cdefg" the third byte matches: the lowest set bit is 23, and 23 >> 3
            // gives offset 2.
            const quint64 x = word ^ (ones * (unsigned char)c);
            return (x - ones) & ~x & highs;
        };
        for (; end - from >= 8; from += 8) {
            quint64 word;
            std::memcpy(&word, from, 8);
            // Puts the first byte in memory lowest on any platform, so that counting trailing
            // zeros finds the earliest match.
            word = qFromLittleEndian(word);
            if (const quint64 found = flags(word, '<') | flags(word, '&'))
                return from + (qCountTrailingZeroBits(found) >> 3);
        }
        // Fewer than eight bytes are left here; loading a whole word would read past the buffer.
        while (from < end && *from != '<' && *from != '&')
            ++from;
        return from;
    }
    template <size_t N> bool at(const char *q, const char (&text)[N]) const
    {
        // N counts the literal's closing zero, hence N - 1. The length is tested first, so the
        // comparison stays inside the buffer.
        return size_t(end - q) >= N - 1 && std::memcmp(q, text, N - 1) == 0;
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
        // Moving to the end makes an error final: a further next() gives Eof instead of resuming
        // inside broken markup.
        p = end;
        return {Kind::Error, {}, {}};
    }

    const char *p;
    const char *end;
};

// Resolves the five predefined entities and numeric references, then decodes the whole as UTF-8. A
// null string stands for a value that cannot be resolved.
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
            // An '&' with no ';' anywhere after it is no reference; the rest is kept as it stands.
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
            // Both "#x41" (base 16) and "#65" (base 10) give 65, the letter A.
            const uint code = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16)
                                                      : entity.mid(1).toUInt(&ok, 10);
            // Beyond the last Unicode code point, or not a number: the whole value is dropped, not
            // just the reference.
            if (!ok || code > 0x10FFFF)
                return QString();
            const char32_t character = char32_t(code);
            out += QString::fromUcs4(&character, 1).toUtf8();
        } else {
            return QString(); // undeclared entity: the value is unusable
        }
        // Continues behind the ';', so decoded output is not decoded again: "&amp;lt;" becomes
        // "&lt;" and not "<".
        i = semicolon;
    }
    return QString::fromUtf8(out);
}

class SummaryReader
{
public:
    SummaryReader(const char *begin, const char *end, AlbumSummaryItems *items,
                  std::deque<QByteArray> *decoded)
        : scanner(begin, end), items(items), decoded(decoded)
    {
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
        // Set once a Head dictionary or an Items array is opened. A property list with neither is
        // well formed but no data list, and is refused below.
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
            // An empty list written as <array/> arrives as Empty, goes to skip() and leaves
            // itemCount at 0.
            if (key == "Items" && value.kind == Scanner::Kind::Start && value.name == "array") {
                sawList = true;
                return readItems(&summary);
            }
            return skip(value);
        });
        // Reading stops at the root's </dict>; what follows it in the file is not looked at.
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

    // Reader stands after <dict>; onKey(key, value start token) must consume the value. With
    // onPlain, entries in their plain form (see Scanner::plainPair) go to it instead, the text
    // of their String value read: the same outcome, without a token for every tag.
    template <typename OnKey, typename OnPlain = std::nullptr_t>
    bool readDict(OnKey onKey, OnPlain onPlain = nullptr)
    {
        for (;;) {
            // Callers without a plain handler pass nullptr, and the fast path is then left out at
            // compile time.
            if constexpr (!std::is_same_v<OnPlain, std::nullptr_t>) {
                QByteArrayView plainKey, plainValue;
                // Takes plain entries in a row. The first that is not plain, or the closing tag,
                // falls to the tokens below, which read one entry and come back here.
                while (scanner.plainPair(&plainKey, &plainValue))
                    onPlain(plainKey, plainValue);
            }
            Scanner::Token token = nextElement();
            if (token.kind == Scanner::Kind::End)
                return token.name == "dict";
            // <key/> is an entry with an empty key; its value must still be consumed, or it would
            // be taken for the next key.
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
            // Goes back to just after <key>. An empty, CDATA or entity-bearing key is read again
            // by readText(), which decodes it. A Scanner is two pointers, so saving and restoring
            // one costs next to nothing.
            scanner = before;
            QByteArrayView key;
            if (!readText(token, &key) || !consumeValue(key, onKey))
                return false;
        }
    }

    template <typename OnKey> bool consumeValue(QByteArrayView key, OnKey &onKey)
    {
        const Scanner::Token value = nextElement();
        // A key with no value, as in "<key>A</key></dict>", meets an End here and fails the whole
        // read.
        if (value.kind != Scanner::Kind::Start && value.kind != Scanner::Kind::Empty)
            return false;
        return onKey(key, value);
    }

    // Copies into a QString, so the result does not depend on the reader's buffers. The element's
    // type is not checked: an integer reads as its digits.
    bool readText(const Scanner::Token &start, QString *text)
    {
        QByteArrayView utf8;
        if (!readText(start, &utf8))
            return false;
        *text = QString::fromUtf8(utf8);
        return true;
    }

    // The text of a simple element whose start token was just read, as UTF-8; containers are
    // skipped and read as empty.
    bool readText(const Scanner::Token &start, QByteArrayView *text)
    {
        *text = {};
        if (start.kind == Scanner::Kind::Empty)
            return true;
        {
            // The common case: one run of text and the end tag.
            const Scanner before = scanner;
            const Scanner::Token only = scanner.next();
            // <string></string>: the text stays empty.
            if (only.kind == Scanner::Kind::End && only.name == start.name)
                return true;
            if (only.kind == Scanner::Kind::Text && !only.cdata && !only.text.contains('&')) {
                const Scanner::Token end = scanner.next();
                if (end.kind == Scanner::Kind::End && end.name == start.name) {
                    *text = only.text;
                    return true;
                }
            }
            scanner = before;
        }
        // Slow path: the pieces between comments, CDATA sections and entities are gathered in raw
        // and decoded together at the end tag.
        QByteArray raw;
        for (;;) {
            const Scanner::Token token = scanner.next();
            if (token.kind == Scanner::Kind::Text) {
                // A CDATA '&' is literal. Escaping it lets the single decoding pass at the end
                // turn it back, while real entities in neighbouring text are still resolved.
                if (token.cdata)
                    raw += token.text.toByteArray().replace('&', "&amp;");
                else
                    raw += token.text;
            } else if (token.kind == Scanner::Kind::End) {
                if (token.name != start.name)
                    return false;
                // Kept as the reader's strings would hold it: bad UTF-8 already replaced.
                *text = decoded->emplace_back(decodeText(raw).toUtf8());
                return true;
            } else if (token.kind == Scanner::Kind::Start) {
                if (!skip(token))
                    return false;
                raw.clear();
            } else if (token.kind != Scanner::Kind::Empty) {
                // Only Eof and Error are left: the element was never closed.
                return false;
            }
        }
    }

    bool skip(const Scanner::Token &start)
    {
        if (start.kind == Scanner::Kind::Empty)
            return true;
        // Counts depth and does not compare names. After <array>, the tags <dict></dict></array>
        // take it from 1 to 2, 1 and 0. Empty tokens leave it alone as they have no end tag.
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
        const qsizetype keyCount = items ? items->keys.size() : 0;
        for (;;) {
            const Scanner::Token token = nextElement();
            if (token.kind == Scanner::Kind::End)
                return token.name == "array";
            if (token.kind != Scanner::Kind::Start && token.kind != Scanner::Kind::Empty)
                return false;
            // Elements that are no dictionary count too, which keeps itemCount equal to the size
            // of ids.
            ++summary->itemCount;
            const bool isDict = token.kind == Scanner::Kind::Start && token.name == "dict";
            if (items) {
                items->ids.append(QByteArrayView());
                // Adds the item's row of empty views before anything is read, so an item that is
                // skipped or lacks a key still has its place. With 3 keys, the fifth item owns
                // values 12 to 14.
                items->values.resize(items->values.size() + keyCount);
            }
            // Without items only the count is still needed once ID 1 is found, so the remaining
            // dictionaries are skipped unread.
            if ((firstFound && !items) || !isDict) {
                if (!skip(token))
                    return false;
                continue;
            }
            // Taken after the resize. The list must not grow again until this item is read, or the
            // pointer would dangle.
            QByteArrayView *values =
                items ? items->values.data() + (items->values.size() - keyCount) : nullptr;
            QByteArrayView id;
            QByteArrayView fileName;
            const bool ok = readDict(
                [&](QByteArrayView key, const Scanner::Token &value) {
                    if (key == "ID")
                        return readText(value, &id);
                    // ID was handled above and goes to ids alone: asking for "ID" among the keys
                    // leaves its values empty.
                    const qsizetype at = items ? indexOfWanted(key) : -1;
                    if (key == "File") {
                        if (!readText(value, &fileName))
                            return false;
                        // File is read whatever its type, for firstItemFile, but enters the values
                        // only as a String, as every other wanted key does.
                        if (at >= 0 && value.name == "string")
                            values[at] = fileName;
                        return true;
                    }
                    if (at < 0 || value.name != "string")
                        return skip(value);
                    return readText(value, &values[at]);
                },
                [&](QByteArrayView key, QByteArrayView value) {
                    // This handler must give the same outcome as the token handler above, since
                    // the file's formatting decides which of them sees an entry; change both
                    // together.
                    if (is(key, "ID")) {
                        id = value;
                        return;
                    }
                    if (is(key, "File"))
                        fileName = value;
                    // File comes through here as well, unlike ID, because it may be one of the
                    // wanted keys.
                    if (const qsizetype at = items ? indexOfWanted(key) : -1; at >= 0)
                        values[at] = value;
                });
            if (!ok)
                return false;
            if (items)
                items->ids.last() = id;
            // Compared as trimmed text, so " 1 " matches and "01" does not. The first match wins;
            // a later item with the same ID changes nothing.
            if (!firstFound && QString::fromUtf8(id).trimmed() == QLatin1String("1")) {
                summary->firstItemFile = QString::fromUtf8(fileName);
                firstFound = true;
            }
        }
    }

    template <size_t N> static bool is(QByteArrayView key, const char (&name)[N])
    {
        return key.size() == qsizetype(N - 1) && std::memcmp(key.data(), name, N - 1) == 0;
    }

    // Callable only when items is set. A key asked for twice is found at its first place, so the
    // second column stays empty.
    qsizetype indexOfWanted(QByteArrayView key) const
    {
        const QList<QByteArray> &wanted = items->keys;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (key.size() == wanted[i].size() &&
                std::memcmp(key.data(), wanted[i].constData(), size_t(key.size())) == 0)
                return i;
        }
        return -1;
    }

    Scanner scanner;
    // Null when only the summary is wanted.
    AlbumSummaryItems *items;
    // A deque, because adding to it leaves earlier elements in place, and views already handed out
    // point into their bytes.
    std::deque<QByteArray> *decoded;
};

} // namespace

// Use items only when a summary is returned: a list that turns out malformed halfway leaves them
// partly filled.
std::optional<AlbumSummary> AlbumSummaryReader::read(const FileSource &studioPlistPath,
                                                     AlbumSummaryItems *items)
{
    PackageFile file = PackageFile::open(studioPlistPath);
    // Checked before the buffer is sized, so the limit also bounds the memory a list can claim.
    if (!file.isOpen() || file.size() <= 0 || file.size() > kMaximumListBytes)
        return std::nullopt;
    // One read into the buffer of the last list: no mapping to fault in page by page.
    bytes.resize(qsizetype(file.size()));
    qsizetype size = 0;
    // pread() may deliver less than asked for, so it is repeated from the offset reached, and
    // again after a signal interrupts it.
    while (size < bytes.size()) {
        const ssize_t got =
            ::pread(file.descriptor(), bytes.data() + size, size_t(bytes.size() - size), size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes before the expected size means the file shrank after it was measured; it is
        // refused rather than parsed in part.
        if (got <= 0)
            return std::nullopt;
        size += got;
    }
    // Ends the life of the decoded values of the previous read; those in bytes were overwritten
    // above.
    decoded.clear();
    if (items) {
        items->ids.clear();
        items->values.clear();
    }
    return SummaryReader(bytes.constData(), bytes.constData() + size, items, &decoded).read();
}

std::optional<AlbumSummary> ReadAlbumSummary(const FileSource &studioPlistPath)
{
    // The reader and its buffers die here. The summary holds strings of its own and survives,
    // whereas item views would not, which is why this form offers none.
    return AlbumSummaryReader().read(studioPlistPath);
}
