/*
 * Paints a world map in three layers: the scaled picture, the dots of all found locations, and the
 * pins of the highlighted ones on top. Location keys are parsed once into dotPoints when they are
 * handed in, and paint() works from those points. The scaled picture and the dot layer are kept
 * between repaints and rebuilt when the pixel size changes, so an ordinary repaint draws only the
 * dots added since the last one.
 */
#include "views/search/EarthMapView.h"

#include "platform/Resources.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <cmath>

namespace {
// The box is logged at every redraw; shown only when this category is turned on.
Q_LOGGING_CATEGORY(lcEarthMap, "orvo.search.earthmap", QtWarningMsg)
} // namespace

EarthMapView::EarthMapView(QWidget *parent) : QWidget(parent) {}

void EarthMapView::awakeFromNib()
{
    _imageEarth = QImage(Resources::path(QStringLiteral("images/Earth1800x900.jpg")));
    _imageMarker = QImage(Resources::path(QStringLiteral("images/small_red_pin.png")));
}

// The pointer is kept without ownership, and later code only tests it for null; the dots come from
// the points copied here. Places the owner adds to its counts afterwards therefore appear only
// once they are passed to addAllLocations as well.
void EarthMapView::setAllLocations(const LocationCounts *locations)
{
    _dictAllLocations = locations;
    dotPoints.clear();
    dotLayer = QImage();
    dotsDrawn = 0;
    if (locations)
        addAllLocations(*locations);
}

void EarthMapView::addAllLocations(const LocationCounts &added)
{
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        if (const std::optional<QPointF> point = pointOfKey(it.key()))
            dotPoints.append(*point);
    }
}

void EarthMapView::setHighlightedLocations(std::optional<LocationCounts> locations)
{
    _dictHighlightedLocations = std::move(locations);
}

// Longitude and latitude map linearly onto the size. On an 1800 x 900 map, longitude -90 and
// latitude 45 give x = 1800 * 90 / 360 = 450 and y = 900 * 135 / 180 = 675, counted from the
// bottom.
QPointF EarthMapView::getPointInMap(QPointF lonLat, QSizeF size)
{
    return {size.width() * (lonLat.x() + 180) / 360, size.height() * (lonLat.y() + 90) / 180};
}

std::optional<QPointF> EarthMapView::pointOfKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    return QPointF(parts[0].toDouble(), parts[1].toDouble());
}

void EarthMapView::resetMapBounds()
{
    _latMin = -90, _latMax = 90, _lngMin = -180, _lngMax = 180;
    if (!_dictAllLocations || dotPoints.isEmpty())
        return;
    // The box starts at the first dot rather than at the world limits, which no dot could narrow.
    // Dots at (10, 50) and (-5, 40) give longitudes -5 to 10 and latitudes 40 to 50.
    _lngMin = _lngMax = dotPoints.first().x();
    _latMin = _latMax = dotPoints.first().y();
    for (const QPointF &point : std::as_const(dotPoints)) {
        _lngMin = std::min(_lngMin, point.x());
        _lngMax = std::max(_lngMax, point.x());
        _latMin = std::min(_latMin, point.y());
        _latMax = std::max(_latMax, point.y());
    }
    // At every redraw: debug level only.
    qCDebug(lcEarthMap, "lat = (%.2f, %.2f) lng = (%.2f, %.2f)", _latMin, _latMax, _lngMin,
            _lngMax);
}

void EarthMapView::paint(QPainter &painter, QSizeF size)
{
    resetMapBounds();
    const QSize pixels = size.toSize();
    if (!_imageEarth.isNull()) {
        // Smooth scaling of the whole picture is slow, so the result is reused until the size
        // changes.
        if (scaledEarth.size() != pixels)
            scaledEarth =
                _imageEarth.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPointF(0, 0), scaledEarth);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (_dictAllLocations && !dotPoints.isEmpty()) {
        // The dots drawn before stay in their layer; only the new ones are drawn.
        if (dotLayer.size() != pixels) {
            dotLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            dotLayer.fill(Qt::transparent);
            // The new layer is blank, so the count goes back to 0 and the loop below draws every
            // dot again.
            dotsDrawn = 0;
        }
        if (dotsDrawn < dotPoints.size()) {
            // One disc drawn once and stamped at every place: a search can find many.
            static const QImage disc = [] {
                QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(255, 255, 0));
                // The centre of an 8 x 8 image puts the 6-wide dot at 1 to 7, leaving a pixel
                // around it for the smoothed edge.
                drawDotInMap(painter, QPointF(4, 4), QSizeF(8, 8));
                return image;
            }();
            QPainter layer(&dotLayer);
            for (qsizetype i = dotsDrawn; i < dotPoints.size(); ++i) {
                const QPointF at = getPointInMap(dotPoints[i], size);
                // Rounding keeps the disc on whole pixels, so all dots look alike, and the 4 is
                // half its width. The point (450, 675) on a map 900 high is 225 from the top, so
                // the disc goes to (446, 221).
                layer.drawImage(
                    QPointF(std::round(at.x()) - 4, std::round(size.height() - at.y()) - 4), disc);
            }
            dotsDrawn = dotPoints.size();
        }
        painter.drawImage(QPointF(0, 0), dotLayer);
    }
    if (_dictHighlightedLocations && !_dictHighlightedLocations->isEmpty())
        drawLocationMarkers(painter, *_dictHighlightedLocations, size);
}

void EarthMapView::drawLocationMarkers(QPainter &painter, const LocationCounts &locations,
                                       QSizeF size)
{
    for (auto it = locations.cbegin(); it != locations.cend(); ++it) {
        if (const std::optional<QPointF> point = pointOfKey(it.key()))
            drawMarkerInMap(painter, getPointInMap(*point, size), size);
    }
}

void EarthMapView::drawDotInMap(QPainter &painter, QPointF point, QSizeF size)
{
    painter.drawEllipse(QRectF(point.x() - 3, size.height() - point.y() - 3, 6, 6));
}

void EarthMapView::drawMarkerInMap(QPainter &painter, QPointF point, QSizeF size)
{
    // Lower-left corner at (x - 6, y) in map coordinates.
    const double height = _imageMarker.height();
    // With a pin 20 pixels high, the point (450, 675) on a map 900 high puts the image at (444,
    // 205), its lower edge at 225.
    painter.drawImage(QPointF(point.x() - 6, size.height() - point.y() - height), _imageMarker);
}

void EarthMapView::drawCircleInMap(QPainter &painter, QPointF point, QSizeF size)
{
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(point.x() - 4, size.height() - point.y() - 4, 8, 8));
}

void EarthMapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, size());
}

void EarthMapView::mousePressEvent(QMouseEvent *)
{
    if (indicatorLoading)
        indicatorLoading->show();
}

void EarthMapView::mouseReleaseEvent(QMouseEvent *)
{
    // The handler runs before the indicator is hidden, so what was shown on the press stays up
    // while the album is being opened.
    if (clickHandler)
        clickHandler();
    if (indicatorLoading)
        indicatorLoading->hide();
}
