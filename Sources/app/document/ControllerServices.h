// The controller's services to the user: the update check, the links to the maker's pages
// and the user's guide, the about window and the preferences window. Owned by the
// OVSDocumentController; main thread only. Preferences reach every open album's thumbnail
// browser at once.
#pragma once

#include "app/ServiceSettings.h"
#include "platform/ServiceHosts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class OVSDocumentController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class UpdateChecker;

class ControllerServices : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kWebSiteKey = ServiceHosts::kWebSiteKey;
    static constexpr const char *kAlbumSiteKey = "Hosts.AlbumSite";
    static constexpr const char *kDefaultWebSite = ServiceHosts::kDefaultWebSite;
    static constexpr const char *kDefaultAlbumSite = "https://albums.orvostudio.example";

    explicit ControllerServices(OVSDocumentController *controller);
    ~ControllerServices() override;

    UpdateChecker &updater() { return *_updater; }
    void actionUpdater();

    // Links: each opens its page in the default browser.
    static QUrl webSitePage(const QString &pathAndQuery = {});
    static QUrl albumSitePage(const QString &pathAndQuery = {});
    void actionWebsite();
    void actionOrvoSite();
    void actionOrvoSiteGuide();
    void actionOrvoServerInfo();
    void actionOrvoServerLicense();
    void actionUserManual();
    void actionAbout();
    // Tests watch the links here instead of starting a browser.
    void setURLOpener(std::function<bool(const QUrl &)> opener) { openURL = std::move(opener); }
    void setFileOpener(std::function<bool(const QString &)> opener)
    {
        openFile = std::move(opener);
    }

    // Preferences.
    void actionPreference();
    void actionPreferenceOK();
    void actionPreferenceCancel();
    QWidget *preferenceWindow() const { return _preferenceWindow; }
    QCheckBox *showFileNameCheck() const { return checkShowFileName; }
    QCheckBox *showFTPLogCheck() const { return checkShowFTPLog; }
    QSlider *jpegQualitySlider() const { return sliderJPEGQuality; }
    QWidget *aboutWindow() const { return _aboutWindow; }
    // The Services page.
    QLineEdit *tileServerField() const { return fieldTileServer; }
    QLineEdit *geoNamesUserField() const { return fieldGeoNamesUser; }
    QLineEdit *flickrKeyField() const { return fieldFlickrKey; }
    QLineEdit *flickrSecretField() const { return fieldFlickrSecret; }

private:
    void buildPreferenceWindow();
    QWidget *buildServicesPage(QWidget *parent);

    OVSDocumentController *controller;
    std::unique_ptr<UpdateChecker> _updater;
    std::function<bool(const QUrl &)> openURL;
    std::function<bool(const QString &)> openFile;
    QPointer<QWidget> _preferenceWindow;
    QCheckBox *checkShowFileName = nullptr;
    QCheckBox *checkShowFTPLog = nullptr;
    QSlider *sliderJPEGQuality = nullptr;
    QLineEdit *fieldTileServer = nullptr;
    QLineEdit *fieldGeoNamesUser = nullptr;
    QLineEdit *fieldFlickrKey = nullptr;
    QLineEdit *fieldFlickrSecret = nullptr;
    ServiceSettings::FlickrApplication shownFlickr;
    QPointer<QWidget> _aboutWindow;
    QLabel *labelVersion = nullptr;
};
