/*
 * Plays a movie with QMediaPlayer and keeps the picture to show as a QImage. Pictures come from
 * two sources: the video sink during playback, and MovieFile, which decodes a still after loading
 * or a paused seek. Both end in frameImage followed by frameChanged, so a view needs only that
 * signal and currentFrame. The open MovieFile also marks that a movie is loaded; without it, play,
 * pause and seeking do nothing.
 */
#include "platform/ui/MoviePlayer.h"

#include "platform/MovieFile.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTransform>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtMoviePlayer : public MoviePlayer
{
public:
    explicit QtMoviePlayer(QObject *parent) : MoviePlayer(parent)
    {
        player = new QMediaPlayer(this);
        sink = new QVideoSink(this);
        player->setVideoSink(sink);
        // Without a device an audio output crashes the backend on a clip with sound.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            audio = new QAudioOutput(this);
            player->setAudioOutput(audio);
        }
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            // An invalid frame is skipped, so the last good picture stays.
            if (!frame.isValid())
                return;
            frameImage = turned(frame.toImage());
            emit frameChanged();
        });
        connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            // The end is noticed only when a position is reported, so playback can run slightly
            // past it: with an end of 5000 and reports at 4960 and 5010, it pauses at 5010. The
            // test for playing keeps a paused seek beyond the end from emitting rangeEnded.
            if (rangeEnd > 0 && ms >= rangeEnd &&
                player->playbackState() == QMediaPlayer::PlayingState) {
                player->pause();
                emit rangeEnded();
            }
        });
        connect(player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::EndOfMedia)
                        emit movieEnded();
                });
    }

    bool load(const QString &path) override
    {
        // Opened in a separate object first, so a file that cannot be read leaves the current
        // movie loaded. unload() clears the member, so the new one is moved in only after it.
        auto facts = std::make_unique<MovieFile>();
        if (!facts->open(path))
            return false;
        unload();
        file = std::move(facts);
        filePath = path;
        rangeEnd = 0;
        player->setSource(QUrl::fromLocalFile(path));
        paintStill(0);
        return true;
    }

    void unload() override
    {
        player->stop();
        player->setSource(QUrl());
        file.reset();
        filePath.clear();
        frameImage = QImage();
        rangeEnd = 0;
        // Sent with a null image, so that a view clears its picture. load() passes through here
        // too, before its own first still.
        emit frameChanged();
    }

    bool isLoaded() const override { return bool(file); }
    QString path() const override { return filePath; }

    // MovieFile counts in seconds, the player in milliseconds: 12.5 becomes 12500.
    qint64 duration() const override { return file ? qint64(file->duration() * 1000.0) : 0; }

    qint64 position() const override { return file ? player->position() : 0; }

    void setPosition(qint64 ms) override
    {
        if (!file)
            return;
        player->setPosition(ms);
        // A paused seek may bring no new frame (H.264 after the first): decode it ourselves.
        if (!isPlaying())
            paintStill(ms);
    }

    void play() override
    {
        if (file)
            player->play();
    }
    void pause() override
    {
        if (file)
            player->pause();
    }
    bool isPlaying() const override
    {
        return player->playbackState() == QMediaPlayer::PlayingState;
    }

    // Set it after load, which resets it to 0, meaning no end. Pausing and seeking leave it in
    // place.
    void setRangeEnd(qint64 end) override { rangeEnd = end; }

    QImage currentFrame() const override { return frameImage; }
    QSize displaySize() const override { return file ? file->displaySize() : QSize(); }

private:
    // Frames arrive unrotated at the coded size.
    QImage turned(const QImage &image) const
    {
        if (!file || image.isNull())
            return image;
        QImage out = image;
        // The turn comes before the size check because displaySize is the size as shown: a
        // 1920x1080 frame with rotation 90 becomes 1080x1920 and then needs no scaling.
        if (const int rotation = file->rotation())
            out = out.transformed(QTransform().rotate(rotation));
        const QSize shown = file->displaySize();
        if (shown.isValid() && out.size() != shown)
            out = out.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return out;
    }

    // Needs an open file, which both callers ensure. If no still can be decoded, the previous
    // picture stays and no signal is sent.
    void paintStill(qint64 ms)
    {
        const QImage still = file->frameAt(double(ms) / 1000.0);
        if (still.isNull())
            return;
        frameImage = still;
        emit frameChanged();
    }

    QMediaPlayer *player = nullptr;
    QVideoSink *sink = nullptr;
    // Stays null when no audio device was present at construction; the movie then plays without
    // sound.
    QAudioOutput *audio = nullptr;
    std::unique_ptr<MovieFile> file;
    QString filePath;
    qint64 rangeEnd = 0;
    QImage frameImage;
};

} // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::create(QObject *parent)
{
    return std::make_unique<QtMoviePlayer>(parent);
}
