// Albums and files made by someone else, crafted to harm: links out of the package, devices and
// pipes posing as list files, huge key counts, pictures and replies that promise gigabytes,
// GPX entities and slide-show settings out of range. Each case is built in a temporary folder
// beside an outside folder holding a canary file, runs in a child process (a program, or our
// code after fork) so that its peak memory can be read with getrusage, and must end with the
// expected status and message, under the memory bound, with the canary untouched.
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ItemLoader.h"
#include "platform/HttpRequest.h"
#include "platform/InputLimits.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/ImageProcess.h"
#include "store/PackagePaths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// What a case reports, whether it ran in a child or in this process. No table expects the default
// status of -1, so a case that returns a bare ChildRun because its input could not be built fails.
struct ChildRun
{
    int status = -1; // exit status; -1 when killed or not started
    QByteArray out;
    QByteArray err;
    // Stays 0 for cases run in this process, where no bound is checked.
    qint64 maxResidentMiB = 0;
};

// Runs work in a forked child with stdout and stderr caught in files; waits with a cap only
// a hang reaches, then kills it.
ChildRun runInChild(const QString &folder, const std::function<int()> &work)
{
    // Files and not pipes, so a child that prints a lot cannot block on a full pipe while the
    // parent only polls for its end. The names are encoded before the fork because both sides use
    // them.
    const QByteArray outPath = QFile::encodeName(folder + QStringLiteral("/child.out"));
    const QByteArray errPath = QFile::encodeName(folder + QStringLiteral("/child.err"));
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output and error are replaced before work runs, so a program started from it
        // with execv inherits them.
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Text inherited in stdio buffers goes to the child's files here, not to the test's own
        // output. _exit then ends the child without exit handlers and without another flush, so
        // work has to report through stderr, which is unbuffered, or flush by itself.
        std::fflush(nullptr);
        ::_exit(work());
    }
    ChildRun run;
    if (pid < 0)
        return run;
    int status = 0;
    // wait4 fills this in for the one child it waited for. getrusage(RUSAGE_CHILDREN) would give
    // the largest peak among all children so far, so the case allowed 2048 MiB would spoil the
    // figure of those after it. On Linux the peak also counts pages the child got from the parent
    // at the fork, which is why the test process itself should hold little at that time.
    rusage usage = {};
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(90);
    for (;;) {
        // With WNOHANG this returns 0 while the child is still running, which leads to the
        // deadline check and a pause of 10 ms.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        // The wait after the kill blocks until the child is gone, so no zombie process is left
        // behind.
        if (QDateTime::currentDateTimeUtc() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            // The caught output is not read on this path and status stays at -1, so this text is
            // what the failed expectation prints.
            run.err = "killed after 90 s";
            return run;
        }
        ::usleep(10000);
    }
    // WEXITSTATUS has a meaning only after a normal exit. Death by a signal becomes -1 and so
    // cannot be mistaken for an expected status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200.
    run.maxResidentMiB = usage.ru_maxrss / 1024;
    run.out = TestSupport::readFile(QFile::decodeName(outPath));
    run.err += TestSupport::readFile(QFile::decodeName(errPath));
    return run;
}

// The forked child is replaced by the program under the same process ID, so runInChild waits for
// it and measures it like any other work.
ChildRun runProgram(const QString &folder, const QString &name, const QStringList &arguments)
{
    const QByteArray program = QFile::encodeName(TestSupport::program(name));
    // These arrays own the bytes that argv points to. The lambda takes them by reference, which
    // holds because runInChild does not return before the child has ended or been killed. The
    // program's path comes first, as argv[0].
    std::vector<QByteArray> words{program};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    return runInChild(folder, [&]() -> int {
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execv(program.constData(), argv.data());
        // Reached only when execv failed. 127 is what shells use for a command that was not found,
        // and no case expects it.
        return 127;
    });
}

// What a case has to work with: its own folder, and an outside folder with a canary.
struct Crafted
{
    // Holds the album or input file of the case and also the child's caught output, so it must
    // exist before runInChild is called.
    QString folder;
    // Must hold nothing but the canary when the case ends; runCases compares its listing.
    QString outside;
    QString canary;
};

// The target is stored as text and not resolved, so "other.plist" is looked up from the folder the
// link is in. An existing file or link of that name is removed first because symlink fails when
// the name is taken. QFile::remove does not take away a folder, so a caller that replaces one has
// to clear it beforehand.
bool makeLink(const QString &target, const QString &link)
{
    QFile::remove(link);
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

// The album has exactly one photo item. The case with a linked staging folder relies on that when
// it expects an item count of 1.
QString makeAlbum(const Crafted &c)
{
    return AlbumFixture::write(c.folder, QStringLiteral("A"),
                               {{{QStringLiteral("File"), QStringLiteral("a.jpg")}}});
}

QString listFile(const QString &package)
{
    return package + QStringLiteral("/studio.data/studio.plist");
}

// The body goes in as markup, not as text, so a caller must escape the values it puts there, as
// writeFlashSettings does with its paths.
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
    // A container that keeps its keys sorted gets cheap appends from ascending input; shuffling
    // makes the inserts fall all over it.
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    QString keys;
    // An entry is 30 characters plus one to six digits, so 40 each is enough to avoid regrowth.
    // All entries together come to about 35.9 million bytes of UTF-8: past the 16 MB limit on
    // slide-show settings, but under the 256 MB limit on an album list. The two cases that use
    // these keys rest on that difference.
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
    // Height, frame rate and times are fixed, so a case differs from the others only in its
    // slides, sound, width or extra keys. The movie is to go to flash.swf in the case's folder,
    // where the case with the very wide stage looks for it.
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

// A real JPEG of 64 by 48, the same size as the stage in the cases that ask for a width of 64.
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
    // PPM is a format that cjpeg reads. With 1x1 sampling the three colour components all keep
    // full resolution, so the claimed picture needs 11584 x 11584 x 3 coefficients of two bytes,
    // about 805 million bytes. If cjpeg cannot be started or fails, the empty path tells the
    // caller so.
    if (!image.save(ppm, "PPM") ||
        QProcess::execute(QStringLiteral("cjpeg"),
                          {"-progressive", "-sample", "1x1", "-outfile", jpeg, ppm}) != 0)
        return {};
    QByteArray bytes = TestSupport::readFile(jpeg);
    // FF C2 marks the frame header of a progressive JPEG. After the marker come two bytes of
    // length and one of precision, so the height starts at offset 5 and the width at offset 7.
    const qsizetype sof = bytes.indexOf("\xFF\xC2");
    if (sof < 0)
        return {};
    // JPEG stores both numbers with the high byte first: 11584 is 0x2D40, written as 2D and then
    // 40. The compressed data stays that of the 64 by 64 picture, so the file remains small.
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
    // 15 is the largest window, and the added 16 asks zlib for a gzip header and trailer in place
    // of its own.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) {
        // The same 1 MiB of zeros is fed in 256 times, so the full size is never held in memory.
        // The cast is there because next_in is not const by default; deflate only reads from it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        // Z_FINISH ends the stream, so it may only go with the last block.
        const int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
        // A chunk filled to the end may mean that more output is waiting, so deflate is called
        // again. Room left over means that this block has been taken in and there is nothing more
        // to fetch for now.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            // Takes only the filled part of the chunk: its 65536 bytes less the space deflate
            // left.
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
    // Ends with more than cap bytes written, by at most one piece, and the tail comes on top.
    // piece must not be empty, or written would never grow.
    for (qint64 written = head.size(); written <= cap; written += piece.size()) {
        if (file.write(piece) != piece.size())
            return false;
    }
    // The tail closes the open elements, so apart from its size the file is a complete document.
    return file.write(tail) == tail.size();
}

// An album list of plain photo items past the album list cap.
bool writeHugeList(const QString &path)
{
    // A thousand items make one piece, so the names run from IMG_0.jpg to IMG_999.jpg and start
    // again with each piece. The single arg fills both places marked %1.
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
    // Adding 100000 keeps the decimals at six digits: point 7 gets latitude 45.100007. The times
    // run from 10:00:00 to 10:16:39 within a piece and start again with the next one.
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

// One row of a table. run builds the input and carries out the attempt; runCases then judges the
// result by the other fields.
struct CraftedCase
{
    const char *name;
    // Called after both folders and the canary have been created.
    std::function<ChildRun(const Crafted &)> run;
    int status;
    // Empty where no particular text is expected.
    const char *message;   // expected on stderr
    qint64 maxResidentMiB; // 0 for cases run in this process
    // Null leaves stdout unchecked.
    const char *notOnStdout = nullptr;
};

// Gives the tests one common judge, runCases, and a way to open an album in a window, openAlbum.
// Cases that need the application's document run in this process and set no memory bound; the
// others go through runInChild or runProgram.
class CraftedInputsTest : public AppFixture
{
protected:
    // Opens the album as the application does and reports what the user was told: status 0
    // when the album opened read-only, 1 when it opened for editing; the alert's title and
    // text as the message.
    ChildRun openAlbum(const QString &package, const std::function<void(OVSDocument &)> &then)
    {
        ChildRun run;
        // With no document the status stays at -1, which fails the case.
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        if (!document)
            return run;
        QMessageBox *alert = nullptr;
        // Events have to be processed for the alert to show up. If none does, alert stays null and
        // the message stays empty, as in the case whose list is linked inside the package.
        AppTestEnvironment::pumpUntil([&] {
            const auto alerts = Alerts::openAlerts(document->docWindow());
            alert = alerts.isEmpty() ? nullptr : alerts.last();
            return alert != nullptr;
        });
        if (alert) {
            // The text is taken before done() ends the box, and the box is ended before the
            // document is used further or closed.
            run.err = (alert->text() + QLatin1Char('\n') + alert->informativeText()).toUtf8();
            alert->done(0);
        }
        run.status = document->isReadOnly() ? 0 : 1;
        // Runs while the document is still open, so a case can look into it, change it or try to
        // save it.
        then(*document);
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        QCoreApplication::processEvents();
        return run;
    }

    // Returns void because the fatal ASSERT macros need that. A fatal failure in here ends the
    // whole table, while a failed EXPECT lets the next case run.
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
            // Starts with the bytes that open a JPEG file, in keeping with its name.
            const QByteArray canaryBytes = "\xFF\xD8\xFF the canary's own bytes";
            ASSERT_TRUE(TestSupport::writeFile(crafted.canary, canaryBytes));
            // Taken before the case runs, so that rewriting the canary with the same bytes would
            // show as well.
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
            // Shows whether a file was put beside the canary or the canary was moved away.
            EXPECT_EQ(QDir(crafted.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("canary.jpg")});
        }
    }
};

TEST_F(CraftedInputsTest, FilesAndRepliesFromAnywhere)
{
    // The server runs in this process and the request comes from a forked child. The stream is
    // compressed once, is owned by the handler and is sent for whatever path is asked.
    LoopbackHttpServer server([bomb = gzipBomb()](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply reply;
        reply.body = bomb;
        // Tells the client to unpack the body. What goes over the wire is only a few hundred
        // kilobytes, so the 8 MB limit is passed by the unpacked size.
        reply.headers = {{"Content-Encoding", "gzip"}};
        return reply;
    });
    // Captured by reference in a case below, so it has to outlive the runCases call.
    const QString bombUrl = server.baseUrl() + QStringLiteral("/reply");

    const std::vector<CraftedCase> cases = {
        {"list file linked to /dev/zero",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             // /dev/zero reports a size of 0 but never ends, so a look at the size would not stop
             // a reader and reading to the end would not finish.
             makeLink(QStringLiteral("/dev/zero"), listFile(package));
             return runProgram(c.folder, QStringLiteral("albumpeek"),
                               {package, c.folder + QStringLiteral("/peek.png")});
         },
         2, "is not a readable album package", 200},
        {"list file that is a pipe",
         [](const Crafted &c) {
             const QString package = makeAlbum(c);
             // A plain open of a pipe for reading waits until something opens it for writing.
             // Nothing does here, so a reader that tried would sit there until the 90 seconds ran
             // out.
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
             // The real folder has to go first, since makeLink can replace a file but not a
             // folder.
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
             // This file is under the album list's limit, so it is parsed in full, hence the
             // higher bound of 2048 MiB. k999999 is the highest of the keys 0 to 999999, and
             // finding it shows that the lookup works.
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
             // Made before the fork, so that the work of encoding and patching does not count
             // towards the peak of the child.
             const QString jpeg = writeProgressiveBomb(c);
             return runInChild(c.folder, [&]() -> int {
                 // No case expects 9, so a missing picture cannot pass for a refused one.
                 if (jpeg.isEmpty())
                     return 9;
                 // Each thread has its own ImageProcess and writes only to its own element, so no
                 // lock is needed. Decoded side by side, twelve such pictures would take over 9
                 // GB, against a bound of 200 MiB.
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
                 // Printed after the joins and from one thread, so the lines do not mix. The exit
                 // status of 0 says only that the readers came back; what they returned is in
                 // these lines, where the case looks for -108.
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
                 // The size is part of the expected message, so the case also checks that no
                 // partly unpacked body is kept.
                 std::fprintf(stderr, "%s (%lld bytes kept)\n", qPrintable(response.error),
                              qint64(response.body.size()));
                 // Success is the wrong result here: an accepted reply gives 1, and the case
                 // expects 0.
                 return response.ok() ? 1 : 0;
             });
         },
         0, "The reply is larger than 8 MB (0 bytes kept)", 200},
        {"ISO-8859-1 GPX declaring entities",
         [](const Crafted &c) {
             // INJECTED could get into the output only if the entity were expanded, which is why
             // the case also requires it to be absent from stdout.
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
             // The one slide file is named 250 times, 50 more than the limit, so repeats of the
             // same path count towards it.
             return runProgram(c.folder, QStringLiteral("ovswf"),
                               {writeFlashSettings(c, QStringList(250, writeSlide(c)), 64, {})});
         },
         3, "left out slide past the limit of 200 files", 200},
        {"slide show 200,000,000 pixels wide",
         [](const Crafted &c) {
             ChildRun run = runProgram(c.folder, QStringLiteral("ovswf"),
                                       {writeFlashSettings(c, {writeSlide(c)}, 200000000, {})});
             // Overrides whatever the program returned, so a movie written in spite of the right
             // message still fails the case.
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
             // The list was written by the parent a piece at a time, so its 256 MB are not in the
             // memory the child starts with.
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
             // The reason is checked twice: in the alert, by the case's message, and at the end of
             // the document's log line, here.
             return openAlbum(package, [](OVSDocument &document) {
                 EXPECT_TRUE(document.openingLogLine().endsWith(
                     QStringLiteral(": the file is larger than 256 MB.")))
                     << document.openingLogLine().toStdString();
             });
         },
         0, "studio.data/studio.plist is larger than 256 MB, more than Orvo Studio reads", 0},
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
             // The size of a device is 0, so no cap would apply. It is the kind of file that gets
             // it refused.
             makeLink(QStringLiteral("/dev/zero"), gpx);
             return runProgram(c.folder, QStringLiteral("gpxdump"), {gpx});
         },
         1, "not a regular file", 200},
    };
    runCases(cases);
}

// Where a link stands decides the outcome. A linked staging folder brings an alert but the album
// still opens for editing, while a list file or media folder leading outside makes it read-only. A
// link that stays inside the package is accepted.
TEST_F(CraftedInputsTest, AlbumsWithLinksLeadingOut)
{
    const std::vector<CraftedCase> cases = {
        {"staging folder linked to a folder elsewhere",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             makeLink(c.outside, package + QStringLiteral("/preflight.files"));
             // Had the linked folder been taken in, the canary would have become a second item.
             ChildRun run = openAlbum(package, [](OVSDocument &document) {
                 EXPECT_EQ(document.dataListHandle()->getItemCount(), 1);
             });
             // Opening must leave the link as it is, not replace it with a real folder.
             EXPECT_TRUE(QFileInfo(package + QStringLiteral("/preflight.files")).isSymLink());
             return run;
         },
         1, "preflight.files, is a link to a place outside the album", 0},
        {"list file linked to a file elsewhere",
         [this](const Crafted &c) {
             const QString package = makeAlbum(c);
             makeLink(c.canary, listFile(package));
             return openAlbum(package, [](OVSDocument &document) {
                 // Marks the document as changed, so that the save has something to write and must
                 // still fail.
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
             // The real list now lies under another name in the same folder, and this relative
             // link takes its place.
             makeLink(QStringLiteral("other.plist"), listFile(package));
             const QByteArray before = TestSupport::readFile(other);
             ChildRun run = openAlbum(package, [](OVSDocument &document) {
                 // The added item makes the saved list differ from the old one, so writing through
                 // the link would show in other.plist.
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
             // The item has the canary's own file name, so once the media folders are linked
             // outside, folder plus name leads straight to the canary.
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
             // The name is put back so that deleteItemAtIndex, too, has the canary's name to work
             // with.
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
             // Four links: two to a.jpg inside the package, one relative and one absolute, and two
             // leading outside, to a file and to a folder. The two outside are taken away one by
             // one below.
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
             // Removes the link itself and not the folder behind it. The next refusal must then
             // name outside.jpg, the one link left that leads out.
             QFile::remove(photos + QStringLiteral("/outside-folder"));
             EXPECT_FALSE(AlbumPackage::copyPackage(package, copy, &error));
             EXPECT_TRUE(error.endsWith(QStringLiteral("outside.jpg"))) << error.toStdString();
             EXPECT_FALSE(QFileInfo::exists(copy));
             QFile::remove(photos + QStringLiteral("/outside.jpg"));
             EXPECT_TRUE(AlbumPackage::copyPackage(package, copy, &error)) << error.toStdString();
             // With the source gone, absolute.jpg in the copy can be read only if it no longer
             // points into the source.
             QDir(package).removeRecursively();
             const QString copied = copy + QStringLiteral("/studio.data/size_full");
             EXPECT_EQ(PackagePaths::linkText(copied + QStringLiteral("/relative.jpg")), "a.jpg");
             // This link was an absolute path in the source. The copy turns it into a relative
             // one, so both links end with the same text.
             EXPECT_EQ(PackagePaths::linkText(copied + QStringLiteral("/absolute.jpg")), "a.jpg");
             EXPECT_EQ(TestSupport::readFile(copied + QStringLiteral("/absolute.jpg")), "photo a");
             return run;
         },
         0, "a link leads out of the album: ", 0},
    };
    runCases(cases);
}

} // namespace
