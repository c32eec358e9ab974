// Reads the builder's settings from the `flash.plist` file the Flash slide-show export
// writes. Safe on any thread.
#pragma once

#include "export/swf/OVSWFBuilder.h"

#include <QString>

// False, with a reason, when the file is unreadable or lacks the stage size or output path.
bool OVSWFReadSettingsFile(const QString &path, OVSWFMovieSettings &settings, QString *error);
