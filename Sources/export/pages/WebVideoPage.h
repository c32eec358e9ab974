// The web video page of an export package: index.html with a player per clip (or one for the
// merged movie) made by the page's ovplayer.js, each with its poster and note; then the
// posters moved to images and the player copied. The script receives every name as a JSON
// string of its percent-encoded path, so no file name can end a string or the script.
// Safe on any thread.
#pragma once

#include "store/AlbumExportArguments.h"

#include <QString>

class DataListHandle;

namespace WebVideoPage {

QString playerBlock(const DataListHandle &package, const AlbumExportArguments &arguments);
bool generateWebVideo(const QString &packagePath, const AlbumExportArguments &arguments,
                      QString *error);

} // namespace WebVideoPage
