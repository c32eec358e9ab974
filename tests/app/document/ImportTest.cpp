/*
 * Runs imports into real album documents and checks the results three ways: in the live item list,
 * in the package folders and, in several tests, in the plist read back from disk. Most tests write
 * their pictures, clips and sensor dumps into new folders, create or open an album, install
 * scripted answers in place of dialogs, start the pipeline and pump the event loop until the
 * document has no worker left. The scripted answers must be installed and set before a job starts,
 * and their log is read through a locked copy. Other tests call the naming, IPTC and keyword
 * functions directly through tables. Tests that need an external program skip themselves when it
 * is not installed.
 */
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "ExifJpegBuilder.h"
#include "TestSupport.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ImportNames.h"
#include "app/package/IptcText.h"
#include "app/package/ItemLoader.h"
#include "platform/Task.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/PhotoItemTags.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

// --- Files the tests make ------------------------------------------------------------------

bool writeJpeg(const QString &path, int width = 96, int height = 64, QRgb colour = 0xff3366aa)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // Missing parent folders are made here, so a caller can write into a subfolder that does not
    // exist yet. The result goes unchecked because save() then fails and returns false anyway.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "JPG", 90);
}

// Like writeJpeg it makes the parent folder. The import offers to convert a PNG to JPEG, so tests
// use this picture to provoke that question.
bool writePng(const QString &path)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(0xff00aa00);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

// The -y option lets ffmpeg overwrite an existing file instead of stopping to ask, and "-v error"
// keeps the output down to real errors. A true result needs the whole run to report ok().
bool runFfmpeg(const QStringList &arguments)
{
    return Task::run(
               QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                   arguments,
               60000)
        .ok();
}

// Stops after a single frame, so the result is a still GIF. ffmpeg does not create folders, so the
// target folder has to exist before the call.
bool writeGif(const QString &path)
{
    return runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x24", "-frames:v", "1", path});
}

// A clip of 4 s, 160 x 120.
bool writeClip(const QString &path)
{
    // At 10 frames a second the 4 s make 40 frames. The pixel format is named because testsrc
    // produces RGB, which many video decoders do not take once it is encoded.
    return runFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=10", "-pix_fmt",
                      "yuv420p", path});
}

// A stereo file: two JPEG pictures, each beginning with an EXIF section as cameras write them,
// one after the other.
bool writeMpo(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    QByteArray pair;
    // The order counts: red is written first and blue second, and VideoStereoAndPanoramaItems
    // recognises the left picture by its red pixels.
    for (QRgb colour : {0xffff0000u, 0xff0000ffu}) {
        // The scratch file lies beside the target and is deleted in each round, so an import of
        // the whole folder would not pick it up as a picture.
        const QString one = dir + QStringLiteral("/.half.jpg");
        if (!writeJpeg(one, 64, 48, colour))
            return false;
        TiffBuilder tiff;
        tiff.addAscii(0, 0x010F, "Stereo");
        // mid(2) cuts the two start bytes ff d8 off the saved JPEG. They are written again in
        // front, so that the EXIF section comes directly after them and before the rest of the
        // picture.
        pair += QByteArray("\xff\xd8") + ExifJpeg::exifSegment(tiff.build()) +
                TestSupport::readFile(one).mid(2);
        QFile::remove(one);
    }
    return TestSupport::writeFile(path, pair);
}

// A headerless 640 x 480 sensor dump, which dcraw knows by its size.
bool writeRaw(const QString &path)
{
    QByteArray sensor(640 * 480, '\0');
    // Fills each row with a ramp from dark to bright: column 0 gives 0, column 320 gives 127 and
    // column 639 gives 254. The total must stay at 640 * 480 = 307200 bytes, since the size is
    // what identifies the format.
    for (int i = 0; i < sensor.size(); ++i)
        sensor[i] = char((i % 640) * 255 / 640);
    return TestSupport::writeFile(path, sensor);
}

// Gives a time in the text form the item list uses for "Modified" and "CaptureDate": local time,
// whole seconds, for example 2009-07-14 09:30:05.
QString localDate(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// --- Scripted answers ------------------------------------------------------------------------

class ScriptedQuestions : public ImportQuestions
{
public:
    // Kept as one plain struct so that snapshot() can copy the whole record under a single lock,
    // and a test compares counts that belong together.
    struct Log
    {
        QList<std::pair<ImportKind, int>> treatmentAsks; // kind, preset
        QStringList jpegAsks;
        QStringList failures;
        QList<LeftoverReport> leftovers;
        int beeps = 0;
    };
    // The answers are numbers. As the table in TreatmentsAndQuestionsOncePerJob shows, 1 takes
    // only the JPEG of a RAW file, 2 copies the original, 3 moves it and 4 leaves the file out.
    // These fields are public and written without the lock, so set them before the import starts.
    int rawAnswer = 1;
    int videoAnswer = 2;
    JpegAnswer jpegAnswer = JpegAnswer::Yes;
    // Optional hook that runs while the JPEG question is pending, before the answer is returned.
    // The cancel test uses it to act at a known point in the job.
    std::function<void()> onJpegAsk;

    // The answer depends on the kind alone: Raw gets rawAnswer and whatever else is asked gets
    // videoAnswer. The preset has no influence; it is logged so that a test can check what the
    // window would have shown.
    int askTreatment(ImportKind kind, int preset) override
    {
        const QMutexLocker lock(&mutex);
        log.treatmentAsks.append({kind, preset});
        return kind == ImportKind::Raw ? rawAnswer : videoAnswer;
    }
    JpegAnswer askMakeJpegCopy(const QString &fileName) override
    {
        // The hook runs before the mutex is taken. QMutex is not recursive by default, so a hook
        // that called snapshot() with the lock held would block forever.
        if (onJpegAsk)
            onJpegAsk();
        const QMutexLocker lock(&mutex);
        log.jpegAsks.append(fileName);
        return jpegAnswer;
    }
    // Names from several calls run together in one list, so a test sees which files failed but not
    // how many reports they came in.
    void reportFailures(const QStringList &fileNames) override
    {
        const QMutexLocker lock(&mutex);
        log.failures += fileNames;
    }
    // Appends one entry per call, so the size of the list is the number of reports. The second
    // argument is ignored.
    void reportLeftovers(const LeftoverReport &report, const QString &) override
    {
        const QMutexLocker lock(&mutex);
        log.leftovers.append(report);
    }
    void beep() override
    {
        const QMutexLocker lock(&mutex);
        ++log.beeps;
    }
    // Returns a copy made under the lock, so the caller can go through it while another thread is
    // still adding to the log. Events that come later do not show up in a copy taken earlier.
    Log snapshot()
    {
        const QMutexLocker lock(&mutex);
        return log;
    }

private:
    // Guards log alone. The calls that fill it may come from another thread than the one in which
    // the test reads it.
    QMutex mutex;
    Log log;
};

// --- The fixture -------------------------------------------------------------------------

class ImportTest : public AppFixture
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        // By default the kernel ends a process that writes past its file size limit. With the
        // signal ignored, the write fails with an error instead, which
        // FailedCopyOrPictureLeavesNothingBehind needs in order to see how the import handles it.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    // The base set-up runs first because the inherited controller, which the helpers below depend
    // on, belongs to it.
    void SetUp() override
    {
        AppFixture::SetUp();
        work = newFolder(QStringLiteral("work"));
    }

    // Returns the document even when opening failed: gtest's ASSERT macros cannot be used in a
    // function that returns a value, so EXPECT records the failure and the caller has to check for
    // null before going on.
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        // Let the opening timer run (a staging folder is imported then).
        AppTestEnvironment::runPendingTimers();
        return document;
    }

    // Asks for a new "albums" folder in each call. Table tests create an album of the same name in
    // each round and depend on these not meeting in one place.
    OVSDocument *newAlbum(const QString &name)
    {
        OVSDocument *document =
            controller->newDocumentAtPath(newFolder(QStringLiteral("albums")) + '/' + name);
        EXPECT_NE(document, nullptr);
        AppTestEnvironment::runPendingTimers();
        return document;
    }

    // The pipeline takes ownership of the questions and the returned pointer is only borrowed.
    // Calling script() again on the same document replaces the object, so go on with the newest
    // pointer, whose log starts empty.
    ScriptedQuestions *script(OVSDocument *document)
    {
        auto questions = std::make_unique<ScriptedQuestions>();
        ScriptedQuestions *raw = questions.get();
        document->importPipeline().setQuestions(std::move(questions));
        return raw;
    }

    // Keeps the event loop running while it waits, so work posted to the main thread can proceed.
    // It returns true at once when no job is running; a caller that expects a delayed start must
    // therefore wait for the worker to appear first.
    static bool waitForJob(OVSDocument *document)
    {
        return pumpUntil([&] { return document->threadWorker() == nullptr; });
    }

    // A refused start gives false straight away, without waiting. As the tables below show,
    // operation 1 copies and 2 moves. Without info the paths are plain files; with it, the values
    // at position i belong to the path at position i.
    static bool importAndWait(OVSDocument *document, const QStringList &paths, int operation,
                              const std::optional<QList<ItemValues>> &info = std::nullopt)
    {
        return document->importPipeline().importFiles(paths, info, operation) &&
               waitForJob(document);
    }

    static QString item(OVSDocument *document, int index, const char *key)
    {
        return document->dataListHandle()->getItemByIndex(QLatin1String(key), index);
    }

    // Copies the values out of the list. Tests take this copy before a move, because the source
    // list shrinks as its items leave.
    static QList<ItemValues> itemsOf(OVSDocument *document)
    {
        QList<ItemValues> items;
        const DataListHandle &list = *document->dataListHandle();
        for (int i = 0; i < list.getItemCount(); ++i) {
            ItemValues values;
            for (const QString &key : list.getItemByIndex(i)->keys())
                values.insert(key, list.getItemByIndex(key, i));
            items.append(values);
        }
        return items;
    }

    // Hidden files are included, so a stray dot file in an album shows up in a count. For a folder
    // that does not exist QDir returns an empty list, which counts as 0 files.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    // The item files of an album, relative to the package, sorted.
    static QStringList albumFiles(const QString &package)
    {
        QStringList files;
        // Names are sorted within a folder, while the folders keep the order written here;
        // expected lists have to follow that order. The raw and stereo folders lie inside
        // size_full and would turn up among its entries, hence the check that drops folders.
        for (const char *folder :
             {"studio.data/size_full", "studio.data/size_preview", "studio.data/size_thumbnail",
              "studio.data/size_full/raw", "studio.data/size_full/stereo", "non-photo.files"})
            for (const QString &name : entries(package + '/' + QLatin1String(folder)))
                if (!QFileInfo(package + '/' + QLatin1String(folder) + '/' + name).isDir())
                    files.append(QLatin1String(folder) + '/' + name);
        return files;
    }

    QString work;
};

// --- Names -----------------------------------------------------------------------------------

TEST(ImportNames, CollisionFreeNames)
{
    const QString folder = newFolder(QStringLiteral("names"));
    // These files are the collisions for the table below. The spelling of b.JPG matters, since the
    // name made from b.PNG also ends in capitals.
    for (const char *existing : {"a.jpg", "clip", "x.mov", "b.JPG"})
        ASSERT_TRUE(TestSupport::writeFile(folder + '/' + QLatin1String(existing), "x"));
    struct Case
    {
        const char *source;
        bool asJpeg;
        const char *expected;
    };
    // One reservation list for the table: names chosen earlier in a job count as taken.
    NameReservations reserved;
    // The rows depend on their order. a.jpg exists, so a.png becomes a(1).jpg; that name is then
    // reserved, so a.jpg becomes a(2).jpg. An extension in capitals gives .JPG, while lower or
    // mixed case gives .jpg. A .jpeg name stays as it is, and a name without an extension gets
    // .JPG. With asJpeg false the extension is kept, and two x.mov sources become x(1).mov and
    // x(2).mov.
    const Case cases[] = {
        {"/in/a.png", true, "a(1).jpg"},  {"/in/a.jpg", true, "a(2).jpg"},
        {"/in/b.PNG", true, "b(1).JPG"},  {"/in/c.Png", true, "c.jpg"},
        {"/in/d.jpeg", true, "d.jpeg"},   {"/in/noext", true, "noext.JPG"},
        {"/in/clip", false, "clip(1)"},   {"/in/x.mov", false, "x(1).mov"},
        {"/in/x.mov", false, "x(2).mov"}, {"/in/e.Tif", true, "e.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DestinationFileName(folder, QLatin1String(c.source), c.asJpeg, &reserved),
                  QLatin1String(c.expected))
            << c.source;
    // Without reservations only the folder counts.
    EXPECT_EQ(DestinationFileName(folder, QStringLiteral("/in/c.Png"), true), "c.jpg");
}

// --- IPTC texts ------------------------------------------------------------------------------

QByteArray dataset(int record, int number, const QByteArray &value)
{
    // Builds one IPTC dataset: marker 0x1c, record, number, a length of two bytes with the high
    // byte first, then the value. For record 2, number 25 and "Paris" that is 1c 02 19 00 05 and
    // the five letters. A value must stay below 32768 bytes, because a set top bit in the length
    // announces the extended form.
    QByteArray out;
    out += char(0x1c);
    out += char(record);
    out += char(number);
    out += char(value.size() >> 8);
    out += char(value.size() & 0xff);
    return out + value;
}

QByteArray app13(const QByteArray &iim)
{
    // The length is given explicitly because the signature includes its closing NUL: 13 characters
    // and the NUL make 14. Built from the bare literal, the array would end before the NUL.
    QByteArray out("Photoshop 3.0\0", 14);
    out += "8BIM";
    out += char(0x04);
    out += char(0x04);
    out += QByteArray(2, '\0'); // empty name, padded
    // The size field holds the true length of the IPTC data, high byte first, and does not count
    // the padding byte added at the end.
    const quint32 size = quint32(iim.size());
    out += char(size >> 24);
    out += char((size >> 16) & 0xff);
    out += char((size >> 8) & 0xff);
    out += char(size & 0xff);
    out += iim;
    // Resource blocks are padded to an even length. One dataset holding "Note" has 5 + 4 = 9
    // bytes, so the size field says 9 and a tenth byte follows.
    if (iim.size() % 2)
        out += '\0';
    return out;
}

// Checks the order in which a text's encoding is chosen: a named character set wins, then valid
// UTF-8, then Windows-1252 as the last resort.
TEST(IptcText, CodedCharacterSetThenUtf8ThenWindows1252)
{
    struct Case
    {
        const char *name;
        QByteArray charset;
        QByteArray bytes;
        QString expected;
    };
    // The third row separates the first two rules: c3 a9 is valid UTF-8 for é, but with Latin-1
    // named it must be read as the two characters Ã and ©. In the fifth row 0x80 cannot begin a
    // UTF-8 character, so the bytes fall through to Windows-1252, where it is the euro sign. The
    // last row gives its length explicitly, since the literal contains a NUL.
    const Case cases[] = {
        {"UTF-8 named", "\x1b%G", "Caf\xc3\xa9", QStringLiteral("Café")},
        {"Latin-1 named", "\x1b.A", "Caf\xe9", QStringLiteral("Café")},
        {"Latin-1 named over UTF-8 bytes", "\x1b-A", "\xc3\xa9", QStringLiteral("Ã©")},
        {"no set, valid UTF-8", "", "\xce\xb1\xce\xb2", QStringLiteral("αβ")},
        {"no set, Windows-1252", "", "\x80 caf\xe9 \x93q\x94", QStringLiteral("€ café “q”")},
        {"stops at NUL", "", QByteArray("ab\0cd", 5), QStringLiteral("ab")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeIptcText(c.bytes, c.charset), c.expected) << c.name;

    // The caption literal is split before its last letter because a hex escape takes as many hex
    // digits as follow, and "e" would become part of \x9f. The keyword dataset occurs twice, and
    // its values are expected joined by a semicolon.
    const IptcTexts texts =
        IptcTextsFromApp13(app13(dataset(1, 90, "\x1b%G") +
                                 dataset(2, 120,
                                         "Gr\xc3\xbc\xc3\x9f"
                                         "e") +
                                 dataset(2, 25, "Paris") + dataset(2, 25, "Louvre")));
    // value_or turns a missing text into an empty string, so a failed parse shows up as an
    // ordinary mismatch instead of an access to an empty optional.
    EXPECT_EQ(texts.caption.value_or(QString()), QStringLiteral("Grüße"));
    EXPECT_EQ(texts.keywords.value_or(QString()), QStringLiteral("Paris;Louvre"));
    // A block cut short yields what was whole.
    const IptcTexts cut = IptcTextsFromApp13(app13(dataset(2, 120, "Note")).chopped(2));
    // The block holds 9 data bytes and a padding byte. Chopping two removes the padding and the
    // final "e", so the only dataset is one byte short of its stated length and must be dropped
    // rather than returned as "Not".
    EXPECT_FALSE(cut.caption.has_value());
}

// --- Import against exiftool ------------------------------------------------------------------

TEST_F(ImportTest, FixturePhotosGetTheKeysExiftoolReads)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    const QString source = work + QStringLiteral("/photos");
    QDir().mkpath(source);
    const QString fixtures = TestSupport::fixture(QStringLiteral("photos"));
    const QStringList photos = QDir(fixtures).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    // A missing or emptied fixture folder would leave nothing to compare, and the loops below
    // would pass without testing a thing.
    ASSERT_GE(photos.size(), 10) << "no fixture photos in " << fixtures.toStdString();
    for (const QString &name : photos)
        ASSERT_TRUE(QFile::copy(fixtures + '/' + name, source + '/' + name));
    // A subfolder is skipped, and so is what is neither a picture nor a video.
    QDir().mkpath(source + QStringLiteral("/sub"));
    // The import must leave out the picture in the subfolder. exiftool leaves it out too, as it
    // does not descend without -r, so both sides describe the same set of files.
    ASSERT_TRUE(writeJpeg(source + QStringLiteral("/sub/deep.jpg")));
    ASSERT_TRUE(TestSupport::writeFile(source + QStringLiteral("/notes.txt"), "text"));

    OVSDocument *document = newAlbum(QStringLiteral("Fixtures"));
    ASSERT_NE(document, nullptr);
    ScriptedQuestions *questions = script(document);
    ASSERT_TRUE(importAndWait(document, {source}, 1));

    // With -n exiftool prints plain numbers, such as 0.004 instead of 1/250, which the checks
    // below format themselves. -G puts the group before each tag, hence keys such as "EXIF:Make",
    // and -j gives JSON with one object per file.
    const Task::Result peer = Task::run(
        QStringLiteral("exiftool"),
        {"-n", "-j", "-G", "-EXIF:all", "-IPTC:all", "-File:ImageWidth", "-File:ImageHeight",
         "-Composite:GPSLatitude", "-Composite:GPSLongitude", "-ext", "jpg", source},
        60000);
    ASSERT_TRUE(peer.ok()) << peer.standardError.toStdString();
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &value : QJsonDocument::fromJson(peer.standardOutput).array()) {
        const QJsonObject object = value.toObject();
        byName.insert(QFileInfo(object.value("SourceFile").toString()).fileName(), object);
    }

    const QList<ItemValues> items = itemsOf(document);
    QStringList imported;
    for (const ItemValues &values : items)
        imported.append(values.value("File"));
    // QMap returns its keys in sorted order, which is why the imported names are sorted before the
    // two lists are compared.
    QStringList expectedNames = byName.keys();
    // What the reader cannot decode is listed as failed instead.
    for (const QString &failed : questions->snapshot().failures)
        expectedNames.removeAll(failed);
    std::sort(imported.begin(), imported.end());
    EXPECT_EQ(imported, expectedNames);
    // The folder holds JPEG pictures and a text file, with no RAW file or video, so there is no
    // treatment to ask about.
    EXPECT_TRUE(questions->snapshot().treatmentAsks.isEmpty());

    for (const ItemValues &values : items) {
        const QString name = values.value("File");
        SCOPED_TRACE(name.toStdString());
        // A tag missing from exiftool's output reads as an undefined value, which turns into 0 or
        // an empty string. Most comparisons below therefore run only when the tag is present.
        const QJsonObject tags = byName.value(name);
        auto tag = [&](const char *key) { return tags.value(QLatin1String(key)); };
        const QFileInfo original(source + '/' + name);
        const QFileInfo copy(document->getPhotoFilesPath() + '/' + name);
        EXPECT_EQ(copy.size(), original.size());
        // The copy has to keep the modification time of the original as well as its size, since
        // that time also stands in for a missing capture date.
        EXPECT_EQ(copy.lastModified(), original.lastModified());
        EXPECT_EQ(values.value("Size"), QString::number(original.size()));
        EXPECT_EQ(values.value("Modified"), localDate(original.lastModified()));
        EXPECT_EQ(values.value("DataType"), "");
        EXPECT_EQ(values.value("Width"), QString::number(tag("File:ImageWidth").toInt()));
        EXPECT_EQ(values.value("Height"), QString::number(tag("File:ImageHeight").toInt()));
        const QImage preview(
            AlbumPackage::pathIn(document->fileName(), AlbumPackage::kSizePreview) + '/' + name);
        const QImage thumbnail(
            AlbumPackage::pathIn(document->fileName(), AlbumPackage::kSizeThumbnail) + '/' + name);
        EXPECT_FALSE(preview.isNull());
        EXPECT_FALSE(thumbnail.isNull());
        // The limits apply to the longer side, so upright and wide pictures are held to the same
        // 256 and 128 pixels.
        EXPECT_LE(std::max(preview.width(), preview.height()), 256);
        EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 128);

        // Only the first APP1 is read: a file whose first one is XMP shows no EXIF.
        if (name == QLatin1String("no_exif.jpg"))
            continue;
        // The value is trimmed before it is compared, so spaces that pad the maker or model text
        // in the picture do not count as a difference.
        if (tags.contains("EXIF:Make")) {
            EXPECT_EQ(values.value("CameraMaker").trimmed(),
                      tag("EXIF:Make").toVariant().toString());
        }
        if (tags.contains("EXIF:Model")) {
            EXPECT_EQ(values.value("CameraModel").trimmed(),
                      tag("EXIF:Model").toVariant().toString());
        }
        // EXIF writes 2008:07:14 09:30:05, so the colons at positions 4 and 7 become hyphens and
        // anything after 19 characters is cut off. A date that is missing, too short or begins
        // with 0000 is no date, and then the file's modification time is expected.
        QString date = tag("EXIF:DateTimeOriginal").toString();
        if (date.size() >= 19 && !date.startsWith(QLatin1String("0000"))) {
            date = date.left(19);
            date[4] = '-';
            date[7] = '-';
        } else {
            date = localDate(original.lastModified());
        }
        EXPECT_EQ(values.value("CaptureDate"), date);
        if (tags.contains("EXIF:ApertureValue") || tags.contains("EXIF:FNumber")) {
            // ApertureValue is preferred when both tags exist. The text begins with "f ", so
            // mid(2) leaves the number: "f 2.8" gives 2.8. The tolerance of 0.051 leaves room for
            // a text rounded to one decimal.
            const double expected = tags.contains("EXIF:ApertureValue")
                                        ? tag("EXIF:ApertureValue").toDouble()
                                        : tag("EXIF:FNumber").toDouble();
            ASSERT_TRUE(values.value("Aperture").startsWith("f "));
            EXPECT_NEAR(values.value("Aperture").mid(2).toDouble(), expected, 0.051);
        }
        if (tags.contains("EXIF:FocalLength")) {
            EXPECT_EQ(values.value("FocalLength"),
                      FormatFixed(tag("EXIF:FocalLength").toDouble(), 1) + " mm");
        }
        if (tags.contains("EXIF:ExposureTime")) {
            // Times up to half a second appear as fractions: 0.004 gives 1/250 sec and 0.5 gives
            // 1/2 sec, while 2 gives 2.00 sec. Zero is sent to the decimal form first, as 1 / t
            // would divide by it.
            const double t = tag("EXIF:ExposureTime").toDouble();
            EXPECT_EQ(values.value("ShutterSpeed"), t == 0 || t > 0.5
                                                        ? FormatFixed(t, 2) + " sec"
                                                        : "1/" + FormatFixed(1 / t, 0) + " sec");
        }
        if (tags.contains("EXIF:Flash")) {
            // The lowest bit of the EXIF value says whether the flash fired; the higher bits
            // describe its mode. So 25 means On, while 16 means Off although it is not zero.
            EXPECT_EQ(values.value("Flash"), tag("EXIF:Flash").toInt() & 1 ? "On" : "Off");
        }
        if (tags.contains("EXIF:ISO")) {
            EXPECT_EQ(values.value("ISOSpeed"), QString::number(tag("EXIF:ISO").toInt()));
        }
        // A missing position reads as 0 and must leave the field empty. Otherwise the sign carries
        // the hemisphere and six decimals are stored.
        const double latitude = tag("Composite:GPSLatitude").toDouble();
        const double longitude = tag("Composite:GPSLongitude").toDouble();
        EXPECT_EQ(values.value("Latitude"), latitude != 0 ? FormatFixed(latitude, 6) : "");
        EXPECT_EQ(values.value("Longitude"), longitude != 0 ? FormatFixed(longitude, 6) : "");
        if (tags.contains("IPTC:Caption-Abstract")) {
            EXPECT_EQ(values.value("Description"), tag("IPTC:Caption-Abstract").toString());
        }
        if (tags.contains("IPTC:Keywords")) {
            // exiftool gives one keyword as a single value and several as an array, so both shapes
            // are brought into one list. Going through QVariant also turns a keyword that JSON
            // holds as a number back into text.
            const QJsonValue keywords = tag("IPTC:Keywords");
            QStringList parts;
            if (keywords.isArray())
                for (const QJsonValue &k : keywords.toArray())
                    parts.append(k.toVariant().toString());
            else
                parts.append(keywords.toVariant().toString());
            EXPECT_EQ(values.value("Keywords"), parts.join(';'));
        }
    }
    // The album was saved at the end with every item.
    DataListHandle saved;
    // Reads the plist from disk into a separate handle, so the check covers what was written and
    // not the list in memory.
    ASSERT_TRUE(
        saved.openFromFile(AlbumPackage::pathIn(document->fileName(), AlbumPackage::kStudioPlist)));
    EXPECT_EQ(saved.getItemCount(), items.size());
}

// --- Decisions -------------------------------------------------------------------------------

TEST_F(ImportTest, TreatmentsAndQuestionsOncePerJob)
{
    if (!TestSupport::haveProgram(QStringLiteral("dcraw")) ||
        !TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "dcraw and ffmpeg are needed";
    // The rows fill these fields by position, so a field added or moved here has to be added or
    // moved in each row as well.
    struct Case
    {
        const char *name;
        int operation;
        int rawAnswer, videoAnswer;
        ImportQuestions::JpegAnswer jpegAnswer;
        // Expected.
        int rawPreset; // what the RAW window was preset to
        int items;
        int rawFiles, clips; // in the album's raw folder and non-photo.files
        bool sourcesRemain;  // of the RAW files and the clip
        int jpegQuestions;
    };
    using A = ImportQuestions::JpegAnswer;
    // The input is one JPEG, two RAW files, a clip, a PNG and a GIF. The first row drops the clip:
    // 6 - 1 = 5 items. The second takes all 6. In the third, the answer No drops the PNG and the
    // GIF, leaving 4, and the fourth drops the two RAW files, again leaving 4. Yes and No count
    // for one image, so two questions come up; MakeForAll settles both with one.
    const Case cases[] = {
        {"copy, JPEG only, no videos", 1, 1, 4, A::Yes, 0, 5, 0, 0, true, 2},
        {"copy, originals copied", 1, 2, 2, A::MakeForAll, 0, 6, 2, 1, true, 1},
        {"move, originals moved", 2, 3, 3, A::No, 3, 4, 2, 1, false, 2},
        {"RAW left out, clip copied", 1, 4, 2, A::Yes, 0, 4, 0, 1, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs its own input, because the row that moves takes files away from the
        // folder.
        const QString in = newFolder(QStringLiteral("in"));
        ASSERT_TRUE(writeJpeg(in + "/a.jpg"));
        ASSERT_TRUE(writeRaw(in + "/b.raw"));
        ASSERT_TRUE(writeRaw(in + "/c.raw"));
        ASSERT_TRUE(writeClip(in + "/d.mov"));
        ASSERT_TRUE(writePng(in + "/e.png"));
        ASSERT_TRUE(writeGif(in + "/f.gif"));
        OVSDocument *document = newAlbum(QStringLiteral("Decisions"));
        ASSERT_NE(document, nullptr);
        ScriptedQuestions *questions = script(document);
        questions->rawAnswer = c.rawAnswer;
        questions->videoAnswer = c.videoAnswer;
        questions->jpegAnswer = c.jpegAnswer;
        ASSERT_TRUE(importAndWait(document, {in}, c.operation));
        const ScriptedQuestions::Log log = questions->snapshot();
        // Two RAW files and a clip lead to only two questions, one per kind. This is an ASSERT
        // because the next lines index both entries.
        ASSERT_EQ(log.treatmentAsks.size(), 2);
        EXPECT_EQ(log.treatmentAsks[0], std::make_pair(ImportKind::Raw, c.rawPreset));
        EXPECT_EQ(log.treatmentAsks[1].first, ImportKind::Video);
        EXPECT_EQ(log.jpegAsks.size(), c.jpegQuestions);
        EXPECT_TRUE(log.failures.isEmpty()) << log.failures.join(',').toStdString();
        EXPECT_EQ(document->dataListHandle()->getItemCount(), c.items);
        EXPECT_EQ(entries(document->getRawFilesPath()).size(), c.rawFiles);
        EXPECT_EQ(entries(document->getVideoFilesPath()).size(), c.clips);
        EXPECT_EQ(QFileInfo::exists(in + "/b.raw"), c.sourcesRemain);
        // A clip that was not taken must stay where it was, even in a move, which is why zero
        // clips also counts as a reason for the source to exist.
        EXPECT_EQ(QFileInfo::exists(in + "/d.mov"), c.sourcesRemain || c.clips == 0);
        // Converted images stay where they were, moved or not; a moved JPEG is gone.
        EXPECT_TRUE(QFileInfo::exists(in + "/e.png"));
        EXPECT_EQ(QFileInfo::exists(in + "/a.jpg"), c.operation == 1);
        // An item that names a RAW file must have the type Raw. With the JPEG-only answer no
        // original is kept, so RawFile is empty and the item is passed over.
        for (int i = 0; i < document->dataListHandle()->getItemCount(); ++i) {
            const QString raw = item(document, i, "RawFile");
            if (!raw.isEmpty()) {
                EXPECT_EQ(item(document, i, "DataType"), "Raw");
            }
        }
        // The pipeline still reports the chosen treatment after the job has ended, which the next
        // test uses to learn what was decided without a question.
        EXPECT_EQ(document->importPipeline().rawTreatment(), c.rawAnswer);
    }
}

TEST_F(ImportTest, LocationDecidesWithoutAsking)
{
    if (!TestSupport::haveProgram(QStringLiteral("dcraw")))
        GTEST_SKIP() << "dcraw is needed";
    OVSDocument *document = newAlbum(QStringLiteral("Inside"));
    ASSERT_NE(document, nullptr);
    ScriptedQuestions *questions = script(document);
    const QString package = document->fileName();
    // Inside the package but not staged: copied (2).
    ASSERT_TRUE(writeRaw(package + "/extra/x.raw"));
    // The operation is a move, yet the file must still exist afterwards: for a source inside the
    // package but outside the staging folder, treatment 2 is chosen and the original is copied.
    ASSERT_TRUE(importAndWait(document, {package + "/extra/x.raw"}, 2));
    EXPECT_TRUE(questions->snapshot().treatmentAsks.isEmpty());
    EXPECT_EQ(document->importPipeline().rawTreatment(), 2);
    EXPECT_TRUE(QFileInfo::exists(package + "/extra/x.raw"));
    // A sibling whose name only starts like the package counts as outside.
    const QString sibling = package + "2/y.raw";
    // The sibling's path is the package path followed by 2, so a bare comparison of the beginnings
    // would take it for a file inside. It has to lead to a question, which raises the count from 0
    // to 1.
    ASSERT_TRUE(writeRaw(sibling));
    ASSERT_TRUE(importAndWait(document, {sibling}, 1));
    EXPECT_EQ(questions->snapshot().treatmentAsks.size(), 1);
    // Staged: moved (3). A bare sensor dump has no time stamp (dcraw reports the epoch), so
    // the capture date is the file's date.
    ASSERT_TRUE(writeRaw(package + "/preflight.files/z.raw"));
    const QDateTime stamp = QDateTime(QDate(2009, 7, 14), QTime(9, 30, 5));
    QFile staged(package + "/preflight.files/z.raw");
    // Qt sets a file's time only through an open file. It is closed again before the import, which
    // is about to move it.
    ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(staged.setFileTime(stamp, QFileDevice::FileModificationTime));
    staged.close();
    // Called directly because the timer that imports a staging folder on opening had already run
    // in newAlbum(), before this file existed.
    document->importStagingFolder();
    ASSERT_TRUE(waitForJob(document));
    // The count is still the 1 from the sibling, so the staged file was moved without a new
    // question.
    EXPECT_EQ(questions->snapshot().treatmentAsks.size(), 1);
    EXPECT_EQ(document->importPipeline().rawTreatment(), 3);
    // New items are appended, so the staged file is the last one in the list.
    const int last = document->dataListHandle()->getItemCount() - 1;
    EXPECT_EQ(item(document, last, "RawFile"), "z.raw");
    EXPECT_EQ(item(document, last, "CaptureDate"), "2009-07-14 09:30:05");
    // The staging folder itself goes once nothing is left in it.
    EXPECT_FALSE(QFileInfo::exists(package + "/preflight.files"));
}

// --- Staging leftovers -------------------------------------------------------------------------

TEST_F(ImportTest, StagingLeftoversGoToNonPhotoFilesOrStay)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is needed";
    struct Case
    {
        const char *name;
        QStringList staged; // jpg, mov, txt, png, .DS_Store by extension
        bool blockNonPhoto; // non-photo.files is a plain file, so nothing can go there
        int items;
        int reports;
        int other;
        bool stagingRemains;
    };
    // In the first row the two pictures and the clip become items, and only the text is reported,
    // as other = 1. A lone .DS_Store gives no report, yet the folder still goes. The PNG counts
    // twice: its JPEG copy is the item and the PNG itself the leftover. In the last row the text
    // has nowhere to go, so other is 0, the file is listed as kept and the folder stays.
    const Case cases[] = {
        {"photos, clip and text", {"a.jpg", "b.jpg", "c.mov", "d.txt"}, false, 3, 1, 1, false},
        {"only .DS_Store", {".DS_Store"}, false, 0, 0, 0, false},
        {"PNG stays behind as a leftover", {"p.png"}, false, 1, 1, 1, false},
        {"leftover cannot be moved", {"a.jpg", "d.txt"}, true, 1, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = newFolder(QStringLiteral("albums"));
        QMap<QString, QByteArray> files;
        if (c.blockNonPhoto)
            files.insert(QStringLiteral("non-photo.files"), "not a folder");
        // Written to disk with its staging folder filled before the document opens, because
        // opening is what starts this import.
        const QString package = AlbumFixture::write(folder, QStringLiteral("Staged"), {}, files);
        ASSERT_FALSE(package.isEmpty());
        const QString staging = package + QStringLiteral("/preflight.files/");
        for (const QString &name : c.staged) {
            if (name.endsWith(".jpg"))
                ASSERT_TRUE(writeJpeg(staging + name));
            else if (name.endsWith(".mov"))
                ASSERT_TRUE(writeClip(staging + name));
            else if (name.endsWith(".png"))
                ASSERT_TRUE(writePng(staging + name));
            else
                ASSERT_TRUE(TestSupport::writeFile(staging + name, "x"));
        }
        // The staging folder is imported a moment after the album opens.
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        ASSERT_NE(document, nullptr);
        // The album was opened through the controller and not with open(), which would run the
        // pending timers and start the import before these scripted answers were in place.
        ScriptedQuestions *questions = script(document);
        // Waits for the job to appear first, since waitForJob() is satisfied as long as no worker
        // exists and would return before the timer fired. A folder holding only .DS_Store may show
        // no job here, so that row is let through.
        ASSERT_TRUE(pumpUntil([&] { return document->threadWorker() != nullptr; }) ||
                    c.staged == QStringList{".DS_Store"});
        ASSERT_TRUE(waitForJob(document));
        const ScriptedQuestions::Log log = questions->snapshot();
        EXPECT_TRUE(log.treatmentAsks.isEmpty());
        EXPECT_EQ(document->dataListHandle()->getItemCount(), c.items);
        EXPECT_EQ(log.leftovers.size(), c.reports);
        if (!log.leftovers.isEmpty()) {
            EXPECT_EQ(log.leftovers.first().other, c.other);
            EXPECT_EQ(log.leftovers.first().video, 0);
            // Files listed as kept and a remaining staging folder go together: the list is empty
            // exactly when the folder is expected to be gone.
            EXPECT_EQ(log.leftovers.first().kept.isEmpty(), !c.stagingRemains);
        }
        EXPECT_EQ(QFileInfo::exists(package + "/preflight.files"), c.stagingRemains);
        if (c.stagingRemains) {
            EXPECT_TRUE(QFileInfo::exists(staging + "d.txt"));
        }
        if (c.staged.contains("c.mov")) {
            // Index 2 is the clip because the staged files are taken in name order: a.jpg, b.jpg,
            // c.mov.
            EXPECT_EQ(item(document, 2, "DataType"), "Video");
            EXPECT_EQ(item(document, 2, "VideoFile"), "c.mov");
            EXPECT_TRUE(QFileInfo::exists(package + "/non-photo.files/c.mov"));
            EXPECT_TRUE(QFileInfo::exists(package + "/non-photo.files/d.txt"));
        }
    }
}

// --- Items from another album ----------------------------------------------------------------

// An album with three photo items (one starred and annotated) and their previews.
QString albumWithThreeItems(const QString &folder, const QString &name)
{
    QMap<QString, QByteArray> files;
    const QString scratch = newFolder(QStringLiteral("pictures"));
    for (const char *picture : {"one.jpg", "two.jpg", "three.jpg"}) {
        // The same bytes serve as full picture, preview and thumbnail. These tests look at which
        // files exist and where, not at the size of the small pictures.
        writeJpeg(scratch + '/' + QLatin1String(picture));
        const QByteArray bytes = TestSupport::readFile(scratch + '/' + QLatin1String(picture));
        for (const char *sub : {"size_full", "size_preview", "size_thumbnail"})
            files.insert(
                QStringLiteral("studio.data/%1/%2").arg(QLatin1String(sub), QLatin1String(picture)),
                bytes);
    }
    return AlbumFixture::write(folder, name,
                               {{{"File", "one.jpg"},
                                 {"Star", "1"},
                                 {"Description", "Louvre at night"},
                                 {"Keywords", "Paris;Louvre;"},
                                 {"Latitude", "48.860600"},
                                 {"Longitude", "2.337600"},
                                 {"CaptureDate", "2008-07-14 09:30:05"}},
                                {{"File", "two.jpg"}},
                                {{"File", "three.jpg"}}},
                               files);
}

// Takes two of three items from an open album. A paste must leave the source as it was, while a
// drag must remove the items from its list, its folders and its saved plist.
TEST_F(ImportTest, ItemsFromAnotherAlbumMovedOrCopied)
{
    struct Case
    {
        const char *name;
        int operation;
        int sourceItemsAfter;
    };
    // A move takes 2 of the 3 items, so 1 stays; a copy leaves all 3.
    const Case cases[] = {{"paste copies", 1, 3}, {"drag moves", 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = newFolder(QStringLiteral("albums"));
        OVSDocument *source = open(albumWithThreeItems(folder, QStringLiteral("Source")));
        ASSERT_NE(source, nullptr);
        OVSDocument *target = newAlbum(QStringLiteral("Target"));
        ASSERT_NE(target, nullptr);
        // The returned pointer is not needed. The call is there so that a question, should one
        // come, is answered by the script instead of opening a dialog.
        script(target);
        // A picture of the same name is there already.
        ASSERT_TRUE(writeJpeg(target->getPhotoFilesPath() + "/one.jpg"));
        // Taken before the import, because the move removes these items from the source and the
        // comparisons below still need their values. The picture written above is on disk but in
        // no list, so the import has to look at the folder to avoid its name.
        const QList<ItemValues> all = itemsOf(source);
        const QList<ItemValues> taken{all[0], all[1]};
        const QStringList paths{source->getPhotoFilesPath() + "/one.jpg",
                                source->getPhotoFilesPath() + "/two.jpg"};
        bool sheetSeen = false;
        QObject::connect(&target->importPipeline(), &ImportPipeline::importFinished, [&] {
            sheetSeen = source->importPipeline().isExportingSessionOpen() || sheetSeen;
        });
        ASSERT_TRUE(importAndWait(target, paths, c.operation, taken));
        // The source album keeps a session open while another album takes items from it. It must
        // be closed once the taking album's job is over.
        EXPECT_FALSE(source->importPipeline().isExportingSessionOpen());
        ASSERT_EQ(target->dataListHandle()->getItemCount(), 2);
        EXPECT_EQ(item(target, 0, "File"), "one(1).jpg");
        // The item gets the number of its place in the new album, and its picture a free name,
        // while the annotations checked below come over unchanged.
        EXPECT_EQ(item(target, 0, "ID"), "1");
        for (const char *key :
             {"Star", "Description", "Keywords", "Latitude", "Longitude", "CaptureDate"})
            EXPECT_EQ(item(target, 0, key), all[0].value(QLatin1String(key))) << key;
        EXPECT_TRUE(QFileInfo::exists(
            AlbumPackage::pathIn(target->fileName(), AlbumPackage::kSizeThumbnail) +
            "/one(1).jpg"));
        EXPECT_EQ(source->dataListHandle()->getItemCount(), c.sourceItemsAfter);
        // Only the copy leaves the source picture in place.
        EXPECT_EQ(QFileInfo::exists(paths[0]), c.operation == 1);
        // What the source album holds now is what it saved.
        DataListHandle saved;
        ASSERT_TRUE(saved.openFromFile(
            AlbumPackage::pathIn(source->fileName(), AlbumPackage::kStudioPlist)));
        EXPECT_EQ(saved.getItemCount(), c.sourceItemsAfter);
        if (c.operation == 2) {
            // three.jpg was the third item and is now the first, so its ID must have been
            // renumbered to 1 in the saved file too.
            EXPECT_EQ(saved.getItemByIndex(QStringLiteral("File"), 0), "three.jpg");
            EXPECT_EQ(saved.getItemByIndex(QStringLiteral("ID"), 0), "1");
            EXPECT_FALSE(QFileInfo::exists(
                AlbumPackage::pathIn(source->fileName(), AlbumPackage::kSizePreview) + "/one.jpg"));
        }
    }
}

TEST_F(ImportTest, MovedItemStaysUnlessAllItsFilesLeft)
{
    // A RAW item moved with the JPEG-only treatment: the picture is copied, the RAW file stays,
    // so the source keeps the item.
    const QString folder = newFolder(QStringLiteral("albums"));
    const QString package = albumWithThreeItems(folder, QStringLiteral("RawSource"));
    // The content is no real RAW data. The item already has its picture, so this file only has to
    // be moved or left, and the test needs no dcraw.
    ASSERT_TRUE(
        TestSupport::writeFile(package + "/studio.data/size_full/raw/one.nef", "raw bytes"));
    // The plist is changed on disk before the album is opened, so the document loads the item as a
    // RAW item from the start.
    DataListHandle list;
    ASSERT_TRUE(list.openFromFile(package + "/studio.data/studio.plist"));
    list.setItemToValueByIndex(QStringLiteral("RawFile"), QStringLiteral("one.nef"), 0);
    list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Raw"), 0);
    ASSERT_TRUE(list.saveToFile(package + "/studio.data/studio.plist"));
    OVSDocument *source = open(package);
    OVSDocument *target = newAlbum(QStringLiteral("RawTarget"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    struct Case
    {
        int rawAnswer;
        int sourceItemsAfter;
        const char *targetType;
    };
    // The rows build on one another, as both albums live on through the loop. The first leaves the
    // RAW file and so the source item in place, still 3; the second takes that same item with its
    // RAW file and leaves 2. In the opposite order the item would be gone before the first
    // treatment could be tried.
    const Case cases[] = {{1, 3, ""}, {3, 2, "Raw"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rawAnswer);
        ScriptedQuestions *questions = script(target);
        questions->rawAnswer = c.rawAnswer;
        // Read again in each round instead of once, so the path and values match what the source
        // list holds at that moment.
        const ItemValues first = itemsOf(source).first();
        ASSERT_TRUE(importAndWait(target, {source->getPhotoFilesPath() + '/' + first.value("File")},
                                  2, QList<ItemValues>{first}));
        // script() installed a new object in this round, so its log counts the questions of this
        // job alone.
        EXPECT_EQ(questions->snapshot().treatmentAsks.size(), 1);
        EXPECT_EQ(source->dataListHandle()->getItemCount(), c.sourceItemsAfter);
        // The target keeps the item from the earlier round, so the new one is found at the end.
        const int last = target->dataListHandle()->getItemCount() - 1;
        EXPECT_EQ(item(target, last, "DataType"), QLatin1String(c.targetType));
        EXPECT_EQ(item(target, last, "RawFile").isEmpty(), c.rawAnswer == 1);
        // The RAW file stays in the source with treatment 1 and must have left it with treatment
        // 3.
        EXPECT_TRUE(QFileInfo::exists(package + "/studio.data/size_full/raw/one.nef") ==
                    (c.rawAnswer == 1));
    }
}

TEST_F(ImportTest, TwoAlbumsTakingFromOneShareItsSession)
{
    const QString folder = newFolder(QStringLiteral("albums"));
    OVSDocument *source = open(albumWithThreeItems(folder, QStringLiteral("Shared")));
    OVSDocument *first = newAlbum(QStringLiteral("First"));
    OVSDocument *second = newAlbum(QStringLiteral("Second"));
    // Checks the three pointers in one step, because the lines below use them all without looking
    // again.
    ASSERT_TRUE(source && first && second);
    script(first);
    script(second);
    const QList<ItemValues> all = itemsOf(source);
    const QString photos = source->getPhotoFilesPath() + '/';
    // Both jobs are started before either is waited for, so the two can overlap. The first one to
    // finish must not close the source's session while the other is still taking its item.
    ASSERT_TRUE(first->importPipeline().importFiles({photos + "one.jpg"}, QList{all[0]}, 2));
    ASSERT_TRUE(second->importPipeline().importFiles({photos + "two.jpg"}, QList{all[1]}, 2));
    // Waiting for the first job runs the shared event loop, so the second one also advances
    // meanwhile.
    ASSERT_TRUE(waitForJob(first));
    ASSERT_TRUE(waitForJob(second));
    EXPECT_FALSE(source->importPipeline().isExportingSessionOpen());
    // Two jobs took one item each, so 3 - 2 = 1 remains. A removal by an outdated index would
    // leave the wrong picture, which the next line would show.
    ASSERT_EQ(source->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(item(source, 0, "File"), "three.jpg");
    EXPECT_EQ(first->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(second->dataListHandle()->getItemCount(), 1);
}

// --- Job frame -------------------------------------------------------------------------------

TEST_F(ImportTest, CancelKeepsWhatWasDoneAndBusyRefusesASecondImport)
{
    const QString in = newFolder(QStringLiteral("in"));
    for (const char *name : {"a.jpg", "c.jpg", "d.jpg"})
        ASSERT_TRUE(writeJpeg(in + '/' + QLatin1String(name)));
    // In name order this PNG comes second, so its question appears after a.jpg and before c.jpg
    // and d.jpg.
    ASSERT_TRUE(writePng(in + "/b.png"));
    OVSDocument *document = newAlbum(QStringLiteral("Cancel"));
    ASSERT_NE(document, nullptr);
    ScriptedQuestions *questions = script(document);
    // With one load at a time, c.jpg is not already being worked on when the cancel comes, which
    // makes the result of exactly two items predictable.
    document->importPipeline().setParallelLoads(1);
    // The user presses Cancel while the JPEG question is up.
    questions->onJpegAsk = [document] {
        Worker::runOnMainThread([document] { document->actionCanelProcess(); });
    };
    Qt::HANDLE endThread = nullptr;
    QObject::connect(&document->importPipeline(), &ImportPipeline::importFinished,
                     [&] { endThread = QThread::currentThreadId(); });
    // Started without waiting, so the busy state and the refusal of a second import can be checked
    // while the job runs.
    ASSERT_TRUE(document->importPipeline().importFiles({in}, 1));
    EXPECT_TRUE(document->isBusyNow());
    EXPECT_FALSE(document->importPipeline().importFiles({in + "/c.jpg"}, 1));
    ASSERT_TRUE(waitForJob(document));
    // currentThreadId() is static and names the thread that executes this line, which is the one
    // running the test. The finished signal must have been delivered there and not in the worker.
    EXPECT_EQ(endThread, QCoreApplication::instance()->thread()->currentThreadId());
    // One beep for the whole run, with the refused second import and the cancel taken together.
    EXPECT_EQ(questions->snapshot().beeps, 1);
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 2);
    EXPECT_EQ(item(document, 0, "File"), "a.jpg");
    EXPECT_EQ(item(document, 1, "File"), "b.jpg");
    EXPECT_EQ(document->importPipeline().itemCountBeforeImporting(), 0);
    EXPECT_EQ(document->importPipeline().itemCountAfterImporting(), 2);
    DataListHandle saved;
    ASSERT_TRUE(
        saved.openFromFile(AlbumPackage::pathIn(document->fileName(), AlbumPackage::kStudioPlist)));
    EXPECT_EQ(saved.getItemCount(), 2);
    // The finished items were saved at the end of the cancelled job, so the document has no
    // unsaved changes.
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(ImportTest, FailedCopyOrPictureLeavesNothingBehind)
{
    const QString in = newFolder(QStringLiteral("in"));
    // Neighbouring pixels differ strongly, which JPEG compresses badly. That makes a large file
    // out of a moderate picture, while its reduced versions stay small.
    QImage big(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb((x * 7) ^ (y * 13), x * y, x + 3 * y));
    ASSERT_TRUE(big.save(in + "/big.jpg", "JPG", 95));
    // Makes sure that the file really exceeds the 100 KB limit set below. If it did not, the copy
    // would succeed and the test would check nothing.
    ASSERT_GT(QFileInfo(in + "/big.jpg").size(), 120 * 1024);
    // The first bytes are those of a JPEG, so the file passes for one until the attempt to decode
    // it fails.
    ASSERT_TRUE(TestSupport::writeFile(in + "/broken.jpg", "\xff\xd8\xff\xe0 not a picture"));
    ASSERT_TRUE(writeJpeg(in + "/fine.jpg"));
    OVSDocument *document = newAlbum(QStringLiteral("Failures"));
    ASSERT_NE(document, nullptr);
    ScriptedQuestions *questions = script(document);
    // Files above 100 KB cannot be written while the test runs: the copy of big.jpg fails,
    // while its small preview and thumbnail could be made.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    // Only the soft limit is lowered. A process may raise that again up to the unchanged hard
    // limit without special rights.
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is stored rather than asserted here. The limit holds for the whole process, and
    // an ASSERT that left the function now would keep it in force for the tests that follow.
    const bool done =
        importAndWait(document, {in + "/big.jpg", in + "/broken.jpg", in + "/fine.jpg"}, 1);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(done);
    EXPECT_EQ(questions->snapshot().failures, (QStringList{"big.jpg", "broken.jpg"}));
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(item(document, 0, "File"), "fine.jpg");
    // Neither a partial copy of big.jpg nor its preview or thumbnail may remain, although both
    // small files fit under the limit.
    EXPECT_EQ(albumFiles(document->fileName()),
              (QStringList{"studio.data/size_full/fine.jpg", "studio.data/size_preview/fine.jpg",
                           "studio.data/size_thumbnail/fine.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(in + "/big.jpg"));
}

// An older album may lack its size folders: the import makes them rather than failing every file.
TEST_F(ImportTest, AlbumWithoutSizeFoldersGetsThem)
{
    const QString in = newFolder(QStringLiteral("in"));
    ASSERT_TRUE(writeJpeg(in + "/fine.jpg"));
    OVSDocument *document = newAlbum(QStringLiteral("Older"));
    ASSERT_NE(document, nullptr);
    script(document);
    // The folders are removed after the album was created and opened, so it is the import that has
    // to make them again.
    ASSERT_TRUE(QDir(document->fileName() + "/studio.data/size_preview").removeRecursively());
    ASSERT_TRUE(QDir(document->fileName() + "/studio.data/size_thumbnail").removeRecursively());
    ASSERT_TRUE(importAndWait(document, {in + "/fine.jpg"}, 1));
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(albumFiles(document->fileName()),
              (QStringList{"studio.data/size_full/fine.jpg", "studio.data/size_preview/fine.jpg",
                           "studio.data/size_thumbnail/fine.jpg"}));
}

// --- Kinds of item ---------------------------------------------------------------------------

TEST_F(ImportTest, VideoStereoAndPanoramaItems)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")) ||
        !TestSupport::haveProgram(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const QString in = newFolder(QStringLiteral("in"));
    ASSERT_TRUE(writeClip(in + "/clip.mov"));
    ASSERT_TRUE(writeMpo(in + "/pair.mpo"));
    struct Panorama
    {
        const char *name;
        int width, height;
        const char *type;
    };
    // Both neighbours of the first row miss it in one dimension only: at the same height a width
    // of 4500 is not enough, and at the same width a height of 220 is too low. So neither a great
    // width nor a long shape alone makes a panorama.
    const Panorama panoramas[] = {{"wide.jpg", 4600, 1000, "Panorama"},
                                  {"flat.jpg", 4600, 220, ""},
                                  {"almost.jpg", 4500, 1000, ""}};
    for (const Panorama &p : panoramas)
        ASSERT_TRUE(writeJpeg(in + '/' + QLatin1String(p.name), p.width, p.height));
    OVSDocument *document = newAlbum(QStringLiteral("Kinds"));
    ASSERT_NE(document, nullptr);
    ScriptedQuestions *questions = script(document);
    questions->videoAnswer = 2;
    // The paths are listed one by one instead of passing the folder, because the checks below find
    // the items by this order: clip 0, pair 1, panoramas 2 to 4.
    ASSERT_TRUE(importAndWait(document,
                              {in + "/clip.mov", in + "/pair.mpo", in + "/wide.jpg",
                               in + "/flat.jpg", in + "/almost.jpg"},
                              1));
    EXPECT_TRUE(questions->snapshot().failures.isEmpty())
        << questions->snapshot().failures.join(',').toStdString();
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 5);

    // ffprobe measures the clip independently, so the expected values do not come from the code
    // that is being tested.
    const Task::Result probe =
        Task::run(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height:format=duration", "-of", "json", in + "/clip.mov"},
                  30000);
    ASSERT_TRUE(probe.ok());
    const QJsonObject facts = QJsonDocument::fromJson(probe.standardOutput).object();
    const QJsonObject stream = facts.value("streams").toArray().first().toObject();
    EXPECT_EQ(item(document, 0, "File"), "clip.jpg");
    EXPECT_EQ(item(document, 0, "DataType"), "Video");
    EXPECT_EQ(item(document, 0, "VideoFile"), "clip.mov");
    EXPECT_EQ(item(document, 0, "VideoWidth"), QString::number(stream.value("width").toInt()));
    EXPECT_EQ(item(document, 0, "VideoHeight"), QString::number(stream.value("height").toInt()));
    // ffprobe writes the duration as a string in its JSON, so it is read as text first and then
    // converted; a clip of 4 s gives 4.00.
    EXPECT_EQ(
        item(document, 0, "VideoDuration"),
        FormatFixed(facts.value("format").toObject().value("duration").toString().toDouble(), 2));
    EXPECT_EQ(item(document, 0, "VideoSize"), QString::number(QFileInfo(in + "/clip.mov").size()));
    // The item's own width is that of the still picture clip.jpg, while the clip's dimensions are
    // kept under the Video keys.
    EXPECT_EQ(item(document, 0, "Width"), "160");
    EXPECT_TRUE(QFileInfo::exists(in + "/clip.mov"));

    EXPECT_EQ(item(document, 1, "File"), "pair.jpg");
    EXPECT_EQ(item(document, 1, "DataType"), "Stereo");
    EXPECT_EQ(item(document, 1, "StereoFile"), "pair.mpo");
    const QImage left(document->getPhotoFilesPath() + "/pair.jpg");
    ASSERT_FALSE(left.isNull());
    // JPEG is lossy, so the red channel is close to 255 but need not reach it. The blue picture
    // would give a value near 0.
    EXPECT_GT(qRed(left.pixel(10, 10)), 200); // the left picture is the red one
    EXPECT_TRUE(QFileInfo::exists(document->getStereoFilesPath() + "/pair.mpo"));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(item(document, 2 + i, "DataType"), QLatin1String(panoramas[i].type))
            << panoramas[i].name;
    // Without EXIF the capture date is the file's date.
    EXPECT_EQ(item(document, 2, "CaptureDate"),
              localDate(QFileInfo(in + "/wide.jpg").lastModified()));
}

// --- Re-import and keywords ------------------------------------------------------------------

TEST_F(ImportTest, ReimportReplacesThePictureAndTrashesTheOriginal)
{
    const QString folder = newFolder(QStringLiteral("albums"));
    const QString package = albumWithThreeItems(folder, QStringLiteral("Reimport"));
    ASSERT_TRUE(TestSupport::writeFile(package + "/non-photo.files/one.mov", "clip bytes"));
    // The first item is turned into a video item on disk before the album is opened, so the
    // re-import has a companion file to get rid of.
    DataListHandle list;
    ASSERT_TRUE(list.openFromFile(package + "/studio.data/studio.plist"));
    list.setItemToValueByIndex(QStringLiteral("VideoFile"), QStringLiteral("one.mov"), 0);
    list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Video"), 0);
    ASSERT_TRUE(list.saveToFile(package + "/studio.data/studio.plist"));
    // Makes the parent of the trash folder in the test home, where the check at the end looks for
    // the discarded files.
    QDir().mkpath(AppTestEnvironment::home() + "/.local/share");
    OVSDocument *document = open(package);
    ASSERT_NE(document, nullptr);
    // Counts from 1, so this selects the item that is read at index 0 below.
    document->setCurrentItem(1);
    const QString in = newFolder(QStringLiteral("in"));
    ASSERT_TRUE(writeJpeg(in + "/new.jpg", 120, 80));
    // Runs to its end within the call. The checks follow at once, without waiting for a job.
    document->importPipeline().reimportCurrentFile(in + "/new.jpg");
    EXPECT_EQ(item(document, 0, "File"), "new.jpg");
    EXPECT_EQ(item(document, 0, "DataType"), "");
    EXPECT_EQ(item(document, 0, "VideoFile"), "");
    EXPECT_EQ(item(document, 0, "Width"), "120");
    // What the user entered must survive the exchange of the picture, while the type and the video
    // fields are reset.
    for (const char *kept : {"Star", "Description", "Keywords", "Latitude"})
        EXPECT_FALSE(item(document, 0, kept).isEmpty()) << kept;
    EXPECT_FALSE(QFileInfo::exists(package + "/non-photo.files/one.mov"));
    const QString trash = AppTestEnvironment::home() + "/.local/share/Trash/files";
    // The old picture and the old clip should both be there. The test asks for at least two names
    // containing "one", because the trash may rename a file whose name is taken and may hold files
    // from other tests.
    EXPECT_TRUE(QDir(trash).entryList(QDir::Files).filter("one").size() >= 2)
        << QDir(trash).entryList().join(',').toStdString();
    EXPECT_TRUE(QFileInfo::exists(in + "/new.jpg"));
}

TEST_F(ImportTest, LibraryValuesAndItemsOfAClosedAlbum)
{
    const QString in = newFolder(QStringLiteral("in"));
    ASSERT_TRUE(writeJpeg(in + "/lib.jpg"));
    // An item of an album that is not open: the picture comes as a plain file with its values,
    // copied even by a move, since that album still names it.
    const QString closed =
        albumWithThreeItems(newFolder(QStringLiteral("albums")), QStringLiteral("Closed"));
    OVSDocument *document = newAlbum(QStringLiteral("Library"));
    ASSERT_NE(document, nullptr);
    script(document);
    bool followedUp = false;
    // The callback works once: after the job it must have run and been cleared, so that a later
    // import does not call it again.
    document->importPipeline().setDidFinishImporting([&] { followedUp = true; });
    // The entries match the paths by position. The first has neither ID nor File and carries the
    // values of a library picture; the second has both and so describes an item of an album.
    const QList<ItemValues> info{
        {{"CaptureDate", "2001-02-03 04:05:06"},
         {"Latitude", "-33.865000"},
         {"Description", "Harbour"},
         {"Keywords", "Sydney;Bridge"},
         {"Star", "1"}},
        {{"ID", "1"}, {"File", "one.jpg"}, {"Star", "1"}, {"Description", "Louvre at night"}}};
    ASSERT_TRUE(importAndWait(
        document, {in + "/lib.jpg", closed + "/studio.data/size_full/one.jpg"}, 2, info));
    EXPECT_TRUE(followedUp);
    EXPECT_FALSE(document->importPipeline().hasDidFinishImporting());
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 2);
    // The date passed in takes precedence over the file's own date, which would otherwise be used
    // for a picture without EXIF.
    EXPECT_EQ(item(document, 0, "CaptureDate"), "2001-02-03 04:05:06");
    EXPECT_EQ(item(document, 0, "Latitude"), "-33.865000");
    EXPECT_EQ(item(document, 0, "Description"), "Harbour");
    EXPECT_EQ(item(document, 0, "Keywords"), "Sydney;Bridge");
    EXPECT_EQ(item(document, 0, "Star"), ""); // a library import brings no star
    // Keywords that arrive with an item are also added to the document's own keywords.
    EXPECT_TRUE(document->keywords().contains("Bridge"));
    EXPECT_EQ(item(document, 1, "File"), "one.jpg");
    // Unlike the library picture, an album item keeps its star.
    EXPECT_EQ(item(document, 1, "Star"), "1");
    EXPECT_EQ(item(document, 1, "Description"), "Louvre at night");
    EXPECT_TRUE(QFileInfo::exists(closed + "/studio.data/size_full/one.jpg"));
}

// The only import test that leaves the real dialogs in place, so no script() call belongs here. It
// checks that they open and can be answered while the job is held up.
TEST_F(ImportTest, RealDialogsAskOnTheMainThreadWhileTheJobWaits)
{
    const QString in = newFolder(QStringLiteral("in"));
    ASSERT_TRUE(writePng(in + "/a.png"));
    ASSERT_TRUE(writePng(in + "/b.png"));
    ASSERT_TRUE(TestSupport::writeFile(in + "/c.jpg", "not a picture"));
    OVSDocument *document = newAlbum(QStringLiteral("Dialogs"));
    ASSERT_NE(document, nullptr);
    // The panels run their own modal loop, so the answers come from a timer inside it: the
    // JPEG question gets its third button (a copy of every further image), the failure alert OK.
    QStringList texts;
    bool jobWaited = true;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer also fires when no alert is open, before, between and after the two. Such a
        // tick must do nothing, or it would add to texts and shift the choice of button.
        const auto open = Alerts::openAlerts();
        if (open.isEmpty())
            return;
        texts.append(open.first()->text() + QLatin1Char('\n') + open.first()->informativeText());
        jobWaited = jobWaited && document->threadWorker() != nullptr;
        // texts already contains this alert, so a size of 1 means the first one. Its third button
        // has index 2; the later failure alert gets index 0.
        Alerts::pressButton(open.first(), texts.size() == 1 ? 2 : 0);
    });
    // Has to run before the import starts, because once a dialog is up nothing else in this test
    // would answer it.
    answer.start(20);
    ASSERT_TRUE(document->importPipeline().importFiles({in}, 1));
    ASSERT_TRUE(waitForJob(document));
    answer.stop();
    // Two PNG files but one question, as the first answer covers b.png too. The second text is the
    // report about c.jpg.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains("a.png"));
    EXPECT_TRUE(texts[1].contains("c.jpg"));
    EXPECT_TRUE(jobWaited);
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 2);
    EXPECT_EQ(item(document, 1, "File"), "b.jpg");
}

TEST(ItemLoaderKeywords, SlotsTakeNewKeywordsUntilFull)
{
    struct Case
    {
        const char *name;
        int used;
        QStringList keywords;
        int addedSlots;
    };
    // In the first row the empty keyword is ignored and k1 is there already, so only two slots are
    // filled. With 49 slots used just the first new keyword finds room, and with 50 used both are
    // dropped without the list growing.
    const Case cases[] = {
        {"free slots", 3, {"Paris", "Louvre", "", "k1"}, 2},
        {"all full", 50, {"Paris", "Louvre"}, 0},
        {"one free", 49, {"Paris", "Louvre"}, 1},
    };
    for (const Case &c : cases) {
        QStringList slotList(50);
        for (int i = 0; i < c.used; ++i)
            slotList[i] = QStringLiteral("k%1").arg(i + 1);
        // loadKeywords changes the list it is given, so a copy is kept for counting the slots that
        // differ afterwards.
        const QStringList before = slotList;
        ItemLoader::loadKeywords(slotList, c.keywords);
        int added = 0;
        for (int i = 0; i < 50; ++i)
            added += slotList[i] != before[i];
        EXPECT_EQ(added, c.addedSlots) << c.name;
        EXPECT_EQ(slotList.size(), 50) << c.name;
    }
    // Semicolons at the start, at the end or doubled must not produce empty keywords.
    EXPECT_EQ(ItemLoader::keywordParts(QStringLiteral(";Paris;;Louvre;")),
              (QStringList{"Paris", "Louvre"}));
}

} // namespace
