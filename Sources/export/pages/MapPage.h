// The map page of an export package: gmap.xml (a placemark per located item with its
// pictures, note, date and links), tracks.xml (the album's tracks, written by the document
// before the job), and index.html from the template set of the chosen version with its
// switches applied, its tiles from the tile server (ServiceSettings); then Leaflet and the
// set's files copied. Values in gmap.xml are XML-escaped (HTML inside its CDATA, whose "]]>"
// is split); script values go in as JSON. Safe on any thread.
#pragma once

#include "store/AlbumExportArguments.h"

#include <QString>

class DataListHandle;

namespace MapPage {

// The placemark of a located item, else "".
QString getGMapItemKML(int itemID, const DataListHandle &package,
                       const AlbumExportArguments &arguments);
QString gmapXML(const DataListHandle &package, const AlbumExportArguments &arguments);
// index.html from the page template and track script of the set (tracks: whether
// tracks.xml was written).
QString pageHTML(const QString &pageTemplate, const QString &trackScript, bool tracks,
                 const QString &albumTitle, const AlbumExportArguments &arguments);
// tracksWritten: tracks.xml lies in the package.
bool generateGMap(const QString &packagePath, const AlbumExportArguments &arguments,
                  bool tracksWritten, QString *error);

} // namespace MapPage
