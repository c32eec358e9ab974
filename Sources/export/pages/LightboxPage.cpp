/*
 * Builds index.html for a lightbox album from the package's album.plist and a page template, then
 * puts the package's folders under the names the page links to. generateLightbox reads the list
 * and picks the template, body() lays out the bar and joins the markup getLightboxItemHTML makes
 * for each item, and the folder steps follow once the page is written. The links and the folder
 * renames must agree: both use pictureFolder() for the large pictures and the literal 128x128 for
 * thumbnails. No state is kept between calls.
 */
#include "export/pages/LightboxPage.h"

#include "export/pages/PageFolders.h"
#include "export/pages/PageText.h"
#include "export/shared/PageTemplate.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

#include <QFileInfo>

namespace LightboxPage {

namespace {

QString item(const DataListHandle &package, const char *key, int itemID)
{
    return package.getItemByID(QLatin1String(key), itemID);
}

// Returns text ready to insert as HTML: names and notes are escaped, and the id is plain digits.
// Mode 1 drops only the last suffix, so "a.b.jpg" gives "a.b". Other modes, 0 among them, give no
// caption.
QString caption(int mode, int itemID, const DataListHandle &package)
{
    switch (mode) {
    case 1:
        return PageText::markup(QFileInfo(item(package, "File", itemID)).completeBaseName());
    case 2:
        return QString::number(itemID);
    case 3:
        return PageText::markup(item(package, "Description", itemID));
    default:
        return QString();
    }
}

} // namespace

// Used both for the links and for renaming size_2, so a width of 640 and a height of 480 give
// "640x480" in both places.
QString pictureFolder(const AlbumExportArguments &arguments)
{
    return QStringLiteral("%1x%2").arg(arguments.lStandardWidth).arg(arguments.lStandardHeight);
}

QString getLightboxItemHTML(int itemID, const DataListHandle &package,
                            const AlbumExportArguments &arguments)
{
    const QString file = item(package, "File", itemID);
    const QString description = PageText::markup(item(package, "Description", itemID));
    const QString infoURL = item(package, "InfoURL", itemID);
    const QString videoFile = item(package, "VideoFile", itemID);
    const int index = package.getItemIndexByID(itemID);
    // The index is checked before the type lookup, so an id that is not in the list counts as an
    // ordinary picture.
    const bool panorama =
        index >= 0 && package.getDataTypeOfItemAtIndex(index) == ItemDataTypePanorama;
    const double longitude = item(package, "Longitude", itemID).toDouble();
    const double latitude = item(package, "Latitude", itemID).toDouble();

    // Decided by the options and not by the item, so every thumbnail on a page gets the same
    // class. An item with neither link nor caption still gets an empty paragraph when map links
    // are on.
    const bool hasText = arguments.bShowMapLinker || arguments.lThumbnailTextMode != 0;
    const QString text = caption(arguments.lThumbnailTextMode, itemID, package);
    QString map;
    // Only the pair 0,0 counts as having no position, which is also what text that is not a number
    // converts to. An item at longitude 0 and latitude 51.5 keeps its link.
    if (arguments.bShowMapLinker && !(longitude == 0 && latitude == 0))
        map = QStringLiteral("<a href=\"javascript:openMapWindow('%1','%2');\">Map</a>")
                  .arg(PageText::number(longitude, 6), PageText::number(latitude, 6));
    QString block;
    if (hasText)
        block += QStringLiteral("<p>");
    // The separator needs both parts. With caption mode 2, item 7 gives "Map | 7" when it has a
    // position and just "7" when it has not.
    block += map;
    if (!map.isEmpty() && !text.isEmpty())
        block += QStringLiteral(" | ");
    block += text;
    if (hasText)
        block += QStringLiteral("</p>");

    // A panorama links to a differently named file in the same folder: "a.jpg" becomes
    // "640x480/_panorama_a.jpg". Its thumbnail below keeps the plain name.
    const QString picture = pictureFolder(arguments) + QLatin1Char('/') +
                            (panorama ? QStringLiteral("_panorama_") : QString()) + file;
    QString html =
        QStringLiteral("\t<div class=\"%1\"><p>")
            .arg(hasText ? QStringLiteral("thumbnail_text") : QStringLiteral("thumbnail"));
    // The path is percent-encoded first and escaped for the attribute second; the other way round,
    // the characters of the HTML entities would go through the path encoding too.
    html += QStringLiteral("<a rel=\"lightbox[orvo]\" href=\"%1\"")
                .arg(PageText::markup(PageText::urlPath(picture)));
    if (panorama)
        html += QStringLiteral(" panorama=\"1\"");
    if (!videoFile.isEmpty())
        html += QStringLiteral(" video=\"%1\"")
                    .arg(PageText::markup(PageText::urlPath(QStringLiteral("video/") + videoFile)));
    if (PageText::isFollowableURL(infoURL))
        html += QStringLiteral(" infourl=\"%1\"").arg(PageText::markup(infoURL.trimmed()));
    // Both values go in through one arg() call, so a "%2" typed in a description stays text and is
    // not taken for the second placeholder.
    html += QStringLiteral(" title=\"%1\"><img src=\"%2\" /></a>")
                .arg(description,
                     PageText::markup(PageText::urlPath(QStringLiteral("128x128/") + file)));
    html += QStringLiteral("</p>%1</div>\n").arg(block);
    return html;
}

QString body(const DataListHandle &package, const AlbumExportArguments &arguments)
{
    QString items;
    // Item ids are taken to run from 1 to the item count without gaps.
    for (int id = 1; id <= package.getItemCount(); ++id)
        items += getLightboxItemHTML(id, package, arguments);
    const bool title = arguments.bShowAlbumTitle;
    const bool description = arguments.bShowAlbumDescription;
    // The description decides the layout. With it, the title shares a sidebar beside "content";
    // with the title alone there is a topbar over "content_wide"; with neither, no bar is written
    // and the content stays wide.
    const QString bar = description ? QStringLiteral("sidebar")
                        : title     ? QStringLiteral("topbar")
                                    : QString();
    const QString content =
        description ? QStringLiteral("content") : QStringLiteral("content_wide");
    QString html;
    if (!bar.isEmpty())
        html += QStringLiteral("<div id=\"%1\">").arg(bar);
    if (title)
        html += QStringLiteral("<div id=\"album_title\">%1</div>")
                    .arg(PageText::markup(package.getHead(QStringLiteral("Title"))));
    if (description)
        html += QStringLiteral("<div id=\"album_description\"><br/>%1<br/></div>")
                    .arg(PageText::markup(package.getHead(QStringLiteral("Description"))));
    if (!bar.isEmpty())
        html += QStringLiteral("</div>\n");
    html += QStringLiteral("<div id=\"%1\">\n%2</div>\n").arg(content, items);
    return html;
}

bool generateLightbox(const QString &packagePath, const AlbumExportArguments &arguments,
                      QString *error)
{
    DataListHandle package;
    // The list and the template are both loaded before anything is written, so a failure in either
    // leaves the package as it was.
    if (!package.openFromFile(packagePath + QStringLiteral("/album.plist"))) {
        if (error)
            *error = QStringLiteral("album.plist cannot be read");
        return false;
    }
    // Bits above the 24 colour bits are ignored. Only pure white selects the light template:
    // 0xffffff does, while 0xfffffe gets the other one.
    const bool light = (arguments.lPageColor & 0xffffff) == 0xffffff;
    bool found = false;
    const PageTemplate page = PageTemplate::load(light ? QStringLiteral("lightbox_index_1.html")
                                                       : QStringLiteral("lightbox_index.html"),
                                                 &found);
    if (!found) {
        if (error)
            *error = QStringLiteral("lightbox template missing");
        return false;
    }
    // The body goes in as finished markup because body() has escaped its own values; the title is
    // raw text and is escaped here.
    const QString html = page.fill({
        {QStringLiteral("PageColor"), PageText::colour(arguments.lPageColor)},
        {QStringLiteral("TitleColor"), PageText::colour(arguments.lTitleColor)},
        {QStringLiteral("DescriptionColor"), PageText::colour(arguments.lDescriptionColor)},
        {QStringLiteral("BorderColor"), PageText::colour(arguments.lBorderColor)},
        {QStringLiteral("ThumbnailColor"), PageText::colour(arguments.lThumbnailColor)},
        {QStringLiteral("AlbumTitle"), PageText::markup(package.getHead(QStringLiteral("Title")))},
        {QStringLiteral("AlbumBodyHTML"), body(package, arguments)},
    });
    const QString a = packagePath + QLatin1Char('/');
    // The chain stops at the first failing step and error carries that step's reason; earlier
    // steps stay done. The player script is copied only if the list has a video.
    return PageFolders::writeText(a + QStringLiteral("index.html"), html, error) &&
           PageFolders::renameFolder(a + QStringLiteral("size_0"), a + QStringLiteral("128x128"),
                                     error) &&
           PageFolders::renameFolder(a + QStringLiteral("size_2"), a + pictureFolder(arguments),
                                     error) &&
           PageFolders::copyResourceFolders(
               QStringLiteral("pages/Lightbox.files"),
               {QStringLiteral("css"), QStringLiteral("js"), QStringLiteral("images")}, packagePath,
               error) &&
           (package.getItemCountOfDataType(ItemDataTypeVideo) == 0 ||
            PageFolders::copyResourceFile(QStringLiteral("players/ovplayer.js"), packagePath,
                                          error));
}

} // namespace LightboxPage
