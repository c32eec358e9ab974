// The Flash gallery: a web gallery played by our own script ovgallery.js beside its page,
// which reads imagelist.xml and the look passed as query parameters of its own URL. Here are
// the sheet's choices turned into the export record, the record turned into the player's
// parameters and the page's values, and the writing of the gallery into an export package.
// Pure functions and one generator; safe on any thread.
#pragma once

#include "export/shared/PageTemplate.h"
#include "store/AlbumExportArguments.h"

#include <QSize>
#include <QString>
#include <QStringList>

class DataListHandle;

namespace FlashGallery {

constexpr int kDefaultCell = 108;
constexpr int kDefaultSpacing = 12;
constexpr int kDefaultMargin = 10;
constexpr double kDefaultDuration = 3.5;
constexpr const char *kPlayerFile = "ovgallery.js";

// What the option sheet's controls hold when OK is pressed.
struct Choices
{
    int thumbnailSizeTag = 0; // 0: the player's own cells
    int thumbnailWidth = kDefaultCell;
    int thumbnailHeight = kDefaultCell;
    int thumbnailSpacing = kDefaultSpacing;
    int marginsTag = 0; // 0: 10 and 10, 1: none, else the two fields
    int marginHorizontal = kDefaultMargin;
    int marginVertical = kDefaultMargin;
    int stageTag = 0; // 0 640x480, 1 720x480, 2 800x450, 3 custom, 4 1280x720 full window
    int customWidth = 640;
    int customHeight = 480;
    bool highResolution = false;
    int colourTag = 0; // 0 light, 1 dark, 2 custom
    int customColour = 0xffffff;
    int startView = 0; // 2 slides, 3 slides playing
    double duration = kDefaultDuration;
};

struct Colours
{
    int fore = 0;
    int border = 0;
    int flash = 0;
    int page = 0;
};
Colours schemeColours(int colourTag, int customColour);
QSize stageSize(int stageTag, int customWidth, int customHeight);
// The stage choice that fits a picture of that shape, or current when none does.
int stagePresetForShape(int width, int height, int current);
// The sheet's own fields of the record (mode, size flags, stage, frame, colours, cells...).
void fillArguments(const Choices &choices, AlbumExportArguments &arguments);

// The player's query parameters in their order, each only under its condition.
QStringList playerParameters(const AlbumExportArguments &arguments);
// $PageColor$, $PageMargin$, $FlashColor$, $FlashWidth$, $FlashHeight$.
PageTemplate::Values pageValues(const AlbumExportArguments &arguments);
// imagelist.xml of an export package's list, every text escaped.
QString imageList(const DataListHandle &package);
// The page from the template text: placeholders filled ($AlbumTitle$ with the album's title),
// then every player name given the parameters.
QString page(const QString &templateText, const AlbumExportArguments &arguments,
             const QString &albumTitle);

// Writes imagelist.xml, the player and index.html into the package folder (which holds
// album.plist); false with a reason when any of them could not be written.
bool generate(const QString &packageFolder, const AlbumExportArguments &arguments, QString *error);

} // namespace FlashGallery
