/*
 * Writes the map page of an export package: a KML-like list of placemarks, an optional track list,
 * index.html and the scripts, styles and pictures they need. generateGMap reads album.plist, picks
 * a template set by API version and loads the templates before it writes. gmapXML joins one
 * placemark per positioned item, and pageHTML switches parts of the template on or off by editing
 * marker text, then fills in the placeholders. Whether tracks appear is settled once, at the
 * start, and the same answer governs the templates, the files and the page.
 */
#include "export/pages/MapPage.h"

#include "app/ServiceSettings.h"
#include "export/pages/PageFolders.h"
#include "export/pages/PageText.h"
#include "export/shared/PageTemplate.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

#include <QFile>

namespace MapPage {

namespace {

// A fixed system folder used for both template sets, so no map page can be completed on a machine
// without Leaflet there.
constexpr const char *kLeafletFolder = "/usr/share/javascript/leaflet";

// The page, track script and resource folder of one API version; they are chosen together so that
// versions do not mix.
struct TemplateSet
{
    const char *page;
    const char *tracks;
    const char *folder;
};

TemplateSet templateSet(const AlbumExportArguments &arguments)
{
    // Only the exact text "3" selects the v3 set; any other value, an empty one included, gets the
    // older set.
    if (arguments.strAPIVersion == QLatin1String("3"))
        return {"gmap_index_v3.html", "gmap_loadtracks_v3.js", "pages/GMap_v3.files"};
    return {"gmap_index.html", "gmap_loadtracks.js", "pages/GMap.files"};
}

// Leaflet of the system's package, beside the page: the script in js, the style with its
// pictures in css.
bool copyLeaflet(const QString &packagePath, QString *error)
{
    // QFile::copy makes no folders, so js and css must already be in the package. That is why
    // generateGMap calls this after copying the page's resource folders.
    const QString from = QLatin1String(kLeafletFolder);
    const QString a = packagePath + QLatin1Char('/');
    for (const char *name : {"leaflet.js", "leaflet.css"}) {
        const QString target =
            a +
            (QLatin1String(name).endsWith(QLatin1String(".js")) ? QStringLiteral("js/")
                                                                : QStringLiteral("css/")) +
            QLatin1String(name);
        // QFile::copy refuses to overwrite, so a file left from an earlier run has to go first.
        // The result is ignored because there is often nothing to remove.
        QFile::remove(target);
        if (!QFile::copy(from + QLatin1Char('/') + QLatin1String(name), target)) {
            if (error)
                *error = target + QStringLiteral(": cannot be copied from ") + from;
            return false;
        }
    }
    return PageFolders::copyTree(from + QStringLiteral("/images"), a + QStringLiteral("css/images"),
                                 error);
}

} // namespace

// An empty result means the item gets no placemark; gmapXML appends the result without checking
// it.
QString getGMapItemKML(int itemID, const DataListHandle &package,
                       const AlbumExportArguments &arguments)
{
    const auto value = [&](const char *key) {
        return package.getItemByID(QLatin1String(key), itemID);
    };
    const double longitude = value("Longitude").toDouble();
    const double latitude = value("Latitude").toDouble();
    if (longitude == 0 || latitude == 0)
        return QString();
    const QString file = value("File");
    // The escaping here is for the HTML inside the description and not for the XML. A CDATA
    // section is not decoded by an XML parser, so the escaped note reaches the page as HTML that
    // shows the typed characters. With bAcceptHTML the note's own tags take effect.
    const QString note =
        arguments.bAcceptHTML ? value("Description") : PageText::markup(value("Description"));
    const QString date = value("CaptureDate");
    const QString fileXML = PageText::markup(file);
    QString xml = QStringLiteral("  <Placemark>\n    <name>%1</name>\n").arg(itemID);
    // The inner arg() call takes its four values together, so a percent sign with a digit in a
    // note or a file name is not read as a placeholder.
    xml += QStringLiteral("    <description><![CDATA[%1]]></description>\n")
               .arg(PageText::cdata(
                   QStringLiteral("<div align='left'><b>%1</b><br/>%2<br/><br/></div>"
                                  "<div align='center'><img src='%3' /><br/>%4</div>")
                       .arg(PageText::markup(date), note,
                            PageText::markup(PageText::urlPath(QStringLiteral("size_1/") + file)),
                            fileXML)));
    // KML wants longitude before latitude, the reverse of the usual spoken order, with the
    // altitude last.
    xml += QStringLiteral("    <Point><altitudeMode>absolute</altitudeMode><coordinates>%1,%2,%3"
                          "</coordinates></Point>\n")
               .arg(PageText::number(longitude, 6), PageText::number(latitude, 6),
                    PageText::number(value("Elevation").toDouble(), 1));
    xml += QStringLiteral("    <gmap_description><![CDATA[%1]]></gmap_description>\n")
               .arg(PageText::cdata(note));
    xml += QStringLiteral("    <gmap_datetime>%1</gmap_datetime>\n").arg(PageText::markup(date));
    xml += QStringLiteral("    <gmap_heading>%1</gmap_heading>\n")
               .arg(PageText::markup(value("Heading")));
    // Each size gets its own element: for "a.jpg", size 1 gives gmap_image1 holding size_1/a.jpg.
    // The number is filled in before the name, so a "%1" inside a name is left alone.
    for (int size = 0; size < 3; ++size)
        xml +=
            QStringLiteral("    <gmap_image%1>size_%1/%2</gmap_image%1>\n").arg(size).arg(fileXML);
    xml +=
        QStringLiteral("    <gmap_width>%1</gmap_width>\n").arg(PageText::markup(value("Width")));
    xml += QStringLiteral("    <gmap_height>%1</gmap_height>\n")
               .arg(PageText::markup(value("Height")));
    xml += QStringLiteral("    <gmap_info_url>%1</gmap_info_url>\n")
               .arg(PageText::markup(value("InfoURL")));
    // An id that is not in the list has a negative index and must not reach the type lookup.
    const int index = package.getItemIndexByID(itemID);
    const int type = index < 0 ? 0 : package.getDataTypeOfItemAtIndex(index);
    if (type == ItemDataTypeVideo)
        xml += QStringLiteral("    <gmap_video>video/%1</gmap_video>\n")
                   .arg(PageText::markup(value("VideoFile")));
    else if (type == ItemDataTypePanorama)
        xml +=
            QStringLiteral("    <gmap_panorama>size_2/_panorama_%1</gmap_panorama>\n").arg(fileXML);
    xml += QStringLiteral("  </Placemark>\n");
    return xml;
}

QString gmapXML(const DataListHandle &package, const AlbumExportArguments &arguments)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml>\n<Folder>\n"
                                 "  <name>Orvo GMap Gallery</name>\n  <open>1</open>\n");
    // Placemarks keep their item ids as names, so skipped items leave gaps: if item 2 of three has
    // no position, the list holds 1 and 3.
    for (int id = 1; id <= package.getItemCount(); ++id)
        xml += getGMapItemKML(id, package, arguments);
    xml += QStringLiteral("</Folder>\n</kml>\n");
    return xml;
}

QString pageHTML(const QString &pageTemplate, const QString &trackScript, bool tracks,
                 const QString &albumTitle, const AlbumExportArguments &arguments)
{
    // All marker edits work on the raw template, and the placeholders are filled last. Text from
    // the album therefore cannot be mistaken for a marker, and placeholders inside the inserted
    // track script are filled as well.
    QString page = pageTemplate;
    const auto remove = [&page](const char *marker) {
        page = findReplace(page, QLatin1String(marker), QString());
    };
    if (tracks) {
        // Starts with a comma because it continues a list of arguments already in the track
        // script: colour in quotes, then width, then opacity.
        const QString style = QStringLiteral(", \"%1\", %2, %3")
                                  .arg(PageText::colour(arguments.lTracksColor),
                                       PageText::number(arguments.dTracksWidth, 1),
                                       PageText::number(arguments.dTracksOpacity, 2));
        // The style goes into the script first, and the finished script then takes the marker's
        // place in the page.
        page = findReplace(page, QStringLiteral("/* gmap_loadtracks.js */"),
                           findReplace(trackScript, QStringLiteral("/* track_style */"), style));
    } else {
        remove("<script src=\"js/PolylineEncoder.js\" type=\"text/javascript\"></script>");
        remove("/* gmap_loadtracks.js */");
    }
    // The marker opens a JavaScript line comment, so removing it makes the rest of its line live,
    // and leaving it keeps that code switched off. The selector and fit-bounds markers below work
    // the same way.
    if (arguments.bShowOverview)
        remove("// $ShowOverviewMap$ //");
    if (arguments.bShowSelector)
        remove("// $ShowSelectList$ //");
    if (arguments.bMapFitBounds)
        remove("// $ShowAllMarkers$ //");
    // The div and the script's lookup must be renamed together, or getElementById would find
    // nothing. With the new ids, style rules for #map and #div_bottom no longer apply to these
    // elements. Of the two markers, HideFilmstrip and StartWithGlobalMap, one is removed and the
    // other stays.
    if (arguments.bHideFilmstrip) {
        page = findReplace(page, QStringLiteral("document.getElementById(\"map\")"),
                           QStringLiteral("document.getElementById(\"map1\")"));
        page = findReplace(page, QStringLiteral("<div id=\"map\">"),
                           QStringLiteral("<div id=\"map1\">"));
        page = findReplace(page, QStringLiteral("<div id=\"div_bottom\">"),
                           QStringLiteral("<div id=\"div_bottom1\">"));
        remove("// $HideFilmstrip$ //");
    } else {
        remove("// $StartWithGlobalMap$ //");
    }
    // Each value is prepared for where it lands: script() for text inside JavaScript, markup() for
    // the title in HTML, and bare digits or true and false for the rest. The credit is looked up
    // from the same tile server that is written into the page.
    return PageTemplate(page).fill({
        {QStringLiteral("ShowInfoTab"),
         arguments.bShowInfoTab ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("GoogleMapsAPIKey"), PageText::script(arguments.strAPIKey)},
        {QStringLiteral("MapType"), QString::number(arguments.lMapType)},
        {QStringLiteral("MapZoomLevel"), QString::number(arguments.lMapZoomLevel)},
        {QStringLiteral("MarkerStyle"), QString::number(arguments.lMapPin)},
        {QStringLiteral("AlbumTitle"), PageText::markup(albumTitle)},
        {QStringLiteral("TileServer"), PageText::script(ServiceSettings::tileServer())},
        {QStringLiteral("TileCredit"),
         PageText::script(ServiceSettings::tileCredit(ServiceSettings::tileServer()))},
    });
}

bool generateGMap(const QString &packagePath, const AlbumExportArguments &arguments,
                  bool tracksWritten, QString *error)
{
    DataListHandle package;
    if (!package.openFromFile(packagePath + QStringLiteral("/album.plist"))) {
        if (error)
            *error = QStringLiteral("album.plist cannot be read");
        return false;
    }
    const TemplateSet set = templateSet(arguments);
    bool pageFound = false;
    // Starts as true because the track script is loaded only when tracks are shown; without them
    // its absence is no failure.
    bool scriptFound = true;
    const QString page = PageTemplate::load(QLatin1String(set.page), &pageFound).source();
    // The option alone is not enough: the track file must also have been written for this export.
    const bool tracks = arguments.bShowTracks && tracksWritten;
    const QString script =
        tracks ? PageTemplate::load(QLatin1String(set.tracks), &scriptFound).source() : QString();
    if (!pageFound || !scriptFound) {
        if (error)
            *error = QStringLiteral("map page template missing");
        return false;
    }
    // Keeps an unused track list out of the package, including one that was written although the
    // option is off.
    if (!tracks)
        QFile::remove(packagePath + QStringLiteral("/tracks.xml"));
    const QString a = packagePath + QLatin1Char('/');
    QFile tracksFile(a + QStringLiteral("tracks.xml"));
    // Opened before the page is written, so an unreadable track file ends the run early. Its
    // content is read further down, in a branch that is reached only with tracks on.
    if (tracks && !tracksFile.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tracksFile.fileName() + QStringLiteral(": ") + tracksFile.errorString();
        return false;
    }
    // Runs in order and stops at the first failure, leaving the files already written in place.
    // The resource folders come before Leaflet, which is copied into them, and the player is
    // needed only when the list has a video.
    return PageFolders::writeList(packagePath, QStringLiteral("gmap.xml"),
                                  QStringLiteral("gmaplist.js"), gmapXML(package, arguments),
                                  error) &&
           (!tracks ||
            PageFolders::writeListScript(packagePath, QStringLiteral("tracks.xml"),
                                         QStringLiteral("trackslist.js"),
                                         QString::fromUtf8(tracksFile.readAll()), error)) &&
           PageFolders::writeText(
               a + QStringLiteral("index.html"),
               pageHTML(page, script, tracks, package.getHead(QStringLiteral("Title")), arguments),
               error) &&
           PageFolders::copyResourceFolders(
               QLatin1String(set.folder),
               {QStringLiteral("css"), QStringLiteral("js"), QStringLiteral("images")}, packagePath,
               error) &&
           copyLeaflet(packagePath, error) &&
           (package.getItemCountOfDataType(ItemDataTypeVideo) == 0 ||
            PageFolders::copyResourceFile(QStringLiteral("players/ovplayer.js"), packagePath,
                                          error));
}

} // namespace MapPage
