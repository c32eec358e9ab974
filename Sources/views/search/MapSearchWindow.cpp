/*
 * Lets the user choose a position in a window-modal sheet, from a map page or by typing a place or
 * a coordinate pair. The controller's last position is the store the steps share: opening, a
 * successful lookup and OK write it, and refreshMap reads it to build the page's URL, so it has to
 * be written before the map is refreshed. Typed coordinates are turned into a geocoder-style reply
 * and then follow the same path as a real one. The parsing and URL rules are free functions that
 * need no window.
 */
#include "views/search/MapSearchWindow.h"

#include "app/MapURLTemplates.h"
#include "app/ServiceSettings.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/HttpRequest.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/WebPage.h"
#include "platform/ui/WindowPlacement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <utility>

namespace {

QString localized(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

void searchAlert(QWidget *sheet, Alerts::Style style, const char *messageKey)
{
    Alerts::Spec spec;
    spec.style = style;
    spec.title = localized("SearchMap");
    spec.message = localized(messageKey);
    spec.buttons = {localized("OK")};
    Alerts::beginSheet(spec, sheet);
}

std::optional<double> completeNumber(QStringView text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The limits themselves count as inside, so 180 and -180 both pass.
bool inRange(double longitude, double latitude)
{
    return std::isfinite(longitude) && std::isfinite(latitude) && longitude >= -180 &&
           longitude <= 180 && latitude >= -90 && latitude <= 90;
}

} // namespace

namespace MapSearchRules {

// Longitude and latitude both 0 mean that no position is stored, whatever the zoom and type, so
// this test comes first: {0, 0, 12, 1} becomes {0, 0, 3, 3}. A real place with neither zoom nor
// type gets 15 and 3; with only one of them 0 it is returned unchanged.
MapPosition openingPosition(MapPosition last)
{
    if (last.longitude == 0 && last.latitude == 0)
        return {0, 0, 3, 3};
    if (last.zoomLevel == 0 && last.mapType == 0)
        return {last.longitude, last.latitude, 15, 3};
    return last;
}

// Longitude comes first. "139.7, 35.6" gives x 139.7 and y 35.6, while "35.6, 139.7" gives nothing
// because 139.7 is no latitude; the caller then treats the text as a place name.
std::optional<QPointF> findCoordinate(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<double> longitude = completeNumber(parts[0]);
    const std::optional<double> latitude = completeNumber(parts[1]);
    if (!longitude || !latitude || !inRange(*longitude, *latitude))
        return std::nullopt;
    return QPointF(*longitude, *latitude);
}

// A coordinate of exactly 0 counts as not found, because parseGeocoderReply puts 0 where it cannot
// read a number.
bool GeocoderReply::found() const
{
    return status == 200 && latitude != 0 && longitude != 0 && inRange(longitude, latitude);
}

// Two kinds of failure are kept apart: no value means the text is no geocoder reply at all, which
// handleReply passes over silently, while a reply with too few fields comes back with its default
// values.
std::optional<GeocoderReply> parseGeocoderReply(const QString &reply)
{
    const QString prefix = QLatin1String(kGeocoderPrefix);
    if (!reply.startsWith(prefix))
        return std::nullopt;
    const QString body = reply.trimmed().mid(prefix.size()).chopped(1);
    const QStringList fields = body.split(QLatin1Char(','));
    GeocoderReply parsed;
    if (fields.size() < 4)
        return parsed;
    // After the prefix, "200,0,35.6,139.7" gives status 200, latitude 35.6 and longitude 139.7;
    // the second field is not used. An unreadable status becomes 0, which found() rejects.
    parsed.status = QLocale::c().toInt(fields[0].trimmed());
    parsed.latitude = completeNumber(fields[2]).value_or(0);
    parsed.longitude = completeNumber(fields[3]).value_or(0);
    return parsed;
}

// Must stay in step with parseGeocoderReply: latitude goes before longitude, the reverse of the
// typed order, and the closing bracket is the character the parser cuts off. The point (139.7,
// 35.6) becomes the prefix followed by "200,0,35.600000,139.700000]".
QString coordinateReply(QPointF lonLat)
{
    return QLatin1String(kGeocoderPrefix) + QStringLiteral("200,0,") +
           QString::number(lonLat.y(), 'f', 6) + QLatin1Char(',') +
           QString::number(lonLat.x(), 'f', 6) + QLatin1Char(']');
}

std::optional<MapPosition> parseLocatorState(const QString &text)
{
    // Guarantees room for the prefix and the one closing character, so the length passed to mid
    // below cannot be negative.
    if (text.size() < kLocatorPrefixLength + 1)
        return std::nullopt;
    const QStringList fields =
        text.mid(kLocatorPrefixLength, text.size() - kLocatorPrefixLength - 1)
            .split(QLatin1Char(','));
    if (fields.size() < 4)
        return std::nullopt;
    const std::optional<double> longitude = completeNumber(fields[0]);
    const std::optional<double> latitude = completeNumber(fields[1]);
    const std::optional<double> zoom = completeNumber(fields[2]);
    const std::optional<double> type = completeNumber(fields[3]);
    // Zoom and type are bounded before they are cut to int, so the conversions cannot overflow.
    if (!longitude || !latitude || !zoom || !type || !inRange(*longitude, *latitude) || *zoom < 0 ||
        *zoom > 30 || *type < 0 || *type > 1000)
        return std::nullopt;
    // The page counts zoom from one less than the stored level, and locatorPageUrl subtracts what
    // is added here: a stored 12 goes out as 11 and comes back as 12. The result is at least 1, so
    // openingPosition never takes it for a missing zoom.
    return MapPosition{*longitude, *latitude, int(*zoom) + 1, int(*type)};
}

QUrl locatorPageUrl(const QUrl &page, const QString &urlTemplate, MapPosition position, int width,
                    int height, const QString &language, const QString &tiles,
                    const QUrl &earthPicture)
{
    // Only the part of the template after the first question mark is used; the address always
    // comes from page. A template without one adds no fields of its own.
    const qsizetype question = urlTemplate.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : urlTemplate.mid(question + 1);
    // Fixed notation with nine decimals keeps tiny coordinates from being written with an
    // exponent.
    const QString filled = MapURLTemplates::fillTemplate(
        query, {{QStringLiteral("[LON]"), QString::number(position.longitude, 'f', 9)},
                {QStringLiteral("[LAT]"), QString::number(position.latitude, 'f', 9)},
                {QStringLiteral("[WIDTH]"), QString::number(width)},
                {QStringLiteral("[HEIGHT]"), QString::number(height)},
                {QStringLiteral("[LEVEL]"), QString::number(position.zoomLevel - 1)},
                {QStringLiteral("[MAPTYPE]"), QString::number(position.mapType)},
                {QStringLiteral("[LANGUAGE]"), language}});
    QUrlQuery fields(filled);
    if (!tiles.isEmpty()) {
        // Encoded beforehand because QUrlQuery reads a percent sign in a value as the start of an
        // escape and leaves a plus sign as it stands.
        fields.addQueryItem(QStringLiteral("tiles"),
                            QString::fromLatin1(QUrl::toPercentEncoding(tiles)));
        fields.addQueryItem(QStringLiteral("credit"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                          ServiceSettings::tileCredit(tiles))));
    }
    if (earthPicture.isValid())
        fields.addQueryItem(QStringLiteral("earth"),
                            QString::fromLatin1(QUrl::toPercentEncoding(earthPicture.toString())));
    QUrl url = page;
    url.setQuery(fields);
    return url;
}

} // namespace MapSearchRules

MapSearchWindow::MapSearchWindow(OVSDocumentController *controller, QWidget *parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(localized("SearchMap"));
    setWindowModality(Qt::WindowModal);
    locatorPage = QUrl::fromLocalFile(Resources::path(QStringLiteral("web/locator.html")));
    geocoder = new Worker(this);

    _searchMap = new OVSSearchField(this);
    _searchMap->awakeFromNib();
    connect(_searchMap, &QLineEdit::returnPressed, this, [this] { actionSearchMap(); });
    _indicatorSearch = new QProgressBar(this);
    _indicatorSearch->setRange(0, 0);
    _indicatorSearch->setTextVisible(false);
    _indicatorSearch->setMaximumWidth(60);
    _indicatorSearch->hide();

    _webBrowserGMap = new WebPage(this);
    // Tiles come from the tile server; a page from a file reaches no remote host otherwise.
    _webBrowserGMap->setRemoteContentAllowed(true);
    _webBrowserGMap->setMinimumSize(560, 380);
    connect(_webBrowserGMap, &WebPage::pageLoadFinished, this,
            [this](bool ok) { webViewDidFinishLoad(ok); });

    // A child of the page outside any layout, so it floats over the map. Its fixed place is the
    // centre at the page's minimum size: (560 - 160) / 2 = 200 and (380 - 40) / 2 = 170.
    _boxDownloadMap = new QFrame(_webBrowserGMap);
    _boxDownloadMap->setFrameShape(QFrame::StyledPanel);
    _boxDownloadMap->setAutoFillBackground(true);
    indicatorDownloadMap = new QProgressBar(_boxDownloadMap);
    indicatorDownloadMap->setRange(0, 0);
    indicatorDownloadMap->setTextVisible(false);
    textFieldDownloadMap = new QLabel(_boxDownloadMap);
    auto *box = new QHBoxLayout(_boxDownloadMap);
    box->addWidget(textFieldDownloadMap);
    box->addWidget(indicatorDownloadMap);
    _boxDownloadMap->setGeometry(200, 170, 160, 40);

    // Plain buttons, none of them default: Return in the search field looks the place up and
    // must not also end the sheet.
    auto *ok = new QPushButton(localized("OK"), this);
    auto *cancel = new QPushButton(localized("Cancel"), this);
    for (QPushButton *button : {cancel, ok})
        button->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { actionOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { actionCancel(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto *top = new QHBoxLayout;
    top->addWidget(_searchMap, 1);
    top->addWidget(_indicatorSearch);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(_webBrowserGMap, 1);
    layout->addLayout(buttons);
}

// The lookup's request asks the worker whether it is cancelled, so a running one can end before
// its time limit.
MapSearchWindow::~MapSearchWindow()
{
    geocoder->cancel();
}

// Without a controller this gives a default position, and setLastPosition drops what it is given.
MapPosition MapSearchWindow::lastPosition() const
{
    MapPosition position;
    if (controller)
        controller->getLastPosition(&position.longitude, &position.latitude, &position.zoomLevel,
                                    &position.mapType);
    return position;
}

void MapSearchWindow::setLastPosition(const MapPosition &position)
{
    if (controller)
        controller->setLastPosition(position.longitude, position.latitude, position.zoomLevel,
                                    position.mapType);
}

void MapSearchWindow::initWindow()
{
    // Sized first, since centring works from the frame's size.
    adjustSize();
    if (QWidget *owner = parentWidget())
        move(WindowPlacement::centredOn(frameGeometry(), owner->window()->frameGeometry(),
                                        WindowPlacement::availableAreaFor(owner))
                 .topLeft());
    // Stored before refreshMap, which takes the position from the controller and not from an
    // argument.
    setLastPosition(MapSearchRules::openingPosition(lastPosition()));
    refreshMap();
}

void MapSearchWindow::showAsSheetOf(QWidget *owner)
{
    initWindow();
    // Centres again because owner may differ from the parent that initWindow used, or there may be
    // no parent.
    if (QWidget *window = owner ? owner->window() : nullptr) {
        move(WindowPlacement::centredOn(frameGeometry(), window->frameGeometry(),
                                        WindowPlacement::availableAreaFor(window))
                 .topLeft());
        // Forces the native window into being; before that windowHandle() may be null. The
        // transient parent has to be set before the sheet is shown.
        winId();
        windowHandle()->setTransientParent(window->windowHandle());
    }
    // Returns at once; the outcome arrives through the dialog's finished signal.
    open();
}

void MapSearchWindow::refreshMap()
{
    indicatorDownloadMap->show();
    _boxDownloadMap->show();
    const QString tiles = ServiceSettings::tileServer();
    const QString earth = Resources::path(QStringLiteral("images/Earth1800x900.jpg"));
    // An empty picture path becomes an invalid URL, which locatorPageUrl leaves out of the query.
    const QUrl url = MapSearchRules::locatorPageUrl(
        locatorPage, controller ? MapURLTemplates::getGMAP_LOCATOR_URL() : QString(),
        lastPosition(), _webBrowserGMap->width(), _webBrowserGMap->height(),
        localized("LanguageName"), tiles, earth.isEmpty() ? QUrl() : QUrl::fromLocalFile(earth));
    // Both flags are set before the load starts, because webViewDidFinishLoad and getLocatorData
    // depend on them.
    _bLoadingMap = true;
    failurePageShown = false;
    _webBrowserGMap->loadPage(url, true);
}

void MapSearchWindow::webViewDidFinishLoad(bool ok)
{
    // The flag is cleared at the first finish, so only a failed map page brings up the failure
    // page. If that page fails too, the flag is already false and no further load starts.
    const bool wasLoading = std::exchange(_bLoadingMap, false);
    if (!ok && wasLoading) {
        failurePageShown = true;
        _webBrowserGMap->loadPage(
            QUrl::fromLocalFile(Resources::path(QStringLiteral("web/MapServerFailed.html"))),
            false);
    }
    indicatorDownloadMap->hide();
    _boxDownloadMap->hide();
}

// Stores a position only when the map page itself is showing and its state parses completely;
// otherwise the stored position stays as it was.
bool MapSearchWindow::getLocatorData()
{
    if (failurePageShown || !_webBrowserGMap->showsOwnPage())
        return false;
    const std::optional<MapPosition> position =
        MapSearchRules::parseLocatorState(_webBrowserGMap->pageState());
    if (!position)
        return false;
    setLastPosition(*position);
    return true;
}

// The codes run against QDialog's own: 0, equal to Rejected, means a position was stored, and 1,
// equal to Accepted, means none was. Callers should therefore read the code from finished(int) and
// not rely on accepted().
void MapSearchWindow::actionOK()
{
    done(getLocatorData() ? 0 : 1);
}

// Nothing is rolled back: a position stored by an earlier lookup stays in the controller.
void MapSearchWindow::actionCancel()
{
    done(1);
}

void MapSearchWindow::actionSearchMap()
{
    // One lookup at a time: a second Return during a running one is ignored, without lookupEnded.
    if (_searchMap->text().isEmpty() || geocoder->isRunning())
        return;
    QString text = _searchMap->text();
    while (!text.isEmpty() &&
           (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t')))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
    // Tried before the geocoder check, so coordinates work even when no geocoder is set.
    if (const std::optional<QPointF> coordinate = MapSearchRules::findCoordinate(text)) {
        handleReply(MapSearchRules::coordinateReply(*coordinate));
        return;
    }
    if (!MapURLTemplates::geocoderIsSet()) {
        searchAlert(this, Alerts::Style::Informational, "MessageNoGeocoder");
        emit lookupEnded();
        return;
    }
    _indicatorSearch->show();
    const QUrl url(MapURLTemplates::geocoderRequestURL(text));
    // The job captures only the finished URL, so it touches no widget while it runs; the window is
    // used again in the result handler.
    geocoder->startJob(
        this,
        [url](const QVariant &, Worker &worker) -> QVariant {
            HttpRequest request(url);
            request.setTimeout(5000);
            request.setConnectTimeout(5000);
            request.setCancelPredicate([&worker] { return worker.isCancelled(); });
            const HttpRequest::Response response = request.get();
            // An invalid result stands for a failed request. Other HTTP statuses pass on with
            // their body, and parseGeocoderReply decides by the text.
            if (!response.error.isEmpty() || response.statusCode == 0)
                return {};
            return QString::fromUtf8(response.body);
        },
        QVariant(),
        [this](const QVariant &result) {
            handleReply(result.isValid() ? std::optional<QString>(result.toString())
                                         : std::nullopt);
        });
}

// Each way out emits lookupEnded once. A failed request or foreign text ends silently; only a
// genuine reply without a usable place raises the alert.
void MapSearchWindow::handleReply(const std::optional<QString> &reply)
{
    _indicatorSearch->hide();
    const std::optional<MapSearchRules::GeocoderReply> parsed =
        reply ? MapSearchRules::parseGeocoderReply(*reply) : std::nullopt;
    if (!parsed) {
        emit lookupEnded();
        return;
    }
    if (parsed->found()) {
        setLastPosition({parsed->longitude, parsed->latitude, 12, 3});
        refreshMap();
    } else {
        searchAlert(this, Alerts::Style::Warning, "MessageNotFindPlace");
    }
    emit lookupEnded();
}
