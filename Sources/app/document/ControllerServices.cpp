/*
 * Carries out the application commands that need no album: web pages, the manual, the update
 * check, and the About and Preferences windows. Both windows are built at first use, kept hidden
 * between uses and deleted with this object. Preferences are loaded into the fields at every
 * opening and written only on OK, so Cancel has nothing to undo. OK also passes the file name
 * option to the open browsers and the JPEG quality to the controller. The Flickr key and secret
 * take a path of their own, because storing them can fail.
 */
#include "app/document/ControllerServices.h"

#include "app/ServiceSettings.h"
#include "app/TBBrowser.h"
#include "app/document/AlbumPanes.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/update/UpdateChecker.h"
#include "platform/Resources.h"
#include "platform/ServiceHosts.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/ui/WindowPlacement.h"
#include "store/CommonFunctions.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// These keys are read when the preferences open and written on OK, so both sides must go through
// the same constants.
const QString kShowFileName = QStringLiteral("Options.ShowFileNameInThumbnail");
const QString kShowFTPLog = QStringLiteral("Options.ShowFTPLogInConsole");
const QString kJPEGQuality = QStringLiteral("Options.JPEGQuality");
constexpr int kAboutWidth = 380;

// Nothing is put between host and path, so a path that is given must start with its own slash. An
// empty one becomes "/", the site's front page.
QUrl pageOn(const char *key, const char *fallback, const QString &pathAndQuery)
{
    return QUrl(ServiceHost(key, fallback) +
                (pathAndQuery.isEmpty() ? QStringLiteral("/") : pathAndQuery));
}

void centreAndFront(QWidget *window)
{
    WindowPlacement::showInFront(window, nullptr);
}

} // namespace

// The two openers are callable members rather than direct calls, and the page and manual actions
// go through them, so another handler can be put in their place.
ControllerServices::ControllerServices(OVSDocumentController *controller)
    : QObject(controller), controller(controller), _updater(std::make_unique<UpdateChecker>()),
      openURL([](const QUrl &url) { return Workspace::openURL(url); }),
      openFile([](const QString &path) { return Workspace::openFile(path); })
{
}

// Both windows are made without a parent, so no other widget deletes them. The pointers may be
// null if a window was never opened, which delete accepts.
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

// The guide that comes with the application is tried first. The web page opens only when that file
// is not found or no program could open it.
void ControllerServices::actionUserManual()
{
    const QString guide = Resources::path(QStringLiteral("Orvo Studio User's Guide.pdf"));
    if (!guide.isEmpty() && openFile(guide))
        return;
    openURL(webSitePage(QStringLiteral("/web/manual_ovstudio_mac/")));
}

// The window is built once, but the version label is set at every opening, outside the building
// part.
void ControllerServices::actionAbout()
{
    if (!_aboutWindow) {
        auto *window = new QWidget(nullptr, Qt::Dialog);
        window->setObjectName(QStringLiteral("aboutWindow"));
        window->setWindowTitle(LocalizedString(QStringLiteral("AboutOrvoStudio")));
        window->setMinimumWidth(kAboutWidth);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto *icon = new QLabel(window);
        // The application's own icon is used, so the label stays empty if none has been set.
        icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto *name = new QLabel(GetApplicationDisplayName(), window);
        QFont large = name->font();
        large.setBold(true);
        // Scaled from the font in use rather than fixed, so it follows the desktop's setting: 10
        // points become 15.
        large.setPointSizeF(large.pointSizeF() * 1.5);
        name->setFont(large);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        labelVersion = new QLabel(window);
        labelVersion->setObjectName(QStringLiteral("labelVersion"));
        layout->addWidget(labelVersion, 0, Qt::AlignHCenter);
        for (const char *key : {"AboutDescription", "AboutCredits"}) {
            auto *line = new QLabel(LocalizedString(QLatin1String(key)), window);
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignHCenter);
            layout->addSpacing(8);
            layout->addWidget(line);
        }
        _aboutWindow = window;
    }
    const QString version = QCoreApplication::applicationVersion();
    // An application that sets no version shows 1.0, so the label is never empty.
    labelVersion->setText(version.isEmpty() ? QStringLiteral("1.0") : version);
    centreAndFront(_aboutWindow);
}

// Only makes the widgets and leaves them without values; actionPreference fills them after this
// call and on each later opening. The pointers to the controls stay valid because the window is
// hidden, not destroyed, when it is left.
void ControllerServices::buildPreferenceWindow()
{
    auto *window = new QWidget(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("preferenceWindow"));
    window->setWindowTitle(LocalizedString(QStringLiteral("Preferences")));
    auto *layout = new QVBoxLayout(window);
    auto *tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("tabsPreferences"));
    layout->addWidget(tabs);

    auto *general = new QWidget(tabs);
    auto *generalLayout = new QVBoxLayout(general);
    checkShowFileName =
        new QCheckBox(LocalizedString(QStringLiteral("PreferenceShowFileName")), general);
    checkShowFTPLog =
        new QCheckBox(LocalizedString(QStringLiteral("PreferenceShowFTPLog")), general);
    generalLayout->addWidget(checkShowFileName);
    generalLayout->addWidget(checkShowFTPLog);
    generalLayout->addWidget(
        new QLabel(LocalizedString(QStringLiteral("PreferenceJPEGQuality")), general));
    sliderJPEGQuality = new QSlider(Qt::Horizontal, general);
    // Four steps, which is the range actionPreference checks a stored quality against. Change both
    // together.
    sliderJPEGQuality->setRange(1, 4);
    sliderJPEGQuality->setPageStep(1);
    sliderJPEGQuality->setTickPosition(QSlider::TicksBelow);
    generalLayout->addWidget(sliderJPEGQuality);
    generalLayout->addStretch();
    tabs->addTab(general, LocalizedString(QStringLiteral("PreferencesGeneral")));
    tabs->addTab(buildServicesPage(tabs), LocalizedString(QStringLiteral("PreferencesServices")));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), window);
    auto *ok = new QPushButton(LocalizedString(QStringLiteral("OK")), window);
    // Makes Return in the window press OK.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &ControllerServices::actionPreferenceOK);
    connect(cancel, &QPushButton::clicked, this, &ControllerServices::actionPreferenceCancel);
    _preferenceWindow = window;
}

// Makes the page for the outside services. Each setting takes two form rows, the field with its
// label and below it a smaller hint, and the fields are kept as members for loading and saving.
QWidget *ControllerServices::buildServicesPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pageServices"));
    auto *form = new QFormLayout(page);
    // Captures by reference and is used only inside this method. The object name is what finds the
    // field from outside, so it must be unique on the page.
    auto addField = [&](const char *labelKey, const char *hintKey, const char *name) {
        auto *field = new QLineEdit(page);
        field->setObjectName(QLatin1String(name));
        auto *hint = new QLabel(LocalizedString(QLatin1String(hintKey)), page);
        hint->setWordWrap(true);
        QFont small = hint->font();
        // The hint is 0.85 of the normal size, so 10 points give 8.5.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        hint->setFont(small);
        form->addRow(LocalizedString(QLatin1String(labelKey)), field);
        form->addRow(QString(), hint);
        return field;
    };
    fieldTileServer = addField("ServiceTileServer", "ServiceTileServerHint", "fieldTileServer");
    // A placeholder shows only while the field is empty and is not part of its text, so the
    // default server is never saved as if the user had typed it.
    fieldTileServer->setPlaceholderText(QLatin1String(ServiceSettings::kDefaultTileServer));
    fieldGeoNamesUser =
        addField("ServiceGeoNamesUser", "ServiceGeoNamesUserHint", "fieldGeoNamesUser");
    fieldFlickrKey = addField("ServiceFlickrKey", "ServiceFlickrKeyHint", "fieldFlickrKey");
    fieldFlickrSecret =
        addField("ServiceFlickrSecret", "ServiceFlickrSecretHint", "fieldFlickrSecret");
    // The secret is readable while it is typed and masked once the field loses focus.
    fieldFlickrSecret->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    return page;
}

// Loads every control from the stored settings each time, also when the window already exists.
// That is what discards the edits of an earlier Cancel.
void ControllerServices::actionPreference()
{
    if (!_preferenceWindow)
        buildPreferenceWindow();
    const UserDefaults &defaults = UserDefaults::standard();
    checkShowFileName->setChecked(defaults.integerForKey(kShowFileName) != 0);
    checkShowFTPLog->setChecked(defaults.integerForKey(kShowFTPLog) != 0);
    const int quality = defaults.integerForKey(kJPEGQuality);
    // A value outside 1 to 4 is shown as 2, so a stored 0 or 7 gives 2 while 3 stays 3. Pressing
    // OK then stores the value shown.
    sliderJPEGQuality->setValue(quality >= 1 && quality <= 4 ? quality : 2);
    fieldTileServer->setText(ServiceSettings::customTileServer());
    fieldGeoNamesUser->setText(ServiceSettings::geoNamesUser());
    // Kept as the state the user started from; OK compares the fields with it to tell whether the
    // key or secret changed.
    shownFlickr = ServiceSettings::flickrApplication();
    fieldFlickrKey->setText(shownFlickr.key);
    fieldFlickrSecret->setText(shownFlickr.secret);
    centreAndFront(_preferenceWindow);
}

// Does nothing before the window has been built, since the controls it reads do not exist until
// then.
void ControllerServices::actionPreferenceOK()
{
    if (!_preferenceWindow)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    const bool showFileName = checkShowFileName->isChecked();
    defaults.setInteger(kShowFileName, showFileName ? 1 : 0);
    // Open albums take the file name option at once, without being reopened. A document may have
    // no panes yet, or panes without a browser, and is then passed over; the setting itself is
    // already stored.
    for (OVSDocument *document : controller->documents()) {
        AlbumPanes *panes = AlbumPanes::of(*document);
        if (TBBrowser *browser = panes ? panes->browser() : nullptr) {
            browser->needDrawFileName(showFileName);
            browser->refresh();
        }
    }
    defaults.setInteger(kShowFTPLog, checkShowFTPLog->isChecked() ? 1 : 0);
    defaults.setInteger(kJPEGQuality, sliderJPEGQuality->value());
    // The controller is told as well, so the new quality does not rest on the stored default
    // alone.
    controller->setJPEGQualityOption(sliderJPEGQuality->value());
    defaults.synchronize();
    ServiceSettings::setTileServer(fieldTileServer->text());
    ServiceSettings::setGeoNamesUser(fieldGeoNamesUser->text());
    // Trimmed before the comparison, so a blank picked up when pasting does not count as a change:
    // " abc " equals a shown "abc" and causes no write.
    const ServiceSettings::FlickrApplication flickr{fieldFlickrKey->text().trimmed(),
                                                    fieldFlickrSecret->text().trimmed()};
    // Filled by the attempt to store. When nothing changed and nothing is left to move, the or
    // below stops early, stored is true and this stays empty.
    QString error;
    // The keychain is written only for a change, or to move what an older settings file holds
    // in clear: it may ask the user to unlock it.
    const bool stored = (flickr.key == shownFlickr.key && flickr.secret == shownFlickr.secret &&
                         !ServiceSettings::flickrApplicationInDefaults()) ||
                        ServiceSettings::setFlickrApplication(flickr, &error);
    // Without a keyring the rest is saved all the same: the key and secret serve this run only,
    // and the user is told so rather than kept in a window that cannot close.
    if (!stored)
        ServiceSettings::keepFlickrApplicationForSession(flickr);
    // The accepted values become the new starting point for the next comparison.
    shownFlickr = flickr;
    // Hidden before the message is shown, so the message is attached to whichever window is active
    // and not to the preferences that have just been left.
    _preferenceWindow->hide();
    if (!stored)
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("PreferencesServices")),
                              LocalizedString(QStringLiteral("MessageServiceNotStored")) +
                                  QStringLiteral("\n") + error,
                              QApplication::activeWindow());
}

// Hiding is enough: nothing is stored before OK, and the next opening overwrites what was typed.
void ControllerServices::actionPreferenceCancel()
{
    if (_preferenceWindow)
        _preferenceWindow->hide();
}
