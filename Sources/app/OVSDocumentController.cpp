/*
 * Runs the application from start-up to quit and holds state the albums share. The constructor
 * registers the shared instance and connects activation and quit. awakeFromNib() loads the keyword
 * lists and the JPEG quality, applicationWillFinishLaunching() shows the splash,
 * applicationDidFinishLaunching() starts its fade, and finishLaunch() then checks the system
 * version, the update date and which window to open. terminate() closes the albums one after
 * another before quitting, and the keyword lists are written when the application is about to
 * quit.
 */
#include "OVSDocumentController.h"

#include "AlbumServices.h"
#include "CommonFunctions.h"
#include "ControllerServices.h"
#include "ImageFileOperations.h"
#include "OVSDocument.h"
#include "OVSWelcomeView.h"
#include "PropertyList.h"
#include "Resources.h"
#include "SysLog.h"
#include "UserDefaults.h"
#include "ui/Alerts.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

OVSDocumentController *sharedController = nullptr;

constexpr int kSplashSteps = 20;
// In seconds, as it is compared with secsTo(): 7 days of 86400 seconds.
constexpr qint64 kUpdateCheckInterval = 604800;
const QString kLastCheckFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct QualityOption
{
    int option;
    uint32_t quality;
};

// Pairs of preference step and codec quality. A step not listed here, such as 0, gets
// kDefaultQuality, the same 768 as step 2.
constexpr QualityOption kQualityOptions[] = {{1, 640}, {2, 768}, {3, 896}, {4, 1023}};
constexpr uint32_t kDefaultQuality = 768;

QString keywordFile(const char *name)
{
    return GetUserDataPath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

OVSDocumentController::OVSDocumentController(QObject *parent) : QObject(parent)
{
    sharedController = this;
    _maps = AlbumServices::makeMaps(nullptr);
    _publishing = AlbumServices::makePublishing(nullptr);
    connect(this, &OVSDocumentController::updateCheckDue, this,
            [this] { services().actionUpdater(); });
    // The controller can also be built without an application object; it then gets no quit or
    // activation calls by itself.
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
    for (const QPointer<OVSDocument> &document : std::as_const(_documents))
        delete document.data();
    delete _startWindow.data();
    delete _welcomeWindow.data();
    // Only the registered controller clears the pointer, so destroying an earlier one leaves a
    // newer one reachable.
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
    // Comes before the keyword lists are loaded, since those are looked up under the user data
    // path.
    CreateUserDataFolders();
    loadKeywordLists();
    setLastPosition(0.0, 0.0, 0, 0);
    for (int i = 0; i < 256; ++i) {
        _tbR[i] = uint8_t(i);
        _tbG[i] = uint8_t(i);
        _tbB[i] = uint8_t(i);
    }
    UserDefaults &defaults = UserDefaults::standard();
    setJPEGQualityOption(defaults.integerForKey(QStringLiteral("Options.JPEGQuality")));
    IPSetPreferredCodecJPEGQuality(_codecJPEGQuality);
    defaults.removeObjectForKey(QStringLiteral("System.SharedServer"));
    defaults.synchronize();
}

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

// The two read flags record whether a list may be written back. A missing file counts as read, so
// writeKeywordLists() can create it; a file that exists but does not parse as an array leaves its
// flag false, so quitting does not replace it with an empty list.
void OVSDocumentController::loadKeywordLists()
{
    _globalKeywords.clear();
    _keywordsGroup.clear();
    globalKeywordsRead = false;
    keywordsGroupRead = false;

    const QString globalPath = keywordFile("GlobalKeywords.plist");
    if (!QFileInfo::exists(globalPath)) {
        globalKeywordsRead = true;
    } else if (const auto root = PropertyList::readFile(globalPath); root && root->isArray()) {
        // Entries that are not strings are skipped here, so they are also absent from the file
        // written back later.
        for (const PlistValue &value : *root->array())
            if (value.isString())
                _globalKeywords.append(value.toString());
        globalKeywordsRead = true;
    } else {
        SysLog(QStringLiteral("cannot read '%1'; it is left as it is.").arg(globalPath));
    }

    const QString groupPath = keywordFile("KeywordsGroup.plist");
    if (!QFileInfo::exists(groupPath)) {
        keywordsGroupRead = true;
    } else if (const auto root = PropertyList::readFile(groupPath); root && root->isArray()) {
        _keywordsGroup = *root->array();
        keywordsGroupRead = true;
    } else {
        SysLog(QStringLiteral("cannot read '%1'; it is left as it is.").arg(groupPath));
    }
}

bool OVSDocumentController::writeKeywordLists() const
{
    bool written = true;
    if (globalKeywordsRead) {
        PlistArray array;
        for (const QString &keyword : _globalKeywords)
            array.append(PlistValue(keyword));
        // The write stands before "&& written" so that it runs whatever happened earlier; the same
        // order below lets the second list be saved even if the first one failed.
        written = PropertyList::writeFile(keywordFile("GlobalKeywords.plist"), PlistValue(array)) &&
                  written;
    }
    if (keywordsGroupRead)
        written = PropertyList::writeFile(keywordFile("KeywordsGroup.plist"),
                                          PlistValue(_keywordsGroup)) &&
                  written;
    return written;
}

void OVSDocumentController::getLastPosition(double *longitude, double *latitude, int *zoomLevel,
                                            int *mapType) const
{
    // Callers pass null for the values they do not need.
    if (longitude)
        *longitude = _dLastLongitude;
    if (latitude)
        *latitude = _dLastlatitude;
    if (zoomLevel)
        *zoomLevel = _iLastMapZoomLevel;
    if (mapType)
        *mapType = _iLastMapType;
}

void OVSDocumentController::setLastPosition(double longitude, double latitude, int zoomLevel,
                                            int mapType)
{
    _dLastLongitude = longitude;
    _dLastlatitude = latitude;
    _iLastMapZoomLevel = zoomLevel;
    _iLastMapType = mapType;
}

// The hold time is read once, when applicationDidFinishLaunching() starts the timer, so it must be
// set before that; the step time is read again at each fade step.
void OVSDocumentController::setSplashTiming(int holdMsecs, int stepMsecs)
{
    splashHoldMsecs = holdMsecs;
    splashStepMsecs = stepMsecs;
}

void OVSDocumentController::applicationWillFinishLaunching()
{
    auto *window = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setObjectName(QStringLiteral("welcomeWindow"));
    welcomeView = new OVSWelcomeView(window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(welcomeView);
    window->setFixedSize(OVSWelcomeView::kWidth, OVSWelcomeView::kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() -
                     QPoint(OVSWelcomeView::kWidth / 2, OVSWelcomeView::kHeight / 2));
    }
    window->show();
    window->raise();
    _welcomeWindow = window;
}

void OVSDocumentController::applicationDidFinishLaunching()
{
    // The fade runs on timers, so the application keeps answering while the splash fades.
    if (!_welcomeWindow) {
        // With no splash on screen there is nothing to fade, so the launch is completed directly.
        finishLaunch();
        return;
    }
    splashStep = 0;
    splashTimer = new QTimer(this);
    // Single shot, because the first wait is the hold time and the later ones are step times;
    // fadeSplashStep() starts it again itself.
    splashTimer->setSingleShot(true);
    connect(splashTimer, &QTimer::timeout, this, &OVSDocumentController::fadeSplashStep);
    splashTimer->start(splashHoldMsecs);
}

// Each call lowers the opacity by 0.05: step 0 draws 1.0, step 10 draws 0.5 and step 19 draws
// 0.05. The next call finds splashStep at 20, removes the splash and goes on to finishLaunch().
// With the default timing that is 1000 + 20 * 20 = 1400 ms after the timer first started.
void OVSDocumentController::fadeSplashStep()
{
    if (splashStep < kSplashSteps && welcomeView) {
        welcomeView->setOpaqueRate(1.0f - 0.05f * float(splashStep));
        welcomeView->update();
        ++splashStep;
        splashTimer->start(splashStepMsecs);
        return;
    }
    splashTimer->deleteLater();
    splashTimer = nullptr;
    if (_welcomeWindow) {
        _welcomeWindow->close();
        _welcomeWindow->deleteLater();
    }
    // The view is a child of the splash window and is deleted with it, so the plain pointer must
    // not be kept.
    welcomeView = nullptr;
    finishLaunch();
}

void OVSDocumentController::finishLaunch()
{
    // On a system that is too old the launch ends here: no window is opened and launchFinished()
    // is not emitted.
    if (GetMacOSVersion() <= 0x104F) {
        Alerts::Spec spec;
        spec.style = Alerts::Style::Critical;
        spec.title = LocalizedString(QStringLiteral("MacOXVersionRequired"));
        spec.message = LocalizedString(QStringLiteral("MessageMacOXVersionRequired"));
        spec.buttons = {LocalizedString(QStringLiteral("Quit"))};
        Alerts::runPanel(spec);
        QCoreApplication::quit();
        return;
    }

    UserDefaults &defaults = UserDefaults::standard();
    const QString lastCheck = defaults.stringForKey(QStringLiteral("Updater.LastCheck"));
    // The first launch only records the current time, so no check is asked for until the interval
    // has passed.
    if (lastCheck.isEmpty()) {
        defaults.setString(QStringLiteral("Updater.LastCheck"),
                           QDateTime::currentDateTime().toString(kLastCheckFormat));
        defaults.synchronize();
    } else {
        const QDateTime last = QDateTime::fromString(lastCheck, kLastCheckFormat);
        // A stored date that cannot be parsed counts as due. A date 8 days back (691200 seconds)
        // is due; one exactly 7 days back is not yet.
        if (!last.isValid() || last.secsTo(QDateTime::currentDateTime()) > kUpdateCheckInterval)
            emit updateCheckDue();
    }

    // Read once, before any window is shown, so both decisions below rest on the same answer.
    const bool noAlbumOpen = documents().isEmpty();
    if (noAlbumOpen)
        actionShowStartWindow();
    if (noAlbumOpen && !albumsFolderPath().isEmpty()) {
        // This path leaves _bAppLaunched false, so applicationDidBecomeActive() does not call
        // showStartWindow() while the flag stays so.
        emit globalSearchRequested();
        emit launchFinished();
        return;
    }
    _bAppLaunched = true;
    emit launchFinished();
}

QString OVSDocumentController::albumsFolderPath()
{
    // The order matters: an Albums folder beside the program wins over one in the user data
    // folder.
    const QStringList places = {QCoreApplication::applicationDirPath(), GetUserDataPath()};
    for (const QString &place : places) {
        const QString candidate = place + QStringLiteral("/Albums");
        if (!place.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    return QString();
}

void OVSDocumentController::applicationDidBecomeActive()
{
    // The launched flag keeps an activation during the splash from showing the start window too
    // early.
    if (_bAppLaunched && documents().isEmpty())
        showStartWindow();
}

void OVSDocumentController::applicationDidResignActive()
{
    if (_bAppLaunched)
        hideStartWindow();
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
    // A second quit command while an album is still being asked about is ignored, so only one
    // closing chain runs.
    if (terminating)
        return;
    terminating = true;
    closeNextDocumentThenQuit();
}

// Handles one album per round and reads the list afresh each time; the round that finds it empty
// quits. With two albums open, that is the third round.
void OVSDocumentController::closeNextDocumentThenQuit()
{
    const QList<OVSDocument *> open = documents();
    if (open.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    open.first()->canCloseDocument([this](bool closed) {
        if (!closed) {
            // A refused close stops the whole quit, and clearing the flag lets the command be
            // given again later. Albums closed in earlier rounds stay closed.
            terminating = false;
            return;
        }
        // The next round waits for the event loop, so the closing call of this album can return
        // first. It relies on the album having left documents() by then, or the same one would be
        // asked again.
        QTimer::singleShot(0, this, &OVSDocumentController::closeNextDocumentThenQuit);
    });
}
