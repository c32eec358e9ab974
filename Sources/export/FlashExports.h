// Plugs the Flash gallery and the Flash slide show into the album export: their modes (the
// generator and end handler of each) and their option sheets. Called once from main, before
// any album opens. Main thread only.
#pragma once

namespace FlashExports {

void install();

} // namespace FlashExports
