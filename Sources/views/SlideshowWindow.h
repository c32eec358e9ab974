// The full-screen slide show: SlideshowSettingsPanel asks for the screen, the seconds per slide
// and auto-play; SlideshowWindow, frameless and above other windows, shows the album's items
// one at a time (SlideView for photos, the next one decoded ahead on a worker; SlideMovieView
// for clips within their trim) and steps through the album document's next and previous item
// commands, by hand or by itself with a clock cursor in eight steps per slide. One window and
// panel per album window, made on first use. Main thread, except the photo decoding.
#pragma once

#include "app/SlideShow.h"
#include "platform/PackageFile.h"
#include "views/OVSMovieView.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <future>
#include <memory>

class AlbumPanes;
class OVSDocument;
class QButtonGroup;
class QComboBox;
class QLabel;
class QSlider;

class SlideshowSettingsPanel : public QDialog
{
    Q_OBJECT
public:
    explicit SlideshowSettingsPanel(QWidget *parent = nullptr);
    // Fills the screen list (the last preselected) and opens the panel application-modal; end
    // gets the settings on OK, nullopt on Cancel.
    void showPanel(std::function<void(std::optional<SlideShow::Settings>)> end);
    QComboBox *popupScreens() const { return _popupScreens; }
    QSlider *sliderDuration() const { return _sliderDuration; }
    QLabel *labelDuration() const { return _labelDuration; }
    QButtonGroup *matrixAutoPlaying() const { return _matrixAutoPlaying; }

private:
    QComboBox *_popupScreens = nullptr;
    QSlider *_sliderDuration = nullptr; // tenths of a second
    QLabel *_labelDuration = nullptr;
    QButtonGroup *_matrixAutoPlaying = nullptr;
};

// A photo scaled to fit (never enlarged) on black; the next one is decoded ahead.
class SlideView : public QWidget
{
    Q_OBJECT
public:
    explicit SlideView(QWidget *parent = nullptr);
    ~SlideView() override;
    // The album package the photos lie in: each is read beneath it (see PackageFile).
    void setPackage(const QString &path) { package = path; }
    void setCurrentImage(const QString &path);
    void setBackupImage(const QString &path);
    const QImage &currentImage() const { return current.image; }
    QString currentImagePath() const { return current.path; }
    QString backupImagePath() const { return backup.path; }
    // Returns once the next photo set by setBackupImage is decoded.
    void waitForBackup() const;
    // The drawing size of an image of pixel size image in a view of size view; empty for an
    // image without sides.
    static QSize suitableSize(const QSize &image, const QSize &view);
    // Reads path scaled for a view of that size; null when it does not decode or is refused.
    static QImage loadScaled(const FileSource &path, const QSize &view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Slide
    {
        QString path;
        QDateTime modified;
        QImage image;
    };
    static QDateTime modifiedOf(const QString &path);
    // The picture at exactly size, smoothly scaled when it was decoded larger.
    static QImage fitted(const QImage &image, const QSize &size);
    QString package;
    Slide current;
    Slide backup;
    std::shared_future<QImage> backupLoading;
};

// A clip of the show, played within its trim.
class SlideMovieView : public MoviePicture
{
    Q_OBJECT
public:
    explicit SlideMovieView(QWidget *parent = nullptr);
    MoviePlayer *player() const { return _player.get(); }
    void setPlayer(std::unique_ptr<MoviePlayer> player);
    // Seconds; end 0 plays to the clip's end. False when the clip does not load.
    bool playClip(const QString &path, double start, double end);
    void clear();
    bool autoPlayRuns = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    std::unique_ptr<MoviePlayer> _player;
};

class SlideshowWindow : public QWidget
{
    Q_OBJECT
public:
    SlideshowWindow(OVSDocument &document, AlbumPanes &panes);
    ~SlideshowWindow() override;

    void setFrame(const QRect &frame);
    // At least half a second.
    void setSlideDuration(double seconds);
    double slideDuration() const { return _dSlideDuration; }
    void setCurrentItemID(int itemID);
    void setAutoPlaying(bool on);
    bool isAutoPlaying() const { return _bAutoPlaying; }
    QDialog *panelAutoPlaying() const { return _panelAutoPlaying; }
    void actionStopAutoPlaying() { setAutoPlaying(false); }
    void actionCloseSlideshow() { closeShow(); }
    // Auto-play off, the cursor restored, the clip cleared, the window hidden.
    void closeShow();
    // The auto-play tick (every eighth of a slide).
    void tick();
    int clockStep() const { return _lTimerStep; }
    QTimer &autoPlayTimer() { return timerAutoPlaying; }
    SlideView *slideView() const { return _slideView; }
    SlideMovieView *movieView() const { return _movieView; }
    static QCursor clockCursor(int step);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stepForward();
    void stepBack();
    void movieEnded();
    void setClockCursor(int step);
    void restoreCursor();
    int itemCount() const;

    OVSDocument &document;
    AlbumPanes &panes;
    SlideView *_slideView = nullptr;
    SlideMovieView *_movieView = nullptr;
    QPointer<QDialog> _panelAutoPlaying;
    QTimer timerAutoPlaying;
    int _lTimerStep = 0;
    bool _bAutoPlaying = false;
    bool cursorSet = false;
    double _dSlideDuration = 3.5;
};

// The album document's face of the show.
class AlbumSlideShow : public SlideShow
{
public:
    AlbumSlideShow(OVSDocument &document, AlbumPanes &panes);
    ~AlbumSlideShow() override;
    bool isVisible() const override;
    void close() override;
    void runSettingsPanel(std::function<void(std::optional<Settings>)> end) override;
    void start(QScreen *screen, double slideDuration, int currentItemID, bool autoPlaying) override;
    void setCurrentItemID(int itemID) override;
    SlideshowWindow *window() const { return _window; }
    SlideshowSettingsPanel *panel() const { return _panel; }

private:
    QPointer<SlideshowWindow> _window;
    QPointer<SlideshowSettingsPanel> _panel;
};
