/*
 * Turns XML property lists into PlistValue trees and back. For reading, PropertyList::parse()
 * checks the size, refuses the binary form, settles the encoding and hands UTF-8 bytes to a
 * Parser, which descends recursively with a single cursor and gives up at its first error, kept
 * with its byte offset. Keys and short strings are remembered as views into those bytes, so the
 * buffer has to outlive the Parser; the tree it returns holds strings of its own. For writing, a
 * Writer walks the tree into a growing buffer or, with a device, through a window flushed as it
 * fills. writeWhole() puts the latter on a WholeFile and commits only once the whole text has been
 * accepted.
 */
#include "platform/PropertyList.h"

#include "platform/StopPoint.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The elements of a property list; Other for any other name.
enum class Element : quint8 {
    String,
    Key,
    Dict,
    Array,
    True,
    False,
    Integer,
    Real,
    Date,
    Data,
    Other
};

struct ElementName
{
    std::string_view name;
    Element element;
};

// Other has no row: it is what elementNamed() answers when the search finds nothing.
constexpr ElementName kElementNames[] = {
    {"string", Element::String},   {"key", Element::Key},   {"dict", Element::Dict},
    {"array", Element::Array},     {"true", Element::True}, {"false", Element::False},
    {"integer", Element::Integer}, {"real", Element::Real}, {"date", Element::Date},
    {"data", Element::Data},
};

// The comparison is exact, so "Dict" or "STRING" come out as Other. readOpenTag() gets here just
// for tags that kPlainTags did not match, which keeps the linear search cheap.
Element elementNamed(std::string_view name)
{
    for (const ElementName &known : kElementNames)
        if (known.name == name)
            return known.element;
    return Element::Other;
}

// The tags files are made of, as they are nearly always written (no attributes, no spaces),
// each as the little-endian word of its bytes: an opening tag is then matched in a few
// instructions instead of being scanned.
struct PlainTag
{
    // The first character of the tag is the lowest byte.
    quint64 word;
    // Ones over the bytes of the tag, zeros over whatever follows it in the text.
    quint64 mask;
    qsizetype size;
    // The bare name, which the caller needs again to check the closing tag.
    std::string_view name;
    Element element;
    // True for a tag that closes itself, so that no text or closing tag is read after it.
    bool empty;
};

// For "<key>" the word is 0x3E79656B3C, the mask 0xFFFFFFFFFF and the size 5. A text may have at
// most 8 bytes: "<integer>" has 9, so it is not in the table and goes through the general path of
// readOpenTag().
constexpr PlainTag plainTag(std::string_view text, std::string_view name, Element element,
                            bool empty)
{
    quint64 word = 0;
    for (size_t i = 0; i < text.size(); ++i)
        word |= quint64((unsigned char)text[i]) << (8 * i);
    // Shifting a 64-bit value by 64 is undefined, so the 8-byte tags such as "<string>" take the
    // full mask directly.
    const quint64 mask = text.size() >= 8 ? ~quint64(0) : (quint64(1) << (8 * text.size())) - 1;
    return {word, mask, qsizetype(text.size()), name, element, empty};
}

// Most frequent first.
constexpr PlainTag kPlainTags[] = {
    plainTag("<string>", "string", Element::String, false),
    plainTag("<key>", "key", Element::Key, false),
    plainTag("<dict>", "dict", Element::Dict, false),
    plainTag("<array>", "array", Element::Array, false),
    plainTag("<true/>", "true", Element::True, true),
    plainTag("<false/>", "false", Element::False, true),
    plainTag("<real>", "real", Element::Real, false),
    plainTag("<date>", "date", Element::Date, false),
    plainTag("<data>", "data", Element::Data, false),
};

// A scanner over the whole UTF-8 text: property lists are small enough to read at once, and
// a hand-written pass is far quicker than a general XML reader building the same tree.
class Parser
{
public:
    // Borrows data, keep and rootEntryRead, which must stay alive while the parser is used. A null
    // keep means that everything is kept, a null rootEntryRead that nobody is told of the root's
    // entries.
    Parser(const char *data, qsizetype size, const PlistLimits &limits,
           const PropertyList::KeyFilter *keep, const PropertyList::RootEntryRead *rootEntryRead)
        : m_begin(data), m_p(data), m_end(data + size), m_limits(limits), m_keep(keep),
          m_rootEntryRead(rootEntryRead)
    {
    }

    // Accepts a value inside a plist element or a bare value as the root. In both cases the root
    // starts at depth 0 in scope 1, the scope in which the filter is first asked.
    std::optional<PlistValue> run()
    {
        if (!skipProlog())
            return std::nullopt;
        if (!startsWith("<"))
            return fail("no root element");
        std::optional<PlistValue> root;
        // The test after the six bytes of "<plist" keeps a longer name such as "<plists>" from
        // being taken for it.
        if (startsWith("<plist") && isNameEnd(m_p + 6)) {
            bool empty = false;
            if (!readTagRest(m_p + 6, &empty))
                return std::nullopt;
            if (empty)
                return fail("empty plist element");
            skipMisc();
            if (m_error)
                return std::nullopt;
            root = parseValue(0, 1);
            if (!root)
                return std::nullopt;
            skipMisc();
            // A second value inside the plist element fails here, since the closing tag has to
            // come right after the first one.
            if (!expectClose("plist"))
                return std::nullopt;
        } else {
            root = parseValue(0, 1);
            if (!root)
                return std::nullopt;
        }
        skipMisc();
        if (m_error)
            return std::nullopt;
        // The cursor must have reached the very end: anything but space, comments and processing
        // instructions after the root is refused.
        if (m_p != m_end)
            return fail("content after the root element");
        return root;
    }

    QString error() const { return m_message; }

private:
    // Keeps the first failure only, so the message names the original cause even when callers fail
    // again while unwinding. The offset counts from the start of the parser's buffer, which is
    // after a byte order mark, and in the converted UTF-8 when the input was UTF-16. It returns
    // nullopt so that a caller can return the call itself.
    std::nullopt_t fail(const char *what)
    {
        if (!m_error) {
            m_error = true;
            m_message = QStringLiteral("%1 at byte %2")
                            .arg(QLatin1String(what), QString::number(m_p - m_begin));
        }
        return std::nullopt;
    }

    // The same for methods that answer with a bool.
    bool failed(const char *what)
    {
        fail(what);
        return false;
    }

    // The length is compared first, so that memcmp() does not read beyond the end of the text.
    bool startsWith(std::string_view text) const
    {
        return size_t(m_end - m_p) >= text.size() &&
               std::memcmp(m_p, text.data(), text.size()) == 0;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The end of the text does not count as the end of a name: a tag cut off there is malformed.
    bool isNameEnd(const char *at) const
    {
        return at < m_end && (isSpace(*at) || *at == '>' || *at == '/');
    }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    // Moves past the next occurrence of the terminator; false when there is none.
    bool skipPast(std::string_view terminator)
    {
        const std::string_view rest(m_p, size_t(m_end - m_p));
        const size_t at = rest.find(terminator);
        // The cursor stays where it was, so the error points at the start of the unterminated
        // construct.
        if (at == std::string_view::npos)
            return false;
        m_p += at + terminator.size();
        return true;
    }

    // Whitespace, comments and processing instructions between elements. Mostly there are
    // none, or a line end and indents: those are passed here, the rest out of line.
    void skipMisc()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        // A '<' followed by neither '!' nor '?' starts an opening or closing tag, so there is
        // nothing more to pass. The end of the text goes to the slow version, which returns at
        // once.
        if (m_end - m_p >= 2 && m_p[0] == '<' && m_p[1] != '!' && m_p[1] != '?')
            return;
        skipMiscSlowly();
    }

    // Loops because comments, instructions and space may follow each other in any order. Anything
    // else, a document type or stray text included, is left for the caller to judge. A failure
    // shows in m_error alone, which is why callers test it after skipMisc().
    [[gnu::noinline]] void skipMiscSlowly()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    fail("unterminated comment");
                    return;
                }
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    fail("unterminated processing instruction");
                    return;
                }
            } else {
                return;
            }
        }
    }

    bool skipProlog()
    {
        // The XML declaration is passed as an ordinary processing instruction. Comments may stand
        // on either side of the document type, hence the loop.
        for (;;) {
            skipMisc();
            if (m_error)
                return false;
            if (!startsWith("<!DOCTYPE"))
                return true;
            if (!skipDoctype())
                return false;
        }
    }

    // A document type naming the usual external DTD is fine (it is never fetched); an internal
    // subset may declare entities, which are refused outright.
    bool skipDoctype()
    {
        // Nine is the length of "<!DOCTYPE".
        m_p += 9;
        // Quoted identifiers are passed over whole, so a '>' within one does not end the document
        // type. After an internal subset the loop goes on from its ']' to look for the closing
        // '>'.
        while (skipToUnquoted("[>")) {
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            const std::string_view rest(m_p, size_t(m_end - m_p));
            const size_t close = rest.find(']');
            if (close == std::string_view::npos)
                break;
            // Looked for before the cursor moves on, so the error gives the position of the '['.
            if (rest.substr(0, close).find("<!ENTITY") != std::string_view::npos)
                return failed("entity declarations are refused");
            m_p += close + 1;
        }
        return failed("unterminated document type");
    }

    // After "<name": attributes up to ">" or "/>".
    bool readTagRest(const char *from, bool *empty)
    {
        // Attributes are passed over without being interpreted. The tag is empty when the
        // character before '>' is a '/', as in "<dict/>"; requiring the cursor to have moved past
        // from keeps that look back from reaching into the name.
        m_p = from;
        if (!skipToUnquoted("<>"))
            return failed("unterminated tag");
        // An unquoted '<' means that this tag was never closed and the next one has begun.
        if (*m_p == '<')
            return failed("malformed tag");
        *empty = m_p > from && m_p[-1] == '/';
        ++m_p;
        return true;
    }

    // Moves to the first of stops that stands outside a quoted value; false at the end.
    bool skipToUnquoted(std::string_view stops)
    {
        // Holds the quote that opened the value, or 0 outside one: an apostrophe inside double
        // quotes does not end the value, nor the other way round.
        char quote = 0;
        for (; m_p < m_end; ++m_p) {
            const char c = *m_p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (stops.find(c) != std::string_view::npos) {
                return true;
            }
        }
        return false;
    }

    // Space is allowed before the '>', as in "</dict >", but not before the name. A longer name
    // such as "</dicts>" passes the comparison and fails at the '>' test.
    bool expectClose(std::string_view name)
    {
        if (!startsWith("</") || size_t(m_end - m_p) < name.size() + 2 ||
            std::memcmp(m_p + 2, name.data(), name.size()) != 0)
            return failed("missing closing tag");
        m_p += 2 + name.size();
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return failed("malformed closing tag");
        ++m_p;
        return true;
    }

    // Reads "<name" and its attributes; the name and what it names are left in the out
    // arguments.
    bool readOpenTag(std::string_view *name, Element *element, bool *empty)
    {
        // The word load needs eight readable bytes. A tag nearer to the end, such as a bare
        // "<true/>" of seven bytes closing the text, is read by the general path below.
        if (m_end - m_p >= 8) {
            const quint64 word = qFromLittleEndian<quint64>(m_p);
            // The mask blanks what follows the tag: for "<key>Na" and one more byte, just the
            // first five bytes are compared. A tag written with attributes or spaces matches no
            // row and falls through.
            for (const PlainTag &tag : kPlainTags)
                if ((word & tag.mask) == tag.word) {
                    *name = tag.name;
                    *element = tag.element;
                    *empty = tag.empty;
                    m_p += tag.size;
                    return true;
                }
        }
        if (m_p >= m_end || *m_p != '<')
            return failed("expected an element");
        const char *start = m_p + 1;
        const char *q = start;
        while (q < m_end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')))
            ++q;
        // Names are runs of ASCII letters. "<>", "<a1>" and "<x:key>" are refused here because the
        // run is empty or does not stop at a space, '/' or '>'.
        if (q == start || !isNameEnd(q))
            return failed("malformed element");
        *name = std::string_view(start, size_t(q - start));
        *element = elementNamed(*name);
        // The name handed back is a view into the text, unlike the literal of a plain tag; both
        // stay valid for the later closing tag check.
        return readTagRest(q, empty);
    }

    static void appendUtf8(std::string &out, char32_t cp)
    {
        // Surrogates and values beyond Unicode have no UTF-8 form, so they become U+FFFD. A pair
        // written as two references therefore gives two replacement characters.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        // The lead byte tells the length and each following byte carries six bits: U+20AC becomes
        // E2 82 AC.
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Decodes one entity reference starting at '&'. Only the predefined entities and character
    // references exist here; anything else would need a declaration, and those are refused.
    bool decodeEntity(const char *&q, const char *stop, std::string &out)
    {
        // The search ends at stop, the next '<', so a reference cannot run into a tag. On success
        // q moves past the semicolon; what was decoded is appended to out.
        const char *semicolon = static_cast<const char *>(std::memchr(q, ';', size_t(stop - q)));
        // At most 11 characters may stand between '&' and ';', which bounds the work for one
        // reference.
        if (!semicolon || semicolon - q > 12) {
            // readText() advances a local pointer, so the cursor is moved here first for the error
            // to name the place of the '&'.
            m_p = q;
            return failed("malformed entity reference");
        }
        const std::string_view name(q + 1, size_t(semicolon - q - 1));
        if (name == "amp")
            out.push_back('&');
        else if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.size() >= 2 && name[0] == '#') {
            char32_t cp = 0;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const size_t first = hex ? 2 : 1;
            // "&#x;" has a prefix but no digits.
            if (first >= name.size()) {
                m_p = q;
                return failed("malformed character reference");
            }
            for (size_t i = first; i < name.size(); ++i) {
                const char c = name[i];
                int digit;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else {
                    m_p = q;
                    return failed("malformed character reference");
                }
                // For "&#x41;" the value goes from 4 to 4 * 16 + 1 = 65, the letter A.
                cp = cp * (hex ? 16 : 10) + char32_t(digit);
                // Pinned just above the Unicode range, the value stays too large whatever digits
                // follow and cannot overflow 32 bits; appendUtf8() then makes it U+FFFD.
                if (cp > 0x10FFFF)
                    cp = 0x110000;
            }
            appendUtf8(out, cp);
        } else {
            m_p = q;
            return failed("undeclared entity");
        }
        q = semicolon + 1;
        return true;
    }

    // Character data up to the closing tag of the element, with entities and CDATA sections.
    // Control characters are kept as they stand: files of the old platform hold them.
    // With rawOut given, text without entities or CDATA comes back undecoded there instead
    // (and *isRaw is set), so that the caller may share repeated strings. Without text or
    // rawOut the text is checked and dropped.
    bool readText(std::string_view element, QString *text, std::string_view *rawOut = nullptr,
                  bool *isRaw = nullptr)
    {
        // Text with nothing to decode takes a short path straight from the buffer; the rest is
        // assembled in a byte string first. The cursor must be just after the opening tag and ends
        // after the closing one.
        const char *start = m_p;
        const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        if (!lt)
            return failed("unterminated text");
        // Looks at the text up to the first '<' and at what that '<' begins. A comment or a nested
        // element there also counts as plain, and is then refused by expectClose().
        const bool plain = !std::memchr(start, '&', size_t(lt - start)) &&
                           !(size_t(m_end - lt) >= 9 && lt[1] == '!' &&
                             std::memcmp(lt, "<![CDATA[", 9) == 0);
        if (plain) {
            m_p = lt;
            if (!expectClose(element))
                return false;
            // The view points into the parser's buffer and costs no copy. On the decoding path
            // *isRaw is left alone, so callers set it to false beforehand.
            if (rawOut) {
                *rawOut = std::string_view(start, size_t(lt - start));
                *isRaw = true;
            } else if (text)
                *text = QString::fromUtf8(start, lt - start);
            return true;
        }
        // For "a&amp;b<![CDATA[<c>]]>" this collects "a&b<c>". Bytes are joined before they are
        // converted, so the conversion sees the whole text at once.
        std::string decoded;
        const char *q = start;
        for (;;) {
            const char *stop = static_cast<const char *>(std::memchr(q, '<', size_t(m_end - q)));
            if (!stop) {
                m_p = q;
                return failed("unterminated text");
            }
            // Each turn copies the run up to the next '&' or to stop, then lets decodeEntity()
            // move q past the reference.
            while (q < stop) {
                const char *amp = static_cast<const char *>(std::memchr(q, '&', size_t(stop - q)));
                const char *runEnd = amp ? amp : stop;
                decoded.append(q, size_t(runEnd - q));
                q = runEnd;
                if (amp && !decodeEntity(q, stop, decoded))
                    return false;
            }
            // The content of a CDATA section is taken literally: an "&amp;" inside it stays five
            // characters.
            if (size_t(m_end - q) >= 9 && std::memcmp(q, "<![CDATA[", 9) == 0) {
                const std::string_view rest(q + 9, size_t(m_end - q - 9));
                const size_t close = rest.find("]]>");
                if (close == std::string_view::npos) {
                    m_p = q;
                    return failed("unterminated CDATA section");
                }
                decoded.append(rest.substr(0, close));
                // Skips the nine bytes of the opening, the content and the three of "]]>". More
                // text, references or sections may follow before the closing tag.
                q += 9 + close + 3;
                continue;
            }
            m_p = q;
            if (!expectClose(element))
                return false;
            // The length is passed along, so a NUL within the text does not cut it short.
            if (text)
                *text = QString::fromUtf8(decoded.data(), qsizetype(decoded.size()));
            return true;
        }
    }

    // Short values repeat too (a kind, a flag, a keyword's number): the last string seen of
    // each of a few hashes of their bytes is shared.
    bool readString(QString *text)
    {
        std::string_view raw;
        bool isRaw = false;
        if (!readText("string", text, &raw, &isRaw))
            return false;
        if (!isRaw)
            return true;
        // An empty view would equal the one in an untouched slot, so empty text does not go
        // through the table. Longer text is seldom worth comparing and gets a string of its own.
        if (raw.empty() || raw.size() > kShortText) {
            *text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            return true;
        }
        // Starting from the length, "7" gives 1 * 31 + 55 = 86, which is slot 22 of 64.
        size_t hash = raw.size();
        for (const char c : raw)
            hash = hash * 31 + (unsigned char)c;
        ShortText &slot = m_shortTexts[hash % m_shortTexts.size()];
        // The bytes decide, not the hash: two texts that meet in one slot just replace each other,
        // and the table does not grow.
        if (slot.raw != raw) {
            slot.raw = raw;
            slot.text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        }
        *text = slot.text;
        return true;
    }

    // Keys repeat in every item, so one shared string per distinct key saves memory and time.
    QString internKey(std::string_view raw)
    {
        const auto it = m_keys.find(raw);
        if (it != m_keys.end())
            return it->second;
        QString key = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        // Bounds the table for files with very many different keys. Later new keys still get a
        // string, but it is not shared through the table.
        if (m_keys.size() < 4096)
            m_keys.emplace(raw, key);
        return key;
    }

    // Shared by readKey() and skipKey(), so kept and skipped dictionaries refuse a wrong element
    // with the same message.
    bool readKeyTag(bool *empty)
    {
        std::string_view name;
        Element element;
        if (!readOpenTag(&name, &element, empty))
            return false;
        return element == Element::Key || failed("expected a key");
    }

    // Without a filter the answer is 1, so nothing is left out. Otherwise the caller's answer
    // serves twice: 0 drops the value, any other number is the scope in which the keys inside it
    // are asked.
    int scopeOf(int scope, std::string_view key) const
    {
        return m_keep ? (*m_keep)(scope, QByteArrayView(key.data(), qsizetype(key.size()))) : 1;
    }

    // A key of a dictionary whose entries are asked in scope, and the scope of its value (0
    // when the caller leaves it out). Only the key of a value kept is made a string.
    bool readKey(QString *key, qsizetype position, int scope, int *valueScope)
    {
        bool empty = false;
        if (!readKeyTag(&empty))
            return false;
        // "<key/>" is an empty key, and the filter is asked about it like any other.
        if (empty) {
            *key = QString();
            *valueScope = scopeOf(scope, {});
            return true;
        }
        std::string_view raw;
        bool isRaw = false;
        if (!readText("key", key, &raw, &isRaw))
            return false;
        if (!isRaw) {
            // The filter is given decoded bytes: a key written "A&amp;B" is asked as "A&B". The
            // array is named because the view passed on points into it.
            const QByteArray utf8 = key->toUtf8();
            *valueScope = scopeOf(scope, std::string_view(utf8.data(), size_t(utf8.size())));
            return true;
        }
        // Items list the same keys in the same order: try the key seen at this place last time,
        // and what the filter said of it.
        // Far into a dictionary the keys are mostly its own (identifiers): not worth sharing.
        if (position >= 256) {
            *valueScope = scopeOf(scope, raw);
            if (*valueScope)
                *key = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            return true;
        }
        // Positions come in order from 0, so the list grows to the longest dictionary seen, up to
        // 256 places.
        if (position >= qsizetype(m_keyHints.size()))
            m_keyHints.resize(size_t(position) + 1);
        KeyHint &hint = m_keyHints[size_t(position)];
        // A fresh hint has an empty view, which would equal the key of "<key></key>"; its null
        // pointer tells the two apart. While key and scope at this place stay the same the filter
        // is not asked again, so its answer must depend on those two alone.
        if (hint.raw != raw || hint.raw.data() == nullptr) {
            hint = {raw, QString(), scope, scopeOf(scope, raw), false};
        } else if (hint.scope != scope) {
            // The same key in another kind of dictionary: the filter's answer may differ, but the
            // string already made still holds.
            hint.scope = scope;
            hint.valueScope = scopeOf(scope, raw);
        }
        *valueScope = hint.valueScope;
        if (!*valueScope)
            return true;
        // The string is made when the key is first kept, so keys that the filter always drops cost
        // no allocation.
        if (!hint.made) {
            hint.key = internKey(raw);
            hint.made = true;
        }
        *key = hint.key;
        return true;
    }

    // Entries are collected as they come and sorted once at the end, so that a file listing
    // its keys in any order costs n log n, not n^2.
    std::optional<PlistValue> parseDict(int depth, int scope)
    {
        QList<PlistDict::Entry> entries;
        // The dictionary closed last is a good guess for the size of this one, since items tend to
        // be alike.
        entries.reserve(m_lastDictSize);
        // Counts the skipped keys too, so that each key meets the hint of its own place in the
        // next dictionary.
        qsizetype position = 0;
        for (;;) {
            skipMisc();
            if (m_error)
                return std::nullopt;
            if (startsWith("</")) {
                if (!expectClose("dict"))
                    return std::nullopt;
                m_lastDictSize = entries.size();
                return PlistValue(PlistDict::fromEntries(std::move(entries)));
            }
            QString key;
            int valueScope = 0;
            if (!readKey(&key, position++, scope, &valueScope) || !valueFollows())
                return std::nullopt;
            // The skipped value is still checked in full, so a malformed file is refused whatever
            // the filter drops.
            if (!valueScope) {
                if (!skipValue(depth + 1))
                    return std::nullopt;
                continue;
            }
            std::optional<PlistValue> value = parseValue(depth + 1, valueScope);
            if (!value)
                return std::nullopt;
            // Has to come before the key and value are moved into the list. The callback runs
            // while the rest is still unread, so it may have seen entries of a file that is
            // refused afterwards. Depth 0 limits it to a dictionary that is itself the root, and
            // entries left out are not reported.
            if (depth == 0 && m_rootEntryRead)
                (*m_rootEntryRead)(key, *value);
            entries.append(PlistDict::Entry{std::move(key), std::move(*value)});
        }
    }

    // After a key: its value, not the end of the dictionary.
    bool valueFollows()
    {
        skipMisc();
        if (m_error)
            return false;
        // Catches "<key>a</key></dict>", where the closing tag would otherwise be reported as a
        // malformed element.
        return !startsWith("</") || failed("key without a value");
    }

    // The filter is not asked here: inside a value left out, nothing can be kept again.
    bool skipKey()
    {
        bool empty = false;
        return readKeyTag(&empty) && (empty || readText("key", nullptr));
    }

    // Items have no key to ask about, so they inherit the scope of the array: the dictionaries in
    // it are filtered as if they stood in its place.
    std::optional<PlistValue> parseArray(int depth, int scope)
    {
        PlistArray array;
        for (;;) {
            skipMisc();
            if (m_error)
                return std::nullopt;
            if (startsWith("</")) {
                if (!expectClose("array"))
                    return std::nullopt;
                return PlistValue(std::move(array));
            }
            std::optional<PlistValue> value = parseValue(depth + 1, scope);
            if (!value)
                return std::nullopt;
            array.append(std::move(*value));
        }
    }

    std::optional<PlistValue> parseScalar(std::string_view name, PlistValue::Type type, bool empty)
    {
        QString text;
        if (!empty && !readText(name, &text))
            return std::nullopt;
        // Data is base64, usually wrapped and indented over several lines, so space goes wherever
        // it stands. For numbers and dates it goes at the ends alone.
        if (type == PlistValue::Type::Data)
            text.removeIf([](QChar c) { return c.isSpace(); });
        else
            text = text.trimmed();
        return PlistValue::fromText(type, std::move(text));
    }

    // The opening tag of a value at depth.
    bool readValueTag(int depth, std::string_view *name, Element *element, bool *empty)
    {
        // The root has depth 0, so a limit of 1 admits a root without children. Testing before
        // each descent also bounds the recursion, for kept and skipped values alike.
        if (depth >= m_limits.maxDepth)
            return failed("nesting too deep");
        return readOpenTag(name, element, empty);
    }

    std::optional<PlistValue> parseValue(int depth, int scope)
    {
        std::string_view name;
        Element element;
        bool empty = false;
        if (!readValueTag(depth, &name, &element, &empty))
            return std::nullopt;
        switch (element) {
        // Strings keep the space around them, unlike the values read by parseScalar().
        case Element::String: {
            QString text;
            if (!empty && !readString(&text))
                return std::nullopt;
            return PlistValue(std::move(text));
        }
        case Element::Dict:
            return empty ? PlistValue(PlistDict()) : parseDict(depth, scope);
        case Element::Array:
            return empty ? PlistValue(PlistArray()) : parseArray(depth, scope);
        case Element::True:
        case Element::False:
            if (!empty && !closeFlag(name))
                return std::nullopt;
            return PlistValue::fromBool(element == Element::True);
        case Element::Integer:
            return parseScalar(name, PlistValue::Type::Integer, empty);
        case Element::Real:
            return parseScalar(name, PlistValue::Type::Real, empty);
        case Element::Date:
            return parseScalar(name, PlistValue::Type::Date, empty);
        case Element::Data:
            return parseScalar(name, PlistValue::Type::Data, empty);
        // A key standing where a value belongs is refused like an unknown name.
        case Element::Key:
        case Element::Other:
            break;
        }
        return fail("unknown element");
    }

    // "<true>" or "<false>" written with a closing tag.
    bool closeFlag(std::string_view name)
    {
        // Nothing but space may stand between the two tags, as in "<true> </true>".
        skipSpace();
        return expectClose(name);
    }

    // A value the caller's filter left out: read and checked as parseValue() reads it, and
    // refused for the same reason at the same place, with nothing built.
    bool skipValue(int depth)
    {
        // Any change to what parseValue() accepts has to be made here as well, or a file would be
        // valid or not depending on the filter.
        std::string_view name;
        Element element;
        bool empty = false;
        if (!readValueTag(depth, &name, &element, &empty))
            return false;
        switch (element) {
        case Element::Dict:
        case Element::Array:
            return empty || skipItems(depth, element == Element::Dict);
        case Element::True:
        case Element::False:
            return empty || closeFlag(name);
        case Element::String:
        case Element::Integer:
        case Element::Real:
        case Element::Date:
        case Element::Data:
            return empty || readText(name, nullptr);
        case Element::Key:
        case Element::Other:
            break;
        }
        return failed("unknown element");
    }

    // The entries of a dictionary or the items of an array left out, to its closing tag.
    bool skipItems(int depth, bool dict)
    {
        for (;;) {
            skipMisc();
            if (m_error)
                return false;
            if (startsWith("</"))
                return expectClose(dict ? "dict" : "array");
            // A key is read and its value looked for before the value is skipped; an array goes
            // straight to its item.
            if (dict && (!skipKey() || !valueFollows()))
                return false;
            if (!skipValue(depth + 1))
                return false;
        }
    }

    // Kept to work out the offset in error messages.
    const char *m_begin;
    // The cursor, moved forward by each reading method and never beyond m_end.
    const char *m_p;
    const char *m_end;
    PlistLimits m_limits;
    const PropertyList::KeyFilter *m_keep;
    const PropertyList::RootEntryRead *m_rootEntryRead;
    bool m_error = false;
    QString m_message;
    // The views used as keys point into the parser's buffer, as do those in the hints and short
    // texts below.
    std::unordered_map<std::string_view, QString> m_keys;
    struct KeyHint
    {
        std::string_view raw;
        QString key;
        // The scope in which valueScope was answered.
        int scope = 0;
        int valueScope = 0;
        bool made = false; // key holds the string of raw
    };
    // Indexed by the place of a key in its dictionary. Dictionaries of every depth share it, so a
    // nested one may replace the hints of the one around it.
    std::vector<KeyHint> m_keyHints;
    // Counted in bytes of UTF-8, not in characters.
    static constexpr size_t kShortText = 8;
    struct ShortText
    {
        std::string_view raw;
        QString text;
    };
    std::array<ShortText, 64> m_shortTexts;
    // Entries kept in the dictionary closed last, used as the guess for the next.
    qsizetype m_lastDictSize = 0;
};

} // namespace

namespace {

// Writes into a buffer; with a device, the buffer is a window that is flushed as it fills, so
// that a large list never needs its whole text in memory.
class Writer
{
public:
    // Without a device the buffer starts empty and grows. With one it gets its full window now, so
    // that ordinary appends fill it and cause a write just when it is full.
    explicit Writer(QIODevice *device = nullptr) : m_device(device)
    {
        if (m_device)
            m_out.resize(kChunk);
    }

    // Good for one call, since the buffer is moved out. With a device the result is an empty
    // array, and ok() tells whether the text was written.
    template <typename Root> QByteArray finish(const Root &root)
    {
        append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n");
        writeRoot(root);
        append("</plist>\n");
        if (m_device) {
            flush();
            return QByteArray();
        }
        // The buffer is kept larger than its content, so the unused tail is cut off.
        m_out.resize(m_size);
        return std::move(m_out);
    }

    bool ok() const { return m_ok; }

private:
    static constexpr qsizetype kChunk = 1 << 20;

    void writeRoot(const PlistValue &root) { writeValue(root, 0); }
    void writeRoot(const PlistDict &root) { writeDict(root, 0); }

    void flush()
    {
        // A short write counts as a failure, and a failure is final: nothing more is sent, so the
        // device does not receive text with a hole in it.
        if (m_size > 0 && m_ok)
            m_ok = m_device->write(m_out.constData(), m_size) == m_size;
        // Reset even after a failure, so that the walk over the tree can run to its end without
        // the buffer growing.
        m_size = 0;
    }

    // Ensures room for extra bytes after m_size. It may move the buffer, so pointers into it have
    // to be taken afterwards.
    void reserve(qsizetype extra)
    {
        if (m_size + extra <= m_out.size())
            return;
        if (m_device) {
            // After a flush the window is empty; it grows below just for a single piece larger
            // than the window.
            flush();
            if (extra <= m_out.size())
                return;
        }
        // Doubling keeps the number of copies low. With 5000 bytes of which 4990 are used, 20 more
        // give max(10000, 9106) = 10000.
        m_out.resize(std::max<qsizetype>(m_out.size() * 2, m_size + extra + 4096));
    }

    void append(std::string_view text)
    {
        reserve(qsizetype(text.size()));
        std::memcpy(m_out.data() + m_size, text.data(), text.size());
        m_size += qsizetype(text.size());
    }

    void indent(int depth)
    {
        reserve(depth);
        std::memset(m_out.data() + m_size, '\t', size_t(depth));
        m_size += depth;
    }

    // Escapes and encodes in one pass. XML 1.0 cannot hold NUL, most C0 controls, U+FFFE/U+FFFF
    // or unpaired surrogates, even as references: they are dropped, so that every reader can
    // open the file again. CR is kept as a reference, which survives the line-end
    // normalisation of strict readers.
    void appendEscaped(const QString &text)
    {
        const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype size = text.size();
        // Five bytes is the most one UTF-16 unit can need, for "&amp;" or "&#13;"; a surrogate
        // pair takes four for two units. The loop writes without further checks and relies on
        // this. "a&b" reserves 16 bytes and uses 7.
        reserve(size * 5 + 1);
        unsigned char *out = reinterpret_cast<unsigned char *>(m_out.data() + m_size);
        auto put = [&out](const char *literal, int length) {
            std::memcpy(out, literal, size_t(length));
            out += length;
        };
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = in[i];
            if (c < 0x80) {
                if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
                    *out++ = (unsigned char)c;
                    continue;
                }
                switch (c) {
                case '\t':
                case '\n':
                    *out++ = (unsigned char)c;
                    break;
                case '&':
                    put("&amp;", 5);
                    break;
                case '<':
                    put("&lt;", 4);
                    break;
                case '>':
                    put("&gt;", 4);
                    break;
                case '\r':
                    put("&#13;", 5);
                    break;
                default:
                    break; // dropped
                }
            } else if (c < 0x800) {
                *out++ = (unsigned char)(0xC0 | (c >> 6));
                *out++ = (unsigned char)(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its
                // partner fails the test and writes nothing.
                if (c <= 0xDBFF && i + 1 < size && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                    const char32_t cp =
                        0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
                    // The low half has been used up with the high one.
                    ++i;
                    *out++ = (unsigned char)(0xF0 | (cp >> 18));
                    *out++ = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
                    *out++ = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
                    *out++ = (unsigned char)(0x80 | (cp & 0x3F));
                }
            } else if (c < 0xFFFE) {
                *out++ = (unsigned char)(0xE0 | (c >> 12));
                *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
                *out++ = (unsigned char)(0x80 | (c & 0x3F));
            }
        }
        // Counts what was really written, which is mostly far less than was reserved.
        m_size = reinterpret_cast<char *>(out) - m_out.data();
    }

    // The name goes out unescaped, so it must be a plain element name, as the literals passed here
    // are.
    void element(const char *name, const QString &text)
    {
        append("<");
        append(name);
        append(">");
        appendEscaped(text);
        append("</");
        append(name);
        append(">\n");
    }

    // Indents, then writes the value and its line end, so the next one starts on a fresh line.
    // writeDict() and writeArray() rely on that indent for their opening tag.
    void writeValue(const PlistValue &value, int depth)
    {
        indent(depth);
        switch (value.type()) {
        case PlistValue::Type::Dict:
            writeDict(*value.dict(), depth);
            break;
        case PlistValue::Type::Array:
            writeArray(*value.array(), depth);
            break;
        case PlistValue::Type::Integer:
            element("integer", value.text());
            break;
        case PlistValue::Type::Real:
            element("real", value.text());
            break;
        case PlistValue::Type::Boolean:
            append(value.toBool() ? "<true/>\n" : "<false/>\n");
            break;
        case PlistValue::Type::Date:
            element("date", value.text());
            break;
        case PlistValue::Type::Data:
            element("data", value.text());
            break;
        case PlistValue::Type::String:
        // An invalid value gets here as an array item or as the root, since writeDict() leaves
        // such entries out. Writing an element for it keeps the later items at their index.
        case PlistValue::Type::Invalid:
            element("string", value.text());
            break;
        }
    }

    void writeDict(const PlistDict &dict, int depth)
    {
        if (dict.isEmpty()) {
            append("<dict/>\n");
            return;
        }
        append("<dict>\n");
        for (const PlistDict::Entry &entry : dict) {
            // The key is dropped along with the value: a key alone would make the file unreadable,
            // as valueFollows() shows.
            if (!entry.value.isValid())
                continue;
            indent(depth + 1);
            element("key", entry.key);
            writeValue(entry.value, depth + 1);
        }
        indent(depth);
        append("</dict>\n");
    }

    void writeArray(const PlistArray &array, int depth)
    {
        if (array.isEmpty()) {
            append("<array/>\n");
            return;
        }
        append("<array>\n");
        for (const PlistValue &element : array)
            writeValue(element, depth + 1);
        indent(depth);
        append("</array>\n");
    }

    QIODevice *m_device;
    bool m_ok = true;
    // Its size is the room available, not the amount of text.
    QByteArray m_out;
    // Bytes of m_out filled so far and, with a device, not yet flushed.
    qsizetype m_size = 0;
};

} // namespace

// Looks at the six letters alone and not at the version that follows them.
bool PropertyList::isBinary(QByteArrayView bytes)
{
    return bytes.startsWith("bplist");
}

std::optional<PlistValue> PropertyList::parse(QByteArrayView bytes, QString *error,
                                              const Limits &limits, const KeyFilter &keep,
                                              const RootEntryRead &rootEntryRead)
{
    auto refuse = [error](const QString &why) -> std::optional<PlistValue> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Comes before any conversion or parsing, and measures the bytes as given: UTF-16 text may
    // become larger as UTF-8.
    if (bytes.size() > limits.maxBytes)
        return refuse(QStringLiteral("property list ") + InputLimits::largerThan(limits.maxBytes));
    if (isBinary(bytes))
        return refuse(QStringLiteral("binary property lists are not supported"));

    // Declared out here because bytes may become a view of it, and the parser reads that view
    // until the end of the function.
    QByteArray converted;
    // The mark has to go, or the parser would not find '<' at the start. Without any mark the text
    // is read as UTF-8, whatever encoding its XML declaration names.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    } else if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(bytes.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE
                                                            : QStringDecoder::Utf16LE);
        // The two bytes of the mark have already chosen the byte order, so they are not decoded.
        const QString text = decoder.decode(bytes.sliced(2));
        converted = text.toUtf8();
        bytes = converted;
    }

    // An empty filter or callback is passed as a null pointer, which the parser tests instead of
    // calling it.
    Parser parser(bytes.data(), bytes.size(), limits, keep ? &keep : nullptr,
                  rootEntryRead ? &rootEntryRead : nullptr);
    std::optional<PlistValue> root = parser.run();
    if (!root && error)
        *error = parser.error();
    return root;
}

std::optional<PlistValue> PropertyList::readFile(const QString &path, QString *error,
                                                 const Limits &limits, const KeyFilter &keep)
{
    const std::optional<QByteArray> bytes = InputLimits::readFile(path, limits.maxBytes, error);
    if (!bytes)
        return std::nullopt;
    // The tree does not refer to the bytes, so they may go when this returns.
    return parse(*bytes, error, limits, keep);
}

QByteArray PropertyList::toXml(const PlistValue &root)
{
    return Writer().finish(root);
}

// Spares a caller that holds a dictionary from wrapping it in a PlistValue first.
QByteArray PropertyList::toXml(const PlistDict &root)
{
    return Writer().finish(root);
}

// Shared by both forms of writeFile(); the type of root selects the matching Writer::writeRoot().
template <typename Root>
static bool writeWhole(const QString &path, const Root &root, QString *error)
{
    WholeFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        Writer writer(&file);
        // The returned array is empty here. finish() ends with a flush, so ok() covers the last
        // piece of text too.
        writer.finish(root);
        // Placed where the text has been handed to the file but not yet committed.
        StopPoint::reachInsideWrite();
        // After a failed or short write commit() is not reached.
        written = writer.ok() && file.commit();
    }
    if (!written) {
        // The message is fetched before the file is cancelled. This also covers a file that could
        // not be opened.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
    }
    return written;
}

bool PropertyList::writeFile(const QString &path, const PlistValue &root, QString *error)
{
    return writeWhole(path, root, error);
}

bool PropertyList::writeFile(const QString &path, const PlistDict &root, QString *error)
{
    return writeWhole(path, root, error);
}
