/*
 * Turns a finished export package into album.kmz by running an external archiver over part of it.
 * The size_2 folder becomes files, the KML text is written as doc.kml, and the pin pictures it
 * refers to are added before the archiver starts. Each step returns early with a reason, and steps
 * already done are not undone. The archiver's name is the only state shared between calls, and a
 * mutex guards it.
 */
#include "export/pages/KMZFile.h"

#include "app/earth/EarthPins.h"
#include "export/pages/PageFolders.h"
#include "platform/Task.h"

#include <QFileInfo>
#include <QMutex>

namespace KMZFile {

namespace {

// Hold this whenever archiver() is used, because that function returns a reference to the shared
// string itself.
QMutex archiverLock;
QString &archiver()
{
    static QString program = QStringLiteral("zip");
    return program;
}

constexpr int kZipTimeoutMs = 10 * 60 * 1000;

} // namespace

void setArchiver(const QString &program)
{
    QMutexLocker lock(&archiverLock);
    archiver() = program.isEmpty() ? QStringLiteral("zip") : program;
}

bool generateKMZ(const QString &packagePath, const QString &kml, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (kml.isEmpty())
        return fail(QStringLiteral("doc.kml was not written"));
    const QString a = packagePath + QLatin1Char('/');
    if (!PageFolders::renameFolder(a + QStringLiteral("size_2"), a + QStringLiteral("files"),
                                   error) ||
        !PageFolders::writeText(a + QStringLiteral("doc.kml"), kml, error))
        return false;
    // The pin pictures of ours that the document names go in beside it.
    QStringList contents{QStringLiteral("doc.kml"), QStringLiteral("files")};
    // A pin is packed only if the KML holds its exact href element, so a change in how the KML
    // writes its links also changes which pins go in.
    for (const QString &pin : EarthPins::ownPictures()) {
        if (!kml.contains(QStringLiteral("<href>%1</href>").arg(pin)))
            continue;
        if (!EarthPins::provide(packagePath, pin, error))
            return false;
        contents << pin;
    }
    QString program;
    {
        // The name is copied and the lock released before the run; otherwise setArchiver could
        // wait for as long as the ten-minute timeout.
        QMutexLocker lock(&archiverLock);
        program = archiver();
    }
    // doc.kml first: Earth viewers take the archive's first KML as its document.
    Task zip(program, QStringList{QStringLiteral("-r"), QStringLiteral("album.kmz")} + contents);
    zip.setWorkingDirectory(packagePath);
    zip.setTimeout(kZipTimeoutMs);
    const Task::Result result = zip.run();
    if (!result.ok())
        return fail(QStringLiteral("zip: %1 %2")
                        .arg(result.status == Task::Status::Finished
                                 ? QStringLiteral("exit status %1").arg(result.exitCode)
                                 : result.errorString,
                             QString::fromLocal8Bit(result.standardError).trimmed()));
    // A clean exit status alone is not enough: the archive must also exist as a regular file.
    if (!QFileInfo(a + QStringLiteral("album.kmz")).isFile())
        return fail(QStringLiteral("zip made no album.kmz"));
    return true;
}

} // namespace KMZFile
