/*
 * Turns a visible area and a scale into what the two basemaps need. For WMS, templateInUse() picks
 * the template, fillWMSTemplate() makes the request address from it, and attributionFor() and
 * loggableURL() derive the credit and the log text from an address. For the satellite pictures,
 * fixScaleForNASAMap() picks a level, cellsCovering() lays out 5-degree cells by their south-west
 * corners, and cellAt() turns such a corner into a file name. The stored template is read afresh
 * on each call.
 */
#include "geo/map/MapBasemaps.h"

#include "platform/UserDefaults.h"

#include <QUrl>
#include <cmath>

namespace MapBasemaps {

namespace {

QString sixDecimals(double value)
{
    // Fixed notation with a point in any locale: 0.00001 becomes 0.000010, not 1e-05.
    return QString::number(value, 'f', 6);
}

} // namespace

namespace {

// Two public servers that answer GetMap in plain longitude and latitude without a key:
// terrestris's rendering of OpenStreetMap, and NASA's Blue Marble through GIBS.
constexpr const char *kDefaultHost = "ows.terrestris.de";
constexpr const char *kSecondHost = "gibs.earthdata.nasa.gov";

} // namespace

QString defaultWMSTemplate()
{
    // In WMS 1.1.1 the box for EPSG:4326 runs longitude before latitude. Version 1.3.0 swaps these
    // axes, so the version cannot be changed without reordering BBOX.
    return QStringLiteral("https://%1/osm/service?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap"
                          "&SRS=EPSG:4326&BBOX=[lon1],[lat1],[lon2],[lat2]&WIDTH=[width]"
                          "&HEIGHT=[height]&LAYERS=OSM-WMS&STYLES=&BGCOLOR=0xCEFFFF"
                          "&FORMAT=image/png&TRANSPARENT=FALSE")
        .arg(QLatin1String(kDefaultHost));
}

QString secondWMSTemplate()
{
    return QStringLiteral("https://%1/wms/epsg4326/best/wms.cgi?SERVICE=WMS&VERSION=1.1.1"
                          "&REQUEST=GetMap&SRS=EPSG:4326&BBOX=[lon1],[lat1],[lon2],[lat2]"
                          "&WIDTH=[width]&HEIGHT=[height]&LAYERS=BlueMarble_ShadedRelief_Bathymetry"
                          "&STYLES=&BGCOLOR=0xCEFFFF&FORMAT=image/jpeg&TRANSPARENT=FALSE")
        .arg(QLatin1String(kSecondHost));
}

QString attributionFor(const QString &urlTemplate)
{
    // Only the whole host counts: another path or layer on the same server keeps the credit, a
    // subdomain gets none.
    const QString host = QUrl(urlTemplate).host().toLower();
    if (host == QLatin1String(kDefaultHost))
        return QStringLiteral("\u00a9 terrestris GmbH & Co. KG, data \u00a9 OpenStreetMap "
                              "contributors");
    if (host == QLatin1String(kSecondHost))
        return QStringLiteral("Imagery: NASA Blue Marble, served by NASA GIBS");
    return QString();
}

QString templateInUse()
{
    const QString stored = UserDefaults::standard().stringForKey(QLatin1String(kWMSURLKey));
    return stored.isEmpty() ? defaultWMSTemplate() : stored;
}

QString fillWMSTemplate(const QString &urlTemplate, GPSRect area, MapSize frame)
{
    // The edges as the remembered area holds them: the sums in single precision.
    const float east = area.x + area.width, north = area.y + area.height;
    QString url = urlTemplate;
    url.replace(QLatin1String("[lon1]"), sixDecimals(area.x));
    url.replace(QLatin1String("[lat1]"), sixDecimals(area.y));
    url.replace(QLatin1String("[lon2]"), sixDecimals(east));
    url.replace(QLatin1String("[lat2]"), sixDecimals(north));
    url.replace(QLatin1String("[width]"), QString::number(int(frame.width)));
    url.replace(QLatin1String("[height]"), QString::number(int(frame.height)));
    return url;
}

QString loggableURL(const QString &url)
{
    const QUrl parsed(url);
    // The text that failed to parse is not repeated in the log, since its query could not be cut
    // off.
    if (!parsed.isValid())
        return QStringLiteral("(not a valid address)");
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString();
}

Level fixScaleForNASAMap(double scale)
{
    // A zero or negative scale counts as 0 points per degree and so ends at level 0. A scale of
    // 0.005 gives 200, which is 140 from 60 but 25 from 225, so level 1 is chosen.
    const double ppd = scale > 0 ? 1.0 / scale : 0;
    int best = 0;
    for (int level = 1; level < int(_NASAMAP_PPD.size()); ++level)
        if (std::abs(_NASAMAP_PPD[level] - ppd) < std::abs(_NASAMAP_PPD[best] - ppd))
            best = level;
    return {best, 1.0 / _NASAMAP_PPD[best]};
}

QString CellName::relativePath() const
{
    // File names count from 1, the fields from 0: the corner 10, 45 has column 2 and row 8 and
    // gives NASAMap/1/03_09.jpg.
    return QStringLiteral("NASAMap/%1/%2_%3.jpg")
        .arg(folder)
        .arg(column + 1, 2, 10, QLatin1Char('0'))
        .arg(row + 1, 2, 10, QLatin1Char('0'));
}

std::optional<CellName> cellAt(int longitude, int latitude)
{
    // The limits are south-west corners, so the last cells begin at 175 and 85. Callers pass
    // multiples of 5.
    if (longitude < -180 || longitude > 175 || latitude < -90 || latitude > 85)
        return std::nullopt;
    CellName cell;
    const bool east = longitude >= 0, north = latitude >= 0;
    cell.folder = north ? (east ? 1 : 2) : (east ? 4 : 3);
    // Columns run eastward within each half of the world: -180 gives 0, -5 gives 35, and 0 starts
    // again at 0.
    cell.column = east ? longitude / 5 : longitude / 5 + 36;
    // Rows run southward within each half: 85 gives 0 and 0 gives 17, then -5 gives 0 and -90
    // gives 17.
    cell.row = north ? 17 - latitude / 5 : (-latitude) / 5 - 1;
    if (cell.column < 0 || cell.column > 35 || cell.row < 0 || cell.row > 17)
        return std::nullopt; // corners that are not multiples of 5
    return cell;
}

QList<CellPlacement> cellsCovering(const MapGeometry &geometry, MapSize frame, bool levelZero)
{
    QList<CellPlacement> cells;
    const GPSRect area = geometry.getVisibleBoundInGPS(frame);
    // Shifting by 180 first makes truncation round down for western longitudes: -7.3 becomes
    // 172.7, then 34 steps, then -10. Truncating -7.3 directly would start at -5 and leave a gap
    // at the left edge.
    const int lon0 = int(std::trunc((area.x + 180.0) / 5)) * 5 - 180;
    const int lat0 = int(std::trunc((area.y + 90.0) / 5)) * 5 - 90;
    const GPSPoint p = geometry.getPointInMap({float(lon0), float(lat0)}, frame);
    const double size = levelZero ? 300.0 : 5.0 / geometry._scale;
    // Whole-point origins keep level 0 cells on the point grid. Taking 1 off before truncating
    // keeps the origin below the corner when it is negative: -12.4 gives -13, where plain
    // truncation gives -12.
    const double originX = levelZero ? std::trunc(p.x - 1.0) : p.x;
    const double originY = levelZero ? std::trunc(p.y - 1.0) : p.y;
    const double east = double(area.x) + area.width, north = double(area.y) + area.height;
    // Corners west of -180 or south of -90 hold no cell; start at the first that may.
    const int skipColumns = lon0 < -180 ? (-180 - lon0) / 5 : 0;
    const int skipRows = lat0 < -90 ? (-90 - lat0) / 5 : 0;
    // A cell that only touches the edge is left out: from 8 to 15 the columns are 5 and 10. The
    // limit of 175 ends the loop however wide the area is.
    for (int column = skipColumns;; ++column) {
        const int lon = lon0 + 5 * column;
        if (!(east > lon) || lon > 175)
            break;
        for (int row = skipRows;; ++row) {
            const int lat = lat0 + 5 * row;
            if (!(north > lat) || lat > 85)
                break;
            cells.append({lon, lat, originX + column * size, originY + row * size, size});
        }
    }
    return cells;
}

} // namespace MapBasemaps
