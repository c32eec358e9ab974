// The cover-flow page of an export package: imagelist.xml, the list the page's cover-flow
// viewer (CoverflowView.js) reads, with two information lines per cover, and index.html with
// the album's title and description; then the viewer, its style and the clip player copied.
// Every value of the list is XML-escaped, the clip and panorama lines too. Safe on any thread.
#pragma once

#include "store/AlbumExportArguments.h"

#include <QString>

class DataListHandle;

namespace CoverFlowPage {

QString getCoverflowItemXML(int itemID, const DataListHandle &package,
                            const AlbumExportArguments &arguments);
QString imageList(const DataListHandle &package, const AlbumExportArguments &arguments);
bool generateCoverflow(const QString &packagePath, const AlbumExportArguments &arguments,
                       QString *error);

} // namespace CoverFlowPage
