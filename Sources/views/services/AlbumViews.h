// Plugs the thumbnail browser, the single-item pane, the Info tab and printing into every
// album window: registered once from main, before any album opens. Main thread only.
#pragma once

namespace AlbumViews {

void install();

} // namespace AlbumViews
