// An X server of the test process's own, for tests that show web views: Chromium's
// compositor is not made for Qt's offscreen platform and was seen to stall on it.
#pragma once

#include <QString>

namespace VirtualDisplay {

// Starts Xvfb once per process and points DISPLAY and QT_QPA_PLATFORM (xcb) at it; call it
// before the QApplication exists. The server ends with the process. False, with the reason
// in *error, when no server could be started.
bool start(QString *error = nullptr);

} // namespace VirtualDisplay
