// Pieces the gallery pages' XML lists share: element text made safe for XML, and the extra
// line that names a clip's encoded file or a panorama's picture. Pure functions; safe on any
// thread.
#pragma once

#include <QString>

class DataListHandle;

namespace GalleryLists {

// The text escaped for an XML element or attribute ("&", "<", ">", the double quote), with
// the characters XML 1.0 cannot hold (most control characters) left out.
QString xmlText(const QString &text);

// "\t\t<video>video/NAME</video>\n" for a clip, "\t\t<panorama>size_2/_panorama_NAME"
// "</panorama>\n" for a panorama, "" for other items; the names escaped.
QString clipOrPanoramaLine(const DataListHandle &package, int itemID);

} // namespace GalleryLists
