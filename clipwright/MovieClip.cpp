/*
 * Opens one camera file through FFmpeg, picks its picture and sound streams, and decodes a chosen
 * range of it into a MovieWriter. open() probes the file, setRange() must then accept a range, and
 * decodeInto() runs a Pipeline over it. Packets go from the demuxer to a Decoder, frames from
 * there through a filter Graph to the writer, with timestamps shifted so that the range begins at
 * zero. The pipeline lets sound out of its graph no further than the pictures have come, which
 * keeps the two streams in step on their way to the writer.
 */
#include "MovieClip.h"

#include "MovieWriter.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace {

// Containers that cameras and phones record. Playlists, concatenation scripts and image
// sequences are left out: they would pull other files or network content into a clip.
constexpr const char *kCameraFormats = "mov,avi,mpeg,mpegts,dv,matroska,flv,asf";

// FFmpeg polls this while it opens and reads; a nonzero result makes the blocked call give up. A
// null flag means that the clip can't be cancelled.
int InterruptCallback(void *opaque)
{
    const auto *cancelled = static_cast<const volatile std::sig_atomic_t *>(opaque);
    return cancelled && *cancelled ? 1 : 0;
}

// Fixed notation with a dot, whatever the user's locale, because the filter parser takes commas as
// separators: 12.5 becomes 12.500000. Six decimals match the microseconds in which the range is
// kept.
QByteArray Number(double value)
{
    return QByteArray::number(value, 'f', 6);
}

// Passes the fraction on exactly: 30000/1001 has no finite decimal form, and a rounded rate would
// drift over a long clip.
QByteArray Rational(AVRational value)
{
    return QByteArray::number(value.num) + '/' + QByteArray::number(value.den);
}

// FFmpeg writes 0/1 for an unknown aspect or rate, so a zero numerator is refused along with a
// zero denominator that would break a division.
bool Valid(AVRational value)
{
    return value.num > 0 && value.den > 0;
}

// The filters that turn a picture upright, by clockwise rotation.
const char *RotationFilters(int rotation)
{
    // The texts end in a comma because buildVideo() puts them straight before the scale filter;
    // the empty one leaves that chain well formed.
    switch (rotation) {
    case 90:
        return "transpose=clock,";
    case 180:
        return "hflip,vflip,";
    case 270:
        return "transpose=cclock,";
    default:
        return "";
    }
}

// The scaler's threads each take a band of the picture. Waking one costs about what a band of
// a small picture takes, so a small picture is scaled on the decoding thread alone, and a
// large one by a thread for every half million pixels.
int ScalerThreads(int width, int height)
{
    // 1920x1080 gives 2073600 pixels and so 4 threads, if there are that many cores; 640x480 gives
    // 0, raised to 1. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow.
    const int64_t pixels = int64_t(std::max(width, 1)) * std::max(height, 1);
    return int(std::clamp<int64_t>(pixels / 500000, 1, std::max(1, av_cpu_count())));
}

// Owns a filter graph. The source and sink contexts belong to that graph and go with it, so a
// build() that fails halfway leaves its cleaning up to the destructor.
struct Graph
{
    AVFilterGraph *graph = nullptr;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    // Set by the drain methods once the sink reports its end; run() waits for it.
    bool ended = false;

    ~Graph() { avfilter_graph_free(&graph); }

    // Links source (may be null for a generating chain) -> chain -> sink; the filters that
    // split their work share threads of the graph's own.
    bool build(const char *sourceName, const QByteArray &sourceArgs, const QByteArray &chain,
               bool audio, int threads)
    {
        graph = avfilter_graph_alloc();
        if (!graph)
            return false;
        // Has to be set before the first filter is created, since the graph starts its threads at
        // that point.
        graph->nb_threads = threads;
        const AVFilter *sinkFilter = avfilter_get_by_name(audio ? "abuffersink" : "buffersink");
        if (avfilter_graph_create_filter(&sink, sinkFilter, "out", nullptr, nullptr, graph) < 0)
            return false;
        AVFilterInOut *outputs = nullptr;
        // The two lists are named from the far side of the chain: "inputs" holds the sink, which
        // takes the chain's open output, and "outputs" holds the source, which feeds its open
        // input. The labels "in" and "out" are the ones the parser assumes for unlabelled ends.
        AVFilterInOut *inputs = avfilter_inout_alloc();
        if (!inputs)
            return false;
        // The name must come from FFmpeg's allocator, because avfilter_inout_free() frees it
        // together with the entry.
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        inputs->pad_idx = 0;
        if (sourceName) {
            if (avfilter_graph_create_filter(&source, avfilter_get_by_name(sourceName), "in",
                                             sourceArgs.constData(), nullptr, graph) < 0) {
                avfilter_inout_free(&inputs);
                return false;
            }
            outputs = avfilter_inout_alloc();
            if (!outputs) {
                avfilter_inout_free(&inputs);
                return false;
            }
            outputs->name = av_strdup("in");
            outputs->filter_ctx = source;
            outputs->pad_idx = 0;
        }
        const int parsed =
            avfilter_graph_parse_ptr(graph, chain.constData(), &inputs, &outputs, nullptr);
        // The parser leaves in both lists whatever it did not link, so they are freed after
        // success and failure alike.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        return parsed >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
    }
};

// One stream's decoder together with the range to keep, in that stream's own time base.
// placeRange() fills the range after open(); pushDecoded() moves nextPts and sets done.
struct Decoder
{
    AVCodecContext *context = nullptr;
    int stream = -1;
    int64_t shift = 0; // stream time of the range's beginning
    int64_t end = 0;   // range length in stream time
    // Where the next frame should begin, used when a frame comes without a timestamp.
    int64_t nextPts = AV_NOPTS_VALUE;
    // Set once a frame at or past the end of the range was decoded; no more packets are fed after
    // that.
    bool done = false;

    ~Decoder() { avcodec_free_context(&context); }

    bool open(AVFormatContext *input, int index)
    {
        const AVStream *st = input->streams[index];
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return false;
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, st->codecpar) < 0)
            return false;
        // Tells the decoder the unit of the packet timestamps, which it can't learn from the codec
        // parameters.
        context->pkt_timebase = st->time_base;
        // Zero lets FFmpeg choose the number of threads. Frame threading makes frames come out
        // several packets late, so run() has to flush the decoder at the end of the file.
        context->thread_count = 0;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(context, codec, nullptr) < 0)
            return false;
        stream = index;
        return true;
    }
};

} // namespace

// The state of one decodeInto() call. It borrows the clip and the writer, and owns the decoders,
// the graphs and the frames it reuses from step to step.
struct MovieClip::Pipeline
{
    MovieClip &clip;
    MovieWriter &writer;
    Decoder video;
    Decoder audio;
    Graph videoGraph;
    Graph audioGraph;
    bool silence = false;
    bool failed = false;
    long long videoFrames = 0;
    double videoSeconds = 0;
    double audioSeconds = 0;
    // A failed allocation can't be reported from here; run() tests all three pointers before it
    // uses them.
    AVFrame *frame = av_frame_alloc();
    AVFrame *filtered = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();

    Pipeline(MovieClip &c, MovieWriter &w) : clip(c), writer(w) {}
    ~Pipeline()
    {
        av_frame_free(&frame);
        av_frame_free(&filtered);
        av_packet_free(&packet);
    }

    // Turns the range into stream units. Files may start at a time other than zero, so the
    // container's start is added to the shift but not to the length. With a time base of 1/90000,
    // a start of 1.4 s, a begin of 2 s and a length of 5 s, shift is 306000 and end is 450000.
    void placeRange(Decoder &decoder)
    {
        const AVRational tb = clip.m_input->streams[decoder.stream]->time_base;
        const int64_t origin =
            clip.m_input->start_time == AV_NOPTS_VALUE ? 0 : clip.m_input->start_time;
        decoder.shift =
            av_rescale_q(origin + llrint(clip.m_begin * AV_TIME_BASE), AV_TIME_BASE_Q, tb);
        decoder.end = av_rescale_q(llrint(clip.m_length * AV_TIME_BASE), AV_TIME_BASE_Q, tb);
    }

    // Trimming comes first, so that the fps filter sees just the range and the frames decoded
    // ahead of it, whose shifted time is negative, are dropped. Rotation comes before scaling
    // because the box describes the upright picture.
    bool buildVideo()
    {
        const AVCodecContext *dec = video.context;
        const AVStream *st = clip.m_input->streams[video.stream];
        AVRational aspect = dec->sample_aspect_ratio;
        // An unknown pixel aspect counts as square.
        if (!Valid(aspect))
            aspect = AVRational{1, 1};
        const QByteArray args =
            "video_size=" + QByteArray::number(dec->width) + "x" + QByteArray::number(dec->height) +
            ":pix_fmt=" + QByteArray::number(int(dec->pix_fmt)) +
            ":time_base=" + Rational(st->time_base) + ":pixel_aspect=" + Rational(aspect);
        const FrameSize out = writer.frameSize();
        const QByteArray box = QByteArray::number(out.width) + ":" + QByteArray::number(out.height);
        QByteArray chain = "trim=start=0:end=" + Number(clip.m_length) +
                           ",fps=" + Rational(writer.frameRate()) + "," +
                           RotationFilters(clip.m_rotation);
        // Shapes less than 1 % apart are stretched to the frame instead of getting thin black
        // bars. 1920x1088 in 1920x1080 is 0.7 % off and is stretched; 4:3 in 16:9 is 25 % off and
        // is padded.
        const double shape = clip.displayWidth() / clip.displayHeight();
        const double outShape = double(out.width) / out.height;
        if (std::abs(shape / outShape - 1) < 0.01) {
            chain += "scale=" + box + ":flags=bicubic,format=yuv420p,setsar=1";
        } else {
            // A merged clip of another shape keeps its own and is framed in black.
            chain +=
                "scale=" + box +
                ":flags=bicubic:force_original_aspect_ratio=decrease,format=yuv420p,pad=" + box +
                ":(ow-iw)/2:(oh-ih)/2,setsar=1";
        }
        return videoGraph.build("buffer", args, chain, false,
                                ScalerThreads(dec->width, dec->height));
    }

    bool buildAudio()
    {
        // Padding and then cutting makes the sound exactly as long as the range: for 10 s, sound
        // that stops at 9.4 s gets 0.6 s of silence, and longer sound is cut at 10 s. The writer
        // places sound by counting samples, so a short segment would pull the sound of later clips
        // forward.
        const QByteArray tail = "aformat=sample_fmts=fltp:channel_layouts=stereo,apad=whole_dur=" +
                                Number(clip.m_length) + ",atrim=end=" + Number(clip.m_length);
        // Silence is generated inside the graph, without a source. anullsrc runs endlessly, so it
        // needs the atrim behind it.
        if (silence) {
            return audioGraph.build(nullptr, {},
                                    "anullsrc=r=" + QByteArray::number(kAudioSampleRate) +
                                        ":cl=stereo,atrim=end=" + Number(clip.m_length) + "," +
                                        tail,
                                    true, 1);
        }
        AVCodecContext *dec = audio.context;
        // Some streams state just a channel count. The usual layout for that count, such as stereo
        // for 2, gives the source filter a layout it can name. The count is read first because
        // uninit clears it.
        if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = dec->ch_layout.nb_channels;
            av_channel_layout_uninit(&dec->ch_layout);
            av_channel_layout_default(&dec->ch_layout, channels);
        }
        char layout[128] = {};
        if (av_channel_layout_describe(&dec->ch_layout, layout, sizeof layout) < 0)
            return false;
        const AVStream *st = clip.m_input->streams[audio.stream];
        const char *format = av_get_sample_fmt_name(dec->sample_fmt);
        if (!format)
            return false;
        const QByteArray args = "time_base=" + Rational(st->time_base) +
                                ":sample_rate=" + QByteArray::number(dec->sample_rate) +
                                ":sample_fmt=" + format + ":channel_layout=" + layout;
        // async=1 fills gaps in the timestamps with silence and trims overlaps; first_pts=0 does
        // the same for sound that starts after the range begins. Without them late sound would
        // move up against the picture.
        const QByteArray chain = "atrim=start=0:end=" + Number(clip.m_length) +
                                 ",aresample=" + QByteArray::number(kAudioSampleRate) +
                                 ":async=1:first_pts=0," + tail;
        return audioGraph.build("abuffer", args, chain, true, 1);
    }

    // Hands the graph's finished frames to the writer.
    bool drainVideo()
    {
        // Pulls until the graph asks for more input or ends. Timestamps leave here as frame
        // numbers within the segment, the unit that writeVideo() adds to the segment's start.
        const AVRational tb = av_buffersink_get_time_base(videoGraph.sink);
        const AVRational frames = av_inv_q(writer.frameRate());
        for (;;) {
            const int got = av_buffersink_get_frame(videoGraph.sink, filtered);
            if (got == AVERROR(EAGAIN))
                return true;
            if (got == AVERROR_EOF) {
                videoGraph.ended = true;
                return true;
            }
            if (got < 0)
                return false;
            if (filtered->pts != AV_NOPTS_VALUE) {
                // This is the clock that drainAudio() follows, so it has to be read before pts
                // changes its unit.
                videoSeconds = filtered->pts * av_q2d(tb);
                filtered->pts = av_rescale_q(filtered->pts, tb, frames);
            }
            // Counts what the graph gave, including a frame that the writer skips as already
            // covered.
            ++videoFrames;
            const bool written = writer.writeVideo(filtered);
            // The writer holds a reference of its own, so this one is dropped whether or not the
            // write succeeded.
            av_frame_unref(filtered);
            if (!written)
                return false;
        }
    }

    // Hands on sound until it passes upTo, overshooting by one frame at most. A silent graph needs
    // no input and would otherwise pour out the whole range before the first pictures. Without an
    // audio graph there is nothing to do.
    bool drainAudio(double upTo)
    {
        if (!audioGraph.graph)
            return true;
        while (!audioGraph.ended && audioSeconds <= upTo) {
            const int got = av_buffersink_get_frame(audioGraph.sink, filtered);
            if (got == AVERROR(EAGAIN))
                return true;
            if (got == AVERROR_EOF) {
                audioGraph.ended = true;
                return true;
            }
            if (got < 0)
                return false;
            audioSeconds += double(filtered->nb_samples) / kAudioSampleRate;
            const bool written = writer.writeAudio(filtered);
            av_frame_unref(filtered);
            if (!written)
                return false;
        }
        return true;
    }

    // Takes the frames the decoder has ready, moves them to range time and pushes them into the
    // graph. Returns false just when the graph refuses a frame.
    bool pushDecoded(Decoder &decoder, Graph &graph)
    {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.context, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return true; // a damaged frame is left out, as players do
            int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = decoder.nextPts;
            // With neither a timestamp nor a predecessor to reckon from, the frame has no place in
            // the range and is skipped.
            if (pts == AV_NOPTS_VALUE) {
                av_frame_unref(frame);
                continue;
            }
            const AVRational tb = clip.m_input->streams[decoder.stream]->time_base;
            // Sound advances by its samples: 1024 samples at 48000 Hz are 1920 units of 1/90000 s.
            // Pictures advance by their duration, at least 1, so that the predicted time moves on
            // even when the duration is unknown.
            const int64_t step =
                frame->nb_samples > 0
                    ? av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, tb)
                    : std::max<int64_t>(1, frame->pkt_duration);
            decoder.nextPts = pts + step;
            frame->pts = pts - decoder.shift;
            // The frame that reaches the end is still sent to the graph, where the trim filter
            // drops it.
            if (frame->pts >= decoder.end)
                decoder.done = true;
            // The graph takes its own reference, so the frame can be released for the next round
            // on success and on failure.
            const int added =
                av_buffersrc_add_frame_flags(graph.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
            av_frame_unref(frame);
            if (added < 0)
                return false;
            if (decoder.done)
                return true;
        }
    }

    // A null packet starts the decoder's flush. A real packet that the decoder refuses is passed
    // over, and frames already decoded are still collected; a refused flush simply ends the
    // feeding.
    bool feed(Decoder &decoder, Graph &graph, const AVPacket *pkt)
    {
        if (avcodec_send_packet(decoder.context, pkt) < 0 && !pkt)
            return true;
        return pushDecoded(decoder, graph);
    }

    // Ends the graph's input at the length of the range, so that the filters learn where the
    // stream stops and not merely where its last frame began. Clearing the pointer makes a second
    // call harmless; generated silence has no source to close.
    bool close(Decoder &decoder, Graph &graph)
    {
        if (!graph.source)
            return true;
        const int closed = av_buffersrc_close(graph.source, decoder.end, AV_BUFFERSRC_FLAG_PUSH);
        graph.source = nullptr;
        return closed >= 0;
    }

    bool cancelled() const { return clip.m_cancelled && *clip.m_cancelled; }

    // The order matters: the decoders must be open before the range is placed in their units, and
    // both before the graphs are described from them. After reading, the decoders are flushed, the
    // graph inputs closed, and the rest is drained.
    bool run()
    {
        if (!video.open(clip.m_input, clip.m_videoStream))
            return false;
        placeRange(video);
        if (writer.hasAudio()) {
            // A missing sound stream, or one whose decoder does not open, is replaced by silence
            // as long as the output carries sound.
            silence = !(clip.m_audioStream >= 0 && audio.open(clip.m_input, clip.m_audioStream));
            if (!silence)
                placeRange(audio);
        }
        if (!frame || !filtered || !packet || !buildVideo() || (writer.hasAudio() && !buildAudio()))
            return false;
        if (clip.m_begin > 0) {
            const int64_t origin =
                clip.m_input->start_time == AV_NOPTS_VALUE ? 0 : clip.m_input->start_time;
            // Stream -1 makes the target count in AV_TIME_BASE units. With target also as the
            // upper limit, the seek lands at or before it, usually on a keyframe; the frames in
            // between are decoded for reference and trimmed away.
            const int64_t target = origin + llrint(clip.m_begin * AV_TIME_BASE);
            avformat_seek_file(clip.m_input, -1, INT64_MIN, target, target, 0);
        }
        const bool withAudio = audio.context != nullptr;
        while (!video.done || (withAudio && !audio.done)) {
            if (cancelled())
                return false;
            // The end of the file, a read error and an interrupted read leave the loop the same
            // way, and what the decoders still hold is flushed below.
            if (av_read_frame(clip.m_input, packet) < 0)
                break;
            bool ok = true;
            if (packet->stream_index == video.stream && !video.done) {
                ok = feed(video, videoGraph, packet) && drainVideo();
            } else if (withAudio && packet->stream_index == audio.stream && !audio.done) {
                // Decoded sound waits inside its graph until the drainAudio() below finds that the
                // pictures have caught up.
                ok = feed(audio, audioGraph, packet);
            }
            av_packet_unref(packet);
            if (!ok || !drainAudio(videoSeconds))
                return false;
        }
        // A decoder that reached the end of the range is not flushed, since the frames it still
        // holds lie beyond it.
        if (!video.done && !feed(video, videoGraph, nullptr))
            return false;
        if (withAudio && !audio.done && !feed(audio, audioGraph, nullptr))
            return false;
        if (!close(video, videoGraph) || (withAudio && !close(audio, audioGraph)))
            return false;
        // Both graphs have their end; a graph that neither ends nor gives frames is broken.
        for (int idle = 0; !videoGraph.ended || (audioGraph.graph && !audioGraph.ended);) {
            if (cancelled())
                return false;
            const long long before = videoFrames;
            const double heard = audioSeconds;
            // Once the pictures have ended their clock stands still, so the limit moves past the
            // end of the range to let the remaining sound out.
            if (!drainVideo() || !drainAudio(videoGraph.ended ? clip.m_length + 1 : videoSeconds))
                return false;
            // A new picture or more sound sets the count back to zero; more than 1000 rounds in a
            // row without either count as a failure.
            idle = before == videoFrames && heard == audioSeconds ? idle + 1 : 0;
            if (idle > 1000)
                return false;
        }
        // A range that gave no picture fails even when no step reported an error.
        return videoFrames > 0;
    }
};

// Runs before the members are destroyed, so the demuxer is closed while m_file still holds the
// descriptor it reads.
MovieClip::~MovieClip()
{
    avformat_close_input(&m_input);
}

std::unique_ptr<MovieClip> MovieClip::open(const FileSource &path,
                                           const volatile std::sig_atomic_t *cancelled)
{
    if (path.path.isEmpty())
        return nullptr;
    std::unique_ptr<MovieClip> clip(new MovieClip);
    clip->m_file = PackageFile::open(path);
    if (!clip->m_file.isOpen())
        return nullptr;
    clip->m_cancelled = cancelled;
    clip->m_path = QFileInfo(path.path).absoluteFilePath();

    AVFormatContext *input = avformat_alloc_context();
    if (!input)
        return nullptr;
    // Set on a context allocated beforehand, so that a cancel also works during the opening
    // itself.
    input->interrupt_callback.callback = InterruptCallback;
    input->interrupt_callback.opaque =
        const_cast<void *>(static_cast<const volatile void *>(cancelled));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kCameraFormats, 0);
    const QByteArray url = "file:" + clip->m_file.descriptorPath().toUtf8();
    const int opened = avformat_open_input(&input, url.constData(), nullptr, &options);
    av_dict_free(&options);
    // avformat_open_input() has freed the context when it fails. It goes into m_input just after
    // success, and from then on the destructor closes it.
    if (opened < 0)
        return nullptr;
    clip->m_input = input;
    if (avformat_find_stream_info(input, nullptr) < 0)
        return nullptr;

    // FFmpeg presents an embedded cover image as a video stream. It is discarded here, and the
    // clip is refused below if the cover is what the search picks.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream *st = input->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            st->discard = AVDISCARD_ALL;
    }
    clip->m_videoStream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (clip->m_videoStream < 0 ||
        (input->streams[clip->m_videoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
        !avcodec_find_decoder(input->streams[clip->m_videoStream]->codecpar->codec_id))
        return nullptr;
    // Naming the video stream as related prefers sound from the same programme. Sound without a
    // decoder counts as no sound.
    const int audio =
        av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, clip->m_videoStream, nullptr, 0);
    clip->m_audioStream =
        audio >= 0 && avcodec_find_decoder(input->streams[audio]->codecpar->codec_id) ? audio : -1;
    // Unused streams are discarded so that their packets don't have to pass through the read loop.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (int(i) != clip->m_videoStream && int(i) != clip->m_audioStream)
            input->streams[i]->discard = AVDISCARD_ALL;
    }

    // The container's duration counts in microseconds, the stream's in its own time base. An
    // unknown duration is negative and falls through; without a positive one no range could be
    // clamped, so the clip is refused.
    const AVStream *video = input->streams[clip->m_videoStream];
    if (input->duration > 0)
        clip->m_duration = double(input->duration) / AV_TIME_BASE;
    else if (video->duration > 0)
        clip->m_duration = double(video->duration) * av_q2d(video->time_base);
    if (!(clip->m_duration > 0))
        return nullptr;

    if (const uint8_t *matrix =
            av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // FFmpeg reports the angle counterclockwise, hence the minus. The floor term brings it to
        // between -0.9 and 359.1 degrees, so that 359.5 becomes -0.5 and rounds to 0, while -90
        // becomes 270. The final modulo turns a rounded 360 into 0. A matrix without a valid angle
        // leaves the rotation at 0.
        double theta = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (std::isfinite(theta)) {
            theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
            clip->m_rotation = int(90 * std::lround(theta / 90)) % 360;
        }
    }

    // The average rate suits clips with uneven frame times; the stream's base rate and then 25
    // stand in when it is unknown.
    AVRational rate = video->avg_frame_rate;
    if (!Valid(rate))
        rate = video->r_frame_rate;
    clip->m_frameRate = Valid(rate) ? rate : AVRational{25, 1};
    return clip;
}

bool MovieClip::setRange(double begin, double end)
{
    const int64_t durationUnits = llrint(m_duration * AV_TIME_BASE);
    // Infinite ends are refused too, not read as "up to the end". A refused range leaves the
    // previous m_begin and m_length as they were.
    if (!std::isfinite(begin) || !std::isfinite(end))
        return false;
    end = std::min(end, m_duration);
    begin = std::max(begin, 0.0);
    // A range from the start to within 0.2 s of the end is taken as the whole clip: of 10 s, 0 to
    // 9.85 keeps all 10.
    if (begin <= 0 && end >= m_duration - 0.2) {
        m_begin = 0;
        m_length = m_duration;
        return true;
    }
    // Works in whole microseconds, so that rounding can't carry the range past the duration. For a
    // 10 s clip, 8 to 12 becomes a begin of 8 and a length of 2.
    const int64_t start = int64_t(begin * AV_TIME_BASE);
    int64_t length = int64_t((end - begin) * AV_TIME_BASE);
    if (start + length > durationUnits)
        length = durationUnits - start;
    if (length <= 0 || start >= durationUnits)
        return false;
    m_begin = double(start) / AV_TIME_BASE;
    m_length = double(length) / AV_TIME_BASE;
    return true;
}

// The codec's pixel aspect goes before the container's, and without either the pixels count as
// square. A stored width of 1440 with an aspect of 4:3 gives 1920.
double MovieClip::pixelWidth() const
{
    const AVStream *st = m_input->streams[m_videoStream];
    AVRational aspect = st->codecpar->sample_aspect_ratio;
    if (!Valid(aspect))
        aspect = st->sample_aspect_ratio;
    const double width = st->codecpar->width;
    return Valid(aspect) ? width * aspect.num / aspect.den : width;
}

// At 90 and 270 degrees the stored height becomes the visible width: 1920x1080 turned by 90 shows
// as 1080x1920. The pixel aspect stays with the stored horizontal axis, so displayHeight() applies
// it in that case.
double MovieClip::displayWidth() const
{
    const bool sideways = m_rotation == 90 || m_rotation == 270;
    return sideways ? m_input->streams[m_videoStream]->codecpar->height : pixelWidth();
}

double MovieClip::displayHeight() const
{
    const bool sideways = m_rotation == 90 || m_rotation == 270;
    return sideways ? pixelWidth() : m_input->streams[m_videoStream]->codecpar->height;
}

bool MovieClip::decodeInto(MovieWriter &writer, double startSeconds)
{
    // The length is zero until setRange() has accepted a range.
    if (m_length <= 0)
        return false;
    // Must come before the first frame, since it sets the frame number from which the writer
    // counts this segment.
    writer.beginSegment(startSeconds);
    Pipeline pipeline(*this, writer);
    return pipeline.run();
}
