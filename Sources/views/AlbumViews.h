// Plugs the thumbnail browser into every album window: registered once from main, before
// any album opens. Main thread only.
#pragma once

namespace AlbumViews {

void install();

} // namespace AlbumViews
