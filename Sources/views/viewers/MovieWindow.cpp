/*
 * Plays one movie with a MoviePlayer and keeps the button, the slider and the picture in step with
 * it. setFilePath loads the movie, and loadMovie sizes the window from what the player reports.
 * From then on togglePlay switches between playing and paused, and a timer that runs during play
 * moves the slider through followPosition. The picture widget holds a bare pointer to the player
 * the window owns, so it is detached before the player unloads or is destroyed.
 */
#include "views/viewers/MovieWindow.h"

#include "platform/ui/MoviePlayer.h"
#include "views/OVSMovieView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kBarHeight = 16;
constexpr double kNarrowest = 250;

} // namespace

MovieWindow::MovieWindow(std::unique_ptr<MoviePlayer> player, QWidget *parent)
    : QWidget(parent, Qt::Window), _player(player ? std::move(player) : MoviePlayer::create())
{
    setObjectName(QStringLiteral("MovieWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    _movieView = new QWidget(this);
    _movieView->setObjectName(QStringLiteral("movieView"));
    auto *layout = new QVBoxLayout(_movieView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    picture = new MoviePicture(_movieView);
    picture->setClickHandler([this] { togglePlay(); });
    layout->addWidget(picture, 1);
    auto *bar = new QWidget(_movieView);
    bar->setFixedHeight(kBarHeight);
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(2);
    _buttonPlay = new QToolButton(bar);
    _buttonPlay->setObjectName(QStringLiteral("buttonPlay"));
    _buttonPlay->setFixedSize(kBarHeight + 4, kBarHeight);
    _buttonPlay->setIconSize(QSize(12, 12));
    _buttonPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    _buttonPlay->setAutoRaise(true);
    connect(_buttonPlay, &QToolButton::clicked, this, &MovieWindow::togglePlay);
    position = new QSlider(Qt::Horizontal, bar);
    position->setObjectName(QStringLiteral("sliderPosition"));
    position->setFixedHeight(kBarHeight);
    // sliderMoved comes from the user's dragging and not from setValue, so the timer's updates do
    // not seek the player back to where it already is.
    connect(position, &QSlider::sliderMoved, this, [this](int ms) { _player->setPosition(ms); });
    row->addWidget(_buttonPlay);
    row->addWidget(position, 1);
    layout->addWidget(bar);
    // Hidden until a movie has loaded; after a failed first load the window is plain black.
    _movieView->hide();

    ticker = new QTimer(this);
    ticker->setInterval(100);
    connect(ticker, &QTimer::timeout, this, &MovieWindow::followPosition);
    // Runs when the movie reaches its end by itself. The last followPosition makes up for the
    // stopped timer, which could leave the slider up to 100 ms behind.
    connect(_player.get(), &MoviePlayer::movieEnded, this, [this] {
        _buttonPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        ticker->stop();
        followPosition();
    });
}

MovieWindow::~MovieWindow()
{
    // The picture is a child widget and is deleted by QWidget's destructor, after the _player
    // member is already gone, so it has to let go of the player here.
    picture->setMovie(nullptr);
}

QSizeF MovieWindow::getMovieSize(const QSize &natural)
{
    const double w = natural.width(), h = natural.height();
    if (w <= 0 || h <= 0)
        return QSizeF(kNarrowest, 0);
    // Keeps the proportions: 200 x 100 has the ratio 2 and becomes 250 x 125. The test above has
    // ruled out a zero height, so the division is defined.
    if (w < kNarrowest)
        return QSizeF(kNarrowest, kNarrowest / (w / h));
    return QSizeF(w, h);
}

QRectF MovieWindow::movieViewFrame(const QSizeF &movie)
{
    // For a 320 x 240 movie the frame is 320 x 256 at (6, 34), the 16 extra being the control bar.
    // The content is 332 x 296, which leaves 6 at the left, right and top and 34 below. These
    // numbers and those in contentSize depend on each other, so change them together.
    return QRectF(6, 34, movie.width(), movie.height() + kBarHeight);
}

QSizeF MovieWindow::contentSize(const QSizeF &movie)
{
    return QSizeF(movie.width() + 12, movie.height() + 56);
}

void MovieWindow::setFilePath(const QString &path)
{
    strFilePath = path;
    if (!loadMovie(path))
        QApplication::beep();
}

bool MovieWindow::loadMovie(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The size and the duration below come from the player, so loading comes first. When it fails,
    // the window's size and title stay as they were.
    if (!_player->load(path))
        return false;
    const QSizeF movie = getMovieSize(_player->displaySize());
    const QRectF frame = movieViewFrame(movie);
    const QSizeF content = contentSize(movie);
    const QSize contentPixels(qRound(content.width()), qRound(content.height()));
    // The frame is measured from the content's bottom edge; Qt measures from the top.
    _movieView->setGeometry(qRound(frame.x()),
                            qRound(content.height() - frame.y() - frame.height()),
                            qRound(frame.width()), qRound(frame.height()));
    setFixedSize(contentPixels);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    picture->setMovie(_player.get());
    // The slider counts milliseconds in an int, so a duration beyond INT_MAX (nearly 25 days) is
    // cut to it instead of overflowing; followPosition cuts the position in the same way.
    position->setRange(0, int(std::min<qint64>(_player->duration(), INT_MAX)));
    position->setValue(0);
    _movieView->show();
    setWindowTitle(QFileInfo(path).fileName());
    return true;
}

void MovieWindow::togglePlay()
{
    if (!_player->isLoaded())
        return;
    if (_player->isPlaying()) {
        _player->pause();
        ticker->stop();
        _buttonPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        return;
    }
    // Play after the end starts over from the beginning. With a duration of 0 the test is skipped,
    // as position 0 would already count as the end.
    if (_player->duration() > 0 && _player->position() >= _player->duration())
        _player->setPosition(0);
    _player->play();
    ticker->start();
    _buttonPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
}

void MovieWindow::followPosition()
{
    // While the user holds the slider, an update would pull it away from the mouse.
    if (!position->isSliderDown())
        position->setValue(int(std::min<qint64>(_player->position(), INT_MAX)));
}

void MovieWindow::closeEvent(QCloseEvent *event)
{
    // The order matters: the timer stops asking for positions, and the picture drops the player
    // before the movie is unloaded, so it cannot paint from one that is gone.
    ticker->stop();
    _player->pause();
    picture->setMovie(nullptr);
    _player->unload();
    event->accept();
}
