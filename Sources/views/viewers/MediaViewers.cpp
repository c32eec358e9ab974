/*
 * Finds out what a file is by trying to open it, then builds the matching document and its window.
 * install hands openViewer to the controller as a plain function pointer.
 */
#include "views/viewers/MediaViewers.h"

#include "app/document/OVSDocumentController.h"
#include "platform/MovieFile.h"
#include "views/viewers/MediaDocument.h"
#include "views/viewers/MovieDocument.h"
#include "views/viewers/MovieWindow.h"

#include <QImageReader>
#include <QMainWindow>

namespace MediaViewers {

Kind kindOfFile(const QString &path)
{
    QImageReader reader(path);
    // Pictures are tried first, so a file that both readers accept opens as a picture.
    if (reader.canRead())
        return Kind::Picture;
    MovieFile movie;
    if (movie.open(path))
        return Kind::Movie;
    return Kind::None;
}

QWidget *openViewer(const QString &path)
{
    switch (kindOfFile(path)) {
    case Kind::Picture: {
        auto document = std::make_unique<MediaDocument>();
        if (!document->readFromFile(path))
            return nullptr;
        // Released because the window takes the document as its child; a failed read above still
        // frees it through the unique_ptr.
        return document.release()->makeWindowControllers();
    }
    case Kind::Movie: {
        auto document = std::make_unique<MovieDocument>();
        document->readFromFile(path);
        return document.release()->makeWindowControllers();
    }
    case Kind::None:
        break;
    }
    return nullptr;
}

void install()
{
    OVSDocumentController::registerViewerOpener(&openViewer);
}

} // namespace MediaViewers
