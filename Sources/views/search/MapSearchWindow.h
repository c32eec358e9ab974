// MapSearchWindow: the sheet on the global search window that picks the centre of its distance
// filter. It shows our locator page centred on the application's last map position, looks up
// a place by name (the geocoder, on a worker, 5 seconds at most) or by typed coordinates, and
// on OK stores the position the page shows as the last map position. Made by the global search
// window for each showing; main thread only. The text rules are plain functions, tested
// without a page.
#pragma once

#include <QDialog>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <optional>

class OVSDocumentController;
class OVSSearchField;
class QFrame;
class QLabel;
class QProgressBar;
class WebPage;
class Worker;

struct MapPosition
{
    double longitude = 0, latitude = 0;
    int zoomLevel = 0; // counted from 1
    int mapType = 0;
    bool operator==(const MapPosition &) const = default;
};

namespace MapSearchRules {

inline constexpr const char *kGeocoderPrefix = "$GEO_CODE=[";
inline constexpr int kLocatorPrefixLength = 15;

// Where the sheet opens: no position yet gives 0, 0 at zoom 3, type 3; a place without zoom
// and type gives zoom 15, type 3; anything else stays.
MapPosition openingPosition(MapPosition last);
// Two complete numbers split at one ",": longitude in -180..180, latitude in -90..90.
std::optional<QPointF> findCoordinate(const QString &text);
struct GeocoderReply
{
    int status = 0;
    double latitude = 0, longitude = 0;
    bool found() const;
};
// nullopt when the text is no geocoder reply at all (the lookup then ends silently); a reply
// with fewer than four fields has status 0.
std::optional<GeocoderReply> parseGeocoderReply(const QString &reply);
// The reply made for typed coordinates.
QString coordinateReply(QPointF lonLat);
// The page's "locator" text: nullopt unless it holds four finite numbers in range.
std::optional<MapPosition> parseLocatorState(const QString &text);
// The locator page's address: its query filled from the template's placeholders.
QUrl locatorPageUrl(const QUrl &page, const QString &urlTemplate, MapPosition position, int width,
                    int height, const QString &language, const QString &tiles,
                    const QUrl &earthPicture);

} // namespace MapSearchRules

class MapSearchWindow : public QDialog
{
    Q_OBJECT
public:
    explicit MapSearchWindow(OVSDocumentController *controller, QWidget *parent = nullptr);
    ~MapSearchWindow() override;

    void initWindow();
    // initWindow, then shown over owner's window and modal to it without being its child.
    void showAsSheetOf(QWidget *owner);
    void refreshMap();
    void actionSearchMap();
    // Reads the page's position into the last map position; false when it shows none.
    bool getLocatorData();
    void actionOK();
    void actionCancel();

    // Tests: another page in place of our locator page.
    void setLocatorPage(const QUrl &page) { locatorPage = page; }
    bool isLoadingMap() const { return _bLoadingMap; }

    WebPage *webBrowserGMap() const { return _webBrowserGMap; }
    OVSSearchField *searchMap() const { return _searchMap; }
    QProgressBar *indicatorSearch() const { return _indicatorSearch; }
    QFrame *boxDownloadMap() const { return _boxDownloadMap; }

signals:
    // A lookup has ended (found, not found or silent).
    void lookupEnded();

private:
    void webViewDidFinishLoad(bool ok);
    void handleReply(const std::optional<QString> &reply);
    MapPosition lastPosition() const;
    void setLastPosition(const MapPosition &position);

    OVSDocumentController *controller;
    WebPage *_webBrowserGMap = nullptr;
    OVSSearchField *_searchMap = nullptr;
    QProgressBar *_indicatorSearch = nullptr;
    QProgressBar *indicatorDownloadMap = nullptr;
    QLabel *textFieldDownloadMap = nullptr;
    QFrame *_boxDownloadMap = nullptr;
    Worker *geocoder = nullptr;
    bool _bLoadingMap = false;
    bool failurePageShown = false;
    QUrl locatorPage;
};
