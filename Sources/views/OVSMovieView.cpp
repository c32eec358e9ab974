/*
 * Times flow two ways here: a 100 ms timer copies the player's position into the slider and
 * labels, while slider moves and the jump methods go through setTime to the player. This class
 * reckons in seconds as doubles and converts to the player's whole milliseconds at the boundary.
 * The _paused flag is the view's own state, set by play and pause, and it decides whether trim
 * marks are tested and an end is reported. An end can be noticed by the timer or by the player's
 * signals, and whichever comes first pauses, which silences the other.
 */
#include "views/OVSMovieView.h"

#include "platform/Resources.h"
#include "platform/ui/MoviePlayer.h"
#include "store/CommonFunctions.h"
#include "views/PlayerSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

MoviePicture::MoviePicture(QWidget *parent) : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent must cover the whole widget; its black
    // fill does that even without a player.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);
}

void MoviePicture::setMovie(MoviePlayer *movie)
{
    // Without this, a replaced player that still lives would keep repainting the widget.
    disconnect(frameConnection);
    player = movie;
    if (movie)
        frameConnection =
            connect(movie, &MoviePlayer::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

QRect MoviePicture::frameRect(const QSize &frame, const QRect &area)
{
    if (frame.isEmpty() || area.isEmpty())
        return QRect();
    // Small frames are enlarged too. A 1920 x 1080 frame in an 800 x 600 area becomes 800 x 450,
    // placed 75 pixels down.
    const QSize size = frame.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

void MoviePicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!player)
        return;
    // A null image has size 0 x 0, for which frameRect returns an empty rectangle, leaving plain
    // black.
    const QImage frame = player->currentFrame();
    const QRect target = frameRect(frame.size(), rect());
    if (!target.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame);
    }
}

void MoviePicture::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onClick)
        onClick();
}

OVSMovieView::OVSMovieView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *picture = new MoviePicture(this);
    picture->setObjectName(QStringLiteral("moviePicture"));
    picture->setClickHandler([this] {
        if (_paused)
            play();
        else
            pause();
    });
    _picture = picture;
    layout->addWidget(picture, 1);

    viewPlayer = new QWidget(this);
    auto *bar = new QHBoxLayout(viewPlayer);
    bar->setContentsMargins(6, 2, 6, 2);
    _buttonPlay = new QToolButton(viewPlayer);
    _buttonPlay->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
    _buttonPlay->setToolTip(LocalizedString(QStringLiteral("VideoPlay")));
    _buttonPause = new QToolButton(viewPlayer);
    _buttonPause->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-pause")));
    _buttonPause->setToolTip(LocalizedString(QStringLiteral("VideoPause")));
    _buttonPause->hide();
    _labelTimeElapsed = new QLabel(viewPlayer);
    _slider = new PlayerSlider(viewPlayer);
    _labelTimeRest = new QLabel(viewPlayer);
    for (QWidget *w : {static_cast<QWidget *>(_buttonPlay), static_cast<QWidget *>(_buttonPause),
                       static_cast<QWidget *>(_labelTimeElapsed)})
        bar->addWidget(w);
    bar->addWidget(_slider, 1);
    bar->addWidget(_labelTimeRest);
    layout->addWidget(viewPlayer);

    connect(_buttonPlay, &QToolButton::clicked, this, &OVSMovieView::play);
    connect(_buttonPause, &QToolButton::clicked, this, &OVSMovieView::pause);
    connect(_slider, &QSlider::sliderMoved, this, [this] { actionSeek(); });
    // Qt emits actionTriggered before the slider's value changes, so the seek is queued to read
    // the new value afterwards. Drags are left out because sliderMoved already handles them.
    connect(_slider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(
                this, [this] { actionSeek(); }, Qt::QueuedConnection);
    });
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, &OVSMovieView::refreshMovieTime);
}

void OVSMovieView::setMovie(MoviePlayer *movie)
{
    disconnect(endConnection);
    disconnect(rangeConnection);
    player = movie;
    static_cast<MoviePicture *>(_picture)->setMovie(movie);
    // Stopped before the null test, so that clearing the movie leaves no timer running.
    timer.stop();
    if (!movie)
        return;
    endConnection = connect(movie, &MoviePlayer::movieEnded, this, &OVSMovieView::didEndMovie);
    rangeConnection = connect(movie, &MoviePlayer::rangeEnded, this, &OVSMovieView::didEndMovie);
    _slider->setMinimum(0);
    _slider->setMaximum(int(movie->duration()));
    // Replaces the previous movie's trim marks with the whole length of this one.
    trimLeftRight(0, duration());
    refreshMovieTime();
    timer.start();
}

double OVSMovieView::currentTime() const
{
    return player ? double(player->position()) / 1000.0 : 0;
}

double OVSMovieView::duration() const
{
    return player ? double(player->duration()) / 1000.0 : 0;
}

void OVSMovieView::setTime(double seconds)
{
    if (player)
        player->setPosition(qint64(std::trunc(seconds * 1000.0)));
}

void OVSMovieView::play()
{
    if (!player)
        return;
    const double t = currentTime();
    const double start = _slider->startValue(), end = _slider->endValue();
    // A negative mark counts as unset. With marks at 2 and 8, playing from 8 or from 1 restarts at
    // 2, while playing from 5 carries on.
    if ((start >= 0 && start > t) || (end >= 0 && t >= end))
        gotoBeginning();
    _buttonPlay->hide();
    _buttonPause->show();
    player->play();
    _paused = false;
}

void OVSMovieView::pause()
{
    _buttonPause->hide();
    _buttonPlay->show();
    if (player)
        player->pause();
    _paused = true;
}

void OVSMovieView::gotoBeginning()
{
    const double start = _slider->startValue();
    setTime(0 < start && start < _slider->doubleMaximum() ? start : 0);
}

void OVSMovieView::gotoEnd()
{
    const double end = _slider->endValue();
    if (0 < end && end < _slider->doubleMaximum()) {
        // Pausing matters here: if playback ran on past the mark, the end handler could be called
        // for a mere jump.
        setTime(end);
        pause();
    } else {
        setTime(duration());
    }
}

void OVSMovieView::trimLeftRight(double start, double end)
{
    _slider->setStartValue(start, end);
    // The player stops at the end mark itself, closer than the refresh can.
    if (player)
        player->setRangeEnd(end >= 0 && end < duration() ? qint64(std::trunc(end * 1000.0)) : 0);
}

void OVSMovieView::actionSeek()
{
    setTime(_slider->doubleValue());
}

void OVSMovieView::refreshMovieTime()
{
    if (!player)
        return;
    const double t = currentTime();
    _slider->setDoubleValue(t);
    _labelTimeElapsed->setText(GetDurationShortString(int(std::trunc(t))));
    // Both labels truncate separately: at 3.4 of 10 seconds they stand for 3 and 6.
    _labelTimeRest->setText(GetDurationShortString(int(std::trunc(_slider->doubleMaximum() - t))));
    // The slider and labels above are refreshed even when paused, so a seek still shows; the marks
    // count only during playback.
    if (_paused)
        return;
    const double start = _slider->startValue(), end = _slider->endValue();
    // The half second tolerates a position slightly early: with a start of 5, playback at 4.6
    // continues and at 4.4 pauses, without calling the end handler.
    if (start >= 0 && start > t + 0.5) {
        pause();
    } else if (end >= 0 && t > end) {
        // Pausing comes before the handler, so a handler that starts playback again is not undone.
        pause();
        if (endHandler)
            endHandler();
    }
}

void OVSMovieView::didEndMovie()
{
    if (_paused)
        return;
    // The player stopped by itself; the refresh must not report this end a second time.
    pause();
    if (endHandler)
        endHandler();
}
