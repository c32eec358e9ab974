// OVSDocumentController: the application's one controller, its document controller (one
// OVSDocument per album package, the recent list) and its delegate (start-up, splash, launch
// end, activation, quit). Created once by main and lives until the process ends; the shared
// keyword lists, the codec quality, the last map position and the colour tables live here.
// Main thread only.
#pragma once

#include "MapsServices.h"
#include "PlistValue.h"
#include "PublishingServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class AlbumCreation;
class ControllerServices;
class OVSDocument;
class OVSWelcomeView;
class QTimer;

class OVSDocumentController : public QObject
{
    Q_OBJECT
public:
    explicit OVSDocumentController(QObject *parent = nullptr);
    ~OVSDocumentController() override;
    static OVSDocumentController *sharedDocumentController();

    // Start-up, launch and quit.
    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    bool applicationShouldOpenUntitledFile() const { return false; }
    void applicationWillTerminate();
    // The quit command: closes every album (asking as each needs), then quits.
    void terminate();
    bool isLaunched() const { return _bAppLaunched; }
    // The splash fade's steps in milliseconds (tests shorten them).
    void setSplashTiming(int holdMsecs, int stepMsecs);
    QWidget *welcomeWindow() const { return _welcomeWindow; }

    // The folder `Albums` that makes the launch open the global search: beside the program
    // or in the user data folder. Empty when there is none.
    static QString albumsFolderPath();

    // Shared keyword lists (edited in place; written back at quit when they were read).
    QStringList &globalKeywords() { return _globalKeywords; }
    PlistArray &keywordsGroup() { return _keywordsGroup; }
    bool globalKeywordsLoaded() const { return globalKeywordsRead; }
    bool keywordsGroupLoaded() const { return keywordsGroupRead; }
    // Writes both lists that were read; false when one could not be written.
    bool writeKeywordLists() const;

    // JPEG quality on the codec's 0..1023 scale, from `Options.JPEGQuality`.
    uint32_t getPreferredCodecJPEGQuality() const { return _codecJPEGQuality; }
    static uint32_t codecQualityForOption(int option);
    // Sets the quality from an `Options.JPEGQuality` step, for the image engine too.
    void setJPEGQualityOption(int option);

    // Last map position shared by all map windows (in memory only).
    void getLastPosition(double *longitude, double *latitude, int *zoomLevel, int *mapType) const;
    void setLastPosition(double longitude, double latitude, int zoomLevel, int mapType);

    // Colour lookup tables (identity at start-up).
    std::array<uint8_t, 256> &tbR() { return _tbR; }
    std::array<uint8_t, 256> &tbG() { return _tbG; }
    std::array<uint8_t, 256> &tbB() { return _tbB; }

    // Documents.
    QList<OVSDocument *> documents() const;
    // The open document of that package (the same folder however it is spelled), or null.
    OVSDocument *documentForFileName(const QString &path) const;
    // Opens the package, or brings its open document to the front. Null (with an alert
    // unless quiet) when it is no album package.
    OVSDocument *openDocumentWithContentsOfFile(const QString &path, bool display = true);
    // Creates an empty package folder at path (".album" is added) and opens it.
    OVSDocument *newDocumentAtPath(const QString &path);
    void documentDidClose(OVSDocument *document);
    QStringList recentDocumentPaths() const;
    void noteNewRecentDocument(const QString &path);
    void clearRecentDocuments();
    static constexpr int kMaximumRecentDocuments = 10;

    // Commands.
    void actionOpenDocument();
    void actionNewDocument();

    // The start window of recent albums (OVSDocumentControllerStart.cpp).
    // actionShowStartWindow always shows it; showStartWindow only with auto-show on, at most
    // one album open and the global search hidden; showStartWindow_ with auto-show on and no
    // album open.
    void actionShowStartWindow();
    void showStartWindow();
    void showStartWindow_();
    void hideStartWindow();
    QWidget *startWindow() const;
    // The global search registers its window, so the start window can keep out of its way.
    void setGlobalSearchWindow(QWidget *window) { globalSearchWindow = window; }
    void actionGlobalSearch();
    // The application's one site manager (with the last connection settings when the
    // album-server synchronisation asks for it) and GPS logger setup windows.
    void actionSiteManager(bool listConnectionInfo = false);
    void actionGPSSetup();

    // New albums and folder conversion; the update check, links and preferences.
    AlbumCreation &albumCreation();
    ControllerServices &services();
    // The map page and place-name addresses (MapURLTemplates holds the filling).
    QString getGMAP_POINTER_URL() const;
    QString getGMAP_LOCATOR_URL() const;
    QString getGMAP_LOCATOR_HEADING_URL() const;
    QString getGEOCODER_SERVER() const;
    QString getGEOCODER_PROGRAM() const;
    QString getGWIKI_URL() const;

    // Application-level windows of the neighbouring subsystems.
    MapsServices &maps() { return *_maps; }
    PublishingServices &publishing() { return *_publishing; }

signals:
    // The launch found the update check due (the update check connects here).
    void updateCheckDue();
    // The launch asks for the global search window (the global search connects here).
    void globalSearchRequested();
    void launchFinished();

private:
    void loadKeywordLists();
    void fadeSplashStep();
    void finishLaunch();
    void closeNextDocumentThenQuit();

    QList<QPointer<OVSDocument>> _documents;
    QStringList _globalKeywords;
    PlistArray _keywordsGroup;
    bool globalKeywordsRead = false;
    bool keywordsGroupRead = false;
    uint32_t _codecJPEGQuality = 768;
    double _dLastLongitude = 0.0;
    double _dLastlatitude = 0.0;
    int _iLastMapZoomLevel = 0;
    int _iLastMapType = 0;
    std::array<uint8_t, 256> _tbR{};
    std::array<uint8_t, 256> _tbG{};
    std::array<uint8_t, 256> _tbB{};
    bool _bAppLaunched = false;
    bool terminating = false;

    QPointer<QWidget> _welcomeWindow;
    OVSWelcomeView *welcomeView = nullptr;
    QTimer *splashTimer = nullptr;
    int splashHoldMsecs = 1000;
    int splashStepMsecs = 20;
    int splashStep = 0;
    QPointer<QWidget> _startWindow;
    QPointer<QWidget> globalSearchWindow;
    AlbumCreation *_albumCreation = nullptr;
    ControllerServices *_services = nullptr;

    std::unique_ptr<MapsServices> _maps;
    std::unique_ptr<PublishingServices> _publishing;
};
