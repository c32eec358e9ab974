// The window of a movie document: the movie on black with a 16-pixel control bar (play and
// pause, the position), sized to the movie's picture as displayed and placed at the top left
// of the main screen. Closing stops the movie and lets it go. Deletes itself when closed;
// main thread only.
#pragma once

#include "platform/ui/MoviePlayer.h"

#include <QSizeF>
#include <QString>
#include <QWidget>
#include <memory>

class MoviePicture;

class QSlider;
class QTimer;
class QToolButton;

class MovieWindow : public QWidget
{
    Q_OBJECT
public:
    // The player defaults to the real one.
    explicit MovieWindow(std::unique_ptr<MoviePlayer> player = {}, QWidget *parent = nullptr);
    ~MovieWindow() override;

    // Keeps the path and loads the movie from it; the computer beeps when that fails.
    void setFilePath(const QString &path);
    QString filePath() const { return strFilePath; }
    bool loadMovie(const QString &path);

    // The picture's size in the window: a movie narrower than 250 is shown 250 wide, in
    // proportion; one without a picture (a zero side) gets a bare bar 250 wide.
    static QSizeF getMovieSize(const QSize &natural);
    // The movie view's frame (y up, in the content) and the content size for a movie size.
    static QRectF movieViewFrame(const QSizeF &movie);
    static QSizeF contentSize(const QSizeF &movie);

    QWidget *movieView() const { return _movieView; }
    MoviePlayer *player() const { return _player.get(); }
    QToolButton *buttonPlay() const { return _buttonPlay; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void togglePlay();
    void followPosition();

    std::unique_ptr<MoviePlayer> _player;
    QString strFilePath;
    QWidget *_movieView = nullptr;
    MoviePicture *picture = nullptr;
    QToolButton *_buttonPlay = nullptr;
    QSlider *position = nullptr;
    QTimer *ticker = nullptr;
};
