/*
 * Carries the application from start-up to quit. The splash fade ends in finishLaunch(), which
 * checks the update date and chooses the start window or the global search. Quitting closes albums
 * one at a time through their callbacks, then the search window, and only then ends the event
 * loop. The flags terminating, launchEnded and quitWhenSearchCloses tie these asynchronous steps
 * together, so their order matters.
 */
#include "app/document/OVSDocumentController.h"

#include "app/AlbumServices.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "app/package/PackageLock.h"
#include "app/widgets/SplashScreen.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/CommonFunctions.h"
#include "store/ImageFileOperations.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

OVSDocumentController *sharedController = nullptr;

// In seconds: 7 * 24 * 3600, one week.
constexpr qint64 kUpdateCheckInterval = 604800;
// Used both to write and to parse the stored date, so a change makes older stamps unreadable, and
// those count as due.
const QString kLastCheckFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct QualityOption
{
    int option;
    uint32_t quality;
};

constexpr QualityOption kQualityOptions[] = {{1, 640}, {2, 768}, {3, 896}, {4, 1023}};
// Equals the quality of option 2 and serves any option not in the table.
constexpr uint32_t kDefaultQuality = 768;

} // namespace

OVSDocumentController::OVSDocumentController(QObject *parent) : QObject(parent)
{
    sharedController = this;
    splash = new SplashScreen(this);
    _maps = AlbumServices::makeMaps(nullptr);
    _publishing = AlbumServices::makePublishing(nullptr);
    connect(this, &OVSDocumentController::updateCheckDue, this,
            [this] { services().actionUpdater(); });
    // Without an application object the controller still works but gets no quit or activation
    // signals.
    if (qApp) {
        connect(qApp, &QCoreApplication::aboutToQuit, this,
                &OVSDocumentController::applicationWillTerminate);
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Deactivation keeps the start window: without a Dock it would be the
                    // only way back to the application.
                    if (state == Qt::ApplicationActive)
                        applicationDidBecomeActive();
                });
    }
}

OVSDocumentController::~OVSDocumentController()
{
    // The entries are guarded pointers: one whose document is already gone reads as null, and
    // deleting null does nothing.
    for (const QPointer<OVSDocument> &document : std::as_const(_documents))
        delete document.data();
    delete _startWindow.data();
    // Cleared only if it still points here, so a controller created later keeps its place.
    if (sharedController == this)
        sharedController = nullptr;
}

OVSDocumentController *OVSDocumentController::sharedDocumentController()
{
    return sharedController;
}

void OVSDocumentController::awakeFromNib()
{
    _bAppLaunched = false;
    CreateUserDataFolders();
    _keywords.load();
    setLastPosition(0.0, 0.0, 0, 0);
    UserDefaults &defaults = UserDefaults::standard();
    setJPEGQualityOption(defaults.integerForKey(QStringLiteral("Options.JPEGQuality")));
    IPSetPreferredCodecJPEGQuality(_codecJPEGQuality);
    defaults.removeObjectForKey(QStringLiteral("System.SharedServer"));
    defaults.synchronize();
    AlbumPackage::removeUnfinishedCopies();
    PackageLock::removeStaleUserLocks();
}

// Looks the step up in the table: 3 gives 896, while 0 or 5 matches no row and gives 768.
uint32_t OVSDocumentController::codecQualityForOption(int option)
{
    for (const QualityOption &entry : kQualityOptions)
        if (entry.option == option)
            return entry.quality;
    return kDefaultQuality;
}

void OVSDocumentController::setJPEGQualityOption(int option)
{
    _codecJPEGQuality = codecQualityForOption(option);
    IPSetPreferredCodecJPEGQuality(_codecJPEGQuality);
}

void OVSDocumentController::setSplashTiming(int holdMsecs, int stepMsecs)
{
    splash->setTiming(holdMsecs, stepMsecs);
}

QWidget *OVSDocumentController::welcomeWindow() const
{
    return splash->window();
}

void OVSDocumentController::applicationWillFinishLaunching()
{
    splash->show();
}

void OVSDocumentController::applicationDidFinishLaunching()
{
    // The fade runs on timers, so the application keeps answering while the splash fades.
    splash->fadeOut([this] { finishLaunch(); });
}

void OVSDocumentController::finishLaunch()
{
    // Allows quitWhenNoWindowLeft() to act from now on. It is separate from _bAppLaunched, which
    // the global search path below leaves unset.
    launchEnded = true;
    UserDefaults &defaults = UserDefaults::standard();
    const QString lastCheck = defaults.stringForKey(QStringLiteral("Updater.LastCheck"));
    // On a first run the date is only recorded, so the first check falls due a week later.
    if (lastCheck.isEmpty()) {
        defaults.setString(QStringLiteral("Updater.LastCheck"),
                           QDateTime::currentDateTime().toString(kLastCheckFormat));
        defaults.synchronize();
    } else {
        const QDateTime last = QDateTime::fromString(lastCheck, kLastCheckFormat);
        // An unreadable date counts as due. Exactly 604800 seconds is not yet due, and a date in
        // the future gives a negative span, so it is not due either.
        if (!last.isValid() || last.secsTo(QDateTime::currentDateTime()) > kUpdateCheckInterval)
            emit updateCheckDue();
    }

    const bool noAlbumOpen = documents().isEmpty();
    // A picture or movie opened at start is what the user came for: no start window over it.
    if (noAlbumOpen && viewerWindows().isEmpty())
        actionShowStartWindow();
    // An Albums folder turns the launch into a search. Returning here leaves _bAppLaunched false,
    // and applicationDidBecomeActive() shows no start window while it is.
    if (noAlbumOpen && !albumsFolderPath().isEmpty()) {
        emit globalSearchRequested();
        emit launchFinished();
        return;
    }
    _bAppLaunched = true;
    emit launchFinished();
}

// The program's folder is tried first, so its Albums wins when the user data folder has one too.
QString OVSDocumentController::albumsFolderPath()
{
    const QStringList places = {QCoreApplication::applicationDirPath(), GetUserDataPath()};
    for (const QString &place : places) {
        const QString candidate = place + QStringLiteral("/Albums");
        // An empty place would turn the candidate into /Albums at the root of the file system,
        // hence the test.
        if (!place.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    return QString();
}

void OVSDocumentController::applicationDidBecomeActive()
{
    if (_bAppLaunched && documents().isEmpty() && viewerWindows().isEmpty())
        showStartWindow();
}

void OVSDocumentController::applicationWillTerminate()
{
    // Whatever the launch did, lists that were read are written back: their groups may have
    // been edited during the run.
    if (!writeKeywordLists())
        SysLog(QStringLiteral("cannot write the keyword lists."));
}

void OVSDocumentController::terminate()
{
    // A second Quit is ignored while an album is still being asked about.
    if (terminating)
        return;
    terminating = true;
    closeNextDocumentThenQuit();
}

// Handles one album per call and reads the list afresh each time. With A and B open, A is asked
// and closed, a timer calls this again for B, and the next call finds the list empty and quits. A
// refusal ends the quit, but albums already closed stay closed.
void OVSDocumentController::closeNextDocumentThenQuit()
{
    const QList<OVSDocument *> open = documents();
    if (open.isEmpty()) {
        // A running search asks first; its window closes once the search has stopped.
        if (globalSearchWindow && globalSearchWindow->isVisible() &&
            (!globalSearchWindow->close() || globalSearchWindow->isVisible())) {
            // Reset so that terminate() is not turned away by its own guard when
            // searchWindowClosed() resumes the quit.
            terminating = false;
            quitWhenSearchCloses = true;
            return;
        }
        // The loop ends from here; should it go on (no loop ran the quit), Quit must work again.
        terminating = false;
        QCoreApplication::quit();
        return;
    }
    open.first()->canCloseDocument([this](bool closed) {
        if (!closed) {
            terminating = false;
            return;
        }
        // The next round starts from the event loop, after the closed document's callback has
        // returned. By then documents() must no longer list that album, or it would be asked
        // again.
        QTimer::singleShot(0, this, &OVSDocumentController::closeNextDocumentThenQuit);
    });
}

void OVSDocumentController::searchWindowClosed()
{
    // Reads and clears the flag in one step, so one pending Quit is resumed only once.
    if (std::exchange(quitWhenSearchCloses, false))
        terminate();
    else
        showStartWindow_();
}

// The filter sits on the application object and sees the events of all its objects, so it is
// installed only while the setting is on.
void OVSDocumentController::setQuitWhenLastWindowCloses(bool on)
{
    if (on == quitWhenLastWindowCloses || !qApp)
        return;
    quitWhenLastWindowCloses = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool OVSDocumentController::eventFilter(QObject *watched, QEvent *event)
{
    // The widget test must precede the cast, and isWindow() leaves out child widgets being hidden.
    // The check is queued so that it runs after the hide has been handled; the event itself is
    // passed on.
    if (event->type() == QEvent::Hide && quitWhenLastWindowCloses && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow())
        QMetaObject::invokeMethod(
            this, [this] { quitWhenNoWindowLeft(2); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// Starts with turnsLeft at 2 and counts down to 0, so three looks in successive event loop turns
// must all find no window before the program quits.
void OVSDocumentController::quitWhenNoWindowLeft(int turnsLeft)
{
    // There may be no window for a moment during launch or while albums are closing, which must
    // not start a quit.
    if (!launchEnded || terminating)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Popups and tool tips do not count as open windows; any other visible one keeps the program
    // running.
    for (const QWidget *window : windows)
        if (window->isVisible() && window->windowType() != Qt::Popup &&
            window->windowType() != Qt::ToolTip)
            return;
    // The closing of one window may show the next a turn later (the start window after the
    // last album, the search window's own hand-over).
    if (turnsLeft > 0) {
        QMetaObject::invokeMethod(
            this, [this, turnsLeft] { quitWhenNoWindowLeft(turnsLeft - 1); }, Qt::QueuedConnection);
        return;
    }
    // Goes through terminate() rather than quitting directly, so albums still open are asked about
    // and closed first.
    terminate();
}
