// OVSDocumentController: the application's one controller, its document controller (one
// OVSDocument per album package, the recent list) and its delegate (start-up, splash, launch
// end, activation, quit). Created once by main and lives until the process ends; it owns the
// splash (SplashScreen), the shared keyword lists (SharedKeywords), the last map position
// (MapPositionMemory), the codec quality and the colour tables, and is handed to those who
// need it. Main thread only.
#pragma once

#include "app/MapsServices.h"
#include "app/PublishingServices.h"
#include "app/document/MapPositionMemory.h"
#include "app/document/SharedKeywords.h"
#include "platform/PlistValue.h"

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
class ApplicationCommands;
class ControllerServices;
class OVSDocument;
class SplashScreen;

inline constexpr std::array<uint8_t, 256> kIdentityColourTable = [] {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i);
    return table;
}();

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
    void applicationWillTerminate();
    // The quit command: closes every album (asking as each needs), then quits.
    void terminate();
    // The program ends once none of its windows is left open (main turns this on). Every
    // window's hiding counts, the start, album, viewer and search windows' as much as a
    // dialog's left last (Preferences, an alert); it is judged after whatever shows the next
    // window has run.
    void setQuitWhenLastWindowCloses(bool on);
    bool isLaunched() const { return _bAppLaunched; }
    // The splash fade's steps in milliseconds (tests shorten them).
    void setSplashTiming(int holdMsecs, int stepMsecs);
    QWidget *welcomeWindow() const;

    // The folder `Albums` that makes the launch open the global search: beside the program
    // or in the user data folder. Empty when there is none.
    static QString albumsFolderPath();

    // Shared keyword lists (edited in place; written back at quit when they were read).
    SharedKeywords &sharedKeywords() { return _keywords; }
    QStringList &globalKeywords() { return _keywords.globalKeywords(); }
    PlistArray &keywordsGroup() { return _keywords.keywordsGroup(); }
    bool globalKeywordsLoaded() const { return _keywords.globalKeywordsLoaded(); }
    bool keywordsGroupLoaded() const { return _keywords.keywordsGroupLoaded(); }
    // Writes both lists that were read; false when one could not be written.
    bool writeKeywordLists() const { return _keywords.write(); }

    // JPEG quality on the codec's 0..1023 scale, from `Options.JPEGQuality`.
    uint32_t getPreferredCodecJPEGQuality() const { return _codecJPEGQuality; }
    static uint32_t codecQualityForOption(int option);
    // Sets the quality from an `Options.JPEGQuality` step, for the image engine too.
    void setJPEGQualityOption(int option);

    // Last map position shared by all map windows (in memory only).
    void getLastPosition(double *longitude, double *latitude, int *zoomLevel, int *mapType) const
    {
        _lastPosition.get(longitude, latitude, zoomLevel, mapType);
    }
    void setLastPosition(double longitude, double latitude, int zoomLevel, int mapType)
    {
        _lastPosition.set(longitude, latitude, zoomLevel, mapType);
    }

    // Colour lookup tables: the identity until an adjust sheet writes the last ones it made.
    std::array<uint8_t, 256> &tbR() { return _tbR; }
    std::array<uint8_t, 256> &tbG() { return _tbG; }
    std::array<uint8_t, 256> &tbB() { return _tbB; }
    const std::array<uint8_t, 256> &tbR() const { return _tbR; }
    const std::array<uint8_t, 256> &tbG() const { return _tbG; }
    const std::array<uint8_t, 256> &tbB() const { return _tbB; }

    // Documents.
    QList<OVSDocument *> documents() const;
    // The open document of that package (the same folder however it is spelled), or null.
    OVSDocument *documentForFileName(const QString &path) const;
    // Opens the package, or brings its open document to the front. A picture or movie file
    // opens in a viewer window of its own (null is returned). Null (with an alert unless
    // quiet) when it is neither.
    OVSDocument *openDocumentWithContentsOfFile(const QString &path, bool display = true);
    // The views register how a file that is no album opens for viewing: the viewer's window,
    // or null when the file is no picture or movie they show.
    using ViewerOpener = std::function<QWidget *(const QString &path)>;
    static void registerViewerOpener(ViewerOpener opener);
    // The viewer windows now open.
    QList<QWidget *> viewerWindows() const;
    // Creates an empty package folder at path (".album" is added) and opens it.
    OVSDocument *newDocumentAtPath(const QString &path);
    void documentDidClose(OVSDocument *document);
    QStringList recentDocumentPaths() const;
    void noteNewRecentDocument(const QString &path);
    void clearRecentDocuments();
    static constexpr int kMaximumRecentDocuments = 10;

    // Commands.
    // The Open panel: albums, plain folders (turned into albums), pictures and clips.
    void actionOpenDocument();
    void openChosen(const QString &path);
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
    // The search window's answers to a close it asked about first (it searches): it closed
    // once its search stopped, or stays open. A Quit that met the question goes on once the
    // window has closed.
    void searchWindowClosed();
    void searchWindowStays() { quitWhenSearchCloses = false; }
    void actionGlobalSearch();
    // The application's one site manager (with the last connection settings when the
    // album-server synchronisation asks for it) and GPS logger setup windows.
    void actionSiteManager(bool listConnectionInfo = false);
    void actionGPSSetup();

    // New albums and folder conversion; the update check, links and preferences.
    AlbumCreation &albumCreation();
    ControllerServices &services();
    // The application's commands, one action each, in the menus of every window.
    ApplicationCommands &commands();

    // Application-level windows of the neighbouring subsystems.
    MapsServices &maps() { return *_maps; }
    PublishingServices &publishing() { return *_publishing; }

signals:
    // The launch found the update check due (the update check connects here).
    void updateCheckDue();
    // The launch asks for the global search window (the global search connects here).
    void globalSearchRequested();
    void launchFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishLaunch();
    void quitWhenNoWindowLeft(int turnsLeft);
    void closeNextDocumentThenQuit();

    void viewerDidClose();

    QList<QPointer<OVSDocument>> _documents;
    QList<QPointer<QWidget>> _viewers;
    SharedKeywords _keywords;
    MapPositionMemory _lastPosition;
    std::array<uint8_t, 256> _tbR = kIdentityColourTable;
    std::array<uint8_t, 256> _tbG = kIdentityColourTable;
    std::array<uint8_t, 256> _tbB = kIdentityColourTable;
    uint32_t _codecJPEGQuality = 768;

    bool _bAppLaunched = false;
    bool terminating = false;
    bool quitWhenSearchCloses = false;
    bool quitWhenLastWindowCloses = false;
    bool launchEnded = false;

    SplashScreen *splash = nullptr; // a Qt child
    QPointer<QWidget> _startWindow;
    QPointer<QWidget> globalSearchWindow;
    AlbumCreation *_albumCreation = nullptr;
    ControllerServices *_services = nullptr;
    ApplicationCommands *_commands = nullptr;

    std::unique_ptr<MapsServices> _maps;
    std::unique_ptr<PublishingServices> _publishing;
};
