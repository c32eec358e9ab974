/*
 * Turns the choices of the Flash gallery sheet into an export record, and the record into a
 * finished web gallery. fillArguments resolves tags into sizes, margins and colours. From then on
 * only the record counts: playerParameters and pageValues read it, page merges both into the
 * template, and generate writes the list, the player and the page. Some zeros in the record carry
 * meaning, namely cells left to the player and a frame that fills the window, so the writing and
 * reading sides must change together.
 */
#include "export/galleries/FlashGallery.h"

#include "export/pages/PageFolders.h"
#include "export/pages/PageText.h"
#include "export/shared/GalleryLists.h"
#include "platform/Resources.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace FlashGallery {

namespace {

constexpr int kWhite = 0xffffff;

struct StagePreset
{
    int tag;
    int width;
    int height;
};
// Tag 3 is absent because the custom stage is computed from the fields. For tag 4 the size applies
// to the pictures only, as its frame is stored as zero.
constexpr StagePreset kStages[] = {{0, 640, 480}, {1, 720, 480}, {2, 800, 450}, {4, 1280, 720}};
constexpr int kCustomStageTag = 3;
constexpr int kFullWindowStageTag = 4;
// The sheet's fields accept 1 to 100000, so the real limits are applied here: 100 becomes 320 and
// 5000 becomes 2048.
constexpr int kCustomStageMinimum = 320;
constexpr int kCustomStageMaximum = 2048;

// Picture shapes (width / height) and the stage each one suggests.
struct ShapePreset
{
    double ratio;
    int stageTag;
};
// Upright 3:4 and 2:3 pictures share the stage of their landscape forms. There is no entry for
// upright 9:16, so such a picture leaves the choice alone.
constexpr ShapePreset kShapes[] = {
    {1.3333, 0}, {0.75, 0}, {1.5, 1}, {0.6667, 1}, {1.7778, 2},
};
// The closest two ratios, 0.75 and 0.6667, lie about 0.083 apart, more than twice this tolerance.
// At most one entry can match, so the order of the table does not matter; a wider tolerance or a
// closer entry could change that.
constexpr double kShapeTolerance = 0.02;

// The values follow the field order of Colours: fore, border, flash, page.
constexpr Colours kLight{0x666666, 0xcccccc, 0xffffff, 0xf0f0f0};
constexpr Colours kDark{0xf0f0f0, 0x303030, 0x101010, 0x202020};

// Callers put their own prefix in front, '#' for the page and 0x for the player.
QString hex(int colour)
{
    return GetRGBString(colour);
}

} // namespace

// The two fixed schemes ignore customColour. For a custom one, the page, border and text colours
// are all derived from the background and its average gray.
Colours schemeColours(int colourTag, int customColour)
{
    switch (colourTag) {
    case 0:
        return kLight;
    case 1:
        return kDark;
    case 2: {
        // Drops anything above the 24 colour bits before the arithmetic.
        const int c = customColour & 0xffffff;
        const int gray = GetAveGray(c);
        const bool light = gray > 127;
        Colours colours;
        colours.flash = c;
        // Page and border move away from the background in the same direction, the border twice as
        // far: down for a light colour, up for a dark one.
        colours.page = ChangeBrightness(c, light ? -16 : 16);
        colours.border = ChangeBrightness(c, light ? -32 : 32);
        // These limits are separate from the 127 above. Gray 220 gives 0x666666 text with steps
        // down, 150 gives white text with steps down, 110 gives white text with steps up, and 90
        // gives 0xf0f0f0.
        colours.fore = gray > 208 ? 0x666666 : gray > 102 ? 0xffffff : 0xf0f0f0;
        return colours;
    }
    // An unknown tag, such as -1 for no selection, gives four zeros, which is black throughout.
    default:
        return Colours();
    }
}

QSize stageSize(int stageTag, int customWidth, int customHeight)
{
    if (stageTag == kCustomStageTag)
        return QSize(std::clamp(customWidth, kCustomStageMinimum, kCustomStageMaximum),
                     std::clamp(customHeight, kCustomStageMinimum, kCustomStageMaximum));
    for (const StagePreset &preset : kStages)
        if (preset.tag == stageTag)
            return QSize(preset.width, preset.height);
    return QSize(0, 0);
}

int stagePresetForShape(int width, int height, int current)
{
    // Keeps the division below from meeting a zero height, and treats a missing size as no
    // suggestion.
    if (width == 0 || height == 0)
        return current;
    // 4032 x 3024 gives 1.3333 and so stage 0, 1920 x 1080 gives 1.7778 and so stage 2. 1080 x
    // 1920 gives 0.5625, which matches nothing and returns current.
    const double ratio = double(width) / double(height);
    for (const ShapePreset &shape : kShapes)
        if (std::fabs(ratio - shape.ratio) < kShapeTolerance)
            return shape.stageTag;
    return current;
}

void fillArguments(const Choices &choices, AlbumExportArguments &arguments)
{
    arguments.exportMode = kExportModeFlashGallery;
    // Both sizes are required, because imageList names a size_1 and a size_2 file for every item.
    arguments.bNeedExportPreview = true;
    arguments.bNeedExportStandard = true;
    // Zero width and height mean the player's own cells; playerParameters then leaves the cell
    // parameters out.
    if (choices.thumbnailSizeTag == 0) {
        arguments.lThumbnailWidth = 0;
        arguments.lThumbnailHeight = 0;
        arguments.lThumbnailSpacing = kDefaultSpacing;
    } else {
        arguments.lThumbnailWidth = choices.thumbnailWidth;
        arguments.lThumbnailHeight = choices.thumbnailHeight;
        arguments.lThumbnailSpacing = choices.thumbnailSpacing;
    }
    // Settled before the frame, which adds the margins to the stage.
    if (choices.marginsTag == 0) {
        arguments.lMarginHorizontal = arguments.lMarginVertical = kDefaultMargin;
    } else if (choices.marginsTag == 1) {
        arguments.lMarginHorizontal = arguments.lMarginVertical = 0;
    } else {
        arguments.lMarginHorizontal = choices.marginHorizontal;
        arguments.lMarginVertical = choices.marginVertical;
    }
    QSize stage = stageSize(choices.stageTag, choices.customWidth, choices.customHeight);
    // A zero frame marks the full window, and pageValues turns it into 100% sizes without a page
    // margin.
    if (choices.stageTag == kFullWindowStageTag) {
        arguments.lFrameWidth = arguments.lFrameHeight = 0;
    } else {
        // The frame surrounds the stage on both sides: 640 x 480 with margins of 10 makes 660 x
        // 500.
        arguments.lFrameWidth = stage.width() + 2 * arguments.lMarginHorizontal;
        arguments.lFrameHeight = stage.height() + 2 * arguments.lMarginVertical;
    }
    // Finer pictures than the stage, for screens with more pixels than points.
    if (choices.highResolution)
        stage = stage.expandedTo(QSize(1280, 720));
    // High resolution has raised each side separately by now, so 640 x 480 became 1280 x 720 and
    // 2048 x 400 became 2048 x 720. The frame was computed earlier and keeps the plain stage size,
    // so only the pictures get finer.
    arguments.lStandardWidth = stage.width();
    arguments.lStandardHeight = stage.height();
    const Colours colours = schemeColours(choices.colourTag, choices.customColour);
    arguments.lForeColor = colours.fore;
    arguments.lBorderColor = colours.border;
    arguments.lFlashColor = colours.flash;
    arguments.lPageColor = colours.page;
    arguments.lAlbumView = choices.startView;
    arguments.dSlideshowDuration = choices.duration;
}

// Lists only what differs from the defaults. The choices of an untouched sheet give an empty list.
QStringList playerParameters(const AlbumExportArguments &a)
{
    QStringList parameters;
    // View 3 is view 2 that also starts playing, so it sends both parameters.
    if (a.lAlbumView == 2 || a.lAlbumView == 3)
        parameters << QStringLiteral("slide=1");
    if (a.lAlbumView == 3)
        parameters << QStringLiteral("autoplay=1");
    // The margins go as a pair even if just one differs from 10.
    if (!(a.lMarginHorizontal == kDefaultMargin && a.lMarginVertical == kDefaultMargin))
        parameters << QStringLiteral("marginh=%1").arg(a.lMarginHorizontal)
                   << QStringLiteral("marginv=%1").arg(a.lMarginVertical);
    if (a.lThumbnailWidth != 0 && a.lThumbnailHeight != 0)
        parameters << QStringLiteral("cellwidth=%1").arg(a.lThumbnailWidth)
                   << QStringLiteral("cellheight=%1").arg(a.lThumbnailHeight);
    if (a.lThumbnailSpacing != kDefaultSpacing)
        parameters << QStringLiteral("cellspace=%1").arg(a.lThumbnailSpacing);
    // The background alone decides whether the three colours are sent. On white, the text and
    // border colours are left out too.
    if ((a.lFlashColor & 0xffffff) != kWhite)
        parameters << QStringLiteral("bgcolor=0x") + hex(a.lFlashColor)
                   << QStringLiteral("forecolor=0x") + hex(a.lForeColor)
                   << QStringLiteral("bordercolor=0x") + hex(a.lBorderColor);
    // The exact comparison works because 3.5 has an exact binary form. Other values go out with
    // two decimals, 5 seconds as 5.00.
    if (a.dSlideshowDuration != kDefaultDuration)
        parameters << QStringLiteral("slideduration=") +
                          QString::number(a.dSlideshowDuration, 'f', 2);
    return parameters;
}

PageTemplate::Values pageValues(const AlbumExportArguments &a)
{
    // One zero side is enough to count as the full window.
    const bool framed = a.lFrameWidth != 0 && a.lFrameHeight != 0;
    return {
        {QStringLiteral("PageColor"), QLatin1Char('#') + hex(a.lPageColor)},
        {QStringLiteral("PageMargin"),
         framed ? QStringLiteral("30px 0px 0px 0px") : QStringLiteral("0px")},
        {QStringLiteral("FlashColor"), QLatin1Char('#') + hex(a.lFlashColor)},
        {QStringLiteral("FlashWidth"),
         framed ? QString::number(a.lFrameWidth) + QStringLiteral("px") : QStringLiteral("100%")},
        {QStringLiteral("FlashHeight"),
         framed ? QString::number(a.lFrameHeight) + QStringLiteral("px") : QStringLiteral("100%")},
    };
}

QString imageList(const DataListHandle &package)
{
    using GalleryLists::xmlText;
    QString xml = QStringLiteral("<?xml version = \"1.0\"?>\n<ImageList>\n");
    const int count = package.getItemCount();
    // Items are looked up by id, so this relies on the package numbering them from 1 to count
    // without gaps.
    for (int id = 1; id <= count; ++id) {
        const QString file = xmlText(package.getItemByID(QStringLiteral("File"), id));
        xml += QStringLiteral("\t<Image>\n\t\t<size_1>size_1/") + file +
               QStringLiteral("</size_1>\n\t\t<size_2>size_2/") + file +
               QStringLiteral("</size_2>\n\t\t<info>") +
               xmlText(package.getItemByID(QStringLiteral("Description"), id)) +
               QStringLiteral("</info>\n\t\t<url>") +
               xmlText(package.getItemByID(QStringLiteral("InfoURL"), id)) +
               QStringLiteral("</url>\n") + GalleryLists::clipOrPanoramaLine(package, id) +
               QStringLiteral("\t</Image>\n");
    }
    xml += QStringLiteral("</ImageList>\n");
    return xml;
}

QString page(const QString &templateText, const AlbumExportArguments &arguments,
             const QString &albumTitle)
{
    PageTemplate::Values values = pageValues(arguments);
    values.insert(QStringLiteral("AlbumTitle"), PageText::markup(albumTitle));
    // Values are filled in before the player's name is extended, so a name that came in with a
    // value gets the parameters as well.
    QString filled = PageTemplate(templateText).fill(values);
    // With no parameters the name stays bare, without a question mark. For slides playing at 5
    // seconds and defaults otherwise it becomes
    // ovgallery.js?slide=1&autoplay=1&slideduration=5.00.
    const QStringList parameters = playerParameters(arguments);
    if (!parameters.isEmpty())
        filled = findReplace(filled, QLatin1String(kPlayerFile),
                             QLatin1String(kPlayerFile) + QLatin1Char('?') +
                                 parameters.join(QLatin1Char('&')));
    return filled;
}

bool generate(const QString &packageFolder, const AlbumExportArguments &arguments, QString *error)
{
    DataListHandle package;
    if (!package.openFromFile(packageFolder + QStringLiteral("/album.plist"))) {
        if (error)
            *error = QStringLiteral("album.plist cannot be read");
        return false;
    }
    // The order matters: a failed list means the player is not copied.
    if (!PageFolders::writeList(packageFolder, QStringLiteral("imagelist.xml"),
                                QStringLiteral("imagelist.js"), imageList(package), error) ||
        !PageFolders::copyResourceFile(QStringLiteral("players/") + QLatin1String(kPlayerFile),
                                       packageFolder, error))
        return false;
    // load reports a missing template through this flag, so it must be checked before the template
    // is used.
    bool found = false;
    const PageTemplate pageTemplate =
        PageTemplate::load(QStringLiteral("ovgallery_index.html"), &found);
    if (!found) {
        if (error)
            *error = QStringLiteral("the page template ovgallery_index.html is missing");
        return false;
    }
    return PageFolders::writeText(
        packageFolder + QStringLiteral("/index.html"),
        page(pageTemplate.source(), arguments, package.getHead(QStringLiteral("Title"))), error);
}

} // namespace FlashGallery
