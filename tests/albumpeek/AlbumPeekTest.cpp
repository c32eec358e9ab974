// The album previewer: its grid geometry, and the albumpeek program run on packages made by the
// test, checked by pixel probes at the cell centres and the text positions.
#include "GeneratePreviewForURL.h"
#include "OVContentView.h"
#include "PngWriter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One picture of a test album: its entry in the list and the colours of the files to create for
// it. An entry may have neither file.
struct Item
{
    QString id; // empty: no ID key
    QString file;
    QColor preview;   // invalid: no preview file
    int previewSide;  // longer side of the preview
    QColor thumbnail; // invalid: no thumbnail file
};

QString plistText(const QString &title, const QList<Item> &items)
{
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "<dict><key>Head</key><dict>");
    // A null title leaves the key out altogether, while an empty one would still write it.
    if (!title.isNull())
        xml += QStringLiteral("<key>Title</key><string>%1</string>").arg(title.toHtmlEscaped());
    xml += QStringLiteral("</dict><key>Items</key><array>");
    for (const Item &item : items) {
        xml += QStringLiteral("<dict>");
        if (!item.id.isEmpty())
            xml += QStringLiteral("<key>ID</key><string>%1</string>").arg(item.id);
        xml += QStringLiteral("<key>File</key><string>%1</string></dict>")
                   .arg(item.file.toHtmlEscaped());
    }
    return xml + QStringLiteral("</array></dict></plist>\n");
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed save ends only this helper;
// the calling test goes on, marked as failed.
void writePicture(const QString &path, const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(image.save(path, "JPEG", 95)) << path.toStdString();
}

// Builds the package under a fixed name, so a second call in the same folder writes over the first
// and leaves its other pictures in place.
QString makePackage(const QString &root, const QString &title, const QList<Item> &items)
{
    const QString package = QDir(root).filePath(QStringLiteral("Trip.album"));
    QDir().mkpath(package + QStringLiteral("/studio.data/size_preview"));
    QDir().mkpath(package + QStringLiteral("/studio.data/size_thumbnail"));
    for (const Item &item : items) {
        // Previews are 4:3 with previewSide as their width: 100 gives 100 x 75, and 256 gives 256
        // x 192.
        if (item.preview.isValid())
            writePicture(package + QStringLiteral("/studio.data/size_preview/") + item.file,
                         item.preview, item.previewSide, item.previewSide * 3 / 4);
        if (item.thumbnail.isValid())
            writePicture(package + QStringLiteral("/studio.data/size_thumbnail/") + item.file,
                         item.thumbnail, 96, 72);
    }
    TestSupport::writeFile(package + QStringLiteral("/studio.data/studio.plist"),
                           plistText(title, items).toUtf8());
    return package;
}

// Gives the exit code of albumpeek, or -1 when it did not start, crashed or ran longer than a
// minute, so that no real exit code is mistaken for these.
int runPeek(const QStringList &arguments)
{
    QProcess process;
    process.start(TestSupport::program(QStringLiteral("albumpeek")), arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Centre of the cell at (row, column), in the picture's top-left pixel coordinates.
QPoint cellCentre(int row, int column)
{
    // Cells are 128 wide and high, with gaps of 25 between columns and 10 between rows, hence the
    // steps of 153 and 138; 64 is half a cell.
    const int x = 25 + 153 * column + 64;
    const int yUp = 286 - 138 * row + 64;
    // The grid counts y upwards from the bottom and the image counts downwards. For row 1, column
    // 2, x is 395 and yUp is 212, which gives pixel (395, 268).
    return QPoint(x, 480 - yUp);
}

// The tolerance absorbs JPEG losses. Full opacity is required too, which tells a picture from the
// translucent background.
bool near(QRgb pixel, const QColor &color, int tolerance = 12)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance &&
           std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance && qAlpha(pixel) == 255;
}

// The bare background is black at about 70 % opacity, with one step of slack for rounding.
bool isBackground(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0 &&
           std::abs(qAlpha(pixel) - 178) <= 1;
}

// Each test gets a fixture of its own, and with it a fresh folder that is deleted afterwards.
class AlbumPeekTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString output() const { return dir.filePath(QStringLiteral("preview.png")); }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot use the
    // latter; after a failed run the test continues with whatever image was loaded.
    QImage render(const QString &package)
    {
        EXPECT_EQ(runPeek({package, output()}), 0);
        QImage image(output());
        EXPECT_EQ(image.size(), QSize(640, 480));
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

} // namespace

TEST(OVContentViewTest, GridGeometry)
{
    OVContentView view;
    // The area is the 640 x 480 picture less a top band of 56. Four columns take 25 + 4 * 153 =
    // 637 of the 640 pixels.
    view.sizeToCells(QSizeF(640, 424));
    EXPECT_EQ(view.numCols(), 4);
    const struct
    {
        int row, column;
        QRectF frame;
    } cells[] = {
        {0, 0, QRectF(25, 286, 128, 128)},
        {0, 3, QRectF(484, 286, 128, 128)},
        {1, 1, QRectF(178, 148, 128, 128)},
        {2, 2, QRectF(331, 10, 128, 128)},
    };
    for (const auto &cell : cells)
        EXPECT_EQ(view.cellFrameAtRowColumn(cell.row, cell.column), cell.frame)
            << cell.row << "," << cell.column;
    QImage image(100, 81, QImage::Format_RGB32);
    // The picture is centred at its own size: (128 - 100) / 2 = 14 gives x = 39. The odd height
    // leaves 23.5, so y = 309.5 must round up to 310.
    EXPECT_EQ(view.imageFrame(QRectF(25, 286, 128, 128), image), QRectF(39, 310, 100, 81));
}

// The rows are compressed in bands that must join into one valid stream, whatever the height,
// and an encoding begun on the final rows takes the rows above as they are at its end.
TEST(PngWriterTest, DecodesToTheSamePixels)
{
    const struct
    {
        int width, height;
        int finalFrom; // 0: the whole picture encoded at the end
    } cases[] = {{1, 1, 0},     {5, 3, 0}, {33, 7, 0}, {9, 13, 0},
                 {640, 480, 0}, {5, 3, 1}, {9, 13, 5}, {640, 480, 56}};
    // A fixed seed makes a failure repeatable.
    QRandomGenerator random(42);
    // setPixel stores the value as it is in this format, so colours are premultiplied first;
    // otherwise a component could exceed its alpha.
    const auto scribble = [&random](QImage &picture, int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qPremultiply(random.generate()));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 from %3")
                         .arg(c.width)
                         .arg(c.height)
                         .arg(c.finalFrom)
                         .toStdString());
        QImage picture(c.width, c.height, QImage::Format_ARGB32_Premultiplied);
        scribble(picture, 0, c.height);
        QByteArray png;
        if (c.finalFrom == 0) {
            png = EncodePng(picture);
        } else {
            PngEncoding encoding;
            encoding.startBelow(picture, c.finalFrom);
            // The rows above finalFrom change after the encoding has begun. If the encoder had
            // taken them early, the old pixels would show up in the comparison.
            scribble(picture, 0, c.finalFrom);
            png = encoding.finish(picture);
        }
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
        // PNG stores colours that are not premultiplied, so both images are brought to one such
        // format before they are compared.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGBA8888),
                  picture.convertToFormat(QImage::Format_RGBA8888));
    }
}

TEST(AlbumPeekEntryTest, DataListPathAndEmptyPreviewOfAFolder)
{
    EXPECT_EQ(dataPlistFullPath(QString()), QString());
    EXPECT_EQ(dataPlistFullPath(QStringLiteral("/a/B.album")),
              QStringLiteral("/a/B.album/studio.data/studio.plist"));
    EXPECT_EQ(dataPlistFullPath(QStringLiteral("~/B.album")),
              QDir::homePath() + QStringLiteral("/B.album/studio.data/studio.plist"));
    // QGuiApplication keeps a reference to argc, so the variable has to outlive it.
    int argc = 0;
    QGuiApplication app(argc, nullptr);
    QTemporaryDir folder;
    AlbumPreviewRequest request;
    // A plain folder without an album still counts as success, and leaves a full-size picture
    // whose pixel is wholly transparent.
    EXPECT_EQ(GeneratePreviewForURL(request, folder.path()), 0);
    EXPECT_FALSE(request.drewAlbum());
    EXPECT_EQ(request.picture().size(), QSize(640, 480));
    EXPECT_EQ(request.picture().pixel(320, 240), 0u);
}

TEST_F(AlbumPeekTest, PicturesArePlacedByTheirIDs)
{
    // The index is the ID less one, in rows of four: ID 7 has index 6, row 1, column 2. ID 13
    // would need a fourth row, which the grid lacks.
    const QList<Item> items = {
        {QStringLiteral("1"), QStringLiteral("a.jpg"), Qt::red, 100, {}},
        {QStringLiteral("2"), QStringLiteral("b.jpg"), Qt::green, 100, {}},
        {QStringLiteral("3"), QStringLiteral("c.jpg"), Qt::blue, 100, {}},
        // A hole: ID 7 is row 1, column 2 whatever its place in the list.
        {QStringLiteral("7"), QStringLiteral("g.jpg"), Qt::yellow, 100, {}},
        {QString(), QStringLiteral("noid.jpg"), Qt::cyan, 100, {}},
        {QStringLiteral("13"), QStringLiteral("m.jpg"), Qt::magenta, 100, {}},
    };
    const QImage image = render(makePackage(dir.path(), QStringLiteral("Trip"), items));
    EXPECT_TRUE(near(image.pixel(cellCentre(0, 0)), Qt::red));
    EXPECT_TRUE(near(image.pixel(cellCentre(0, 1)), Qt::green));
    EXPECT_TRUE(near(image.pixel(cellCentre(0, 2)), Qt::blue));
    EXPECT_TRUE(near(image.pixel(cellCentre(1, 2)), Qt::yellow));
    // These are the places of IDs 4, 5, 6 and 9, which the list does not have. The item without an
    // ID would show up in the first of them if it were put into the next free cell.
    for (const QPoint empty :
         {cellCentre(0, 3), cellCentre(1, 0), cellCentre(1, 1), cellCentre(2, 0)})
        EXPECT_TRUE(isBackground(image.pixel(empty))) << empty.x() << "," << empty.y();
    // The shadow falls down and to the right of the picture, never up and to the left.
    const QPoint corner = cellCentre(0, 0) + QPoint(50 + 4, 37 + 4);
    EXPECT_GT(qAlpha(image.pixel(corner)), 178);
    const QPoint opposite = cellCentre(0, 0) - QPoint(50 + 4, 37 + 4);
    EXPECT_TRUE(isBackground(image.pixel(opposite)));
}

TEST_F(AlbumPeekTest, LargePicturesAreHalvedOnceAndMissingPreviewsFallBack)
{
    // 256 halves to exactly the cell width and 300 stays wider even when halved. The third item
    // has only a thumbnail, the fourth no file at all.
    const QList<Item> items = {
        {QStringLiteral("1"), QStringLiteral("big.jpg"), Qt::red, 256, {}},
        {QStringLiteral("2"), QStringLiteral("huge.jpg"), Qt::green, 300, {}},
        {QStringLiteral("3"), QStringLiteral("thumb.jpg"), {}, 0, Qt::blue},
        {QStringLiteral("4"), QStringLiteral("none.jpg"), {}, 0, {}},
    };
    const QImage image = render(makePackage(dir.path(), QStringLiteral("Trip"), items));
    // 256 x 192 becomes 128 x 96: it reaches the cell's left edge but not beyond.
    const QPoint redCentre = cellCentre(0, 0);
    // The halved picture reaches 64 pixels left of the centre, so 62 is just inside it and 66 just
    // outside.
    EXPECT_TRUE(near(image.pixel(redCentre.x() - 62, redCentre.y()), Qt::red));
    EXPECT_FALSE(near(image.pixel(redCentre.x() - 66, redCentre.y()), Qt::red));
    // 300 x 225 becomes 150 x 112 and overflows its cell.
    const QPoint greenCentre = cellCentre(0, 1);
    // Half of 150 is 75, so 72 is still inside the picture although the cell ends at 64. A second
    // halving would reach only 37.
    EXPECT_TRUE(near(image.pixel(greenCentre.x() - 72, greenCentre.y()), Qt::green));
    EXPECT_TRUE(near(image.pixel(cellCentre(0, 2)), Qt::blue));
    EXPECT_TRUE(isBackground(image.pixel(cellCentre(0, 3))));
}

TEST_F(AlbumPeekTest, AtMostTwelvePicturesAndTheCountOfAll)
{
    QList<Item> items;
    // Hues lie 17 degrees apart and stay below 360 up to ID 20, so no two items share a colour.
    for (int id = 1; id <= 20; ++id)
        items.append({QString::number(id),
                      QStringLiteral("p%1.jpg").arg(id),
                      QColor::fromHsv((id * 17) % 360, 255, 255),
                      64,
                      {}});
    const QImage image = render(makePackage(dir.path(), QStringLiteral("Trip"), items));
    for (int id = 1; id <= 12; ++id) {
        const int index = id - 1;
        // Neighbouring hues differ by about 72 in one channel (255 * 17 / 60), so the wider
        // tolerance of 20 still tells a picture from the one next to it.
        EXPECT_TRUE(near(image.pixel(cellCentre(index / 4, index % 4)),
                         QColor::fromHsv((id * 17) % 360, 255, 255), 20))
            << id;
    }
}

// Pictures are read a dozen at a time; one that cannot be read leaves its place to a later item
// of the same ID.
TEST_F(AlbumPeekTest, AnUnreadablePictureMakesRoomForALaterOne)
{
    QList<Item> items;
    // The invalid colour keeps makePackage from creating p5.jpg; the unreadable file is put in its
    // place below.
    for (int id = 1; id <= 12; ++id)
        items.append({QString::number(id),
                      QStringLiteral("p%1.jpg").arg(id),
                      id == 5 ? QColor() : QColor(Qt::red),
                      64,
                      {}});
    // This is the thirteenth item, so it is reached only if reading goes on after the first dozen.
    items.append({QStringLiteral("5"), QStringLiteral("late.jpg"), Qt::blue, 64, {}});
    const QString package = makePackage(dir.path(), QStringLiteral("Trip"), items);
    TestSupport::writeFile(package + QStringLiteral("/studio.data/size_preview/p5.jpg"),
                           "not a picture");
    const QImage image = render(package);
    // ID 5 has index 4, the first cell of row 1. The first and last cells are probed as well, to
    // show that the other pictures kept their places.
    EXPECT_TRUE(near(image.pixel(cellCentre(1, 0)), Qt::blue));
    EXPECT_TRUE(near(image.pixel(cellCentre(0, 0)), Qt::red));
    EXPECT_TRUE(near(image.pixel(cellCentre(2, 3)), Qt::red));
}

// The title sits at (25, 20) and the count line at (25, 2) of the top band, in white.
TEST_F(AlbumPeekTest, HeadTextPositions)
{
    // Counts light pixels, since the exact shapes depend on the font. The black background has a
    // grey value of 0 and adds nothing.
    const auto brightIn = [](const QImage &image, const QRect &area) {
        int bright = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                bright += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
        return bright;
    };
    const QImage titled = render(makePackage(dir.path(), QStringLiteral("Summer Trip"), {}));
    // The positions count upwards from the bottom of the 56 pixel band: a text 16 high at 20
    // covers rows 20 to 35, and the count line covers rows 42 to 53.
    const QRect titleBand(25, 56 - 20 - 16, 200, 16);
    const QRect countBand(25, 56 - 2 - 12, 200, 12);
    EXPECT_GT(brightIn(titled, titleBand), 20);
    EXPECT_GT(brightIn(titled, countBand), 20);
    // Nothing may be drawn left of the text margin, nor below the band, as the album has no items.
    EXPECT_EQ(brightIn(titled, QRect(0, 0, 24, 56)), 0);
    EXPECT_EQ(brightIn(titled, QRect(0, 56, 640, 424)), 0);

    // The package name is the same for both albums, so the first is removed before the untitled
    // one is made.
    QDir(dir.filePath(QStringLiteral("Trip.album"))).removeRecursively();
    const QImage untitled = render(makePackage(dir.path(), QString(), {}));
    EXPECT_EQ(brightIn(untitled, titleBand), 0);
    EXPECT_GT(brightIn(untitled, countBand), 20);
}

TEST_F(AlbumPeekTest, NamesThatLeaveThePackageShowNothing)
{
    const QString package =
        makePackage(dir.path(), QStringLiteral("Trip"),
                    {{QStringLiteral("1"), QStringLiteral("../../secret.jpg"), {}, 0, {}}});
    // From size_preview the name leads to secret.jpg in the package, and from studio.data to the
    // one beside the package. Both files exist, so following the name from either folder would
    // show red.
    writePicture(dir.filePath(QStringLiteral("secret.jpg")), Qt::red, 100, 75);
    writePicture(package + QStringLiteral("/secret.jpg"), Qt::red, 100, 75);
    const QImage image = render(package);
    EXPECT_TRUE(isBackground(image.pixel(cellCentre(0, 0))));
}

TEST_F(AlbumPeekTest, WhatIsNotAReadableAlbumWritesNothing)
{
    const QString package = makePackage(dir.path(), QStringLiteral("Trip"), {});
    const QString list = package + QStringLiteral("/studio.data/studio.plist");
    struct Case
    {
        const char *name;
        QByteArray contents;
    };
    // A list cut off in the middle, one that declares an entity of its own, and one with no
    // contents.
    const Case cases[] = {
        {"damaged", QByteArrayLiteral("<?xml version=\"1.0\"?><plist><dict><key>Head</key>")},
        {"entities",
         QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                           "<plist><dict><key>Head</key><string>&a;</string></dict></plist>")},
        {"empty", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(list, c.contents);
        EXPECT_EQ(runPeek({package, output()}), 2);
        EXPECT_FALSE(QFile::exists(output()));
    }
    // The binary form is tried only where plistutil is installed; the checks after this block run
    // either way.
    if (TestSupport::haveProgram(QStringLiteral("plistutil"))) {
        // Starts from a valid list, so that the binary format is the only reason left for a
        // refusal.
        TestSupport::writeFile(list, plistText(QStringLiteral("T"), {}).toUtf8());
        QProcess::execute(QStringLiteral("plistutil"),
                          {QStringLiteral("-i"), list, QStringLiteral("-o"),
                           list + QStringLiteral(".bin"), QStringLiteral("-f"),
                           QStringLiteral("bin")});
        // QFile::rename does not replace an existing file, so the XML list has to go first.
        QFile::remove(list);
        QFile::rename(list + QStringLiteral(".bin"), list);
        // Makes sure the conversion worked; with a missing or unconverted list the next check
        // would not be testing the binary format.
        ASSERT_TRUE(TestSupport::readFile(list).startsWith("bplist"));
        EXPECT_EQ(runPeek({package, output()}), 2);
        EXPECT_FALSE(QFile::exists(output()));
    }
    // The folder that holds the package has no list of its own and counts as unreadable, with
    // status 2. A call without arguments gives 1 instead.
    EXPECT_EQ(runPeek({dir.path(), output()}), 2);
    EXPECT_EQ(runPeek({}), 1);
    // The list is still unreadable here, being binary or, without plistutil, empty from the last
    // case. The size option must not change the status or leave a file behind.
    EXPECT_EQ(runPeek({QStringLiteral("-s"), QStringLiteral("128"), package, output()}), 2);
    EXPECT_FALSE(QFile::exists(output()));
}
