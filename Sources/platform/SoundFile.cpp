/*
 * Re-encodes a sound file as MP3 in memory, in one pass. Packets read from the file go to the
 * decoder, decoded frames through the resampler into a sample queue, and the queue is cut into the
 * fixed frames the MP3 encoder wants, whose packets are appended to the result. Each packet's
 * sound is carried through these stages before the next is read, and at the end the stages are
 * flushed in the same order. open() must succeed before run(), and a Transcoder serves one file.
 */
#include "platform/SoundFile.h"

#include "platform/FfmpegHandles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr qint64 kMaxSeconds = 4 * 3600;

using FfmpegHandles::FramePtr;
using FfmpegHandles::PacketPtr;

// One conversion: the source's decoder, the resampler into the encoder's form, and a queue
// that cuts the resampled sound into the encoder's frames.
class Transcoder
{
public:
    // Also runs after an open() that gave up half way: FFmpeg's freeing calls accept a pointer
    // that is still null.
    ~Transcoder()
    {
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    bool open(const QString &path, int sampleRate);
    bool run();

    QByteArray mp3;
    QString error;

private:
    bool decodeSent();
    bool resample(const uint8_t *const *input, int count);
    bool encodeQueued(bool all);
    bool encode(AVFrame *frame);

    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    AVCodecContext *encoder = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    int stream = -1;
    int frameSize = 0;
    // Samples per channel resampled so far; it does not go down as the queue is emptied, and the
    // length limit is measured by it.
    qint64 queuedSamples = 0;
    qint64 maxSamples = 0;
    int64_t nextPts = 0;
    PacketPtr packet{av_packet_alloc()};
    PacketPtr encoded{av_packet_alloc()};
    FramePtr decoded{av_frame_alloc()};
};

bool Transcoder::open(const QString &path, int sampleRate)
{
    // The name is a file and nothing else: no protocol prefix taken from it, and a playlist
    // inside the file may not reach out to the network.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(format, nullptr) < 0) {
        error = QStringLiteral("is not a sound file FFmpeg reads");
        return false;
    }
    const AVCodec *source = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &source, 0);
    if (stream < 0 || !source) {
        error = QStringLiteral("holds no sound FFmpeg decodes");
        return false;
    }
    decoder = avcodec_alloc_context3(source);
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder, source, nullptr) < 0 || decoder->sample_rate <= 0 ||
        decoder->ch_layout.nb_channels <= 0) {
        error = QStringLiteral("holds no sound FFmpeg decodes");
        return false;
    }

    const AVCodec *lame = avcodec_find_encoder_by_name("libmp3lame");
    if (!lame)
        lame = avcodec_find_encoder(AV_CODEC_ID_MP3);
    encoder = lame ? avcodec_alloc_context3(lame) : nullptr;
    if (!encoder) {
        error = QStringLiteral("cannot be encoded: FFmpeg has no MP3 encoder");
        return false;
    }
    // A mono source stays mono at 64 kbit/s; two or more channels, six for instance, become stereo
    // at 128 kbit/s.
    const int channels = decoder->ch_layout.nb_channels >= 2 ? 2 : 1;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->sample_rate = sampleRate;
    encoder->sample_fmt = lame->sample_fmts ? lame->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    encoder->bit_rate = channels == 2 ? 128000 : 64000;
    encoder->time_base = {1, sampleRate};
    // The encoder sets frame_size when it opens. Zero must be refused, for encodeQueued() would
    // then find a full frame in an empty queue and never end.
    if (avcodec_open2(encoder, lame, nullptr) < 0 || encoder->frame_size <= 0) {
        error = QStringLiteral("cannot be encoded as MP3");
        return false;
    }
    frameSize = encoder->frame_size;
    maxSamples = kMaxSeconds * sampleRate;

    // Some files give a channel count without saying which speakers they are for; the default
    // layout for that count is used then. A copied layout may own memory, hence the uninit below.
    AVChannelLayout input{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&input, &decoder->ch_layout);
    const int made =
        swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, sampleRate,
                            &input, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, channels, frameSize * 4);
    if (made < 0 || swr_init(resampler) < 0 || !fifo || !packet || !encoded || !decoded) {
        error = QStringLiteral("cannot be resampled");
        return false;
    }
    return true;
}

bool Transcoder::run()
{
    // The limit is tested between packets, so the result may run over by what the last one holds.
    while (queuedSamples < maxSamples && av_read_frame(format, packet.get()) >= 0) {
        bool ok = true;
        // A damaged packet is skipped, as players do.
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet.get()) >= 0)
            ok = decodeSent();
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    // A null packet tells the decoder that no more comes, and it gives up the frames it held back.
    if (avcodec_send_packet(decoder, nullptr) >= 0 && !decodeSent())
        return false;
    // The order matters: the resampler's tail goes into the queue, the queue's rest into the
    // encoder, and only then is the encoder told to finish.
    if (!resample(nullptr, 0) || !encodeQueued(true) || !encode(nullptr))
        return false;
    if (mp3.isEmpty())
        error = QStringLiteral("holds no sound FFmpeg decodes");
    return !mp3.isEmpty();
}

bool Transcoder::decodeSent()
{
    // Takes frames until the decoder wants more input, so that the next packet is not refused
    // because output is still waiting.
    for (;;) {
        const int received = avcodec_receive_frame(decoder, decoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received == AVERROR_INVALIDDATA)
            continue;
        if (received < 0) {
            error = QStringLiteral("cannot be decoded");
            return false;
        }
        const bool ok =
            resample(decoded->extended_data, decoded->nb_samples) && encodeQueued(false);
        av_frame_unref(decoded.get());
        if (!ok)
            return false;
    }
}

bool Transcoder::resample(const uint8_t *const *input, int count)
{
    // An upper bound that counts the samples the resampler still holds; with a count of 0 it
    // covers just that tail.
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0)
        return room == 0;
    uint8_t **buffer = nullptr;
    if (av_samples_alloc_array_and_samples(&buffer, nullptr, encoder->ch_layout.nb_channels, room,
                                           encoder->sample_fmt, 0) < 0) {
        error = QStringLiteral("cannot be resampled");
        return false;
    }
    const int made =
        swr_convert(resampler, buffer, room, const_cast<const uint8_t **>(input), count);
    // Nothing made is no failure: the resampler may keep a short input until more comes.
    const bool ok =
        made >= 0 &&
        (made == 0 || av_audio_fifo_write(fifo, reinterpret_cast<void **>(buffer), made) == made);
    // All channels share the one block at buffer[0]; buffer itself is only the array of pointers
    // into it, so both are freed, the block first.
    av_freep(&buffer[0]);
    av_freep(&buffer);
    if (!ok)
        error = QStringLiteral("cannot be resampled");
    else
        queuedSamples += made;
    return ok;
}

// Whole frames go to the encoder; at the end the last part too, filled up with silence.
bool Transcoder::encodeQueued(bool all)
{
    // With frames of 1152 and 2500 samples queued, two frames go and 196 samples stay; at the end
    // those 196 go out with 956 samples of silence.
    while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
        const int count = std::min(av_audio_fifo_size(fifo), frameSize);
        FramePtr frame(av_frame_alloc());
        if (!frame || av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0)
            return false;
        frame->nb_samples = frameSize;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (av_frame_get_buffer(frame.get(), 0) < 0 ||
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), count) != count)
            return false;
        if (count < frameSize)
            av_samples_set_silence(frame->extended_data, count, frameSize - count,
                                   encoder->ch_layout.nb_channels, encoder->sample_fmt);
        // The time base is one sample, so with a frameSize of 1152 the frames start at 0, 1152,
        // 2304 and so on.
        frame->pts = nextPts;
        nextPts += frameSize;
        if (!encode(frame.get()))
            return false;
    }
    return true;
}

// A null frame ends the stream: the encoder then yields its delayed packets until it reports the
// end, and takes no further frame.
bool Transcoder::encode(AVFrame *frame)
{
    if (avcodec_send_frame(encoder, frame) < 0) {
        error = QStringLiteral("cannot be encoded as MP3");
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_packet(encoder, encoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            error = QStringLiteral("cannot be encoded as MP3");
            return false;
        }
        mp3.append(reinterpret_cast<const char *>(encoded->data), encoded->size);
        av_packet_unref(encoded.get());
    }
}

} // namespace

namespace SoundFile {

QByteArray toMp3(const QString &path, int sampleRate, QString *error)
{
    FfmpegHandles::quietLog();
    Transcoder transcoder;
    const bool ok = transcoder.open(path, sampleRate) && transcoder.run();
    // Cleared on success, so an old message in the caller's string does not linger.
    if (error)
        *error = ok ? QString() : transcoder.error;
    return ok ? transcoder.mp3 : QByteArray();
}

} // namespace SoundFile
