/*
 * Checks the layout arithmetic, painting and window behaviour of small view classes. The geometry
 * tests call static functions on plain rectangles, so they need no running application. The tests
 * that paint or create widgets call application() first, which builds one shared QApplication on
 * the offscreen platform. Painted text is judged by the range of grey levels inside the line's
 * rectangle rather than against a reference image, so exact glyph shapes don't matter.
 */
#include "views/BorderlessWindow.h"
#include "views/ImageAndInfoCell.h"
#include "views/ImageAndTextCell.h"
#include "views/LinkButton.h"
#include "views/MiddleAlignedTextFieldCell.h"
#include "views/VerticalTextField.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Built on first call and then shared, because Qt allows one QApplication per process. It is never
// deleted, so it outlives every test.
QApplication &application()
{
    // QApplication keeps references to argc and argv, so they are static rather than locals that
    // vanish on return.
    static int argc = 1;
    static char name[] = "table-cells-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        // Must precede the constructor, which reads the variable to pick the platform plugin; set
        // later, it would have no effect and a display would be needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *created = new QApplication(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        return created;
    }();
    return *app;
}

TEST(TableCells, ImageAndTextCellGeometry)
{
    struct Case
    {
        const char *name;
        QRectF frame;
        QSizeF image; // empty: none
        QRectF imageFrame;
        QRectF imageDrawn;
        QRectF text;
    };
    const Case cases[] = {
        {"no image", {0, 0, 200, 17}, {}, {}, {3, 0, 0, 0}, {5, 0, 195, 17}},
        {"16-point icon in a 17-point row",
         {10, 20, 200, 17},
         {16, 16},
         {13, 21, 16, 16},
         {13, 21, 16, 16},
         {10 + 19 + 5, 20, 200 - 19 - 5, 17}},
        {"icon taller than the row",
         {0, 0, 100, 10},
         {16, 16},
         {3, -3, 16, 16},
         {3, -3, 16, 16},
         {24, 0, 76, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool hasImage = !c.image.isEmpty();
        // The image sits 3 points in and is centred vertically, with half points rounded up: 17 -
        // 16 leaves 1, half is 0.5, so y is 20 + 1 = 21. An image taller than its row overflows
        // equally: (10 - 16) / 2 = -3.
        EXPECT_EQ(ImageAndTextCell::imageFrameForCellFrame(c.frame, c.image), c.imageFrame);
        if (hasImage) {
            EXPECT_EQ(ImageAndTextCell::imageDrawRect(c.frame, c.image), c.imageDrawn);
        }
        // Two steps add up here: textFrame removes the image column (3 + 16 = 19), then
        // titleRectForBounds insets by 5, so text starts at 10 + 24 = 34 in the second case.
        EXPECT_EQ(
            ImageAndTextCell::titleRectForBounds(ImageAndTextCell::textFrame(c.frame, hasImage)),
            c.text);
        EXPECT_EQ(ImageAndTextCell::cellSize({50, 17}, hasImage), QSizeF(hasImage ? 69 : 53, 17));
    }
}

TEST(TableCells, ImageAndInfoCellGeometryInAStartWindowRow)
{
    // A 72-point row: the title from 12 to 28 points below the top, the information line from
    // 34 to 62, both beside the 67-point picture column.
    const QRectF row(0, 144, 400, 72);
    EXPECT_EQ(ImageAndInfoCell::titleLineRect(row, true), QRectF(67 + 15, 144 + 12, 400 - 82, 16));
    EXPECT_EQ(ImageAndInfoCell::infoLineRect(row, true), QRectF(82, 144 + 34, 318, 28));
    EXPECT_EQ(ImageAndInfoCell::titleLineRect(row, false), QRectF(15, 156, 385, 16));
    EXPECT_EQ(ImageAndTextCell::imageDrawRect(row, {64, 48}, ImageAndInfoCell::kImageDrawInset),
              QRectF(6, 144 + 12, 64, 48));
    // The spare height is 72 - 63 = 9, and its half, 4.5, becomes 5; y grows downwards, so the
    // picture lands lower, not higher.
    EXPECT_EQ(ImageAndTextCell::imageDrawRect(row, {48, 63}, ImageAndInfoCell::kImageDrawInset),
              QRectF(6, 144 + 5, 48, 63))
        << "odd spare height rounds the top down";
    EXPECT_EQ(ImageAndInfoCell::cellSize({120, 72}, true).width(), 120 + 67);
    EXPECT_EQ(ImageAndInfoCell::cellSize({120, 72}, false).width(), 120 + 3);
}

TEST(TableCells, MiddleAlignedTextIsCentredWithHalfPointLift)
{
    // Expected y is half the spare height minus 0.5: (20 - 14) / 2 - 0.5 = 2.5. Text taller than
    // its bounds gets a negative offset, -2 - 0.5 = -2.5. The left inset of 8 comes off the width.
    struct Case
    {
        QRectF bounds;
        double textHeight;
        QRectF expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 20}, 14, {8, 2.5, 92, 14}},
        {{10, 100, 60, 17}, 14, {18, 101, 52, 14}},
        {{0, 0, 50, 10}, 14, {8, -2.5, 42, 14}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MiddleAlignedTextFieldCell::titleRectForBounds(c.bounds, c.textHeight),
                  c.expected);
}

// Lightest and darkest pixel inside a rectangle of an image.
std::pair<int, int> lightness(const QImage &image, const QRect &rect)
{
    // Each bound starts at the opposite extreme so the first pixel replaces both; an empty
    // rectangle would return {0, 255}. The rectangle must lie within the image, as no clipping is
    // done.
    int lightest = 0;
    int darkest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int value = qGray(image.pixel(x, y));
            lightest = qMax(lightest, value);
            darkest = qMin(darkest, value);
        }
    return {lightest, darkest};
}

TEST(TableCells, InfoLineIsGreyOrWhiteWhenHighlighted)
{
    application();
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Album"), Qt::DisplayRole);
    model.setData(model.index(0, 0), QStringLiteral("/home/someone/Pictures/Album.album (12)"),
                  ImageAndInfoCell::kDefaultInfoRole);
    ImageAndInfoCell cell;
    const QRect row(0, 0, 420, 72);
    // Passes false because the model supplies no picture, so the line spans the wider, pictureless
    // area.
    const QRect info = ImageAndInfoCell::infoLineRect(row, false).toAlignedRect();

    for (const bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted ? "highlighted" : "plain");
        QImage image(row.size(), QImage::Format_RGB32);
        QPalette palette;
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
        // A new QImage holds uninitialised pixels, so the fill gives the measurement a known
        // background.
        image.fill(highlighted ? QColor(0, 0, 128) : QColor(Qt::white));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = row;
        option.palette = palette;
        option.state =
            QStyle::State_Enabled | (highlighted ? QStyle::State_Selected : QStyle::State_None);
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        cell.paint(&painter, option, model.index(0, 0));
        // Finishes painting before the pixels are read back.
        painter.end();
        const auto [lightest, darkest] = lightness(image, info);
        if (highlighted) {
            // The highlight colour has a grey level of only about 20, so a value above 230 has to
            // come from the text.
            EXPECT_GT(lightest, 230) << "white text on the highlight";
        } else {
            EXPECT_LT(darkest, 200) << "some text is drawn";
            EXPECT_GT(darkest, 90) << "grey, not black";
        }
    }
}

TEST(SmallControls, BorderlessWindowDropsEveryDecoration)
{
    application();
    // Qt::Widget carries no window flag of its own; such a window is top-level here because its
    // parent is null.
    const Qt::WindowFlags asked[] = {Qt::Window, Qt::Dialog,
                                     Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint,
                                     Qt::Widget};
    for (const Qt::WindowFlags flags : asked) {
        BorderlessWindow window(nullptr, flags);
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowTitleHint);
        EXPECT_TRUE(window.isWindow());
    }
}

TEST(SmallControls, VerticalTextAndLinkButton)
{
    application();
    VerticalTextField field(QStringLiteral("Calendar"));
    const QSize plain = QLabel(QStringLiteral("Calendar")).sizeHint();
    EXPECT_EQ(field.sizeHint(), plain.transposed());
    // grab() renders at the current size, so the resize comes first; the pixel comparison below
    // assumes a device pixel ratio of 1.
    field.resize(field.sizeHint());
    const QImage drawn = field.grab().toImage();
    EXPECT_EQ(drawn.size(), plain.transposed());

    LinkButton link(QStringLiteral("www"));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(LinkButton::linkColor(), QColor::fromRgbF(0, 0.25f, 0.5f));
    link.setGeometry(10, 10, 200, 30);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor) << "after a move and resize";
}

} // namespace
