// Reads and writes XML property lists (the files of data lists, keyword lists, GPS stores and
// server replies). The reader takes untrusted input: it refuses entity declarations, binary
// property lists, oversized files and deep nesting, and tolerates control characters inside
// strings. The writer escapes all text and drops characters XML cannot hold.
// Stateless; safe on any thread.
#pragma once

#include "platform/InputLimits.h"
#include "platform/PlistValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Bounds on what the reader accepts from a file or a peer.
struct PlistLimits
{
    qsizetype maxBytes = InputLimits::kAlbumList; // larger inputs are refused unread
    int maxDepth = 256;                           // nesting of arrays and dictionaries
};

class PropertyList
{
public:
    using Limits = PlistLimits;

    // Which entries of dictionaries are built. The root's entries are asked in scope 1; the
    // answer is 0 to leave the value out of the tree, else the scope in which the value's own
    // entries are asked (the items of an array share the array's). The key is its UTF-8 text.
    // A value left out is still read and checked alike, so that a file is accepted or refused
    // as it would be whole. The answer for a scope and key must not change during a read: it
    // is remembered.
    using KeyFilter = std::function<int(int scope, QByteArrayView key)>;
    // Called with each entry of the root dictionary as soon as it is built, so that a filter
    // may answer for what follows from what came before.
    using RootEntryRead = std::function<void(const QString &key, const PlistValue &value)>;

    // Parses an XML property list. On failure returns nullopt and, when error is given, a short
    // English description with the byte offset.
    static std::optional<PlistValue> parse(QByteArrayView bytes, QString *error = nullptr,
                                           const Limits &limits = Limits(),
                                           const KeyFilter &keep = KeyFilter(),
                                           const RootEntryRead &rootEntryRead = RootEntryRead());
    static std::optional<PlistValue> readFile(const QString &path, QString *error = nullptr,
                                              const Limits &limits = Limits(),
                                              const KeyFilter &keep = KeyFilter());

    // Serialises as an XML property list (UTF-8, tab indents, keys sorted).
    static QByteArray toXml(const PlistValue &root);
    static QByteArray toXml(const PlistDict &root);
    // Writes the whole file or nothing: a temporary file in the same folder, then a rename.
    static bool writeFile(const QString &path, const PlistValue &root, QString *error = nullptr);
    static bool writeFile(const QString &path, const PlistDict &root, QString *error = nullptr);

    // True when the bytes start like a binary property list ("bplist").
    static bool isBinary(QByteArrayView bytes);
};
