// Times the camera download, the iPhoto library read and the capture-time shift beside the
// tools that do the same work: gphoto2 --get-all-files and cp -r of the same DCIM tree through
// libgphoto2's directory camera, python3's plistlib reading the same AlbumData.xml, and
// plistlib loading, shifting and writing the same studio.plist.
// Usage: bench_camera_import [PHOTOS [LIBRARY_PHOTOS [ITEMS]]]   (default 200 50000 10000)

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "ExifJpegBuilder.h"
#include "app/import/CameraImportRules.h"
#include "app/import/IPhotoLibrary.h"
#include "app/package/ImportNames.h"
#include "app/time/CaptureTimeShift.h"
#include "platform/CameraDevices.h"
#include "platform/ImageCodec.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentMap>

namespace {

QByteArray exifFor(int index)
{
    TiffBuilder tiff;
    tiff.addAscii(0, 0x010F, "Benchmark Camera");
    const int exif = tiff.addDirectory();
    tiff.addPointer(0, 0x8769, exif);
    tiff.addAscii(exif, 0x9003,
                  QStringLiteral("2009:07:14 %1:%2:05")
                      .arg(8 + index / 60, 2, 10, QLatin1Char('0'))
                      .arg(index % 60, 2, 10, QLatin1Char('0'))
                      .toLatin1());
    return ExifJpeg::exifSegment(tiff.build());
}

void writeCard(const QString &card, int photos)
{
    const QString folder = card + QStringLiteral("/DCIM/100BENCH");
    QDir().mkpath(folder);
    const QByteArray picture = Bench::cameraLikeJpeg();
    QList<int> indexes;
    for (int i = 0; i < photos; ++i)
        indexes.append(i);
    QtConcurrent::blockingMap(indexes, [&](int i) {
        QFile file(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(picture.left(2) + exifFor(i) + picture.mid(2));
    });
}

// What the camera window's job does, skip rules on (older than 2009-01-01, existing), erase off.
int downloadAll(const QString &card, const QString &album)
{
    const AlbumFolders folders = AlbumFolders::forPackage(album);
    QDir().mkpath(folders.preflight);
    CameraConnection camera;
    if (!camera.open({QStringLiteral("Directory Browse"), QStringLiteral("Directory Browse"),
                      QStringLiteral("disk:") + card}))
        return -1;
    CameraImportOptions options;
    options.neverDownloadOlderFiles = true;
    options.olderThreshold = CameraOlderThreshold(QDate(2009, 1, 1));
    NameReservations reserved;
    int downloaded = 0;
    for (const CameraEntry &entry : camera.listEntries()) {
        const CameraSkip skip = CameraSkipReason(
            entry.name, [&] { return ExifCaptureDate(camera.exifData(entry)); }, options, folders);
        if (skip != CameraSkip::None)
            continue;
        if (camera.download(entry, folders.preflight,
                            DestinationFileName(folders.preflight, entry.name, false, &reserved),
                            false))
            ++downloaded;
    }
    return downloaded;
}

void warm(const QString &folder)
{
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

void cameraFigures(const QString &work, int photos)
{
    const QString card = work + QStringLiteral("/card");
    writeCard(card, photos);
    warm(card + QStringLiteral("/DCIM/100BENCH"));
    int round = 0;
    const Bench::Measure ours = Bench::median(3, [&] {
        const QString album = work + QStringLiteral("/ours%1.album").arg(++round);
        Bench::Measure m;
        int downloaded = 0;
        m.seconds = Bench::seconds([&] { downloaded = downloadAll(card, album); });
        m.status = downloaded == photos ? 0 : 1;
        return m;
    });
    const Bench::Measure gphoto = Bench::median(3, [&] {
        const QString target = work + QStringLiteral("/gphoto%1").arg(++round);
        QDir().mkpath(target);
        return Bench::run({QStringLiteral("gphoto2"), QStringLiteral("--camera"),
                           QStringLiteral("Directory Browse"), QStringLiteral("--port"),
                           QStringLiteral("disk:") + card, QStringLiteral("--get-all-files"),
                           QStringLiteral("--filename"), target + QStringLiteral("/%f.%C")});
    });
    const Bench::Measure copy = Bench::median(3, [&] {
        return Bench::run({QStringLiteral("cp"), QStringLiteral("-r"),
                           card + QStringLiteral("/DCIM"),
                           work + QStringLiteral("/cp%1").arg(++round)});
    });
    const QString note = QStringLiteral("photos=%1%2")
                             .arg(photos)
                             .arg(ours.status == 0 ? QString() : QStringLiteral(" INCOMPLETE"));
    Bench::printFigure(QStringLiteral("camera_download_%1").arg(photos), ours.seconds,
                       gphoto.seconds, 1.0, note + QStringLiteral(" peer=gphoto2"));
    Bench::printFigure(QStringLiteral("camera_download_%1_vs_cp").arg(photos), ours.seconds,
                       copy.seconds, 1.3, note + QStringLiteral(" peer=cp-r"));
}

// AlbumData.xml of count photos; the first album holds albumSize of them.
void writeLibrary(const QString &folder, int count, int albumSize)
{
    QDir().mkpath(folder + QStringLiteral("/Masters"));
    QFile file(folder + QStringLiteral("/AlbumData.xml"));
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>Archive Path</key><string>/Users/bench/Pictures/iPhoto Library</string>\n"
        << "<key>List of Albums</key><array>\n";
    for (int a = 0; a < 20; ++a) {
        const int size = a == 0 ? albumSize : 50;
        out << "<dict><key>AlbumId</key><integer>" << a
            << "</integer><key>AlbumName</key><string>Album " << a
            << "</string><key>KeyList</key><array>";
        for (int i = 0; i < size; ++i)
            out << "<string>" << (a * 50 + i) % count << "</string>";
        out << "</array><key>PhotoCount</key><integer>" << size << "</integer></dict>\n";
    }
    out << "</array>\n<key>List of Keywords</key><dict><key>1</key><string>Beach</string>"
        << "<key>2</key><string>Family</string></dict>\n<key>Master Image List</key><dict>\n";
    for (int i = 0; i < count; ++i) {
        out << "<key>" << i << "</key><dict><key>Caption</key><string>IMG_" << i
            << "</string><key>Comment</key><string>Comment " << i
            << "</string><key>ImagePath</key><string>/Users/bench/Pictures/iPhoto "
               "Library/Masters/IMG_"
            << i << ".jpg</string><key>Keywords</key><array><string>" << (i % 2 + 1)
            << "</string></array><key>MediaType</key><string>Image</string></dict>\n";
        if (i < albumSize)
            QFile(folder + QStringLiteral("/Masters/IMG_%1.jpg").arg(i)).open(QIODevice::WriteOnly);
    }
    out << "</dict>\n</dict>\n</plist>\n";
}

const char *kPlistlibLibrary = R"PY(
import os, plistlib, sys
folder = sys.argv[1]
with open(folder + "/AlbumData.xml", "rb") as f:
    top = plistlib.load(f)
names = top["List of Keywords"]
masters = top["Master Image List"]
archive = top["Archive Path"]
albums = [(a["AlbumName"], a["PhotoCount"], a["KeyList"]) for a in top["List of Albums"]]
records = []
root = os.path.realpath(folder)
for key in albums[0][2]:
    m = masters[key]
    path = os.path.realpath(folder + m["ImagePath"][len(archive):])
    if path.startswith(root + "/") and os.path.isfile(path):
        records.append((path, m["Comment"], "".join(names[k] + ";" for k in m["Keywords"])))
print(len(records))
)PY";

void libraryFigure(const QString &work, int count)
{
    const int albumSize = qMin(10000, count);
    const QString folder = work + QStringLiteral("/iPhoto Library");
    writeLibrary(folder, count, albumSize);
    const QString script = work + QStringLiteral("/library.py");
    {
        QFile out(script);
        out.open(QIODevice::WriteOnly);
        out.write(kPlistlibLibrary);
    }
    int photos = 0;
    const Bench::Measure ours = Bench::median(3, [&] {
        Bench::Measure m;
        m.seconds = Bench::seconds([&] {
            const IPhotoLibrary library = IPhotoLibrary::read(folder);
            QStringList leftOut;
            photos = int(library.photosOfAlbum(0, &leftOut).size());
        });
        m.status = photos == albumSize ? 0 : 1;
        return m;
    });
    const Bench::Measure peer = Bench::median(3, [&] {
        return Bench::run({QStringLiteral("python3"), script, folder});
    });
    Bench::printFigure(QStringLiteral("iphoto_library_read_%1").arg(count), ours.seconds,
                       peer.seconds, 0.1,
                       QStringLiteral("album=%1 imported=%2").arg(albumSize).arg(photos));
}

const char *kPlistlibShift = R"PY(
import datetime, plistlib, sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as f:
    top = plistlib.load(f)
for item in top["Items"][:count]:
    t = datetime.datetime.strptime(item["CaptureDate"], "%Y-%m-%d %H:%M:%S")
    item["CaptureDate"] = (t + datetime.timedelta(hours=9, minutes=30)).strftime("%Y-%m-%d %H:%M:%S")
with open(path + ".new", "wb") as f:
    plistlib.dump(top, f)
)PY";

void shiftFigure(const QString &work, int items)
{
    const int shifted = qMin(1000, items);
    const QString path = work + QStringLiteral("/studio.plist");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QTextStream out(&file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << "<key>Head</key><dict><key>Format</key><string>com.velnortech.orvo.studio.datalist"
            << "</string><key>Version</key><string>1.1</string></dict>\n<key>Items</key><array>\n";
        const QDateTime start(QDate(2008, 5, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < items; ++i)
            out << "<dict><key>ID</key><string>" << i + 1 << "</string><key>File</key><string>IMG_"
                << i << ".JPG</string><key>CaptureDate</key><string>"
                << start.addSecs(qint64(i) * 61).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                << "</string><key>Description</key><string>Note " << i << "</string></dict>\n";
        out << "</array>\n</dict>\n</plist>\n";
    }
    const QString script = work + QStringLiteral("/shift.py");
    {
        QFile out(script);
        out.open(QIODevice::WriteOnly);
        out.write(kPlistlibShift);
    }
    QList<int> ids;
    for (int id = 1; id <= shifted; ++id)
        ids.append(id);
    int changed = 0;
    const Bench::Measure ours = Bench::median(3, [&] {
        Bench::Measure m;
        m.seconds = Bench::seconds([&] {
            DataListHandle list;
            list.openFromFile(path);
            changed = CaptureTimeShift::shiftItems(list, ids, {1, 0, 9, 30, 0});
            list.saveToFile(path + QStringLiteral(".new"));
        });
        m.status = changed == shifted ? 0 : 1;
        return m;
    });
    const Bench::Measure peer = Bench::median(3, [&] {
        return Bench::run({QStringLiteral("python3"), script, path, QString::number(shifted)});
    });
    Bench::printFigure(QStringLiteral("time_shift_%1_of_%2").arg(shifted).arg(items), ours.seconds,
                       peer.seconds, 0.15, QStringLiteral("changed=%1").arg(changed));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int photos = args.size() > 1 ? args[1].toInt() : 200;
    const int libraryPhotos = args.size() > 2 ? args[2].toInt() : 50000;
    const int items = args.size() > 3 ? args[3].toInt() : 10000;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    cameraFigures(work.path(), photos);
    libraryFigure(work.path(), libraryPhotos);
    shiftFigure(work.path(), items);
    return 0;
}
