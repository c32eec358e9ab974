/*
 * Tests the thumbnail browser without the album window: its cells, painting, mouse selection, drag
 * and drop, menu, scrolling and the picture cache behind it. An Album writes a package with real
 * thumbnail files, and makeView() joins its list, the fixture's cache and the recording delegate
 * in an OVSTBView. The tests then send events or render the view and read the selection, the
 * delegate's records or the pixels. Several painting tests compare the result, pixel by pixel,
 * with plain filling and drawing. Item IDs count from 1, and view points have y going up.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumCommands.h"
#include "app/document/PhotoInfoPasteboard.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "views/OVSOpenWithMenu.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/PixelsUnder.h"
#include "views/TBGeometry.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

// Opaque, with red 32, green 160 and blue 64. Three clearly different channels let a pixel test
// notice swapped ones.
constexpr QRgb kThumbColor = 0xff20a040;

// An album package with n items whose thumbnails are 100 x 80 solid pictures.
struct Album
{
    // Items are p1.jpg to pN.jpg, so an item's ID is the number in its name. With n = 0 the
    // package has an empty thumbnail folder, and the test adds what it needs.
    explicit Album(int n, const QString &name = QStringLiteral("browser"))
    {
        package = AppTestEnvironment::newFolder(name) + QStringLiteral("/t.album");
        QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail));
        for (int i = 1; i <= n; ++i)
            add(QStringLiteral("p%1.jpg").arg(i));
    }
    // Adds a list entry and its thumbnail. The same file name may be used again: the entries stay
    // separate, the thumbnail is just written over.
    void add(const QString &file, const QMap<QString, QString> &values = {})
    {
        list.addItem();
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex(QStringLiteral("File"), file, index);
        for (auto it = values.begin(); it != values.end(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
        QImage thumb(100, 80, QImage::Format_RGB32);
        thumb.fill(kThumbColor);
        // The format is named, so a file such as b.tif also gets JPEG data instead of what its
        // extension suggests.
        thumb.save(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) + QLatin1Char('/') +
                       file,
                   "JPEG", 100);
    }
    QString package;
    DataListHandle list;
};

// Records what the browser reports and answers its questions from plain fields. The records are
// not reset on their own; a test that goes through several cases clears them or compares counts.
struct FakeDelegate : TBBrowserDelegate
{
    void singleClickItem(int itemID, TBBrowser &) override { singles.append(itemID); }
    void doubleClickItem(int itemID, TBBrowser &) override { doubles.append(itemID); }
    void didSelectItemsInTBView(TBBrowser &) override { ++bandsEnded; }
    void dropSelectedItemsTo(int targetID, TBBrowser &) override { drops.append(targetID); }
    bool importFiles(const QStringList &paths, const QList<QMap<QString, QString>> *infoList,
                     int operation) override
    {
        imported = paths;
        // Copied so the test can look at it after the call; nullopt keeps "no list came" apart
        // from an empty list.
        importedInfo = infoList ? std::optional(*infoList) : std::nullopt;
        importOperation = operation;
        return true;
    }
    void performCommand(TBCommand command) override { commands.append(int(command)); }
    int currentItemDataType() const override { return dataType; }
    QString currentItemValue(const QString &key) const override { return current.value(key); }
    QList<TBMenuEntry> contextMenuEntries() const override
    {
        // The entries are the application's own, so the menu test sees the real titles.
        return AlbumCommands::contextMenuEntries();
    }

    QList<int> singles, doubles, drops, commands;
    int bandsEnded = 0;
    QStringList imported;
    std::optional<QList<QMap<QString, QString>>> importedInfo;
    int importOperation = 0;
    int dataType = 1;
    QMap<QString, QString> current;
};

class TBViewTest : public AppHomeFixture
{
protected:
    // A browser 600 x 480 (12 items fill it exactly: 3 rows of 4).
    std::unique_ptr<OVSTBView> makeView(Album &album)
    {
        // The view gets the address of the album's list and a lambda that refers to the album. The
        // album therefore has to be declared before the view, so that it is destroyed after it.
        auto view = std::make_unique<OVSTBView>();
        view->setThumbnailCache(&cache);
        view->setAlbum(&album.list, [&album] { return album.package; });
        view->setDelegate(&delegate);
        view->resize(600, 480);
        // Twelve items need 18 + 3 * 154 = 480, the widget's height, so row 0 starts 18 below the
        // top. Fewer items keep the 480, and the fixed y values used in the tests still hold.
        view->sizeToCells(QSizeF(600, 480));
        view->refresh();
        return view;
    }
    // The Qt point at the centre of an item's image.
    QPoint centreOf(OVSTBView &view, int itemID)
    {
        const QRectF frame = view.cellFrameByID(itemID);
        return TBGeometry::fromView(frame.center(), view.grid().height).toPoint();
    }
    void click(OVSTBView &view, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Events go straight to the widget and are handled before sendEvent returns, so the
        // selection can be read at once. The release names the button let go but reports none as
        // held.
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(&view, &release);
    }
    // Takes points with y up and turns them into Qt's with the grid height. steps must not be
    // empty, as the release happens at the last one. Local positions serve as global ones too.
    void drag(OVSTBView &view, QPointF fromViewPoint, QList<QPointF> steps,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const double h = view.grid().height;
        auto qt = [h](QPointF p) { return TBGeometry::fromView(p, h); };
        QMouseEvent press(QEvent::MouseButtonPress, qt(fromViewPoint), qt(fromViewPoint),
                          Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &press);
        for (const QPointF &step : steps) {
            // A move has no button of its own; the left button stands in the held set, which marks
            // it as part of a drag.
            QMouseEvent move(QEvent::MouseMove, qt(step), qt(step), Qt::NoButton, Qt::LeftButton,
                             modifiers);
            QApplication::sendEvent(&view, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, qt(steps.last()), qt(steps.last()),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(&view, &release);
    }

    // A part of the view rendered cold (the cache emptied first) at moved in a frame of format,
    // for each case rounds times (the pictures fall to other threads each time): the pixels are
    // what filling the part with the ground and drawing each cell over it gives.
    struct PaintCase
    {
        const char *name;
        bool names;
        QRect part;
        QPoint moved; // where the part goes in the frame, from where it is in the view
        QImage::Format frame;
    };
    void expectColdPaintsDrawTheCells(OVSTBView &view, const Album &album,
                                      const QList<PaintCase> &cases, int rounds = 1)
    {
        const double h = view.grid().height;
        for (const PaintCase &c : cases) {
            // Set for each case, on or off, since the cells keep the setting from the case before.
            for (int id = 1; id <= view.cellCount(); ++id)
                view.cellByID(id)->setNeedDrawName(c.names);
            for (int round = 0; round < rounds; ++round) {
                QImage shown(view.size(), c.frame);
                // Red is not the ground's colour, so a pixel left out shows, and what lies outside
                // the part must still be red at the end.
                shown.fill(Qt::red);
                cache.clear();
                // render() puts the region's top left corner at the offset, so the part's own
                // corner is added to get a shift relative to the view: (37, 51) moved by (-20, 9)
                // lands at (17, 60).
                view.render(&shown, c.part.topLeft() + c.moved, QRegion(c.part));
                QImage expected(view.size(), c.frame);
                expected.fill(Qt::red);
                {
                    // The inner scope ends the painter before the two images are compared.
                    QPainter painter(&expected);
                    // The translation comes before the clip, so the clip is given in the view's
                    // coordinates and moves along.
                    painter.translate(c.moved);
                    painter.setClipRect(c.part);
                    painter.fillRect(c.part, QColor::fromRgbF(0.35f, 0.35f, 0.35f));
                    for (int id = 1; id <= view.cellCount(); ++id) {
                        const OVSTBCell *cell = view.cellByID(id);
                        cell->drawWithFrame(painter, view.cellFrameByID(id), h,
                                            cache.image(cell->imagePath(), album.package));
                    }
                }
                EXPECT_TRUE(shown == expected) << c.name << ", round " << round;
            }
        }
    }

    // 8 MiB, room for about 260 pictures of 100 x 80 at 4 bytes a pixel.
    ThumbnailCache cache{qint64(8) << 20};
    FakeDelegate delegate;
};

TEST_F(TBViewTest, RefreshReadsFlagsButOpensNoPicture)
{
    Album album(0);
    // Star counts when it is 1; 2 gives no badge. A longitude of 0 makes the pair no geotag even
    // with a latitude of 45.5. The caption loses .jpg, but b.tif below keeps its extension.
    struct Case
    {
        const char *name;
        QMap<QString, QString> values;
        bool star, gmark;
        int dataType;
        QString caption;
    } cases[] = {
        {"star 1", {{"Star", "1"}}, true, false, 1, "a"},
        {"star 2 has no badge", {{"Star", "2"}}, false, false, 1, "a"},
        {"empty star", {}, false, false, 1, "a"},
        {"longitude 0 is no geotag",
         {{"Longitude", "0"}, {"Latitude", "45.5"}},
         false,
         false,
         1,
         "a"},
        {"both coordinates", {{"Longitude", "7.25"}, {"Latitude", "45.5"}}, false, true, 1, "a"},
        {"video", {{"DataType", "Video"}}, false, false, 3, "a"},
    };
    for (const Case &c : cases)
        album.add(QStringLiteral("a.jpg"), c.values);
    album.add(QStringLiteral("b.tif"));
    auto view = makeView(album);
    EXPECT_EQ(cache.decodeCount(), 0) << "a refresh only names the thumbnail files";
    int id = 1;
    for (const Case &c : cases) {
        const OVSTBCell *cell = view->cellByID(id++);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->star(), c.star) << c.name;
        EXPECT_EQ(cell->gmark(), c.gmark) << c.name;
        EXPECT_EQ(cell->dataType(), c.dataType) << c.name;
        EXPECT_EQ(cell->name(), c.caption) << c.name;
    }
    const OVSTBCell *tif = view->cellByID(id);
    EXPECT_EQ(tif->name(), QStringLiteral("b.tif"));
    // The thumbnail of b.tif is looked for under b.tif.jpg, with .jpg added to the full name.
    EXPECT_TRUE(tif->imagePath().endsWith(QStringLiteral("size_thumbnail/b.tif.jpg")));
}

TEST_F(TBViewTest, EmptyAlbumIsLightGreyEvenInTheDarkStyle)
{
    Album album(0);
    auto view = makeView(album);
    // Style 0 paints the ground of a filled browser at 89; with no cells the view must stay at
    // 230.
    view->setStyle(0);
    QImage image(view->size(), QImage::Format_RGB32);
    view->render(&image);
    EXPECT_EQ(view->grid().rows, 0);
    EXPECT_EQ(qGray(image.pixel(300, 240)), 230);
}

// Pixels of a rendered browser: picture, selection frame, veil and badges where the cell
// drawing puts them.
TEST_F(TBViewTest, PaintingProbes)
{
    Album album(0);
    album.add(QStringLiteral("plain.jpg"));
    album.add(QStringLiteral("selected.jpg"));
    album.add(QStringLiteral("dimmed.jpg"));
    album.add(QStringLiteral("starred.jpg"),
              {{"Star", "1"}, {"Longitude", "1"}, {"Latitude", "2"}});
    album.add(QStringLiteral("video.jpg"),
              {{"DataType", "Video"}, {"Star", "1"}, {"Longitude", "1"}, {"Latitude", "2"}});
    album.add(QStringLiteral("raw.jpg"), {{"RawFile", "raw.nef"}});
    album.add(QStringLiteral("pano.jpg"), {{"DataType", "Panorama"}});
    album.add(QStringLiteral("stereo.jpg"), {{"DataType", "Stereo"}});
    auto view = makeView(album);
    view->setStyle(0);
    view->setCellSelected(true, 2);
    view->setItemLightless(true, 3);
    QImage image(view->size(), QImage::Format_RGB32);
    view->render(&image);
    const double h = view->grid().height;
    // A 100 x 80 picture leaves 18 and 28 points free on each side in its 136 cell: item 1, with
    // its cell at (11, 326), has its picture at (29, 354).
    auto imageFrame = [&](int itemID) {
        return TBGeometry::imageFrame(view->cellFrameByID(itemID), QSizeF(100, 80));
    };
    auto pixelAt = [&](QPointF viewPoint) {
        return image.pixel(TBGeometry::fromView(viewPoint, h).toPoint());
    };
    // The thumbnails went through JPEG and the veil is blended, so each channel may differ by 8.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
               std::abs(qBlue(a) - qBlue(b)) <= 8;
    };
    const QColor blue = OVSTBCell::selectionColor();
    const QColor veil = OVSTBCell::lightlessColor();
    const QColor thumb(kThumbColor);
    // The veil covers with 0.75 and a quarter of the picture comes through: a green of 160 adds
    // 40.
    const QRgb veiled = qRgb(int(thumb.red() * 0.25 + veil.red() * 0.75),
                             int(thumb.green() * 0.25 + veil.green() * 0.75),
                             int(thumb.blue() * 0.25 + veil.blue() * 0.75));
    const QRectF r1 = imageFrame(1), r2 = imageFrame(2), r3 = imageFrame(3);
    struct Probe
    {
        const char *name;
        QPointF at;
        QRgb expected;
    } probes[] = {
        {"picture", r1.center(), kThumbColor},
        {"no frame around an unselected cell",
         {r1.center().x(), r1.y() + r1.height() + 3},
         qRgb(89, 89, 89)},
        {"frame below the selected picture", {r2.center().x(), r2.y() - 3}, blue.rgb()},
        {"frame above it", {r2.center().x(), r2.y() + r2.height() + 3}, blue.rgb()},
        {"frame left of it", {r2.x() - 3, r2.center().y()}, blue.rgb()},
        {"dimmed picture under its veil", r3.center(), veiled},
    };
    for (const Probe &p : probes)
        EXPECT_TRUE(near(pixelAt(p.at), p.expected))
            << p.name << ": " << std::hex << pixelAt(p.at) << " wanted " << p.expected;

    // Badges from left to right at x + 3, x + 18, x + 33: each pixel is the badge's own.
    auto badgePixel = [](const char *name) {
        return QImage(Resources::path(QStringLiteral("images/%1.png").arg(QLatin1String(name))))
            .pixel(6, 6);
    };
    // The data type comes first, then the star, then the geotag, with no places kept free: item 5
    // has all three at 3, 18 and 33, while item 4 has no type badge and its star moves to 3.
    struct Badge
    {
        int itemID;
        double offset;
        const char *badge;
    } badges[] = {
        {4, 3, "star1"},
        {4, 18, "gmark"},
        {5, 3, "sicnDataTypeVideo"},
        {5, 18, "star1"},
        {5, 33, "gmark"},
        {6, 3, "sicnDataTypeRaw"},
        {7, 3, "sicnDataTypePanorama"},
        {8, 3, "sicnDataType3D"},
    };
    for (const Badge &b : badges) {
        const QRectF r = imageFrame(b.itemID);
        // (6, 6) of the 12 x 12 badge, counted from its top-left corner.
        const QPointF at(r.x() + b.offset + 6.5, r.y() + 3 + 12 - 6.5);
        EXPECT_TRUE(near(pixelAt(at), badgePixel(b.badge)))
            << std::hex << pixelAt(at) << " " << badgePixel(b.badge) << std::dec << " " << b.badge
            << " of item " << b.itemID << " at +" << b.offset;
    }
}

// The ground goes under each cell just before the cell is drawn, around its picture, and
// nowhere under an opaque one: the view still shows what filling the whole ground first and
// drawing every cell over it shows, with frames, veils and badges, with a name under a picture
// (which may reach past its cell), in the whole view and within a part of it, moved in the frame.
TEST_F(TBViewTest, GroundAroundEachPictureGivesTheGroundUnderAllOfThem)
{
    Album album(0);
    // i counts from 0, so i = 1, 5 and 9 star items 2, 6 and 10; item 2 is also the selected one.
    for (int i = 0; i < 12; ++i)
        album.add(QStringLiteral("p%1.jpg").arg(i),
                  i % 4 == 1 ? QMap<QString, QString>{{"Star", "1"}} : QMap<QString, QString>{});
    auto view = makeView(album);
    view->setStyle(0);
    view->setCellSelected(true, 2);
    view->setItemLightless(true, 3);
    // The part from x 37 to 338 and y 51 to 284 cuts through the cells of columns 0 and 2 and of
    // rows 0 and 1. The premultiplied case is moved 5 to the right, so its last 5 columns fall
    // outside the 600 wide frame.
    expectColdPaintsDrawTheCells(
        *view, album,
        {
            {"the whole view", false, view->rect(), {}, QImage::Format_RGB32},
            {"a part of it", false, QRect(37, 51, 301, 233), {}, QImage::Format_RGB32},
            {"a part moved in the frame",
             false,
             QRect(37, 51, 301, 233),
             {-20, 9},
             QImage::Format_RGB32},
            {"into a premultiplied frame",
             false,
             QRect(0, 140, 600, 300),
             {5, -30},
             QImage::Format_ARGB32_Premultiplied},
            {"with names", true, view->rect(), {}, QImage::Format_RGB32},
        });
}

// Pictures that their readers copy into the frame while this thread draws the others: with cells
// far enough apart for that, the frame is what filling and drawing each cell leaves, for pictures
// of several sizes, grey, progressive, with alpha, damaged or missing, read on several threads.
TEST_F(TBViewTest, PicturesCopiedAsTheyAreReadGiveWhatDrawingGives)
{
    Album album(0);
    const QString thumbs = AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail);
    // Each pixel depends on its place, so a picture shifted or copied with a wrong row length
    // shows. At 128 pixels a side the channels reach 254 and do not run over.
    const auto gradient = [](QSize size, QImage::Format format) {
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
        return picture.convertToFormat(format);
    };
    struct Picture
    {
        const char *file;
        std::function<bool(const QString &path)> write;
    };
    const auto jpeg = [&](QSize size, QImage::Format format, bool progressive) {
        // Captures by copy: the closure is stored in the table and runs after this call's
        // arguments are gone.
        return [=](const QString &path) {
            QImageWriter writer(path, "JPEG");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive);
            return writer.write(gradient(size, format));
        };
    };
    const Picture pictures[] = {
        {"landscape.jpg", jpeg({128, 96}, QImage::Format_RGB32, false)},
        {"portrait.jpg", jpeg({96, 128}, QImage::Format_RGB32, false)},
        {"small.jpg", jpeg({61, 47}, QImage::Format_RGB32, false)},
        {"grey.jpg", jpeg({128, 128}, QImage::Format_Grayscale8, false)},
        {"progressive.jpg", jpeg({120, 90}, QImage::Format_RGB32, true)},
        {"alpha.jpg",
         [&](const QString &path) {
             // JPEG cannot hold alpha, so this file is a PNG with a .jpg name. The gradient alone
             // is opaque, and the one clear pixel makes the alpha matter.
             QImage picture = gradient({100, 80}, QImage::Format_ARGB32);
             picture.setPixel(3, 3, qRgba(0, 0, 0, 0));
             return picture.save(path, "PNG");
         }},
        {"damaged.jpg",
         [&](const QString &path) {
             // A valid file is written first and then cut to half its length; && keeps that order.
             // The result starts as a good JPEG and breaks off.
             QFile file(path);
             return jpeg({128, 96}, QImage::Format_RGB32, false)(path) &&
                    file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2);
         }},
        {"missing.jpg", [](const QString &path) { return !QFile::exists(path); }},
    };
    // Forty items give each of the eight kinds five turns. The index in the name, as in
    // 6-damaged.jpg, keeps the files apart.
    for (int i = 0; i < 40; ++i) {
        const Picture &picture = pictures[i % std::size(pictures)];
        const QString file = QStringLiteral("%1-%2").arg(i).arg(QLatin1String(picture.file));
        album.add(file,
                  i % 3 == 0 ? QMap<QString, QString>{{"Star", "1"}} : QMap<QString, QString>{});
        // add() has already saved a plain thumbnail here. It is removed first, so missing.jpg is
        // really absent and the other kinds write a new file.
        QFile::remove(thumbs + QLatin1Char('/') + file);
        ASSERT_TRUE(picture.write(thumbs + QLatin1Char('/') + file)) << picture.file;
    }
    auto view = makeView(album);
    // Eight columns 21 points apart: no cell's shadow reaches another's place.
    view->resize(1280, 800);
    // Eight columns leave (1280 - 8 * 136) / 9 = 21.3 for each gap, and the 5 rows need 788 of the
    // 800 points.
    view->sizeToCells(QSizeF(1280, 800));
    view->refresh();
    view->setStyle(0);
    view->setCellSelected(true, 2);
    view->setItemLightless(true, 3);
    // The case with cut rows runs from y 100 to 600, through row 0 (18 to 154) and row 3 (480 to
    // 616).
    expectColdPaintsDrawTheCells(
        *view, album,
        {
            {"the whole view", false, view->rect(), {}, QImage::Format_RGB32},
            {"rows cut at the top and bottom",
             false,
             QRect(0, 100, 1280, 500),
             {},
             QImage::Format_RGB32},
            {"a part moved in the frame",
             false,
             QRect(37, 51, 901, 433),
             {-20, 9},
             QImage::Format_RGB32},
            {"into a premultiplied frame",
             false,
             view->rect(),
             {},
             QImage::Format_ARGB32_Premultiplied},
            {"with names", true, view->rect(), {}, QImage::Format_RGB32},
        },
        3);
}

TEST_F(TBViewTest, ClickSelectionWithModifiers)
{
    Album album(12);
    auto view = makeView(album);
    // last is what getLastSelectedItem must give. It is not simply the item clicked last: when
    // ctrl takes ID 2 out of {2, 5}, it is 5.
    struct Step
    {
        int itemID; // 0: empty space between the rows
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
        int last;
    };
    // The start of a shift range is kept apart from the last selected item: after a ctrl click on
    // empty space the latter is still 2, yet shift on 7 adds 7 alone and not 2 to 7. With ctrl and
    // shift together ctrl wins, so 6 is added to 2 without 3 to 5.
    struct Case
    {
        const char *name;
        QList<Step> steps;
    } cases[] = {
        {"shift before any click selects from the first item",
         {{3, Qt::ShiftModifier, {1, 2, 3}, 3}}},
        {"plain click then shift range",
         {{6, Qt::NoModifier, {6}, 6}, {9, Qt::ShiftModifier, {6, 7, 8, 9}, 9}}},
        {"ctrl toggles",
         {{2, Qt::NoModifier, {2}, 2},
          {5, Qt::ControlModifier, {2, 5}, 5},
          {2, Qt::ControlModifier, {5}, 5}}},
        {"ctrl with shift flips without a range",
         {{2, Qt::NoModifier, {2}, 2}, {6, Qt::ControlModifier | Qt::ShiftModifier, {2, 6}, 6}}},
        {"plain click on a selected cell keeps the selection",
         {{2, Qt::NoModifier, {2}, 2},
          {4, Qt::ShiftModifier, {2, 3, 4}, 4},
          {3, Qt::NoModifier, {2, 3, 4}, 3}}},
        {"shift after a click on empty space adds only the cell",
         {{2, Qt::NoModifier, {2}, 2},
          {0, Qt::ControlModifier, {2}, 2},
          {7, Qt::ShiftModifier, {2, 7}, 7}}},
        {"plain click on empty space deselects",
         {{2, Qt::NoModifier, {2}, 2}, {0, Qt::NoModifier, {}, 0}}},
    };
    for (const Case &c : cases) {
        view->deselectAllItems();
        view = makeView(album); // a new browser: no click yet
        delegate.singles.clear();
        for (const Step &s : c.steps) {
            // Empty space: the 18-point band between row 0 and row 1.
            const QPoint at = s.itemID ? centreOf(*view, s.itemID)
                                       : TBGeometry::fromView(QPointF(300, 317), 480).toPoint();
            click(*view, at, s.modifiers);
            EXPECT_EQ(view->getSelectedItems(), s.selected) << c.name << " after " << s.itemID;
            EXPECT_EQ(view->getLastSelectedItem(), s.last) << c.name << " after " << s.itemID;
        }
        // A click on empty space is reported too, as item 0.
        EXPECT_EQ(delegate.singles.last(), c.steps.last().itemID) << c.name;
    }
}

TEST_F(TBViewTest, DoubleClickReportsTheItem)
{
    Album album(4);
    auto view = makeView(album);
    const QPoint at = centreOf(*view, 3);
    // The double click is sent alone, without the press and release that come before it from a
    // real mouse.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &doubleClick);
    EXPECT_EQ(delegate.doubles, QList<int>{3});
}

TEST_F(TBViewTest, RubberBandSelections)
{
    Album album(12);
    const QPointF anchor(300, 317); // empty space between rows 0 and 1, columns 1 and 2
    // The band grows from the anchor, and touching a picture is enough: (400, 400) covers just a
    // part of ID 3. What counts is the picture, not the cell. (320, 330) is inside cell 3, which
    // starts at (305, 326), but the picture starts at (323, 354), so the ctrl case flips 3 back to
    // selected.
    struct Case
    {
        const char *name;
        QList<int> before; // selected by ctrl clicks first
        QList<QPointF> steps;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
    } cases[] = {
        {"up and right covers ID 3", {}, {{400, 400}}, Qt::NoModifier, {3}},
        {"growing band", {}, {{400, 400}, {480, 470}}, Qt::NoModifier, {3, 4}},
        {"shrinking band lets go", {}, {{480, 470}, {400, 400}}, Qt::NoModifier, {3}},
        // The pointer jumps across the anchor: nothing of the old rectangle stays selected.
        {"jump into the opposite quadrant", {}, {{400, 400}, {200, 250}}, Qt::NoModifier, {6}},
        {"jump up-left to down-right", {}, {{200, 400}, {400, 250}}, Qt::NoModifier, {7}},
        {"ctrl flips and flips back, keeps the earlier selection",
         {1, 3},
         {{400, 400}, {480, 470}, {320, 330}},
         Qt::ControlModifier,
         {1, 3}},
        {"ctrl band over a selected cell deselects it",
         {1, 3},
         {{400, 400}},
         Qt::ControlModifier,
         {1}},
    };
    for (const Case &c : cases) {
        auto view = makeView(album);
        for (int itemID : c.before)
            click(*view, centreOf(*view, itemID), Qt::ControlModifier);
        const int ended = delegate.bandsEnded;
        drag(*view, anchor, c.steps, c.modifiers);
        EXPECT_EQ(view->getSelectedItems(), c.selected) << c.name;
        EXPECT_EQ(delegate.bandsEnded, ended + 1) << c.name;
        EXPECT_FALSE(view->isSelecting()) << c.name;
    }
}

TEST_F(TBViewTest, DropsImportFilesAndReorderOnlyOnTheirOwnDrop)
{
    Album album(6);
    auto view = makeView(album);
    const QString photo = TestSupport::fixture(QStringLiteral("photos/README.md"));

    // Files from the file manager.
    const QString dropped = AppTestEnvironment::newFolder(QStringLiteral("dropped"));
    QMimeData files;
    // Nothing here writes the two files; the drop is judged by their paths.
    files.setUrls({QUrl::fromLocalFile(dropped + QStringLiteral("/a.jpg")),
                   QUrl::fromLocalFile(dropped + QStringLiteral("/b.jpg"))});
    struct Case
    {
        const char *name;
        Qt::DropActions allowed;
        int operation;
    } cases[] = {
        {"copy allowed", Qt::CopyAction | Qt::MoveAction, 1},
        {"only move allowed", Qt::MoveAction, 2},
    };
    // Copy (1) wins when both actions are allowed, so the files are moved (2) if the source offers
    // nothing else.
    for (const Case &c : cases) {
        delegate.imported.clear();
        EXPECT_TRUE(view->handleDrop(&files, {50, 50}, c.allowed, false)) << c.name;
        EXPECT_EQ(delegate.imported.size(), 2) << c.name;
        EXPECT_EQ(delegate.importOperation, c.operation) << c.name;
        EXPECT_FALSE(delegate.importedInfo.has_value()) << c.name;
    }

    // Items of this process travel with their values; a list offered by another program or
    // one whose length differs does not.
    view->setCellSelected(true, 2);
    view->setCellSelected(true, 5);
    // dragData() hands over ownership. The object is kept, because its URLs and item list are used
    // again for the other drops below.
    std::unique_ptr<QMimeData> own(view->dragData(false));
    delegate.imported.clear();
    EXPECT_TRUE(view->handleDrop(own.get(), {50, 50}, Qt::CopyAction, false));
    ASSERT_TRUE(delegate.importedInfo.has_value());
    EXPECT_EQ(delegate.importedInfo->size(), 2);
    EXPECT_EQ(delegate.importedInfo->at(1).value(QStringLiteral("File")), QStringLiteral("p5.jpg"));

    QMimeData foreign;
    foreign.setUrls(own->urls());
    foreign.setData(QLatin1String(PhotoInfoPasteboard::kPhotoInfoMimeType),
                    own->data(QLatin1String(PhotoInfoPasteboard::kPhotoInfoMimeType)));
    // The list is the real one; just the source mark differs. The files are still imported, now
    // without their values.
    foreign.setData(QLatin1String(PhotoInfoPasteboard::kPhotoInfoSourceMimeType), "other");
    EXPECT_TRUE(view->handleDrop(&foreign, {50, 50}, Qt::CopyAction, false));
    EXPECT_FALSE(delegate.importedInfo.has_value()) << "another program's item list is not read";

    QMimeData mismatched;
    // One path against a list of two, with the right source mark: pairing them could give a file
    // the values of another, so the whole drop is refused.
    mismatched.setUrls({own->urls().first()});
    for (const char *type :
         {PhotoInfoPasteboard::kPhotoInfoMimeType, PhotoInfoPasteboard::kPhotoInfoSourceMimeType})
        mismatched.setData(QLatin1String(type), own->data(QLatin1String(type)));
    delegate.imported.clear();
    EXPECT_FALSE(view->handleDrop(&mismatched, {50, 50}, Qt::CopyAction, false));
    EXPECT_TRUE(delegate.imported.isEmpty()) << "lists of different lengths are refused";

    // The browser's own drag: a cancelled drag or a drop elsewhere moves nothing.
    view->finishOwnDrag();
    // finishOwnDrag() was just called with no drop of its own before it; the drops above were made
    // as foreign ones, with the last argument false.
    EXPECT_TRUE(delegate.drops.isEmpty());
    // Dropped on the right half of ID 5 (row 1, column 0): after item 5.
    const QRectF id5 = view->cellFrameByID(5);
    // The cell is 136 wide, so x + 120 is past its middle at 68: the place after row 1, column 0
    // is 1 * 4 + 0 + 1 = 5.
    EXPECT_TRUE(
        view->handleDrop(own.get(), {id5.x() + 120, id5.center().y()}, Qt::MoveAction, true));
    view->finishOwnDrag();
    EXPECT_EQ(delegate.drops, QList<int>{5});
    EXPECT_EQ(view->insertRow(), -1) << "the insert mark goes with the drag";
    Q_UNUSED(photo)
}

TEST_F(TBViewTest, DragFilesByDataTypeAndShift)
{
    Album album(0);
    // Paths are relative to the package. Shift asks for the photo itself, and a video whose
    // VideoFile is empty falls back to it, so the drag does not offer a path without a file name.
    struct Case
    {
        const char *name;
        QMap<QString, QString> values;
        bool shift;
        QString file;
    } cases[] = {
        {"raw", {{"RawFile", "r.nef"}}, false, "studio.data/size_full/raw/r.nef"},
        {"raw with shift takes the photo",
         {{"RawFile", "r.nef"}},
         true,
         "studio.data/size_full/p.jpg"},
        {"video", {{"DataType", "Video"}, {"VideoFile", "v.mov"}}, false, "non-photo.files/v.mov"},
        {"video without a clip name takes the photo",
         {{"DataType", "Video"}, {"VideoFile", ""}},
         false,
         "studio.data/size_full/p.jpg"},
        {"stereo",
         {{"DataType", "Stereo"}, {"StereoFile", "s.mpo"}},
         false,
         "studio.data/size_full/stereo/s.mpo"},
    };
    for (const Case &c : cases)
        album.add(QStringLiteral("p.jpg"), c.values);
    // Album creates the thumbnail folder alone. The files named in the table are not written, so
    // the test is about the paths.
    QDir().mkpath(AlbumPackage::pathIn(album.package, AlbumPackage::kSizeFull));
    auto view = makeView(album);
    int id = 1;
    for (const Case &c : cases) {
        view->deselectAllItems();
        view->setCellSelected(true, id++);
        std::unique_ptr<QMimeData> data(view->dragData(c.shift));
        ASSERT_EQ(data->urls().size(), 1) << c.name;
        EXPECT_EQ(data->urls().first().toLocalFile(), album.package + QLatin1Char('/') + c.file)
            << c.name;
    }
}

TEST_F(TBViewTest, DragPictureCarriesTheCountBadge)
{
    Album album(3);
    auto view = makeView(album);
    click(*view, centreOf(*view, 1));
    EXPECT_EQ(view->dragPicture().size(), QSize(100, 80));
    const QImage single = view->dragPicture();
    click(*view, centreOf(*view, 2), Qt::ControlModifier);
    const QImage counted = view->dragPicture();
    EXPECT_NE(single.pixel(90, 70), counted.pixel(90, 70)) << "badge in the bottom-right corner";
    EXPECT_EQ(single.pixel(10, 10), counted.pixel(10, 10));
    // 0.7 * 255 = 178.5, so 200 separates it from an opaque drawing.
    EXPECT_LT(qAlpha(single.pixel(10, 10)), 200) << "the picture is drawn at 0.7";
}

TEST_F(TBViewTest, ContextMenuFollowsTheClickedItem)
{
    Album album(3);
    auto view = makeView(album);
    delegate.dataType = 2;
    // The menu asks the delegate about the current item, so these values decide, not those in the
    // album, where no item has a raw file.
    delegate.current = {{"RawFile", "x.nef"}, {"Star", "2"}};
    // Qt's (300, 5) is in the 18-point band above row 0. The point is turned to y up first: 480 -
    // 5 = 475.
    EXPECT_FALSE(view->prepareContextMenu(TBGeometry::toView(QPointF(300, 5), 480)))
        << "no menu beside the images";
    EXPECT_TRUE(view->getSelectedItems().isEmpty());
    ASSERT_TRUE(view->prepareContextMenu(
        TBGeometry::toView(QPointF(centreOf(*view, 2)), view->grid().height)));
    EXPECT_EQ(delegate.singles.last(), 2) << "the item becomes current first";
    QStringList titles;
    bool starChecked = false;
    for (QAction *action : view->contextMenu()->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == LocalizedString(QStringLiteral("Star")))
            starChecked = action->isChecked();
    }
    EXPECT_EQ(titles.size(), 17);
    EXPECT_TRUE(titles.contains(LocalizedString(QStringLiteral("RevealRawFileInFinder"))));
    // The menu and the badge differ here: a cell with Star 2 shows no badge.
    EXPECT_TRUE(starChecked) << "Star 2 counts as starred in the menu";
    EXPECT_TRUE(view->openWithMenu()->fileToOpen().endsWith(QStringLiteral("raw/x.nef")));
}

TEST_F(TBViewTest, ScrollingShowsAnItemWithItsMargin)
{
    Album album(40);
    OVSTBView *view = nullptr;
    std::unique_ptr<QScrollArea> area(OVSTBView::makeScrollArea(nullptr, &view));
    // The vertical bar's width is added so that 600 is left for the view and the grid gets its
    // usual 4 columns.
    area->resize(600 + area->verticalScrollBar()->sizeHint().width(), 300);
    area->show();
    view->setThumbnailCache(&cache);
    view->setAlbum(&album.list, [&album] { return album.package; });
    view->refresh();
    // Lets the area and the view take their final sizes before heights and scroll ranges are read.
    QApplication::processEvents();
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_EQ(view->grid().cols, 4);
    ASSERT_EQ(view->height(), 18 + 10 * 154);
    view->showItemByID(40);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the last row and the 18 points below it";
    view->gotoTop();
    EXPECT_EQ(bar->value(), 0);
    view->showItemByID(22); // row 5: y from 18 + 5 * 154 down in the widget
    // ID 22 is row 21 / 4 = 5. Its cell starts at 788 in the widget, so with 18 points above and
    // below it the span 770 to 942 has to be visible.
    const int top = 18 + 5 * 154 - 18;
    EXPECT_LE(bar->value(), top);
    EXPECT_GE(bar->value() + area->viewport()->height(), top + 136 + 36);
    view->gotoBottom();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TBViewTest, ThumbnailCacheStaysWithinItsBudget)
{
    Album album(40);
    // 100 * 80 * 4 = 32000 bytes a picture, 160000 for five.
    ThumbnailCache small(100 * 80 * 4 * 5); // about five pictures
    for (int i = 1; i <= 40; ++i)
        EXPECT_FALSE(small
                         .image(AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail) +
                                    QStringLiteral("/p%1.jpg").arg(i),
                                album.package)
                         .isNull());
    EXPECT_LE(small.usedBytes(), small.budget());
    EXPECT_LE(small.entryCount(), 5);
    const QString last = AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail) +
                         QStringLiteral("/p40.jpg");
    const qint64 decodes = small.decodeCount();
    small.image(last, album.package);
    EXPECT_EQ(small.decodeCount(), decodes) << "a recent picture comes from memory";
    // A rewritten thumbnail (a new modification time) is read again.
    const auto rewriteBlue = [](const QString &path) {
        // The new size, 50 x 50 instead of 100 x 80, shows which picture the cache gives back.
        QImage blue(50, 50, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QFile::remove(path);
        QFile file(path);
        // && keeps the order: the picture is saved, then opened without being emptied, then dated.
        // The time goes last and 60 s ahead, so it differs from the old one even when both were
        // written in the same second.
        return blue.save(path, "JPEG") && file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(rewriteBlue(last));
    EXPECT_EQ(small.image(last, album.package).size(), QSize(50, 50));
    EXPECT_TRUE(small.image(last + QStringLiteral(".missing"), album.package).isNull());
    // A screen of thumbnails decoded together keeps each picture once.
    ThumbnailCache screen;
    QStringList paths;
    for (int i = 1; i <= 12; ++i)
        paths.append(AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail) +
                     QStringLiteral("/p%1.jpg").arg(i));
    // Entry 12 stands for a cell without a thumbnail; it must neither be decoded nor shift the
    // others.
    paths.append(QString());
    screen.prefetch(paths, album.package);
    EXPECT_EQ(screen.decodeCount(), 12);
    const QRgb decoded = screen.image(paths[5], album.package).pixel(50, 40);
    EXPECT_LE(std::abs(qGreen(decoded) - qGreen(kThumbColor)), 6);
    EXPECT_LE(std::abs(qRed(decoded) - qRed(kThumbColor)), 6);
    screen.prefetch(paths, album.package);
    EXPECT_EQ(screen.decodeCount(), 12) << "pictures in memory are not decoded again";
    // The screen's pictures follow their files: a rewritten one is read again, a removed one
    // is gone, the others come from memory.
    ASSERT_TRUE(rewriteBlue(paths[2]));
    QFile::remove(paths[3]);
    const QList<QImage> shown = screen.images(paths, album.package);
    ASSERT_EQ(shown.size(), paths.size());
    EXPECT_EQ(shown[2].size(), QSize(50, 50));
    EXPECT_TRUE(shown[3].isNull());
    EXPECT_TRUE(shown[12].isNull()) << "a cell without a thumbnail file";
    EXPECT_EQ(shown[5].size(), QSize(100, 80));
    // 12 from the prefetch and one for the rewritten paths[2]; the removed file and the empty path
    // add nothing.
    EXPECT_EQ(screen.decodeCount(), 13);
    // Hit tests need only the size: an evicted picture is not decoded for it.
    const qint64 before = small.decodeCount();
    // p1 was read first of 40 with room for five, so its pixels are long gone while its size is
    // still known.
    EXPECT_EQ(small.imageSize(AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail) +
                                  QStringLiteral("/p1.jpg"),
                              album.package),
              QSize(100, 80));
    EXPECT_EQ(small.decodeCount(), before);
}

// The reading threads see each picture they read, and only those, before it is taken.
TEST_F(TBViewTest, EachPictureReadIsSeenByItsReaderBeforeItIsTaken)
{
    Album album(30);
    QStringList paths;
    for (int i = 1; i <= 30; ++i)
        paths.append(AlbumPackage::pathIn(album.package, AlbumPackage::kSizeThumbnail) +
                     QStringLiteral("/p%1.jpg").arg(i));
    paths.append(QString());
    ThumbnailCache screen;
    // Loads 0, 4, 8 up to 28, eight pictures that are then in memory and need no reading. The
    // other 22 have to be read.
    for (int i = 0; i < 30; i += 4)
        screen.image(paths[i], album.package);
    // The readers run on several threads, so the counts are atomic, and each path has a slot of
    // its own to write to. An atomic cannot be moved, so the vector gets its full size at once.
    std::vector<std::atomic<int>> seen(size_t(paths.size()));
    std::vector<QImage> seenPictures(size_t(paths.size()));
    std::atomic<bool> sawPictures = true;
    QList<qsizetype> taken;
    screen.forEachImage(
        paths, album.package,
        [&](qsizetype i, const QImage &picture) {
            taken.append(i);
            const bool read = i < 30 && i % 4 != 0;
            EXPECT_EQ(seen[size_t(i)].load(), read ? 1 : 0) << i;
            if (read) {
                EXPECT_TRUE(seenPictures[size_t(i)] == picture) << i;
            }
        },
        {},
        [&](qsizetype i, const QImage &picture) {
            // The picture is stored before the count goes up. The other callback reads the count
            // first, so a 1 there means the stored picture is complete.
            seenPictures[size_t(i)] = picture;
            seen[size_t(i)].fetch_add(1);
            sawPictures = sawPictures && !picture.isNull();
        });
    // The threads may finish their pictures in a different order, but these are handed over from 0
    // to 30 in the order of the paths.
    QList<qsizetype> inOrder(paths.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(taken, inOrder);
    EXPECT_TRUE(sawPictures) << "a reader saw a null picture of a readable file";
}

// A cell's shadow is blended in pieces around the part its picture hides: the pixels are those
// of the whole shadow blended at once, for pictures of several sizes and shapes, opaque or not,
// on whole and half pixels, partly outside the frame, and under a scaled painter.
TEST(OVSTBCell, ShadowInPiecesGivesThePixelsOfTheWholeShadow)
{
    struct Case
    {
        const char *name;
        QSize picture;
        QPointF cellCorner; // y up, in a view as high as the frame
        bool opaque;
        double scale;
    };
    const Case cases[] = {
        {"landscape on whole pixels", {128, 96}, {20, 30}, true, 1},
        {"portrait on half pixels", {96, 128}, {40.5, 20.5}, true, 1},
        {"square, partly off the left and top", {128, 128}, {-60, 140}, true, 1},
        {"half pixels, partly off the left and bottom", {100, 80}, {-30.5, -40.5}, true, 1},
        {"a picture with alpha", {90, 120}, {50, 25}, false, 1},
        {"a sliver", {40, 3}, {60, 90}, true, 1},
        {"a dot", {2, 2}, {70, 70}, true, 1},
        {"scaled painter", {120, 90}, {10.5, 15}, true, 1.5},
    };
    const QSize frameSize(260, 240);
    for (const Case &c : cases) {
        QImage picture(c.picture, c.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        // With alpha the values run from 40 to 129 over the 90 columns, so no pixel is opaque and
        // black shows through the whole picture.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 2, y * 2, 90, c.opaque ? 255 : 40 + x % 200));
        const QRectF cellFrame(c.cellCorner, QSizeF(136, 136));
        const QRectF target = TBGeometry::fromView(
            TBGeometry::imageFrame(cellFrame, QSizeF(c.picture)), frameSize.height());
        const auto paint = [&](const std::function<void(QPainter &)> &draw) {
            QImage frame(frameSize, QImage::Format_RGB32);
            frame.fill(QColor(89, 89, 89));
            QPainter painter(&frame);
            painter.scale(c.scale, c.scale);
            draw(painter);
            return frame;
        };
        const QImage drawn = paint([&](QPainter &painter) {
            OVSTBCell().drawWithFrame(painter, cellFrame, frameSize.height(), picture);
        });
        const QImage whole = paint([&](QPainter &painter) {
            painter.drawImage(target.topLeft() + OVSTBCell::shadowOffset(),
                              OVSTBCell::shadowImage(c.picture));
            // An opaque picture on whole pixels hides whatever is under it. With alpha or on half
            // pixels it is blended with what lies below, which is black and not the shadow.
            if (!c.opaque || QRectF(target.toRect()) != target)
                painter.fillRect(target, Qt::black);
            painter.drawImage(target, picture);
        });
        int differing = 0;
        // Counted rather than checked one by one, so a failure gives one message instead of up to
        // 62400.
        for (int y = 0; y < frameSize.height(); ++y)
            for (int x = 0; x < frameSize.width(); ++x)
                differing += drawn.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0) << c.name;
        // Two drawings without a shadow would be equal as well. This samples 4 pixels right of and
        // below the picture, kept within the 260 x 240 frame, and wants something other than the
        // ground.
        EXPECT_NE(drawn.pixel(qBound(0, int(target.right() * c.scale) + 4, 259),
                              qBound(0, int(target.bottom() * c.scale) + 4, 239)),
                  qRgb(89, 89, 89))
            << c.name << ": the shadow shows";
    }
}

// A cell copied onto its ground (its backdrop made once, then rows copied straight into the
// image) shows what filling its area with the ground and drawing it over that shows, at whole
// and half pixels, moved by the painter, into either 32-bit format, with its frame, veil and
// badges; where rows cannot be copied it draws nothing and says so.
TEST(OVSTBCell, DrawnOnItsGroundGivesWhatFillingAndDrawingGive)
{
    struct Case
    {
        const char *name;
        QSize picture;
        QPointF cellCorner; // y up, in a view as high as the frame
        QPointF shift;      // the painter's translation
        QImage::Format frame;
        bool marked;
        bool scaled;
        bool drawn;
        bool copied; // by copyPicture, as a reading thread does, before the rest is drawn
    };
    // Copying rows needs picture pixels that fall exactly on frame pixels, so the half-pixel shift
    // and the scaled painter expect drawn to be false. The premultiplied frame is drawn on its
    // ground, but copyPicture turns it down.
    const Case cases[] = {
        {"landscape", {128, 96}, {20, 30}, {0, 0}, QImage::Format_RGB32, false, false, true, true},
        {"portrait, moved",
         {96, 128},
         {40, 20},
         {7, -5},
         QImage::Format_RGB32,
         false,
         false,
         true,
         true},
        {"selected, dimmed, starred",
         {120, 90},
         {30, 60},
         {0, 0},
         QImage::Format_RGB32,
         true,
         false,
         true,
         true},
        {"into a premultiplied frame",
         {100, 80},
         {50, 40},
         {-3, 4},
         QImage::Format_ARGB32_Premultiplied,
         true,
         false,
         true,
         false},
        {"partly off the left and top",
         {128, 128},
         {-60, 140},
         {0, 0},
         QImage::Format_RGB32,
         false,
         false,
         true,
         true},
        {"off the left, shadow corner at the edge",
         {128, 96},
         {-2, 40},
         {-1, 0},
         QImage::Format_RGB32,
         false,
         false,
         true,
         true},
        {"moved by half a pixel",
         {100, 80},
         {40, 30},
         {0.5, 0},
         QImage::Format_RGB32,
         false,
         false,
         false,
         false},
        {"scaled painter",
         {120, 90},
         {10, 15},
         {0, 0},
         QImage::Format_RGB32,
         false,
         true,
         false,
         false},
    };
    const QSize frameSize(260, 240);
    const QColor ground = QColor::fromRgbF(0.35f, 0.35f, 0.35f);
    for (const Case &c : cases) {
        QImage picture(c.picture, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 2, y * 2, 90));
        OVSTBCell cell;
        cell.setSelected(c.marked);
        cell.setLightless(c.marked);
        cell.setStar(c.marked);
        const QRectF cellFrame(c.cellCorner, QSizeF(136, 136));
        QRectF reach;
        QRect covered;
        // reach is how far the drawing goes, which can be past the cell. area joins it with the
        // cell and is rounded outwards, so no part of the drawing is left without ground.
        cell.drawnArea(cellFrame, frameSize.height(), picture, &reach, &covered);
        const QRect area =
            TBGeometry::fromView(cellFrame, frameSize.height()).toRect() | reach.toAlignedRect();
        const auto paint = [&](const std::function<void(QPainter &)> &draw) {
            QImage frame(frameSize, c.frame);
            // Red marks untouched pixels: after a refusal the frame must equal one that nothing
            // was drawn on.
            frame.fill(Qt::red);
            QPainter painter(&frame);
            painter.translate(c.shift);
            if (c.scaled)
                painter.scale(1.5, 1.5);
            draw(painter);
            return frame;
        };
        bool drawn = false;
        const QImage onGround = paint([&](QPainter &painter) {
            drawn =
                cell.drawOnGround(painter, area, ground, cellFrame, frameSize.height(), picture);
        });
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (!drawn) {
            EXPECT_TRUE(onGround == paint([](QPainter &) {})) << c.name << " drew";
            continue;
        }
        const QImage copiedFirst = paint([&](QPainter &painter) {
            // of() may give nothing, so pixels is tested before it is used, and drawOnGround then
            // gets a null pointer and copied as false.
            const std::optional<PixelsUnder> pixels = PixelsUnder::of(painter);
            const bool copied =
                pixels && cell.copyPicture(*pixels, cellFrame, frameSize.height(), picture);
            EXPECT_EQ(copied, c.copied) << c.name;
            // copied tells drawOnGround whether the picture is already in place. Either way the
            // frame must come out the same as from the one-step drawing above.
            cell.drawOnGround(painter, area, ground, cellFrame, frameSize.height(), picture,
                              pixels ? &*pixels : nullptr, copied);
        });
        EXPECT_TRUE(copiedFirst == onGround) << c.name << ", the picture copied first";
        const QImage expected = paint([&](QPainter &painter) {
            painter.fillRect(area, ground);
            cell.drawWithFrame(painter, cellFrame, frameSize.height(), picture);
        });
        int differing = 0;
        for (int y = 0; y < frameSize.height(); ++y)
            for (int x = 0; x < frameSize.width(); ++x)
                differing += onGround.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << c.name;
    }
}

TEST(OpenWithMenu, EachApplicationOnceInNameOrder)
{
    // The order follows the desktop file name with upper case first, not the title: by title GIMP
    // would come before Zeta. Entries with the same desktop name are one, even when their paths
    // differ, and a program without one uses its file name, viewer, as both name and title.
    struct Case
    {
        const char *name;
        QList<Workspace::Application> apps;
        QStringList names;
        QStringList titles;
    } cases[] = {
        {"upper case before lower case",
         {{"gimp.desktop", "GIMP", "gimp"},
          {"Zeta.desktop", "Zeta", "zeta"},
          {"eog.desktop", "Image Viewer", "eog"}},
         {"Zeta.desktop", "eog.desktop", "gimp.desktop"},
         {"Zeta", "Image Viewer", "GIMP"}},
        {"two copies of one application appear once",
         {{"a.desktop", "A", "/usr/bin/a"}, {"a.desktop", "A", "/opt/a/bin/a"}},
         {"a.desktop"},
         {"A"}},
        {"a program without a desktop entry goes by its file name",
         {{"", "", "/usr/local/bin/viewer"}, {"b.desktop", "B", "b"}},
         {"b.desktop", "viewer"},
         {"B", "viewer"}},
    };
    for (const Case &c : cases) {
        QStringList names, titles;
        for (const OVSOpenWithMenu::Entry &entry : OVSOpenWithMenu::orderedEntries(c.apps)) {
            names.append(entry.name);
            titles.append(entry.title);
        }
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

} // namespace
