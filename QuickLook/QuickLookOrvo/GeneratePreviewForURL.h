// The previewer's entry points, called by the albumpeek host with a request that carries the
// drawing context. A request is answered on the calling thread and keeps nothing afterwards.
#pragma once

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Stands where the preview service's request stood: it hands out one drawing context over a
// picture of the asked size, and is told when the drawing is flushed.
class AlbumPreviewRequest
{
public:
    // A context for drawing, or nullptr when none can be made for that size.
    QPainter *createContext(const QSizeF &size);
    void flushContext();
    // Told while the drawing goes on that the picture's rows from firstRow down are final.
    void setRowsFinishedHandler(std::function<void(const QImage &picture, int firstRow)> handler)
    {
        _rowsFinished = std::move(handler);
    }
    void rowsFinished(int firstRow)
    {
        if (_rowsFinished)
            _rowsFinished(_picture, firstRow);
    }

    const QImage &picture() const { return _picture; }
    // True once the views were drawn (the package's data list could be read).
    bool drewAlbum() const { return _drewAlbum; }
    void setDrewAlbum() { _drewAlbum = true; }
    // The File names of items shown without their picture, which leads out of the package.
    const QStringList &leftOut() const { return _leftOut; }
    void setLeftOut(const QStringList &names) { _leftOut = names; }
    // Why the data list was not read, when it was not (empty when the package was refused
    // before its list was opened).
    const QString &listFailure() const { return _listFailure; }
    void setListFailure(const QString &why) { _listFailure = why; }

private:
    QImage _picture;
    std::unique_ptr<QPainter> _context;
    bool _drewAlbum = false;
    QStringList _leftOut;
    QString _listFailure;
    std::function<void(const QImage &, int)> _rowsFinished;
};

// "%@/studio.data/studio.plist" of the package, a leading "~" expanded; "" for no path.
QString dataPlistFullPath(const QString &packagePath);

// Draws the album's 640 x 480 preview into the request's context. Always answers 0: a
// package without a readable data list gets an empty preview.
int GeneratePreviewForURL(AlbumPreviewRequest &request, const QString &packagePath);

// Albums keep the file manager's own icon: nothing is drawn. Answers 0.
int GenerateThumbnailForURL(AlbumPreviewRequest &request, const QString &packagePath);
