// One entry of a parsed FTP directory listing, made by FTPEngine::listFiles. A plain value;
// safe on any thread. isSafeName is the one check a listed name passes before anyone joins
// it into a local path or sends it back to a server.
#pragma once

#include <QString>

class RemoteFileInfo
{
public:
    enum Type : qint32 { File = 0, Directory = 1, Either = 2, Neither = 3 };

    RemoteFileInfo() = default;
    RemoteFileInfo(const QString &name, qint32 type, qint64 size, const QString &time);

    QString filename() const { return name; }
    qint32 rfType() const { return type; }
    qint64 _fileSize() const { return size; }
    // The modification time as ctime(3) writes it in the local zone, newline included.
    QString time() const { return modified; }

    void setFileName(const QString &value) { name = value; }
    void setRFType(qint32 value) { type = value; }
    void setFileSize(qint64 value) { size = value; }
    void setTime(const QString &value) { modified = value; }

    // A single path component: not empty, not "." or "..", no "/", NUL, CR or LF.
    static bool isSafeName(const QString &name);
    bool hasSafeName() const { return isSafeName(name); }

private:
    QString name;
    qint32 type = File;
    qint64 size = 0;
    QString modified;
};
