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

    // Which entries of dictionaries are built, given the nesting of the dictionary (0 for the
    // root) and the key: false leaves the value out of the tree. It is still read and checked
    // alike, so that a file is accepted or refused as it would be whole. The answer for a depth
    // and key must not change during a read: it is remembered.
    using KeyFilter = std::function<bool(int depth, const QString &key)>;

    // Parses an XML property list. On failure returns nullopt and, when error is given, a short
    // English description with the byte offset.
    static std::optional<PlistValue> parse(QByteArrayView bytes, QString *error = nullptr,
                                           const Limits &limits = Limits(),
                                           const KeyFilter &keep = KeyFilter());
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
