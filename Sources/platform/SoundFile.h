// Sound files decoded by FFmpeg and encoded again as MP3, for players that take MP3 at a few
// sample rates only (a Flash movie's sound stream). Stateless; any thread, each call with its
// own decoder and encoder.
#pragma once

#include <QByteArray>
#include <QString>

namespace SoundFile {

// The first sound track of the file as constant-bit-rate MP3 frames (no tags) at the sample
// rate, mono when the source is, else stereo (more channels are mixed down). At most four
// hours are taken. Empty, with the reason in error, when FFmpeg finds no sound it decodes or
// has no MP3 encoder.
QByteArray toMp3(const QString &path, int sampleRate, QString *error = nullptr);

} // namespace SoundFile
