// The rules for making albums on disk: the package name of a new album, the check of a folder
// the user wants to turn into an album in place, and that conversion's rename. Free functions
// over the file system; safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

// The chosen path with ".album" added unless it already ends so.
QString AlbumPackagePathForName(const QString &chosen);

// Creates the package folder; false when anything exists at path or the folder cannot be made
// (its parent must exist).
bool CreateAlbumPackageFolder(const QString &path);

// The user's own places the conversion must leave alone. Defaults come from the XDG folders.
struct ConversionPlaces
{
    QString home;
    QString desktop;
    QString documents;
    static ConversionPlaces current();
};

enum class FolderCheck {
    Allowed,
    SystemFolder,      // a system, mount, home or settings folder
    Missing,           // nothing at the path
    NotFolder,         // something that is not a folder
    Unlistable,        // its entries cannot be read
    NonPhotoContained, // an entry not starting with "." that is no JPEG file
};

// Resolves symbolic links, then compares whole path components with the refused places.
bool IsRefusedConversionFolder(const QString &path, const ConversionPlaces &places);
// The whole check in the order the conversion makes it. resolved gets the real path.
FolderCheck CheckFolderForConversion(const QString &path, const ConversionPlaces &places,
                                     QString *resolved = nullptr);

// Renames from to to, never over something that exists at to (renameat2 RENAME_NOREPLACE,
// or a check just before on file systems without it). 0, or the errno of the failure.
int RenameWithoutReplacing(const QString &from, const QString &to);

// Renames the folder to its path plus ".album", never over something that exists. On
// success packagePath gets the new path; on failure error gets the system's reason.
bool RenameFolderToAlbumPackage(const QString &folder, QString *packagePath, QString *error);
