// The folder of one upload run's resized or stamped copies, in the user data folder's
// Temporary Files: named "~yymmddHHMMSS-" and a unique suffix, so two albums uploading in the
// same second never remove each other's files. The run holds it (see RunHold), so that what a
// killed run left goes at the next run or start while the folders of runs under way stay.
// Safe on any thread.
#pragma once

#include <QString>

class RunHold;

// The new folder's path, held by hold, or empty when it cannot be made.
QString MakeUploadRunFolder(RunHold &hold);

// Removes the run folders that no running upload holds.
void RemoveUploadRunLeftovers();
