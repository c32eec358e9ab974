// One source clip of clipwright opened over a time range: the demuxer and what the export needs
// to know of it (duration, range, display size, rotation, frame rate, audio), and the decoding
// of that range into a MovieWriter. Owned by the encoder run; one thread.
#pragma once

#include "ExportPresets.h"
#include "platform/PackageFile.h"

#include <QString>
#include <csignal>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
class MovieWriter;

class MovieClip
{
public:
    ~MovieClip();
    MovieClip(const MovieClip &) = delete;
    MovieClip &operator=(const MovieClip &) = delete;

    // Only regular files of camera container formats open, through PackageFile (beneath the
    // album package when the source names one), and FFmpeg reads that descriptor; nothing is
    // fetched from elsewhere. Nothing when the file does not open or holds no picture.
    static std::unique_ptr<MovieClip> open(const FileSource &path,
                                           const volatile std::sig_atomic_t *cancelled);

    const QString &sourcePath() const { return m_path; }
    double duration() const { return m_duration; }
    // Keeps [begin, end] of the clip, clamped to it; false (and nothing kept) when the range
    // is empty after clamping.
    bool setRange(double begin, double end);
    double rangeBegin() const { return m_begin; }
    double rangeLength() const { return m_length; }

    // The size a viewer sees: pixel aspect and rotation applied.
    double displayWidth() const;
    double displayHeight() const;
    AVRational frameRate() const { return m_frameRate; }
    bool hasAudio() const { return m_audioStream >= 0; }

    // Decodes the range and hands its pictures (fitted into the writer's frame) and sound to
    // the writer as one segment starting at startSeconds of the output. False on a failure,
    // a refusal of the writer or a cancel.
    bool decodeInto(MovieWriter &writer, double startSeconds);

private:
    MovieClip() = default;
    double pixelWidth() const; // the stored width in square pixels
    struct Pipeline;

    QString m_path;
    PackageFile m_file; // held open while the demuxer reads it through its /proc name
    AVFormatContext *m_input = nullptr;
    const volatile std::sig_atomic_t *m_cancelled = nullptr;
    int m_videoStream = -1;
    int m_audioStream = -1;
    int m_rotation = 0; // clockwise degrees that make the picture upright
    double m_duration = 0;
    double m_begin = 0;
    double m_length = 0;
    AVRational m_frameRate{25, 1};
};
