// Plugs the lightbox, cover-flow, map and web video pages, the KMZ file and their option
// sheets (and the movie sheet) into the exporter: install() registers each mode's generator,
// preparation and end handler and each sheet. Called once from the export's install().
// Main thread only.
#pragma once

namespace ExportPages {

void install();

} // namespace ExportPages
