/*
 * Builds new file names and moves an item's photo and side files to them. renameItemFiles() first
 * works out the target names, notes them in the journal if there is one, then moves file by file
 * and reports what moved; applyOutcome() afterwards writes those names into the data list. An
 * empty target means that a file keeps its name, and a move that fails leaves its name unset
 * without stopping the others. Until applyOutcome() has run, the list still holds the old names.
 */
#include "app/annotate/FileRenaming.h"

#include "app/package/EditJournal.h"
#include "app/package/ItemLoader.h"
#include "platform/StopPoint.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <stdio.h>

namespace FileRenaming {

namespace {

QString extensionOf(const QString &name)
{
    // A dot in first place does not count: "a.tar.gz" gives "gz", while ".hidden" gives an empty
    // extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

// base, a dot and the extension of file, unless base already ends in it.
QString sideTarget(const QString &base, const QString &file)
{
    const QString extension = extensionOf(file);
    if (extension.isEmpty())
        return base;
    // Avoids a doubled extension: base "trip.mov" with the file "A.MOV" stays "trip.mov".
    if (base.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return base;
    return base + QLatin1Char('.') + extension;
}

std::optional<QString> moveSide(const QString &folder, const QString &from, const QString &to)
{
    if (to.isEmpty() || !moveNoReplace(folder, from, to))
        return std::nullopt;
    return to;
}

// The side file's new name, empty when it keeps its name.
QString sideName(const QString &from, const QString &base)
{
    if (from.isEmpty() || !isSingleNameComponent(from))
        return QString();
    const QString to = sideTarget(base, from);
    return isSingleNameComponent(to) && to != from ? to : QString();
}

void followPhoto(const AlbumFolders &folders, const QString &oldFile, const QString &newFile)
{
    // A move also fails when the picture is missing. The photo must already have its new name, as
    // new pictures are made from it there.
    const bool previewMoved = moveNoReplace(folders.previews, oldFile, newFile);
    const bool thumbnailMoved = moveNoReplace(folders.thumbnails, oldFile, newFile);
    if (previewMoved && thumbnailMoved)
        return;
    // A stale picture under the new name, or none under the old one: make both anew.
    if (IPResizeImage2_Auto(QDir(folders.photos).filePath(newFile), folders.previewOf(newFile),
                            folders.thumbnailOf(newFile), ItemLoader::kPreviewSide,
                            ItemLoader::kPreviewSide, ItemLoader::kThumbnailSide,
                            ItemLoader::kThumbnailSide) == kIPDone) {
        // The old picture goes only after new ones were made; if that fails, it stays.
        if (!previewMoved)
            QFile::remove(folders.previewOf(oldFile));
        if (!thumbnailMoved)
            QFile::remove(folders.thumbnailOf(oldFile));
    }
}

} // namespace

bool isSingleNameComponent(const QString &name)
{
    // The limit is counted in UTF-8 bytes, so an accented letter can take two of the 255.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name.toUtf8().size() <= 255;
}

QString indexPart(int indexType, int k, const QString &captureDate)
{
    switch (indexType) {
    case 0:
        return QString::number(k);
    case 1:
        // Padded to four digits but not cut: 7 gives "0007" and 12345 stays "12345".
        return QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
    case 2: {
        // "2024-05-01 10:20:30" becomes "20240501_102030".
        QString text = captureDate;
        text.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
        return text.replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    case 3:
        // A colon becomes a hyphen and the space stays: "2024-05-01 10:20:30" gives "2024-05-01
        // 10-20-30".
        return QString(captureDate).replace(QLatin1Char(':'), QLatin1Char('-'));
    default:
        return QString();
    }
}

QString patternName(const QString &prefix, const QString &index, const QString &suffix,
                    const QString &file)
{
    return prefix + index + suffix + QLatin1Char('.') + extensionOf(file);
}

QString exampleText(const QString &prefix, const QString &suffix, int indexType,
                    const QDateTime &now)
{
    const auto name = [&](const QString &index) {
        return prefix + index + suffix + QStringLiteral(".jpg");
    };
    switch (indexType) {
    case 0:
    case 1:
        // One arg() call with three values fills the places in a single pass, so a prefix that
        // contains "%1" stays as typed.
        return QStringLiteral("%1, %2, %3 ...")
            .arg(name(indexPart(indexType, 1, {})), name(indexPart(indexType, 2, {})),
                 name(indexPart(indexType, 3, {})));
    case 2:
        return name(now.toString(QStringLiteral("yyyyMMdd_HHmmss"))) +
               QStringLiteral(" ...\r\r(yyyymmdd_hhmmss)");
    case 3:
        return name(now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))) +
               QStringLiteral(" ...\r\r(yyyy-mm-dd hh-mm-ss)");
    default:
        return QString();
    }
}

QString replaceAll(const QString &text, const QString &find, const QString &replace,
                   bool ignoreCase)
{
    // Qt finds an empty text at every position, which would put replace between all characters.
    if (find.isEmpty())
        return text;
    return QString(text).replace(find, replace,
                                 ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool moveNoReplace(const QString &folder, const QString &from, const QString &to)
{
    if (from == to)
        return false;
    const QByteArray source = QFile::encodeName(QDir(folder).filePath(from));
    const QByteArray target = QFile::encodeName(QDir(folder).filePath(to));
    // The kernel checks for the target and renames in one step, so a file that appears in between
    // is not overwritten; with this flag an existing target is an error.
    return ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                       RENAME_NOREPLACE) == 0;
}

RenameOutcome renameItemFiles(const AlbumFolders &folders, const ItemFiles &item,
                              const QString &newName, EditJournal *journal)
{
    RenameOutcome outcome;
    outcome.itemID = item.itemID;
    outcome.oldFile = item.file;
    if (!isSingleNameComponent(newName))
        return outcome;
    // A JPEG name lends its stem to the side files: "trip.jpg" moves "A.CR2" to "trip.CR2".
    // Another name is kept whole, so "trip.v2" gives "trip.v2.CR2".
    const QString base = IsJpegFile(newName) ? withoutExtension(newName) : newName;
    ItemLoader::ItemFileNames to;
    if (!item.file.isEmpty() && isSingleNameComponent(item.file)) {
        // The photo keeps its own type: "trip.jpg" for "A.png" becomes "trip.png", while for
        // "A.JPG" the new name is taken as typed.
        const QString target =
            extensionOf(newName).compare(extensionOf(item.file), Qt::CaseInsensitive) == 0
                ? newName
                : sideTarget(base, item.file);
        // Checked again, as the added extension can take the name past 255 bytes.
        if (isSingleNameComponent(target) && target != item.file)
            to.file = target;
    }
    to.rawFile = sideName(item.rawFile, base);
    to.videoFile = sideName(item.videoFile, base);
    to.stereoFile = sideName(item.stereoFile, base);
    if (to.file.isEmpty() && to.rawFile.isEmpty() && to.videoFile.isEmpty() &&
        to.stereoFile.isEmpty())
        return outcome;
    if (journal &&
        !journal->noteRename({item.file, item.rawFile, item.videoFile, item.stereoFile}, to))
        return outcome;
    StopPoint::reach("rename-noted");
    if (!to.file.isEmpty() && moveNoReplace(folders.photos, item.file, to.file)) {
        StopPoint::reach("rename-photo-moved");
        followPhoto(folders, item.file, to.file);
        outcome.file = to.file;
    }
    outcome.rawFile = moveSide(folders.raw, item.rawFile, to.rawFile);
    outcome.videoFile = moveSide(folders.nonPhoto, item.videoFile, to.videoFile);
    outcome.stereoFile = moveSide(folders.stereo, item.stereoFile, to.stereoFile);
    // An empty name tells the journal that this file did not move.
    if (journal)
        journal->noteRenamed({outcome.file.value_or(QString()), outcome.rawFile.value_or(QString()),
                              outcome.videoFile.value_or(QString()),
                              outcome.stereoFile.value_or(QString())});
    return outcome;
}

void applyOutcome(DataListHandle &list, const RenameOutcome &outcome)
{
    const auto set = [&](const char *key, const std::optional<QString> &name) {
        if (name)
            list.setItemToValueByID(QLatin1String(key), *name, outcome.itemID);
    };
    set("File", outcome.file);
    set("RawFile", outcome.rawFile);
    set("VideoFile", outcome.videoFile);
    set("StereoFile", outcome.stereoFile);
    // The old name comes from the outcome, because the item's own entry already holds the new one
    // here.
    if (outcome.file && !outcome.oldFile.isEmpty() &&
        list.getHead(QStringLiteral("CoverFile")) == outcome.oldFile)
        list.setHeadToValue(QStringLiteral("CoverFile"), *outcome.file);
}

} // namespace FileRenaming
