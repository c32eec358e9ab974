#include "platform/ui/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <utility>

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::tryFile(const QString &path)
{
    unload();
    // No audio output yet: telling whether the file is a sound needs none, and an output
    // made on a machine without a device crashes the backend.
    trying = std::make_unique<QMediaPlayer>();
    tryingPath = path;
    // A number, not the player's address: a later try's player may get the same address
    // while a call queued by this one is still on its way.
    const quint64 attempt = ++attempts;
    connect(trying.get(), &QMediaPlayer::mediaStatusChanged, this,
            [this, attempt](QMediaPlayer::MediaStatus status) { settle(attempt, status); });
    connect(trying.get(), &QMediaPlayer::errorOccurred, this,
            [this, attempt] { settle(attempt, QMediaPlayer::InvalidMedia); });
    trying->setSource(QUrl::fromLocalFile(path));
}

void SoundPlayer::settle(quint64 attempt, QMediaPlayer::MediaStatus status)
{
    if (!trying || attempt != attempts ||
        (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::InvalidMedia))
        return;
    disconnect(trying.get(), nullptr, this, nullptr);
    const bool usable = status == QMediaPlayer::LoadedMedia && trying->hasAudio();
    if (usable) {
        loaded = std::move(trying);
        loadedPath = tryingPath;
    } else {
        // Deleted once the signal that brought us here has returned.
        trying.release()->deleteLater();
    }
    const QString path = std::exchange(tryingPath, QString());
    emit tried(usable, path);
}

void SoundPlayer::unload()
{
    if (trying) {
        disconnect(trying.get(), nullptr, this, nullptr);
        trying.release()->deleteLater();
        tryingPath.clear();
    }
    if (loaded)
        loaded->stop();
    output.reset();
    // A handler of tried() may let go of the sound while the signal that loaded it, sent by
    // this very player, is still on its way back.
    if (loaded)
        loaded.release()->deleteLater();
    loadedPath.clear();
}

SoundPlayer::Playback SoundPlayer::play()
{
    if (!loaded)
        return Playback::NotLoaded;
    if (QMediaDevices::audioOutputs().isEmpty())
        return Playback::NoAudioOutput;
    if (!output) {
        output = std::make_unique<QAudioOutput>();
        loaded->setAudioOutput(output.get());
    }
    if (!isPlaying())
        loaded->play();
    return Playback::Playing;
}

void SoundPlayer::stop()
{
    if (loaded)
        loaded->stop();
}

bool SoundPlayer::isPlaying() const
{
    return loaded && loaded->playbackState() == QMediaPlayer::PlayingState;
}
