// bench_flash [PHOTOS] [THUMBNAILS]: the Flash gallery's generator and its delivery to the
// Desktop for an export package of PHOTOS (200) pictures made from 24-megapixel JPEGs
// (size_1 in the 256 box, size_2 in the 1280 x 720 box), the package on /dev/shm and the
// Desktop on disk, in rounds taken in turns with moving the delivered folder's files the same
// way (copied from /dev/shm to the disk as cp does, as many at once as our delivery copies, the
// source removed); and the first paint of a gallery of THUMBNAILS (1000) items in headless
// Chromium at 1280 x 800 on loopback: from the navigation's start to the latest Element Timing
// render time of the thumbnails on the first screen.
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "export/DesktopDelivery.h"
#include "export/galleries/FlashGallery.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

QByteArray jpeg(const QImage &image)
{
    // The buffer writes straight into bytes. If the image is null nothing is saved and the array
    // comes back empty.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// False also on a short write, for instance on a full /dev/shm, which makes makePackage give up.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString xmlText(const QString &text)
{
    // Replaces <, >, & and the double quote, which is enough for text between XML tags.
    return text.toHtmlEscaped();
}

// An export package of count pictures made from a few 24-megapixel JPEGs.
bool makePackage(const QString &package, int count)
{
    // Six big photos are made and scaled once, then shared by all the items through i % 6: item 1
    // uses picture 1, item 6 picture 0, item 7 picture 1 again.
    constexpr int kSources = 6;
    QList<QByteArray> small, standard;
    for (int i = 0; i < kSources; ++i) {
        QImage full;
        full.loadFromData(Bench::cameraLikeJpeg(QSize(6000, 4000), 90, i * 7919));
        // The small pictures fit a 256 x 256 box. The standard ones come out at 1080 x 720, since
        // for a 3:2 photo the height meets the limit of the 1280 x 720 box first.
        small << jpeg(full.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        standard << jpeg(full.scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QDir().mkpath(package + "/size_1");
    QDir().mkpath(package + "/size_2");
    QString list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "<key>Head</key>\n<dict>\n<key>Title</key><string>Bench</string>\n</dict>\n"
                   "<key>Items</key>\n<array>\n";
    // Counts from 1, so the IDs and the file names agree: item 1 is IMG_0001.jpg.
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
        if (!write(package + "/size_1/" + name, small[i % kSources]) ||
            !write(package + "/size_2/" + name, standard[i % kSources]))
            return false;
        // %1 stands twice in the text and one arg call fills both places. The ampersand of the
        // description is already escaped here, while the name goes through xmlText.
        list += QStringLiteral("<dict><key>ID</key><string>%1</string><key>File</key><string>%2"
                               "</string><key>Description</key><string>Photo %1 &amp; more"
                               "</string></dict>\n")
                    .arg(i)
                    .arg(xmlText(name));
    }
    list += "</array>\n</dict>\n</plist>\n";
    return write(package + "/album.plist", list.toUtf8());
}

bool copyTree(const QString &from, const QString &to)
{
    // The parent of the target must exist and the target itself must not, or cp -r would copy into
    // it. The callers remove the old tree first for that reason.
    return QProcess::execute("cp", {"-r", from, to}) == 0;
}

void galleryDelivery(int photos)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/bench_flash-XXXXXX"));
    QTemporaryDir disk(QDir::homePath() + QStringLiteral("/bench_flash-XXXXXX"));
    const QString master = memory.path() + "/master";
    // This package is left untouched as the master; each round works on a copy, because the
    // generator writes into the folder it is given.
    if (!makePackage(master, photos)) {
        Bench::fail(QStringLiteral("the package could not be made"));
        return;
    }
    AlbumExportArguments arguments;
    FlashGallery::fillArguments(FlashGallery::Choices(), arguments);
    const QString package = memory.path() + QStringLiteral("/Bench.album/album.data");
    const QString peerSource = memory.path() + QStringLiteral("/peer.data");
    const QString copy = disk.path() + QStringLiteral("/copy");
    // 12 threads give 8 copies at once, 2 give 2. It sets how the peer copies and is printed with
    // the figure.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    QString delivered;
    int round = 0;
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            QDir(package).removeRecursively();
            QDir().mkpath(memory.path() + "/Bench.album");
            copyTree(master, package);
            // A new Desktop for each round, because the last delivery has to stay until this one
            // has succeeded.
            const QString desktop = disk.path() + QStringLiteral("/Desktop%1").arg(++round);
            QDir().mkpath(desktop);
            // Flushes the preparation before the clock starts. Neither side syncs inside its
            // timing, so both are timed up to the hand-over of their writes to the system.
            QProcess::execute("sync", {});
            DesktopDelivery::Outcome outcome;
            bool generated = false;
            const Bench::Measure m = Bench::timed([&] {
                QString error;
                generated = FlashGallery::generate(package, arguments, &error);
                // The list is removed after the generator has run and before the delivery, so it
                // is not among the delivered files.
                QFile::remove(package + "/album.plist");
                outcome = DesktopDelivery::deliver(package, desktop,
                                                   DesktopDelivery::Kind::FlashGallery, "Bench");
            });
            if (!generated || !outcome.ok)
                return Bench::failed(
                    QStringLiteral("the gallery was not delivered: %1").arg(outcome.reason));
            // The peer moves what ours delivered; the last delivery goes once it has a copy.
            if (!delivered.isEmpty())
                QDir(delivered).removeRecursively();
            // Changed only after a good round, so when a later one fails the peer still has the
            // earlier delivery to move.
            delivered = outcome.path;
            return m;
        },
        [&] {
            QDir(peerSource).removeRecursively();
            QDir(copy).removeRecursively();
            // Brings the delivered files back to /dev/shm, so the peer also reads from memory and
            // writes to the disk. The first round of ours must come before this, as it sets the
            // path.
            copyTree(delivered, peerSource);
            QProcess::execute("sync", {});
            Bench::Measure m = Bench::copyTree(peerSource, copy, threads);
            // The removal of the source is timed apart and added, which makes the copy count as a
            // move.
            m.seconds += Bench::seconds([&] { QDir(peerSource).removeRecursively(); });
            return !m.ok() || Bench::filesIn(copy) == Bench::filesIn(delivered)
                       ? m
                       : Bench::failed(QStringLiteral("the copy differs from the delivery"));
        });
    Bench::printFigure(QStringLiteral("flash_gallery_%1").arg(photos), rounds, 1.2,
                       {.note = QStringLiteral("peer: the delivered files moved as cp and rm"),
                        .threads = threads});
}

void firstPaint(int thumbnails)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/bench_flash-XXXXXX"));
    const QString package = memory.path() + "/gallery";
    if (!makePackage(package, thumbnails)) {
        Bench::fail(QStringLiteral("the gallery could not be made"));
        return;
    }
    AlbumExportArguments arguments;
    FlashGallery::fillArguments(FlashGallery::Choices(), arguments);
    QString error;
    // Generates in place: the package folder becomes the site the server below hands out.
    if (!FlashGallery::generate(package, arguments, &error)) {
        Bench::fail(error);
        return;
    }
    QProcess server;
    // Port 0 lets the system pick a free port, which the server then prints. -u turns off Python's
    // buffering; otherwise that line could stay in the pipe and never be seen.
    server.start("/usr/bin/python3",
                 {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", package});
    int port = 0;
    QByteArray said;
    // Output may arrive in pieces, so it is gathered and searched again each time. The loop ends
    // with a port found, or with port still 0 when the server says nothing for 30 seconds or
    // quits.
    while (port == 0 && server.waitForReadyRead(30000)) {
        said += server.readAllStandardOutput();
        const auto found = QRegularExpression("port (\\d+)").match(QString::fromUtf8(said));
        if (found.hasMatch())
            port = found.captured(1).toInt();
    }
    // The thumbnails whose cells show on the first screen, each painted (Element Timing).
    const QString painted =
        "eval:new Promise(done => { const stage = document.getElementById('ovgallery')"
        ".getBoundingClientRect(); const seen = new Map(); const check = () => {"
        " const shown = [...document.querySelectorAll('#ovgallery img')].filter(i => {"
        " const r = i.parentNode.getBoundingClientRect(); return r.top < stage.bottom &&"
        " r.bottom > stage.top; }); if (shown.length && shown.every(i => seen.has(i)))"
        " done(Math.max(...shown.map(i => seen.get(i))) / 1000); };"
        " new PerformanceObserver(list => { for (const e of list.getEntries()) if (e.element)"
        " seen.set(e.element, e.renderTime || e.loadTime); check(); })"
        ".observe({type: 'element', buffered: true}); setInterval(check, 50); })";
    const Bench::Rounds rounds = Bench::repeat([&] {
        // Checked in the rounds, so a server that did not start shows up as a failed figure.
        if (port == 0)
            return Bench::failed(QStringLiteral("no page server"));
        QProcess browser;
        browser.start("/usr/bin/python3",
                      {QStringLiteral(ORVO_SOURCE_DIR) + "/tests/support/devtools.py", "--width",
                       "1280", "--height", "800",
                       QStringLiteral("http://127.0.0.1:%1/index.html").arg(port), painted});
        browser.waitForFinished(300000);
        const QJsonObject answer =
            QJsonDocument::fromJson(browser.readAllStandardOutput().trimmed()).object();
        const QJsonArray results = answer["results"].toArray();
        // Success needs an "error" that is present and null. Output that is no JSON gives an empty
        // object, whose "error" is undefined and not null, so it fails too, with the default text.
        if (!answer["error"].isNull() || results.isEmpty())
            return Bench::failed(answer["error"].toString("no answer from the browser"));
        Bench::Measure m;
        // Already in seconds: the script in the page divides the latest render time, given in
        // milliseconds, by 1000.
        m.seconds = results[0].toDouble();
        return m;
    });
    server.terminate();
    // Waits for the server to be gone before the folder it serves is deleted at the end of this
    // function.
    server.waitForFinished();
    Bench::printFigure(QStringLiteral("flash_gallery_first_paint_%1").arg(thumbnails), rounds,
                       QStringLiteral("0.5"), {.note = QStringLiteral("a new browser each")});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Arguments go by position, so the number of thumbnails can be given only after that of
    // photos.
    const int photos = arguments.size() > 1 ? arguments[1].toInt() : 200;
    const int thumbnails = arguments.size() > 2 ? arguments[2].toInt() : 1000;
    galleryDelivery(photos);
    firstPaint(thumbnails);
    return Bench::exitStatus();
}
