#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/import/AlbumToolCommands.h"
#include "app/import/IPhotoLibrary.h"
#include "app/import/IPhotoWindow.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;

// The root that the photo paths in the XML are written under. It is not the folder the tests write
// to, so the reader has to swap this prefix for the opened folder: this path plus
// /Masters/2008/05/01/a.jpg has to be found as Masters/2008/05/01/a.jpg below the library.
const QString kArchive = QStringLiteral("/Users/anna/Pictures/iPhoto Library");

// One entry of the master image list. An empty mediaType is written as "Image", and keywordIds are
// keys into the keyword map given to albumData, not keyword names.
struct Photo
{
    QString id, imagePath, comment, mediaType;
    QStringList keywordIds;
};
// One entry of the album list. The keys are photo ids in album order; the same id may stand in
// several albums, as "2" does in "Trip" and "Plain".
struct Album
{
    QString name;
    QStringList keys;
};

// HTML escaping also serves for XML text here, because the entities it writes for &, <, > and the
// double quote are predefined in XML too.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// AlbumData.xml as iPhoto writes it, from a few lines.
QByteArray albumData(const QList<Album> &albums, const QList<Photo> &photos,
                     const QMap<QString, QString> &keywords)
{
    QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
            "PLIST "
            "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
            "version=\"1.0\">\n"
            "<dict>\n<key>Application Version</key><string>7.1.5</string>\n"
            "<key>Archive Path</key><string>%1</string>\n<key>List of Albums</key>\n<array>\n")
            .arg(escaped(kArchive));
    // Raised before use, so the first album is written with AlbumId 1001. The reader's own IDs are
    // expected to start at 1, which shows that they do not come from this value.
    int id = 1000;
    for (const Album &album : albums) {
        xml += QStringLiteral("<dict><key>AlbumId</key><integer>%1</integer>"
                              "<key>AlbumName</key><string>%2</string><key>Album Type</key>"
                              "<string>Regular</string><key>KeyList</key><array>")
                   .arg(++id)
                   .arg(escaped(album.name));
        for (const QString &key : album.keys)
            xml += QStringLiteral("<string>%1</string>").arg(key);
        // The count is taken from the keys, including those of photos the reader will leave out:
        // "Odds" is written with 6 although two of its photos can be used.
        xml += QStringLiteral("</array><key>PhotoCount</key><integer>%1</integer></dict>\n")
                   .arg(album.keys.size());
    }
    xml += QStringLiteral("</array>\n<key>List of Keywords</key>\n<dict>\n");
    for (auto it = keywords.cbegin(); it != keywords.cend(); ++it)
        xml +=
            QStringLiteral("<key>%1</key><string>%2</string>\n").arg(it.key(), escaped(it.value()));
    xml += QStringLiteral("</dict>\n<key>Master Image List</key>\n<dict>\n");
    for (const Photo &photo : photos) {
        // The id fills %1 in two places, as the dictionary key and as the caption. Passing all the
        // strings to one arg call replaces them in a single pass, so a percent sign followed by a
        // digit in a comment or path is not taken for a placeholder.
        xml += QStringLiteral("<key>%1</key><dict><key>Caption</key><string>%1</string>"
                              "<key>Comment</key><string>%2</string><key>ImagePath</key>"
                              "<string>%3</string><key>MediaType</key><string>%4</string>"
                              "<key>Keywords</key><array>")
                   .arg(photo.id, escaped(photo.comment), escaped(photo.imagePath),
                        photo.mediaType.isEmpty() ? QStringLiteral("Image") : photo.mediaType);
        for (const QString &keyword : photo.keywordIds)
            xml += QStringLiteral("<string>%1</string>").arg(keyword);
        xml += QStringLiteral("</array></dict>\n");
    }
    xml += QStringLiteral("</dict>\n</dict>\n</plist>\n");
    return xml.toUtf8();
}

QString jpegBytesPath()
{
    return TestSupport::fixture(QStringLiteral("photos/Canon_40D.jpg"));
}

// A library with three photos in "Trip" (one commented with two keywords), and "Odds": a
// movie, a photo referenced outside the library, a link leading out, a path with "..", a
// missing file, and one good photo whose name is stored decomposed.
struct TestLibrary
{
    QString folder;
    QString outside;
};

// Writes the files first and then the AlbumData.xml that describes them. The caller gets both
// folders, and the tests depend on the album order: row 0 is "Trip", row 1 "Odds" and row 2
// "Plain".
TestLibrary writeLibrary()
{
    TestLibrary library;
    library.folder = newFolder(QStringLiteral("lib")) + QStringLiteral("/iPhoto Library");
    library.outside = newFolder(QStringLiteral("outside"));
    const QString masters = library.folder + QStringLiteral("/Masters/2008/05/01");
    QDir().mkpath(masters);
    const QByteArray jpeg = TestSupport::readFile(jpegBytesPath());
    // The last name holds é as one code point, while photo 9 below names it as e followed by a
    // combining accent. The two strings differ byte for byte, so finding the file must not depend
    // on an exact match of the stored name.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "Caf\xC3\xA9.jpg"})
        TestSupport::writeFile(masters + '/' + QString::fromUtf8(name), jpeg);
    TestSupport::writeFile(library.outside + QStringLiteral("/secret.jpg"), jpeg);
    // The link itself lies inside the library and its target outside, so a check of the path text
    // alone would let photo 6 through.
    QFile::link(library.outside + QStringLiteral("/secret.jpg"),
                masters + QStringLiteral("/link.jpg"));
    TestSupport::writeFile(masters + QStringLiteral("/clip.mov"), QByteArray("not a movie"));
    const QString base = kArchive + QStringLiteral("/Masters/2008/05/01/");
    // The numbers in the last column are keyword ids, 7 for "Beach" and 8 for "Family"; they have
    // nothing to do with photos 7 and 8. In photo 7 the five ".." steps climb from 01 through 05,
    // 2008, Masters and the library folder to its parent, so the path leaves the library though it
    // begins with the archive path.
    const QList<Photo> photos = {
        {"1", base + "a.jpg", "Sunset at the pier", "", {"7", "8"}},
        {"2", base + "b.jpg", "", "", {}},
        {"3", base + "c.jpg", "", "", {"8"}},
        {"4", base + "clip.mov", "", "Movie", {}},
        {"5", "/Users/anna/Desktop/elsewhere.jpg", "", "", {}},
        {"6", base + "link.jpg", "", "", {}},
        {"7", base + "../../../../../outside/secret.jpg", "", "", {}},
        {"8", base + "gone.jpg", "", "", {}},
        {"9", base + QStringLiteral("Cafe\u0301.jpg"), "decomposed", "", {}},
    };
    TestSupport::writeFile(
        library.folder + QStringLiteral("/AlbumData.xml"),
        albumData(
            {{"Trip", {"1", "2", "3"}}, {"Odds", {"4", "5", "6", "7", "8", "9"}}, {"Plain", {"2"}}},
            photos, {{"7", "Beach"}, {"8", "Family"}}));
    return library;
}

TEST(IPhotoLibrary, ReadsWhatPlistlibReads)
{
    const TestLibrary made = writeLibrary();
    const IPhotoLibrary library = IPhotoLibrary::read(made.folder);
    ASSERT_EQ(library.status(), IPhotoLibrary::Status::Read);

    // A second, independent parser reads the same file, so the expected values do not come from
    // the reader under test.
    const auto peer = PlistPeer::readWithPlistlib(made.folder + QStringLiteral("/AlbumData.xml"),
                                                  newFolder(QStringLiteral("peer")) + "/out.json");
    ASSERT_TRUE(peer.has_value());
    const QJsonArray albums = peer->toObject().value(QStringLiteral("List of Albums")).toArray();
    ASSERT_EQ(library.albums().size(), albums.size());
    for (int i = 0; i < albums.size(); ++i) {
        const QJsonObject album = albums[i].toObject();
        const IPhotoAlbumRecord &ours = library.albums()[i];
        // IDs are the album's position counted from 1, not the AlbumId in the file.
        EXPECT_EQ(ours.ID, QString::number(i + 1));
        EXPECT_EQ(ours.NAME, album.value(QStringLiteral("AlbumName")).toString());
        // The peer's JSON wraps an integer in an object that holds its digits as text, so the
        // count 3 is looked up as {"integer": "3"}. PHOTOS is text as well.
        EXPECT_EQ(ours.PHOTOS, album.value(QStringLiteral("PhotoCount"))
                                   .toObject()
                                   .value(QStringLiteral("integer"))
                                   .toString());
        QStringList keys;
        for (const QJsonValue &key : album.value(QStringLiteral("KeyList")).toArray())
            keys.append(key.toString());
        EXPECT_EQ(ours.keyList, keys) << i;
    }
    // An album's keywords are those of its photos, each name once: photo 1 has 7 and 8 and photo 3
    // has 8 again, which gives two names, not three. The photo of "Plain" has none.
    EXPECT_EQ(library.albums()[0].KEYWORDS, (QStringList{"Beach", "Family"}));
    EXPECT_TRUE(library.albums()[2].KEYWORDS.isEmpty());

    const QJsonObject masters =
        peer->toObject().value(QStringLiteral("Master Image List")).toObject();
    QStringList leftOut;
    // Of the six keys, 4 and 9 can be used and 5 to 8 cannot. The paths left out are reported in
    // album order and as they stand in the file, not translated to the opened folder.
    const QList<IPhotoPhotoRecord> odds = library.photosOfAlbum(1, &leftOut);
    QStringList expectedLeftOut;
    for (const char *id : {"5", "6", "7", "8"})
        expectedLeftOut.append(
            masters.value(QLatin1String(id)).toObject().value("ImagePath").toString());
    EXPECT_EQ(leftOut, expectedLeftOut);
    ASSERT_EQ(odds.size(), 2);
    EXPECT_TRUE(odds[0].Path.endsWith(QStringLiteral("/clip.mov")));
    EXPECT_EQ(odds[1].Description, QStringLiteral("decomposed"));
    // The folder for the tests may itself be reached through a link, so the prefix is made
    // canonical before it is compared with the canonical photo path.
    EXPECT_TRUE(odds[1].Path.startsWith(QFileInfo(made.folder).canonicalFilePath() + '/'));
}

// The photo list may come before the albums that name its photos: the library reads the same.
TEST(IPhotoLibrary, ReadsAlikeWhicheverListComesFirst)
{
    const TestLibrary made = writeLibrary();
    const QString file = made.folder + QStringLiteral("/AlbumData.xml");
    const QByteArray asWritten = TestSupport::readFile(file);
    const qsizetype photosAt = asWritten.indexOf("<key>Master Image List</key>");
    // The last match is the end of the root dictionary. The closing tag of the photo list comes
    // just before it but is followed by another closing tag, so it stays within the part that is
    // moved.
    const qsizetype photosEnd = asWritten.lastIndexOf("</dict>\n</plist>");
    // The root is the first dictionary with a line break right after its tag, and 7 is the length
    // of that text, so rootAt points just past it.
    const qsizetype rootAt = asWritten.indexOf("<dict>\n") + 7;
    ASSERT_TRUE(photosAt > rootAt && photosEnd > photosAt);
    // Header, photo list, everything that stood before the photo list, then the tail. The photos
    // now precede the archive path and the keywords as well as the albums, so the reader cannot
    // translate paths or look up keyword names while it meets the photos.
    const QByteArray photosFirst =
        asWritten.left(rootAt) + asWritten.mid(photosAt, photosEnd - photosAt) +
        asWritten.mid(rootAt, photosAt - rootAt) + asWritten.mid(photosEnd);

    // Must be read before the file is overwritten, or both objects would come from the rearranged
    // text.
    const IPhotoLibrary expected = IPhotoLibrary::read(made.folder);
    TestSupport::writeFile(file, photosFirst);
    const IPhotoLibrary library = IPhotoLibrary::read(made.folder);
    ASSERT_EQ(library.status(), IPhotoLibrary::Status::Read);
    ASSERT_EQ(library.albums().size(), expected.albums().size());
    for (int row = 0; row < expected.albums().size(); ++row) {
        const IPhotoAlbumRecord &ours = library.albums()[row];
        const IPhotoAlbumRecord &other = expected.albums()[row];
        EXPECT_EQ(QStringList({ours.ID, ours.NAME, ours.PHOTOS}),
                  QStringList({other.ID, other.NAME, other.PHOTOS}));
        EXPECT_EQ(ours.KEYWORDS, other.KEYWORDS) << row;
        EXPECT_EQ(ours.keyList, other.keyList) << row;
        QStringList leftOut, expectedLeftOut;
        const QList<IPhotoPhotoRecord> photos = library.photosOfAlbum(row, &leftOut);
        const QList<IPhotoPhotoRecord> expectedPhotos =
            expected.photosOfAlbum(row, &expectedLeftOut);
        EXPECT_EQ(leftOut, expectedLeftOut) << row;
        ASSERT_EQ(photos.size(), expectedPhotos.size()) << row;
        // Two empty lists would compare equal and the loop below would check nothing.
        ASSERT_FALSE(photos.isEmpty()) << row;
        for (qsizetype i = 0; i < photos.size(); ++i)
            EXPECT_EQ(QStringList({photos[i].Path, photos[i].Description, photos[i].Keywords}),
                      QStringList({expectedPhotos[i].Path, expectedPhotos[i].Description,
                                   expectedPhotos[i].Keywords}))
                << row << " " << i;
    }
}

// Links anywhere on a photo's way, folders among them: one that stays inside the library
// leads to its target's canonical path, one that leads out leaves the photo out; doubled
// slashes do not make a path that differs from the canonical one.
TEST(IPhotoLibrary, LinksOnThePathAreFollowedOnlyInsideTheLibrary)
{
    struct Case
    {
        const char *what;
        const char *imagePath; // under the archive path
        const char *resolved;  // under the library's canonical folder; nullptr: left out
    };
    const Case cases[] = {
        {"a plain path", "Masters/2008/a.jpg", "Masters/2008/a.jpg"},
        {"a doubled slash", "Masters//2008/a.jpg", "Masters/2008/a.jpg"},
        {"a folder link inside", "Inside/a.jpg", "Masters/2008/a.jpg"},
        {"a folder link leading out", "Out/secret.jpg", nullptr},
        {"a folder link to a folder link", "Deeper/Out/secret.jpg", nullptr},
        {"a folder where a file is expected", "Masters/2008/a.jpg/b.jpg", nullptr},
        {"a folder, not a file", "Masters/2008", nullptr},
    };
    const QString folder = newFolder(QStringLiteral("linked")) + QStringLiteral("/iPhoto Library");
    const QString outside = newFolder(QStringLiteral("linked-outside"));
    QDir().mkpath(folder + QStringLiteral("/Masters/2008"));
    const QByteArray jpeg = TestSupport::readFile(jpegBytesPath());
    TestSupport::writeFile(folder + QStringLiteral("/Masters/2008/a.jpg"), jpeg);
    TestSupport::writeFile(outside + QStringLiteral("/secret.jpg"), jpeg);
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/Masters/2008"), folder + "/Inside"));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/Out")));
    // This link points back at the library itself, so Deeper/Out is the same as Out. The first
    // link stays inside and the second leads out, which means that passing one link must not end
    // the check.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/Deeper")));
    TestSupport::writeFile(
        folder + QStringLiteral("/AlbumData.xml"),
        albumData({{"All", {"1"}}}, {{"1", kArchive + "/Masters/2008/a.jpg"}}, {}));
    const IPhotoLibrary library = IPhotoLibrary::read(folder);
    ASSERT_EQ(library.status(), IPhotoLibrary::Status::Read);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const Case &c : cases) {
        // The photo list names a single file; the other paths are given straight to resolve, which
        // works from the path alone. A null expectation stands for an empty result.
        const QString path = library.resolve(kArchive + '/' + QLatin1String(c.imagePath));
        EXPECT_EQ(path, c.resolved ? canonical + '/' + QLatin1String(c.resolved) : QString())
            << c.what;
    }
}

TEST(IPhotoLibrary, MissingOrEmptyLibraries)
{
    struct Case
    {
        const char *what;
        QByteArray albumData;
        bool asLink;
        IPhotoLibrary::Status expected;
    };
    // A well-formed list with no albums. Two cases share these bytes, so the different status they
    // expect comes from the link alone.
    const QByteArray empty = albumData({}, {}, {});
    const Case cases[] = {
        {"no AlbumData.xml", QByteArray(), false, IPhotoLibrary::Status::NotFound},
        {"not a property list", "<html/>", false, IPhotoLibrary::Status::NotFound},
        {"a link to a file outside", empty, true, IPhotoLibrary::Status::NotFound},
        {"no albums", empty, false, IPhotoLibrary::Status::NoAlbums},
    };
    for (const Case &c : cases) {
        const QString folder = newFolder(QStringLiteral("library"));
        // Empty data means that no file is written, which makes the first case.
        if (!c.albumData.isEmpty()) {
            const QString target = c.asLink ? newFolder(QStringLiteral("elsewhere")) + "/data.xml"
                                            : folder + QStringLiteral("/AlbumData.xml");
            TestSupport::writeFile(target, c.albumData);
            if (c.asLink)
                QFile::link(target, folder + QStringLiteral("/AlbumData.xml"));
        }
        EXPECT_EQ(int(IPhotoLibrary::read(folder).status()), int(c.expected)) << c.what;
    }
}

// Answers the import's questions without a dialog: videos become items.
class VideoAsItems : public ImportQuestions
{
public:
    // The same answer for any kind and count, so no import waits for a person.
    int askTreatment(ImportKind, int) override { return 1; }
    JpegAnswer askMakeJpegCopy(const QString &) override { return JpegAnswer::No; }
    void reportFailures(const QStringList &names) override { failures += names; }
    void reportLeftovers(const LeftoverReport &, const QString &) override {}
    void beep() override {}
    QStringList failures;
};

// Opens an empty document for each test and replaces the two places where the import would ask the
// user: the folder chooser and the import questions.
class IPhotoWindowTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumToolCommands::install(*controller);
        AlbumToolCommands::setFolderChooser(
            [this](QWidget *, const QString &start, std::function<void(QString)> done) {
                starts.append(start);
                done(chosen);
            });
        const QString package =
            AlbumFixture::write(newFolder(QStringLiteral("albums")), QStringLiteral("Target"), {});
        document = controller->openDocumentWithContentsOfFile(package);
        ASSERT_NE(document, nullptr);
        AppTestEnvironment::runPendingTimers();
        // The document must have finished loading before its import pipeline is given the answers
        // and a test starts an import.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !document->isBusyNow(); }));
        auto questions = std::make_unique<VideoAsItems>();
        // Taken before the move, since the unique pointer is empty afterwards. The pipeline now
        // owns the object, so this pointer is valid no longer than the pipeline keeps it.
        answers = questions.get();
        document->importPipeline().setQuestions(std::move(questions));
    }

    void TearDown() override
    {
        // The chooser captured this fixture and is set through a static call, so it would
        // otherwise outlive the object it points to.
        AlbumToolCommands::setFolderChooser({});
        AppFixture::TearDown();
    }

    // Runs the command with the folder; the window once its albums are shown.
    IPhotoWindow *openWith(const QString &folder)
    {
        // Set before the command runs, because the chooser answers during the call.
        chosen = folder;
        AlbumToolCommands &commands = AlbumToolCommands::of(*document);
        commands.actionDoIPhotoImport();
        IPhotoWindow *window = commands.iPhotoWindow();
        // A fatal assertion cannot be used in a function that returns a value. A timeout is
        // recorded as a failure and the window is still returned.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !window->isReading(); }));
        return window;
    }

    // Returns false on a timeout, for the caller to assert. The document must have no items
    // beforehand, or the last condition is met before anything was imported.
    bool continueWithRow(IPhotoWindow *window, int row)
    {
        window->tableIPhotoAlbum->selectRow(row);
        window->buttonContinue->click();
        // A hidden window without a worker is also the state just before an import starts, so an
        // alert or a first item is required too. An alert ends the wait because the import may be
        // held up until it is answered.
        return TestSupport::waitUntil([&] {
            return !window->isVisible() && document->threadWorker() == nullptr &&
                   (!Alerts::openAlerts().isEmpty() ||
                    document->dataListHandle()->getItemCount() > 0);
        });
    }

    QString item(int index, const char *key) const
    {
        return document->dataListHandle()->getItemByIndex(QLatin1String(key), index);
    }

    OVSDocument *document = nullptr;
    VideoAsItems *answers = nullptr;
    QString chosen;
    QStringList starts;
};

TEST_F(IPhotoWindowTest, AnAlbumOfThreePhotosWithCommentAndKeywords)
{
    const TestLibrary library = writeLibrary();
    IPhotoWindow *window = openWith(library.folder);
    ASSERT_TRUE(window->isVisible());
    ASSERT_EQ(window->tableIPhotoAlbum->rowCount(), 3);
    EXPECT_EQ(window->tableIPhotoAlbum->item(0, 0)->text(), QStringLiteral("Trip"));
    EXPECT_EQ(window->tableIPhotoAlbum->item(0, 1)->text(), QStringLiteral("3"));
    ASSERT_TRUE(continueWithRow(window, 0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return document->threadWorker() == nullptr; }));
    ASSERT_EQ(document->dataListHandle()->getItemCount(), 3);
    EXPECT_EQ(item(0, "Description"), QStringLiteral("Sunset at the pier"));
    // Each name is followed by a semicolon, the last one included.
    EXPECT_EQ(item(0, "Keywords"), QStringLiteral("Beach;Family;"));
    EXPECT_EQ(item(1, "Description"), QString());
    EXPECT_TRUE(document->keywords().contains(QStringLiteral("Beach")));
    EXPECT_TRUE(document->keywords().contains(QStringLiteral("Family")));
    // The library's photos were copied, not moved.
    EXPECT_TRUE(QFileInfo::exists(library.folder + QStringLiteral("/Masters/2008/05/01/a.jpg")));
    // The folder is remembered for the next time.
    chosen.clear();
    // Run again just to see which folder the chooser is offered; it is noted before the chooser
    // answers.
    AlbumToolCommands::of(*document).actionDoIPhotoImport();
    EXPECT_EQ(starts.last(), library.folder);
}

TEST_F(IPhotoWindowTest, PhotosOutsideTheLibraryAreNamedAndLeftOut)
{
    const TestLibrary library = writeLibrary();
    IPhotoWindow *window = openWith(library.folder);
    ASSERT_TRUE(continueWithRow(window, 1));
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    // One alert names all four: the path outside the archive, the link leading out, the path with
    // ".." and the missing file.
    for (const char *named : {"elsewhere.jpg", "link.jpg", "secret.jpg", "gone.jpg"})
        EXPECT_TRUE(alerts.first()->informativeText().contains(QLatin1String(named))) << named;
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return document->threadWorker() == nullptr &&
               document->dataListHandle()->getItemCount() > 0;
    }));
    // Photo 9 is the last key of "Odds", so it is sought at the end. This holds whether or not
    // clip.mov, whose bytes are not a movie, has become an item before it.
    EXPECT_EQ(item(document->dataListHandle()->getItemCount() - 1, "Description"),
              QStringLiteral("decomposed"));
    // The full-size files in the document's package are checked as well, since a file could be
    // copied without an item to show for it.
    QStringList names = QDir(document->fileName() + QStringLiteral("/studio.data/size_full"))
                            .entryList(QDir::Files);
    EXPECT_FALSE(names.contains(QStringLiteral("secret.jpg")));
    EXPECT_FALSE(names.contains(QStringLiteral("link.jpg")));
}

TEST_F(IPhotoWindowTest, EmptyKeywordsCancelAndTheMessages)
{
    const TestLibrary library = writeLibrary();
    // Taken before the import, to show that a photo without keywords leaves the document's list as
    // it was.
    const QStringList slotsBefore = document->keywords();
    IPhotoWindow *window = openWith(library.folder);
    ASSERT_TRUE(continueWithRow(window, 2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return document->threadWorker() == nullptr; }));
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(document->keywords(), slotsBefore);

    window = openWith(library.folder);
    window->tableIPhotoAlbum->selectRow(0);
    window->buttonCancel->click();
    // Gives delayed work a chance to run, so that an import started in spite of the cancel would
    // show in the checks below. The count stays at 1, the photo from "Plain".
    AppTestEnvironment::runPendingTimers();
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 1);
    EXPECT_EQ(document->threadWorker(), nullptr);

    struct Case
    {
        const char *what;
        QString folder;
        const char *messageKey;
    };
    // This folder holds a valid file without albums, while the first case below has no file at
    // all; each leads to its own message.
    const QString empty = newFolder(QStringLiteral("empty"));
    TestSupport::writeFile(empty + QStringLiteral("/AlbumData.xml"), albumData({}, {}, {}));
    const Case cases[] = {
        {"no library", newFolder(QStringLiteral("nothing")), "MessageNotFoundIPhoto"},
        {"no albums", empty, "MessageOpenIPhotoManually"},
    };
    for (const Case &c : cases) {
        window = openWith(c.folder);
        // Reading may end before the alert is up, so the alert is awaited separately.
        ASSERT_TRUE(TestSupport::waitUntil([] { return !Alerts::openAlerts().isEmpty(); }))
            << c.what;
        QMessageBox *alert = Alerts::openAlerts().first();
        EXPECT_EQ(alert->informativeText(), LocalizedString(QLatin1String(c.messageKey))) << c.what;
        EXPECT_EQ(alert->icon(), QMessageBox::Critical) << c.what;
        EXPECT_FALSE(window->isVisible()) << c.what;
        // The alert has to go before the next case, whose wait would otherwise be met at once by
        // this one and compare the wrong message.
        Alerts::pressButton(alert, 0);
        AppTestEnvironment::runPendingTimers();
    }
}

TEST_F(IPhotoWindowTest, FolderImportExplainsTheDrop)
{
    // Starts on a different tab, so that finding tab 2 selected at the end shows that the command
    // switched to it.
    document->switchMainTab(3);
    AlbumToolCommands::of(*document).actionDoFolderImport();
    // Asks for the alerts of this document's window, without waiting: the command puts its message
    // up before it returns.
    const QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), LocalizedString(QStringLiteral("ImportFolder")));
    EXPECT_EQ(alerts.first()->informativeText(),
              LocalizedString(QStringLiteral("MessageImportFolder")));
    EXPECT_EQ(document->indexOfSelectedMainTab(), 2);
}

} // namespace
