/*
 * Runs the full-screen show from the settings dialog to the last slide. AlbumSlideShow passes
 * start and item changes to one reusable window, where setCurrentItemID chooses between the photo
 * view and the movie view. Keys, clicks, the timer and a clip's end all go through stepForward or
 * stepBack, which ask the panes to switch and leave the showing to setCurrentItemID. The auto-play
 * flag is shared: it gates manual steps, the wheel over a clip and the clock cursor. Photos are
 * decoded for the view's current size, so the frame has to be set before the first item.
 */
#include "views/SlideshowWindow.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/ImageCodec.h"
#include "platform/PackageImageReader.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "views/DetailGeometry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr double kShortestSlide = 0.5; // a shorter one would make the tick timer spin

} // namespace

// Settings panel.

SlideshowSettingsPanel::SlideshowSettingsPanel(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(LocalizedString(QStringLiteral("SlideshowSettings")));
    setWindowModality(Qt::ApplicationModal);
    auto *form = new QFormLayout(this);
    _popupScreens = new QComboBox(this);
    form->addRow(LocalizedString(QStringLiteral("SlideshowScreen")), _popupScreens);
    _sliderDuration = new QSlider(Qt::Horizontal, this);
    // Whole slider units stand for tenths of a second, so 10 to 300 offers 1.0 to 30.0 seconds and
    // the initial 35 reads as 3.5.
    _sliderDuration->setRange(10, 300);
    _sliderDuration->setValue(35);
    _labelDuration = new QLabel(this);
    auto *row = new QHBoxLayout;
    row->addWidget(_sliderDuration, 1);
    row->addWidget(_labelDuration);
    form->addRow(LocalizedString(QStringLiteral("SlideshowDuration")), row);
    auto showDuration = [this] {
        _labelDuration->setText(QString::asprintf("%.1f", _sliderDuration->value() / 10.0));
    };
    connect(_sliderDuration, &QSlider::valueChanged, this, showDuration);
    showDuration();
    _matrixAutoPlaying = new QButtonGroup(this);
    auto *on = new QRadioButton(LocalizedString(QStringLiteral("SlideshowAutoPlaying")), this);
    auto *off = new QRadioButton(LocalizedString(QStringLiteral("SlideshowManual")), this);
    // The ids carry the answer: showPanel's handler takes id 1 as auto-play and 0 as manual.
    _matrixAutoPlaying->addButton(on, 1);
    _matrixAutoPlaying->addButton(off, 0);
    on->setChecked(true);
    form->addRow(on);
    form->addRow(off);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(LocalizedString(QStringLiteral("SlideshowStart")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void SlideshowSettingsPanel::showPanel(std::function<void(std::optional<SlideShow::Settings>)> end)
{
    // The list is rebuilt at each showing because screens may have come or gone; the combo index
    // is later passed on as the screen's index in this same order.
    _popupScreens->clear();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect frame = screens[i]->geometry();
        _popupScreens->addItem(QStringLiteral("%1 %2 ( %3 x %4 )")
                                   .arg(LocalizedString(QStringLiteral("Screen")))
                                   .arg(i + 1)
                                   .arg(frame.width())
                                   .arg(frame.height()));
    }
    _popupScreens->setCurrentIndex(int(screens.size()) - 1);
    // The dialog is reused, so the handler of the previous showing must go first; otherwise one OK
    // would also call the earlier end functions. This drops each connection to finished, whoever
    // made it.
    disconnect(this, &QDialog::finished, nullptr, nullptr);
    connect(this, &QDialog::finished, this, [this, end](int result) {
        if (result != QDialog::Accepted) {
            end(std::nullopt);
            return;
        }
        end(SlideShow::Settings{_popupScreens->currentIndex(), _sliderDuration->value() / 10.0,
                                _matrixAutoPlaying->checkedId() == 1});
    });
    // Returns at once; the answer arrives later through finished, which both OK and Cancel emit.
    open();
}

// Photos.

SlideView::SlideView(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SlideView::~SlideView()
{
    if (backupLoading.valid())
        backupLoading.wait();
}

QSize SlideView::suitableSize(const QSize &image, const QSize &view)
{
    // An unreadable or zero size gives an invalid QSize, which isEmpty reports to loadScaled
    // before anything is scaled to it.
    if (image.width() <= 0 || image.height() <= 0)
        return QSize();
    return DetailGeometry::suitableSize(image, view).toSize();
}

// Tries the JPEG decoder first and Qt's image reader for whatever that leaves. It is static and
// uses only its arguments, which lets setBackupImage run it on a worker while the widget goes on
// living on the main thread.
QImage SlideView::loadScaled(const FileSource &path, const QSize &view)
{
    const std::shared_ptr<PackageFile> file = PackageFile::openShared(path);
    QByteArray bytes;
    if (!file->readAll(&bytes, 2 * ImageCodec::kMaxImageBytes))
        return QImage();
    // Nearly every photo is a JPEG: ours decodes it at the DCT scale just above the screen's
    // size straight into the painted format, where Qt's reader decodes to RGB888 at a scale of
    // its own and converts every line.
    QSize natural;
    if (ImageCodec::readJpegSize(bytes, &natural)) {
        const QSize size = suitableSize(natural, view);
        ImageCodec::DecodeFailure failure = ImageCodec::DecodeFailure::None;
        const QImage image =
            ImageCodec::decodeJpeg(bytes, ImageCodec::scaleDenominatorFor(natural, size), &failure);
        if (!image.isNull())
            return fitted(image, size);
        // A picture refused for its size ends here; other failures go on to Qt's reader, which may
        // still cope with the file.
        if (failure == ImageCodec::DecodeFailure::TooLarge)
            return QImage();
    }
    // Frees the file's bytes before the second attempt, which reads through the file object
    // instead.
    bytes = QByteArray();
    PackageImageReader reader(file);
    const QSize size = suitableSize(reader.size(), view);
    if (size.isEmpty())
        return QImage();
    // libjpeg scales down while decoding, far cheaper than a full decode and a scale.
    reader.reader().setScaledSize(size);
    return fitted(reader.read(), size);
}

// paintEvent draws one image pixel per view pixel, so the result must have exactly this size.
// Ignoring the aspect ratio is right because size already carries the picture's proportions, up to
// rounding.
QImage SlideView::fitted(const QImage &image, const QSize &size)
{
    if (image.isNull() || image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QDateTime SlideView::modifiedOf(const QString &path)
{
    return QFileInfo(path).lastModified();
}

// Shows path from the cheapest source: the picture already up, then the one decoded ahead, and
// last a decode on the main thread. Comparing the modification time along with the path makes a
// file edited during the show load again.
void SlideView::setCurrentImage(const QString &path)
{
    const QDateTime modified = modifiedOf(path);
    if (path == current.path && modified == current.modified)
        return;
    if (path == backup.path && modified == backup.modified && backupLoading.valid()) {
        current = {path, modified, backupLoading.get()}; // waits when not decoded yet
        // Emptying the slot after the handover keeps a later call from taking the same result for
        // a pending one.
        backup = {};
        backupLoading = {};
    } else {
        current = {path, modified, loadScaled({package, path}, size())};
    }
    update();
}

void SlideView::setBackupImage(const QString &path)
{
    const QDateTime modified = modifiedOf(path);
    if (path == backup.path && modified == backup.modified)
        return;
    // Waiting for the previous decode keeps this view to one worker at a time. Stepping quickly
    // through large photos can therefore pause here.
    waitForBackup();
    backup = {path, modified, QImage()};
    // std::async copies the source and the size when it is called, so the worker never reads the
    // widget's members.
    backupLoading =
        std::async(std::launch::async, &SlideView::loadScaled, FileSource(package, path), size())
            .share();
}

void SlideView::waitForBackup() const
{
    if (backupLoading.valid())
        backupLoading.wait();
}

void SlideView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage &image = current.image;
    if (image.isNull())
        return;
    // Source mode writes the pixels without blending them with the black below. A picture 1440
    // wide in a view 1920 wide starts at x = 240, leaving equal bars.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint((width() - image.width()) / 2, (height() - image.height()) / 2),
                      image);
}

// Clips.

SlideMovieView::SlideMovieView(QWidget *parent) : MoviePicture(parent)
{
    setPlayer(MoviePlayer::create());
}

void SlideMovieView::setPlayer(std::unique_ptr<MoviePlayer> player)
{
    // Detaches the picture from the old player before the assignment below destroys that player.
    setMovie(nullptr);
    _player = std::move(player);
    setMovie(_player.get());
}

// The clip must load before its range and position are set. Seconds become whole milliseconds:
// start 1.25 and end 4.5 give position 1250 and range end 4500. An end not after the start, as
// with 0 and 0, passes 0 for no trim end.
bool SlideMovieView::playClip(const QString &path, double start, double end)
{
    if (!_player->load(path))
        return false;
    _player->setRangeEnd(end > start ? qint64(std::trunc(end * 1000.0)) : 0);
    _player->setPosition(qint64(std::trunc(start * 1000.0)));
    _player->play();
    return true;
}

void SlideMovieView::clear()
{
    if (_player->isLoaded())
        _player->unload();
}

// A left click resumes a clip paused partway. A click on a clip that is playing or has reached its
// end goes to the window, which steps or stops auto-play.
void SlideMovieView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _player->isLoaded() && !_player->isPlaying() &&
        _player->position() != _player->duration()) {
        _player->play();
        return;
    }
    event->ignore(); // on to the window
}

void SlideMovieView::wheelEvent(QWheelEvent *event)
{
    // While auto-play runs the wheel does nothing here: seeking pauses the clip, a paused clip
    // does not reach its end, and tick leaves clips alone, so the show would stall.
    if (!_player->isLoaded() || autoPlayRuns) {
        event->ignore();
        return;
    }
    const qint64 step = 10000;
    const qint64 now = _player->position();
    // Jumps ten seconds and stays within the clip: back from 4000 ms lands on 0, and forward stops
    // at the duration. The clip is left paused until a click resumes it.
    const qint64 to = event->angleDelta().y() < 0 ? std::min(now + step, _player->duration())
                                                  : std::max<qint64>(now - step, 0);
    _player->pause();
    _player->setPosition(to);
}

// Window.

SlideshowWindow::SlideshowWindow(OVSDocument &document, AlbumPanes &panes)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      document(document), panes(panes)
{
    setObjectName(QStringLiteral("slideshowWindow"));
    // Closing only hides the window, so the next show can use it again; AlbumSlideShow deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    _slideView = new SlideView(this);
    _slideView->setPackage(document.fileName());
    _movieView = new SlideMovieView(this);
    _slideView->hide();
    // A trimmed clip ends by its range and an untrimmed one by its own end; both advance the show
    // the same way.
    connect(_movieView->player(), &MoviePlayer::rangeEnded, this, &SlideshowWindow::movieEnded);
    connect(_movieView->player(), &MoviePlayer::movieEnded, this, &SlideshowWindow::movieEnded);
    connect(&timerAutoPlaying, &QTimer::timeout, this, &SlideshowWindow::tick);
}

// The override cursor belongs to the whole application and would outlast this window. The
// auto-play panel is a child of the document's window, so it is not deleted along with this one.
SlideshowWindow::~SlideshowWindow()
{
    restoreCursor();
    if (_panelAutoPlaying)
        _panelAutoPlaying->deleteLater();
}

int SlideshowWindow::itemCount() const
{
    return document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
}

void SlideshowWindow::setFrame(const QRect &frame)
{
    setGeometry(frame);
    _slideView->hide();
    _slideView->setGeometry(0, 0, frame.width(), frame.height());
    _movieView->setGeometry(0, 0, frame.width(), frame.height());
    _movieView->show();
}

// A slide is eight ticks, so the interval is 1000 / 8 = 125 ms per second of duration: 3.5 s gives
// 437.5, rounded to 438 ms. A running timer takes the new interval at once.
void SlideshowWindow::setSlideDuration(double seconds)
{
    _dSlideDuration = std::max(seconds, kShortestSlide);
    if (timerAutoPlaying.isActive())
        timerAutoPlaying.setInterval(int(std::lround(125.0 * _dSlideDuration)));
}

void SlideshowWindow::setCurrentItemID(int itemID)
{
    const DataListHandle *list = document.dataListHandle();
    // Item IDs count from 1 to the item count; anything else leaves the present slide up.
    if (!list || itemID <= 0 || itemID > itemCount())
        return;
    auto value = [list](const char *key, int id) {
        return list->getItemByID(QLatin1String(key), id);
    };
    const int index = list->getItemIndexByID(itemID);
    if (document.getDataTypeOfItemAtIndex(index) == ItemDataTypeVideo) {
        const QString name = value("VideoFile", itemID);
        const double b = value("VideoSelectionBeginning", itemID).toDouble();
        const double e = value("VideoSelectionEnd", itemID).toDouble();
        // Only a bare file name is joined to the folder; a slash or ".." would lead out of it.
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".."))
            _movieView->playClip(document.getVideoFilesPath() + QLatin1Char('/') + name, b, e);
        _movieView->show();
        _slideView->hide();
        return;
    }
    // A clip left behind would sound under the photos and its end advance the show again.
    _movieView->clear();
    auto photo = [&](int id) {
        const QString file = value("File", id);
        const QString path = file.isEmpty() || file.contains(QLatin1Char('/'))
                                 ? QString()
                                 : document.getPhotoFilesPath() + QLatin1Char('/') + file;
        return path;
    };
    _slideView->setCurrentImage(photo(itemID));
    _slideView->show();
    // Paints now instead of at the next pass of the event loop, so the photo is up before the
    // movie view goes and before setBackupImage may wait.
    _slideView->repaint();
    _movieView->hide();
    // The last item has no successor to decode: of 12 items, item 11 prepares 12 and item 12
    // prepares nothing.
    if (itemID < itemCount())
        _slideView->setBackupImage(photo(itemID + 1));
}

// The cursors are built once, on the first call, and shared by later ones. Steps outside 0 to 7
// are clamped, so 9 gives the last picture.
QCursor SlideshowWindow::clockCursor(int step)
{
    static QList<QCursor> cursors;
    if (cursors.isEmpty()) {
        for (int i = 0; i < 8; ++i) {
            const QPixmap pixmap(
                Resources::path(QStringLiteral("images/cursorClock-%1.png").arg(i)));
            // Without its picture (a broken installation) the show still tells it is playing.
            cursors.append(pixmap.isNull() ? QCursor(Qt::BusyCursor) : QCursor(pixmap, 7, 7));
        }
    }
    return cursors.at(qBound(0, step, 7));
}

// Override cursors form a stack. Changing the top entry after the first call keeps exactly one of
// ours there, so a single restore removes it.
void SlideshowWindow::setClockCursor(int step)
{
    if (cursorSet)
        QGuiApplication::changeOverrideCursor(clockCursor(step));
    else
        QGuiApplication::setOverrideCursor(clockCursor(step));
    cursorSet = true;
}

void SlideshowWindow::restoreCursor()
{
    if (cursorSet)
        QGuiApplication::restoreOverrideCursor();
    cursorSet = false;
}

// Does nothing when the state is unchanged, so closeShow can call it at any time. Turning on
// starts the clock at step 0 and opens the stop panel, which is created once and kept; turning off
// undoes the timer, cursor and panel.
void SlideshowWindow::setAutoPlaying(bool on)
{
    if (on == _bAutoPlaying)
        return;
    _bAutoPlaying = on;
    _movieView->autoPlayRuns = on;
    // The auto-play sheet makes the album busy; the show still steps.
    panes.setSteppingAllowedWhileBusy(on);
    if (on) {
        _lTimerStep = 0;
        timerAutoPlaying.start(int(std::lround(125.0 * _dSlideDuration)));
        setClockCursor(0);
        if (!_panelAutoPlaying) {
            auto *panel = new QDialog(document.docWindow());
            panel->setObjectName(QStringLiteral("panelAutoPlaying"));
            panel->setWindowModality(Qt::WindowModal);
            auto *layout = new QVBoxLayout(panel);
            layout->addWidget(
                new QLabel(LocalizedString(QStringLiteral("SlideshowAutoPlayingRuns")), panel));
            auto *stop =
                new QPushButton(LocalizedString(QStringLiteral("SlideshowStopAutoPlaying")), panel);
            layout->addWidget(stop);
            connect(stop, &QPushButton::clicked, this, &SlideshowWindow::actionStopAutoPlaying);
            _panelAutoPlaying = panel;
        }
        if (!_panelAutoPlaying->isVisible())
            _panelAutoPlaying->open();
        // Opening the panel on the document's window can take activation away; the show needs it
        // back to receive keys.
        raise();
        activateWindow();
    } else {
        timerAutoPlaying.stop();
        restoreCursor();
        if (_panelAutoPlaying && _panelAutoPlaying->isVisible())
            _panelAutoPlaying->done(0);
    }
}

// Seven ticks move the clock from 0 to 7 and the eighth resets it and steps on, so 438 ms ticks
// give 3504 ms per slide. Over a clip the clock only goes round, and movieEnded does the step.
void SlideshowWindow::tick()
{
    if (_lTimerStep < 7) {
        setClockCursor(++_lTimerStep);
        return;
    }
    _lTimerStep = 0;
    setClockCursor(0);
    if (panes.getDataTypeOfCurrentItem() != ItemDataTypeVideo)
        stepForward();
}

void SlideshowWindow::movieEnded()
{
    // An end reported after a photo has replaced the clip, or with auto-play off, must not step
    // the show.
    if (!_bAutoPlaying || _movieView->isHidden())
        return;
    _lTimerStep = 0;
    setClockCursor(0);
    stepForward();
}

// Switching items may hand focus to the album window, so the show takes it back for the next key.
void SlideshowWindow::stepForward()
{
    panes.actionSwitchForward();
    activateWindow();
    setFocus();
}

void SlideshowWindow::stepBack()
{
    panes.actionSwitchBack();
    activateWindow();
    setFocus();
}

void SlideshowWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeShow();
        break;
    case Qt::Key_Space:
        setAutoPlaying(!_bAutoPlaying);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (!_bAutoPlaying)
            stepForward();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (!_bAutoPlaying)
            stepBack();
        break;
    default:
        break;
    }
}

void SlideshowWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (_bAutoPlaying)
            setAutoPlaying(false);
        else
            stepForward();
    } else if (event->button() == Qt::RightButton && !_bAutoPlaying) {
        stepBack();
    }
}

// Qt delivers the first press of a double click to mousePressEvent beforehand: from manual mode
// the show steps one item, then starts auto-play.
void SlideshowWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setAutoPlaying(!_bAutoPlaying);
}

void SlideshowWindow::enterEvent(QEnterEvent *)
{
    activateWindow();
    setFocus();
}

// A close from the window system ends the show the same way as Escape, stopping the timer, cursor
// and clip.
void SlideshowWindow::closeEvent(QCloseEvent *event)
{
    closeShow();
    QWidget::closeEvent(event);
}

void SlideshowWindow::closeShow()
{
    setAutoPlaying(false);
    restoreCursor();
    _movieView->clear();
    hide();
}

// The document's face.

AlbumSlideShow::AlbumSlideShow(OVSDocument &document, AlbumPanes &panes)
    : _window(new SlideshowWindow(document, panes)),
      _panel(new SlideshowSettingsPanel(document.docWindow()))
{
}

// The window has no parent and holds references to the document and panes, so it is deleted here.
// The panel is left to its parent, the document's window.
AlbumSlideShow::~AlbumSlideShow()
{
    delete _window.data();
}

bool AlbumSlideShow::isVisible() const
{
    return _window && _window->isVisible();
}

void AlbumSlideShow::close()
{
    if (_window)
        _window->closeShow();
}

void AlbumSlideShow::runSettingsPanel(std::function<void(std::optional<Settings>)> end)
{
    if (_panel)
        _panel->showPanel(std::move(end));
}

// The order matters: the frame gives the views the size photos are decoded for, the duration sets
// the interval auto-play starts with, and the first item is up before the clock runs.
void AlbumSlideShow::start(QScreen *screen, double slideDuration, int currentItemID,
                           bool autoPlaying)
{
    if (!_window || !screen)
        return;
    _window->setScreen(screen);
    _window->setFrame(screen->geometry());
    _window->showFullScreen();
    _window->raise();
    _window->activateWindow();
    _window->setFocus();
    _window->setSlideDuration(slideDuration);
    _window->setCurrentItemID(currentItemID);
    _window->setAutoPlaying(autoPlaying);
}

void AlbumSlideShow::setCurrentItemID(int itemID)
{
    if (_window)
        _window->setCurrentItemID(itemID);
}
