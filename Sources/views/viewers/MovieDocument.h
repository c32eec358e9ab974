// One movie file opened for viewing, outside any album: its window (a MovieWindow) plays it
// from the file, and Save As copies the file whole. The document is a Qt child of its
// window. Main thread only, except copyFile, which is safe on any thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class MovieWindow;

class MovieDocument : public QObject
{
    Q_OBJECT
public:
    // Reads nothing: the window loads the movie from the path.
    bool readFromFile(const QString &path);
    QString fileName() const { return filePath; }

    // Makes the window ("MovieDocument") and gives it the file's path.
    MovieWindow *makeWindowControllers();
    MovieWindow *window() const { return _window; }

    // Copies the document's file to path: a temporary file beside it, then a rename, so a
    // failed copy leaves no half file; false on failure.
    bool writeToFile(const QString &path) const;
    static bool copyFile(const QString &from, const QString &to);
    // Save As: asks for a path on the window; a failed copy is reported in a sheet.
    void runSaveAsPanel();
    void saveTo(const QString &path);

private:
    QString filePath;
    QPointer<MovieWindow> _window;
};
