// Renaming an item's files: the names a pattern or a find-and-replace gives, and the moves of
// the photo (its preview and thumbnail following), RAW, clip and stereo file, each within its
// folder and never over an existing file. The moves are plain functions over paths, safe on
// any thread; what they changed is written into the data list afterwards on the main thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class DataListHandle;
class EditJournal;
struct AlbumFolders;

namespace FileRenaming {

// A name that can stand in a folder: one path component of at most 255 bytes, not "." or "..".
bool isSingleNameComponent(const QString &name);

// The index part of the k-th item (k from 1) for the index types 0 to 3; captureDate is the
// item's stored "%Y-%m-%d %H:%M:%S" value ("" gives an empty part for types 2 and 3).
QString indexPart(int indexType, int k, const QString &captureDate);
// prefix, index, suffix, ".", the extension of file.
QString patternName(const QString &prefix, const QString &index, const QString &suffix,
                    const QString &file);
// The rename panel's example line for the present time now.
QString exampleText(const QString &prefix, const QString &suffix, int indexType,
                    const QDateTime &now);
// Every occurrence of find replaced; an empty find changes nothing.
QString replaceAll(const QString &text, const QString &find, const QString &replace,
                   bool ignoreCase);

// Moves folder/from to folder/to unless a file of that name exists (also from itself).
bool moveNoReplace(const QString &folder, const QString &from, const QString &to);

// An item's file names as its data list holds them.
struct ItemFiles
{
    int itemID = 0;
    QString file, rawFile, videoFile, stereoFile;
};
// The names that moved; unset for a file that kept its name.
struct RenameOutcome
{
    int itemID = 0;
    QString oldFile;
    std::optional<QString> file, rawFile, videoFile, stereoFile;
    bool anyMoved() const { return file || rawFile || videoFile || stereoFile; }
};
// Moves the item's files to newName (refused when it is not a single name component). A
// preview or thumbnail that cannot follow its photo is made anew from the photo.
// With a journal, what is to move is noted before the first move (nothing moves when the note
// cannot be written) and what moved after the last.
RenameOutcome renameItemFiles(const AlbumFolders &folders, const ItemFiles &item,
                              const QString &newName, EditJournal *journal = nullptr);
// Writes what moved into the item (found by itemID) and keeps `CoverFile` pointing at it.
void applyOutcome(DataListHandle &list, const RenameOutcome &outcome);

} // namespace FileRenaming
