/*
 * Runs albums through their whole life on real files: creating, opening, saving, copying, running
 * jobs, restoring the window and closing. Most checks read the package back from disk, through a
 * separate property list reader or a fresh data list handle, so they see what was written and not
 * what the document holds in memory. Opening, jobs and closing partly finish in the event loop,
 * which tests pump before they look at the result. Failures are made with a limit on the bytes
 * that may be written, with folder permissions or with small mounted disks, and each is expected
 * to appear as an alert on the album or, if no album opened, without a window. Tests dismiss these
 * alerts and clear the edited state before closing, because closing would otherwise ask the user.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/package/AlbumPackage.h"
#include "app/package/PackageLock.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

QString studioPlist(const OVSDocument *document)
{
    // The path follows the document's current file name, which Save As changes. A test that needs
    // the list after the document has closed has to take the path beforehand.
    return AlbumPackage::pathIn(document->fileName(), AlbumPackage::kStudioPlist);
}

QJsonObject readWithPlistlib(const QString &path)
{
    QString error;
    const auto json = PlistPeer::readWithPlistlib(path, path + QStringLiteral(".json"), &error);
    // A failed read is recorded here and gives an empty object, so callers go on and their own
    // checks fail too, rather than stopping at this point.
    EXPECT_TRUE(json.has_value()) << error.toStdString();
    QFile::remove(path + QStringLiteral(".json"));
    return json ? json->toObject() : QJsonObject();
}

// Alerts may open only once the event loop runs, so this pumps until one exists and returns the
// last one in the list. The result is null if none came in time, so callers assert on it first.
// The alert stays open: callers end it with done() or a button press.
QMessageBox *waitForAlert(QWidget *window)
{
    QMessageBox *found = nullptr;
    pumpUntil([&] {
        const auto alerts = Alerts::openAlerts(window);
        found = alerts.isEmpty() ? nullptr : alerts.last();
        return found != nullptr;
    });
    return found;
}

class DocumentTest : public AppFixture
{
protected:
    OVSDocument *newAlbum(const QString &name)
    {
        OVSDocument *document = controller->newDocumentAtPath(newFolder(QStringLiteral("albums")) +
                                                              QLatin1Char('/') + name);
        // EXPECT does not stop the test, and an assertion that returns cannot be used in a
        // function with a result. Callers therefore check the pointer before using it.
        EXPECT_NE(document, nullptr);
        return document;
    }

    // Closes a document that has no edits and no job.
    void closeQuietly(OVSDocument *document)
    {
        // The answer is checked straight after the call, without pumping, so this works only where
        // closing asks nothing and waits for nothing. Edits have to be saved or cleared and jobs
        // ended before it is called. The events processed afterwards let the rest of the closing
        // run.
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        EXPECT_TRUE(closed);
        QCoreApplication::processEvents();
    }
};

TEST_F(DocumentTest, NewAlbumIsWrittenWithItsHead)
{
    OVSDocument *document = newAlbum(QStringLiteral("Summer Trip"));
    ASSERT_NE(document, nullptr);
    // The name was given without an extension; creating the album adds ".album".
    EXPECT_TRUE(document->fileName().endsWith(QLatin1String("/Summer Trip.album")));
    EXPECT_EQ(document->openingLogLine(),
              QStringLiteral("succeed to open album package '%1'.").arg(document->fileName()));
    EXPECT_FALSE(document->documentHasError());
    for (const char *folder :
         {AlbumPackage::kSizeFull, AlbumPackage::kSizePreview, AlbumPackage::kSizeThumbnail})
        EXPECT_TRUE(QFileInfo(AlbumPackage::pathIn(document->fileName(), folder)).isDir())
            << folder;
    // A new album has no staging folder and no folder for other files; the opening test below
    // shows them appearing when loose files have to be sorted.
    for (const char *absent : {AlbumPackage::kPreflightFiles, AlbumPackage::kNonPhotoFiles})
        EXPECT_FALSE(QFileInfo::exists(AlbumPackage::pathIn(document->fileName(), absent)))
            << absent;

    const QJsonObject root = readWithPlistlib(studioPlist(document));
    const QJsonObject head = root.value(QStringLiteral("Head")).toObject();
    EXPECT_TRUE(root.value(QStringLiteral("Items")).toArray().isEmpty());
    // The exact number of head keys is checked, so adding or removing a default key means changing
    // this count as well.
    EXPECT_EQ(head.size(), 25);
    struct KeyValue
    {
        const char *key;
        const char *value;
    };
    // The identification is derived from the title, with the space in "Summer Trip" turned into an
    // underscore. Numbers and switches are stored as strings, which is why they are compared as
    // text.
    const KeyValue expected[] = {
        {"Format", "com.velnortech.orvo.studio.datalist"},
        {"Version", "1.1"},
        {"Language", "en"},
        {"Title", "Summer Trip"},
        {"Identification", "Summer_Trip"},
        {"Description", ""},
        {"_Exporter.StandardWidth", "640"},
        {"_Exporter.PlaceWatermarkAtRightTop", "1"},
        {"_Exporter.Range", "ALL"},
    };
    for (const KeyValue &entry : expected)
        EXPECT_EQ(head.value(QLatin1String(entry.key)).toString(), QString::fromUtf8(entry.value))
            << entry.key;
    // The head is a readable file inside the album, so a new one must not carry a password entry.
    EXPECT_FALSE(head.contains(QStringLiteral("_Exporter.FTPPassword")));
    EXPECT_EQ(document->docWindow()->tabViewMain()->currentIndex(), AlbumWindow::MainTabBrowser);
    EXPECT_EQ(controller->recentDocumentPaths().value(0), document->fileName());
}

TEST_F(DocumentTest, SavedAlbumReopensAsItWasSaved)
{
    OVSDocument *document = newAlbum(QStringLiteral("Holiday"));
    ASSERT_NE(document, nullptr);
    DataListHandle *list = document->dataListHandle();
    const QStringList files = {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"),
                               QStringLiteral("c.jpg")};
    for (const QString &file : files) {
        ASSERT_TRUE(list->addItem());
        // addItem appends, so the new item's index is the count less one.
        list->setItemToValueByIndex(QStringLiteral("File"), file, list->getItemCount() - 1);
    }
    // Items are chosen by an ID that starts at 1, while the saved array starts at 0. The
    // description typed below therefore belongs to item 2 and is looked for in items[1].
    document->setCurrentItem(2);
    document->docWindow()->fieldTitle()->setText(QStringLiteral("Holiday by the sea"));
    document->docWindow()->textItemDescription()->setPlainText(QStringLiteral("the harbour"));
    // Slots 0 and 3 are filled with a gap between them. Saving joins the filled ones as
    // "sea;sun;", and reopening puts them in slots 0 and 1, so positions are not kept but the
    // order is.
    document->keywords()[0] = QStringLiteral("sea");
    document->keywords()[3] = QStringLiteral("sun");
    document->docWindow()->resize(700, 500);
    document->updateChangeCount();
    ASSERT_TRUE(document->saveDocument());
    EXPECT_FALSE(document->isDocumentEdited());

    // Saving again without an edit must give identical bytes, so the written list may not depend
    // on the time of saving or on an unstable key order.
    const QByteArray firstSave = TestSupport::readFile(studioPlist(document));
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(TestSupport::readFile(studioPlist(document)), firstSave) << "no edit, same bytes";

    const QJsonObject root = readWithPlistlib(studioPlist(document));
    const QJsonObject head = root.value(QStringLiteral("Head")).toObject();
    const QJsonArray items = root.value(QStringLiteral("Items")).toArray();
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].toObject().value(QStringLiteral("ID")).toString(),
                  QString::number(i + 1));
        EXPECT_EQ(items[i].toObject().value(QStringLiteral("File")).toString(), files[i]);
    }
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("Description")).toString(),
              QLatin1String("the harbour"));
    EXPECT_EQ(head.value(QStringLiteral("Title")).toString(), QLatin1String("Holiday by the sea"));
    EXPECT_EQ(head.value(QStringLiteral("Keywords")).toString(), QLatin1String("sea;sun;"));
    EXPECT_EQ(head.value(QStringLiteral("_Browser.WindowWidth")).toString(), QLatin1String("700"));
    EXPECT_EQ(head.value(QStringLiteral("_Browser.WindowHeight")).toString(), QLatin1String("500"));
    EXPECT_EQ(head.value(QStringLiteral("_Browser.SelectedExtraTab")).toString(),
              QLatin1String("3"));

    // Copied out of the document, because the closed document must not be asked for its name any
    // more.
    const QString path = document->fileName();
    closeQuietly(document);
    EXPECT_TRUE(controller->documents().isEmpty());

    OVSDocument *reopened = controller->openDocumentWithContentsOfFile(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->dataListHandle()->getItemCount(), 3);
    // Item 2 was current when the album was saved, but the reopened album starts at item 1: the
    // selection is not part of what is stored.
    EXPECT_EQ(reopened->currentItemID(), 1);
    EXPECT_EQ(reopened->docWindow()->fieldTitle()->text(), QLatin1String("Holiday by the sea"));
    EXPECT_EQ(reopened->keywords().mid(0, 3),
              (QStringList{QStringLiteral("sea"), QStringLiteral("sun"), QString()}));
    EXPECT_EQ(reopened->docWindow()->size(), QSize(700, 500));
    EXPECT_FALSE(reopened->isDocumentEdited());

    // One document per package, however the path is spelled.
    EXPECT_EQ(controller->openDocumentWithContentsOfFile(path + QStringLiteral("/.")), reopened);
    // A symbolic link in the same folder has a different name and still leads to the same package.
    // If the controller compared only path strings, it would open a second document that could
    // overwrite the first one's changes.
    const QString link = QFileInfo(path).absolutePath() + QStringLiteral("/Link.album");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(controller->openDocumentWithContentsOfFile(link), reopened);
    EXPECT_EQ(controller->documents().size(), 1);
}

TEST_F(DocumentTest, PackagePreparationOnOpening)
{
    struct Case
    {
        const char *name;
        QStringList files;
        QStringList staged;   // in preflight.files afterwards
        QStringList nonPhoto; // in non-photo.files afterwards
    };
    // In the first case the two photos are staged, the upper-case extension included, and the text
    // and hidden files go to the non-photo folder. In the second a staging folder already holds
    // IMG_3.jpg, so IMG_4.jpg has to join it without disturbing what is there. The expected lists
    // are in name order, because the folders are read that way.
    const Case cases[] = {
        {"plain folder of photos and other files",
         {"IMG_1.jpg", "IMG_2.JPG", "notes.txt", ".hidden"},
         {"IMG_1.jpg", "IMG_2.JPG"},
         {".hidden", "notes.txt"}},
        {"interrupted conversion: staging present, no studio.data; the rest is staged too",
         {"preflight.files/IMG_3.jpg", "IMG_4.jpg", "loose.txt"},
         {"IMG_3.jpg", "IMG_4.jpg"},
         {"loose.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = newFolder(QStringLiteral("Loose.album"));
        for (const QString &file : c.files) {
            const QString target = package + QLatin1Char('/') + file;
            QDir().mkpath(QFileInfo(target).absolutePath());
            // Files that count as JPEGs by name get the contents of a real photo, so that later
            // steps can read them. The others need only some text.
            if (IsJpegFile(file))
                ASSERT_TRUE(
                    AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"), target));
            else
                ASSERT_TRUE(TestSupport::writeFile(target, "text"));
        }
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        ASSERT_NE(document, nullptr);
        // The hidden filter is needed to see ".hidden" among the sorted files; the two dot entries
        // would spoil the comparison.
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        // No events are pumped between the opening and these checks, so the photos are still in
        // staging. The full disk test below shows that they leave it once the event loop runs.
        EXPECT_EQ(QDir(package + QStringLiteral("/preflight.files")).entryList(all, QDir::Name),
                  c.staged);
        EXPECT_EQ(QDir(package + QStringLiteral("/non-photo.files")).entryList(all, QDir::Name),
                  c.nonPhoto);
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/studio.data/size_full")).isDir());
        EXPECT_FALSE(document->documentHasError());
        closeQuietly(document);
    }
}

TEST_F(DocumentTest, DamagedDataListOpensReadOnly)
{
    const QString package = newFolder(QStringLiteral("Damaged.album"));
    const QString plist = package + QStringLiteral("/studio.data/studio.plist");
    // The markup breaks off after a key, with no value and no closing tags, so it cannot be parsed
    // as a property list.
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>Head</key>";
    ASSERT_TRUE(TestSupport::writeFile(plist, damaged));
    // A staged photo would normally be taken into the album on opening. It is placed here to show
    // that a damaged album leaves it where it is.
    ASSERT_TRUE(TestSupport::writeFile(package + QStringLiteral("/preflight.files/new.jpg"), "x"));

    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->documentHasError());
    EXPECT_TRUE(document->isReadOnly());
    EXPECT_TRUE(
        document->openingLogLine().startsWith(QLatin1String("failed to open album package")));
    QMessageBox *alert = waitForAlert(document->docWindow());
    ASSERT_NE(alert, nullptr) << "the damage is reported";
    EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("DamagedAlbum")));
    alert->done(0);

    // Marked as edited, so the saves below have something to write. All three ways of saving must
    // refuse, since any of them would replace a list that might still be repaired with an empty
    // one.
    document->updateChangeCount();
    EXPECT_FALSE(document->saveDocumentToFile());
    EXPECT_FALSE(document->saveDocument());
    EXPECT_FALSE(
        document->saveDocumentAs(newFolder(QStringLiteral("x")) + QStringLiteral("/C.album")));
    EXPECT_EQ(TestSupport::readFile(plist), damaged) << "the damaged file is never overwritten";
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/preflight.files/new.jpg")));
    // The refused saves may have left alerts open, and these are ended first so that none is still
    // up when the album closes.
    for (QMessageBox *open : Alerts::openAlerts())
        open->done(0);
    // The album was marked as edited above, yet it closes without a question: being read-only, it
    // has nothing that could be saved.
    closeQuietly(document);
    EXPECT_EQ(TestSupport::readFile(plist), damaged);
}

TEST_F(DocumentTest, FailedSaveIsReportedAndTheAlbumStaysEdited)
{
    struct Case
    {
        const char *name;
        bool needsNonRoot;
        // Each case makes saving fail in its own way and then undoes whatever would disturb the
        // next case. The functions take the package path, which is known only once the album
        // exists.
        std::function<void(const QString &package)> breakIt;
        std::function<void(const QString &package)> repair;
    };
    const Case cases[] = {
        {"studio.plist replaced by a folder", false,
         [](const QString &package) {
             // A folder that is not empty now stands under the name of the list, so a finished new
             // file cannot take that place.
             QFile::remove(package + QStringLiteral("/studio.data/studio.plist"));
             QDir().mkpath(package + QStringLiteral("/studio.data/studio.plist/inside"));
         },
         [](const QString &) {}},
        {"read-only studio.data", true,
         [](const QString &package) {
             // Without write permission on the folder no new file can be created in it, even
             // though the list itself could still be written.
             QFile::setPermissions(package + QStringLiteral("/studio.data"),
                                   QFile::ReadOwner | QFile::ExeOwner);
         },
         [](const QString &package) {
             QFile::setPermissions(package + QStringLiteral("/studio.data"),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
        {"disk full from the first byte", false,
         [](const QString &) { WholeFile::setSpaceLeftForTesting(0); },
         [](const QString &) { WholeFile::setSpaceLeftForTesting(-1); }},
        {"disk full half way through the list", false,
         [](const QString &package) {
             // Half the size of the present list lets the write begin and then run dry. With a
             // list of 4000 bytes, for example, 2000 would be written before the failure. This is
             // the case that would leave a cut-off file if the list were written in place.
             WholeFile::setSpaceLeftForTesting(
                 QFileInfo(package + QStringLiteral("/studio.data/studio.plist")).size() / 2);
         },
         [](const QString &) { WholeFile::setSpaceLeftForTesting(-1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && geteuid() == 0)
            continue; // permissions do not bind the superuser
        OVSDocument *document = newAlbum(QStringLiteral("Breaks.album"));
        ASSERT_NE(document, nullptr);
        document->docWindow()->fieldTitle()->setText(QStringLiteral("changed"));
        document->updateChangeCount();
        // Read before the damage is done, so it holds the last good list.
        const QByteArray before = TestSupport::readFile(studioPlist(document));
        c.breakIt(document->fileName());
        EXPECT_FALSE(document->saveDocument());
        EXPECT_TRUE(document->isDocumentEdited());
        // In the first case the list has become a folder and there is nothing to compare. In the
        // others the last good list must be unchanged, whatever part of the new one was written.
        if (!before.isEmpty() && QFileInfo(studioPlist(document)).isFile()) {
            EXPECT_EQ(TestSupport::readFile(studioPlist(document)), before);
        }
        // A save writes to a temporary file with this prefix, and a failed one has to take it away
        // again. The name starts with a dot, so the hidden filter is needed; without it the check
        // would pass whether or not a file was left.
        EXPECT_TRUE(QDir(document->fileName() + QStringLiteral("/studio.data"))
                        .entryList({QStringLiteral(".orvo-new-*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
        QMessageBox *alert = waitForAlert(document->docWindow());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("SaveFailed")));
        alert->done(0);
        // The space limit belongs to the process and not to the album, so it has to be lifted
        // before the next case creates its own.
        c.repair(document->fileName());
        // The failed save left the album edited. Clearing that lets closeQuietly close it without
        // the question about saving.
        document->updateChangeCount(OVSDocument::ChangeCleared);
        closeQuietly(document);
    }
}

// A save that cannot be written says what the album keeps: its unsaved changes (a job's
// changes among them, which closing then asks to save), or nothing, when it had none.
TEST_F(DocumentTest, AFailedSaveSaysWhatTheAlbumKeeps)
{
    // Each case changes the album, or does not, and brings about a save that fails. The key names
    // the text the alert must begin with.
    const struct
    {
        const char *name;
        std::function<void(OVSDocument *)> change;
        const char *said;
    } cases[] = {
        {"an edit",
         [](OVSDocument *document) {
             document->docWindow()->fieldTitle()->setText(QStringLiteral("edited"));
             document->updateChangeCount();
             EXPECT_FALSE(document->saveDocument());
         },
         "MessageSaveFailed"},
        {"no edit", [](OVSDocument *document) { EXPECT_FALSE(document->saveDocument()); },
         "MessageSaveFailedUnedited"},
        {"a job's change",
         [](OVSDocument *document) {
             // Nothing calls saveDocument here: the save at the end of the job is the one that
             // fails. The change is made by the job itself, so the album becomes edited without
             // any edit by the user.
             ASSERT_TRUE(document->startJob(
                 QStringLiteral("Processing"),
                 [](const QVariant &, Worker &, JobProgress &progress) {
                     // The job reaches the list through its progress object rather than through
                     // the document, since it runs beside the window that uses the same list.
                     progress.changeDataList([](DataListHandle &list) {
                         list.setHeadToValue(QStringLiteral("Description"), QStringLiteral("job"));
                     });
                     return QVariant();
                 },
                 {}));
         },
         "MessageSaveFailed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = newAlbum(QStringLiteral("Keeps.album"));
        ASSERT_NE(document, nullptr);
        // Set after the album has been created, because creating it writes a list too.
        WholeFile::setSpaceLeftForTesting(0);
        c.change(document);
        QMessageBox *alert = waitForAlert(document->docWindow());
        // The limit is lifted only after the alert has come. In the job case the save happens
        // while waitForAlert pumps the loop, so lifting it sooner would let that save succeed.
        WholeFile::setSpaceLeftForTesting(-1);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->informativeText().startsWith(LocalizedString(c.said)))
            << alert->informativeText().toStdString();
        // The two texts go with the two states: an album that had changes keeps them and stays
        // edited, and one that had none is not marked as edited by the failure.
        EXPECT_EQ(document->isDocumentEdited(), QLatin1String(c.said) == "MessageSaveFailed");
        alert->done(0);
        document->updateChangeCount(OVSDocument::ChangeCleared);
        closeQuietly(document);
    }
}

// A save writes the list once: with room for exactly that list it succeeds and says nothing,
// with a byte less it fails, says why, and the album stays edited.
TEST_F(DocumentTest, SaveWithRoomForOneListSucceeds)
{
    struct Case
    {
        const char *name;
        qint64 spare; // bytes of room beyond the list
        bool saved;
    };
    // If the list takes 4000 bytes, the first case allows 4000 and the second 3999. A save that
    // wrote the list twice, or needed any extra room, would fail the first one.
    const Case cases[] = {{"room for exactly one list", 0, true}, {"a byte short", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = newAlbum(QStringLiteral("Room.album"));
        ASSERT_NE(document, nullptr);
        // "title one" and "title two" are nine characters each. Saving the first measures the size
        // that the second will need.
        document->docWindow()->fieldTitle()->setText(QStringLiteral("title one"));
        document->updateChangeCount();
        ASSERT_TRUE(document->saveDocument());
        const qint64 size = QFileInfo(studioPlist(document)).size();
        // A title of the same length gives a list of the same size.
        document->docWindow()->fieldTitle()->setText(QStringLiteral("title two"));
        document->updateChangeCount();
        WholeFile::setSpaceLeftForTesting(size + c.spare);
        EXPECT_EQ(document->saveDocument(), c.saved);
        // Lifted before the checks, so a failed expectation does not leave the limit in force for
        // the tests that follow.
        WholeFile::setSpaceLeftForTesting(-1);
        EXPECT_EQ(document->isDocumentEdited(), !c.saved);
        // The title on disk must agree with the result: the new one if the save succeeded, the old
        // one if it did not. The edited state is the exact opposite.
        EXPECT_EQ(TestSupport::readFile(studioPlist(document)).contains("title two"), c.saved);
        if (c.saved) {
            EXPECT_TRUE(Alerts::openAlerts(document->docWindow()).isEmpty());
        } else {
            QMessageBox *alert = waitForAlert(document->docWindow());
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("SaveFailed")));
            // The system's own words for a full disk have to appear, so the user learns the cause
            // and not just that the save failed.
            EXPECT_TRUE(
                alert->informativeText().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << alert->informativeText().toStdString();
            alert->done(0);
            document->updateChangeCount(OVSDocument::ChangeCleared);
        }
        closeQuietly(document);
    }
}

// A plain folder of photos opened on a full disk gets no list of 0 bytes that would mark it
// damaged for ever: the failure is reported, and once there is room the folder opens as an
// album holding every photo.
TEST_F(DocumentTest, FolderOpenedOnAFullDiskBecomesAnAlbumOnceThereIsRoom)
{
    const QString package = newFolder(QStringLiteral("Full.album"));
    for (const char *name : {"IMG_1.jpg", "IMG_2.jpg"})
        ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"),
                                                         package + '/' + name));
    // The limit covers the opening alone, in which the photos are moved to staging and a blank
    // list is written. Moving needs none of the limited bytes, so the failure strikes at the list.
    WholeFile::setSpaceLeftForTesting(0);
    OVSDocument *full = controller->openDocumentWithContentsOfFile(package);
    WholeFile::setSpaceLeftForTesting(-1);
    ASSERT_NE(full, nullptr);
    QMessageBox *alert = waitForAlert(full->docWindow());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("SaveFailed")));
    // The photos are already staged: the alert says they wait there, not that nothing moved.
    EXPECT_TRUE(alert->informativeText().startsWith(
        LocalizedString(QStringLiteral("MessageBlankAlbumNotWrittenStaged"))
            .arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))))
        << alert->informativeText().toStdString();
    alert->done(0);
    // Without this folder the package still counts as not yet converted, so the next opening
    // starts over from the staged photos. An empty list left here would instead be read as a
    // damaged album.
    EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral("/studio.data")));
    EXPECT_EQ(QDir(package + QStringLiteral("/preflight.files")).entryList(QDir::Files).size(), 2);
    closeQuietly(full);

    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->documentHasError());
    // Both conditions are needed: the job that takes the photos in must have ended, and the
    // staging folder must be gone.
    ASSERT_TRUE(pumpUntil([&] {
        return document->threadWorker() == nullptr &&
               !QFileInfo::exists(package + QStringLiteral("/preflight.files"));
    }));
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 2);
    // A second handle reads the list from disk, which shows that the imported photos were saved
    // and are not just held by the document.
    DataListHandle saved;
    ASSERT_TRUE(saved.openFromFile(studioPlist(document)));
    EXPECT_EQ(saved.getItemCount(), 2);
    closeQuietly(document);
}

// What killed jobs leave in a package (an edit's folder, an export's or a sync's package and
// working list, a list's temporary file) is never copied by Save As and goes at the next
// opening; a Save As killed half way leaves a hidden copy beside its target that goes at the
// next start. What the user put there under like names stays.
TEST_F(DocumentTest, LeftoversOfKilledJobsAreNeverCopiedAndGoAtTheNextOpening)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Litter"), AppTestEnvironment::numberedItems(1), true, true);
    // One path for each kind of leftover: an edit's folder, a package folder with photos and list,
    // a working list, and temporary list files both inside studio.data and at the top of the
    // package.
    const QStringList leftovers = {".orvo-edited-Ab12Cd/p1-sepia.jpg",
                                   "album.data/size_1/p1.jpg",
                                   "album.data/album.plist",
                                   "~album.plist",
                                   "studio.data/.orvo-new-k2j3-studio.plist",
                                   ".orvo-new-x9-GPS.plist"};
    // Names close to the leftovers that belong to the user. "edited-notes" lacks the leading dot
    // and program prefix, and "album.data.txt" only begins like the folder "album.data", so
    // matching on a loose prefix would lose them.
    const QStringList kept = {"edited-notes/a.txt", "edited-photos/a.jpg", "album.data.txt",
                              "studio.data/notes.txt"};
    for (const QString &path : leftovers + kept)
        ASSERT_TRUE(TestSupport::writeFile(package + '/' + path, "x"));
    const QString copy = newFolder(QStringLiteral("copies")) + QStringLiteral("/Copy.album");
    QString error;
    // Copied before the package is opened for the first time, while the leftovers are still there.
    // This shows that the copy skips them by itself and does not depend on the cleaning at
    // opening.
    ASSERT_TRUE(AlbumPackage::copyPackage(package, copy, &error)) << error.toStdString();
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(copy + '/' + path)) << "copied: " << path.toStdString();
    for (const QString &path : kept + QStringList{"studio.data/studio.plist"})
        EXPECT_TRUE(QFileInfo::exists(copy + '/' + path)) << "not copied: " << path.toStdString();

    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(package + '/' + path)) << "left: " << path.toStdString();
    // The folders have to go as well as the files in them, or empty ones would gather in the
    // package.
    EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral("/.orvo-edited-Ab12Cd")));
    EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral("/album.data")));
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(package + '/' + path)) << "removed: " << path.toStdString();
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 1);
    closeQuietly(document);

    const QString folder = QFileInfo(copy).absolutePath();
    const QString target = folder + QStringLiteral("/Second.album");
    const QString partial = folder + QStringLiteral("/.Second.album.partial-5f1c");
    const QString other = folder + QStringLiteral("/.Other.album.partial-77aa");
    // Read as a wildcard, "[1*]" stands for one character, either 1 or an asterisk. The pattern
    // would then match the copy of "Trip 1.album" and miss the copy of this very album. The two
    // checks after start-up cover both mistakes.
    const QString bracketed = folder + QStringLiteral("/Trip [1*].album");
    const QString bracketedPartial = folder + QStringLiteral("/.Trip [1*].album.partial-9e0d");
    const QString lookalike = folder + QStringLiteral("/.Trip 1.album.partial-31b2");
    ASSERT_TRUE(TestSupport::writeFile(partial + QStringLiteral("/studio.data/studio.plist"), "x"));
    ASSERT_TRUE(TestSupport::writeFile(bracketedPartial + QStringLiteral("/kept"), "x"));
    ASSERT_TRUE(TestSupport::writeFile(lookalike + QStringLiteral("/kept"), "x"));
    // A hidden copy of the same form whose target is not noted as under way. Start-up must go by
    // the notes and not by the look of the name, since another program may be writing this one.
    ASSERT_TRUE(TestSupport::writeFile(other + QStringLiteral("/kept"), "x"));
    // The notes stand for copies that were cut off: they were begun and not marked as ended.
    // awakeFromNib of the next controller uses them to find what to remove.
    AlbumPackage::noteCopyUnderWay(target, true);
    AlbumPackage::noteCopyUnderWay(bracketed, true);
    OVSDocumentController started;
    started.awakeFromNib();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(bracketedPartial)) << "a name with brackets is no pattern";
    EXPECT_TRUE(QFileInfo::exists(lookalike)) << "nor does it match another name";
    EXPECT_TRUE(QFileInfo::exists(other)) << "a copy that was never under way is not touched";
}

// A job that counts to steps, a few milliseconds a step, until cancelled.
OVSDocument::JobFunction countingJob(int steps, std::atomic<int> *done)
{
    // The job keeps the bare pointer, so the counter has to live until the job has ended. It is
    // atomic because the job stores to it from its own thread.
    return [steps, done](const QVariant &, Worker &worker, JobProgress &progress) {
        progress.setMaximum(steps);
        // The item is added before the counting starts, so a job cancelled half way has already
        // changed the list and the test can check that the change is kept.
        progress.changeDataList([](DataListHandle &list) {
            list.addItem();
            list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("from-job.jpg"),
                                       list.getItemCount() - 1);
        });
        int i = 0;
        // Cancelling is noticed between steps, so the step under way is finished first. The result
        // is the number of steps done, which is less than the full number if the job was cancelled
        // in time.
        for (; i < steps && !worker.isCancelled(); ++i) {
            QThread::msleep(3);
            done->store(i + 1);
            progress.setValue(i + 1);
        }
        return QVariant(i);
    };
}

TEST_F(DocumentTest, JobReportsProgressRefusesOthersAndCancels)
{
    OVSDocument *document = newAlbum(QStringLiteral("Busy"));
    ASSERT_NE(document, nullptr);
    std::atomic<int> done{0};
    bool ended = false;
    bool endedOnMainThread = false;
    int result = -1;
    // 5000 steps of at least 3 milliseconds take 15 seconds or more, so the job cannot end by
    // itself before the test cancels it.
    ASSERT_TRUE(document->startJob(QStringLiteral("Processing"), countingJob(5000, &done),
                                   QVariant(), [&](const QVariant &value) {
                                       ended = true;
                                       // The end function touches the document and the window, so
                                       // it has to run on the main thread and not on the job's.
                                       endedOnMainThread = Worker::isMainThread();
                                       result = value.toInt();
                                   }));
    EXPECT_TRUE(document->isBusyNow());
    EXPECT_NE(document->threadWorker(), nullptr);
    EXPECT_FALSE(document->startJob(QStringLiteral("Other"), countingJob(1, &done), QVariant()))
        << "one job at a time";

    ProgressSheet *sheet = document->docWindow()->panelProcess();
    // Waiting for five steps proves that progress reaches the sheet, and makes sure that the
    // result is above zero after cancelling.
    ASSERT_TRUE(pumpUntil([&] { return sheet->progressProcess()->value() >= 5; }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->progressProcess()->maximum(), 5000);
    EXPECT_EQ(sheet->labelProcess()->text(), LocalizedString(QStringLiteral("Processing")));
    EXPECT_TRUE(sheet->buttonCancel()->isEnabled());

    // An edit made while the job runs. The save at the end has to hold it together with the item
    // the job added.
    document->docWindow()->fieldTitle()->setText(QStringLiteral("edited meanwhile"));
    document->updateChangeCount();
    // The label and the button change within the click itself, before the job has noticed. A
    // second click is thus impossible while the job finishes its step.
    sheet->buttonCancel()->click();
    EXPECT_EQ(sheet->labelProcess()->text(), LocalizedString(QStringLiteral("Finalizing")));
    EXPECT_FALSE(sheet->buttonCancel()->isEnabled());

    // The job ends only after its current step, and its end function is delivered through the
    // event loop, so both need pumping.
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_TRUE(endedOnMainThread);
    EXPECT_GT(result, 0);
    EXPECT_LT(result, 5000);
    EXPECT_EQ(document->threadWorker(), nullptr);
    EXPECT_FALSE(sheet->isSheetOpen());
    EXPECT_FALSE(document->isDocumentEdited()) << "the end of a job saves the album";
    EXPECT_FALSE(document->isBusyNow());

    const QJsonObject root = readWithPlistlib(studioPlist(document));
    const QJsonArray items = root.value(QStringLiteral("Items")).toArray();
    ASSERT_EQ(items.size(), 1) << "the job's change of the list is kept";
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("File")).toString(),
              QLatin1String("from-job.jpg"));
    EXPECT_EQ(
        root.value(QStringLiteral("Head")).toObject().value(QStringLiteral("Title")).toString(),
        QLatin1String("edited meanwhile"));

    // Cancelled before its first step: nothing counted, still ended and saved.
    ended = false;
    ASSERT_TRUE(document->startJob(
        QStringLiteral("Processing"),
        [](const QVariant &, Worker &worker, JobProgress &) {
            // The job waits for the cancel itself, so the outcome does not depend on whether the
            // main thread or the job gets there first. If the wait gives up, the result is 1 and
            // the check below fails.
            TestSupport::waitUntil([&worker] { return worker.isCancelled(); });
            return QVariant(worker.isCancelled() ? 0 : 1);
        },
        QVariant(),
        [&](const QVariant &value) {
            ended = true;
            result = value.toInt();
        }));
    // Called straight on the document instead of through the sheet's button, which may not have
    // appeared yet.
    document->actionCanelProcess();
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(result, 0);
    closeQuietly(document);
}

TEST_F(DocumentTest, PaneButtonsShowIconsAndKeepTheirTitles)
{
    OVSDocument *document = newAlbum(QStringLiteral("Icons"));
    ASSERT_NE(document, nullptr);
    const QStringList names = {"matrixMainCell",   "buttonBack",        "buttonForward",
                               "buttonRotateLeft", "buttonRotateRight", "buttonDelete",
                               "buttonPlay",       "buttonShowDrawer"};
    for (const QString &name : names) {
        // A name may be used by more than one button in the window, so each one found is checked.
        // An empty result is an error too, since the loop below would otherwise pass without
        // looking at anything.
        const auto buttons = document->docWindow()->findChildren<QToolButton *>(name);
        ASSERT_FALSE(buttons.isEmpty()) << name.toStdString();
        for (const QToolButton *button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_FALSE(button->icon().isNull()) << "neither the theme nor our images draw it";
            EXPECT_FALSE(button->icon().pixmap(24, 24).isNull());
            // The text stays set although the button shows an icon: it is what the tool tip and
            // the name for screen readers are compared with.
            EXPECT_FALSE(button->text().isEmpty());
            EXPECT_EQ(button->toolTip(), button->text());
            EXPECT_EQ(button->accessibleName(), button->text());
        }
    }
    closeQuietly(document);
}

TEST_F(DocumentTest, EachAlbumRestoresItsOwnDrawer)
{
    OVSDocument *a = newAlbum(QStringLiteral("A"));
    OVSDocument *b = newAlbum(QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    // The two albums start from opposite states, so a state shared between windows, or one
    // remembered only for the latest job, would give at least one of them the wrong drawer.
    a->docWindow()->setDrawerOpen(true);
    b->docWindow()->setDrawerOpen(false);
    std::atomic<bool> releaseA{false};
    std::atomic<bool> releaseB{false};
    bool endedA = false;
    bool endedB = false;
    // Makes a job that runs until its flag is set. It ignores cancelling, so the test has to
    // release each one, and the flags must outlive the jobs that point to them.
    auto waitFor = [](std::atomic<bool> *release) {
        return [release](const QVariant &, Worker &, JobProgress &) {
            while (!release->load())
                QThread::msleep(2);
            return QVariant();
        };
    };
    ASSERT_TRUE(a->startJob(QStringLiteral("Processing"), waitFor(&releaseA), QVariant(),
                            [&](const QVariant &) { endedA = true; }));
    ASSERT_TRUE(b->startJob(QStringLiteral("Processing"), waitFor(&releaseB), QVariant(),
                            [&](const QVariant &) { endedB = true; }));
    // Starting a job closes the drawer at once. B's was closed already, so only A has something to
    // restore.
    EXPECT_FALSE(a->docWindow()->isDrawerOpen());
    EXPECT_FALSE(b->docWindow()->isDrawerOpen());
    // A's job is ended while B's is still running, so A has to restore the state it had itself and
    // not the one noted last.
    releaseA = true;
    ASSERT_TRUE(pumpUntil([&] { return endedA; }));
    EXPECT_TRUE(a->docWindow()->isDrawerOpen()) << "A's drawer was open when its job began";
    releaseB = true;
    ASSERT_TRUE(pumpUntil([&] { return endedB; }));
    EXPECT_FALSE(b->docWindow()->isDrawerOpen());
}

TEST_F(DocumentTest, ClosingWhileAJobRunsAsksStopsAndWaits)
{
    struct Case
    {
        const char *name;
        int button; // 0 stop and close, 1 cancel
        bool closes;
    };
    const Case cases[] = {{"stop and close", 0, true}, {"keep the album", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = newAlbum(QStringLiteral("Closing"));
        ASSERT_NE(document, nullptr);
        // The test has to see the document being deleted after the close, and a QPointer turns
        // null at that moment where a plain pointer would dangle.
        QPointer<OVSDocument> alive = document;
        QStringList order;
        ASSERT_TRUE(document->startJob(
            QStringLiteral("Processing"),
            [](const QVariant &, Worker &worker, JobProgress &) {
                while (!worker.isCancelled())
                    QThread::msleep(2);
                return QVariant();
            },
            QVariant(), [&](const QVariant &) { order.append(QStringLiteral("job ended")); }));
        // Three states are needed: not answered yet, closed and kept. A bool could not tell an
        // open question from a refusal.
        std::optional<bool> closed;
        document->canCloseDocument([&](bool result) {
            closed = result;
            order.append(QStringLiteral("closed"));
        });
        EXPECT_FALSE(closed.has_value()) << "the user is asked first";
        QMessageBox *alert = waitForAlert(document->docWindow());
        ASSERT_NE(alert, nullptr);
        Alerts::pressButton(alert, c.button);
        ASSERT_TRUE(pumpUntil([&] { return closed.has_value(); }));
        EXPECT_EQ(*closed, c.closes);
        if (c.closes) {
            // The job's end function must run before the document reports itself closed, because
            // the job still works on the document's list.
            EXPECT_EQ(order, (QStringList{QStringLiteral("job ended"), QStringLiteral("closed")}));
            ASSERT_TRUE(pumpUntil([&] { return alive.isNull(); }));
        } else {
            EXPECT_NE(document->threadWorker(), nullptr) << "the job goes on";
            // The user kept the album, so the job was not cancelled and would run for ever. It has
            // to be stopped here before the album can close without a question.
            document->actionCanelProcess();
            ASSERT_TRUE(pumpUntil([&] { return order.contains(QStringLiteral("job ended")); }));
            closeQuietly(document);
        }
    }
}

TEST_F(DocumentTest, ClosingAnEditedAlbumAsksToSave)
{
    struct Case
    {
        const char *name;
        int button; // 0 save, 1 cancel, 2 don't save
        bool closes;
        bool saved;
    };
    // Only the first button may change the list on disk. Cancelling keeps the album open with its
    // edit, and closing without saving leaves the old title in the file.
    const Case cases[] = {
        {"save", 0, true, true}, {"cancel", 1, false, false}, {"don't save", 2, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = newAlbum(QStringLiteral("Edited"));
        ASSERT_NE(document, nullptr);
        // Taken before closing, since in two of the cases the document may be gone by the time the
        // list is read.
        const QString plist = studioPlist(document);
        document->docWindow()->fieldTitle()->setText(QStringLiteral("new title"));
        document->updateChangeCount();
        std::optional<bool> closed;
        document->canCloseDocument([&](bool result) { closed = result; });
        QMessageBox *alert = waitForAlert(document->docWindow());
        ASSERT_NE(alert, nullptr);
        Alerts::pressButton(alert, c.button);
        ASSERT_TRUE(pumpUntil([&] { return closed.has_value(); }));
        EXPECT_EQ(*closed, c.closes);
        const QJsonObject head = readWithPlistlib(plist).value(QStringLiteral("Head")).toObject();
        EXPECT_EQ(head.value(QStringLiteral("Title")).toString() == QLatin1String("new title"),
                  c.saved);
        if (!c.closes) {
            document->updateChangeCount(OVSDocument::ChangeCleared);
            closeQuietly(document);
        }
    }
}

TEST_F(DocumentTest, SaveAsCopiesThePackageAndGoesOnWithTheCopy)
{
    OVSDocument *document = newAlbum(QStringLiteral("Original"));
    ASSERT_NE(document, nullptr);
    const QString original = document->fileName();
    // One item is added but not saved, to see what Save As does with changes that are pending.
    document->dataListHandle()->addItem();
    document->updateChangeCount();

    // The target lies inside the album's own package, so the copy would be part of what is being
    // copied. It has to be refused before anything is created, and the album keeps its name.
    EXPECT_FALSE(document->saveDocumentAs(original + QStringLiteral("/studio.data/Inside")));
    EXPECT_EQ(document->fileName(), original);
    QMessageBox *alert = waitForAlert(document->docWindow());
    ASSERT_NE(alert, nullptr);
    alert->done(0);
    // Save As adds ".album" to a name without it, so this is the folder that a copy begun in error
    // would have made.
    EXPECT_FALSE(QFileInfo::exists(original + QStringLiteral("/studio.data/Inside.album")));

    const QString target = newFolder(QStringLiteral("elsewhere")) + QStringLiteral("/Copy");
    ASSERT_TRUE(document->saveDocumentAs(target));
    // The copy is a job: the album is busy (and keeps its name) until the copy is complete.
    EXPECT_TRUE(document->isBusyNow());
    ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); }));
    // The document takes the new name only when the copy is complete; until then a failure can
    // still leave it with its old package.
    EXPECT_EQ(document->fileName(), target + QStringLiteral(".album"));
    EXPECT_EQ(
        readWithPlistlib(studioPlist(document)).value(QStringLiteral("Items")).toArray().size(), 1);

    document->dataListHandle()->addItem();
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(
        readWithPlistlib(studioPlist(document)).value(QStringLiteral("Items")).toArray().size(), 2);
    // The item pending at Save As is in both packages, while the one added afterwards went to the
    // copy only. Hence two items there and one here.
    EXPECT_EQ(readWithPlistlib(original + QStringLiteral("/studio.data/studio.plist"))
                  .value(QStringLiteral("Items"))
                  .toArray()
                  .size(),
              1)
        << "after Save As the original is left alone";
    EXPECT_EQ(controller->documentForFileName(target + QStringLiteral(".album")), document);
}

// A copy made by Save As holds each file as it was, time and mode too: a check for photos
// changed outside the album finds none in the copy.
TEST_F(DocumentTest, SaveAsKeepsEachFilesTimeAndMode)
{
    const QString imported = QStringLiteral("2021-05-04 10:11:12");
    QList<AppTestEnvironment::ItemValues> items = AppTestEnvironment::numberedItems(2);
    // The list records the same time that the files are given below, so the check for outside
    // changes finds list and files in agreement from the start.
    for (AppTestEnvironment::ItemValues &item : items) {
        item.insert(QStringLiteral("Modified"), imported);
        item.insert(QStringLiteral("Archived"), imported);
    }
    const QString package = AppTestEnvironment::makeAlbum(QStringLiteral("Timed"), items, true);
    const QString photos = AlbumPackage::photoFilesPath(package);
    const QDateTime time = QDateTime::fromString(imported, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const char *name : {"p1.jpg", "p2.jpg"}) {
        // Setting a file's time needs an open file. ReadWrite opens it without cutting its
        // contents, which WriteOnly alone would do.
        QFile photo(photos + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(photo.open(QIODevice::ReadWrite));
        ASSERT_TRUE(photo.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // One photo gets a mode of its own, so a copy that gave each file the same default mode would
    // be noticed.
    ASSERT_TRUE(QFile::setPermissions(photos + QStringLiteral("/p2.jpg"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    // Opening may start work of its own, and a second job would be refused while that runs.
    ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); }));
    const QString target = newFolder(QStringLiteral("copies")) + QStringLiteral("/Copy.album");
    ASSERT_TRUE(document->saveDocumentAs(target));
    ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); }));
    ASSERT_EQ(document->fileName(), target);
    for (const char *name : {"p1.jpg", "p2.jpg"}) {
        SCOPED_TRACE(name);
        const QFileInfo original(photos + QLatin1Char('/') + QLatin1String(name));
        const QFileInfo copy(AlbumPackage::photoFilesPath(target) + QLatin1Char('/') +
                             QLatin1String(name));
        EXPECT_EQ(copy.lastModified(), original.lastModified());
        EXPECT_EQ(copy.permissions(), original.permissions());
    }
    // The check goes through the copy's photos as a job and would raise an alert for changed ones.
    // No alert, and the recorded time still in the list, show that the copied times match what the
    // list says.
    ASSERT_TRUE(MaintenanceJobs::checkUpdatedFiles(*document));
    ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); }));
    EXPECT_TRUE(Alerts::openAlerts(document->docWindow()).isEmpty())
        << "the copy's photos read as changed outside";
    EXPECT_EQ(document->dataListHandle()->getItemByID(QStringLiteral("Modified"), 1), imported);
}

TEST_F(DocumentTest, AccessorsFollowTheAlbumLayout)
{
    OVSDocument *document = newAlbum(QStringLiteral("Paths"));
    ASSERT_NE(document, nullptr);
    const QString package = document->fileName();
    DataListHandle *list = document->dataListHandle();
    struct Item
    {
        const char *file;
        const char *longitude;
        const char *latitude;
        const char *dataType;
    };
    // The first item has coordinates and a plain file name. The second has a longitude of 0 and a
    // file name that climbs out of the photo folder. The third has no coordinates at all, and the
    // last two are marked as videos.
    const Item items[] = {{"a.jpg", "8.5", "47.1", ""},
                          {"../escape.jpg", "0", "47.1", "Video"},
                          {"c.jpg", "", "", "Video"}};
    for (const Item &item : items) {
        list->addItem();
        const int index = list->getItemCount() - 1;
        list->setItemToValueByIndex(QStringLiteral("File"), QString::fromUtf8(item.file), index);
        list->setItemToValueByIndex(QStringLiteral("Longitude"), QString::fromUtf8(item.longitude),
                                    index);
        list->setItemToValueByIndex(QStringLiteral("Latitude"), QString::fromUtf8(item.latitude),
                                    index);
        list->setItemToValueByIndex(QStringLiteral("DataType"), QString::fromUtf8(item.dataType),
                                    index);
    }
    EXPECT_EQ(document->getPhotoFilesPath(), package + QStringLiteral("/studio.data/size_full"));
    EXPECT_EQ(document->getRawFilesPath(), package + QStringLiteral("/studio.data/size_full/raw"));
    EXPECT_EQ(document->getVideoFilesPath(), package + QStringLiteral("/non-photo.files"));
    // The relative form begins with the name of the package itself, not with what lies inside it.
    EXPECT_EQ(document->getPhotoFilesPathRelative(),
              QStringLiteral("Paths.album/studio.data/size_full"));

    EXPECT_TRUE(document->getSelectedItems().isEmpty()) << "no current item";
    document->setCurrentItem(1);
    EXPECT_EQ(document->getCurrentFilePath(),
              package + QStringLiteral("/studio.data/size_full/a.jpg"));
    // Item 2 names "../escape.jpg". Joined to the photo folder it would point to a file outside of
    // it, so the accessor gives an empty path, and callers have to expect that.
    document->setCurrentItem(2);
    EXPECT_TRUE(document->getCurrentFilePath().isEmpty()) << "a File with .. is never joined";
    EXPECT_TRUE(document->isLocatedItem(1));
    // Item 2 has a latitude of 47.1, but its longitude of 0 counts as not set, so both values are
    // needed for a located item.
    EXPECT_FALSE(document->isLocatedItem(2));
    EXPECT_FALSE(document->isLocatedItem(3));

    // With false the items come back whether or not they have coordinates; here just the first of
    // the three has them.
    EXPECT_EQ(document->getLocatedItems(false), (QList<int>{1, 2, 3}));
    QList<int> selection = {3};
    // The provider reads the local variable each time it is called, so the assignments below
    // change the selection without setting a new provider.
    document->setSelectionProvider([&] { return selection; });
    // Item 3 is selected but item 2 is current, and the current one wins. The provider's list
    // counts only from two items on, as the next check shows.
    EXPECT_EQ(document->getSelectedItems(), QList<int>{2}) << "one selected: the current item";
    selection = {1, 2, 3};
    EXPECT_EQ(document->getSelectedItems(), selection);
    EXPECT_EQ(document->selectedItemsOfDataType(ItemDataTypeVideo), (QList<int>{2, 3}));
    // The selection is left at items 2 and 3, neither of which is located, so filtering by
    // location leaves nothing.
    selection = {2, 3};
    EXPECT_TRUE(document->getLocatedItems(true).isEmpty()) << "no located item among them";
    document->switchMainTab(AlbumWindow::MainTabSingleItem);
    // The provider still reports two items, but the tab showing a single item goes by the current
    // one.
    EXPECT_EQ(document->getSelectedItems(), QList<int>{2}) << "single-item tab: the current item";

    // An old album without size_full keeps its photos at the top.
    QDir(package + QStringLiteral("/studio.data/size_full")).removeRecursively();
    // The same document now gives another path, so the folder is looked for at each call rather
    // than once at opening.
    EXPECT_EQ(document->getPhotoFilesPath(), package);
    EXPECT_EQ(document->getPhotoFilesPathRelative(), QStringLiteral("Paths.album"));
}

} // namespace

namespace {

TEST_F(DocumentTest, BusyTestCountsSheetsModalWindowsAndTheBusyFlag)
{
    OVSDocument *document = newAlbum(QStringLiteral("Sheets"));
    OVSDocument *other = newAlbum(QStringLiteral("Other"));
    ASSERT_TRUE(document && other);
    EXPECT_FALSE(document->isBusyNow());

    // The album actions sheet is closed by the test itself and does not count.
    auto *actions = new Sheet(document->docWindow());
    document->setPanelAlbumActions(actions);
    actions->beginSheet(document->docWindow());
    ASSERT_TRUE(actions->isSheetOpen());
    // Asking whether the album is busy has a side effect here: it closes the actions sheet, as the
    // check after it shows. The sheet was open a moment before, so the two calls cannot change
    // places.
    EXPECT_FALSE(document->isBusyNow());
    EXPECT_FALSE(actions->isSheetOpen());

    struct Case
    {
        const char *name;
        // Null means that the case opens no window, and then only the flag has to be reset.
        std::function<QWidget *()> open; // returns the window to close afterwards
        bool documentBusy;
        bool otherBusy;
    };
    const Case cases[] = {
        {"an alert sheet on the album",
         [&] {
             return static_cast<QWidget *>(Alerts::beginSheet(
                 Alerts::Spec{
                     Alerts::Style::Informational, QStringLiteral("t"), QStringLiteral("m"), {}},
                 document->docWindow()));
         },
         true, false},
        {"an application-modal panel",
         [&] {
             auto *panel = new QDialog;
             // An application-modal window blocks input to the others in the program, so both
             // albums count as busy. A sheet or the flag holds up only the album it belongs to.
             panel->setWindowModality(Qt::ApplicationModal);
             panel->show();
             return static_cast<QWidget *>(panel);
         },
         true, true},
        {"the busy flag",
         [&]() -> QWidget * {
             document->setIsBusy(true);
             return nullptr;
         },
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *opened = c.open();
        EXPECT_EQ(document->isBusyNow(), c.documentBusy);
        EXPECT_EQ(other->isBusyNow(), c.otherBusy);
        if (opened) {
            // Closing alone does not free the window; it is handed to deleteLater because events
            // for it may still be waiting.
            opened->close();
            opened->deleteLater();
        }
        // Reset in each case, although only the last one sets it, so that the check below starts
        // from the same state.
        document->setIsBusy(false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(document->isBusyNow());
    }
    // The busy flag also keeps the window from closing.
    document->setIsBusy(true);
    // Starts as true, so a false afterwards proves that the callback was called and refused. No
    // question is asked, unlike with a running job.
    bool closed = true;
    document->canCloseDocument([&](bool result) { closed = result; });
    EXPECT_FALSE(closed);
    document->setIsBusy(false);
}

TEST_F(DocumentTest, QuitClosesEveryAlbumAfterItsJobHasEnded)
{
    // The first album has neither edits nor a job and can close without a question. The alert is
    // therefore expected on the second one, whose job runs until it is cancelled.
    OVSDocument *first = newAlbum(QStringLiteral("First"));
    OVSDocument *second = newAlbum(QStringLiteral("Second"));
    ASSERT_TRUE(first && second);
    bool jobEnded = false;
    ASSERT_TRUE(second->startJob(
        QStringLiteral("Processing"),
        [](const QVariant &, Worker &worker, JobProgress &) {
            while (!worker.isCancelled())
                QThread::msleep(2);
            return QVariant();
        },
        QVariant(), [&](const QVariant &) { jobEnded = true; }));
    controller->terminate();
    QMessageBox *alert = waitForAlert(second->docWindow());
    ASSERT_NE(alert, nullptr) << "the running job is not dropped silently";
    // Button 0 stops the job and closes. Quitting may go on only after the job has ended, so the
    // list of documents becomes empty later, in the event loop.
    Alerts::pressButton(alert, 0);
    ASSERT_TRUE(pumpUntil([&] { return controller->documents().isEmpty(); }));
    EXPECT_TRUE(jobEnded);
}

} // namespace

namespace {

// Runs only as the child of the test below, in a mount namespace of its own: a lock that finds
// no room is not taken for another program's, and a plain folder on a read-only disk is said
// to be read-only and left as it was.
TEST_F(DocumentTest, ChildOnSmallDisks)
{
    // Mounting disks needs a namespace of its own. The variable is set by the parent test, so an
    // ordinary run of the whole suite skips this one.
    if (qEnvironmentVariable("ORVO_TMPFS_CHILD").isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    OVSDocument *created = newAlbum(QStringLiteral("Locked.album"));
    ASSERT_NE(created, nullptr);
    const QString album = created->fileName();
    // Closed again, so its lock is released and the failures below come from the disk and not from
    // an album that is still open.
    closeQuietly(created);
    const QString locks = GetTemporaryFilesPath();
    ASSERT_TRUE(QDir().mkpath(locks));
    QMessageBox *alert = nullptr;
    {
        // The lock disk goes once its cases are through.
        TestSupport::TmpfsMount lockDisk(locks, 16);
        ASSERT_TRUE(lockDisk.mounted()) << lockDisk.error.toStdString();
        // The lock folder is filled to the end, so even a small lock file finds no room there.
        ASSERT_TRUE(TestSupport::fillDisk(locks));
        const struct
        {
            const char *name;
            int error;
            std::function<bool()> make;
        } lockDisks[] = {
            {"full", ENOSPC, [] { return true; }},
            {"read-only", EROFS,
             [&] {
                 // The filler is removed first, so the disk has room again and the only remaining
                 // cause is that it cannot be written. Otherwise the error might still be that of
                 // a full disk.
                 return QFile::remove(locks + QStringLiteral("/filler")) && lockDisk.makeReadOnly();
             }},
        };
        for (const auto &c : lockDisks) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(c.make());
            EXPECT_EQ(controller->openDocumentWithContentsOfFile(album, true), nullptr);
            // The album did not open, so there is no window for the alert to belong to, and it is
            // looked for without one.
            alert = waitForAlert(nullptr);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("AlbumNotOpened")));
            // The message has to name the system's error and the path of the lock. Saying that
            // another program has the album open would send the user looking for something that
            // does not exist.
            EXPECT_TRUE(alert->informativeText().startsWith(
                LocalizedString(QStringLiteral("MessageAlbumLockNotWritten"))
                    .arg(QString::fromLocal8Bit(std::strerror(c.error)) + QStringLiteral(": ") +
                         PackageLock::userLockPath(album))))
                << alert->informativeText().toStdString();
            alert->done(0);
        }
    }

    const QString folder = newFolder(QStringLiteral("ReadOnly.album"));
    // The disk is mounted over the new folder, the photo is copied in, and only then is it made
    // read-only; in another order the copy itself would fail.
    TestSupport::TmpfsMount folderDisk(folder, 1024);
    ASSERT_TRUE(folderDisk.mounted()) << folderDisk.error.toStdString();
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"),
                                                     folder + QStringLiteral("/IMG_1.jpg")));
    ASSERT_TRUE(folderDisk.makeReadOnly()) << folderDisk.error.toStdString();
    OVSDocument *document = controller->openDocumentWithContentsOfFile(folder);
    ASSERT_NE(document, nullptr);
    alert = waitForAlert(document->docWindow());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().startsWith(
        LocalizedString(QStringLiteral("MessageBlankAlbumNotWritable"))
            .arg(QString::fromLocal8Bit(std::strerror(EROFS)))))
        << alert->informativeText().toStdString();
    alert->done(0);
    // The photo still lies at the top and no staging or list folder has appeared, so opening gave
    // up before it moved anything.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("IMG_1.jpg")});
    closeQuietly(document);

    // Save As onto a disk with room for a part of the album: a write falls short, and the
    // alert names the cause; nothing of the copy stays.
    const QString small = newFolder(QStringLiteral("small"));
    const TestSupport::TmpfsMount copyDisk(small, 32);
    ASSERT_TRUE(copyDisk.mounted()) << copyDisk.error.toStdString();
    ASSERT_TRUE(TestSupport::fillDisk(small));
    const QString filler = small + QStringLiteral("/filler");
    // Cutting 4096 bytes off the filler leaves that much room. The copy can therefore begin and
    // then fails in the middle of writing, which is a different path from a disk that is full from
    // the start.
    ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - 4096));
    OVSDocument *photos = controller->openDocumentWithContentsOfFile(AppTestEnvironment::makeAlbum(
        QStringLiteral("Photos"), AppTestEnvironment::numberedItems(3), true));
    ASSERT_NE(photos, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !photos->isBusyNow(); }));
    // The call succeeds because it only starts the copy as a job; the failure arrives later as an
    // alert on the album.
    ASSERT_TRUE(photos->saveDocumentAs(small + QStringLiteral("/Copy")));
    alert = waitForAlert(photos->docWindow());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), LocalizedString(QStringLiteral("SaveAsFailed")));
    // The text begins with the system's error and a path on the small disk, so the user can tell
    // which of the two places ran out of room.
    EXPECT_TRUE(alert->informativeText().startsWith(QString::fromLocal8Bit(std::strerror(ENOSPC)) +
                                                    QStringLiteral(": ") + small))
        << alert->informativeText().toStdString();
    alert->done(0);
    // Hidden entries are listed as well, because an unfinished copy lies beside its target under a
    // name that starts with a dot.
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("filler")});
    closeQuietly(photos);
}

TEST_F(DocumentTest, LocksAndFoldersOnSmallDisksAreReportedAsTheyAre)
{
    // The child is found by this name, so renaming the test above means changing the string too.
    // The variable tells it that it runs as the child.
    TestSupport::passInMountNamespace(QStringLiteral("DocumentTest.ChildOnSmallDisks"),
                                      {{"ORVO_TMPFS_CHILD", "1"}});
}

TEST_F(DocumentTest, AnAlbumOpenInAnotherProgramOpensReadOnlyUntilClosedThere)
{
    OVSDocument *document = newAlbum(QStringLiteral("Shared"));
    ASSERT_NE(document, nullptr);
    const QString path = document->fileName();
    {
        // Another controller stands for a second running program.
        OVSDocumentController second;
        // The first controller still holds the album, so this one can open it for viewing only.
        OVSDocument *viewer = second.openDocumentWithContentsOfFile(path, false);
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isReadOnly());
    }
    closeQuietly(document);
    // A new controller is used after the block has destroyed the one before, so nothing of the
    // read-only viewer can affect this opening.
    OVSDocumentController second;
    OVSDocument *reopened = second.openDocumentWithContentsOfFile(path, false);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->isReadOnly()) << "closing releases the album";
}

} // namespace

namespace {

TEST_F(DocumentTest, WindowIsRestoredFromTheHead)
{
    struct Case
    {
        const char *name;
        QList<QPair<QString, QString>> head;
        QSize size;
        bool drawerOpen;
        int extraTab;
        int drawerWidth;
    };
    // Without a stored size the window keeps its layout size, made to fit the screen.
    const QSize layoutSize =
        QSize(900, 640).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size());
    // On a screen with 800 by 600 available, the layout size of 900 by 640 would become 800 by
    // 600. The last case stores a width without a height, and neither is used. Its drawer width of
    // 0 is not taken literally either, but gives the same 275 as a missing one.
    const Case cases[] = {
        {"nothing stored", {}, layoutSize, false, AlbumWindow::ExtraTabCalendar, 275},
        {"size, drawer and tab",
         {{QStringLiteral("_Browser.WindowWidth"), QStringLiteral("640")},
          {QStringLiteral("_Browser.WindowHeight"), QStringLiteral("480")},
          {QStringLiteral("_Browser.ShowDrawer"), QStringLiteral("1")},
          {QStringLiteral("_Browser.SelectedExtraTab"), QStringLiteral("4")},
          {QStringLiteral("_Browser.DrawerWidth"), QStringLiteral("300")}},
         QSize(640, 480),
         true,
         AlbumWindow::ExtraTabGeoTag,
         300},
        {"width without height keeps the layout size",
         {{QStringLiteral("_Browser.WindowWidth"), QStringLiteral("640")},
          {QStringLiteral("_Browser.ShowDrawer"), QStringLiteral("0")},
          {QStringLiteral("_Browser.SelectedExtraTab"), QStringLiteral("0")},
          {QStringLiteral("_Browser.DrawerWidth"), QStringLiteral("0")}},
         layoutSize,
         false,
         AlbumWindow::ExtraTabCalendar,
         275},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *created = newAlbum(QStringLiteral("Restore"));
        ASSERT_NE(created, nullptr);
        const QString path = created->fileName();
        // The album is closed before its list is edited on disk, as an open document would neither
        // notice the change nor keep it at its next save.
        closeQuietly(created);
        DataListHandle list;
        ASSERT_TRUE(list.openFromFile(path + QStringLiteral("/studio.data/studio.plist")));
        for (const auto &[key, value] : c.head)
            list.setHeadToValue(key, value);
        ASSERT_TRUE(list.saveToFile(path + QStringLiteral("/studio.data/studio.plist")));

        OVSDocument *document = controller->openDocumentWithContentsOfFile(path);
        ASSERT_NE(document, nullptr);
        AlbumWindow *window = document->docWindow();
        EXPECT_EQ(window->size(), c.size);
        EXPECT_EQ(window->isDrawerOpen(), c.drawerOpen);
        EXPECT_EQ(window->tabViewExtra()->currentIndex(), c.extraTab);
        // The drawer gets its width when the layout runs in the event loop, so it can be measured
        // only after the pending events.
        QCoreApplication::processEvents();
        EXPECT_EQ(window->drawerContentWidth(), c.drawerWidth);
        EXPECT_EQ(window->tabViewMain()->currentIndex(), AlbumWindow::MainTabBrowser);
        closeQuietly(document);
    }
}

} // namespace
