// One picture file opened for viewing, outside any album: the file's bytes as read, shown at
// their pixel size on black, and saved again unchanged (Save As). The document is a Qt child
// of its window, which deletes itself when closed. Main thread only.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

class MediaDocument : public QObject
{
    Q_OBJECT
public:
    MediaDocument();

    // Accepted once per document: refused while bytes or a type are held (the first stay).
    bool readFromData(const QByteArray &data, const QString &type);
    // Reads the file's bytes under its type (its MIME type's name); false when unreadable.
    bool readFromFile(const QString &path);
    // The kept bytes for the kept type; nothing (ok false) for any other type.
    QByteArray dataOfType(const QString &type, bool *ok) const;
    // Writes the kept bytes whole (a temporary file, then a rename); false on failure.
    bool writeToFile(const QString &path, const QString &type) const;

    QString type() const { return strType; }
    QString fileName() const { return filePath; }

    // Makes the window ("MediaDocument"): black, the picture at its pixel size; the
    // document becomes its child. The picture stays empty when the bytes are no image.
    QMainWindow *makeWindowControllers();
    QLabel *imageView() const { return _imageView; }
    // Save As: asks for a path on the window, then writes; a failure is reported in a sheet.
    void runSaveAsPanel();
    void saveTo(const QString &path);

private:
    QPointer<QLabel> _imageView;
    QByteArray dataMedia;
    QString strType;
    QString filePath;
    QPointer<QMainWindow> window;
};
