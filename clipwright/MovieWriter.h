// One output movie of clipwright: H.264 and AAC encoders feeding the "ipod" muxer, written to
// the path it is given. Clips are appended as segments one after another; each segment's
// times start at 0 and are laid behind the previous one. Owned by the encoder run and called
// from its thread only; the encoders and the muxer run on a thread of the writer's own, so
// that decoding the next pictures goes on while these are encoded.
#pragma once

#include "ExportPresets.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/rational.h>
}

struct AVAudioFifo;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

class MovieWriter
{
public:
    // Told the seconds written so far as video packets are written, on the owner's thread;
    // false stops the export.
    using Progress = std::function<bool(double writtenSeconds)>;

    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    bool open(const QString &path, const ExportPreset &preset, FrameSize size, AVRational frameRate,
              bool withAudio, Progress progress);

    FrameSize frameSize() const { return m_size; }
    AVRational frameRate() const { return m_frameRate; }
    bool hasAudio() const { return m_audioEncoder != nullptr; }

    // A new segment starts at startSeconds of the output, and never over what was written.
    void beginSegment(double startSeconds);
    // Video frames: yuv420p at frameSize(), pts counted in frames of frameRate() from the
    // segment's start. Audio frames: planar float stereo at kAudioSampleRate. The writer keeps
    // its own reference; false once the export has failed or stopped.
    bool writeVideo(AVFrame *frame);
    bool writeAudio(const AVFrame *frame);

    // Flushes both encoders and writes the index; true when the movie is complete and holds
    // at least one video frame.
    bool finish();

private:
    struct Job
    {
        AVFrame *frame = nullptr; // nothing: the end of the movie
        bool video = false;
    };

    bool openVideo(const ExportPreset &preset);
    bool openAudio(const ExportPreset &preset);
    // Opens the encoder and adds its stream to the movie.
    AVStream *openStream(AVCodecContext *encoder, const AVCodec *codec);
    bool encodeAudioFrom(int minimumSamples);
    bool sendFrame(AVCodecContext *encoder, AVStream *stream, AVFrame *frame);
    // The writer's thread: encodes and muxes the queued frames until the end job.
    void encodeQueued();
    bool encodeJob(const Job &job);
    bool queue(Job job);
    // Passes the seconds written to the progress; false (and the export stopped) on a refusal.
    bool reportProgress();
    void stopEncoding();

    // The encoders and the muxer: set up by open(), then the writer's thread's until it ends.
    AVFormatContext *m_output = nullptr;
    AVCodecContext *m_videoEncoder = nullptr;
    AVCodecContext *m_audioEncoder = nullptr;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_audioFrame = nullptr;
    AVPacket *m_packet = nullptr;
    long long m_audioSamples = 0;
    long long m_videoPackets = 0;

    // The owner's thread's.
    FrameSize m_size;
    AVRational m_frameRate{25, 1};
    Progress m_progress;
    bool m_headerWritten = false;
    bool m_stopped = false;
    double m_reportedSeconds = 0;
    long long m_segmentVideoStart = 0;
    long long m_nextVideoPts = 0;
    long long m_lastVideoPts = -1;

    // Shared by both; whatever a wait on m_changed looks at changes under m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_encoded = false; // the writer's thread has passed the end job
    std::atomic<bool> m_failed = false;
    std::atomic<bool> m_cancelled = false;
    std::atomic<double> m_writtenSeconds = 0;
    std::thread m_thread;
};
