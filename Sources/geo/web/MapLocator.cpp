/*
 * Runs a modal dialog that writes the centre of a map, with an optional heading, to one or more
 * album items. The last position held by the document's controller links its parts: item positions
 * and search results are stored there before refreshMap_() moves the map, and getLocatorData()
 * copies the page's centre back when stepping or locating. Waypoints, typed coordinates and
 * geocoder answers all pass through handleGeocoderReply(), so they share its checks. The page is
 * loaded when needed and then steered by scripts, with _bLoadingMap holding these back during a
 * load. initWindow() fills and shows the dialog.
 */
#include "geo/web/MapLocator.h"

#include "app/MapURLTemplates.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/gps/GPSValues.h"
#include "geo/web/GMapScript.h"
#include "geo/web/GMapWebView.h"
#include "platform/HttpRequest.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/WebPage.h"
#include "platform/ui/WindowPlacement.h"
#include "store/AlbumFolders.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "store/ui/AlertSheets.h"
#include "views/search/MapSearchWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kGeocoderTimeoutMsecs = 5000;
// Number of characters before the first field in the page's header text. headingOfHeader() drops
// them together with the one closing character.
constexpr int kHeaderPrefixLength = 14;

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Unlike QString::trimmed(), this keeps line breaks. The search text and the waypoint names both
// go through it, so they can be compared exactly. A value of blanks alone gives an empty string.
QString trimmedOfBlanksAndTabs(const QString &value)
{
    qsizetype start = 0, end = value.size();
    while (start < end && (value[start] == u' ' || value[start] == u'\t'))
        ++start;
    while (end > start && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(start, end - start);
}

// A localized format filled in one pass: each %@, %d or %f takes the next value in order.
QString filledInOrder(const QString &format, const QStringList &values)
{
    // Matching runs over the format only, never over inserted values, so a file name such as
    // "a%d.jpg" cannot use up the value meant for a later specifier.
    static const QRegularExpression specifier(QStringLiteral("%[@df]"));
    QString out;
    qsizetype last = 0, next = 0;
    for (auto it = specifier.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += format.mid(last, match.capturedStart() - last);
        // A specifier without a value left stays in the text as written.
        out += next < values.size() ? values[next++] : match.captured();
        last = match.capturedEnd();
    }
    return out + format.mid(last);
}

QPixmap headingArrow(double degrees)
{
    QPixmap arrow(32, 32);
    arrow.fill(Qt::transparent);
    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle before the rotation, so the arrow turns about its own centre.
    // At 0 the tip points up, and positive degrees turn it clockwise, as on a compass. The tip is
    // 14 pixels from the centre of a 32 pixel image, so it stays inside at every angle.
    painter.translate(16, 16);
    painter.rotate(degrees);
    QPainterPath path;
    path.moveTo(0, -14);
    path.lineTo(7, 8);
    path.lineTo(0, 3);
    path.lineTo(-7, 8);
    path.closeSubpath();
    painter.setPen(QPen(QColor(120, 0, 0), 1));
    painter.setBrush(QColor(220, 30, 30));
    painter.drawPath(path);
    return arrow;
}

} // namespace

MapLocator::MapLocator(OVSDocument &document, QWidget *parent)
    : QDialog(parent), document(document), _webBrowserGMap(new WebPage(this)),
      _comboMapSearch(new QComboBox(this)), _buttonLocatePhoto(new QPushButton(this)),
      imageViewWell(new QLabel(this)), imageViewLocated(new QLabel(this)),
      imageViewHeadingMarker(new QLabel(this)), _labelHeading(new QLabel(this)),
      boxHeading(new QWidget(this)), boxDownloadMap(new QLabel(text("MapLoading"), this)),
      geocoder(new Worker(this))
{
    setWindowTitle(text("MapLocator"));
    // Tiles come from the tile server that the page's content policy names.
    _webBrowserGMap->setRemoteContentAllowed(true);
    setWindowModality(Qt::ApplicationModal);
    // The box offers the album's waypoints and also takes free text, such as coordinates or a
    // place name.
    _comboMapSearch->setEditable(true);
    _comboMapSearch->setMinimumWidth(260);
    auto *buttonGo = new QPushButton(text("Go"), this);
    auto *buttonPrevious = new QPushButton(QStringLiteral("◀"), this);
    auto *buttonNext = new QPushButton(QStringLiteral("▶"), this);
    auto *buttonClose = new QPushButton(text("Close"), this);
    imageViewWell->setFixedSize(128, 128);
    imageViewWell->setAlignment(Qt::AlignCenter);
    imageViewLocated->setText(text("PhotoLocated"));
    auto *headingLayout = new QHBoxLayout(boxHeading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->addWidget(imageViewHeadingMarker);
    headingLayout->addWidget(_labelHeading);
    _webBrowserGMap->setMinimumSize(560, 420);

    auto *search = new QHBoxLayout;
    search->addWidget(_comboMapSearch, 1);
    search->addWidget(buttonGo);
    auto *side = new QVBoxLayout;
    auto *stepping = new QHBoxLayout;
    stepping->addWidget(buttonPrevious);
    stepping->addWidget(buttonNext);
    side->addLayout(stepping);
    side->addWidget(imageViewWell, 0, Qt::AlignHCenter);
    side->addWidget(imageViewLocated);
    side->addWidget(boxHeading);
    side->addWidget(_buttonLocatePhoto);
    side->addStretch();
    side->addWidget(boxDownloadMap);
    side->addWidget(buttonClose);
    auto *left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(_webBrowserGMap, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(side);

    connect(buttonGo, &QPushButton::clicked, this, &MapLocator::actionGo);
    connect(_comboMapSearch->lineEdit(), &QLineEdit::returnPressed, this, &MapLocator::actionGo);
    connect(buttonNext, &QPushButton::clicked, this, &MapLocator::actionNextPhoto);
    connect(buttonPrevious, &QPushButton::clicked, this, &MapLocator::actionPreviousPhoto);
    connect(_buttonLocatePhoto, &QPushButton::clicked, this, &MapLocator::actionLocatePhoto);
    connect(buttonClose, &QPushButton::clicked, this, &MapLocator::actionClose);
    connect(_webBrowserGMap, &WebPage::pageLoadFinished, this, &MapLocator::pageLoadFinished);
}

MapLocator::~MapLocator() = default;

// Fills all four outputs, so the pointers must be valid. Without a controller they become 0, which
// the callers treat as no position yet.
void MapLocator::lastPosition(double *lon, double *lat, int *zoom, int *type) const
{
    if (OVSDocumentController *controller = document.controller())
        controller->getLastPosition(lon, lat, zoom, type);
    else
        *lon = *lat = 0, *zoom = *type = 0;
}

void MapLocator::setLastPosition(double lon, double lat, int zoom, int type)
{
    if (OVSDocumentController *controller = document.controller())
        controller->setLastPosition(lon, lat, zoom, type);
}

void MapLocator::initWindow()
{
    double lon = 0, lat = 0;
    int zoom = 0, type = 0;
    lastPosition(&lon, &lat, &zoom, &type);
    // A longitude and latitude of 0 together mean that no position was kept, so a wide view is set
    // up. A kept position without zoom and type gets a close one instead.
    if (lon == 0 && lat == 0)
        setLastPosition(0, 0, 4, 3);
    else if (zoom == 0 && type == 0)
        setLastPosition(lon, lat, 15, 3);
    initWaypointsList();
    refreshImage();
    // The current item's position may now replace the centre while zoom and type stay. On a first
    // run with a located item, the map is centred on that item at zoom 4.
    refreshMap();
    adjustSize();
    WindowPlacement::showInFront(this, parentWidget());
}

void MapLocator::initWaypointsList()
{
    const QVariantList waypoints = document.maps().gpsWaypoints();
    if (waypoints.isEmpty())
        return;
    // Clearing and refilling an editable combo box changes its edit text, so what the user typed
    // is saved here and put back at the end.
    const QString typed = _comboMapSearch->currentText();
    _comboMapSearch->clear();
    for (const QVariant &waypoint : waypoints)
        _comboMapSearch->addItem(waypoint.toMap().value(QStringLiteral("NAME")).toString());
    _comboMapSearch->setEditText(typed);
}

bool MapLocator::isSearching() const
{
    return geocoder->isRunning();
}

std::optional<QPointF> MapLocator::usablePlace(double longitude, double latitude)
{
    // NaN needs its own test because it would pass the comparisons after it. The limits themselves
    // are accepted, so 180 is usable and 180.5 is not. A coordinate of exactly 0 counts as
    // missing.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 180 ||
        std::abs(latitude) > 90 || longitude == 0 || latitude == 0)
        return std::nullopt;
    return QPointF(longitude, latitude);
}

// Expects a name that is already trimmed. The comparison is case-sensitive, and the first of
// several waypoints with the same name wins. The position is not checked here;
// handleGeocoderReply() does that.
std::optional<QPointF> MapLocator::findWaypoint(const QString &place) const
{
    for (const QVariant &waypoint : document.maps().gpsWaypoints()) {
        const QVariantMap values = waypoint.toMap();
        if (trimmedOfBlanksAndTabs(values.value(QStringLiteral("NAME")).toString()) == place)
            return QPointF(GPSNumberValue(values.value(QStringLiteral("LON")).toString()),
                           GPSNumberValue(values.value(QStringLiteral("LAT")).toString()));
    }
    return std::nullopt;
}

void MapLocator::actionGo()
{
    const QString place = trimmedOfBlanksAndTabs(_comboMapSearch->currentText());
    // One lookup runs at a time: pressing Go during a search is ignored and not queued.
    if (place.isEmpty() || geocoder->isRunning())
        return;
    // The album's own waypoints first, then a typed position; only other text is a name to
    // look up.
    std::optional<QPointF> known = findWaypoint(place);
    if (!known)
        known = MapSearchRules::findCoordinate(place);
    if (known || !MapURLTemplates::geocoderIsSet()) {
        // A known place is wrapped in a reply like the geocoder's, so it gets the same range check
        // and the same alert. This path needs no network and works without a geocoder.
        if (known)
            handleGeocoderReply(MapSearchRules::coordinateReply(*known));
        else
            Alerts::beginSheet({Alerts::Style::Informational,
                                text("SearchMap"),
                                text("MessageNoGeocoder"),
                                {text("OK")}},
                               this);
        // Listeners get the signal on this path too, here before actionGo() returns.
        emit searchEnded();
        return;
    }
    const QUrl url(MapURLTemplates::geocoderRequestURL(place));
    // The job captures only the address, by value, and touches no dialog member, since it runs
    // apart from the user interface. The cancel predicate lets actionClose() stop a request under
    // way. A failed response becomes an empty reply, so no error passes between the two callbacks.
    geocoder->startJob(
        this,
        [url](const QVariant &, Worker &worker) -> QVariant {
            HttpRequest request(url);
            request.setTimeout(kGeocoderTimeoutMsecs);
            request.setCancelPredicate([&worker] { return worker.isCancelled(); });
            const HttpRequest::Response response = request.get();
            return response.ok() ? QString::fromUtf8(response.body) : QString();
        },
        {},
        [this](const QVariant &result) {
            handleGeocoderReply(result.toString());
            emit searchEnded();
        });
}

void MapLocator::handleGeocoderReply(const QString &reply)
{
    const std::optional<MapSearchRules::GeocoderReply> parsed =
        MapSearchRules::parseGeocoderReply(reply);
    if (!parsed)
        return; // no reply, or none of the geocoder's: the search ends silently
    // A status other than 200 and an unusable position end alike: an alert is shown and the last
    // position stays as it was.
    const std::optional<QPointF> place =
        parsed->status == 200 ? usablePlace(parsed->longitude, parsed->latitude) : std::nullopt;
    if (!place) {
        Alerts::beginSheet({Alerts::Style::Informational,
                            text("SearchMap"),
                            text("MessageNotFindPlace"),
                            {text("OK")}},
                           this);
        return;
    }
    setLastPosition(place->x(), place->y(), 12, 3);
    // Calling refreshMap() here would put the current item's position over the place just found.
    refreshMap_();
}

void MapLocator::step(bool forward)
{
    AlbumPanes *panes = AlbumPanes::of(document);
    if (!panes)
        return;
    panes->switchMainTab(AlbumWindow::MainTabBrowser);
    // The permission covers this one switch and is withdrawn straight after it, so later stepping
    // follows the usual rule.
    panes->setSteppingAllowedWhileBusy(true);
    forward ? panes->actionSwitchForward() : panes->actionSwitchBack();
    panes->setSteppingAllowedWhileBusy(false);
    // Reads where the map really is after any dragging, so that needRefreshMap() compares the new
    // item with the visible centre and not with an older one.
    const bool read = getLocatorData();
    refreshImage();
    // An item without a position leaves the map in place, so a series of photos from one spot can
    // be located in turn. If the page could not be read, the map is refreshed in any case.
    if (!read || needRefreshMap())
        refreshMap();
}

void MapLocator::actionNextPhoto()
{
    step(true);
}

void MapLocator::actionPreviousPhoto()
{
    step(false);
}

void MapLocator::actionLocatePhoto()
{
    DataListHandle *list = document.dataListHandle();
    AlbumPanes *panes = AlbumPanes::of(document);
    const int current = document.currentItemID();
    if (!list || !panes || current <= 0)
        return;
    // Brings the last position up to the map's present centre, since that is what gets written to
    // the items.
    getLocatorData();
    double lon = 0, lat = 0;
    int zoom = 0, type = 0;
    lastPosition(&lon, &lat, &zoom, &type);
    // The page wraps its centre; a value out of range still never reaches the album.
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lon) > 180 || std::abs(lat) > 90)
        return;
    const double heading = getHeading();
    TBBrowser *browser = panes->browser();
    // The whole selection counts only while the browser reports a multiple selection; otherwise
    // the current item is the single target.
    const QList<int> targets =
        browser && browser->isMultiSelected() ? document.selectedItems() : QList<int>{current};
    // May run later, from the answer to the alert, so the position, heading and targets are
    // copied. The album list and panes are fetched again because they may be gone by then.
    const auto locate = [this, targets, lon, lat, heading] {
        DataListHandle *album = document.dataListHandle();
        AlbumPanes *albumPanes = AlbumPanes::of(document);
        if (!album || !albumPanes)
            return;
        for (int id : targets) {
            // Six decimals are a step of about 0.11 m in latitude.
            album->setItemToValueByID(QStringLiteral("Longitude"), QString::number(lon, 'f', 6),
                                      id);
            album->setItemToValueByID(QStringLiteral("Latitude"), QString::number(lat, 'f', 6), id);
            // A heading of -1 means none and stores an empty text, which also clears a heading the
            // item had before.
            album->setItemToValueByID(QStringLiteral("Heading"),
                                      heading < 0 ? QString() : QString::number(heading, 'f', 1),
                                      id);
            // Comes after the three values are set, because the web map builds a marker from the
            // data list.
            document.maps().webMapUpdateMarker(id);
        }
        // The browser's marks and the drawn map's placed photos follow the note.
        document.model().noteItemsChanged(targets);
        albumPanes->refreshExtra();
        document.updateChangeCount();
        refreshImage();
        // Several photos were already confirmed beforehand, so only a single one gets a message
        // with its file name and position.
        if (targets.size() == 1)
            Alerts::beginSheet(
                {Alerts::Style::Informational,
                 text("LocatePhoto"),
                 filledInOrder(text("MessagePhotoIsLocated"),
                               {album->getItemByID(QStringLiteral("File"), targets[0]),
                                QString::number(lon, 'f', 6), QString::number(lat, 'f', 6)}),
                 {text("OK")}},
                this);
    };
    if (targets.size() <= 1) {
        locate();
        return;
    }
    Alerts::beginSheet(
        {Alerts::Style::Warning,
         text("LocatePhotos"),
         filledInOrder(text("MessageLocateSelectedPhotos"), {QString::number(targets.size())}),
         {text("Yes"), text("No")}},
        this, [locate](int button) {
            // Buttons are numbered in the order given above, so 0 is Yes and any other answer
            // changes nothing.
            if (button == 0)
                locate();
        });
}

void MapLocator::actionClose()
{
    // Without this a lookup could go on after the dialog has closed.
    geocoder->cancel();
    close();
}

// Returns false without touching the last position when the view shows another page or its state
// cannot be parsed.
bool MapLocator::getLocatorData()
{
    if (!_webBrowserGMap->showsOwnPage())
        return false;
    const std::optional<MapPosition> position =
        MapSearchRules::parseLocatorState(_webBrowserGMap->pageState());
    if (!position)
        return false;
    setLastPosition(position->longitude, position->latitude, position->zoomLevel,
                    position->mapType);
    return true;
}

// Returns the first comma-separated field after the prefix. If 14 characters are followed by
// "123.4,50" and one closing character, the result is 123.4. With 15 characters in all nothing is
// left between the two ends, which gives -1 for no heading.
double MapLocator::headingOfHeader(const QString &header)
{
    if (header.size() < kHeaderPrefixLength + 1)
        return -1;
    const QString fields = header.mid(kHeaderPrefixLength, header.size() - kHeaderPrefixLength - 1);
    if (fields.trimmed().isEmpty())
        return -1;
    bool ok = false;
    const double heading = fields.split(QLatin1Char(',')).first().trimmed().toDouble(&ok);
    // Text that is present but not a finite number reads as 0, because -1 is kept for a missing
    // heading.
    return ok && std::isfinite(heading) ? heading : 0;
}

double MapLocator::getHeading() const
{
    if (!_webBrowserGMap->showsOwnPage())
        return -1;
    return headingOfHeader(_webBrowserGMap->pageElement(QStringLiteral("header")));
}

bool MapLocator::needRefreshMap() const
{
    if (document.currentItemID() <= 0)
        return false;
    const double itemLon = GPSNumberValue(document.getCurrentItem(QStringLiteral("Longitude")));
    const double itemLat = GPSNumberValue(document.getCurrentItem(QStringLiteral("Latitude")));
    // Both values must be 0 to count as no position; a single 0 is still compared.
    if (itemLon == 0 && itemLat == 0)
        return false;
    double lon = 0, lat = 0;
    int zoom = 0, type = 0;
    lastPosition(&lon, &lat, &zoom, &type);
    // The comparison is exact, so even a slight drag away from the item's position counts as a
    // difference.
    return itemLon != lon || itemLat != lat;
}

void MapLocator::refreshImage()
{
    if (document.currentItemID() <= 0)
        return;
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    const QString thumbnail = album.readableIn(
        album.thumbnails, JpegFileName(document.getCurrentItem(QStringLiteral("File"))));
    const QPixmap picture(thumbnail);
    // A missing or unreadable thumbnail gives a null pixmap. Setting an empty one then removes the
    // previous item's picture, which would otherwise stay beside the new item.
    imageViewWell->setPixmap(
        picture.isNull()
            ? QPixmap()
            : picture.scaled(imageViewWell->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const double lon = GPSNumberValue(document.getCurrentItem(QStringLiteral("Longitude")));
    const double lat = GPSNumberValue(document.getCurrentItem(QStringLiteral("Latitude")));
    imageViewLocated->setVisible(!(lon == 0 && lat == 0));
    // Scripts need a page that has finished loading and reports its state. During a load the
    // heading is skipped, and pageLoadFinished() calls this method again.
    if (!_bLoadingMap && _webBrowserGMap->showsOwnPage() &&
        !_webBrowserGMap->pageState().isEmpty()) {
        const QString heading = document.getCurrentItem(QStringLiteral("Heading")).trimmed();
        if (heading.isEmpty()) {
            // Called without a value so that the previous item's heading does not stay on the
            // page.
            _webBrowserGMap->runScript(QStringLiteral("setHeading();"));
            boxHeading->hide();
        } else {
            const double degrees = GPSNumberValue(heading);
            _webBrowserGMap->runScript(
                QStringLiteral("setHeading(%1)").arg(QString::number(degrees, 'f', 1)));
            const QString compass = GetDirectionByHeadingDegree(degrees);
            // The label cuts off the decimals while the page gets one: 45.9 shows as 45° and is
            // sent as 45.9.
            _labelHeading->setText(QStringLiteral("%1° %2").arg(int(degrees)).arg(compass));
            imageViewHeadingMarker->setPixmap(compass.isEmpty() ? QPixmap()
                                                                : headingArrow(degrees));
            boxHeading->show();
        }
    }
    AlbumPanes *panes = AlbumPanes::of(document);
    const QList<int> selected =
        panes && panes->browser() ? panes->browser()->getSelectedItems() : QList<int>{};
    // The label follows the browser's selection at this moment; actionLocatePhoto() works out its
    // targets again on the click.
    _buttonLocatePhoto->setText(
        selected.size() > 1
            ? filledInOrder(text("LocatePhotos!"), {QString::number(selected.size())})
            : text("LocatePhoto!"));
}

void MapLocator::refreshMap()
{
    if (document.currentItemID() > 0) {
        const double itemLon = GPSNumberValue(document.getCurrentItem(QStringLiteral("Longitude")));
        const double itemLat = GPSNumberValue(document.getCurrentItem(QStringLiteral("Latitude")));
        if (!(itemLon == 0 && itemLat == 0)) {
            double lon = 0, lat = 0;
            int zoom = 0, type = 0;
            lastPosition(&lon, &lat, &zoom, &type);
            // Only the centre changes. Zoom and type are read first and handed back, so the user's
            // view settings survive a step to another photo.
            setLastPosition(itemLon, itemLat, zoom, type);
        }
    }
    refreshMap_();
}

void MapLocator::refreshMap_()
{
    double lon = 0, lat = 0;
    int zoom = 0, type = 0;
    lastPosition(&lon, &lat, &zoom, &type);
    if (!_bLoadingMap && _webBrowserGMap->showsOwnPage() &&
        !_webBrowserGMap->pageState().isEmpty()) {
        // The page is already there, so a script moves it without a reload. Only the centre is
        // sent; the kept zoom and type take effect when the page is loaded. The fixed format
        // avoids exponents for tiny values.
        _webBrowserGMap->runScript(
            QStringLiteral("goto(%1,%2)")
                .arg(QString::number(lon, 'f', 9), QString::number(lat, 'f', 9)));
        return;
    }
    boxDownloadMap->show();
    GMapScript::PageValues values;
    values.mode = QStringLiteral("locator");
    values.lon = lon;
    values.lat = lat;
    // The kept zoom counts from 1 and the page address from 0: 12 becomes 11, and both 1 and 0
    // become 0.
    values.level = std::max(0, zoom - 1);
    values.mapType = type;
    // Set before the load starts, so no script is sent to a page that is not ready and
    // pageLoadFinished() can tell a map load from the failure page.
    _bLoadingMap = true;
    _webBrowserGMap->loadPage(GMapScript::pageURL(GMapWebView::pageFile(), values), true);
}

void MapLocator::pageLoadFinished(bool ok)
{
    boxDownloadMap->hide();
    if (ok) {
        _bLoadingMap = false;
        // The failure page loaded below also arrives here with ok set, so the page is tested
        // before a script goes out. The label must be sent after each load because a new page
        // starts without it.
        if (_webBrowserGMap->showsOwnPage())
            _webBrowserGMap->runScript(
                QStringLiteral("setHeadingLabel(%1);").arg(WebPage::jsonLiteral(text("Heading"))));
        refreshImage();
        return;
    }
    if (_bLoadingMap) {
        // Cleared before the failure page is requested: if that load fails too, this branch is
        // skipped and the handler does not repeat itself.
        _bLoadingMap = false;
        _webBrowserGMap->loadPage(
            QUrl::fromLocalFile(Resources::path(QStringLiteral("web/MapServerFailed.html"))),
            false);
    }
}
