/*
 * Carries out application-wide menu actions: the update check, web pages, the user manual, and the
 * About and Preferences windows. Page actions build an address from a configurable host and pass
 * it to one opener. Each window is built on first use, then hidden and shown again. Preferences
 * live in UserDefaults: opening the window copies them into the controls, and OK writes them back
 * and applies them to the open albums and the controller.
 */
#include "app/ControllerServices.h"

#include "app/AlbumPanes.h"
#include "app/OVSDocument.h"
#include "app/OVSDocumentController.h"
#include "app/ServiceHosts.h"
#include "app/TBBrowser.h"
#include "app/UpdateChecker.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "store/CommonFunctions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const QString kShowFileName = QStringLiteral("Options.ShowFileNameInThumbnail");
const QString kShowFTPLog = QStringLiteral("Options.ShowFTPLogInConsole");
const QString kJPEGQuality = QStringLiteral("Options.JPEGQuality");

// The path is simply joined to the host, so it must start with a slash, as in "/guide.php". An
// empty path gives the root page.
QUrl pageOn(const char *key, const char *fallback, const QString &pathAndQuery)
{
    return QUrl(ServiceHost(key, fallback) +
                (pathAndQuery.isEmpty() ? QStringLiteral("/") : pathAndQuery));
}

void centreAndFront(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The move sets the top left corner, so half the window's size is taken off the centre. On
        // a free area of 1920 by 1080 at the origin the centre is (959, 539), and a 400 by 300
        // window goes to (759, 389).
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    // show does nothing for a window that is already visible; raise and activateWindow bring it
    // forward from behind the others.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// The two openers are stored as function objects and the actions call only these, so replacing one
// redirects every page or file they open.
ControllerServices::ControllerServices(OVSDocumentController *controller)
    : QObject(controller), controller(controller), _updater(std::make_unique<UpdateChecker>()),
      openURL([](const QUrl &url) { return Workspace::openURL(url); }),
      openFile([](const QString &path) { return Workspace::openFile(path); })
{
}

// The windows are created without a parent widget, so Qt does not delete them along with this
// object. Either may be null if it was never opened, and deleting null does nothing.
ControllerServices::~ControllerServices()
{
    delete _preferenceWindow.data();
    delete _aboutWindow.data();
}

void ControllerServices::actionUpdater()
{
    _updater->actionUpdater();
}

QUrl ControllerServices::webSitePage(const QString &pathAndQuery)
{
    return pageOn(kWebSiteKey, kDefaultWebSite, pathAndQuery);
}

QUrl ControllerServices::albumSitePage(const QString &pathAndQuery)
{
    return pageOn(kAlbumSiteKey, kDefaultAlbumSite, pathAndQuery);
}

void ControllerServices::actionWebsite()
{
    openURL(webSitePage());
}

void ControllerServices::actionOrvoSite()
{
    openURL(albumSitePage());
}

void ControllerServices::actionOrvoSiteGuide()
{
    openURL(albumSitePage(QStringLiteral("/guide.php")));
}

void ControllerServices::actionOrvoServerInfo()
{
    openURL(webSitePage(QStringLiteral("/web/index.php?s=product_server")));
}

void ControllerServices::actionOrvoServerLicense()
{
    openURL(webSitePage(QStringLiteral("/web/index.php?s=license_ovserver")));
}

void ControllerServices::actionUserManual()
{
    const QString guide = Resources::path(QStringLiteral("Orvo Studio User's Guide.pdf"));
    // The web page is the fallback for two cases: the guide is not among the resources, or
    // openFile reports that it could not open it.
    if (!guide.isEmpty() && openFile(guide))
        return;
    openURL(webSitePage(QStringLiteral("/web/manual_ovstudio_mac/")));
}

void ControllerServices::actionAbout()
{
    // The label is a child of the window and lives as long as it does, so the two are created
    // together and labelVersion is valid whenever the window exists.
    if (!_aboutWindow) {
        auto *window = new QWidget(nullptr, Qt::Dialog);
        window->setObjectName(QStringLiteral("aboutWindow"));
        window->setWindowTitle(GetApplicationDisplayName());
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(GetApplicationDisplayName(), window), 0, Qt::AlignHCenter);
        labelVersion = new QLabel(window);
        labelVersion->setObjectName(QStringLiteral("labelVersion"));
        layout->addWidget(labelVersion, 0, Qt::AlignHCenter);
        _aboutWindow = window;
    }
    const QString version = QCoreApplication::applicationVersion();
    labelVersion->setText(version.isEmpty() ? QStringLiteral("1.0") : version);
    centreAndFront(_aboutWindow);
}

// Only builds the controls; they hold no stored values until actionPreference fills them in. The
// window owns them through their parent, so the member pointers are valid only while it exists.
void ControllerServices::buildPreferenceWindow()
{
    auto *window = new QWidget(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("preferenceWindow"));
    window->setWindowTitle(LocalizedString(QStringLiteral("Preferences")));
    auto *layout = new QVBoxLayout(window);
    checkShowFileName =
        new QCheckBox(LocalizedString(QStringLiteral("PreferenceShowFileName")), window);
    checkShowFTPLog =
        new QCheckBox(LocalizedString(QStringLiteral("PreferenceShowFTPLog")), window);
    layout->addWidget(checkShowFileName);
    layout->addWidget(checkShowFTPLog);
    layout->addWidget(new QLabel(LocalizedString(QStringLiteral("PreferenceJPEGQuality")), window));
    sliderJPEGQuality = new QSlider(Qt::Horizontal, window);
    // The same limits are tested in actionPreference, so a change to the range must be made in
    // both places.
    sliderJPEGQuality->setRange(1, 4);
    sliderJPEGQuality->setPageStep(1);
    sliderJPEGQuality->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(sliderJPEGQuality);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), window);
    auto *ok = new QPushButton(LocalizedString(QStringLiteral("OK")), window);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &ControllerServices::actionPreferenceOK);
    connect(cancel, &QPushButton::clicked, this, &ControllerServices::actionPreferenceCancel);
    _preferenceWindow = window;
}

// The controls are filled again at every opening, so changes dropped with Cancel do not come back
// the next time.
void ControllerServices::actionPreference()
{
    if (!_preferenceWindow)
        buildPreferenceWindow();
    const UserDefaults &defaults = UserDefaults::standard();
    checkShowFileName->setChecked(defaults.integerForKey(kShowFileName) != 0);
    checkShowFTPLog->setChecked(defaults.integerForKey(kShowFTPLog) != 0);
    const int quality = defaults.integerForKey(kJPEGQuality);
    // A stored value outside the range, such as 0 or 9, becomes 2. Left to itself the slider would
    // clamp it to the nearest end, 1 or 4.
    sliderJPEGQuality->setValue(quality >= 1 && quality <= 4 ? quality : 2);
    centreAndFront(_preferenceWindow);
}

void ControllerServices::actionPreferenceOK()
{
    if (!_preferenceWindow)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    const bool showFileName = checkShowFileName->isChecked();
    defaults.setInteger(kShowFileName, showFileName ? 1 : 0);
    // Open albums take the new setting at once, without being reopened. A document that has no
    // panes or no browser is passed over.
    for (OVSDocument *document : controller->documents()) {
        AlbumPanes *panes = AlbumPanes::of(*document);
        if (TBBrowser *browser = panes ? panes->browser() : nullptr) {
            browser->needDrawFileName(showFileName);
            browser->refresh();
        }
    }
    defaults.setInteger(kShowFTPLog, checkShowFTPLog->isChecked() ? 1 : 0);
    defaults.setInteger(kJPEGQuality, sliderJPEGQuality->value());
    // Hands the value to the controller as well, so that it does not keep the old quality after
    // the defaults have changed.
    controller->setJPEGQualityOption(sliderJPEGQuality->value());
    // Comes after all three values are set, so that they are written out together.
    defaults.synchronize();
    _preferenceWindow->hide();
}

void ControllerServices::actionPreferenceCancel()
{
    // Hiding keeps the window for the next opening. Nothing needs undoing, as the controls are not
    // written to the defaults before OK.
    if (_preferenceWindow)
        _preferenceWindow->hide();
}
