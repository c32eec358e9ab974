// String helpers shared by every subsystem and by clipwright: replace-all, line splitting,
// HTML entity encoding and decoding, the text between two markers, and URL query encoding.
// Pure functions of their arguments (QtCore only); safe on any thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <optional>

// Every occurrence of find replaced, left to right, without overlaps ("aaa", "aa", "b" -> "ba").
// An empty find leaves the text unchanged.
QString findReplace(const QString &text, const QString &find, const QString &replace);
// "\r\n" and lone "\r" count as "\n"; a closing line break gives a last, empty line.
QStringList linesFromString(const QString &text);
// "&" first, then "<", ">" and the double quote; the apostrophe is left alone.
QString HTMLEncode(const QString &text);
// "&lt;", "&gt;", "&quot;", "&apos;", then "&amp;" last, so HTMLDecode(HTMLEncode(x)) == x.
QString HTMLDecode(const QString &text);
// For text placed inside an attribute or element where apostrophes delimit too: HTMLEncode
// plus "'" -> "&#39;".
QString HTMLEncodeWithApostrophe(const QString &text);
// For text in XML or HTML, in an element or an attribute: HTMLEncodeWithApostrophe, with the
// characters XML 1.0 cannot hold (control characters but tab and line breaks, U+FFFE,
// U+FFFF) left out.
QString XMLEncode(const QString &text);
// Stored keywords ("a;b;") as text for a page: every ";" replaced by separator, then
// XMLEncode, so that no separator lands inside an entity ("<i>;" -> "&lt;i&gt;; ").
QString XMLEncodedKeywords(const QString &keywords, const QString &separator);
// The text between the first left marker and the first right marker after it, spaces and tabs
// trimmed at both ends; nothing when either marker is missing.
std::optional<QString> substringWithinBoundsLeftRight(const QString &text, const QString &left,
                                                      const QString &right);

// Fills the placeholders of a template, each a name between dollar signs ("$Title$"), in one
// scan: each is looked up once in values (name without the dollar signs), so a value that
// itself holds "$Name$" is never expanded again; names values lacks stay as they are.
QString fillPlaceholders(const QString &text, const QHash<QString, QString> &values);

// Percent-encoding for URL queries, byte by byte: A-Z a-z 0-9 "-" "." "_" kept, space -> "+",
// every other byte "%XX" in upper case.
struct FreeDeleter
{
    void operator()(char *p) const;
};
// A new NUL-terminated buffer of the encoded bytes; outLength (may be null) gets its length.
std::unique_ptr<char[], FreeDeleter> url_encode(const char *bytes, std::size_t length,
                                                std::size_t *outLength);
QString URLEncode(const QString &text);
QByteArray URLEncodeBytes(const QByteArray &bytes);
// A relative path made fit for an href or src: each "/"-separated segment percent-encoded
// from its UTF-8 bytes, keeping only A-Z a-z 0-9 "-" "." "_" "~" ("Tom & Ann.jpg" ->
// "Tom%20%26%20Ann.jpg"); the slashes stay.
QString URLPathEncode(const QString &path);
