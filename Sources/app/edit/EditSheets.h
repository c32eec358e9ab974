// The album's crop and adjust commands: each opens its sheet on the current photo and, on OK,
// makes the edited copy with the sheet's rectangle or tables (EditedCopy). install() also puts
// the photo edits into the album window's Photo menu. Main thread only.
#pragma once

class CropImageWindow;
class AdjustImageWindow;
class OVSDocument;

namespace EditSheets {

// The album window's sheets, made on first use (null without a window).
CropImageWindow *cropWindow(OVSDocument &document);
AdjustImageWindow *adjustWindow(OVSDocument &document);

// Nothing while busy or without a current item.
void actionCropImage(OVSDocument &document);
void didCropImage(OVSDocument &document, int returnCode);
void actionAdjustImage(OVSDocument &document);
void didAdjustImage(OVSDocument &document, int returnCode);

// Registers the sheets with the photo tools pane and the Photo menu entries (from main).
void install();

} // namespace EditSheets
