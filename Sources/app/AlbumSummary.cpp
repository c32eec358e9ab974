/*
 * Pulls a few values out of an album's property list by streaming through the XML once, without
 * building the whole list in memory. ReadAlbumSummary finds the top dictionary, then readDict
 * walks it and hands each value to a callback, nested for the head and for an item. All of them
 * share one reader, so each callback must leave it at the end of its value, or the keys and values
 * after it fall out of step.
 */
#include "AlbumSummary.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// One GiB; a larger file is refused before any of it is parsed.
constexpr qint64 kMaximumListBytes = qint64(1) << 30;

// Reads the text of a <string> (or any simple value) the reader stands on; skips containers.
QString readSimpleValue(QXmlStreamReader &reader)
{
    // Both branches end on the closing tag of the value, as readDict needs. A value of another
    // type, such as <integer>, gives an empty string.
    if (reader.name() == QLatin1String("string"))
        return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    reader.skipCurrentElement();
    return QString();
}

// Reader stands on <dict>; calls onKey(key) with the reader on the value's start element.
// onKey must consume the value element.
template <typename OnKey> bool readDict(QXmlStreamReader &reader, OnKey onKey)
{
    QString key;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("key")) {
            key = reader.readElementText();
            continue;
        }
        onKey(key);
        // Clearing the key means a value with no <key> before it is reported under an empty key,
        // not under the previous one.
        key.clear();
    }
    return !reader.hasError();
}

} // namespace

std::optional<AlbumSummary> ReadAlbumSummary(const QString &studioPlistPath)
{
    QFile file(studioPlistPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumListBytes)
        return std::nullopt;
    QXmlStreamReader reader(&file);
    reader.setNamespaceProcessing(false);

    // Find <plist><dict>, refusing documents that declare entities.
    bool inPlist = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Entities can expand a small file into a huge text, so a list that declares them is
        // refused as soon as the DTD has been read, before any element.
        if (reader.tokenType() == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty())
            return std::nullopt;
        if (reader.isStartElement()) {
            if (!inPlist && reader.name() == QLatin1String("plist")) {
                inPlist = true;
                continue;
            }
            // The loop stops at the first element after <plist>, or at the first of all if that is
            // not <plist>. The test below accepts only <dict> inside <plist>.
            break;
        }
    }
    if (!inPlist || !reader.isStartElement() || reader.name() != QLatin1String("dict"))
        return std::nullopt;

    AlbumSummary summary;
    bool sawHead = false;
    bool sawItems = false;
    const bool ok = readDict(reader, [&](const QString &key) {
        if (key == QLatin1String("Head") && reader.name() == QLatin1String("dict")) {
            sawHead = true;
            readDict(reader, [&](const QString &headKey) {
                if (headKey == QLatin1String("CoverFile"))
                    summary.coverFile = readSimpleValue(reader);
                else
                    reader.skipCurrentElement();
            });
        } else if (key == QLatin1String("Items") && reader.name() == QLatin1String("array")) {
            sawItems = true;
            bool firstFound = false;
            while (reader.readNextStartElement()) {
                // Each child of the array counts, whatever its type. For items with the IDs 3, 1
                // and 2 the count is 3 and the file comes from the second; the third is skipped
                // unread.
                ++summary.itemCount;
                if (firstFound || reader.name() != QLatin1String("dict")) {
                    reader.skipCurrentElement();
                    continue;
                }
                QString id;
                QString fileName;
                readDict(reader, [&](const QString &itemKey) {
                    if (itemKey == QLatin1String("ID"))
                        id = readSimpleValue(reader);
                    else if (itemKey == QLatin1String("File"))
                        fileName = readSimpleValue(reader);
                    else
                        reader.skipCurrentElement();
                });
                if (id.trimmed() == QLatin1String("1")) {
                    summary.firstItemFile = fileName;
                    firstFound = true;
                }
            }
        } else {
            // Values that are not wanted must still be consumed, or readDict would step into them
            // and take their inner keys for its own.
            reader.skipCurrentElement();
        }
    });
    // The results of the nested readDict calls are not looked at, since an error stays set in the
    // shared reader and shows up here. One of the two sections is enough.
    if (!ok || reader.hasError() || (!sawHead && !sawItems))
        return std::nullopt;
    return summary;
}
