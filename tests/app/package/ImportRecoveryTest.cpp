// An import cut short: a child process runs a real import and is killed (SIGKILL) at a chosen
// point; the album is then opened again here and must hold every photo exactly once, by its
// bytes, with its preview and thumbnail, in a list that python's plistlib reads. Also the
// opening of albums holding stray files of every kind.

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/FileRenaming.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/AlbumPackage.h"
#include "app/package/AlbumRecovery.h"
#include "app/package/EditJournal.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

constexpr int kPhotos = 16;

QString md5Of(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5).toHex());
}

bool writePhoto(const QString &path, int index)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image = TestImages::distinct(480, 320);
    image.setPixel(index % 480, 0, qRgb(255, 255, 255));
    image.setPixel(0, 1 + index, qRgb(0, 0, 0));
    return image.save(path, "JPG", 92);
}

bool writeClip(const QString &path)
{
    return Task::run(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=duration=4:size=160x120:rate=10", "-pix_fmt", "yuv420p", path},
                     60000)
        .ok();
}

// Photos IMG_00..IMG_15 in folder; their md5 sums.
QMap<QString, QString> writePhotos(const QString &folder, int count = kPhotos)
{
    QMap<QString, QString> sums; // md5 -> name
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QLatin1Char('0'));
        if (!writePhoto(folder + '/' + name, i))
            return {};
        sums.insert(md5Of(folder + '/' + name), name);
    }
    return sums;
}

class QuietQuestions : public ImportQuestions
{
public:
    int askTreatment(ImportKind, int) override { return 3; }
    JpegAnswer askMakeJpegCopy(const QString &) override { return JpegAnswer::Yes; }
    void reportFailures(const QStringList &names) override { failures += names; }
    void reportNoSpace(const QStringList &names) override { noSpace += names; }
    void reportLeftovers(const LeftoverReport &, const QString &) override {}
    void beep() override {}
    void reportRecovered(int count) override { recovered.append(count); }
    QStringList failures, noSpace;
    QList<int> recovered;
};

QuietQuestions *quiet(OVSDocument *document)
{
    auto questions = std::make_unique<QuietQuestions>();
    QuietQuestions *raw = questions.get();
    document->importPipeline().setQuestions(std::move(questions));
    return raw;
}

void closeQuietly(OVSDocument *document)
{
    bool closed = false;
    document->canCloseDocument([&](bool result) { closed = result; });
    EXPECT_TRUE(closed);
    QCoreApplication::processEvents();
}

bool idle(OVSDocument *document)
{
    return document->threadWorker() == nullptr &&
           document->importPipeline().recoveryPlan().empty() &&
           !QFileInfo::exists(
               AlbumPackage::pathIn(document->fileName(), AlbumPackage::kPreflightFiles));
}

QStringList mediaFolders(const QString &package)
{
    QStringList folders;
    for (const char *folder :
         {"studio.data/size_full", "studio.data/size_preview", "studio.data/size_thumbnail",
          "studio.data/size_full/raw", "studio.data/size_full/stereo", "non-photo.files"})
        folders.append(package + '/' + QLatin1String(folder));
    return folders;
}

// The items of a saved album as plistlib reads them.
QJsonArray itemsByPlistlib(const QString &package)
{
    const std::optional<QJsonValue> list =
        PlistPeer::readWithPlistlib(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist),
                                    newFolder("plistlib") + "/list.json");
    EXPECT_TRUE(list.has_value()) << "plistlib refuses the list of " << package.toStdString();
    return list ? list->toObject().value(QLatin1String("Items")).toArray() : QJsonArray();
}

// Counts each photo (by md5) that is an item of one of the packages or still a file in one of
// the folders; every item must have its picture, preview and thumbnail, and no package may
// hold a hidden, stray or journal file.
void expectEveryPhotoOnce(const QMap<QString, QString> &photos, const QStringList &packages,
                          const QStringList &stillThere = {})
{
    QMap<QString, int> seen;
    for (const QString &package : packages) {
        const AlbumFolders album = AlbumFolders::forPackage(package);
        QSet<QString> named;
        for (const QJsonValue &value : itemsByPlistlib(package)) {
            const QString file = value.toObject().value(QLatin1String("File")).toString();
            named.insert(file);
            const QString picture = album.photos + '/' + file;
            if (!QFileInfo::exists(picture)) {
                ADD_FAILURE() << "an item names a missing picture: " << file.toStdString();
                continue;
            }
            EXPECT_TRUE(QFileInfo::exists(album.previewOf(file))) << file.toStdString();
            EXPECT_TRUE(QFileInfo::exists(album.thumbnailOf(file))) << file.toStdString();
            ++seen[md5Of(picture)];
        }
        for (const QString &name : QDir(album.photos).entryList({"*.JPG", "*.jpg"}, QDir::Files))
            EXPECT_TRUE(named.contains(name)) << "stray picture left: " << name.toStdString();
        for (const QString &folder : mediaFolders(package))
            for (const QString &name : QDir(folder).entryList(QDir::Hidden | QDir::Files))
                EXPECT_FALSE(name.startsWith('.'))
                    << "hidden file left: " << (folder + '/' + name).toStdString();
        EXPECT_FALSE(QFileInfo::exists(ImportJournal::pathFor(album)));
        EXPECT_FALSE(QFileInfo::exists(album.preflight));
    }
    for (const QString &folder : stillThere)
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            ++seen[md5Of(folder + '/' + name)];
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
        EXPECT_EQ(seen.value(it.key()), 1) << it.value().toStdString();
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_TRUE(photos.contains(it.key())) << "a photo that was never given";
}

class ImportRecoveryTest : public AppFixture
{
protected:
    // Opens the album and waits until what it recovers and stages is imported.
    OVSDocument *reopen(const QString &package, QuietQuestions **answers = nullptr)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        QuietQuestions *questions = quiet(document);
        if (answers)
            *answers = questions;
        EXPECT_TRUE(pumpUntil([&] { return idle(document); }));
        return document;
    }
};

QList<int> allItems(OVSDocument *document)
{
    QList<int> ids;
    for (int id = 1; id <= document->dataListHandle()->getItemCount(); ++id)
        ids.append(id);
    return ids;
}

QString renamedName(int k)
{
    return QStringLiteral("Trip_%1.JPG").arg(k, 4, 10, QLatin1Char('0'));
}

// An album of the photos, each item with its note, keywords, star and the facts of its file.
QString writeAnnotatedAlbum(const QString &work, QMap<QString, QString> *photos)
{
    const QString package = work + "/Edits.album";
    for (const char *folder :
         {AlbumPackage::kSizeFull, AlbumPackage::kSizePreview, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    const AlbumFolders album = AlbumFolders::forPackage(package);
    *photos = writePhotos(album.photos);
    QList<AlbumFixture::Values> items;
    for (const QString &file : QStringList(photos->values())) {
        const QString picture = album.photos + '/' + file;
        if (!QFile::copy(picture, album.previewOf(file)) ||
            !QFile::copy(picture, album.thumbnailOf(file)))
            return QString();
        const QSize size = QImageReader(picture).size();
        items.append({{"File", file},
                      {"DataType", "Photo"},
                      {"Description", "note of " + file},
                      {"Keywords", "kw " + file},
                      {"Star", file.endsWith("1.JPG") ? "1" : "0"},
                      {"Width", QString::number(size.width())},
                      {"Height", QString::number(size.height())},
                      {"Size", QString::number(QFileInfo(picture).size())}});
    }
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a.value("File") < b.value("File"); });
    return AlbumFixture::write(work, "Edits", items);
}

// --- The child ---------------------------------------------------------------------------------

// Runs only as the child of the kill test: opens the album (its staging folder is imported
// then) and, for a drop or a move from another album, starts that import; waits for the end.
TEST(ImportKillChild, RunsTheImportItIsGiven)
{
    const QString mode = qEnvironmentVariable("ORVO_KILL_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of a kill test";
    AppTestEnvironment::home();
    OVSDocumentController controller;
    controller.awakeFromNib();
    auto tune = [](OVSDocument *document) {
        quiet(document);
        document->importPipeline().setParallelLoads(2);
        document->importPipeline().setCommitInterval(0);
    };
    AlbumAnnotation::install();
    OVSDocument *source = nullptr;
    if (mode == QLatin1String("album")) {
        source = controller.openDocumentWithContentsOfFile(qEnvironmentVariable("ORVO_KILL_FROM"));
        ASSERT_NE(source, nullptr);
    }
    OVSDocument *album =
        controller.openDocumentWithContentsOfFile(qEnvironmentVariable("ORVO_KILL_ALBUM"));
    ASSERT_NE(album, nullptr);
    tune(album);
    ASSERT_TRUE(pumpUntil([&] { return idle(album); }));
    if (mode == QLatin1String("drop")) {
        ASSERT_TRUE(
            album->importPipeline().importFiles({qEnvironmentVariable("ORVO_KILL_FROM")}, 2));
    } else if (mode == QLatin1String("album")) {
        QStringList paths;
        QList<ItemValues> values;
        const DataListHandle &list = *source->dataListHandle();
        for (int i = 0; i < list.getItemCount(); ++i) {
            ItemValues item;
            for (const QString &key : list.getItemByIndex(i)->keys())
                item.insert(key, list.getItemByIndex(key, i));
            values.append(item);
            paths.append(source->getPhotoFilesPath() + '/' + item.value("File"));
        }
        ASSERT_TRUE(album->importPipeline().importFiles(paths, values, 2));
    } else if (mode == QLatin1String("rename")) {
        ASSERT_TRUE(AlbumAnnotation::of(*album)->startRenames(
            allItems(album), [](const FileRenaming::ItemFiles &, int k, const QString &,
                                const QString &) { return renamedName(k); }));
    } else if (mode == QLatin1String("trash")) {
        QList<int> odd = allItems(album);
        odd.removeIf([](int id) { return id % 2 == 0; });
        ASSERT_TRUE(PhotoEdits::deleteItems(*album, odd));
    } else if (mode == QLatin1String("turn")) {
        ASSERT_TRUE(PhotoEdits::rotateItems(*album, allItems(album), 90.0));
    } else if (mode == QLatin1String("saveas")) {
        // The copy under way is noted in the defaults of the test that started this child.
        UserDefaults::useFile(qEnvironmentVariable("ORVO_KILL_DEFAULTS"));
        ASSERT_TRUE(album->saveDocumentAs(qEnvironmentVariable("ORVO_KILL_TARGET")));
    }
    ASSERT_TRUE(pumpUntil([&] { return idle(album); }));
}

// Starts the child and kills it once it reports the stop point; false when it never got there.
bool runChildAndKill(const QMap<QString, QString> &environment, const QString &stopAt)
{
    return TestSupport::runChildAndKill(QStringLiteral("ImportKillChild.*"), environment, stopAt);
}

// --- Kill points --------------------------------------------------------------------------------

TEST_F(ImportRecoveryTest, KilledImportLosesAndDoublesNoPhoto)
{
    struct Case
    {
        const char *mode; // open: a plain folder becomes an album; drop: a folder dropped with
                          // move; album: every item moved from another open album
        const char *stopAt;
    };
    const Case cases[] = {
        {"open", "conversion-moved#5"},  {"open", "import-start"},
        {"open", "import-placed#3"},     {"open", "import-placed#11"},
        {"open", "import-files-done"},   {"open", "import-save-write#1"},
        {"open", "import-save-write#4"}, {"drop", "import-start"},
        {"drop", "import-placed#5"},     {"drop", "import-files-done"},
        {"drop", "import-save-write#2"}, {"album", "import-placed#5"},
        {"album", "import-files-done"},  {"album", "import-save-write#2"},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.mode) + " killed at " + c.stopAt;
        SCOPED_TRACE(name);
        const QString work = newFolder(QStringLiteral("kill"));
        QMap<QString, QString> environment{{"ORVO_KILL_CHILD", c.mode}};
        QMap<QString, QString> photos;
        QStringList packages, stillThere;
        const QString mode = QLatin1String(c.mode);
        if (mode == "open") {
            const QString package = work + "/B.album";
            photos = writePhotos(package);
            environment.insert("ORVO_KILL_ALBUM", package);
            packages = {package};
        } else {
            const QString package = AlbumFixture::write(work, "Target", {});
            environment.insert("ORVO_KILL_ALBUM", package);
            packages = {package};
            if (mode == "drop") {
                photos = writePhotos(work + "/card");
                environment.insert("ORVO_KILL_FROM", work + "/card");
                stillThere = {work + "/card"};
            } else {
                const QString from = work + "/Source.album";
                photos = writePhotos(from + "/studio.data/size_full");
                QList<AlbumFixture::Values> items;
                for (const QString &file : photos)
                    items.append({{"File", file}, {"Description", "note of " + file}});
                ASSERT_EQ(AlbumFixture::write(work, "Source", items), from);
                environment.insert("ORVO_KILL_FROM", from);
                packages.prepend(from);
            }
        }
        ASSERT_EQ(photos.size(), kPhotos);
        if (!runChildAndKill(environment, QLatin1String(c.stopAt)))
            continue;
        QList<OVSDocument *> opened;
        for (const QString &package : packages)
            opened.append(reopen(package));
        for (OVSDocument *document : opened)
            ASSERT_NE(document, nullptr);
        expectEveryPhotoOnce(photos, packages, stillThere);
        for (OVSDocument *document : opened)
            closeQuietly(document);
    }
}

// A rename, a move to the Trash or a quarter turn killed at any point: reopened, every photo
// left in the album is named by exactly one item, with the note, keywords and star it had, and
// the values of its item match the file as it now is (a turned photo is never turned twice).
TEST_F(ImportRecoveryTest, KilledEditLeavesEveryPhotoWithItsItem)
{
    struct Case
    {
        const char *mode;
        const char *stopAt;
    };
    const Case cases[] = {
        {"rename", "rename-noted#1"}, {"rename", "rename-photo-moved#4"},
        {"rename", "rename-moved#7"}, {"rename", "rename-noted#16"},
        {"trash", "trash-noted#1"},   {"trash", "trash-moved#3"},
        {"trash", "trash-noted#8"},   {"turn", "turn-turned#1"},
        {"turn", "turn-turned#9"},    {"turn", "turn-done#1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " killed at " + c.stopAt);
        const QString work = newFolder(QStringLiteral("edit"));
        QMap<QString, QString> photos; // md5 -> name
        const QString package = writeAnnotatedAlbum(work, &photos);
        ASSERT_FALSE(package.isEmpty());
        ASSERT_EQ(photos.size(), kPhotos);
        const QMap<QString, QString> environment{{"ORVO_KILL_CHILD", c.mode},
                                                 {"ORVO_KILL_ALBUM", package}};
        if (!runChildAndKill(environment, QLatin1String(c.stopAt)))
            continue;
        OVSDocument *document = reopen(package);
        ASSERT_NE(document, nullptr);
        const QString mode = QLatin1String(c.mode);
        const AlbumFolders album = AlbumFolders::forPackage(package);
        QMap<QString, int> seen;
        QSet<QString> named;
        for (const QJsonValue &value : itemsByPlistlib(package)) {
            const QJsonObject item = value.toObject();
            const QString file = item.value("File").toString();
            const QString picture = album.photos + '/' + file;
            named.insert(file);
            if (!QFileInfo::exists(picture)) {
                ADD_FAILURE() << "an item names a missing picture: " << file.toStdString();
                continue;
            }
            // Who the photo is: its bytes, unless it was turned; a turn keeps the name.
            const QString md5 = md5Of(picture);
            const QString original = mode == "turn" ? file : photos.value(md5);
            EXPECT_FALSE(original.isEmpty()) << file.toStdString();
            ++seen[original];
            EXPECT_EQ(item.value("Description").toString(), "note of " + original);
            EXPECT_EQ(item.value("Keywords").toString(), "kw " + original);
            EXPECT_EQ(item.value("Star").toString(), original.endsWith("1.JPG") ? "1" : "0");
            const QSize size = QImageReader(picture).size();
            EXPECT_EQ(item.value("Width").toString(), QString::number(size.width()))
                << file.toStdString();
            EXPECT_EQ(item.value("Height").toString(), QString::number(size.height()))
                << file.toStdString();
            EXPECT_EQ(item.value("Size").toString(), QString::number(QFileInfo(picture).size()));
            const QSize preview = QImageReader(album.previewOf(file)).size();
            EXPECT_EQ(preview.width() > preview.height(), size.width() > size.height())
                << "the preview is turned as its photo: " << file.toStdString();
            EXPECT_TRUE(QFileInfo::exists(album.thumbnailOf(file))) << file.toStdString();
        }
        for (const QString &name : QDir(album.photos).entryList(QDir::Files))
            EXPECT_TRUE(named.contains(name)) << "a photo without its item: " << name.toStdString();
        for (const QString &folder : mediaFolders(package))
            for (const QString &name : QDir(folder).entryList(QDir::Hidden | QDir::Files))
                EXPECT_FALSE(name.startsWith('.'))
                    << "hidden file left: " << (folder + '/' + name).toStdString();
        EXPECT_FALSE(QFileInfo::exists(EditJournal::pathFor(album)));
        for (const QString &name : photos) {
            // Only the odd items were to go to the Trash; every other photo is there once.
            const bool mayHaveGone =
                mode == "trash" && QStringView(name).mid(4, 2).toInt() % 2 == 0;
            if (!mayHaveGone)
                EXPECT_EQ(seen.value(name), 1) << name.toStdString();
            else
                EXPECT_LE(seen.value(name), 1) << name.toStdString();
        }
        closeQuietly(document);
    }
}

// A folder of photos made an album while the disk fills: the photos that found no room are
// said to have found none and stay staged (never filed among the other files), and once there
// is room the next opening imports them.
TEST_F(ImportRecoveryTest, PhotosThatFindNoRoomStayStagedForTheNextOpening)
{
    const QString package = newFolder(QStringLiteral("full")) + "/Full.album";
    const QMap<QString, QString> photos = writePhotos(package, 8);
    ASSERT_EQ(photos.size(), 8);
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    QuietQuestions *answers = quiet(document);
    document->importPipeline().setParallelLoads(1);
    // Room for the previews of a few photos, then none.
    WholeFile::setSpaceLeftForTesting(40 * 1024);
    const bool ended = pumpUntil(
        [&] { return !answers->noSpace.isEmpty() && document->threadWorker() == nullptr; });
    WholeFile::setSpaceLeftForTesting(-1);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(answers->failures.isEmpty()) << answers->failures.join(' ').toStdString();
    const AlbumFolders album = AlbumFolders::forPackage(package);
    const QStringList staged = QDir(album.preflight).entryList(QDir::Files);
    EXPECT_EQ(staged, answers->noSpace);
    EXPECT_LT(answers->noSpace.size(), 8);
    EXPECT_TRUE(QDir(album.nonPhoto).entryList(QDir::Files).isEmpty())
        << QDir(album.nonPhoto).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 8 - answers->noSpace.size());
    for (QMessageBox *alert : Alerts::openAlerts())
        alert->done(1);
    ASSERT_TRUE(document->saveDocument());
    closeQuietly(document);

    OVSDocument *again = reopen(package);
    ASSERT_NE(again, nullptr);
    expectEveryPhotoOnce(photos, {package});
    EXPECT_EQ(again->dataListHandle()->getItemCount(), 8);
    closeQuietly(again);
}

// A Save As killed half way leaves its hidden partial copy beside the target, and never the
// target itself; the next start removes the partial copy, and the album is as it was.
TEST_F(ImportRecoveryTest, KilledSaveAsLeavesNothingAfterTheNextStart)
{
    const QString work = newFolder(QStringLiteral("saveas"));
    QMap<QString, QString> photos;
    const QString package = writeAnnotatedAlbum(work, &photos);
    ASSERT_FALSE(package.isEmpty());
    const QString copies = work + "/copies";
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString target = copies + "/Copy.album";
    const QString defaults = UserDefaults::standard().fileName();
    ASSERT_TRUE(runChildAndKill({{"ORVO_KILL_CHILD", "saveas"},
                                 {"ORVO_KILL_ALBUM", package},
                                 {"ORVO_KILL_TARGET", target},
                                 {"ORVO_KILL_DEFAULTS", defaults}},
                                QStringLiteral("saveas-copied#20")));
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    const QStringList left = QDir(copies).entryList(all);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.first().startsWith(".Copy.album.partial-")) << left.first().toStdString();

    UserDefaults::useFile(defaults);
    controller.reset();
    startController();
    EXPECT_TRUE(QDir(copies).entryList(all).isEmpty())
        << QDir(copies).entryList(all).join(' ').toStdString();
    OVSDocument *document = reopen(package);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->dataListHandle()->getItemCount(), kPhotos);
    expectEveryPhotoOnce(photos, {package});
    closeQuietly(document);
}

// The journal keeps any name a file can have, and a rename whose end it never noted is read
// from the folders.
TEST(EditJournalReplay, RenamesOfAnyNameAreReplayed)
{
    const QString names[] = {"plain.jpg", "quote \"and\" backslash \\.jpg", "new\nline\ttab.jpg",
                             "\u00e9t\u00e9 \u65e5\u672c.jpg", "{\"x\":1}.jpg"};
    for (const bool noted : {true, false}) {
        const QString package = newFolder(QStringLiteral("journal")) + "/J.album";
        for (const char *folder :
             {AlbumPackage::kSizeFull, AlbumPackage::kSizePreview, AlbumPackage::kSizeThumbnail})
            QDir().mkpath(AlbumPackage::pathIn(package, folder));
        const AlbumFolders album = AlbumFolders::forPackage(package);
        DataListHandle list;
        {
            EditJournal journal(album);
            for (const QString &name : names) {
                SCOPED_TRACE(name.toStdString());
                list.addItem();
                list.setItemToValueByIndex("File", name, list.getItemCount() - 1);
                const QString to = "renamed " + name;
                ASSERT_TRUE(TestSupport::writeFile(album.photos + '/' + name, name.toUtf8()));
                ASSERT_TRUE(journal.noteRename({name, {}, {}, {}}, {to, {}, {}, {}}));
                ASSERT_TRUE(QFile::rename(album.photos + '/' + name, album.photos + '/' + to));
                if (noted || &name != &names[std::size(names) - 1])
                    journal.noteRenamed({to, {}, {}, {}});
            }
        }
        ASSERT_TRUE(EditJournal::replay(album, list));
        for (int i = 0; i < list.getItemCount(); ++i)
            EXPECT_EQ(list.getItemByIndex("File", i), "renamed " + names[i])
                << (noted ? "noted" : "read from the folder");
    }
}

// A journal comes with the album like its list: a noted move names the file the rename was to
// give, or it is not believed, so no line can make an item name a path or another item's file.
TEST(EditJournalReplay, NotedMovesToOtherNamesAreNotBelieved)
{
    struct Case
    {
        const char *what;
        QByteArray to, moved;
        QString expected;
    };
    const Case cases[] = {
        {"the move it noted", R"("b.jpg")", R"("b.jpg")", "b.jpg"},
        {"a move out of the folder", R"("../../outside.jpg")", R"("../../outside.jpg")", "a.jpg"},
        {"a move into a sub-folder", R"("sub/b.jpg")", R"("sub/b.jpg")", "a.jpg"},
        {"a move onto another item's file", R"("b.jpg")", R"("other.jpg")", "a.jpg"},
        {"a move that was never asked for", R"("a.jpg")", R"("b.jpg")", "a.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString package = newFolder(QStringLiteral("journal")) + "/J.album";
        QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizeFull));
        const AlbumFolders album = AlbumFolders::forPackage(package);
        DataListHandle list;
        for (const char *name : {"a.jpg", "other.jpg"}) {
            list.addItem();
            list.setItemToValueByIndex("File", name, list.getItemCount() - 1);
            ASSERT_TRUE(TestSupport::writeFile(album.photos + '/' + name, name));
        }
        ASSERT_TRUE(TestSupport::writeFile(EditJournal::pathFor(album),
                                           R"({"rename":{"File":"a.jpg"},"to":{"File":)" + c.to +
                                               "}}\n" + R"({"moved":{"File":)" + c.moved + "}}\n"));
        ASSERT_TRUE(EditJournal::replay(album, list));
        EXPECT_EQ(list.getItemByIndex("File", 0), c.expected);
        EXPECT_EQ(list.getItemByIndex("File", 1), "other.jpg");
    }
}

// --- Strays at opening
// ----------------------------------------------------------------------------

TEST_F(ImportRecoveryTest, StrayFilesAreTakenBackOrRemovedOnce)
{
    const QString work = newFolder(QStringLiteral("strays"));
    const QString package = AlbumFixture::write(work, "Strays", {{{"File", "kept.jpg"}}});
    const AlbumFolders album = AlbumFolders::forPackage(package);
    QDir().mkpath(album.raw);
    QDir().mkpath(album.nonPhoto);
    ASSERT_TRUE(writePhoto(album.photos + "/kept.jpg", 1));
    // Its thumbnail is missing: it is made again.
    ASSERT_TRUE(writePhoto(album.previews + "/kept.jpg", 1));
    // A photo moved in, its item never saved.
    ASSERT_TRUE(writePhoto(album.photos + "/lost.JPG", 2));
    // A preview of nothing, a partial copy, and a temporary file of a Qt copy.
    ASSERT_TRUE(writePhoto(album.previews + "/gone.jpg", 3));
    ASSERT_TRUE(TestSupport::writeFile(album.photos + "/.orvo-partial-1-1-half.JPG", "\xff\xd8"));
    ASSERT_TRUE(TestSupport::writeFile(album.raw + "/qt_temp.Ab12Cd", "x"));
    // A JPEG made from a RAW original, both placed: one RAW item, the JPEG made again.
    ASSERT_TRUE(writePhoto(album.photos + "/DSC_7.JPG", 4));
    ASSERT_TRUE(TestImages::distinct(64, 48).save(album.raw + "/DSC_7.tif", "TIFF"));
    // A clip and its poster, placed; and a clip that the staging folder set aside.
    ASSERT_TRUE(writeClip(album.nonPhoto + "/MVI_9.mp4"));
    ASSERT_TRUE(writePhoto(album.photos + "/MVI_9.JPG", 5));
    ASSERT_TRUE(writeClip(album.nonPhoto + "/setaside.mp4"));

    // A damaged album is left as it is.
    const QString damaged = AlbumFixture::write(work, "Damaged", {});
    ASSERT_TRUE(TestSupport::writeFile(AlbumPackage::pathIn(damaged, AlbumPackage::kStudioPlist),
                                       "<plist>broken"));
    ASSERT_TRUE(writePhoto(damaged + "/studio.data/size_full/lost.JPG", 6));
    ASSERT_TRUE(TestSupport::writeFile(damaged + "/studio.data/size_full/.orvo-partial-x", "x"));
    OVSDocument *readOnly = controller->openDocumentWithContentsOfFile(damaged);
    ASSERT_NE(readOnly, nullptr);
    ASSERT_TRUE(readOnly->isReadOnly());
    AppTestEnvironment::runPendingTimers();
    EXPECT_EQ(readOnly->threadWorker(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(damaged + "/studio.data/size_full/.orvo-partial-x"));
    EXPECT_TRUE(QFileInfo::exists(damaged + "/studio.data/size_full/lost.JPG"));
    for (QMessageBox *alert : Alerts::openAlerts())
        alert->done(1);

    QuietQuestions *answers = nullptr;
    OVSDocument *document = reopen(package, &answers);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(answers->recovered, QList<int>{3});
    const DataListHandle &list = *document->dataListHandle();
    QMap<QString, ItemValues> byFile;
    for (int i = 0; i < list.getItemCount(); ++i) {
        ItemValues values;
        for (const QString &key : list.getItemByIndex(i)->keys())
            values.insert(key, list.getItemByIndex(key, i));
        byFile.insert(values.value("File"), values);
    }
    EXPECT_EQ(byFile.keys(), (QStringList{"DSC_7.jpg", "MVI_9.jpg", "kept.jpg", "lost.JPG"}));
    EXPECT_EQ(byFile.value("DSC_7.jpg").value("RawFile"), "DSC_7.tif");
    EXPECT_EQ(byFile.value("DSC_7.jpg").value("DataType"), "Raw");
    EXPECT_EQ(byFile.value("MVI_9.jpg").value("VideoFile"), "MVI_9.mp4");
    EXPECT_EQ(byFile.value("MVI_9.jpg").value("DataType"), "Video");
    EXPECT_EQ(byFile.value("MVI_9.jpg").value("VideoDuration"), "4.00");
    EXPECT_FALSE(byFile.value("lost.JPG").value("Width").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(album.photos + "/DSC_7.JPG"));
    EXPECT_FALSE(QFileInfo::exists(album.photos + "/MVI_9.JPG"));
    EXPECT_FALSE(QFileInfo::exists(album.previews + "/gone.jpg"));
    EXPECT_TRUE(QFileInfo::exists(album.thumbnailOf("kept.jpg")));
    EXPECT_TRUE(QFileInfo::exists(album.nonPhoto + "/setaside.mp4"));
    for (const QString &folder : mediaFolders(package))
        for (const QString &name :
             QDir(folder).entryList(QDir::Hidden | QDir::System | QDir::Files))
            EXPECT_FALSE(name.startsWith('.') || name.startsWith("qt_temp.")) << name.toStdString();
    // Nothing is left to take back: a second opening changes nothing.
    closeQuietly(document);
    OVSDocument *again = reopen(package, &answers);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(answers->recovered.isEmpty());
    EXPECT_EQ(again->dataListHandle()->getItemCount(), 4);
}

// A JPEG made from a staged original that is still staged goes: the staging import makes it
// again, once.
TEST_F(ImportRecoveryTest, PictureOfAStillStagedOriginalIsNotTakenTwice)
{
    const QString work = newFolder(QStringLiteral("staged"));
    const QString package = AlbumFixture::write(work, "Staged", {});
    const AlbumFolders album = AlbumFolders::forPackage(package);
    QDir().mkpath(album.preflight);
    ASSERT_TRUE(TestImages::distinct(64, 48).save(album.preflight + "/pic.png", "PNG"));
    ASSERT_TRUE(writePhoto(album.photos + "/pic.jpg", 1));
    {
        ImportJournal journal(album);
        LoadRequest request;
        request.source = album.preflight + "/pic.png";
        request.photoName = "pic.jpg";
        journal.append(request);
    }
    OVSDocument *document = reopen(package);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(document->dataListHandle()->getItemByIndex(QStringLiteral("File"), 0), "pic.jpg");
    EXPECT_TRUE(QFileInfo::exists(album.nonPhoto + "/pic.png"));
}

// A journal whose import was killed before it placed a file, or after its last save, has
// nothing to settle: the opening removes it and leaves the items as they are.
TEST_F(ImportRecoveryTest, JournalWithNothingToSettleGoesAtOpening)
{
    struct Case
    {
        const char *name;
        bool photoSaved; // the journal names a photo that the list already holds
    };
    for (const Case &c : {Case{"nothing placed", false}, Case{"all saved", true}}) {
        SCOPED_TRACE(c.name);
        const QString work = newFolder(QStringLiteral("settled"));
        QList<AlbumFixture::Values> items;
        if (c.photoSaved)
            items.append({{"File", "pic.jpg"}});
        const QString package = AlbumFixture::write(work, "Settled", items);
        const AlbumFolders album = AlbumFolders::forPackage(package);
        {
            ImportJournal journal(album);
            if (c.photoSaved) {
                for (const QString &path : {album.photos + "/pic.jpg", album.previewOf("pic.jpg"),
                                            album.thumbnailOf("pic.jpg")})
                    ASSERT_TRUE(writePhoto(path, 1));
                LoadRequest request;
                request.source = work + "/card/pic.jpg";
                request.photoName = "pic.jpg";
                journal.append(request);
            }
        }
        ASSERT_TRUE(QFileInfo::exists(ImportJournal::pathFor(album)));
        QuietQuestions *answers = nullptr;
        OVSDocument *document = reopen(package, &answers);
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(QFileInfo::exists(ImportJournal::pathFor(album)));
        EXPECT_TRUE(answers->recovered.isEmpty());
        EXPECT_EQ(document->dataListHandle()->getItemCount(), int(items.size()));
        EXPECT_EQ(QFileInfo::exists(album.photos + "/pic.jpg"), c.photoSaved);
        closeQuietly(document);
    }
}

// Many strays are taken back by a job behind the progress sheet, the window answering.
TEST_F(ImportRecoveryTest, ManyStraysAreTakenBackByAJob)
{
    const QString work = newFolder(QStringLiteral("many"));
    const QString package = AlbumFixture::write(work, "Many", {});
    const AlbumFolders album = AlbumFolders::forPackage(package);
    const QImage picture = TestImages::distinct(64, 48);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(picture.save(album.photos + QStringLiteral("/P%1.jpg").arg(i), "JPG"));
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    QuietQuestions *answers = quiet(document);
    EXPECT_EQ(document->importPipeline().recoveryPlan().strays.size(), 1000);
    // The job starts from the event loop, and the loop keeps running while it works.
    ASSERT_TRUE(pumpUntil([&] { return document->threadWorker() != nullptr; }));
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    ASSERT_TRUE(pumpUntil([&] { return document->threadWorker() == nullptr; }));
    EXPECT_GT(turns, 10);
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 1000);
    EXPECT_EQ(answers->recovered, QList<int>{1000});
    DataListHandle saved;
    ASSERT_TRUE(saved.openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    EXPECT_EQ(saved.getItemCount(), 1000);
}

} // namespace
