// The album's maintenance jobs: rebuilding every preview and thumbnail, picking up photos
// changed outside the program, and turning photos upright by their EXIF orientation. Each runs
// as a job of the document (busy while it runs); the check and the turn stop at the next item
// on Cancel and keep what they did. Main thread entry points.
#pragma once

class OVSDocument;

namespace MaintenanceJobs {

// Each returns false when refused (the album is busy or read-only).
bool reloadAllFiles(OVSDocument &document);
bool checkUpdatedFiles(OVSDocument &document);
bool autoRotateWithEXIF(OVSDocument &document);

// Connects the thumbnail size command's rebuild request of every album window.
void install();

} // namespace MaintenanceJobs
