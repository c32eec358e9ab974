/*
 * Shows the map and nearby articles for one position on a page of the album window. A new position
 * is stored first; a map page already loaded is moved by script, otherwise a page is loaded and
 * mapLoadFinished settles the state. Articles come from a cache inside the album or from a worker,
 * whose reply goes through articlesArrived. requestNumber ties a reply to the latest request, so
 * late ones are dropped. Choices in the pop-ups are written to the album's data list and mark it
 * as changed.
 */
#include "geo/geotag/GeoTaggedPanel.h"

#include "app/MapURLTemplates.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/geotag/GeoWikiList.h"
#include "geo/web/GMapScript.h"
#include "geo/web/GMapWebView.h"
#include "platform/HttpRequest.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"
#include "platform/ui/WebPage.h"
#include "store/DataListHandle.h"
#include "views/search/MapSearchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <algorithm>
#include <cmath>

namespace {

QString localized(const QString &key)
{
    return LocalizedString(key);
}

// name is the bare page name, without folder or extension: "WikipediaLoading" becomes
// web/WikipediaLoading.html among the resources.
QUrl resourcePage(const char *name)
{
    return QUrl::fromLocalFile(
        Resources::path(QStringLiteral("web/") + QLatin1String(name) + QStringLiteral(".html")));
}

// A missing list, a missing value and text that is not a number all give 0, which callers take as
// nothing stored. The C locale keeps the reading independent of the user's language.
int headNumber(const DataListHandle *list, const char *key)
{
    return list ? QLocale::c().toInt(list->getHead(QLatin1String(key)).trimmed()) : 0;
}

QToolButton *toolButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    return button;
}

} // namespace

void GeoTaggedPanel::install()
{
    AlbumPanes::registerPane(
        QStringLiteral("GeoTaggedPanel"), [](OVSDocument &document, AlbumPanes &) {
            if (AlbumWindow *window = document.docWindow())
                window->setExtraPane(AlbumWindow::ExtraTabGeoTag, new GeoTaggedPanel(document));
        });
}

// Searches the window's children instead of keeping a pointer, so it gives null until the page has
// been put into the window, and also for an album without a window.
GeoTaggedPanel *GeoTaggedPanel::of(OVSDocument &document)
{
    AlbumWindow *window = document.docWindow();
    return window ? window->findChild<GeoTaggedPanel *>() : nullptr;
}

GeoTaggedPanel::GeoTaggedPanel(OVSDocument &document, QWidget *parent)
    : QWidget(parent), document(document)
{
    auto *mapArea = new QWidget;
    _popupMapType = new QComboBox(mapArea);
    _popupMapZoomLevel = new QComboBox(mapArea);
    QToolButton *zoomOut =
        toolButton(QStringLiteral("\u2212"), localized("GeoTagZoomOut"), mapArea);
    QToolButton *zoomIn = toolButton(QStringLiteral("+"), localized("GeoTagZoomIn"), mapArea);
    indicatorDownloadMap = new QProgressBar(mapArea);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    indicatorDownloadMap->setRange(0, 0);
    indicatorDownloadMap->setTextVisible(false);
    indicatorDownloadMap->setMaximumWidth(40);
    indicatorDownloadMap->hide();
    _webGMap = new WebPage(mapArea);
    _webGMap->setRemoteContentAllowed(true);
    auto *mapControls = new QHBoxLayout;
    mapControls->addWidget(_popupMapType);
    mapControls->addWidget(_popupMapZoomLevel);
    mapControls->addWidget(zoomOut);
    mapControls->addWidget(zoomIn);
    mapControls->addStretch();
    mapControls->addWidget(indicatorDownloadMap);
    auto *mapLayout = new QVBoxLayout(mapArea);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->addLayout(mapControls);
    mapLayout->addWidget(_webGMap, 1);

    auto *wikiArea = new QWidget;
    _popupWikiLanguage = new QComboBox(wikiArea);
    QToolButton *refresh =
        toolButton(QStringLiteral("\u21bb"), localized("GeoTagRefreshArticles"), wikiArea);
    _webGWiki = new WebPage(wikiArea);
    // The list is our own escaped HTML: it runs no script, and shows the articles' pictures.
    _webGWiki->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // showList gives the HTML a local file address as its base, so without this setting the page
    // could not load pictures from the web.
    _webGWiki->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    auto *wikiControls = new QHBoxLayout;
    wikiControls->addWidget(_popupWikiLanguage);
    wikiControls->addStretch();
    wikiControls->addWidget(refresh);
    auto *wikiLayout = new QVBoxLayout(wikiArea);
    wikiLayout->setContentsMargins(0, 0, 0, 0);
    wikiLayout->addLayout(wikiControls);
    wikiLayout->addWidget(_webGWiki, 1);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(mapArea);
    splitter->addWidget(wikiArea);
    // Together with the minimum heights below, this keeps the user from dragging either half out
    // of sight.
    splitter->setChildrenCollapsible(false);
    for (QWidget *pane : {mapArea, wikiArea})
        pane->setMinimumHeight(kMinimumPaneHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Fills the pop-ups and puts up the waiting pages, so the pop-ups have valid entries before
    // any refresh reads them.
    awakeFromNib();

    // activated is emitted for a choice by the user and not for setCurrentIndex, so the handlers
    // can set the index themselves without being called again.
    connect(_popupMapType, &QComboBox::activated, this, [this](int i) { actionSelectMapType(i); });
    connect(_popupMapZoomLevel, &QComboBox::activated, this,
            [this](int i) { actionSelectMapZoomLevel(i); });
    connect(_popupWikiLanguage, &QComboBox::activated, this,
            [this](int i) { actionSelectGWikiLanguage(i); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { actionMapZoomIn(); });
    connect(zoomOut, &QToolButton::clicked, this, [this] { actionMapZoomOut(); });
    connect(refresh, &QToolButton::clicked, this, [this] { actionRefreshGWiki(); });
    connect(_webGMap, &WebPage::pageLoadFinished, this, [this](bool ok) { mapLoadFinished(ok); });
}

GeoTaggedPanel::~GeoTaggedPanel()
{
    // Asks a running download to stop, since its result has no panel to go to any more.
    if (fetch)
        fetch->cancel();
}

// The zoom and type pop-ups count from 0 while the album stores index plus one: a stored zoom of
// 15 selects index 14, the entry shown as 14. A stored 0 means no choice, so the defaults set just
// before stay.
void GeoTaggedPanel::awakeFromNib()
{
    for (int level = 0; level < kZoomLevels; ++level)
        _popupMapZoomLevel->addItem(QString::asprintf(" %2d", level));
    _popupMapZoomLevel->setCurrentIndex(14);
    for (int type = 1; type <= kMapTypes; ++type)
        _popupMapType->addItem(localized(QStringLiteral("GeoTagMapType%1").arg(type)));
    _popupMapType->setCurrentIndex(2);

    const DataListHandle *list = document.dataListHandle();
    if (int zoom = headNumber(list, "_Map.ZoomLevel"); zoom != 0) {
        if (zoom > kZoomLevels)
            zoom = kZoomLevels - 1;
        if (zoom < 1)
            zoom = 1;
        _popupMapZoomLevel->setCurrentIndex(zoom - 1);
    }
    if (int type = headNumber(list, "_Map.Type"); type != 0) {
        if (type > kMapTypes || type < 1)
            type = kMapTypes - 1;
        _popupMapType->setCurrentIndex(type - 1);
    }

    for (int i = 1; i <= kLanguages; ++i)
        _popupWikiLanguage->addItem(localized(QStringLiteral("Language%1").arg(i)),
                                    localized(QStringLiteral("LangCode%1").arg(i)));
    const QString language = list ? list->getHead(QStringLiteral("_Wiki.Language")) : QString();
    // An empty or unknown language falls back to index 1, the second entry. findData gives -1 for
    // an unknown code, which the next line catches.
    const int chosen = language.isEmpty() ? 1 : _popupWikiLanguage->findData(language);
    _popupWikiLanguage->setCurrentIndex(chosen < 0 ? 1 : chosen);

    _webGMap->loadPage(resourcePage("MapServerConnecting"), false);
    showResourcePage("WikipediaLoading");
}

QString GeoTaggedPanel::languageCode() const
{
    // The code is the entry's data, not its visible text. It goes into the request, the cache
    // file's name and the album, so it must not depend on the interface language.
    return _popupWikiLanguage->currentData().toString();
}

void GeoTaggedPanel::resetGMapPosition()
{
    // The map fills the panel's width in its layout, which keeps it centred.
    if (QLayout *layout = _webGMap->parentWidget()->layout())
        layout->activate();
}

// A negative heading means that there is none. The map may be asked again and again for the same
// place, so an unchanged position returns without touching the page.
void GeoTaggedPanel::refreshGMapQuickly(double longitude, double latitude, double heading)
{
    // NaN or infinity would end up as text in the script and could not be read there as a
    // coordinate.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(heading))
        return;
    if (longitude == _dLongitude && latitude == _dLatitude && heading == _dHeading)
        return;
    _dLongitude = longitude;
    _dLatitude = latitude;
    _dHeading = heading;
    // A script needs a finished map page. While one is still loading, or after a failure, the
    // whole page is loaded again with the new position instead.
    if (!_bLoadingMap && mapPageShown) {
        // Longitude comes first: 139.5, 35.25 and heading 90 give
        // goto(139.500000000,35.250000000,90.0), and any negative heading is sent as -1. asprintf
        // writes a decimal point in every locale, which the script's commas rely on.
        const QString script =
            heading < 0 ? QString::asprintf("goto(%.9f,%.9f,-1)", longitude, latitude)
                        : QString::asprintf("goto(%.9f,%.9f,%.1f)", longitude, latitude, heading);
        _webGMap->runScript(script);
    } else {
        refreshGMap();
    }
}

// Loads the map page afresh from the stored position and the pop-ups, so a caller has to set those
// first.
void GeoTaggedPanel::refreshGMap()
{
    MapPosition position{_dLongitude, _dLatitude, _popupMapZoomLevel->currentIndex() + 1,
                         _popupMapType->currentIndex() + 1};
    if (OVSDocumentController *controller = document.controller()) {
        controller->setLastPosition(position.longitude, position.latitude, position.zoomLevel,
                                    position.mapType);
        double longitude = 0, latitude = 0;
        // Zoom and map type are taken back as the controller returns them. The returned
        // coordinates go into locals and are dropped, so the page keeps this panel's position.
        controller->getLastPosition(&longitude, &latitude, &position.zoomLevel, &position.mapType);
    }
    // Both flags change before the load starts: the first lets mapLoadFinished recognise the page,
    // the second keeps scripts away until it is there.
    _bLoadingMap = true;
    mapPageShown = false;
    GMapScript::PageValues values;
    values.mode = QStringLiteral("pointer");
    values.lon = position.longitude;
    values.lat = position.latitude;
    // The page counts zoom from 0, so 15 becomes 14; max keeps a returned 0 from becoming -1.
    values.level = std::max(0, position.zoomLevel - 1);
    values.mapType = position.mapType;
    values.heading = _dHeading;
    values.zoomControl = false;
    _webGMap->loadPage(
        GMapScript::pageURL(mapPage.isEmpty() ? GMapWebView::pageFile() : mapPage, values));
    indicatorDownloadMap->show();
}

void GeoTaggedPanel::mapLoadFinished(bool ok)
{
    indicatorDownloadMap->hide();
    // The waiting and failure pages end their loads here too, with the flag already down. Without
    // this test a loaded failure page would count as the map, and later moves would be sent to it
    // as scripts.
    if (!_bLoadingMap)
        return;
    _bLoadingMap = false;
    mapPageShown = ok;
    if (!ok)
        _webGMap->loadPage(resourcePage("MapServerFailed"), false);
}

void GeoTaggedPanel::actionSelectMapType(int index)
{
    // refreshGMap reads the type from the pop-up, so the index has to be set before it, also when
    // the caller is not the pop-up itself.
    _popupMapType->setCurrentIndex(index);
    resetGMapPosition();
    refreshGMap();
    storeHead("_Map.Type", QString::number(index + 1));
}

void GeoTaggedPanel::actionSelectMapZoomLevel(int index)
{
    // The zoom buttons come here with an index the pop-up does not show yet; the map would
    // otherwise load at the old level.
    _popupMapZoomLevel->setCurrentIndex(index);
    resetGMapPosition();
    refreshGMap();
    storeHead("_Map.ZoomLevel", QString::number(index + 1));
}

void GeoTaggedPanel::actionMapZoomIn()
{
    const int index = _popupMapZoomLevel->currentIndex();
    // At the last entry the button just beeps: no page is loaded and the album is not marked as
    // changed.
    if (index >= _popupMapZoomLevel->count() - 1)
        QApplication::beep();
    else
        actionSelectMapZoomLevel(index + 1);
}

void GeoTaggedPanel::actionMapZoomOut()
{
    const int index = _popupMapZoomLevel->currentIndex();
    if (index <= 0)
        QApplication::beep();
    else
        actionSelectMapZoomLevel(index - 1);
}

void GeoTaggedPanel::actionSelectGWikiLanguage(int index)
{
    _popupWikiLanguage->setCurrentIndex(index);
    refreshGWiki();
    storeHead("_Wiki.Language", languageCode());
}

// Forces the articles to be fetched again even when they are cached or already on their way, and
// reloads the map as well.
void GeoTaggedPanel::actionRefreshGWiki()
{
    refreshGMap();
    refreshGWikiForce(true);
}

// Without a data list the choice still applies to the panel but is not kept.
void GeoTaggedPanel::storeHead(const char *key, const QString &value)
{
    if (DataListHandle *list = document.dataListHandle()) {
        list->setHeadToValue(QLatin1String(key), value);
        document.updateChangeCount();
    }
}

// Gives the cache folder inside the album package and creates it when needed. An empty result
// means no cache: the album has no file yet, the folder cannot be made, or it really lies
// elsewhere. Callers then carry on without a cache.
QString GeoTaggedPanel::cacheSubfolder() const
{
    const QString package = document.fileName();
    if (package.isEmpty())
        return {};
    const QString folder = package + QStringLiteral("/studio.data/cache");
    if (!QDir().mkpath(folder))
        return {};
    // A link must not lead the cache's writes and deletions out of the package.
    const QString inside = QFileInfo(package).canonicalFilePath() + QLatin1Char('/');
    // Both paths have their links resolved before they are compared. The slash at the end of
    // inside matters: without it a folder in /a/Trip2 would pass as being inside /a/Trip.
    if (!QFileInfo(folder).canonicalFilePath().startsWith(inside))
        return {};
    return folder;
}

QString GeoTaggedPanel::currentGWikiCacheFile() const
{
    const QString folder = cacheSubfolder();
    return folder.isEmpty()
               ? QString()
               : GeoWikiList::cacheFileName(folder, languageCode(), _dLongitude, _dLatitude);
}

// Shows the articles for the current position and language, from the cache when allowed, otherwise
// by a download. force skips the cached copy and replaces a running download.
void GeoTaggedPanel::refreshGWikiForce(bool force)
{
    const QString cacheFile = currentGWikiCacheFile();
    // The cache name without its folder serves as the request's identity, so it also works for an
    // album that has no cache folder.
    const QString key =
        GeoWikiList::cacheFileName(QString(), languageCode(), _dLongitude, _dLatitude);
    // The same download is already running, so it is left to finish. fetchKey counts only while
    // fetch is set, as it keeps its old value afterwards.
    if (fetch && !force && key == fetchKey)
        return;
    // Whatever else is still on its way is for another position or language.
    ++requestNumber;
    if (fetch) {
        // The cancelled worker may still deliver its end callback; the raised request number makes
        // that result be ignored, and the callback disposes of the worker.
        fetch->cancel();
        fetch = nullptr;
    }
    if (!cacheFile.isEmpty() && QFileInfo(cacheFile).isFile()) {
        if (!force) {
            QFile file(cacheFile);
            if (file.open(QIODevice::ReadOnly)) {
                // A readable cached reply is turned into the list without any request, and without
                // needing an account.
                showList(GeoWikiList::listHTML(file.readAll(), _dLongitude, _dLatitude));
                return;
            }
        }
        // Reached when a refresh is forced or the file cannot be opened. The old file has to go,
        // because articlesArrived does not write over an existing one.
        QFile::remove(cacheFile);
    }
    const QString account =
        UserDefaults::standard().stringForKey(QLatin1String(GeoWikiList::kAccountKey));
    // Tested after the cache, so lists stored earlier still show without an account.
    if (account.isEmpty()) {
        showResourcePage("WikipediaNeedsAccount");
        return;
    }
    showResourcePage("WikipediaLoading");
    const QUrl url = GeoWikiList::requestURL(MapURLTemplates::getGWIKI_URL(), _dLongitude,
                                             _dLatitude, languageCode(), account);
    auto *worker = new Worker(this);
    fetch = worker;
    fetchKey = key;
    worker->startJob(
        this,
        [url](const QVariant &, Worker &job) -> QVariant {
            HttpRequest request(url);
            request.setTimeout(30000);
            request.setMaxBodyBytes(4 * 1024 * 1024);
            request.setCancelPredicate([&job] { return job.isCancelled(); });
            const HttpRequest::Response response = request.get();
            // An empty result stands for no usable reply, and articlesArrived shows the failure
            // page for it. Other status codes are passed on and judged there.
            if (!response.error.isEmpty() || response.statusCode == 0 || job.isCancelled())
                return {};
            return QVariantList{response.statusCode, response.body};
        },
        QVariant(),
        [this, worker, request = requestNumber, longitude = _dLongitude, latitude = _dLatitude,
         language = languageCode()](const QVariant &result) {
            // This runs in the worker's own callback, so deletion is left to the event loop.
            worker->deleteLater();
            // A newer download may have taken this place already; clearing it blindly would lose
            // the pointer needed to cancel that one.
            if (fetch == worker)
                fetch = nullptr;
            articlesArrived(request, longitude, latitude, language, result);
        });
}

// Position and language are those of the time of the request. The panel may have moved on since,
// and using its present values would store the reply under the wrong place.
void GeoTaggedPanel::articlesArrived(int request, double longitude, double latitude,
                                     const QString &language, const QVariant &result)
{
    // If request 4 is running when another language starts request 5, the late reply to 4 stops
    // here and leaves the newer page in place.
    if (request != requestNumber)
        return;
    const QVariantList reply = result.toList();
    if (reply.size() != 2 || reply[0].toInt() != 200) {
        showResourcePage("WikipediaFailed");
        return;
    }
    const QByteArray body = reply[1].toByteArray();
    showList(GeoWikiList::listHTML(body, longitude, latitude));
    // The reply is shown before this test, so a body not worth keeping still reaches the user but
    // is asked for again next time.
    if (!GeoWikiList::isCacheable(200, body))
        return;
    // The folder is looked up again, as the album may have been saved or moved during the
    // download.
    const QString folder = cacheSubfolder();
    const QString path = folder.isEmpty()
                             ? QString()
                             : GeoWikiList::cacheFileName(folder, language, longitude, latitude);
    // A file already there is kept; a refresh that wants a new one has removed it beforehand.
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    WholeFile::writeFile(path, body, nullptr, WholeFile::NoSync); // a cache, fetched again if lost
}

void GeoTaggedPanel::showList(const QString &html)
{
    _listShown = html;
    // The picture serves to find its folder, which becomes the base address, so the list can name
    // its arrow pictures without a path.
    const QString arrows = Resources::path(QStringLiteral("images/arrow_E.gif"));
    _webGWiki->setHtml(html,
                       QUrl::fromLocalFile(QFileInfo(arrows).absolutePath() + QLatin1Char('/')));
    emit listChanged();
}

void GeoTaggedPanel::showResourcePage(const char *name)
{
    // For a resource page the bare name is kept in place of the HTML. It is set before listChanged
    // is emitted, so a receiver finds the new value.
    _listShown = QLatin1String(name);
    _webGWiki->loadPage(resourcePage(name), false);
    emit listChanged();
}
