// The Flash gallery's record, parameters, page and picture list: each parameter's condition
// both ways and their order, the page's values, the colour schemes (custom white and black
// too), stage presets by the picture's shape, clamps and high resolution; a list whose names
// and notes hold markup stays readable XML (xmllint) and shows them as text.
#include "export/galleries/FlashGallery.h"

#include "AlbumFixture.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using FlashGallery::Choices;

// The record made by the sheet's untouched choices. It is the base for the parameter and page
// tests, because it sends no parameters at all and whatever appears later comes from the change
// under test.
AlbumExportArguments light()
{
    AlbumExportArguments a;
    FlashGallery::fillArguments(Choices(), a);
    return a;
}

// The player has defaults of its own, so a parameter is sent only when the record departs from
// them. Some depend on each other: one changed margin sends both, while a cell width without a
// height sends neither.
TEST(FlashGallery, EachParameterOnlyUnderItsCondition)
{
    const struct
    {
        const char *name;
        std::function<void(AlbumExportArguments &)> change;
        // The parameters joined with "&" in the order they are sent, so a case fails on a wrong
        // order as well as on a wrong value.
        QString expected;
    } cases[] = {
        {"light defaults send nothing", [](AlbumExportArguments &) {}, ""},
        {"start view 1 sends nothing", [](AlbumExportArguments &a) { a.lAlbumView = 1; }, ""},
        {"start view 2", [](AlbumExportArguments &a) { a.lAlbumView = 2; }, "slide=1"},
        {"start view 3", [](AlbumExportArguments &a) { a.lAlbumView = 3; }, "slide=1&autoplay=1"},
        {"one margin off 10 sends both", [](AlbumExportArguments &a) { a.lMarginVertical = 0; },
         "marginh=10&marginv=0"},
        {"cells need width and height", [](AlbumExportArguments &a) { a.lThumbnailWidth = 80; },
         ""},
        {"cells",
         [](AlbumExportArguments &a) {
             // Width and height are both above 0 here, which is what lets the pair through. The
             // case before sets the width alone and gets an empty result.
             a.lThumbnailWidth = 80;
             a.lThumbnailHeight = 60;
         },
         "cellwidth=80&cellheight=60"},
        {"spacing", [](AlbumExportArguments &a) { a.lThumbnailSpacing = 4; }, "cellspace=4"},
        {"duration", [](AlbumExportArguments &a) { a.dSlideshowDuration = 2.0; },
         "slideduration=2.00"},
        {"duration rounds to two places",
         [](AlbumExportArguments &a) { a.dSlideshowDuration = 4.256; }, "slideduration=4.26"},
        {"dark scheme after view, margins and cells",
         [](AlbumExportArguments &a) {
             // This case goes through fillArguments instead of setting fields, so it also ties the
             // sheet's tags to the parameters: colour tag 1 gives the three dark colours, margin
             // tag 1 gives two zeros, and start view 3 gives both slide and autoplay.
             Choices c;
             c.colourTag = 1;
             c.startView = 3;
             c.marginsTag = 1;
             c.thumbnailSizeTag = 1;
             c.thumbnailWidth = 80;
             c.thumbnailHeight = 60;
             c.thumbnailSpacing = 4;
             c.duration = 5;
             FlashGallery::fillArguments(c, a);
         },
         "slide=1&autoplay=1&marginh=0&marginv=0&cellwidth=80&cellheight=60&cellspace=4&"
         "bgcolor=0x101010&forecolor=0xf0f0f0&bordercolor=0x303030&slideduration=5.00"},
    };
    for (const auto &c : cases) {
        // Every case starts from a fresh record, so no change carries over into the next one.
        AlbumExportArguments a = light();
        c.change(a);
        EXPECT_EQ(FlashGallery::playerParameters(a).join('&'), c.expected) << c.name;
    }
}

// The sheet's choices (changed from the defaults) and the record they give.
const struct SheetCase
{
    const char *name;
    // Changes only the choices a case is about; the others keep the defaults that the first case,
    // with its empty change, records.
    std::function<void(Choices &)> change;
    // The box is the size of the exported pictures and the frame is the room the gallery takes on
    // the page. The frame is the chosen stage plus both margins, and 0 x 0 for the full window.
    // High resolution lifts the box to at least 1280 x 720 but leaves the frame: a custom 2000 x
    // 480 stage gives pictures of 2000 x 720 in a frame of 2020 x 500.
    QSize box, frame;
    // A custom colour is used as it is for flash, while page and border move away from it by 0x10
    // and 0x20 in each channel. Light colours go darker and dark ones lighter: 0x808080 gives
    // 0x707070 and 0x606060, and 0x666666 gives 0x767676 and 0x868686. The text colour follows the
    // brightness too, from 0x666666 on white to 0xf0f0f0 on black.
    int page, flash, fore, border;
    // A cell size of 0 leaves the size to the player. Margins are 10 by default and 0 with tag 1;
    // with tag 2 they come from the custom fields, where one left alone stays at 10, as in the
    // full window case with 5 and 10.
    int cellWidth, cellHeight, spacing, marginH, marginV;
} kSheetCases[] = {
    {.name = "light 640 x 480",
     .change = [](Choices &) {},
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "dark 720 x 480",
     .change = [](Choices &c) { c.colourTag = 1, c.stageTag = 1; },
     .box = {720, 480},
     .frame = {740, 500},
     .page = 0x202020,
     .flash = 0x101010,
     .fore = 0xf0f0f0,
     .border = 0x303030,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "custom white",
     .change = [](Choices &c) { c.colourTag = 2, c.customColour = 0xffffff; },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0xefefef,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xdfdfdf,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "custom black",
     .change = [](Choices &c) { c.colourTag = 2, c.customColour = 0; },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0x101010,
     .flash = 0x000000,
     .fore = 0xf0f0f0,
     .border = 0x202020,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "custom mid grey (g 128) darkens, white text",
     .change = [](Choices &c) { c.colourTag = 2, c.customColour = 0x808080; },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0x707070,
     .flash = 0x808080,
     .fore = 0xffffff,
     .border = 0x606060,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "custom g 102 lightens, light text",
     .change = [](Choices &c) { c.colourTag = 2, c.customColour = 0x666666; },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0x767676,
     .flash = 0x666666,
     .fore = 0xf0f0f0,
     .border = 0x868686,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "unknown scheme is all black",
     .change = [](Choices &c) { c.colourTag = 7; },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0,
     .flash = 0,
     .fore = 0,
     .border = 0,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "800 x 450, no margins",
     .change = [](Choices &c) { c.stageTag = 2, c.marginsTag = 1; },
     .box = {800, 450},
     .frame = {800, 450},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 0,
     .marginV = 0},
    {.name = "custom stage clamped",
     .change = [](Choices &c) { c.stageTag = 3, c.customWidth = 100, c.customHeight = 5000; },
     .box = {320, 2048},
     .frame = {340, 2068},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "full window has no frame",
     .change = [](Choices &c) { c.stageTag = 4, c.marginsTag = 2, c.marginHorizontal = 5; },
     .box = {1280, 720},
     .frame = {0, 0},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 5,
     .marginV = 10},
    {.name = "unknown stage",
     .change = [](Choices &c) { c.stageTag = 9; },
     .box = {0, 0},
     .frame = {20, 20},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "high resolution raises the pictures, not the frame",
     .change = [](Choices &c) { c.highResolution = true; },
     .box = {1280, 720},
     .frame = {660, 500},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "high resolution keeps a larger side",
     .change = [](Choices &c) { c.highResolution = true, c.stageTag = 3, c.customWidth = 2000; },
     .box = {2000, 720},
     .frame = {2020, 500},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 0,
     .cellHeight = 0,
     .spacing = 12,
     .marginH = 10,
     .marginV = 10},
    {.name = "custom cells",
     .change =
         [](Choices &c) {
             // Tag 1 is what makes the three thumbnail values count. The spacing falls from the
             // usual 12 to 4, and only a spacing other than 12 is sent to the player.
             c.thumbnailSizeTag = 1, c.thumbnailWidth = 80, c.thumbnailHeight = 60,
             c.thumbnailSpacing = 4;
         },
     .box = {640, 480},
     .frame = {660, 500},
     .page = 0xf0f0f0,
     .flash = 0xffffff,
     .fore = 0x666666,
     .border = 0xcccccc,
     .cellWidth = 80,
     .cellHeight = 60,
     .spacing = 4,
     .marginH = 10,
     .marginV = 10},
};

// Runs each row through fillArguments and compares every field the sheet sets. A new field in the
// record needs a column in SheetCase and a check here, or a mistake in it goes unnoticed.
TEST(FlashGallery, SheetChoicesBecomeTheRecord)
{
    for (const SheetCase &c : kSheetCases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        c.change(choices);
        AlbumExportArguments a;
        a.lTitleColor = 0x123456; // a field the sheet does not own stays
        FlashGallery::fillArguments(choices, a);
        EXPECT_EQ(a.exportMode, kExportModeFlashGallery);
        // These flags decide which sizes are exported. They are the same for every choice in the
        // sheet: preview and standard are made, thumbnail and full are not.
        EXPECT_TRUE(a.bNeedExportPreview && a.bNeedExportStandard);
        EXPECT_FALSE(a.bNeedExportThumbnail || a.bNeedExportFull);
        // The sides are compared as one QSize, so a swapped width and height fails in a single
        // check.
        EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), c.box);
        EXPECT_EQ(QSize(a.lFrameWidth, a.lFrameHeight), c.frame);
        EXPECT_EQ(a.lPageColor, c.page);
        EXPECT_EQ(a.lFlashColor, c.flash);
        EXPECT_EQ(a.lForeColor, c.fore);
        EXPECT_EQ(a.lBorderColor, c.border);
        EXPECT_EQ(a.lThumbnailWidth, c.cellWidth);
        EXPECT_EQ(a.lThumbnailHeight, c.cellHeight);
        EXPECT_EQ(a.lThumbnailSpacing, c.spacing);
        EXPECT_EQ(a.lMarginHorizontal, c.marginH);
        EXPECT_EQ(a.lMarginVertical, c.marginV);
        EXPECT_EQ(a.lTitleColor, 0x123456);
    }
    // A custom white sends no colours at all.
    Choices white;
    // customColour stays at its default, which is taken to be white here. The border of a custom
    // white is 0xdfdfdf and differs from the light scheme's 0xcccccc, yet it is not sent: the
    // three colours are held back together.
    white.colourTag = 2;
    AlbumExportArguments a;
    FlashGallery::fillArguments(white, a);
    EXPECT_TRUE(FlashGallery::playerParameters(a).isEmpty());
}

// The long side is divided by the short one, so portrait and landscape give the same preset: 4:3
// gives 0 (640 x 480), 3:2 gives 1 (720 x 480) and 16:9 gives 2 (800 x 450). A 16:9 picture leaves
// preset 4 in place, since the full window's pictures have that shape already. A square or a side
// of 0 keeps the current preset. The last two rows probe the tolerance: 1.35 still counts as 4:3,
// while 1.37 does not.
TEST(FlashGallery, StagePresetFollowsThePictureShape)
{
    const struct
    {
        int width, height, current, expected;
    } cases[] = {
        {.width = 3000, .height = 2000, .current = 0, .expected = 1},
        {.width = 2000, .height = 3000, .current = 0, .expected = 1},
        {.width = 1920, .height = 1080, .current = 0, .expected = 2},
        {.width = 1080, .height = 1920, .current = 4, .expected = 4},
        {.width = 1600, .height = 1200, .current = 2, .expected = 0},
        {.width = 1200, .height = 1600, .current = 2, .expected = 0},
        {.width = 1000, .height = 1000, .current = 2, .expected = 2},
        {.width = 0, .height = 1000, .current = 1, .expected = 1},
        {.width = 1000, .height = 0, .current = 2, .expected = 2},
        {.width = 1350, .height = 1000, .current = 4, .expected = 0},
        {.width = 1370, .height = 1000, .current = 4, .expected = 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FlashGallery::stagePresetForShape(c.width, c.height, c.current), c.expected)
            << c.width << " x " << c.height;
}

TEST(FlashGallery, PageValuesAndEveryPlayerName)
{
    // The template names the player twice, once in a script tag and once in a comment, and holds a
    // placeholder that no value belongs to. This shows that every mention of the player is
    // rewritten and that an unknown $Other$ stays as it is.
    const QString templateText =
        "<title>$AlbumTitle$</title>"
        "<body style=\"background:$PageColor$;margin:$PageMargin$\"><div style=\"width:"
        "$FlashWidth$;height:$FlashHeight$;background:$FlashColor$\"></div>"
        "<script src=\"ovgallery.js\"></script><!-- ovgallery.js $Other$ --></body>";
    AlbumExportArguments a = light();
    // The title is escaped for HTML, the apostrophe included, so an album name cannot add markup
    // to the page. The light record has no parameters, so the player's name stays without a
    // question mark.
    EXPECT_EQ(FlashGallery::page(templateText, a, "Tom & Ann's <i>Alps</i>"),
              "<title>Tom &amp; Ann&#39;s &lt;i&gt;Alps&lt;/i&gt;</title>"
              "<body style=\"background:#f0f0f0;margin:30px 0px 0px 0px\"><div style=\"width:"
              "660px;height:500px;background:#ffffff\"></div><script src=\"ovgallery.js\">"
              "</script><!-- ovgallery.js $Other$ --></body>");
    // Fills the record already used for the light page, so the old frame of 660 x 500 and the
    // margins of 10 must be overwritten and not merely left in place.
    Choices window;
    window.stageTag = 4;
    window.marginsTag = 1;
    window.startView = 2;
    FlashGallery::fillArguments(window, a);
    // Without a frame the gallery fills the window, so the sizes become 100% and the 30px above it
    // goes. The parameters follow the player's name after a question mark, and an album without a
    // title gives an empty title element.
    EXPECT_EQ(FlashGallery::page(templateText, a, QString()),
              "<title></title>"
              "<body style=\"background:#f0f0f0;margin:0px\"><div style=\"width:100%;height:"
              "100%;background:#ffffff\"></div><script src=\"ovgallery.js?slide=1&marginh=0&"
              "marginv=0\"></script><!-- ovgallery.js?slide=1&marginh=0&marginv=0 $Other$ -->"
              "</body>");
    // One frame side of 0 is no frame.
    a.lFrameWidth = 500;
    // Both sides are needed for a frame, so the width of 500 is ignored and the page is laid out
    // as for the full window.
    a.lFrameHeight = 0;
    // The values are keyed by the placeholder's name without its dollar signs.
    const PageTemplate::Values values = FlashGallery::pageValues(a);
    EXPECT_EQ(values.value("FlashWidth"), "100%");
    EXPECT_EQ(values.value("PageMargin"), "0px");
}

TEST(FlashGallery, ImageListEscapesEveryText)
{
    QTemporaryDir folder;
    const QString list = folder.filePath("album.plist");
    // The list is built from a real data list on disk, so the texts pass through the plist reader
    // first. The three items are a picture with troublesome texts, a video and a panorama, each
    // with a character in its file name that XML reserves.
    ASSERT_TRUE(TestSupport::writeFile(
        list, AlbumFixture::plistXml(
                  {{"Format", "com.velnortech.orvo.studio.datalist"}},
                  {{{"File", "Tom & Ann.jpg"},
                    {"Description", "<img src=x onerror=alert(1)> \"q\" \x01"},
                    {"InfoURL", "javascript:alert('x')&y"}},
                   {{"File", "c<1>.jpg"}, {"DataType", "Video"}, {"VideoFile", "c&1.m4v"}},
                   {{"File", "p&q.jpg"}, {"DataType", "Panorama"}}})));
    DataListHandle package;
    ASSERT_TRUE(package.openFromFile(list));
    const QString xml = FlashGallery::imageList(package);
    // The control character \x01 is not allowed in XML 1.0 even when escaped, so it is dropped and
    // only the space before it remains. Info and url are written even when empty, while video and
    // panorama appear only for their own type. The apostrophes in the address stay as they are,
    // which is valid inside an element.
    EXPECT_EQ(xml,
              "<?xml version = \"1.0\"?>\n<ImageList>\n"
              "\t<Image>\n\t\t<size_1>size_1/Tom &amp; Ann.jpg</size_1>\n"
              "\t\t<size_2>size_2/Tom &amp; Ann.jpg</size_2>\n"
              "\t\t<info>&lt;img src=x onerror=alert(1)&gt; &quot;q&quot; </info>\n"
              "\t\t<url>javascript:alert('x')&amp;y</url>\n\t</Image>\n"
              "\t<Image>\n\t\t<size_1>size_1/c&lt;1&gt;.jpg</size_1>\n"
              "\t\t<size_2>size_2/c&lt;1&gt;.jpg</size_2>\n\t\t<info></info>\n\t\t<url></url>\n"
              "\t\t<video>video/c&amp;1.m4v</video>\n\t</Image>\n"
              "\t<Image>\n\t\t<size_1>size_1/p&amp;q.jpg</size_1>\n"
              "\t\t<size_2>size_2/p&amp;q.jpg</size_2>\n\t\t<info></info>\n\t\t<url></url>\n"
              "\t\t<panorama>size_2/_panorama_p&amp;q.jpg</panorama>\n\t</Image>\n"
              "</ImageList>\n");
    // The comparison above fixes the exact text; reading the file with xmllint shows that another
    // parser accepts it as well.
    const QString written = folder.filePath("imagelist.xml");
    ASSERT_TRUE(TestSupport::writeFile(written, xml.toUtf8()));
    QProcess lint;
    lint.start("xmllint", {"--xpath", "string(/ImageList/Image[1]/size_1)", written});
    // Waits 30 seconds at most. The exit code and the output mean nothing until the process has
    // ended, so the test stops here if it has not.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
    // The ampersand comes back as a plain character, so the path in the list matches the name of
    // the file on disk.
    EXPECT_EQ(lint.readAllStandardOutput().trimmed(), "size_1/Tom & Ann.jpg");
}

} // namespace
