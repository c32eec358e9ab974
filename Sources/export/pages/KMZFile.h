// The KMZ archive of an export package: the package's standard pictures moved to files, the
// KML document of this run written beside them as doc.kml with the pin pictures of ours that
// it names, and "zip -r album.kmz doc.kml files [pins]" run in the package folder (its own working
// folder, never the application's). No KML, a failing zip or a missing archive is a failure with
// its reason. Safe on any thread.
#pragma once

#include <QString>

namespace KMZFile {

// The archiver's program (zip on PATH unless a test names another).
void setArchiver(const QString &program);

bool generateKMZ(const QString &packagePath, const QString &kml, QString *error);

} // namespace KMZFile
