/*
 * Plays the current item's clip on a page that shares a stack with the picture, and edits its trim
 * and poster. Playing loads the clip into the player, hands it to the view and brings the page
 * forward; stopping takes the movie away again and goes back to the stack's first page. The trim
 * is kept as two text values of the item, in seconds, where an empty or zero end means the clip's
 * own end. The trim and poster commands do nothing unless the view holds a movie.
 */
#include "views/MoviePane.h"

#include "app/TBBrowser.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "platform/MovieFile.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/MoviePlayer.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"
#include "views/OVSMovieView.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Empty or unreadable text counts as 0, which callers take as the clip's start or, for the end
// value, as no end set.
double numberOf(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

const QString kBeginning = QStringLiteral("VideoSelectionBeginning");
const QString kEnd = QStringLiteral("VideoSelectionEnd");

} // namespace

void MoviePane::install(OVSDocument &document, AlbumPanes &panes)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    auto *stack = qobject_cast<QStackedWidget *>(window->mainPane(AlbumWindow::MainTabSingleItem));
    if (!stack) {
        QWidget *picture = window->mainPane(AlbumWindow::MainTabSingleItem);
        // The picture is added first so that it has index 0, the page actionStopVideo goes back
        // to.
        stack = new QStackedWidget;
        stack->setObjectName(QStringLiteral("singleItemStack"));
        if (picture)
            stack->addWidget(picture);
        window->setMainPane(AlbumWindow::MainTabSingleItem, stack);
    }
    // The pointer is not kept here: the constructor makes the pane a child of its page, which
    // frees it.
    new MoviePane(document, panes, MoviePlayer::create(), stack);
}

MoviePane::MoviePane(OVSDocument &document, AlbumPanes &panes,
                     std::unique_ptr<MoviePlayer> moviePlayer, QStackedWidget *stack)
    : document(document), panes(panes), player(std::move(moviePlayer)), stack(stack)
{
    _page = new QWidget;
    _page->setObjectName(QStringLiteral("moviePage"));
    setParent(_page);
    auto *layout = new QVBoxLayout(_page);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new OVSMovieView(_page);
    view->setObjectName(QStringLiteral("movieViewDetail"));
    // Written with this-> because the bare name is the constructor's parameter, which the lambda
    // does not capture.
    view->setEndHandler([this] { this->panes.endMoviePlaying(); });
    layout->addWidget(view, 1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 2, 6, 4);
    segments = new QButtonGroup(_page);
    const char *trimKeys[] = {"VideoSetStart", "VideoClearTrim", "VideoSetEnd"};
    for (int segment = 0; segment < 3; ++segment) {
        auto *button = new QPushButton(LocalizedString(QLatin1String(trimKeys[segment])), _page);
        // The ids 0, 1 and 2 are the segment numbers actionSelectSegmentTrim switches on.
        segments->addButton(button, segment);
        row->addWidget(button);
    }
    connect(segments, &QButtonGroup::idClicked, this, &MoviePane::actionSelectSegmentTrim);
    row->addStretch(1);
    auto *poster = new QPushButton(LocalizedString(QStringLiteral("SetVideoPreviewImage")), _page);
    poster->setObjectName(QStringLiteral("buttonSetPoster"));
    connect(poster, &QPushButton::clicked, this, &MoviePane::actionSetVideoPreviewImage);
    auto *stop = new QPushButton(LocalizedString(QStringLiteral("VideoStop")), _page);
    stop->setObjectName(QStringLiteral("buttonStopVideo"));
    connect(stop, &QPushButton::clicked, this, &MoviePane::actionStopVideo);
    row->addWidget(poster);
    row->addWidget(stop);
    layout->addLayout(row);
    if (stack)
        stack->addWidget(_page);
    panes.setMoviePlayback(this);
}

MoviePane::~MoviePane()
{
    panes.setMoviePlayback(nullptr);
}

QString MoviePane::clipPath() const
{
    // A name inside the package's clip folder, never a path or link that leads elsewhere.
    const QString name = document.getCurrentItem(QStringLiteral("VideoFile"));
    // An empty result means no usable clip, and actionPlayVideo then returns with the picture page
    // still up.
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".") ||
        name.contains(QLatin1Char('/')))
        return QString();
    const QString path = document.getVideoFilesPath() + QLatin1Char('/') + name;
    return PackagePaths::leadsOut(path, document.fileName()) ? QString() : path;
}

void MoviePane::showWindowButtons(bool show)
{
    const AlbumPanes::Controls &c = panes.controls();
    for (QWidget *w :
         {static_cast<QWidget *>(c.buttonDelete), static_cast<QWidget *>(c.buttonRotateLeft),
          static_cast<QWidget *>(c.buttonRotateRight), static_cast<QWidget *>(c.buttonShowDrawer)})
        PaneBar::setControlVisible(w, show);
}

void MoviePane::actionPlayVideo()
{
    if (panes.getDataTypeOfCurrentItem() != ItemDataTypeVideo)
        return;
    const QString path = clipPath();
    if (path.isEmpty() || !player->load(path))
        return;
    // The view gets the movie before it is asked for the duration, which stands in for a missing
    // end.
    view->setMovie(player.get());
    const double start = numberOf(document.getCurrentItem(kBeginning));
    double end = numberOf(document.getCurrentItem(kEnd));
    if (end == 0)
        end = view->duration();
    view->trimLeftRight(start, end);
    view->play();
    playing = true;
    if (stack)
        stack->setCurrentWidget(_page);
    showWindowButtons(false);
}

void MoviePane::actionStopVideo()
{
    playing = false;
    view->pause();
    // The view lets go of the movie before the player unloads it.
    view->setMovie(nullptr);
    player->unload();
    if (stack)
        stack->setCurrentIndex(0);
    panes.refreshDetail();
}

void MoviePane::actionSelectSegmentTrim(int segment)
{
    if (!view->movie())
        return;
    const double c = view->currentTime();
    const double d = view->duration();
    double s = numberOf(document.getCurrentItem(kBeginning));
    double e = numberOf(document.getCurrentItem(kEnd));
    if (e == 0)
        e = d;
    bool write = false;
    bool clear = false;
    switch (segment) {
    case 1:
        s = 0;
        e = d;
        clear = true;
        break;
    case 0:
        // The start moves only when it stays before the end. With no trim stored, a 12-second clip
        // at 3.24 gives s 3.24 and e 12, stored as 3.2 and 12.0.
        if (e > c) {
            s = c;
            write = true;
        }
        break;
    case 2:
        // Likewise the end must lie after the start; otherwise nothing is written and the old trim
        // is applied again.
        if (c > s) {
            e = c;
            write = true;
        }
        break;
    default:
        break;
    }
    view->trimLeftRight(s, e);
    if (write) {
        panes.setCurrentItemValue(kBeginning, QString::asprintf("%.1f", s));
        panes.setCurrentItemValue(kEnd, QString::asprintf("%.1f", e));
    } else if (clear) {
        // Empty values read back as 0, so the next play runs the whole clip, whatever its length.
        panes.setCurrentItemValue(kBeginning, QString());
        panes.setCurrentItemValue(kEnd, QString());
    }
    panes.refreshInfo();
}

bool MoviePane::writePoster(const FileSource &clipPath, const QString &posterPath, double seconds)
{
    MovieFile movie;
    if (!movie.open(clipPath))
        return false;
    const QImage frame = movie.frameAt(seconds);
    if (frame.isNull())
        return false;
    WholeFile file(posterPath);
    // Each step runs only if the one before succeeded, so a failed encode is not committed.
    return file.open(QIODevice::WriteOnly) && frame.save(&file, "JPEG", 90) && file.commit();
}

void MoviePane::actionSetVideoPreviewImage()
{
    if (!view->movie())
        return;
    // Paused so that the frame stays put while the sheet is open: posterAnswered reads the time
    // only once the answer comes.
    view->pause();
    Alerts::Spec spec;
    spec.title = LocalizedString(QStringLiteral("SetVideoPreviewImage"));
    spec.message = LocalizedString(QStringLiteral("MessageSetVideoPreviewImage"));
    spec.buttons = {LocalizedString(QStringLiteral("Yes")), LocalizedString(QStringLiteral("No"))};
    // The sheet can outlast the pane; the guarded pointer turns a late answer into nothing.
    QPointer<MoviePane> alive = this;
    Alerts::beginSheet(spec, document.docWindow(), [alive](int returnCode) {
        if (alive)
            alive->posterAnswered(returnCode);
    });
}

void MoviePane::posterAnswered(int returnCode)
{
    // 0 is the first button, Yes. The movie is checked again because playback may have stopped
    // while the sheet was open.
    if (returnCode != 0 || !view->movie())
        return;
    const double t = view->currentTime();
    const QString poster = document.getCurrentFilePath();
    if (poster.isEmpty() || !writePoster({document.fileName(), clipPath()}, poster, t)) {
        Alerts::Spec spec;
        spec.style = Alerts::Style::Warning;
        spec.title = LocalizedString(QStringLiteral("SetVideoPreviewImage"));
        spec.message = LocalizedString(QStringLiteral("MessageSetVideoPreviewImageFailed"));
        Alerts::beginSheet(spec, document.docWindow());
        return;
    }
    // The clip is stopped first, which brings back the picture page; then the item's file is
    // reloaded to pick up the new poster and the change is announced.
    actionStopVideo();
    document.importPipeline().reloadFileAtIndex(document.currentItemIndex());
    document.model().noteItemsChanged({document.currentItemID()});
    panes.refreshInfo();
}
