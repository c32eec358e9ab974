// One sound file heard on demand (the movie sheet's music). Trying a file and playing it fail
// for different reasons, told apart: a file Qt Multimedia cannot decode as a sound is refused
// when tried, while a machine with no audio output still loads it and is only refused when it
// is played. Each try has a player of its own, so a refused try's late signals reach nobody.
// Main thread only.
#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <memory>

class QAudioOutput;

class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    enum class Playback { Playing, NotLoaded, NoAudioOutput };

    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Lets go of any sound and starts trying path; tried() follows once, unless another try
    // or unload() comes first.
    void tryFile(const QString &path);
    bool isTrying() const { return trying != nullptr; }
    bool isLoaded() const { return loaded != nullptr; }
    QString path() const { return loadedPath; }
    void unload();

    // Nothing starts on a machine without an audio output.
    Playback play();
    void stop();
    bool isPlaying() const;

signals:
    void tried(bool loaded, const QString &path);

private:
    void settle(quint64 attempt, QMediaPlayer::MediaStatus status);

    std::unique_ptr<QMediaPlayer> trying;
    QString tryingPath;
    quint64 attempts = 0; // the number of the try under way
    std::unique_ptr<QMediaPlayer> loaded;
    std::unique_ptr<QAudioOutput> output;
    QString loadedPath;
};
