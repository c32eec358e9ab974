#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumCreation.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/import/AlbumToolCommands.h"
#include "app/import/CameraImportRules.h"
#include "app/import/CameraWindow.h"
#include "app/package/AlbumPackage.h"
#include "platform/CameraDevices.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <utime.h>

namespace {

using AppTestEnvironment::newFolder;

const QString kMay1 = QStringLiteral("2008:05:01 00:00:00");
const QString kApril30 = QStringLiteral("2008:04:30 23:59:59");

// Photos with the capture dates exiftool wrote, made once: fixture copies of a real camera's
// pictures, and one without any EXIF.
struct SourcePhotos
{
    QString folder;
    QString withDate(const QString &date) const
    {
        return folder + QLatin1Char('/') +
               QString(date)
                   .replace(QLatin1Char(':'), QLatin1Char('-'))
                   .replace(QLatin1Char(' '), QLatin1Char('_')) +
               QStringLiteral(".jpg");
    }
    QString noExif() const { return TestSupport::fixture(QStringLiteral("photos/no_exif.jpg")); }
};

const SourcePhotos &sources()
{
    static SourcePhotos photos = [] {
        SourcePhotos made{newFolder(QStringLiteral("camera-sources"))};
        for (const QString &date : {kMay1, kApril30, QStringLiteral("2008:05:30 15:56:01")}) {
            const QString target = made.withDate(date);
            QFile::copy(TestSupport::fixture(QStringLiteral("photos/Canon_40D.jpg")), target);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
            Task::run(QStringLiteral("exiftool"),
                      {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                       QStringLiteral("-DateTimeOriginal=") + date,
                       QStringLiteral("-CreateDate=") + date, target},
                      60000);
        }
        return made;
    }();
    return photos;
}

// A card: files placed by their path under DCIM, writable so that the camera may delete them.
QString makeCard(const QMap<QString, QString> &files)
{
    const QString card = newFolder(QStringLiteral("card"));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString target = card + QStringLiteral("/DCIM/") + it.key();
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(it.value(), target)) << qPrintable(it.value());
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
    return card;
}

void useFolderCameras(const QStringList &cards)
{
    qputenv("ORVO_FOLDER_CAMERAS", cards.join(QLatin1Char(':')).toUtf8());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList cardFiles(const QString &card)
{
    QStringList files;
    for (const QString &sub : entries(card + QStringLiteral("/DCIM")))
        for (const QString &name : entries(card + QStringLiteral("/DCIM/") + sub))
            files.append(sub + QLatin1Char('/') + name);
    return files;
}

// --- The camera layer beside gphoto2 ----------------------------------------------------------

TEST(CameraDevices, DirectoryCameraListsWhatGphoto2Lists)
{
    const SourcePhotos &photos = sources();
    const QString card = makeCard({{"100CANON/IMG_0001.JPG", photos.withDate(kMay1)},
                                   {"100CANON/IMG_0002.JPG", photos.noExif()},
                                   {"101CANON/IMG_0001.JPG", photos.withDate(kApril30)},
                                   {"101CANON/sub/IMG_0009.JPG", photos.noExif()}});
    useFolderCameras({card});
    const QList<CameraDevice> cameras = CameraDevices::connectedCameras();
    ASSERT_FALSE(cameras.isEmpty());
    const CameraDevice &camera = cameras.last();
    EXPECT_EQ(camera.model, QStringLiteral("Directory Browse"));
    EXPECT_EQ(camera.port, QStringLiteral("disk:") + card);

    CameraConnection connection;
    ASSERT_TRUE(connection.open(camera)) << connection.errorMessage().toStdString();
    bool ok = false;
    QStringList ours;
    for (const CameraEntry &entry : connection.listEntries(&ok)) {
        ours.append(entry.folder + QLatin1Char('/') + entry.name);
        EXPECT_EQ(entry.size, QFileInfo(card + entry.folder + '/' + entry.name).size());
    }
    EXPECT_TRUE(ok);

    const Task::Result peer = Task::run(
        QStringLiteral("gphoto2"),
        {QStringLiteral("--camera"), QStringLiteral("Directory Browse"), QStringLiteral("--port"),
         QStringLiteral("disk:") + card, QStringLiteral("--list-files")},
        60000);
    ASSERT_TRUE(peer.ok());
    QStringList theirs;
    QString folder;
    static const QRegularExpression folderLine(QStringLiteral("in folder '(.*)'\\.$"));
    static const QRegularExpression fileLine(QStringLiteral("^#\\d+\\s+(\\S+)"));
    for (const QString &line : QString::fromUtf8(peer.standardOutput).split(QLatin1Char('\n'))) {
        if (const auto match = folderLine.match(line); match.hasMatch())
            folder = match.captured(1);
        else if (const auto file = fileLine.match(line); file.hasMatch())
            theirs.append(folder + QLatin1Char('/') + file.captured(1));
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.size(), 4);
}

TEST(CameraDevices, DownloadIsWholeOrNothingAndNeverReplaces)
{
    const QString card = makeCard({{"100CANON/IMG_0001.JPG", sources().noExif()}});
    const QString cardFile = card + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG");
    const QDateTime cameraTime(QDate(2007, 1, 2), QTime(3, 4, 5), Qt::UTC);
    struct utimbuf times
    {
        cameraTime.toSecsSinceEpoch(), cameraTime.toSecsSinceEpoch()
    };
    ASSERT_EQ(::utime(QFile::encodeName(cardFile).constData(), &times), 0);
    useFolderCameras({card});
    const CameraDevice camera = CameraDevices::connectedCameras().last();
    CameraConnection connection;
    ASSERT_TRUE(connection.open(camera));
    const QList<CameraEntry> listed = connection.listEntries();
    ASSERT_EQ(listed.size(), 1);
    const QString staging = newFolder(QStringLiteral("staging"));

    ASSERT_TRUE(connection.download(listed[0], staging, QStringLiteral("IMG_0001.JPG")));
    EXPECT_EQ(TestSupport::readFile(staging + QStringLiteral("/IMG_0001.JPG")),
              TestSupport::readFile(cardFile));
    EXPECT_EQ(QFileInfo(staging + QStringLiteral("/IMG_0001.JPG")).lastModified().toUTC(),
              cameraTime);

    struct Case
    {
        const char *name;
        CameraEntry entry;
        QString target;
    };
    CameraEntry wrongSize = listed[0];
    wrongSize.size += 1;
    CameraEntry gone = listed[0];
    gone.name = QStringLiteral("IMG_0404.JPG");
    const Case failures[] = {
        {"the name is taken", listed[0], QStringLiteral("IMG_0001.JPG")},
        {"the size differs from the camera's", wrongSize, QStringLiteral("other.JPG")},
        {"the file is gone", gone, QStringLiteral("IMG_0404.JPG")},
    };
    for (const Case &c : failures) {
        EXPECT_FALSE(connection.download(c.entry, staging, c.target)) << c.name;
        EXPECT_FALSE(connection.errorMessage().isEmpty()) << c.name;
        EXPECT_EQ(entries(staging), QStringList{QStringLiteral("IMG_0001.JPG")}) << c.name;
        EXPECT_EQ(entries(QFileInfo(staging).absolutePath()).filter(QStringLiteral(".orvo")),
                  QStringList())
            << c.name;
    }
    EXPECT_EQ(TestSupport::readFile(staging + QStringLiteral("/IMG_0001.JPG")),
              TestSupport::readFile(cardFile));

    EXPECT_TRUE(connection.erase(listed[0]));
    EXPECT_FALSE(QFileInfo::exists(cardFile));
}

// --- The rules -------------------------------------------------------------------------------

TEST(CameraImportRules, SkipOrderAndTheDayBoundary)
{
    const QString package = newFolder(QStringLiteral("rules")) + QStringLiteral("/A.album");
    const AlbumFolders album = AlbumFolders::forPackage(package);
    for (const QString &path : {album.photos + "/IMG_0001.JPG", album.raw + "/IMG_0002.CR2",
                                album.nonPhoto + "/MVI_0003.MOV", album.stereo + "/DSC_0004.MPO"})
        ASSERT_TRUE(TestSupport::writeFile(path, "x"));

    CameraImportOptions none;
    none.neverDownloadExistingFiles = false;
    CameraImportOptions existing;
    CameraImportOptions rawAndExisting;
    rawAndExisting.neverDownloadRawFiles = true;
    CameraImportOptions video;
    video.neverDownloadVideoFiles = true;
    video.neverDownloadExistingFiles = false;
    CameraImportOptions older;
    older.neverDownloadOlderFiles = true;
    older.neverDownloadExistingFiles = false;
    older.olderThreshold = CameraOlderThreshold(QDate(2008, 5, 1));
    EXPECT_EQ(older.olderThreshold, kMay1);

    struct Case
    {
        const char *what;
        QString name;
        QString date;
        CameraImportOptions options;
        CameraSkip expected;
        bool dateAsked;
    };
    const Case cases[] = {
        {"nothing on", "IMG_0001.JPG", kApril30, none, CameraSkip::None, false},
        {"JPEG in the photos folder", "IMG_0001.JPG", "", existing, CameraSkip::Existing, false},
        {"RAW in the raw folder", "IMG_0002.CR2", "", existing, CameraSkip::Existing, false},
        {"video in non-photo.files", "MVI_0003.MOV", "", existing, CameraSkip::Existing, false},
        {"stereo in the stereo folder", "DSC_0004.MPO", "", existing, CameraSkip::Existing, false},
        {"a JPEG name only elsewhere", "IMG_0002.JPG", "", existing, CameraSkip::None, false},
        {"RAW rule before the existing rule", "IMG_0002.CR2", "", rawAndExisting, CameraSkip::Raw,
         false},
        {"video rule", "MVI_0003.MOV", "", video, CameraSkip::Video, false},
        {"taken the evening before", "IMG_0009.JPG", kApril30, older, CameraSkip::Older, true},
        {"taken at midnight of the day", "IMG_0009.JPG", kMay1, older, CameraSkip::None, true},
        {"no EXIF date", "IMG_0009.JPG", "", older, CameraSkip::None, true},
    };
    for (const Case &c : cases) {
        bool asked = false;
        const CameraSkip skip = CameraSkipReason(
            c.name,
            [&] {
                asked = true;
                return c.date;
            },
            c.options, album);
        EXPECT_EQ(int(skip), int(c.expected)) << c.what;
        EXPECT_EQ(asked, c.dateAsked) << c.what;
    }
}

TEST(CameraImportRules, CaptureDateFromTheCamerasExifBlock)
{
    const SourcePhotos &photos = sources();
    const QString card = makeCard(
        {{"100CANON/A.JPG", photos.withDate(kApril30)}, {"100CANON/B.JPG", photos.noExif()}});
    useFolderCameras({card});
    CameraConnection connection;
    ASSERT_TRUE(connection.open(CameraDevices::connectedCameras().last()));
    const QList<CameraEntry> listed = connection.listEntries();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(ExifCaptureDate(connection.exifData(listed[0])), kApril30);
    EXPECT_EQ(ExifCaptureDate(connection.exifData(listed[1])), QString());
    EXPECT_EQ(ExifCaptureDate(QByteArray("garbage")), QString());
}

// --- The window over a real album -------------------------------------------------------------

class CameraWindowTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumToolCommands::install(*controller);
    }

    void TearDown() override
    {
        AppFixture::TearDown();
        qunsetenv("ORVO_FOLDER_CAMERAS");
    }

    OVSDocument *album(const QMap<QString, QByteArray> &files = {})
    {
        const QString package = AlbumFixture::write(newFolder(QStringLiteral("albums")),
                                                    QStringLiteral("Trip"), {}, files);
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        AppTestEnvironment::runPendingTimers();
        // Whatever the opening started (a job, its sheet) ends before the commands are used.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !document->isBusyNow(); }));
        return document;
    }

    static CameraWindow *openWindow(OVSDocument *document)
    {
        AlbumToolCommands::of(*document).actionDoCameraImport();
        CameraWindow *window = AlbumToolCommands::of(*document).cameraWindow();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !window->isListing(); },
                                           std::chrono::milliseconds(60000)));
        return window;
    }

    static QString staging(OVSDocument *document)
    {
        return AlbumPackage::pathIn(document->fileName(), AlbumPackage::kPreflightFiles);
    }

    // Until the download and the import after it have ended (an alert, when one comes, stays).
    static bool waitForImport(OVSDocument *document, CameraWindow *window)
    {
        return TestSupport::waitUntil(
            [&] {
                return !window->isImporting() && !window->isVisible() &&
                       document->threadWorker() == nullptr &&
                       (!Alerts::openAlerts().isEmpty() || !QFileInfo::exists(staging(document)));
            },
            std::chrono::milliseconds(120000));
    }

    static QStringList itemFiles(OVSDocument *document)
    {
        QStringList files;
        const DataListHandle &list = *document->dataListHandle();
        for (int i = 0; i < list.getItemCount(); ++i)
            files.append(list.getItemByIndex(QStringLiteral("File"), i));
        return files;
    }
};

TEST_F(CameraWindowTest, SkipsExistingAndOlderPicturesAndErasesOnlyWhatItDownloaded)
{
    const SourcePhotos &photos = sources();
    QMap<QString, QString> files;
    for (int i = 1; i <= 10; ++i)
        files.insert(QStringLiteral("100CANON/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                     photos.withDate(QStringLiteral("2008:05:30 15:56:01")));
    files.insert(QStringLiteral("101CANON/EVE.JPG"), photos.withDate(kApril30));
    files.insert(QStringLiteral("101CANON/MIDNIGHT.JPG"), photos.withDate(kMay1));
    files.insert(QStringLiteral("101CANON/NOEXIF.JPG"), photos.noExif());
    const QString card = makeCard(files);
    // The camera's clock gives the file time of a picture without EXIF.
    const QDateTime cameraTime(QDate(2007, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    struct utimbuf times
    {
        cameraTime.toSecsSinceEpoch(), cameraTime.toSecsSinceEpoch()
    };
    ::utime(QFile::encodeName(card + QStringLiteral("/DCIM/101CANON/NOEXIF.JPG")).constData(),
            &times);
    useFolderCameras({card});
    OVSDocument *document = album({{"studio.data/size_full/IMG_0002.JPG", "old"},
                                   {"studio.data/size_full/IMG_0005.JPG", "old"},
                                   {"studio.data/size_full/IMG_0009.JPG", "old"}});
    CameraWindow *window = openWindow(document);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->popupCameras->currentText(), QStringLiteral("Directory Browse"));
    EXPECT_EQ(window->labelPhotoCount->text(), QStringLiteral("13"));
    EXPECT_TRUE(window->checkNeverDownloadExistingFiles->isChecked());
    EXPECT_FALSE(window->checkNeverDownloadOlderFiles->isChecked());

    window->datePicker->setDate(QDate(2008, 5, 1));
    EXPECT_TRUE(window->checkNeverDownloadOlderFiles->isChecked());
    window->checkEraseCameraContents->setChecked(true);
    window->buttonContinue->click();
    EXPECT_FALSE(window->buttonContinue->isEnabled());
    ASSERT_TRUE(waitForImport(document, window));
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());

    QStringList expected = {"IMG_0001.JPG", "IMG_0003.JPG", "IMG_0004.JPG",
                            "IMG_0006.JPG", "IMG_0007.JPG", "IMG_0008.JPG",
                            "IMG_0010.JPG", "MIDNIGHT.JPG", "NOEXIF.JPG"};
    QStringList got = itemFiles(document);
    got.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(cardFiles(card), (QStringList{"100CANON/IMG_0002.JPG", "100CANON/IMG_0005.JPG",
                                            "100CANON/IMG_0009.JPG", "101CANON/EVE.JPG"}));
    const int noExif = int(itemFiles(document).indexOf(QStringLiteral("NOEXIF.JPG")));
    EXPECT_EQ(document->dataListHandle()->getItemByIndex(QStringLiteral("CaptureDate"), noExif),
              QStringLiteral("2007-01-02 03:04:05"));
    EXPECT_EQ(window->labelPhotoCount->text(), QStringLiteral("0"));
}

TEST_F(CameraWindowTest, EqualNamesInTwoFoldersBecomeTwoItemsBesideALeftover)
{
    const SourcePhotos &photos = sources();
    const QString card = makeCard({{"100CANON/IMG_0001.JPG", photos.withDate(kMay1)},
                                   {"101CANON/IMG_0001.JPG", photos.noExif()}});
    useFolderCameras({card});
    const QByteArray leftover = TestSupport::readFile(photos.withDate(kApril30));
    OVSDocument *document = album();
    const QString package = document->fileName();
    // What an interrupted download left in the staging folder.
    ASSERT_TRUE(
        TestSupport::writeFile(staging(document) + QStringLiteral("/IMG_0001.JPG"), leftover));

    CameraWindow *window = openWindow(document);
    window->buttonContinue->click();
    ASSERT_TRUE(waitForImport(document, window));

    QStringList got = itemFiles(document);
    got.sort();
    EXPECT_EQ(got, (QStringList{"IMG_0001(1).JPG", "IMG_0001(2).JPG", "IMG_0001.JPG"}));
    QList<QByteArray> bytes;
    for (const QString &file : got)
        bytes.append(
            TestSupport::readFile(package + QStringLiteral("/studio.data/size_full/") + file));
    QList<QByteArray> wanted = {leftover, TestSupport::readFile(photos.withDate(kMay1)),
                                TestSupport::readFile(photos.noExif())};
    std::sort(bytes.begin(), bytes.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(bytes, wanted);
    EXPECT_EQ(cardFiles(card).size(), 2); // erase was off
}

TEST_F(CameraWindowTest, CancelAfterTwoErasesOnlyThoseAndLeavesNoPartialFile)
{
    QMap<QString, QString> files;
    for (int i = 1; i <= 6; ++i)
        files.insert(QStringLiteral("100CANON/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                     sources().noExif());
    const QString card = makeCard(files);
    useFolderCameras({card});
    OVSDocument *document = album();
    CameraWindow *window = openWindow(document);
    window->setAfterEntryHook([window](int handled) {
        if (handled == 2)
            Worker::runOnMainThread([window] { window->buttonCancel->click(); });
    });
    window->checkEraseCameraContents->setChecked(true);
    window->buttonContinue->click();
    ASSERT_TRUE(waitForImport(document, window));
    EXPECT_TRUE(window->lastReport().cancelled);
    EXPECT_EQ(itemFiles(document), (QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_EQ(cardFiles(card), (QStringList{"100CANON/IMG_0003.JPG", "100CANON/IMG_0004.JPG",
                                            "100CANON/IMG_0005.JPG", "100CANON/IMG_0006.JPG"}));
    EXPECT_FALSE(QFileInfo::exists(staging(document)));
    EXPECT_EQ(entries(document->fileName()).filter(QStringLiteral(".orvo")), QStringList());
}

TEST_F(CameraWindowTest, FilesThatFailAreNamedAndKeptOnTheCamera)
{
    const QString card = makeCard({{"100CANON/IMG_0001.JPG", sources().noExif()},
                                   {"100CANON/IMG_0002.JPG", sources().noExif()},
                                   {"100CANON/IMG_0003.JPG", sources().noExif()}});
    useFolderCameras({card});
    OVSDocument *document = album();
    CameraWindow *window = openWindow(document);
    ASSERT_EQ(window->labelPhotoCount->text(), QStringLiteral("3"));
    // Gone after the listing; and two names a camera must never be trusted with.
    ASSERT_TRUE(QFile::remove(card + QStringLiteral("/DCIM/100CANON/IMG_0002.JPG")));
    QList<CameraEntry> listed;
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG", "a/b", "..", "IMG_0003.JPG"})
        listed.append({QStringLiteral("/DCIM/100CANON"), QLatin1String(name), -1, 0});
    window->replaceEntries(0, listed);
    window->checkEraseCameraContents->setChecked(true);
    window->buttonContinue->click();
    ASSERT_TRUE(waitForImport(document, window));

    const QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    const QString message = alerts.first()->informativeText();
    for (const char *named : {"IMG_0002.JPG", "a/b", ".."})
        EXPECT_TRUE(message.contains(QLatin1String(named))) << named << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("IMG_0001.JPG")));
    EXPECT_TRUE(itemFiles(document).isEmpty()); // nothing is imported before the alert is read
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return document->threadWorker() == nullptr && !QFileInfo::exists(staging(document));
        },
        std::chrono::milliseconds(60000)));
    EXPECT_EQ(itemFiles(document), (QStringList{"IMG_0001.JPG", "IMG_0003.JPG"}));
    EXPECT_TRUE(cardFiles(card).isEmpty());
    EXPECT_EQ(entries(QFileInfo(document->fileName()).absolutePath()),
              QStringList{QStringLiteral("Trip.album")});
}

TEST_F(CameraWindowTest, SecondCameraShowsItsCountAndGivesItsFiles)
{
    const QString first = makeCard({{"100CANON/A.JPG", sources().noExif()}});
    const QString second =
        makeCard({{"100NIKON/B.JPG", sources().noExif()}, {"100NIKON/C.JPG", sources().noExif()}});
    useFolderCameras({first, second});
    OVSDocument *document = album();
    CameraWindow *window = openWindow(document);
    ASSERT_EQ(window->popupCameras->count(), 2);
    EXPECT_EQ(window->popupCameras->itemText(1),
              QStringLiteral("Directory Browse (disk:%1)").arg(second));
    EXPECT_EQ(window->labelPhotoCount->text(), QStringLiteral("1"));
    window->popupCameras->setCurrentIndex(1);
    window->onChangeCamera(1);
    EXPECT_EQ(window->labelPhotoCount->text(), QStringLiteral("2"));
    window->buttonContinue->click();
    ASSERT_TRUE(waitForImport(document, window));
    EXPECT_EQ(itemFiles(document), (QStringList{"B.JPG", "C.JPG"}));
}

TEST_F(CameraWindowTest, NoCameraLeavesOnlyCancel)
{
    useFolderCameras({});
    OVSDocument *document = album();
    CameraWindow *window = openWindow(document);
    if (CameraDevices::connectedDeviceCount() > 0)
        GTEST_SKIP() << "a real camera is connected to this machine";
    EXPECT_EQ(window->popupCameras->currentText(), LocalizedString(QStringLiteral("NoCamera")));
    EXPECT_EQ(window->labelPhotoCount->text(), QStringLiteral("0"));
    EXPECT_FALSE(window->buttonContinue->isEnabled());
    window->buttonCancel->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(staging(document)));

    // The start window's camera import says so instead of asking for a name.
    QStringList alerts;
    controller->albumCreation().setAlertRunner(
        [&](const QString &title, const QString &, bool, std::function<void()> done) {
            alerts.append(title);
            if (done)
                done();
        });
    controller->albumCreation().actionCameraImportToAlbum();
    EXPECT_EQ(alerts, QStringList{LocalizedString(QStringLiteral("NoCamera"))});
}

TEST_F(CameraWindowTest, NewAlbumFromTheStartWindowDownloadsAtOnceAndErases)
{
    const QString card = makeCard({{"100CANON/IMG_0001.JPG", sources().noExif()},
                                   {"100CANON/IMG_0002.JPG", sources().withDate(kMay1)}});
    useFolderCameras({card});
    const QString place = newFolder(QStringLiteral("new")) + QStringLiteral("/From Camera");
    controller->albumCreation().setPanelRunner(
        [&](const AlbumCreation::PanelRequest &request,
            std::function<void(const AlbumCreation::PanelAnswer &)> done) {
            EXPECT_TRUE(request.cameraAccessory);
            done({true, place, true});
        });
    controller->albumCreation().actionCameraImportToAlbum();
    ASSERT_EQ(controller->documents().size(), 1);
    OVSDocument *document = controller->documents().first();
    CameraWindow *window = AlbumToolCommands::of(*document).cameraWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return window->isImporting() || !itemFiles(document).isEmpty(); },
        std::chrono::milliseconds(60000)));
    ASSERT_TRUE(waitForImport(document, window));
    EXPECT_EQ(itemFiles(document), (QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_TRUE(cardFiles(card).isEmpty());
}

TEST_F(CameraWindowTest, ClosingTheAlbumDuringADownloadAsksThenStopsIt)
{
    QMap<QString, QString> files;
    for (int i = 1; i <= 4; ++i)
        files.insert(QStringLiteral("100CANON/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                     sources().noExif());
    const QString card = makeCard(files);
    useFolderCameras({card});
    OVSDocument *document = album();
    const QString package = document->fileName();
    CameraWindow *window = openWindow(document);
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    const auto unblock = qScopeGuard([&] { release = true; });
    window->setAfterEntryHook([&](int handled) {
        if (handled != 1)
            return;
        reached = true;
        while (!release.load())
            QThread::msleep(5);
    });
    window->buttonContinue->click();
    std::optional<bool> closed;
    document->canCloseDocument([&](bool result) { closed = result; });
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return reached.load() && !Alerts::openAlerts().isEmpty(); },
                               TestSupport::kFailureCap));
    EXPECT_FALSE(closed.has_value());
    Alerts::pressButton(Alerts::openAlerts().first(), 0); // stop and close
    release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closed.has_value(); },
                                       std::chrono::milliseconds(60000)));
    EXPECT_TRUE(*closed);
    // What was downloaded waits in the staging folder for the next opening.
    EXPECT_EQ(entries(package + QStringLiteral("/preflight.files")),
              QStringList{QStringLiteral("IMG_0001.JPG")});
    EXPECT_EQ(cardFiles(card).size(), 4);
}

} // namespace
