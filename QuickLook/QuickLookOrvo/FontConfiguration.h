// The system's font configuration is read (its files parsed, its caches mapped) the first time
// text is set, and that takes about as long as everything else a preview needs. The host starts
// reading it on a thread of its own before anything else, and the text waits for it.
#pragma once

namespace FontConfiguration {

// Starts reading the configuration on a thread of its own.
void startLoading();
// Returns once a reading that was started is done; at once when none was. A process that
// started one calls this before its application object goes (Qt frees the configuration then).
void waitUntilLoaded();

} // namespace FontConfiguration
