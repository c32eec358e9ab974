/*
 * Encodes pictures and sound and muxes them into one file, on a thread of its own. The caller runs
 * open(), then beginSegment() with writeVideo() and writeAudio() for the clips in turn, then
 * finish(). Frames are cloned into a bounded queue, which encodeQueued() empties into the encoders
 * and the muxer; an empty Job marks the end. m_lock guards the queue, m_changed wakes both sides,
 * and progress is reported on the caller's thread.
 */
#include "MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Frames waiting for the encoders: enough to even out the pace of decoding and encoding, few
// enough that the pictures held stay a handful.
constexpr size_t kQueuedFrames = 8;

} // namespace

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter()
{
    // The thread uses the encoders, the FIFO and the muxer, so it has to be joined before they are
    // freed.
    stopEncoding();
    avcodec_free_context(&m_videoEncoder);
    avcodec_free_context(&m_audioEncoder);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    if (m_output) {
        // Freeing the format context does not close its file. After finish() the pointer is
        // already null and this does nothing.
        avio_closep(&m_output->pb);
        avformat_free_context(m_output);
    }
}

bool MovieWriter::open(const QString &path, const ExportPreset &preset, FrameSize size,
                       AVRational frameRate, bool withAudio, Progress progress)
{
    // Set before openVideo(), which reads both.
    m_size = size;
    m_frameRate = frameRate;
    m_progress = std::move(progress);
    // Named through the file protocol, so that no part of a name is ever read as a scheme.
    const QByteArray url = "file:" + path.toUtf8();
    if (avformat_alloc_output_context2(&m_output, nullptr, "ipod", url.constData()) < 0)
        return false;
    m_packet = av_packet_alloc();
    // The streams must exist before the header is written, because the header describes them.
    if (!m_packet || !openVideo(preset) || (withAudio && !openAudio(preset)))
        return false;

    AVDictionary *ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    const int opened =
        avio_open2(&m_output->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0)
        return false;
    // With faststart the muxer reopens the file by itself to move the data behind the index; that
    // opening takes its whitelist from the context.
    av_opt_set(m_output, "protocol_whitelist", "file", 0);

    // The index goes before the data, so that web players start while the clip downloads.
    AVDictionary *muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    const int written = avformat_write_header(m_output, &muxOptions);
    av_dict_free(&muxOptions);
    if (written < 0)
        return false;
    try {
        // Started last, when the encoders, the file and the header are in place, since from here
        // on the thread works with them.
        m_thread = std::thread([this] { encodeQueued(); });
    } catch (const std::system_error &) {
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool MovieWriter::openVideo(const ExportPreset &preset)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    m_videoEncoder = avcodec_alloc_context3(codec);
    if (!m_videoEncoder)
        return false;
    AVCodecContext *enc = m_videoEncoder;
    enc->width = m_size.width;
    enc->height = m_size.height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->sample_aspect_ratio = AVRational{1, 1};
    enc->framerate = m_frameRate;
    // One tick is one frame, so timestamps are plain frame numbers: 30000/1001 frames per second
    // give a time base of 1001/30000.
    enc->time_base = av_inv_q(m_frameRate);
    // The preset counts in thousands of bits, FFmpeg in bits. The rate and buffer cap the peaks
    // that the constant quality set by crf would otherwise allow.
    enc->rc_max_rate = int64_t(preset.videoMaxRate) * 1000;
    enc->rc_buffer_size = preset.videoBufSize * 1000;
    enc->thread_count = 0;
    av_opt_set(enc->priv_data, "preset", kEncoderSpeed, 0);
    av_opt_set(enc->priv_data, "profile", preset.profile, 0);
    av_opt_set(enc->priv_data, "level", preset.level, 0);
    av_opt_set_double(enc->priv_data, "crf", preset.crf, 0);
    m_videoStream = openStream(enc, codec);
    if (!m_videoStream)
        return false;
    m_videoStream->avg_frame_rate = m_frameRate;
    return true;
}

AVStream *MovieWriter::openStream(AVCodecContext *encoder, const AVCodec *codec)
{
    // Containers that keep the codec headers in one place need this flag before the encoder opens;
    // the headers then reach the stream with the parameters copied afterwards.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
        return nullptr;
    AVStream *stream = avformat_new_stream(m_output, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return nullptr;
    // Merely a wish: writing the header may change the stream's time base, which is why
    // sendFrame() rescales.
    stream->time_base = encoder->time_base;
    return stream;
}

bool MovieWriter::openAudio(const ExportPreset &preset)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    m_audioEncoder = avcodec_alloc_context3(codec);
    if (!m_audioEncoder)
        return false;
    AVCodecContext *enc = m_audioEncoder;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&enc->ch_layout, 2);
    enc->bit_rate = preset.audioBitRate;
    enc->profile = FF_PROFILE_AAC_LOW;
    enc->time_base = AVRational{1, kAudioSampleRate};
    m_audioStream = openStream(enc, codec);
    if (!m_audioStream)
        return false;
    // frame_size is known once openStream() has opened the encoder. The FIFO grows when more than
    // four frames are written to it.
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, enc->frame_size * 4);
    m_audioFrame = av_frame_alloc();
    return m_fifo && m_audioFrame;
}

void MovieWriter::beginSegment(double startSeconds)
{
    // Anchored to the segment's time rather than to the frames written, so that rounding at
    // each segment's end never adds up against the sound.
    const long long anchored = llround(startSeconds * av_q2d(m_frameRate));
    // A segment can't begin on a frame already used: at 30 frames per second a start of 2.5 s is
    // frame 75, but if 75 was written, it begins at 76.
    m_segmentVideoStart = std::max(m_nextVideoPts, anchored);
}

bool MovieWriter::writeVideo(AVFrame *frame)
{
    if (m_stopped || m_failed)
        return false;
    const long long pts = m_segmentVideoStart + (frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts);
    // The encoder needs rising timestamps, so a frame that does not pass the last one is skipped,
    // and that counts as success.
    if (pts <= m_lastVideoPts)
        return true;
    frame->pts = pts;
    // Clears the type left by the source's decoder, which would otherwise dictate where the
    // encoder places its keyframes.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    m_lastVideoPts = pts;
    m_nextVideoPts = pts + 1;
    AVFrame *copy = av_frame_clone(frame);
    return copy && queue(Job{copy, true}) && reportProgress();
}

bool MovieWriter::writeAudio(const AVFrame *frame)
{
    if (m_stopped || m_failed)
        return false;
    // An output without sound accepts the frames and ignores them. Their timestamps are unused in
    // either case: encodeAudioFrom() numbers the samples in order of arrival.
    if (!m_audioEncoder)
        return true;
    AVFrame *copy = av_frame_clone(frame);
    return copy && queue(Job{copy, false});
}

// Takes over the job's frame and frees it if the job is refused. Waits while eight jobs, pictures
// and sound together, are pending; a failure of the encoding ends the wait.
bool MovieWriter::queue(Job job)
{
    bool queued = false;
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_jobs.size() < kQueuedFrames || m_failed; });
        if (!m_failed) {
            m_jobs.push_back(job);
            queued = true;
        }
    }
    m_changed.notify_all();
    if (!queued)
        av_frame_free(&job.frame);
    return queued;
}

void MovieWriter::encodeQueued()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return !m_jobs.empty(); });
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        const bool end = !job.frame && !job.video;
        // Encodes without the lock, so the caller can go on queueing. After a failure or a cancel
        // jobs are still taken and freed, which lets a waiting caller go on and brings the thread
        // to its end marker.
        const bool failed = !m_failed && !m_cancelled && !encodeJob(job);
        av_frame_free(&job.frame);
        {
            std::lock_guard lock(m_lock);
            if (failed)
                m_failed = true;
            // Set even when encoding failed, so that finish() stops waiting and then looks at
            // m_failed.
            m_encoded = m_encoded || end;
        }
        m_changed.notify_all();
        if (end)
            return;
    }
}

bool MovieWriter::encodeJob(const Job &job)
{
    if (job.video)
        return sendFrame(m_videoEncoder, m_videoStream, job.frame);
    if (job.frame) {
        if (av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(job.frame->extended_data),
                                job.frame->nb_samples) < job.frame->nb_samples)
            return false;
        // Encodes just full frames and keeps the rest: with a frame size of 1024, 2500 samples
        // give two frames and leave 452 for the next job.
        return encodeAudioFrom(m_audioEncoder->frame_size);
    }
    // The end: both encoders give up what they hold.
    if (!sendFrame(m_videoEncoder, m_videoStream, nullptr))
        return false;
    // A minimum of 1 lets the last short frame out before the audio encoder is flushed.
    return !m_audioEncoder ||
           (encodeAudioFrom(1) && sendFrame(m_audioEncoder, m_audioStream, nullptr));
}

// Calls back just when the encoded time has changed. A callback that returns false stops further
// writes through m_stopped and makes the thread discard what is queued through m_cancelled.
bool MovieWriter::reportProgress()
{
    const double seconds = m_writtenSeconds;
    if (seconds == m_reportedSeconds)
        return true;
    m_reportedSeconds = seconds;
    if (!m_progress || m_progress(seconds))
        return true;
    m_stopped = true;
    m_cancelled = true;
    return false;
}

void MovieWriter::stopEncoding()
{
    // There is no thread to stop when open() failed or finish() has already joined it.
    if (!m_thread.joinable())
        return;
    m_cancelled = true;
    {
        std::lock_guard lock(m_lock);
        // Goes past queue(), which would refuse the end marker after a failure or wait for room.
        m_jobs.push_back(Job{});
    }
    m_changed.notify_all();
    m_thread.join();
    // If finish() had already queued a marker, the thread stops there and this one is left over.
    for (Job &job : m_jobs)
        av_frame_free(&job.frame);
    m_jobs.clear();
}

bool MovieWriter::encodeAudioFrom(int minimumSamples)
{
    const int frameSize = m_audioEncoder->frame_size;
    // At least one sample is required, so that an empty FIFO ends the loop.
    while (av_audio_fifo_size(m_fifo) >= std::max(1, minimumSamples)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo));
        // The encoder may still hold the previous buffer, so a new one is allocated for the next
        // frame.
        av_frame_unref(m_audioFrame);
        m_audioFrame->nb_samples = count;
        m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
        m_audioFrame->sample_rate = kAudioSampleRate;
        if (av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audioEncoder->ch_layout) < 0 ||
            av_frame_get_buffer(m_audioFrame, 0) < 0)
            return false;
        if (av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_audioFrame->extended_data),
                               count) < count)
            return false;
        // The time base is one sample, so the running count is the timestamp and the sound has no
        // gaps between segments.
        m_audioFrame->pts = m_audioSamples;
        m_audioSamples += count;
        if (!sendFrame(m_audioEncoder, m_audioStream, m_audioFrame))
            return false;
    }
    return true;
}

// Sends one frame, or null to flush, and muxes the packets that come out. Running out of packets
// is the normal end.
bool MovieWriter::sendFrame(AVCodecContext *encoder, AVStream *stream, AVFrame *frame)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    for (;;) {
        const int received = avcodec_receive_packet(encoder, m_packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        const bool video = encoder == m_videoEncoder;
        double seconds = 0;
        // The time at which this picture ends: frame 29 at 30 frames per second gives 1 s. Taken
        // before the rescaling, while pts still counts frames.
        if (video)
            seconds = double(m_packet->pts + 1) * av_q2d(encoder->time_base);
        av_packet_rescale_ts(m_packet, encoder->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        if (av_interleaved_write_frame(m_output, m_packet) < 0) {
            av_packet_unref(m_packet);
            return false;
        }
        if (video) {
            ++m_videoPackets;
            {
                std::lock_guard lock(m_lock);
                // Changed under the lock, because finish() tests it in its wait condition.
                m_writtenSeconds = seconds;
            }
            m_changed.notify_all();
        }
    }
}

// Queues the end marker, reports progress until the thread has passed it, and then completes the
// file. A cancel returns early and leaves the join to the destructor.
bool MovieWriter::finish()
{
    if (!m_headerWritten || m_stopped || !m_thread.joinable() || !queue(Job{}))
        return false;
    // The dots go on while the encoders give up their last frames.
    for (bool encoded = false; !encoded;) {
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock,
                           [this] { return m_encoded || m_writtenSeconds != m_reportedSeconds; });
            encoded = m_encoded;
        }
        if (!reportProgress())
            return false;
    }
    // The trailer may be written just after the join, when the thread no longer uses the muxer.
    m_thread.join();
    if (m_failed || m_videoPackets == 0)
        return false;
    if (av_write_trailer(m_output) < 0)
        return false;
    // Closing writes out what is still buffered, so its result decides whether the file is
    // complete.
    return avio_closep(&m_output->pb) >= 0 && m_output->pb == nullptr;
}
