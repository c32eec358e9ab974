// Plays one movie file: seek, play, pause, a range whose end pauses playback and signals, and
// the frame to show as an image our views paint. The abstract face lets views and tests use
// a stand-in; QtMoviePlayer is the one user of Qt Multimedia, over its FFmpeg backend. Times
// in milliseconds. Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

class MoviePlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the file is not a movie that can be decoded (nothing else changes).
    virtual bool load(const QString &path) = 0;
    virtual void unload() = 0;
    virtual bool isLoaded() const = 0;
    virtual QString path() const = 0;

    virtual qint64 duration() const = 0; // 0 when unknown
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;

    // Playback pauses on reaching end and rangeEnded follows; 0 means the movie's own end.
    virtual void setRangeEnd(qint64 end) = 0;

    // The picture at the position, turned and sized as displayed; null without one.
    virtual QImage currentFrame() const = 0;
    virtual QSize displaySize() const = 0;

    // The real player.
    static std::unique_ptr<MoviePlayer> create(QObject *parent = nullptr);

signals:
    void frameChanged();
    void rangeEnded();
    // The movie played to its own end.
    void movieEnded();
};
