#include "platform/MovieFile.h"

#include "platform/FfmpegHandles.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace {

// A damaged file must not keep the decoder reading forever.
constexpr int MaxPacketsPerFrame = 20000;

using FfmpegHandles::FramePtr;
using FfmpegHandles::PacketPtr;

} // namespace

struct MovieFile::State
{
    PackageFile file; // held open while FFmpeg reads it through its /proc name
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    int stream = -1;
    int rotation = 0;
    QSize stored;  // the coded picture with the sample aspect ratio applied
    QSize display; // stored, turned by the rotation
    double duration = 0;

    ~State()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

MovieFile::MovieFile() = default;
MovieFile::~MovieFile() = default;

bool MovieFile::isOpen() const
{
    return d != nullptr;
}

void MovieFile::close()
{
    d.reset();
}

bool MovieFile::open(const FileSource &path)
{
    close();
    FfmpegHandles::quietLog();
    auto state = std::make_unique<State>();
    state->file = PackageFile::open(path);
    if (!state->file.isOpen())
        return false;
    // The name is the checked file's descriptor and nothing else: no protocol prefix taken
    // from it, and a playlist inside the file may not reach out to the network.
    const QByteArray url = "file:" + QFile::encodeName(state->file.descriptorPath());
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&state->format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened != 0)
        return false;
    if (avformat_find_stream_info(state->format, nullptr) < 0)
        return false;
    const AVCodec *decoder = nullptr;
    state->stream = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0 || !decoder)
        return false;
    AVStream *st = state->format->streams[state->stream];
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, st->codecpar) < 0)
        return false;
    // A frame in the middle of a group takes every frame from the key frame before it: decoded
    // on one thread (the library's default), a seek in a 1080p clip waits for a few hundred of
    // them in turn. As many threads as the machine has, as the ffmpeg program takes.
    state->codec->thread_count = 0;
    if (avcodec_open2(state->codec, decoder, nullptr) < 0)
        return false;

    int width = st->codecpar->width;
    const int height = st->codecpar->height;
    const AVRational sar = av_guess_sample_aspect_ratio(state->format, st, nullptr);
    if (sar.num > 0 && sar.den > 0)
        width = int(double(width) * sar.num / sar.den);
    state->stored = QSize(width, height);

    if (const uint8_t *matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // The matrix turns counter-clockwise; the picture is shown turned clockwise by its
        // negation.
        const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (std::isfinite(ccw)) {
            const int quarter = int(std::lround(-ccw / 90.0));
            state->rotation = ((quarter % 4) + 4) % 4 * 90;
        }
    }
    state->display = state->rotation % 180 ? state->stored.transposed() : state->stored;

    if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0)
        state->duration = double(state->format->duration) / AV_TIME_BASE;
    else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        state->duration = double(st->duration) * av_q2d(st->time_base);
    d = std::move(state);
    return true;
}

double MovieFile::duration() const
{
    return d ? d->duration : 0;
}

QSize MovieFile::displaySize() const
{
    return d ? d->display : QSize();
}

int MovieFile::rotation() const
{
    return d ? d->rotation : 0;
}

QList<QPair<QString, QString>> MovieFile::metadataItems() const
{
    QList<QPair<QString, QString>> items;
    if (!d)
        return items;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(d->format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        items.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});
    return items;
}

namespace {

QImage toImage(const AVFrame *frame, QSize size)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0 || size.isEmpty())
        return {};
    SwsContext *sws =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                       size.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    QImage image(size, QImage::Format_RGB32);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows =
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return rows > 0 ? image : QImage();
}

} // namespace

QImage MovieFile::frameAt(double seconds)
{
    if (!d)
        return {};
    AVStream *st = d->format->streams[d->stream];
    const double base = av_q2d(st->time_base);
    if (base <= 0)
        return {};
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t target = start + int64_t(std::max(0.0, seconds) / base);
    if (av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(d->format, d->stream, start, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(d->codec);

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr best(av_frame_alloc());
    bool haveBest = false;
    bool done = false;
    bool draining = false;
    // The frame shown at the time is the last one that starts at or before it.
    auto take = [&]() {
        while (!done && avcodec_receive_frame(d->codec, frame.get()) == 0) {
            int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = frame->pts;
            if (pts != AV_NOPTS_VALUE && pts > target && haveBest) {
                done = true;
            } else {
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), frame.get());
                haveBest = true;
                if (pts != AV_NOPTS_VALUE && pts >= target)
                    done = true;
            }
            av_frame_unref(frame.get());
        }
    };
    for (int packets = 0; !done && packets < MaxPacketsPerFrame; ++packets) {
        const int read = av_read_frame(d->format, packet.get());
        if (read < 0) {
            if (!draining) {
                draining = true;
                avcodec_send_packet(d->codec, nullptr);
                take();
            }
            break;
        }
        if (packet->stream_index == d->stream && avcodec_send_packet(d->codec, packet.get()) >= 0)
            take();
        av_packet_unref(packet.get());
    }
    if (!haveBest)
        return {};
    QImage image = toImage(best.get(), d->stored);
    if (!image.isNull() && d->rotation != 0)
        image = image.transformed(QTransform().rotate(d->rotation));
    return image;
}
