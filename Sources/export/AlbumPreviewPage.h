// The preview page album.html of an album package export: the head, one block per item and
// the tail, from the templates preview_htmlhead, preview_htmlitem and preview_htmltail, filled
// from the package's album.plist. Every value is HTML-escaped (notes and camera names come
// from outside files), file names in links and picture addresses are percent-encoded first,
// and the page is written whole or not at all. Safe on any thread.
#pragma once

#include <QString>

class DataListHandle;

namespace AlbumPreviewPage {

// The page's text for a package list.
QString html(const DataListHandle &package);
// Reads packageFolder/album.plist and writes outputPath; false with a reason on failure.
bool generateAlbumPreviewHTML(const QString &packageFolder, const QString &outputPath,
                              QString *error = nullptr);

} // namespace AlbumPreviewPage
