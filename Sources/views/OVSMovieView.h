// The album window's movie view: the picture of a MoviePlayer on black, kept in proportion,
// with a control bar (play, pause, elapsed and remaining time, the trim slider). Ten times a
// second it moves the slider and the labels with the movie, pauses more than half a second
// before the trim start and, past the trim end, pauses and calls the end handler. A click on
// the picture plays a paused movie and pauses a playing one. Main thread only.
#pragma once

#include "platform/ui/MoviePlayer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class PlayerSlider;
class QLabel;
class QToolButton;

class OVSMovieView : public QWidget
{
    Q_OBJECT
public:
    explicit OVSMovieView(QWidget *parent = nullptr);

    // The player whose picture and times are shown; null clears it (and stops the timer).
    void setMovie(MoviePlayer *player);
    MoviePlayer *movie() const { return player; }
    // Called when playback reaches the trim end or the movie's end while playing.
    void setEndHandler(std::function<void()> handler) { endHandler = std::move(handler); }

    void play();
    void pause();
    bool isPaused() const { return _paused; }
    void gotoBeginning();
    void gotoEnd();
    // Seconds.
    void trimLeftRight(double start, double end);
    void actionSeek();
    void refreshMovieTime();
    // Seconds.
    double currentTime() const;
    double duration() const;

    PlayerSlider *slider() const { return _slider; }
    QToolButton *buttonPlay() const { return _buttonPlay; }
    QToolButton *buttonPause() const { return _buttonPause; }
    QLabel *labelTimeElapsed() const { return _labelTimeElapsed; }
    QLabel *labelTimeRest() const { return _labelTimeRest; }
    QWidget *picture() const { return _picture; }
    QTimer &refreshTimer() { return timer; }

private:
    void didEndMovie();
    void setTime(double seconds);

    QPointer<MoviePlayer> player;
    QWidget *_picture = nullptr;
    QWidget *viewPlayer = nullptr;
    QToolButton *_buttonPlay = nullptr;
    QToolButton *_buttonPause = nullptr;
    PlayerSlider *_slider = nullptr;
    QLabel *_labelTimeElapsed = nullptr;
    QLabel *_labelTimeRest = nullptr;
    QTimer timer;
    bool _paused = false;
    std::function<void()> endHandler;
    QMetaObject::Connection endConnection;
    QMetaObject::Connection rangeConnection;
};

// A movie's picture on black, fitted and centred; a click goes to onClick.
class MoviePicture : public QWidget
{
    Q_OBJECT
public:
    explicit MoviePicture(QWidget *parent = nullptr);
    void setMovie(MoviePlayer *player);
    void setClickHandler(std::function<void()> handler) { onClick = std::move(handler); }
    // Where the frame goes in a rectangle: fitted in proportion, centred.
    static QRect frameRect(const QSize &frame, const QRect &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<MoviePlayer> player;
    QMetaObject::Connection frameConnection;
    std::function<void()> onClick;
};
