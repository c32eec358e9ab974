// The drawer's geotag page: our map page in its pointer mode centred on the current item's
// position (at the album's map type and zoom level), above the list of articles about places
// near it, fetched from the GeoNames service on a worker and cached in the album package. The
// album document drives it through its maps services. A child of the album window's drawer;
// main thread only.
#pragma once

#include "platform/Worker.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class OVSDocument;
class QComboBox;
class QProgressBar;
class QSplitter;
class WebPage;

class GeoTaggedPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kZoomLevels = 20;
    static constexpr int kLanguages = 15;
    static constexpr int kMapTypes = 3;
    static constexpr int kMinimumPaneHeight = 120;

    explicit GeoTaggedPanel(OVSDocument &document, QWidget *parent = nullptr);
    ~GeoTaggedPanel() override;

    // Registers the pane with the album window's socket; called once from the maps' install.
    static void install();
    // The panel in the document's window, or null.
    static GeoTaggedPanel *of(OVSDocument &document);

    // Called by the document.
    void resetGMapPosition();
    void refreshGMapQuickly(double longitude, double latitude, double heading);
    void refreshGWiki() { refreshGWikiForce(false); }

    // Commands.
    void actionSelectMapType(int index);
    void actionSelectMapZoomLevel(int index);
    void actionMapZoomIn();
    void actionMapZoomOut();
    void actionSelectGWikiLanguage(int index);
    void actionRefreshGWiki();

    void refreshGMap();
    void refreshGWikiForce(bool force);
    // The cache folder inside the album package, made when needed; empty when it cannot be
    // made or would lead out of the package.
    QString cacheSubfolder() const;
    // The cache file of the shown position and language, empty when there is none.
    QString currentGWikiCacheFile() const;
    QString languageCode() const;

    // Tests: another page in place of our map page; the list's HTML as last shown, or the name
    // of the resource page shown in its place.
    void setMapPage(const QString &pageFile) { mapPage = pageFile; }
    QString listShown() const { return _listShown; }
    bool isLoadingMap() const { return _bLoadingMap; }
    bool isFetchingArticles() const { return fetch != nullptr; }

    QComboBox *popupMapType() const { return _popupMapType; }
    QComboBox *popupMapZoomLevel() const { return _popupMapZoomLevel; }
    QComboBox *popupWikiLanguage() const { return _popupWikiLanguage; }
    WebPage *webGMap() const { return _webGMap; }
    WebPage *webGWiki() const { return _webGWiki; }
    QSplitter *splitView() const { return splitter; }

signals:
    // The article list shown has changed (loading, list, failure or account page).
    void listChanged();

private:
    void awakeFromNib();
    void mapLoadFinished(bool ok);
    void showList(const QString &html);
    void showResourcePage(const char *name);
    void articlesArrived(int request, double longitude, double latitude, const QString &language,
                         const QVariant &result);
    void storeHead(const char *key, const QString &value);

    OVSDocument &document;
    QComboBox *_popupMapType = nullptr;
    QComboBox *_popupMapZoomLevel = nullptr;
    QComboBox *_popupWikiLanguage = nullptr;
    WebPage *_webGMap = nullptr;
    WebPage *_webGWiki = nullptr;
    QProgressBar *indicatorDownloadMap = nullptr;
    QSplitter *splitter = nullptr;
    QPointer<Worker> fetch;
    int requestNumber = 0;
    QString fetchKey; // the cache name of the fetch under way
    QString mapPage;  // our page file when empty
    QString _listShown;
    double _dLongitude = 0, _dLatitude = 0, _dHeading = -1;
    bool _bLoadingMap = false;
    bool mapPageShown = false;
};
