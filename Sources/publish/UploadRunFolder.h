// The folder of one upload run's resized or stamped copies, in the user data folder's
// Temporary Files: named "~yymmddHHMMSS-" and a unique suffix, so two albums uploading in the
// same second never remove each other's files. Safe on any thread.
#pragma once

#include <QString>

// The new folder's path, or empty when it cannot be made.
QString MakeUploadRunFolder();
