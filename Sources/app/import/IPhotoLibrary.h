// An iPhoto library read from its AlbumData.xml: the album list, each album's photos with
// their comment and keyword names, and the image path of a photo rebased from the path the
// library had on its Mac onto the folder chosen here. The file is outside input: its paths
// are accepted only when they resolve to a regular file inside the chosen folder. A value
// type; read() may run on any thread (it takes a moment for a large library).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class PlistDict;

// One row of the album table.
struct IPhotoAlbumRecord
{
    QString ID;           // the 1-based position in the library's album list
    QString NAME;         // AlbumName
    QStringList KEYWORDS; // the keyword names of the album's photos, each once
    QString PHOTOS;       // PhotoCount (else the number of its photos)
    QStringList keyList;  // the photo identifiers, in album order
};

// One photo to import.
struct IPhotoPhotoRecord
{
    QString Path;        // the image file inside the chosen folder
    QString Description; // Comment
    QString Keywords;    // each keyword name followed by ";"
};

class IPhotoLibrary
{
public:
    enum class Status { Read, NotFound, NoAlbums };

    // folder/AlbumData.xml; NotFound when it is missing, not a regular file inside the folder,
    // or not a property list of a library.
    static IPhotoLibrary read(const QString &folder);

    Status status() const { return _status; }
    QString folder() const { return _folder; }
    const QList<IPhotoAlbumRecord> &albums() const { return _albums; }

    // The photos of the album at row; leftOut gets the library paths of those that cannot be
    // imported (referenced outside the library, leading out of it, or missing).
    QList<IPhotoPhotoRecord> photosOfAlbum(int row, QStringList *leftOut) const;
    // The image file of a library path inside the chosen folder; "" when it has none.
    QString resolve(const QString &imagePath) const;

private:
    // The photos of the library's photo list (of it, those its albums name).
    void readMasters(const PlistDict &images, const QHash<QString, QString> &keywordNames);
    // Folders below the library known to be no links, and the last of them found so.
    struct PlainFolders
    {
        QSet<QString> all;
        QString last;
    };
    // resolve(), with the folders of the library already known to be no links.
    QString resolve(const QString &imagePath, PlainFolders *plainFolders) const;
    QString canonicalInside(const QString &relative, PlainFolders *plainFolders) const;

    struct Master
    {
        QString imagePath;
        QString comment;
        QStringList keywordNames;
    };
    Status _status = Status::NotFound;
    QString _folder;
    QString canonicalFolder;
    QString archivePath;
    QList<IPhotoAlbumRecord> _albums;
    QHash<QString, Master> masters;
};
