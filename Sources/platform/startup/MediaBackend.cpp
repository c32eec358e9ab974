// Qt Multimedia settles on its backend when its first object is made, and would take
// GStreamer, whose plugins Debian does not install with it (and which crashes without them);
// ours is FFmpeg. This file is linked as an object into every program, test and benchmark
// (cmake/Orvo.cmake), so the choice is made before main runs, before any Qt Multimedia object
// or thread exists. A backend the user names stays.
#include <QByteArray>
#include <QtGlobal>

namespace {

struct MediaBackendChoice
{
    MediaBackendChoice()
    {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    }
} choice;

} // namespace
