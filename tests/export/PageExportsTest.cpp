// The page exports of an open album end to end: each option sheet driven through its controls
// hands its record over, the export job writes the page, and the folder reaches the Desktop
// with what the page needs; the KMZ from Show on Earth holds its KML first and every picture it
// names; the sheets' own rules (located photos, clip sizes, the track style, the export type);
// and the movie sheet, which writes nothing but plays the sound it was given.
#include "AppTestEnvironment.h"
#include "DesktopExportFixture.h"
#include "ExportTestAlbum.h"
#include "SoundServer.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/earth/EarthCommands.h"
#include "export/AlbumExportServices.h"
#include "export/OVSAlbumExporter.h"
#include "export/pages/CoverFlowWindow.h"
#include "export/pages/GMapWindow.h"
#include "export/pages/KMZFile.h"
#include "export/pages/LightboxWindow.h"
#include "export/pages/QTWindow.h"
#include "export/pages/WebVideoWindow.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "store/DataListHandle.h"

#include <QAbstractButton>
#include <QAudioDevice>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Sheet = ExportServices::Sheet;

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

class PageExportsTest : public DesktopExportFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumExportServices::install();
        recordWorkspaceAndEmptyDesktop();
        startController();
    }
    void TearDown() override
    {
        closeAlerts();
        KMZFile::setArchiver({});
        QTWindow::setAudioFileChooser({});
        AppFixture::TearDown();
    }
    OVSDocument *open(const QString &videoExport = QStringLiteral("0"))
    {
        const QString package =
            ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"), videoExport);
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        if (document)
            document->setCurrentItem(1);
        return document;
    }
    template <class Window> Window *runSheet(OVSDocument *document, Sheet sheet, int *ended)
    {
        document->exporter().runSheet(sheet, [ended](int code) { *ended = code; });
        return document->docWindow()->findChild<Window *>();
    }
};

TEST_F(PageExportsTest, EachPageReachesTheDesktopFromItsSheet)
{
    struct Case
    {
        const char *name;
        Sheet sheet;
        void (ExportServices::*entry)();
        const char *folder;
        QStringList files;
        QStringList absent;
        std::function<void(QWidget *)> choose;
        std::function<void(const AlbumExportArguments &)> check;
    };
    const Case cases[] = {
        {"lightbox",
         Sheet::Lightbox,
         &ExportServices::lightboxMaker,
         "Trip (Lightbox)",
         {"index.html", "128x128/photo.jpg", "1024x768/photo.jpg", "1024x768/_panorama_pano.jpg",
          "js/lightbox.js", "css/lightbox.css", "images/close.svg"},
         {"album.plist", "size_0", "ovplayer.js"},
         [](QWidget *w) {
             auto *sheet = static_cast<LightboxWindow *>(w);
             sheet->matrixImageSize()->button(3)->click();
             sheet->matrixBGColor()->button(0)->click();
             sheet->matrixThumbnailTextMode()->button(1)->click();
             sheet->checkShowMapLinker()->click();
         },
         [](const AlbumExportArguments &a) {
             EXPECT_EQ(a.exportMode, kExportModeLightbox);
             EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), QSize(1024, 768));
             EXPECT_EQ(a.lPageColor, 0xffffff);
             EXPECT_EQ(a.lThumbnailColor, 0xe0e0e0);
             EXPECT_EQ(a.lThumbnailTextMode, 1);
             EXPECT_TRUE(a.bShowMapLinker && a.bShowAlbumTitle && a.bShowAlbumDescription);
             EXPECT_TRUE(a.bNeedExportThumbnail && a.bNeedExportStandard);
             EXPECT_FALSE(a.bNeedExportPreview || a.bNeedExportFull);
         }},
        {"cover flow",
         Sheet::CoverFlow,
         &ExportServices::coverflowMaker,
         "Trip (Coverflow)",
         {"index.html", "imagelist.xml", "CoverflowView.js", "size_1/photo.jpg", "size_2/photo.jpg",
          "js/coverflow_page.js"},
         {"album.plist", "ovplayer.js"},
         [](QWidget *w) {
             auto *sheet = static_cast<CoverFlowWindow *>(w);
             sheet->popupInfo1()->setCurrentIndex(1);
             sheet->popupInfo2()->setCurrentIndex(1);
         },
         [](const AlbumExportArguments &a) {
             EXPECT_EQ(a.exportMode, kExportModeCoverFlow);
             EXPECT_EQ(a.lInfo1Mode, 1);
             EXPECT_EQ(a.lInfo2Mode, 1);
             EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), QSize(640, 480));
             EXPECT_TRUE(a.bNeedExportPreview && a.bNeedExportStandard);
         }},
        {"map page",
         Sheet::GMap,
         &ExportServices::gmapMaker,
         "Trip (GMap)",
         {"index.html", "gmap.xml", "js/leaflet.js", "js/gmap.js", "size_0/located.jpg"},
         {"album.plist", "size_0/photo.jpg", "tracks.xml"},
         [](QWidget *w) {
             auto *sheet = static_cast<GMapWindow *>(w);
             sheet->textGMapAPIKey()->setText("  key-1  ");
             sheet->checkHideFilmstrip()->click();
             sheet->checkShowTracksOnGMap()->click();
         },
         [](const AlbumExportArguments &a) {
             EXPECT_EQ(a.exportMode, kExportModeMapPage);
             EXPECT_EQ(a.strAPIKey, "key-1");
             EXPECT_EQ(a.strAPIVersion, "3");
             EXPECT_TRUE(a.bHideFilmstrip && a.bShowSelector)
                 << "hiding the filmstrip adds the list";
             EXPECT_EQ(a.lMapZoomLevel, 14);
             EXPECT_EQ(a.lMapPin, 1);
             EXPECT_EQ(a.lTracksColor, 0x7fffff);
             EXPECT_DOUBLE_EQ(a.dTracksWidth, 2.0);
             EXPECT_DOUBLE_EQ(a.dTracksOpacity, 0.8);
         }},
    };
    for (const Case &c : cases) {
        OVSDocument *document = open();
        ASSERT_NE(document, nullptr) << c.name;
        int ended = -1;
        QWidget *sheet = nullptr;
        switch (c.sheet) {
        case Sheet::Lightbox:
            sheet = runSheet<LightboxWindow>(document, c.sheet, &ended);
            break;
        case Sheet::CoverFlow:
            sheet = runSheet<CoverFlowWindow>(document, c.sheet, &ended);
            break;
        default:
            sheet = runSheet<GMapWindow>(document, c.sheet, &ended);
            break;
        }
        ASSERT_NE(sheet, nullptr) << c.name;
        c.choose(sheet);
        QMetaObject::invokeMethod(
            sheet, [sheet] { static_cast<ExportOptionSheet *>(sheet)->actionDoGenerate(); });
        ASSERT_EQ(ended, 0) << c.name;
        c.check(document->albumExportArguments());
        (document->exporter().*c.entry)();
        QMessageBox *done = alertAfterRun(document);
        ASSERT_NE(done, nullptr) << c.name;
        const QString result = desktop + "/" + c.folder;
        EXPECT_TRUE(done->informativeText().contains(c.folder))
            << c.name << qPrintable(done->informativeText());
        for (const QString &file : c.files)
            EXPECT_TRUE(QFileInfo::exists(result + "/" + file))
                << c.name << " " << qPrintable(file);
        for (const QString &file : c.absent)
            EXPECT_FALSE(QFileInfo::exists(result + "/" + file))
                << c.name << " " << qPrintable(file);
        EXPECT_FALSE(QFileInfo::exists(document->fileName() + "/album.data")) << c.name;
        Alerts::pressButton(done, 1);
        ASSERT_FALSE(opened.isEmpty()) << c.name;
        EXPECT_TRUE(opened.last().toString().endsWith("/index.html")) << c.name;
        EXPECT_EQ(opened.last().host(), "127.0.0.1") << "through the preview server";
        controller.reset();
        startController();
    }
}

TEST_F(PageExportsTest, KMZFromShowOnEarthHoldsItsKMLAndPictures)
{
    OVSDocument *document = open(QStringLiteral("3"));
    ASSERT_NE(document, nullptr);
    for (const char *name : {"Trip.kmz", "Trip(1).kmz"}) {
        EarthCommands::of(*document).doShowOnEarth(2);
        QMessageBox *done = alertAfterRun(document);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->text(), text("GenerateKMZ"));
        const QString archive = desktop + "/" + name;
        ASSERT_TRUE(QFileInfo::exists(archive)) << name << qPrintable(done->informativeText());
        Alerts::pressButton(done, 0);
        EXPECT_EQ(opened.last(), QUrl::fromLocalFile(archive));
        EXPECT_TRUE(Task::run("unzip", {"-tq", archive}, 60000).ok());
        const QStringList entries =
            QString::fromUtf8(Task::run("unzip", {"-Z1", archive}, 60000).standardOutput)
                .split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first(), "doc.kml");
        const QString kml =
            QString::fromUtf8(Task::run("unzip", {"-p", archive, "doc.kml"}, 60000).standardOutput);
        const QRegularExpression picture(QStringLiteral("src='(files/[^']+)'"));
        int pictures = 0;
        for (auto match = picture.globalMatch(kml); match.hasNext(); ++pictures) {
            const QString reference = QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
            EXPECT_TRUE(entries.contains(reference)) << qPrintable(reference);
        }
        EXPECT_EQ(pictures, 2) << "the located photo and the located clip's poster";
        const Task::Result ogr =
            Task::run("ogrinfo", {"-ro", "-al", "/vsizip/" + archive + "/doc.kml"}, 60000);
        EXPECT_TRUE(ogr.standardOutput.contains("POINT (9.5 47.1") ||
                    ogr.standardOutput.contains("POINT Z (9.5 47.1"))
            << ogr.standardOutput.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(document->fileName() + "/album.data"));

    // A failing archiver: an alert, nothing on the Desktop.
    KMZFile::setArchiver(QStringLiteral("false"));
    EarthCommands::of(*document).doShowOnEarth(2);
    QMessageBox *failed = alertAfterRun(document);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->informativeText().startsWith(text("MessageKMZFailed").section("%@", 0, 0)))
        << qPrintable(failed->informativeText());
    EXPECT_FALSE(QFileInfo::exists(desktop + "/Trip(2).kmz"));
    EXPECT_FALSE(QFileInfo::exists(document->fileName() + "/album.data"));
}

TEST_F(PageExportsTest, KMZKeepsOddNamesWholeAndLeavesOutNamesOutsideTheAlbum)
{
    // "<", ";", "=", "?", "@", "[" and "]" become %3C, %3B, %3D, %3F, %40, %5B, %5D in the KML.
    const QString odd = QStringLiteral("<i>;=?@[] 50%.jpg");
    const QList<AlbumFixture::Values> items = {
        {{"File", odd}, {"Longitude", "9.5"}, {"Latitude", "47.1"}},
        {{"File", "../../../x.jpg"}, {"Longitude", "9.6"}, {"Latitude", "47.2"}},
        {{"File", "plain.jpg"}, {"Longitude", "9.7"}, {"Latitude", "47.3"}},
    };
    const QString package =
        AlbumFixture::write(AppTestEnvironment::newFolder("odd"), "Odd", items,
                            ExportTestAlbum::files({{odd, TestImages::noisy(400, 300)},
                                                    {"plain.jpg", TestImages::noisy(400, 300)}}));
    ASSERT_FALSE(package.isEmpty());
    AlbumFixture::Values head = ExportTestAlbum::head("0");
    head.insert("Identification", "Odd");
    ASSERT_TRUE(ExportTestAlbum::writeHead(package, head, items));
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(document, nullptr);
    document->setCurrentItem(1);

    EarthCommands::of(*document).doShowOnEarth(2);
    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), text("GenerateKMZ"));
    EXPECT_TRUE(done->informativeText().contains("../../../x.jpg"))
        << "named as left out: " << qPrintable(done->informativeText());
    const QString archive = desktop + "/Odd.kmz";
    ASSERT_TRUE(QFileInfo::exists(archive));
    const QStringList entries =
        QString::fromUtf8(Task::run("unzip", {"-Z1", archive}, 60000).standardOutput)
            .split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(entries.contains("files/" + odd)) << qPrintable(entries.join(' '));
    const QString kml =
        QString::fromUtf8(Task::run("unzip", {"-p", archive, "doc.kml"}, 60000).standardOutput);
    EXPECT_TRUE(kml.contains("src='files/%3Ci%3E%3B%3D%3F%40%5B%5D%2050%25.jpg' width='320'"))
        << qPrintable(kml);
    QStringList referenced;
    const QRegularExpression picture(QStringLiteral("src='(files/[^']+)'"));
    for (auto match = picture.globalMatch(kml); match.hasNext();)
        referenced << QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
    EXPECT_EQ(referenced, (QStringList{"files/" + odd, "files/plain.jpg"}));
    for (const QString &reference : referenced)
        EXPECT_TRUE(entries.contains(reference)) << qPrintable(reference);
    EXPECT_FALSE(kml.contains("x.jpg"));
}

TEST_F(PageExportsTest, EachSheetIsTitledByItself)
{
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    document->setSelectionProvider([] { return QList<int>{1, 3}; });
    const struct
    {
        Sheet sheet;
        const char *window;
        const char *titleKey;
    } cases[] = {
        {Sheet::Lightbox, "LightboxWindow", "LightboxMaker"},
        {Sheet::CoverFlow, "CoverFlowWindow", "CoverflowMaker"},
        {Sheet::GMap, "GMapWindow", "GMapMaker"},
        {Sheet::WebVideo, "WebVideoWindow", "WebVideoMaker"},
        {Sheet::QTMovie, "QTWindow", "QTMaker"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        int ended = -1;
        document->exporter().runSheet(c.sheet, [&ended](int code) { ended = code; });
        auto *sheet = document->docWindow()->findChild<::Sheet *>(QLatin1String(c.window));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), text(c.titleKey));
        // The map page's sheet alone has a track style sheet of its own.
        auto *tracks = sheet->findChild<::Sheet *>(QStringLiteral("panelTracks"));
        EXPECT_EQ(tracks != nullptr, c.sheet == Sheet::GMap);
        if (tracks) {
            EXPECT_EQ(tracks->windowTitle(), text("TracksStyleTitle"));
        }
        sheet->endSheet(::Sheet::Cancel);
        EXPECT_EQ(ended, 1);
    }
}

TEST_F(PageExportsTest, SheetRules)
{
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    int ended = -1;

    // The map page needs located photos among those it exports.
    document->setSelectionProvider([] { return QList<int>{1, 2}; });
    auto *map = runSheet<GMapWindow>(document, Sheet::GMap, &ended);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->checkOnlyShowSelectedPhotosOnGMap()->isChecked());
    map->actionDoGenerate();
    EXPECT_EQ(ended, -1);
    ASSERT_FALSE(Alerts::openAlerts(map).isEmpty());
    EXPECT_EQ(Alerts::openAlerts(map).last()->informativeText(), text("MessageNoLocationForGMap1"));
    Alerts::openAlerts(map).last()->done(0);
    map->actionDoCancel();
    EXPECT_EQ(ended, 1);

    // The web video sheet: clip sizes must agree to merge; the type "0" shows as 3.
    DataListHandle &album = *document->dataListHandle();
    album.setHeadToValue("_Exporter.VideoExport", "0");
    album.setItemToValueByID("VideoWidth", "640", 3);
    album.setItemToValueByID("VideoHeight", "480", 3);
    album.setItemToValueByID("VideoWidth", "320", 4);
    album.setItemToValueByID("VideoHeight", "240", 4);
    document->setSelectionProvider([] { return QList<int>{1, 3, 4}; });
    ended = -1;
    auto *video = runSheet<WebVideoWindow>(document, Sheet::WebVideo, &ended);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->matrixVideoExport()->checkedId(), 3);
    video->checkMergeAll()->setChecked(true);
    video->actionDoGenerate();
    EXPECT_EQ(ended, -1);
    ASSERT_FALSE(Alerts::openAlerts(video).isEmpty());
    EXPECT_EQ(Alerts::openAlerts(video).last()->informativeText(),
              text("MessageMergeAllVideoClips"));
    Alerts::openAlerts(video).last()->done(0);
    EXPECT_EQ(album.getHead("_Exporter.VideoExport"), "0") << "nothing stored on refusal";
    video->checkMergeAll()->setChecked(false);
    video->matrixVideoExport()->button(1)->click();
    video->actionDoGenerate();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(album.getHead("_Exporter.VideoExport"), "1");
    const AlbumExportArguments a = document->albumExportArguments();
    EXPECT_TRUE(a.bOnlyExportSelected);
    EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), QSize(640, 480))
        << "item 1 is 1600 x 1200";

    const struct
    {
        int tag, width, height;
        QSize expected;
    } sizes[] = {{0, 1280, 720, {640, 360}}, {0, 400, 300, {480, 360}}, {0, 0, 0, {480, 320}},
                 {0, 1000, 0, {640, 480}},   {5, 0, 0, {960, 540}},     {9, 0, 0, {0, 0}}};
    for (const auto &c : sizes)
        EXPECT_EQ(WebVideoWindow::playerSize(c.tag, c.width, c.height), c.expected)
            << c.tag << " " << c.width << "x" << c.height;
}

TEST_F(PageExportsTest, MapSheetKeepsItsTrackStyleAndPreviews)
{
    UserDefaults::standard().setDouble("GMapMaker.TracksColor.Red", 0.0);
    UserDefaults::standard().setDouble("GMapMaker.TracksColor.Green", 0.5);
    UserDefaults::standard().setDouble("GMapMaker.TracksColor.Blue", 1.0);
    UserDefaults::standard().setDouble("GMapMaker.TracksWidth", 3.5);
    UserDefaults::standard().setDouble("GMapMaker.TracksOpacity", 0.45);
    UserDefaults::standard().setString("GMapMaker.APIVersion", "2");
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    auto *map = new GMapWindow(document, document->docWindow());
    EXPECT_EQ(map->textTracksWidth()->text(), "3.5");
    EXPECT_EQ(map->textTracksOpacity()->text(), "45");
    EXPECT_EQ(map->matrixGMapAPIVersion()->checkedId(), 2);
    EXPECT_EQ(map->popupDefaultZoomLevel()->count(), 20);
    EXPECT_TRUE(map->popupDefaultZoomLevel()->itemText(14).contains(text("ZoomLevelDistrict")));
    map->initWindow();
    EXPECT_TRUE(map->imageViewFilmstrip()->isVisibleTo(map));
    map->checkHideFilmstrip()->click();
    EXPECT_TRUE(map->checkShowSelector()->isChecked());
    EXPECT_FALSE(map->imageViewFilmstrip()->isVisibleTo(map));
    EXPECT_TRUE(map->imageViewSelector()->isVisibleTo(map));
    map->popupMapPin()->setCurrentIndex(0);
    map->actionSelectMapPin();
    EXPECT_TRUE(map->imageViewPinNormal()->isVisibleTo(map));
    EXPECT_FALSE(map->imageViewPinSmall()->isVisibleTo(map));

    map->actionDoDefaultTracksStyle();
    map->stepperTracksOpacity()->setValue(50);
    map->actionDoShowTracksStyle();
    map->actionDoCloseTracksStyle();
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey("GMapMaker.TracksOpacity"), 0.5);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey("GMapMaker.TracksWidth"), 2.0);
    map->actionDoGenerate();
    EXPECT_EQ(document->albumExportArguments().lTracksColor, 0x7fffff);
    EXPECT_EQ(document->albumExportArguments().strAPIVersion, "2");
    EXPECT_EQ(UserDefaults::standard().stringForKey("GMapMaker.APIVersion"), "2");
    for (const char *key : {"GMapMaker.TracksColor.Red", "GMapMaker.TracksColor.Green",
                            "GMapMaker.TracksColor.Blue", "GMapMaker.TracksWidth",
                            "GMapMaker.TracksOpacity", "GMapMaker.APIVersion", "GMapMaker.APIKey"})
        UserDefaults::standard().removeObjectForKey(key);
}

// The movie sheet's sound is heard in a child process of this program, pointed at a sound
// server of the test's own, or at none, before Qt Multimedia first lists the sound devices.
TEST_F(PageExportsTest, MovieSheetWritesNothingAndPlaysItsSound)
{
    if (!soundChildCase().isEmpty())
        GTEST_SKIP() << "inside the child process";
    const QString folder = AppTestEnvironment::newFolder("sound-server");
    SoundServer server(folder);
    ASSERT_FALSE(server.address().isEmpty()) << "the PulseAudio server did not start";
    const struct
    {
        const char *name;
        QString address;
    } machines[] = {{"output", server.address()}, {"no output", SoundServer::noServer(folder)}};
    for (const auto &machine : machines) {
        QString output;
        EXPECT_TRUE(runSoundChild(QStringLiteral("MovieSheetSound.*"), machine.address,
                                  QLatin1String(machine.name), &output))
            << machine.name << "\n"
            << output.toStdString();
    }
}

class MovieSheetSound : public PageExportsTest
{
protected:
    void SetUp() override
    {
        if (soundChildCase().isEmpty())
            GTEST_SKIP() << "runs under MovieSheetWritesNothingAndPlaysItsSound";
        PageExportsTest::SetUp();
    }
    void TearDown() override
    {
        if (soundChildCase().isEmpty())
            return;
        PageExportsTest::TearDown();
        endSoundChildBeforeQtTeardown({AppTestEnvironment::home()});
    }
};

// Each file is tried right after the one before was refused or removed; a machine without an
// audio output loads the same sounds and only refuses to play them, and the user is told which
// of the two went wrong.
TEST_F(MovieSheetSound, PlaysItsSoundOrSaysWhyNot)
{
    const bool output = soundChildCase() == QLatin1String("output");
    ASSERT_EQ(QMediaDevices::audioOutputs().isEmpty(), !output);
    const QString folder = AppTestEnvironment::newFolder("sounds");
    const QString mp3 = folder + "/tone.mp3";
    const QString m4a = folder + "/tone.m4a";
    for (const QString &path : {mp3, m4a})
        ASSERT_TRUE(Task::run("ffmpeg",
                              {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=2", path},
                              120000)
                        .ok())
            << qPrintable(path);
    const QString bogus = folder + "/bogus.mp3";
    TestSupport::writeFile(bogus, QByteArray(4096, 'x'));

    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    const AlbumExportArguments before = document->albumExportArguments();
    int ended = -1;
    auto *movie = runSheet<QTWindow>(document, Sheet::QTMovie, &ended);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->photoItemCount(), 7);

    QString answer;
    int asked = 0;
    QTWindow::setAudioFileChooser([&](QWidget *, std::function<void(QString)> done) {
        ++asked;
        done(answer);
    });
    const struct
    {
        const char *name;
        QString file;
        bool loads;
    } sounds[] = {{"bogus", bogus, false},
                  {"mp3", mp3, true},
                  {"bogus again", bogus, false},
                  {"m4a", m4a, true},
                  {"mp3 again", mp3, true}};
    for (const auto &sound : sounds) {
        answer = sound.file;
        bool tried = false;
        bool loaded = false;
        QMetaObject::Connection watch =
            QObject::connect(movie, &QTWindow::soundTried, [&](bool ok) {
                tried = true;
                loaded = ok;
            });
        movie->buttonPlayAudio()->click(); // no sound yet: asks for one
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return tried; })) << sound.name;
        QObject::disconnect(watch);
        EXPECT_EQ(loaded, sound.loads) << sound.name;
        EXPECT_EQ(movie->isSoundLoaded(), sound.loads) << sound.name;
        EXPECT_EQ(movie->buttonAddAudio()->isHidden(), sound.loads) << sound.name;
        EXPECT_EQ(movie->buttonRemoveAudio()->isHidden(), !sound.loads) << sound.name;
        if (!sound.loads) {
            EXPECT_EQ(AppTestEnvironment::takeAlert(movie),
                      text("MessageSoundUnusable").arg("bogus.mp3"))
                << sound.name;
            continue;
        }
        EXPECT_TRUE(Alerts::openAlerts(movie).isEmpty()) << sound.name << ": loading said nothing";
        EXPECT_EQ(movie->audioFile(), sound.file);
        const int asks = asked;
        movie->actionAddAudio();
        EXPECT_EQ(asked, asks) << "a second sound is not asked for while one is loaded";
        movie->buttonPlayAudio()->click();
        if (output) {
            EXPECT_TRUE(movie->isPlaying()) << sound.name;
            EXPECT_TRUE(AppTestEnvironment::pumpUntil([] {
                return !SoundServer::streams(qEnvironmentVariable("PULSE_SERVER")).isEmpty();
            })) << sound.name
                << ": the sound reached the server";
            EXPECT_TRUE(Alerts::openAlerts(movie).isEmpty()) << sound.name;
        } else {
            EXPECT_FALSE(movie->isPlaying()) << sound.name;
            EXPECT_EQ(AppTestEnvironment::takeAlert(movie), text("MessageNoAudioOutput"))
                << sound.name;
        }
        movie->buttonStopAudio()->click();
        EXPECT_FALSE(movie->isPlaying()) << sound.name;
        movie->buttonRemoveAudio()->click();
        EXPECT_FALSE(movie->isSoundLoaded());
        EXPECT_FALSE(movie->buttonAddAudio()->isHidden());
    }

    movie->popupFPSMotionPicture()->activated(0);
    EXPECT_EQ(movie->matrixFPS()->checkedId(), 1);
    movie->actionDoGenerate();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(document->albumExportArguments(), before);
    EXPECT_FALSE(QFileInfo::exists(document->fileName() + "/album.data"));
    EXPECT_TRUE(QDir(desktop).isEmpty() || !QFileInfo::exists(desktop));
}

} // namespace
