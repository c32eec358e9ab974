/*
 * Turns the album's stored export type into a four-character code and its text, and collects the
 * clips to be encoded into a task file. A caller claims a destination name for each clip, adds an
 * entry with it and finally saves; destinationNames reads the names back from such a file. The
 * class remembers claimed names separately from its entries, so a name stays taken even if no
 * entry is added for it.
 */
#include "export/shared/VideoTaskFile.h"

#include "store/DataListHandle.h"

#include <QFileInfo>

int getVideoExportType(const DataListHandle &album)
{
    if (album.getItemCountOfDataType(ItemDataTypeVideo) <= 0)
        return 0;
    const QString stored = album.getHead(QStringLiteral("_Exporter.VideoExport"));
    // Packs four characters into an integer, the first in the highest byte: "M4VP" becomes
    // 0x4D345650.
    auto code = [](const char(&c)[5]) {
        return int((unsigned(uint8_t(c[0])) << 24) | (unsigned(uint8_t(c[1])) << 16) |
                   (unsigned(uint8_t(c[2])) << 8) | unsigned(uint8_t(c[3])));
    };
    if (stored.isEmpty() || stored == QLatin1String("3"))
        return code("M4VP");
    if (stored == QLatin1String("2"))
        return code("M4V ");
    if (stored == QLatin1String("1"))
        return code("M4VH");
    // The comparisons are with exact strings, so "0" and text such as "03" both end here.
    return 0;
}

QString VideoExportTypeString(int type)
{
    if (type == 0)
        return QString();
    const unsigned code = unsigned(type);
    QString text;
    // Undoes the packing from the highest byte down, so 0x4D345650 gives "M4VP" again. The
    // trailing space of "M4V " is kept.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QLatin1Char(char((code >> shift) & 0xff));
    return text;
}

QString getVideoExportTypeString(const DataListHandle &album)
{
    return VideoExportTypeString(getVideoExportType(album));
}

// Each call claims a new name, so it is to be called once per clip. Only the last extension is
// replaced: day.one.mov gives day.one.m4v. Numbering starts at 2 and goes on until a name is free;
// if trip-2.m4v is already taken, a clip trip-2.mov gets trip-2-2.m4v.
QString VideoTaskFile::claimDestinationName(const QString &videoFile)
{
    const QString base = QFileInfo(videoFile).completeBaseName();
    QString name = base + QStringLiteral(".m4v");
    for (int n = 2; taken.contains(name); ++n)
        name = base + QStringLiteral("-%1.m4v").arg(n);
    taken.insert(name);
    return name;
}

bool VideoTaskFile::save(const QString &path, bool mergeAll, QString *error) const
{
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"),
                        QStringLiteral("com.velnortech.ovencoder.datalist"));
    list.setHeadToValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    if (!package.isEmpty())
        list.setHeadToValue(QStringLiteral("AlbumPackage"), package);
    if (mergeAll)
        list.setHeadToValue(QStringLiteral("MergeAll"), QStringLiteral("1"));
    for (const Entry &entry : entries) {
        list.addItem();
        // The entry just added is the last one, and its values are set through that index.
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex(QStringLiteral("SourceFile"), entry.sourceFile, index);
        list.setItemToValueByIndex(QStringLiteral("DestinationFile"), entry.destinationFile, index);
        // Times are kept to a tenth: 12.34 is written as "12.3".
        list.setItemToValueByIndex(QStringLiteral("BeginningTime"),
                                   QString::number(entry.beginningTime, 'f', 1), index);
        list.setItemToValueByIndex(QStringLiteral("EndTime"),
                                   QString::number(entry.endTime, 'f', 1), index);
        list.setItemToValueByIndex(QStringLiteral("Encoding"), entry.encoding, index);
    }
    if (!list.saveToFile(path)) {
        if (error)
            *error = QStringLiteral("the video task file cannot be written");
        return false;
    }
    return true;
}

QStringList VideoTaskFile::destinationNames(const QString &path)
{
    DataListHandle list;
    QStringList names;
    if (!list.openFromFile(path))
        return names;
    // Uses the key that save writes; the two must change together.
    for (int index = 0; index < list.getItemCount(); ++index)
        names << list.getItemByIndex(QStringLiteral("DestinationFile"), index);
    return names;
}
