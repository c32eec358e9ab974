// Times the camera download, the iPhoto library read and the capture-time shift, in rounds taken
// in turns with the tools that do the same work: gphoto2 --get-all-files and cp -r of the same
// DCIM tree through libgphoto2's directory camera, python3's plistlib reading the same
// AlbumData.xml, and plistlib loading, shifting and writing the same studio.plist as ours
// writes it (flushed to disk, renamed), both lists' dates checked alike. Everything is written in a
// scratch folder of its own under FOLDER, each run's copy removed once timed, the folder at
// the end; a run that cannot be measured fails the program.
// Usage: bench_camera_import [PHOTOS [LIBRARY_PHOTOS [ITEMS]]] [--work FOLDER]
//        (default 200 50000 10000, /var/tmp)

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
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <functional>
#include <unistd.h>

namespace {

// Gives each picture its own capture time, one minute after the one before: index 125 gives hour 8
// + 2 and minute 5, so 10:05:05. The last of the default 200 photos, index 199, gets 11:19:05.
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

// False when the card could not be written whole (a full disk among them).
bool writeCard(const QString &card, int photos, const QByteArray &picture)
{
    const QString folder = card + QStringLiteral("/DCIM/100BENCH");
    QDir().mkpath(folder);
    QList<int> indexes;
    for (int i = 0; i < photos; ++i)
        indexes.append(i);
    // The lambda below runs on several threads at once, so the count has to be atomic.
    std::atomic<int> written{0};
    QtConcurrent::blockingMap(indexes, [&](int i) {
        QFile file(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        // A JPEG starts with a two-byte marker, and the EXIF segment goes directly after it. The
        // rest of the shared picture follows unchanged, so the files differ only in their dates.
        const QByteArray bytes = picture.left(2) + exifFor(i) + picture.mid(2);
        // On the disk before any run is timed: the card's own write-back would slow the first.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
            ::fsync(file.handle()) == 0)
            ++written;
    });
    // Only files written, flushed and synced in full were counted, so a single failure makes the
    // whole card unusable.
    return written == photos;
}

// What the camera window's job does, skip rules on (older than 2009-01-01, existing), erase off.
int downloadAll(const QString &card, const QString &album)
{
    // Returns the number of photos downloaded, or -1 when the camera does not open. The caller
    // compares it with the number on the card, so either shortfall fails the round.
    const AlbumFolders folders = AlbumFolders::forPackage(album);
    QDir().mkpath(folders.preflight);
    CameraConnection camera;
    if (!camera.open({QStringLiteral("Directory Browse"), QStringLiteral("Directory Browse"),
                      QStringLiteral("disk:") + card}))
        return -1;
    CameraImportOptions options;
    // The card's pictures are dated 14 July 2009, after the threshold, so the age rule is part of
    // the work but should leave none out.
    options.neverDownloadOlderFiles = true;
    options.olderThreshold = CameraOlderThreshold(QDate(2009, 1, 1));
    // One set of reservations serves the whole run, so the choice of each name can take the
    // earlier ones into account.
    NameReservations reserved;
    int downloaded = 0;
    for (const CameraEntry &entry : camera.listEntries()) {
        // The capture date is passed as a function, which leaves it to the skip rules whether the
        // EXIF data is read from the camera at all.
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

// Reads every file to its end in pieces of 1 MiB and drops the bytes. This brings the card into
// the page cache, so the first timed run does not pay for disk reads that later ones are spared.
void warm(const QString &folder)
{
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

// Each run copies the card into a folder of its own, removed once the run is timed, so the
// scratch folder never holds more than the card and one copy.
Bench::Measure copyRun(const QString &target, const std::function<Bench::Measure()> &copy)
{
    // The measure is complete before the folder is removed, so the deletion is not part of the
    // time. The removal also happens after a failed run, and the next round again finds no target,
    // which the cp run depends on.
    const Bench::Measure measure = copy();
    QDir(target).removeRecursively();
    return measure;
}

void cameraFigures(const QString &work, int photos, const QByteArray &picture)
{
    const QString card = work + QStringLiteral("/card");
    if (!writeCard(card, photos, picture)) {
        // Only the camera figures are given up here; main still goes on to the library and the
        // time shift.
        Bench::fail(QStringLiteral("the card of %1 photos could not be written in %2")
                        .arg(photos)
                        .arg(work));
        return;
    }
    warm(card + QStringLiteral("/DCIM/100BENCH"));
    // Both copies land beside the card in the same scratch folder, so ours and the peers write to
    // the same file system.
    const QString album = work + QStringLiteral("/ours.album");
    const QString target = work + QStringLiteral("/peer");
    // Ours takes turns with two peers, numbered by their place in the braces: 0 is gphoto2 and 1
    // is cp. The second figure below picks its peer by that number, so the order matters.
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            return copyRun(album, [&] {
                int downloaded = 0;
                const Bench::Measure m =
                    Bench::timed([&] { downloaded = downloadAll(card, album); });
                // A download that stopped early would look fast, so a wrong count turns the
                // measure into a failure.
                return downloaded == photos
                           ? m
                           : Bench::failed(QStringLiteral("the camera download took %1 of %2 "
                                                          "photos into %3")
                                               .arg(downloaded)
                                               .arg(photos)
                                               .arg(work));
            });
        },
        {[&] {
             return copyRun(target, [&] {
                 // gphoto2 writes into this folder through its file name pattern, so the folder is
                 // made first. The pattern puts the camera's name together again from stem and
                 // suffix.
                 QDir().mkpath(target);
                 return Bench::run({QStringLiteral("gphoto2"), QStringLiteral("--camera"),
                                    QStringLiteral("Directory Browse"), QStringLiteral("--port"),
                                    QStringLiteral("disk:") + card,
                                    QStringLiteral("--get-all-files"), QStringLiteral("--filename"),
                                    target + QStringLiteral("/%f.%C")});
             });
         },
         [&] {
             // The target must not exist yet: cp then makes it the copy of DCIM itself, where an
             // existing folder would receive a DCIM folder inside it.
             return copyRun(target, [&] {
                 return Bench::run({QStringLiteral("cp"), QStringLiteral("-r"),
                                    card + QStringLiteral("/DCIM"), target});
             });
         }});
    const QString note = QStringLiteral("photos=%1").arg(photos);
    Bench::printFigure(QStringLiteral("camera_download_%1").arg(photos), rounds, 1.0,
                       {.note = note + QStringLiteral(" peer=gphoto2")});
    // The same rounds are reported a second time, now against cp; nothing is run again.
    Bench::printFigure(QStringLiteral("camera_download_%1_vs_cp").arg(photos), rounds, 1.3,
                       {.note = note + QStringLiteral(" peer=cp-r"), .peer = 1});
    // Frees the space of the card before the library and the list are written.
    QDir(card).removeRecursively();
}

// AlbumData.xml of count photos; the first album holds albumSize of them.
void writeLibrary(const QString &folder, int count, int albumSize)
{
    QDir().mkpath(folder + QStringLiteral("/Masters"));
    QFile file(folder + QStringLiteral("/AlbumData.xml"));
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    // The archive path is where the library claims to have been, not where it lies now. Image
    // paths below begin with it, and a reader has to swap that prefix for the real folder.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>Archive Path</key><string>/Users/bench/Pictures/iPhoto Library</string>\n"
        << "<key>List of Albums</key><array>\n";
    for (int a = 0; a < 20; ++a) {
        // Only album 0 is large, as it is the one whose photos are read; the other 19 add entries
        // to parse.
        const int size = a == 0 ? albumSize : 50;
        out << "<dict><key>AlbumId</key><integer>" << a
            << "</integer><key>AlbumName</key><string>Album " << a
            << "</string><key>KeyList</key><array>";
        // The remainder keeps every key inside the master list. Album 3 starts at key 150, or at
        // key 30 when there are only 120 photos. Album 0 has no repeated key as long as albumSize
        // is not above count.
        for (int i = 0; i < size; ++i)
            out << "<string>" << (a * 50 + i) % count << "</string>";
        out << "</array><key>PhotoCount</key><integer>" << size << "</integer></dict>\n";
    }
    out << "</array>\n<key>List of Keywords</key><dict><key>1</key><string>Beach</string>"
        << "<key>2</key><string>Family</string></dict>\n<key>Master Image List</key><dict>\n";
    for (int i = 0; i < count; ++i) {
        // Keywords alternate between the two defined above: photo 0 gets 1, Beach, and photo 1
        // gets 2, Family.
        out << "<key>" << i << "</key><dict><key>Caption</key><string>IMG_" << i
            << "</string><key>Comment</key><string>Comment " << i
            << "</string><key>ImagePath</key><string>/Users/bench/Pictures/iPhoto "
               "Library/Masters/IMG_"
            << i << ".jpg</string><key>Keywords</key><array><string>" << (i % 2 + 1)
            << "</string></array><key>MediaType</key><string>Image</string></dict>\n";
        // Empty files are made for the first album alone, whose photos are looked up on disk. The
        // temporary QFile creates the file on opening and closes it as it is destroyed.
        if (i < albumSize)
            QFile(folder + QStringLiteral("/Masters/IMG_%1.jpg").arg(i)).open(QIODevice::WriteOnly);
    }
    out << "</dict>\n</dict>\n</plist>\n";
}

// Parses the whole file, then builds path, comment and keywords for the first album. Cutting the
// archive path off ImagePath leaves, say, /Masters/IMG_7.jpg, which is added to the real folder;
// only existing files under that folder count. The number returned is what the caller reads as the
// measure's amount.
const char *kPlistlibLibrary = R"PY(
import os, plistlib
def work(folder):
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
  return len(records)
)PY";

void libraryFigure(const QString &work, int count)
{
    // A library of fewer than 10000 photos puts all of them in the first album.
    const int albumSize = qMin(10000, count);
    const QString folder = work + QStringLiteral("/iPhoto Library");
    writeLibrary(folder, count, albumSize);
    const auto python = Bench::pythonPeer(QString::fromLatin1(kPlistlibLibrary));
    // Kept outside the rounds, because the note of the figure reports the count of the last one.
    int photos = 0;
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            const Bench::Measure m = Bench::timed([&] {
                // Reading the library and collecting the photos of album 0 are timed together, as
                // the Python function also does both.
                const IPhotoLibrary library = IPhotoLibrary::read(folder);
                QStringList leftOut;
                photos = int(library.photosOfAlbum(0, &leftOut).size());
            });
            // Each photo of the first album has a file, so anything but the full count means the
            // library was not read correctly.
            return photos == albumSize
                       ? m
                       : Bench::failed(
                             QStringLiteral("the iPhoto library read gave %1 of the album's "
                                            "%2 photos")
                                 .arg(photos)
                                 .arg(albumSize));
        },
        [&] {
            // A failed call is passed on as it is, so its own message survives; only a finished
            // call has its count checked.
            const Bench::Measure m = python->call({folder});
            return !m.ok() || m.amount == albumSize
                       ? m
                       : Bench::failed(QStringLiteral("plistlib found %1 photos").arg(m.amount));
        });
    Bench::printFigure(QStringLiteral("iphoto_library_read_%1").arg(count), rounds, 0.1,
                       {.note = QStringLiteral("album=%1 imported=%2").arg(albumSize).arg(photos)});
    QDir(folder).removeRecursively();
}

// Writes the shifted list as ours saves: a temporary file beside it, flushed, renamed.
const char *kPlistlibShift = R"PY(
import datetime, os, plistlib
def work(path, count, out, other=""):
    if other:
        with open(out, "rb") as a, open(other, "rb") as b:
            dates = lambda top: [item.get("CaptureDate") for item in top["Items"]]
            return int(dates(plistlib.load(a)) == dates(plistlib.load(b)))
    with open(path, "rb") as f:
        top = plistlib.load(f)
    for item in top["Items"][:int(count)]:
        t = datetime.datetime.strptime(item["CaptureDate"], "%Y-%m-%d %H:%M:%S")
        item["CaptureDate"] = (t + datetime.timedelta(hours=9, minutes=30)).strftime("%Y-%m-%d %H:%M:%S")
    temporary = out + ".tmp"
    with open(temporary, "wb") as f:
        plistlib.dump(top, f)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temporary, out)
    folder = os.open(os.path.dirname(out), os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)
    return len(top["Items"])
)PY";

void shiftFigure(const QString &work, int items)
{
    // At most the first 1000 items are shifted, while the whole list is still read and written.
    const int shifted = qMin(1000, items);
    const QString path = work + QStringLiteral("/studio.plist");
    {
        // The block ends the stream and then the file, which flushes and closes the list before
        // either side opens it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QTextStream out(&file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << "<key>Head</key><dict><key>Format</key><string>com.velnortech.orvo.studio.datalist"
            << "</string><key>Version</key><string>1.1</string></dict>\n<key>Items</key><array>\n";
        // UTC has no daylight-saving jumps, so the written times advance evenly by 61 seconds:
        // item 0 has 00:00:00, item 1 00:01:01 and item 60 01:01:00.
        const QDateTime start(QDate(2008, 5, 1), QTime(0, 0), Qt::UTC);
        // IDs start at 1 but file names at 0, so ID 1 is IMG_0.JPG.
        for (int i = 0; i < items; ++i)
            out << "<dict><key>ID</key><string>" << i + 1 << "</string><key>File</key><string>IMG_"
                << i << ".JPG</string><key>CaptureDate</key><string>"
                << start.addSecs(qint64(i) * 61).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                << "</string><key>Description</key><string>Note " << i << "</string></dict>\n";
        out << "</array>\n</dict>\n</plist>\n";
    }
    // IDs 1 to shifted are the first entries of the file, the same ones the Python slice takes.
    QList<int> ids;
    for (int id = 1; id <= shifted; ++id)
        ids.append(id);
    const auto python = Bench::pythonPeer(QString::fromLatin1(kPlistlibShift));
    // Both sides write to files of their own and leave the input alone, so every round shifts the
    // original dates. The two results also stay for the comparison after the rounds.
    const QString oursOut = path + QStringLiteral(".new");
    const QString peerOut = path + QStringLiteral(".peer");
    int changed = 0;
    Bench::Rounds rounds = Bench::alternate(
        [&] {
            const Bench::Measure m = Bench::timedIf(
                [&] {
                    // A new list for each round, so opening is timed along with the shift and the
                    // save, and no round shifts dates twice.
                    DataListHandle list;
                    if (!list.openFromFile(path))
                        return false;
                    // The 9 and 30 match the hours and minutes in the Python script and have to
                    // change together with them, or the comparison of dates fails. 2008-05-01
                    // 00:01:01 becomes 09:31:01 on the same day.
                    changed = CaptureTimeShift::shiftItems(list, ids, {1, 0, 9, 30, 0});
                    return list.saveToFile(oursOut);
                },
                QStringLiteral("the list did not open or save"));
            return !m.ok() || changed == shifted
                       ? m
                       : Bench::failed(QStringLiteral("the time shift changed %1 of %2 items")
                                           .arg(changed)
                                           .arg(shifted));
        },
        [&] {
            // Three arguments leave the script's last one at its default, which selects the shift
            // and not the comparison.
            return python->call({path, QString::number(shifted), peerOut});
        });
    // The fourth argument switches the script to comparing the two results, where the count is not
    // used. It answers 1 only if the dates of all items agree in order, the unshifted ones
    // included. This runs once, outside the timed rounds.
    const Bench::Measure same = python->call({path, QString(), oursOut, peerOut});
    // Checked before printing, so that a difference in the dates counts against the figure.
    rounds.check(same.ok() && same.amount == 1, QStringLiteral("the shifted dates differ"));
    Bench::printFigure(QStringLiteral("time_shift_%1_of_%2").arg(shifted).arg(items), rounds, 0.15,
                       {.note = QStringLiteral("changed=%1").arg(changed)});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString base = QStringLiteral("/var/tmp");
    const qsizetype workAt = args.indexOf(QStringLiteral("--work"));
    // Index 0 is the program, and the option needs a folder after it. Both words are removed so
    // that the numbers keep their places: with "--work /data 500", args[1] is 500.
    if (workAt > 0 && workAt + 1 < args.size()) {
        base = args[workAt + 1];
        args.remove(workAt, 2);
    }
    const int photos = args.size() > 1 ? args[1].toInt() : 200;
    const int libraryPhotos = args.size() > 2 ? args[2].toInt() : 50000;
    const int items = args.size() > 3 ? args[3].toInt() : 10000;
    // The X's are replaced to give a unique name. The folder is removed when work goes out of
    // scope, on the early returns as well.
    QTemporaryDir work(base + QStringLiteral("/bench_camera_import-XXXXXX"));
    if (!work.isValid()) {
        Bench::fail(QStringLiteral("no scratch folder in %1: %2").arg(base, work.errorString()));
        return Bench::exitStatus();
    }
    // The card and one copy of it at a time, with room to spare for the library and the list.
    const QByteArray picture = Bench::cameraLikeJpeg();
    // The count is widened before it is multiplied, so a large card cannot overflow an int. For
    // example, 200 photos of 4 MiB need 1600 MiB for card and copy, plus 256 MiB to spare, so 1856
    // MiB.
    const qint64 needed = 2 * qint64(photos) * picture.size() + (qint64(256) << 20);
    const qint64 available = QStorageInfo(work.path()).bytesAvailable();
    if (available < needed) {
        Bench::fail(QStringLiteral("%1 has %2 MB free, the benchmark needs %3 MB")
                        .arg(base)
                        .arg(available >> 20)
                        .arg(needed >> 20));
        return Bench::exitStatus();
    }
    // The figures run one after another, and the first two clear their large folders when they
    // finish, so the space reckoned above does not have to hold everything at once.
    cameraFigures(work.path(), photos, picture);
    libraryFigure(work.path(), libraryPhotos);
    shiftFigure(work.path(), items);
    return Bench::exitStatus();
}
