// The album's reverse-geocoding and EXIF-writing commands: the sheet that asks what to do, what
// the job reads on the main thread before it starts, the job itself, and its end. Both jobs end
// with the album marked as changed, not saved; the work without the document is MetadataJobs'.
// Main thread only.
#pragma once

class EXIFToolsWindow;
class OVSDocument;

namespace MetadataCommands {

// Each start returns false when refused (busy, no items).
void actionDoReverseGeocoding(OVSDocument &document);
void didReverseGeocoding(OVSDocument &document, int returnCode);
bool reverseGeocoding(OVSDocument &document);
bool writeEXIF(OVSDocument &document);
// The EXIF tools sheet asks what to write (all, positions only, notes only); Continue starts
// writeEXIF. Nothing while busy or without items.
void actionDoEXIFTools(OVSDocument &document);
void actionDoWriteEXIFGPS(OVSDocument &document);
void actionDoWriteIPTC(OVSDocument &document);
void didEXIFTools(OVSDocument &document, int returnCode);
// The album window's sheet, made on first use; null without a window.
EXIFToolsWindow *exifWindow(OVSDocument &document);

} // namespace MetadataCommands
