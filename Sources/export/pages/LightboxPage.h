// The lightbox page of an export package: index.html with a 128-pixel thumbnail per item that
// opens the larger picture (a clip, a panorama or an information link) in the page's lightbox
// script, with the album's title and description in a bar and captions and map links under
// the thumbnails; then the size folders renamed and the script, style and player copied.
// Names in links are percent-encoded, every value escaped for its attribute, and only web or
// relative information links are written. Safe on any thread (the export job's).
#pragma once

#include "store/AlbumExportArguments.h"

#include <QString>

class DataListHandle;

namespace LightboxPage {

// "%dx%d" of the standard size: the picture folder's name.
QString pictureFolder(const AlbumExportArguments &arguments);
// The markup of one item of the package list.
QString getLightboxItemHTML(int itemID, const DataListHandle &package,
                            const AlbumExportArguments &arguments);
// The page body: the bar with title and description by the two boxes, then the items.
QString body(const DataListHandle &package, const AlbumExportArguments &arguments);
// Writes the page into packagePath (album.data) and arranges its folders.
bool generateLightbox(const QString &packagePath, const AlbumExportArguments &arguments,
                      QString *error);

} // namespace LightboxPage
