// Albums and files made by someone else, crafted to harm: links out of the package, devices and
// pipes posing as list files, huge key counts, pictures and replies that promise gigabytes,
// GPX entities and slide-show settings out of range. Each case is built in a temporary folder
// beside an outside folder holding a canary file, runs in a child process (a program, or our
// code after fork) so that its peak memory can be read with getrusage, and must end with the
// expected status and message, under the memory bound, with the canary untouched.
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "LoopbackHttpServer.h"
#include "OpenWatch.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/PhotoInfoPasteboard.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ItemLoader.h"
#include "export/ExportPackageBuilder.h"
#include "export/WebSyncFtpJob.h"
#include "platform/HttpRequest.h"
#include "platform/InputLimits.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"
#include "store/ImageProcess.h"
#include "store/PackagePaths.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/ThumbnailCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

struct ChildRun
{
    int status = -1; // exit status; -1 when killed or not started
    QByteArray out;
    QByteArray err;
    qint64 maxResidentMiB = 0;
};

// Runs work in a forked child with stdout and stderr caught in files; waits with a cap only
// a hang reaches, then kills it.
ChildRun runInChild(const QString &folder, const std::function<int()> &work)
{
    const QByteArray outPath = QFile::encodeName(folder + QStringLiteral("/child.out"));
    const QByteArray errPath = QFile::encodeName(folder + QStringLiteral("/child.err"));
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::fflush(nullptr);
        ::_exit(work());
    }
    ChildRun run;
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage = {};
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(90);
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (QDateTime::currentDateTimeUtc() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            run.err = "killed after 90 s";
            return run;
        }
        ::usleep(10000);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentMiB = usage.ru_maxrss / 1024;
    run.out = TestSupport::readFile(QFile::decodeName(outPath));
    run.err += TestSupport::readFile(QFile::decodeName(errPath));
    return run;
}

ChildRun runProgram(const QString &folder, const QString &name, const QStringList &arguments)
{
    const QByteArray program = QFile::encodeName(TestSupport::program(name));
    std::vector<QByteArray> words{program};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    return runInChild(folder, [&]() -> int {
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execv(program.constData(), argv.data());
        return 127;
    });
}

// What a case has to work with: its own folder, and an outside folder with a canary.
struct Crafted
{
    QString folder;
    QString outside;
    QString canary;
};

bool makeLink(const QString &target, const QString &link)
{
    QFile::remove(link);
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

QString makeAlbum(const Crafted &c)
{
    return AlbumFixture::write(c.folder, QStringLiteral("A"),
                               {{{QStringLiteral("File"), QStringLiteral("a.jpg")}}});
}

QString listFile(const QString &package)
{
    return package + QStringLiteral("/studio.data/studio.plist");
}

QString plistDocument(const QString &dictBody)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict>%1</dict></plist>\n")
        .arg(dictBody);
}

// A million keys of one dictionary, in random order.
QString millionKeys()
{
    std::vector<int> order(1000000);
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    QString keys;
    keys.reserve(qsizetype(order.size()) * 40);
    for (const int i : order)
        keys += QStringLiteral("<key>k%1</key><string>v</string>").arg(i);
    return keys;
}

// The slide-show settings with the given slides and sound, and any extra keys before them.
QString writeFlashSettings(const Crafted &c, const QStringList &photos, qint64 width,
                           const QString &music, const QString &extraKeys = {})
{
    QString body = extraKeys + QStringLiteral("<key>photoFilesArray</key><array>");
    for (const QString &photo : photos)
        body += QStringLiteral("<string>%1</string>").arg(photo.toHtmlEscaped());
    body += QStringLiteral("</array><key>musicFile</key><string>%1</string>"
                           "<key>width</key><integer>%2</integer>"
                           "<key>height</key><integer>48</integer>"
                           "<key>frameRate</key><integer>20</integer>"
                           "<key>interval</key><integer>1</integer>"
                           "<key>duration</key><integer>1</integer>"
                           "<key>outputFile</key><string>%3</string>")
                .arg(music.toHtmlEscaped())
                .arg(width)
                .arg((c.folder + QStringLiteral("/flash.swf")).toHtmlEscaped());
    const QString path = c.folder + QStringLiteral("/flash.plist");
    TestSupport::writeFile(path, plistDocument(body).toUtf8());
    return path;
}

QString writeSlide(const Crafted &c)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(0x336699);
    const QString path = c.folder + QStringLiteral("/slide.jpg");
    image.save(path, "JPEG");
    return path;
}

// cjpeg's progressive JPEG of a small picture, its frame header then patched to claim a side
// of 11584: the coefficients of such a picture take 800 MB whatever the scale it is read at.
QString writeProgressiveBomb(const Crafted &c)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(0x808080);
    const QString ppm = c.folder + QStringLiteral("/small.ppm");
    const QString jpeg = c.folder + QStringLiteral("/bomb.jpg");
    if (!image.save(ppm, "PPM") ||
        QProcess::execute(QStringLiteral("cjpeg"),
                          {"-progressive", "-sample", "1x1", "-outfile", jpeg, ppm}) != 0)
        return {};
    QByteArray bytes = TestSupport::readFile(jpeg);
    const qsizetype sof = bytes.indexOf("\xFF\xC2");
    if (sof < 0)
        return {};
    for (const qsizetype at : {sof + 5, sof + 7}) {
        bytes[at] = char(11584 >> 8);
        bytes[at + 1] = char(11584 & 0xFF);
    }
    TestSupport::writeFile(jpeg, bytes);
    return jpeg;
}

// 256 MB of zeros as a gzip stream of a few hundred kilobytes.
QByteArray gzipBomb()
{
    z_stream stream = {};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        const int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A file of real records just past a cap: head, then piece again and again, then tail; written
// a piece at a time so that the test itself holds none of it.
bool writePast(const QString &path, qint64 cap, const QByteArray &head, const QByteArray &piece,
               const QByteArray &tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size())
        return false;
    for (qint64 written = head.size(); written <= cap; written += piece.size()) {
        if (file.write(piece) != piece.size())
            return false;
    }
    return file.write(tail) == tail.size();
}

// An album list of plain photo items past the album list cap.
bool writeHugeList(const QString &path)
{
    QByteArray items;
    for (int i = 0; i < 1000; ++i)
        items += QStringLiteral("<dict><key>File</key><string>IMG_%1.jpg</string>"
                                "<key>Title</key><string>Photo %1</string>"
                                "<key>Date</key><string>2024-05-01 10:00:00</string>"
                                "<key>Keywords</key><string>sea, sand</string></dict>\n")
                     .arg(i)
                     .toUtf8();
    return writePast(path, InputLimits::kAlbumList,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>Head</key><dict><key>Title</key><string>A</string></dict>"
                     "<key>Items</key><array>\n",
                     items, "</array></dict></plist>\n");
}

// A GPX track of points a second apart past the GPS file cap.
bool writeHugeGpx(const QString &path)
{
    QByteArray points;
    for (int i = 0; i < 1000; ++i)
        points += QStringLiteral("<trkpt lat=\"45.%1\" lon=\"7.%1\"><ele>%2</ele>"
                                 "<time>2024-05-01T10:%3:%4Z</time></trkpt>\n")
                      .arg(100000 + i)
                      .arg(i % 500)
                      .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(i % 60, 2, 10, QLatin1Char('0'))
                      .toUtf8();
    return writePast(path, InputLimits::kGpsFile,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx version=\"1.1\" creator=\"t\"><trk><name>t</name><trkseg>\n",
                     points, "</trkseg></trk></gpx>\n");
}

struct CraftedCase
{
    const char *name;
    std::function<ChildRun(const Crafted &)> run;
    int status;
    const char *message;   // expected on stderr
    qint64 maxResidentMiB; // 0 for cases run in this process
    const char *notOnStdout = nullptr;
};

class CraftedInputsTest : public AppFixture
{
protected:
    // Opens the album as the application does and reports what the user was told: status 0
    // when the album opened read-only, 1 when it opened for editing; the alert's title and
    // text as the message.
    ChildRun openAlbum(const QString &package, const std::function<void(OVSDocument &)> &then)
    {
        ChildRun run;
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        if (!document)
            return run;
        QMessageBox *alert = nullptr;
        AppTestEnvironment::pumpUntil([&] {
            const auto alerts = Alerts::openAlerts(document->docWindow());
            alert = alerts.isEmpty() ? nullptr : alerts.last();
            return alert != nullptr;
        });
        if (alert) {
            run.err = (alert->text() + QLatin1Char('\n') + alert->informativeText()).toUtf8();
            alert->done(0);
        }
        run.status = document->isReadOnly() ? 0 : 1;
        then(*document);
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        QCoreApplication::processEvents();
        return run;
    }

    void runCases(const std::vector<CraftedCase> &cases)
    {
        for (const CraftedCase &c : cases) {
            SCOPED_TRACE(c.name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            Crafted crafted{dir.filePath(QStringLiteral("work")),
                            dir.filePath(QStringLiteral("outside")), QString()};
            ASSERT_TRUE(QDir().mkpath(crafted.folder));
            ASSERT_TRUE(QDir().mkpath(crafted.outside));
            crafted.canary = crafted.outside + QStringLiteral("/canary.jpg");
            const QByteArray canaryBytes = "\xFF\xD8\xFF the canary's own bytes";
            ASSERT_TRUE(TestSupport::writeFile(crafted.canary, canaryBytes));
            const QDateTime canaryTime = QFileInfo(crafted.canary).lastModified();

            const ChildRun run = c.run(crafted);
            EXPECT_EQ(run.status, c.status) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
            if (c.maxResidentMiB > 0) {
                EXPECT_LE(run.maxResidentMiB, c.maxResidentMiB);
            }
            if (c.notOnStdout) {
                EXPECT_FALSE(run.out.contains(c.notOnStdout)) << run.out.toStdString();
            }
            EXPECT_EQ(TestSupport::readFile(crafted.canary), canaryBytes);
            EXPECT_EQ(QFileInfo(crafted.canary).lastModified(), canaryTime);
            EXPECT_EQ(QDir(crafted.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("canary.jpg")});
        }
    }
};

TEST_F(CraftedInputsTest, FilesAndRepliesFromAnywhere)
{
    LoopbackHttpServer server([bomb = gzipBomb()](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply reply;
        reply.body = bomb;
        reply.headers = {{"Content-Encoding", "gzip"}};
        return reply;
    });
    const QString bombUrl = server.baseUrl() + QStringLiteral("/reply");

    const std::vector<CraftedCase> cases = {
        {"list file linked to /dev/zero",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             makeLink(QStringLiteral("/dev/zero"), listFile(package));
             return runProgram(c.folder, QStringLiteral("albumpeek"),
                               {package, c.folder + QStringLiteral("/peek.png")});
         },
         2, "is not a readable album package", 200},
        {"list file that is a pipe",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             QFile::remove(listFile(package));
             ::mkfifo(QFile::encodeName(listFile(package)).constData(), 0644);
             return runProgram(c.folder, QStringLiteral("albumpeek"),
                               {package, c.folder + QStringLiteral("/peek.png")});
         },
         2, "is not a readable album package", 200},
        {"preview of an album whose thumbnails folder leads elsewhere",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             const QString thumbnails = package + QStringLiteral("/studio.data/size_thumbnail");
             QDir(thumbnails).removeRecursively();
             makeLink(c.outside, thumbnails);
             return runProgram(c.folder, QStringLiteral("albumpeek"),
                               {package, c.folder + QStringLiteral("/peek.png")});
         },
         2, "is not a readable album package", 200},
        {"a million keys in random order, as slide-show settings",
         [](const Crafted &c) {
             return runProgram(
                 c.folder, QStringLiteral("ovswf"),
                 {writeFlashSettings(c, {writeSlide(c)}, 64, QString(), millionKeys())});
         },
         1, "the file is larger than 16 MB", 200},
        {"a million keys in random order, as an album list's head",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             TestSupport::writeFile(listFile(package),
                                    plistDocument(QStringLiteral("<key>Head</key><dict>%1</dict>"
                                                                 "<key>Items</key><array/>")
                                                      .arg(millionKeys()))
                                        .toUtf8());
             return runInChild(c.folder, [&]() -> int {
                 DataListHandle list;
                 return list.openFromFile(listFile(package)) &&
                                list.getHead(QStringLiteral("k999999")) == u"v"
                            ? 0
                            : 1;
             });
         },
         0, "", 2048},
        {"progressive JPEG claiming 11584 x 11584, read by twelve at once",
         [](const Crafted &c) {
             const QString jpeg = writeProgressiveBomb(c);
             return runInChild(c.folder, [&]() -> int {
                 if (jpeg.isEmpty())
                     return 9;
                 std::vector<int> statuses(12, 0);
                 std::vector<std::thread> readers;
                 for (size_t i = 0; i < statuses.size(); ++i)
                     readers.emplace_back([&, i] {
                         ImageProcess process;
                         QSize natural;
                         statuses[i] = process.ReadImageFile(jpeg, QSize(160, 120), &natural);
                     });
                 for (std::thread &reader : readers)
                     reader.join();
                 for (const int status : statuses)
                     std::fprintf(stderr, "status %d\n", status);
                 return 0;
             });
         },
         0, "status -108", 200},
        {"gzip reply of 256 MB",
         [&bombUrl](const Crafted &c) {
             return runInChild(c.folder, [&]() -> int {
                 HttpRequest request{QUrl(bombUrl)};
                 const HttpRequest::Response response = request.get();
                 std::fprintf(stderr, "%s (%lld bytes kept)\n", qPrintable(response.error),
                              qint64(response.body.size()));
                 return response.ok() ? 1 : 0;
             });
         },
         0, "The reply is larger than 8 MB (0 bytes kept)", 200},
        {"ISO-8859-1 GPX declaring entities",
         [](const Crafted &c) {
             const QString gpx = c.folder + QStringLiteral("/entities.gpx");
             TestSupport::writeFile(gpx,
                                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                    "<!DOCTYPE gpx [<!ENTITY who \"INJECTED\">]>\n"
                                    "<gpx version=\"1.1\" creator=\"t\"><wpt lat=\"1\" lon=\"2\">"
                                    "<name>&who;</name></wpt></gpx>\n");
             return runProgram(c.folder, QStringLiteral("gpxdump"), {gpx});
         },
         1, "DOCTYPE with an internal subset", 200, "INJECTED"},
        {"slide show whose music file is missing",
         [](const Crafted &c) {
             return runProgram(c.folder, QStringLiteral("ovswf"),
                               {writeFlashSettings(c, {writeSlide(c)}, 64,
                                                   c.folder + QStringLiteral("/absent.mp3"))});
         },
         3, "left out the sound track", 200},
        {"slide show of 250 slides",
         [](const Crafted &c) {
             return runProgram(c.folder, QStringLiteral("ovswf"),
                               {writeFlashSettings(c, QStringList(250, writeSlide(c)), 64, {})});
         },
         3, "left out slide past the limit of 200 files", 200},
        {"slide show 200,000,000 pixels wide",
         [](const Crafted &c) {
             ChildRun run = runProgram(c.folder, QStringLiteral("ovswf"),
                                       {writeFlashSettings(c, {writeSlide(c)}, 200000000, {})});
             if (QFileInfo::exists(c.folder + QStringLiteral("/flash.swf")))
                 run.status = 99; // a movie was written
             return run;
         },
         2, "the stage size or frame rate is out of range", 200},
    };
    runCases(cases);
}

// Each reader refuses a file past its cap unread, says which cap it was, and stays small.
TEST_F(CraftedInputsTest, FilesPastTheirCaps)
{
    const std::vector<CraftedCase> cases = {
        {"album list past its cap, opened by the store",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             if (!writeHugeList(listFile(package)))
                 return ChildRun();
             return runInChild(c.folder, [&]() -> int {
                 DataListHandle list;
                 QString why;
                 const bool opened = list.openFromFile(listFile(package), &why);
                 std::fprintf(stderr, "%s\n", qPrintable(why));
                 return opened ? 1 : 0;
             });
         },
         0, "the file is larger than 256 MB", 200},
        {"album list past its cap, previewed",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             if (!writeHugeList(listFile(package)))
                 return ChildRun();
             return runProgram(c.folder, QStringLiteral("albumpeek"),
                               {package, c.folder + QStringLiteral("/peek.png")});
         },
         2, "is not a readable album package (the file is larger than 256 MB)", 200},
        {"album list past its cap, opened by the user",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             if (!writeHugeList(listFile(package)))
                 return ChildRun();
             return openAlbum(package, [](OVSDocument &document) {
                 EXPECT_TRUE(document.openingLogLine().endsWith(
                     QStringLiteral(": the file is larger than 256 MB.")))
                     << document.openingLogLine().toStdString();
             });
         },
         0, "(the file is larger than 256 MB)", 0},
        {"GPX track past its cap",
         [](const Crafted &c) {
             const QString gpx = c.folder + QStringLiteral("/huge.gpx");
             if (!writeHugeGpx(gpx))
                 return ChildRun();
             return runProgram(c.folder, QStringLiteral("gpxdump"), {gpx});
         },
         1, "the file is larger than 128 MB", 200},
        {"GPX file linked to /dev/zero",
         [](const Crafted &c) {
             const QString gpx = c.folder + QStringLiteral("/zero.gpx");
             makeLink(QStringLiteral("/dev/zero"), gpx);
             return runProgram(c.folder, QStringLiteral("gpxdump"), {gpx});
         },
         1, "not a regular file", 200},
    };
    runCases(cases);
}

TEST_F(CraftedInputsTest, AlbumsWithLinksLeadingOut)
{
    const std::vector<CraftedCase> cases = {
        {"staging folder linked to a folder elsewhere",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             makeLink(c.outside, package + QStringLiteral("/preflight.files"));
             ChildRun run = openAlbum(package, [](OVSDocument &document) {
                 EXPECT_EQ(document.dataListHandle()->getItemCount(), 1);
             });
             EXPECT_TRUE(QFileInfo(package + QStringLiteral("/preflight.files")).isSymLink());
             return run;
         },
         1, "preflight.files, is a link to a place outside the album", 0},
        {"list file linked to a file elsewhere",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             makeLink(c.canary, listFile(package));
             return openAlbum(package, [](OVSDocument &document) {
                 document.updateChangeCount();
                 EXPECT_FALSE(document.saveDocumentToFile());
             });
         },
         0, "studio.data/studio.plist is a link to a place outside", 0},
        {"list file linked to another file of the package",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             const QString other = package + QStringLiteral("/studio.data/other.plist");
             QFile::rename(listFile(package), other);
             makeLink(QStringLiteral("other.plist"), listFile(package));
             const QByteArray before = TestSupport::readFile(other);
             ChildRun run = openAlbum(package, [](OVSDocument &document) {
                 document.dataListHandle()->addItem();
                 document.updateChangeCount();
                 EXPECT_TRUE(document.saveDocumentToFile());
             });
             // Written as a file of its own; what the link showed is unchanged.
             EXPECT_FALSE(QFileInfo(listFile(package)).isSymLink());
             EXPECT_EQ(TestSupport::readFile(other), before);
             EXPECT_TRUE(TestSupport::readFile(listFile(package)).contains("<key>ID</key>"));
             return run;
         },
         1, "", 0},
        {"media folders linked to folders elsewhere, item deleted",
         [this](const Crafted &c) {
             const QString package =
                 AlbumFixture::write(c.folder, QStringLiteral("A"),
                                     {{{QStringLiteral("File"), QStringLiteral("canary.jpg")}}});
             for (const char *folder : {"studio.data/size_full", "studio.data/size_preview"}) {
                 QDir(AlbumPackage::pathIn(package, folder)).removeRecursively();
                 makeLink(c.outside, AlbumPackage::pathIn(package, folder));
             }
             ChildRun run = openAlbum(package, [](OVSDocument &) {});
             // Even when asked directly, nothing outside is trashed or removed.
             DataListHandle list;
             EXPECT_TRUE(list.openFromFile(listFile(package)));
             const AlbumFolders album = AlbumFolders::forPackage(package);
             ItemLoader::clearItemAtIndex(list, album, 0);
             list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("canary.jpg"), 0);
             ItemLoader::deleteItemAtIndex(list, album, 0);
             return run;
         },
         0, "studio.data/size_full is a link to a place outside", 0},
        {"Save As with links inside and out",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             const QString photos = package + QStringLiteral("/studio.data/size_full");
             TestSupport::writeFile(photos + QStringLiteral("/a.jpg"), "photo a");
             makeLink(QStringLiteral("a.jpg"), photos + QStringLiteral("/relative.jpg"));
             makeLink(photos + QStringLiteral("/a.jpg"), photos + QStringLiteral("/absolute.jpg"));
             makeLink(c.canary, photos + QStringLiteral("/outside.jpg"));
             makeLink(c.outside, photos + QStringLiteral("/outside-folder"));
             const QString copy = c.folder + QStringLiteral("/B.album");
             ChildRun run;
             QString error;
             // A link to a folder or a file outside refuses the copy and leaves nothing behind.
             run.status = AlbumPackage::copyPackage(package, copy, &error) ? 1 : 0;
             run.err = error.toUtf8();
             EXPECT_FALSE(QFileInfo::exists(copy));
             QFile::remove(photos + QStringLiteral("/outside-folder"));
             EXPECT_FALSE(AlbumPackage::copyPackage(package, copy, &error));
             EXPECT_TRUE(error.endsWith(QStringLiteral("outside.jpg"))) << error.toStdString();
             EXPECT_FALSE(QFileInfo::exists(copy));
             QFile::remove(photos + QStringLiteral("/outside.jpg"));
             EXPECT_TRUE(AlbumPackage::copyPackage(package, copy, &error)) << error.toStdString();
             QDir(package).removeRecursively();
             const QString copied = copy + QStringLiteral("/studio.data/size_full");
             EXPECT_EQ(PackagePaths::linkText(copied + QStringLiteral("/relative.jpg")), "a.jpg");
             EXPECT_EQ(PackagePaths::linkText(copied + QStringLiteral("/absolute.jpg")), "a.jpg");
             EXPECT_EQ(TestSupport::readFile(copied + QStringLiteral("/absolute.jpg")), "photo a");
             return run;
         },
         0, "a link leads out of the album: ", 0},
    };
    runCases(cases);
}

// What a crafted album's linked files lead to: a JPEG of its own, with a comment whose bytes
// must never reach anything the program writes or sends.
constexpr char kSecret[] = "the outside file's secret 5d1e";

QByteArray jpegOf(QRgb colour, const QByteArray &comment = {})
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QByteArray bytes = buffer.data();
    if (!comment.isEmpty()) {
        const qsizetype length = comment.size() + 2;
        bytes.insert(2, QByteArray("\xFF\xFE") + char(length >> 8) + char(length & 0xFF) + comment);
    }
    return bytes;
}

// The files under folder whose bytes hold needle.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink() && TestSupport::readFile(path).contains(needle))
            found << path;
    }
    return found;
}

// An album whose files are links leading out of it, one kind in each folder, beside items
// whose files are its own (one through a link that stays inside).
struct LinkedAlbum
{
    QTemporaryDir dir;
    QString package;
    QString canary;
    QByteArray canaryBytes;

    LinkedAlbum()
    {
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        canary = outside + QStringLiteral("/private.jpg");
        canaryBytes = jpegOf(qRgb(255, 0, 0), kSecret);
        TestSupport::writeFile(canary, canaryBytes);
        QList<AlbumFixture::Values> items;
        QMap<QString, QByteArray> files;
        for (const char *name : {"good.jpg", "full.jpg", "prev.jpg", "thumb.jpg", "both.jpg"}) {
            items.append({{QStringLiteral("File"), QLatin1String(name)},
                          {QStringLiteral("Modified"), QStringLiteral("2026-01-01 10:00:00")}});
            for (const char *folder : {"size_full", "size_preview", "size_thumbnail"})
                files.insert(QStringLiteral("studio.data/%1/%2")
                                 .arg(QLatin1String(folder), QLatin1String(name)),
                             jpegOf(qRgb(0, 160, 64)));
        }
        items.append({{QStringLiteral("File"), QStringLiteral("inner.jpg")},
                      {QStringLiteral("Modified"), QStringLiteral("2026-01-01 10:00:00")}});
        for (const char *folder : {"size_preview", "size_thumbnail"})
            files.insert(QStringLiteral("studio.data/%1/inner.jpg").arg(QLatin1String(folder)),
                         jpegOf(qRgb(0, 160, 64)));
        package = AlbumFixture::write(dir.path(), QStringLiteral("Crafted"), items, files);
        const QString data = package + QStringLiteral("/studio.data/");
        makeLink(canary, data + QStringLiteral("size_full/full.jpg"));
        makeLink(canary, data + QStringLiteral("size_preview/prev.jpg"));
        makeLink(QStringLiteral("../../../outside/private.jpg"),
                 data + QStringLiteral("size_thumbnail/thumb.jpg"));
        makeLink(canary, data + QStringLiteral("size_preview/both.jpg"));
        makeLink(canary, data + QStringLiteral("size_thumbnail/both.jpg"));
        makeLink(QStringLiteral("good.jpg"), data + QStringLiteral("size_full/inner.jpg"));
        makeLink(canary, data + QStringLiteral("watermark.tif"));
        DataListHandle list;
        list.openFromFile(listFile(package));
        list.setHeadToValue(QStringLiteral("Identification"), QStringLiteral("crafted"));
        list.saveToFile(listFile(package));
    }
    bool ready() const { return !package.isEmpty() && QFileInfo(canary).isFile(); }

    ExportSnapshot snapshot(const AlbumExportArguments &arguments) const
    {
        DataListHandle list;
        EXPECT_TRUE(list.openFromFile(listFile(package)));
        return ExportSnapshot::of(package, package + QStringLiteral("/studio.data/size_full"),
                                  package + QStringLiteral("/non-photo.files"), arguments, list,
                                  {});
    }
};

QStringList leftOutAsLinks(const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names)
        lines << name + (name == QLatin1String("inner.jpg")
                             ? QStringLiteral(" (not a regular file)")
                             : QStringLiteral(" (leads out of the album)"));
    return lines;
}

TEST_F(CraftedInputsTest, NoFileOfAnAlbumLeadsAReadOutOfIt)
{
    LinkedAlbum album;
    ASSERT_TRUE(album.ready());
    OpenWatch watch(album.canary);
    ASSERT_TRUE(watch.watching());

    {
        SCOPED_TRACE("package export of every size");
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        arguments.bNeedExportFull = true;
        const PackageReport report = ExportPackageBuilder(album.snapshot(arguments)).build({});
        EXPECT_EQ(report.outcome, PackageReport::Outcome::Built);
        EXPECT_EQ(report.itemCount, 1); // good.jpg: a link is never followed, even inside
        EXPECT_EQ(report.leftOut,
                  leftOutAsLinks({"full.jpg", "prev.jpg", "thumb.jpg", "both.jpg", "inner.jpg"}));
        EXPECT_EQ(filesHolding(album.package, kSecret), QStringList());
        EXPECT_EQ(watch.opens(), 0);

        arguments.bNeedAddWatermark = true;
        arguments.bPlaceWatermarkAtCenter = true;
        const PackageReport marked = ExportPackageBuilder(album.snapshot(arguments)).build({});
        EXPECT_EQ(marked.outcome, PackageReport::Outcome::WatermarkUnreadable);
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("FTP synchronisation");
        QString reason;
        const std::unique_ptr<FtpTestServer> ftp = FtpTestServer::startPyftpdlib({}, &reason);
        ASSERT_TRUE(ftp) << reason.toStdString();
        const QString prefix =
            ftp->writableFolder().isEmpty() ? QString() : ftp->writableFolder() + u'/';
        QDir().mkpath(ftp->localPath(prefix + QStringLiteral("data")));
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeWebSync;
        arguments.bNeedExportPreview = false;
        arguments.bNeedExportFull = true;
        arguments.strFTPServerAddress = QStringLiteral("127.0.0.1");
        arguments.strFTPLoginName = ftp->user();
        arguments.strFTPPassword = ftp->password();
        arguments.strFTPDirectory = QLatin1Char('/') + ftp->writableFolder();
        ExportPackageBuilder pictures(album.snapshot(arguments));
        const PackageReport report = pictures.build({});
        ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
        // The previews are not sent: prev.jpg goes up whole.
        EXPECT_EQ(report.leftOut,
                  leftOutAsLinks({"full.jpg", "thumb.jpg", "both.jpg", "inner.jpg"}));
        WebSyncFtpJob job(album.package, arguments, ftp->port(), 20000);
        WebSyncFtpJob::Hooks hooks;
        hooks.transfer = [&pictures](const QString &file, bool panorama) {
            return pictures.transferForUpload(file, panorama);
        };
        const WebSyncFtpJob::Outcome outcome = job.run(hooks);
        EXPECT_EQ(outcome.kind, WebSyncFtpJob::Outcome::Kind::Done) << outcome.error.toStdString();
        EXPECT_EQ(outcome.failedItems, QStringList());
        EXPECT_EQ(outcome.uploaded, 2);
        // Asked for the pictures of an item left out, the synchronisation makes none.
        EXPECT_FALSE(pictures.transferForUpload(QStringLiteral("full.jpg"), false));
        EXPECT_TRUE(QFileInfo::exists(
            ftp->localPath(prefix + QStringLiteral("data/crafted.data/size_full/good.jpg"))));
        EXPECT_EQ(filesHolding(ftp->rootPath(), kSecret), QStringList());
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("albumpeek");
        const ChildRun run =
            runProgram(album.dir.path(), QStringLiteral("albumpeek"),
                       {album.package, album.dir.filePath(QStringLiteral("peek.png"))});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("left out both.jpg (leads out of the album)"))
            << run.err.toStdString();
        EXPECT_EQ(watch.opens(), 0);
        // Not a red pixel: the outside picture is red, the album's own pictures green.
        const QImage peek(album.dir.filePath(QStringLiteral("peek.png")));
        ASSERT_FALSE(peek.isNull());
        bool red = false;
        for (int y = 0; y < peek.height() && !red; ++y)
            for (int x = 0; x < peek.width() && !red; ++x) {
                const QRgb pixel = peek.pixel(x, y);
                red = qAlpha(pixel) > 200 && qRed(pixel) > 200 && qGreen(pixel) < 80;
            }
        EXPECT_FALSE(red);
    }
    {
        SCOPED_TRACE("items handed to other programs, previews remade, photos turned");
        DataListHandle list;
        ASSERT_TRUE(list.openFromFile(listFile(album.package)));
        const AlbumFolders folders = AlbumFolders::forPackage(album.package);
        const PhotoInfoPasteboard::Lists handed =
            PhotoInfoPasteboard::listsForItems(list, {1, 2, 3, 4, 5, 6}, folders, true);
        QStringList names;
        for (const QString &file : handed.files)
            names << QFileInfo(file).fileName();
        EXPECT_EQ(names,
                  QStringList({"good.jpg", "prev.jpg", "thumb.jpg", "both.jpg", "inner.jpg"}));
        EXPECT_FALSE(ItemLoader::remakePreviews(folders, QStringLiteral("full.jpg")));
        EXPECT_FALSE(PhotoEdits::rotateItemFile(folders, QStringLiteral("full.jpg"), 90));
        EXPECT_TRUE(QFileInfo(album.package + QStringLiteral("/studio.data/size_full/full.jpg"))
                        .isSymLink());
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("thumbnail grid, then the album opened and its thumbnails repaired");
        DataListHandle list;
        ASSERT_TRUE(list.openFromFile(listFile(album.package)));
        ThumbnailCache cache;
        OVSTBView view;
        view.setThumbnailCache(&cache);
        view.setAlbum(&list, [&album] { return album.package; });
        view.resize(600, 480);
        view.sizeToCells(QSizeF(600, 480));
        view.refresh();
        QImage shown(view.size(), QImage::Format_RGB32);
        view.render(&shown);
        EXPECT_GT(cache.decodeCount(), 0);
        EXPECT_FALSE(view.cellByID(1)->image(cache).isNull());
        EXPECT_TRUE(view.cellByID(4)->image(cache).isNull()); // thumb.jpg
        EXPECT_EQ(watch.opens(), 0);

        const QString thumbnail =
            album.package + QStringLiteral("/studio.data/size_thumbnail/thumb.jpg");
        OVSDocument *document = controller->openDocumentWithContentsOfFile(album.package);
        ASSERT_TRUE(document);
        EXPECT_TRUE(
            AppTestEnvironment::pumpUntil([&] { return !QFileInfo(thumbnail).isSymLink(); }));
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        document->canCloseDocument([](bool) {});
        QCoreApplication::processEvents();
        EXPECT_FALSE(QImage(thumbnail).isNull());
        EXPECT_EQ(watch.opens(), 0);
    }
    EXPECT_EQ(TestSupport::readFile(album.canary), album.canaryBytes);
}

} // namespace
