// Edited copies as new items: an image function writes the edited picture of the current item
// into a fresh folder of its own in the package (never the staging folder, where originals may
// wait), the import moves it in, and the follow-up places it right after the unedited item,
// current and selected, on the single-item tab. The effects, the crop and the adjust sheets
// end here. Main thread.
#pragma once

#include "platform/PackageFile.h"

#include <QString>
#include <functional>

class OVSDocument;

namespace EditedCopy {

// Writes destination from source; returns the image engine's status (0 done).
// The source is the current photo, opened beneath the album (see PackageFile).
using ImageFunction = std::function<int(const FileSource &source, const QString &destination)>;

// Starts the copy of the current item; false when refused (busy, read-only, no current item).
// The picture is made as a job; when it wrote nothing the album stays as it was, and an alert
// says why (the folder for the copy could not be made, the disk is full, ...).
bool make(OVSDocument &document, ImageFunction function);

// The import's follow-up: with exactly one new item, makes it current right after the item
// that was current when the import began.
void finishImageProcessingAndImporting(OVSDocument &document);

void actionBWEffect(OVSDocument &document);
void actionSepiaEffect(OVSDocument &document);
void actionEnhanceImage(OVSDocument &document);

} // namespace EditedCopy
