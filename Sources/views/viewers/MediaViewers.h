// How a file that is no album opens for viewing: a picture as a MediaDocument, a movie as a
// MovieDocument in its MovieWindow. Registered with the controller from the views' install().
// Main thread only.
#pragma once

#include <QString>

class QWidget;

namespace MediaViewers {

enum class Kind { None, Picture, Movie };
// By content: a picture Qt's readers decode, else a movie with a picture FFmpeg decodes.
Kind kindOfFile(const QString &path);
// The viewer's window (not yet shown), or null when the file is neither or unreadable.
QWidget *openViewer(const QString &path);
void install();

} // namespace MediaViewers
