// albumpeek: previews an album package without the application.
//   albumpeek PACKAGE OUTPUT.png      writes the 640 x 480 preview as PNG
//   albumpeek -s SIZE INPUT OUTPUT    the thumbnailer form: albums keep the file manager's own
//                                     icon, so nothing is written
// Exit status: 0 written; 1 bad arguments; 2 not a readable album package (nothing written);
// 3 the picture could not be written.
#include "FontConfiguration.h"
#include "GeneratePreviewForURL.h"
#include "PngWriter.h"
#include "platform/WholeFile.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

namespace {

enum ExitStatus { Written = 0, BadArguments = 1, NotAnAlbum = 2, WriteFailed = 3 };

// Whole or not at all, but without a disk sync: a preview is remade whenever it is asked for,
// and a file manager waits for it.
bool writePng(const QByteArray &png, const QString &path)
{
    return !png.isEmpty() && WholeFile::writeFile(path, png, nullptr, WholeFile::NoSync);
}

int run(const QStringList &arguments)
{
    QTextStream err(stderr);
    AlbumPreviewRequest request;

    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("-s")) {
        GenerateThumbnailForURL(request, arguments.at(3));
        return NotAnAlbum;
    }
    if (arguments.size() != 3) {
        err << "usage: albumpeek PACKAGE OUTPUT.png\n";
        return BadArguments;
    }
    const QString package = QFileInfo(arguments.at(1)).absoluteFilePath();
    PngEncoding png;
    request.setRowsFinishedHandler(
        [&png](const QImage &picture, int firstRow) { png.startBelow(picture, firstRow); });
    GeneratePreviewForURL(request, package);
    if (!request.drewAlbum()) {
        err << "albumpeek: " << arguments.at(1) << " is not a readable album package";
        if (!request.listFailure().isEmpty())
            err << " (" << request.listFailure() << ")";
        err << "\n";
        return NotAnAlbum;
    }
    for (const QString &name : request.leftOut())
        err << "albumpeek: left out " << name << "\n";
    if (!writePng(png.finish(request.picture()), arguments.at(2))) {
        err << "albumpeek: cannot write " << arguments.at(2) << "\n";
        return WriteFailed;
    }
    return Written;
}

} // namespace

int main(int argc, char *argv[])
{
    // A previewer runs where no display may be.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3)
        FontConfiguration::startLoading();
    QGuiApplication app(argc, argv);
    const int status = run(QCoreApplication::arguments());
    FontConfiguration::waitUntilLoaded();
    return status;
}
