/*
 * Draws the photos, tracks and waypoints of an album over one of two basemaps and turns mouse
 * gestures into moves, zooms and selections. The mouse handlers flip y to a bottom-left origin and
 * pass through pressAt, dragTo and releaseAt, which keep the pressed and the latest point both in
 * view points and in degrees; _mouse decides what the release does. drawMap works from geometry,
 * _content and the outlets, and also refreshes the labels and the photo preview. A fit asked for
 * while the view is hidden waits in pendingFit, is repeated at each resize and ends when the view
 * is shown.
 */
#include "geo/map/OVSMapView.h"

#include "geo/gps/GPSValues.h"
#include "geo/map/MapBasemaps.h"
#include "geo/map/NASAMapCells.h"
#include "geo/map/OVSGlobalMapView.h"
#include "geo/map/WMSBasemap.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "views/PixelsUnder.h"
#include "views/ThumbnailCache.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QImage dotSprite(const QColor &colour)
{
    QImage dot(6, 6, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the corners around the dot would
    // show garbage.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
    return dot;
}

// A picture that cannot be loaded gives a null pixmap; the standard shape then stands in, so the
// tool still has a cursor.
QCursor cursorFrom(const QString &name, QPoint hotSpot, Qt::CursorShape fallback)
{
    const QPixmap picture(Resources::path(QStringLiteral("images/%1.png").arg(name)));
    return picture.isNull() ? QCursor(fallback) : QCursor(picture, hotSpot.x(), hotSpot.y());
}

// The font the localized table names for map labels, DejaVu Sans when it names none we have.
QFont mapLabelFont()
{
    const QString named = LocalizedString(QStringLiteral("FontNameMapLabel"));
    const QString family = QFontDatabase::hasFamily(named) ? named : QStringLiteral("DejaVu Sans");
    QFont font(family);
    font.setPointSizeF(9);
    return font;
}

// Track and waypoint values go through text so that the same parser reads them as reads the photo
// fields.
double number(const QVariant &value)
{
    return GPSNumberValue(value.toString());
}

} // namespace

// Items are added in rising id order, which the binary search in currentItem() depends on. Ids
// start at 1, and photos without a position leave gaps, so an item's index is not its id.
MapContent MapContent::from(const DataListHandle &list, const QVariantList &tracks,
                            const QVariantList &waypoints)
{
    MapContent content;
    const int count = list.getItemCount();
    content.items.reserve(count);
    for (int id = 1; id <= count; ++id) {
        const double lon = GPSNumberValue(list.getItemByID(QStringLiteral("Longitude"), id));
        const double lat = GPSNumberValue(list.getItemByID(QStringLiteral("Latitude"), id));
        // A zero in either coordinate leaves the photo out: (0, 51.5) is dropped just as (0, 0)
        // is.
        if (lon != 0 && lat != 0)
            content.items.append({id, lon, lat});
    }
    for (const QVariant &track : tracks) {
        QPolygonF points;
        for (const QVariant &point : track.toMap().value(QStringLiteral("TRKPT")).toList()) {
            const QVariantMap values = point.toMap();
            points.append(QPointF(number(values.value(QStringLiteral("LON"))),
                                  number(values.value(QStringLiteral("LAT")))));
        }
        // A track is kept even when it has no points; drawTrack skips what is too short to draw.
        content.tracks.append(points);
    }
    for (const QVariant &waypoint : waypoints) {
        const QVariantMap values = waypoint.toMap();
        const double lon = number(values.value(QStringLiteral("LON")));
        const double lat = number(values.value(QStringLiteral("LAT")));
        if (lon != 0 && lat != 0)
            content.waypoints.append({lon, lat, values.value(QStringLiteral("NAME")).toString()});
    }
    return content;
}

OVSMapView::OVSMapView(OVSMapViewDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate(delegate), _wms(new WMSBasemap(this)),
      _imageFlag(Resources::path(QStringLiteral("images/iconFlag.png"))),
      _cursorPointer(cursorFrom(QStringLiteral("cursorPointer"), {1, 4}, Qt::ArrowCursor)),
      _cursorZoomIn(cursorFrom(QStringLiteral("cursorZoomIn"), {7, 7}, Qt::CrossCursor)),
      _cursorZoomOut(cursorFrom(QStringLiteral("cursorZoomOut"), {7, 7}, Qt::CrossCursor)),
      _cursorMove(cursorFrom(QStringLiteral("cursorMove"), {7, 7}, Qt::OpenHandCursor)),
      dotOrange(dotSprite(QColor::fromRgbF(1, 0.5, 0))),
      dotGrey(dotSprite(QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3))),
      dotRed(dotSprite(QColor::fromRgbF(1, 0, 0))), labelFont(mapLabelFont())
{
    // Qt no longer erases the background before a paint, so drawMap has to cover every dirty pixel
    // itself, with ground or with picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    connect(_wms, &WMSBasemap::basemapChanged, this, [this] { update(); });
    // The handler reads outlets when it is called, not now, so it also works with the indicator
    // that setOutlets hands over later.
    _wms->setActivityHandler([this](bool loading) {
        if (outlets.progressIndicator)
            outlets.progressIndicator->setVisible(loading);
    });
    updateCursor();
}

OVSMapView::~OVSMapView() = default;

void OVSMapView::setOutlets(const Outlets &given)
{
    outlets = given;
    if (outlets.progressIndicator) {
        // A range of 0 to 0 turns a QProgressBar into a busy indicator without a percentage.
        outlets.progressIndicator->setRange(0, 0);
        // A load may already be running when the outlets arrive, and the activity handler would
        // not report its start again.
        outlets.progressIndicator->setVisible(_wms->isLoading());
    }
    if (outlets.labelNASAMap)
        outlets.labelNASAMap->setVisible(_map == MapNASA);
    // Selects the present tool once more so that the new buttons show it as checked.
    switchMouseFunction(_mouse);
}

void OVSMapView::setContent(MapContent content)
{
    _content = std::move(content);
    // A fit still waiting for the view's size frames what the album holds now, not what it
    // held when the fit was asked for.
    if (pendingFit)
        fitWhenSized(getRecommendBoundInGPS());
    update();
}

GPSRect OVSMapView::getRecommendBoundInGPS() const
{
    // Seventeen significant digits carry a double through text and back unchanged, so the bound is
    // computed from the exact positions.
    QList<std::pair<QString, QString>> positions;
    positions.reserve(_content.items.size());
    for (const MapItem &item : _content.items)
        positions.append({QString::number(item.lon, 'g', 17), QString::number(item.lat, 'g', 17)});
    return MapGeometry::getRecommendBoundInGPS(positions);
}

// Works on geometry only and leaves the repaint to the caller. Without a current item that has a
// position, the map stays as it is.
void OVSMapView::findCurrentItem()
{
    if (const MapItem *current = currentItem())
        geometry.findCurrentItem(QString::number(current->lon, 'g', 17),
                                 QString::number(current->lat, 'g', 17), frameSize());
}

void OVSMapView::setCentreAndScale(GPSPoint centre, double scale)
{
    geometry._central = centre;
    geometry._scale = scale;
    update();
}

// The pointer leads into _content.items and holds only until the content is replaced. Null means
// that there is no delegate, no current photo, or a current photo without a position.
const MapItem *OVSMapView::currentItem() const
{
    const int id = delegate ? delegate->currentItemID() : 0;
    if (id < 1)
        return nullptr;
    // lower_bound gives the first id not below the one sought, so the id must still be compared:
    // among 1, 3 and 7, a search for 4 stops at 7 and yields null.
    const auto found = std::lower_bound(_content.items.cbegin(), _content.items.cend(), id,
                                        [](const MapItem &item, int key) { return item.id < key; });
    return found != _content.items.cend() && found->id == id ? &*found : nullptr;
}

void OVSMapView::switchMouseFunction(int function)
{
    _mouse = function;
    // The order gives the tool numbers and must match the cursors in updateCursor: index 2 is zoom
    // out in both.
    QAbstractButton *buttons[] = {outlets.buttonPointer, outlets.buttonZoomIn,
                                  outlets.buttonZoomOut, outlets.buttonMove};
    for (int index = 0; index < 4; ++index)
        if (buttons[index]) {
            // setChecked has no effect on a button that is not checkable, so this comes first.
            buttons[index]->setCheckable(true);
            buttons[index]->setChecked(index == function);
        }
    updateCursor();
}

void OVSMapView::updateCursor()
{
    const QCursor *cursors[] = {&_cursorPointer, &_cursorZoomIn, &_cursorZoomOut, &_cursorMove};
    // A tool number outside 0 to 3 gets the nearest cursor rather than a read past the array.
    setCursor(*cursors[std::clamp(_mouse, 0, 3)]);
}

void OVSMapView::actionDisplayAsRecommend()
{
    setVisibleBoundInGPS(getRecommendBoundInGPS());
    repaint();
}

// Sets which basemap is drawn and which controls show, but not the geometry: the two callers
// choose centre and scale themselves afterwards.
void OVSMapView::showBasemapControls(int basemap)
{
    _map = basemap;
    for (QWidget *zoomButton : {static_cast<QWidget *>(outlets.buttonZoomIn),
                                static_cast<QWidget *>(outlets.buttonZoomOut)})
        if (zoomButton)
            zoomButton->setVisible(basemap == MapNormal);
    if (outlets.labelNASAMap)
        outlets.labelNASAMap->setVisible(basemap == MapNASA);
}

void OVSMapView::selectMapNormal()
{
    showBasemapControls(MapNormal);
    fitWhenSized(getRecommendBoundInGPS());
    update();
}

void OVSMapView::selectMapNASA()
{
    showBasemapControls(MapNASA);
    // Comes before the scale is set, so that level 0 holds whatever scale this step leaves behind.
    findCurrentItem();
    // The satellite map keeps its own scale: a fit still waiting for a size would undo it.
    pendingFit.reset();
    // The level and the scale must change together: zoomAtRelease steps from the level, while
    // drawing needs both to recognise level 0.
    _ppd_level = 0;
    geometry._scale = 1.0 / MapBasemaps::_NASAMAP_PPD[0];
    update();
    // The zoom buttons have just been hidden, so a zoom tool left active would have no button to
    // show it.
    if (_mouse == MouseZoomIn || _mouse == MouseZoomOut)
        switchMouseFunction(MouseMove);
}

// Mouse tools.

void OVSMapView::storeDragPoint(double x, double y)
{
    // The degrees are read with the geometry as it is now, so this must run before a move or zoom
    // changes the centre or scale.
    _x2 = x;
    _y2 = y;
    const GPSPoint gps = getPointInGPS({float(x), float(y)});
    _lon2 = gps.x;
    _lat2 = gps.y;
}

void OVSMapView::pressAt(double x, double y)
{
    _x1 = x;
    _y1 = y;
    const GPSPoint gps = getPointInGPS({float(x), float(y)});
    _lon1 = gps.x;
    _lat1 = gps.y;
    _dragged = true;
    // Makes the second point equal to the first, so that a paint or release without any movement
    // sees a drag of size zero.
    dragTo(x, y);
}

void OVSMapView::dragTo(double x, double y)
{
    storeDragPoint(x, y);
    labelText(outlets.labelGPS,
              QStringLiteral("LON: %1  LAT: %2")
                  .arg(QString::number(_lon2, 'f', 6), QString::number(_lat2, 'f', 6)));
    // Brings the point grabbed at the press back under the mouse. Pressed at longitude 10 with the
    // mouse now reading 12, the centre moves 2 degrees west and the same spot reads 10 again.
    // _lon1 and _lat1 therefore stay fixed for the whole drag.
    if (_mouse == MouseMove)
        geometry._central = {float(geometry._central.x - (_lon2 - _lon1)),
                             float(geometry._central.y - (_lat2 - _lat1))};
    // The zoom-out tool draws no rectangle and moves nothing while dragging, so there is nothing
    // new to paint.
    if (_mouse != MouseZoomOut)
        repaint();
}

void OVSMapView::releaseAt(double x, double y)
{
    // Cleared before the repaint below, which then leaves out the drag rectangle and lets the
    // labels show the current photo again.
    _dragged = false;
    storeDragPoint(x, y);
    labelText(outlets.labelGPS, QString());
    switch (_mouse) {
    case MouseMove:
        // Covers the distance since the last move event; it is zero when the mouse has not moved
        // since then.
        geometry._central = {float(geometry._central.x - (_lon2 - _lon1)),
                             float(geometry._central.y - (_lat2 - _lat1))};
        break;
    case MouseZoomOut:
        zoomAtRelease(false);
        break;
    case MouseZoomIn:
        if (MapInteraction::isClick(_x1, _y1, _x2, _y2)) {
            zoomAtRelease(true);
        } else {
            // The drag may run in any direction, so the lower edge and a positive size are taken:
            // from longitude 12 to 9 gives x 9 and width 3.
            setVisibleBoundInGPS({float(std::min(_lon1, _lon2)), float(std::min(_lat1, _lat2)),
                                  float(std::abs(_lon2 - _lon1)), float(std::abs(_lat2 - _lat1))});
            if (_map == MapNASA) {
                // The dragged area seldom fits a level of the satellite map exactly, so the scale
                // is snapped and the level stored with it.
                const MapBasemaps::Level snapped = MapBasemaps::fixScaleForNASAMap(scale());
                _ppd_level = snapped.level;
                geometry._scale = snapped.scale;
            }
        }
        break;
    default:
        if (MapInteraction::isClick(_x1, _y1, _x2, _y2))
            selectPhoto();
        else
            selectPhotos();
        break;
    }
    repaint();
}

// Handles one zoom step at the released point. On the satellite map it moves to the neighbouring
// level and beeps at either end; on the normal map it asks for half or double the degrees per
// point and beeps when that is refused, keeping the old scale.
void OVSMapView::zoomAtRelease(bool zoomIn)
{
    double newScale = scale();
    if (_map == MapNASA) {
        const int last = int(MapBasemaps::_NASAMAP_PPD.size()) - 1;
        if (zoomIn ? _ppd_level < last : _ppd_level > 0)
            _ppd_level += zoomIn ? 1 : -1;
        else if (delegate)
            delegate->beep();
        newScale = 1.0 / MapBasemaps::_NASAMAP_PPD[_ppd_level];
    } else if (const auto zoomed = MapInteraction::zoomedScale(scale(), zoomIn ? 0.5 : 2.0)) {
        newScale = *zoomed;
    } else if (delegate) {
        delegate->beep();
    }
    // _lon2 and _lat2 were read at the old scale, so setting the new one first does not disturb
    // the centre computed next.
    geometry._scale = newScale;
    geometry._central =
        MapInteraction::centreKeeping(_lon2, _lat2, _x2, _y2, newScale, frameSize());
}

// A click that hits no photo clears the selection as well as beeping.
void OVSMapView::selectPhoto()
{
    if (!delegate)
        return;
    if (const auto hit = MapInteraction::hitPhoto(_content.items, _lon2, _lat2, scale())) {
        delegate->selectPhoto(*hit);
        return;
    }
    delegate->selectNoPhoto();
    delegate->beep();
}

// The browser comes forward only when the delegate reports that it found photos in the dragged
// area.
void OVSMapView::selectPhotos()
{
    if (delegate && delegate->findItemsLocatedInBounds(
                        MapInteraction::draggedBounds(_lon1, _lat1, _lon2, _lat2)))
        delegate->showBrowser();
}

void OVSMapView::mousePressEvent(QMouseEvent *event)
{
    // Qt counts y from the top, the map from the bottom: in a view 400 high, y 30 becomes 370.
    if (event->button() == Qt::LeftButton)
        pressAt(event->position().x(), height() - event->position().y());
}

void OVSMapView::mouseMoveEvent(QMouseEvent *event)
{
    // Only a left press sets _dragged, so moves with another button held are ignored.
    if (_dragged)
        dragTo(event->position().x(), height() - event->position().y());
}

void OVSMapView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button during a left drag does not end the drag.
    if (_dragged && event->button() == Qt::LeftButton)
        releaseAt(event->position().x(), height() - event->position().y());
}

void OVSMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Until the view is first shown its size is the layout's guess: the fit follows it.
    if (pendingFit)
        setVisibleBoundInGPS(*pendingFit);
    update();
}

void OVSMapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The exchange empties pendingFit, so resizes after the first showing keep what the user is
    // looking at instead of fitting again.
    if (pendingFit)
        setVisibleBoundInGPS(*std::exchange(pendingFit, std::nullopt));
}

void OVSMapView::fitWhenSized(GPSRect bound)
{
    // Applied even while hidden, so that the geometry is already usable before the view is shown.
    setVisibleBoundInGPS(bound);
    // The latest fit wins: one asked for before, still waiting for a size, is stale now.
    pendingFit.reset();
    // isVisible() is also false while a parent is hidden, for instance on a tab that is not in
    // front.
    if (!isVisible())
        pendingFit = bound;
}

// Drawing.

void OVSMapView::labelText(QLabel *label, const QString &text)
{
    // Missing labels are accepted, so callers pass outlets unchecked. Paints come through here
    // often, and unchanged text is left alone.
    if (label && label->text() != text)
        label->setText(text);
}

// The image starts uninitialised and relies on drawMap to cover it. It has one pixel per view
// point, and drawing it also refreshes the labels and the preview as a paint does.
QImage OVSMapView::renderImage()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    drawMap(painter, QRectF(rect()));
    return image;
}

void OVSMapView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    drawMap(painter, QRectF(event->rect()));
}

// Draws from the bottom up: basemap, tracks, photos, the current photo, waypoints, credit and drag
// rectangle. pictureShown stays false on the satellite map, so no credit is drawn there.
void OVSMapView::drawMap(QPainter &painter, const QRectF &dirty)
{
    const QColor ground(245, 245, 245);
    bool pictureShown = false;
    if (_map == MapNormal) {
        painter.fillRect(dirty, ground);
        pictureShown = drawBasemap(painter);
    } else {
        drawNASABasemap(painter, dirty, ground);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (!outlets.checkShowTracks || outlets.checkShowTracks->isChecked())
        for (const QPolygonF &track : _content.tracks)
            drawTrack(painter, track);

    // Finds the degrees at the lower left corner of the dirty rectangle, from which its other
    // edges follow by the scale. In a view 400 high, a dirty bottom edge at 150 is y 250 from
    // below.
    const GPSPoint g = getPointInGPS({float(dirty.left()), float(height() - dirty.bottom())});
    const double west = g.x, south = g.y;
    const double east = west + dirty.width() * scale(), north = south + dirty.height() * scale();
    const auto inside = [&](double lon, double lat) {
        return west < lon && lon < east && south < lat && lat < north;
    };
    for (const MapItem &item : _content.items)
        if (inside(item.lon, item.lat))
            drawDotInMap(painter, getPointInMap({float(item.lon), float(item.lat)}),
                         delegate && delegate->isItemLightless(item.id) ? dotGrey : dotOrange);

    const MapItem *current = currentItem();
    if (current && !inside(current->lon, current->lat))
        current = nullptr;
    // Drawn after the loop, so the red dot covers the photo's own dot and those of its neighbours.
    if (current) {
        const GPSPoint p = getPointInMap({float(current->lon), float(current->lat)});
        drawDotInMap(painter, p, dotRed);
        drawCircleInMap(painter, p);
    }
    // During a drag the label belongs to dragTo, which shows the mouse position there.
    if (!_dragged)
        showCurrentItem(current);

    if (!outlets.checkShowWaypoints || outlets.checkShowWaypoints->isChecked()) {
        painter.setFont(labelFont);
        for (const MapWaypoint &waypoint : _content.waypoints)
            if (inside(waypoint.lon, waypoint.lat))
                drawFlagInMap(painter, getPointInMap({float(waypoint.lon), float(waypoint.lat)}),
                              waypoint.name);
    }

    if (pictureShown && !_wms->attribution().isEmpty())
        drawAttribution(painter, _wms->attribution());

    if (_dragged && (_mouse == MousePointer || _mouse == MouseZoomIn)) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // The lower edge and height give the top for Qt: from y 50 to 80 in a view 300 high, the
        // top is 300 - 50 - 30 = 220.
        const double left = std::min(_x1, _x2), bottom = std::min(_y1, _y2);
        painter.drawRect(QRectF(left, height() - bottom - std::abs(_y2 - _y1), std::abs(_x2 - _x1),
                                std::abs(_y2 - _y1)));
    }
    // QLabel breaks lines at newlines, so carriage returns are replaced.
    if (!_dragged && outlets.labelKilometer)
        labelText(outlets.labelKilometer,
                  MapInteraction::sizeLabel(geometry, frameSize()).replace(u'\r', u'\n'));
    // The small map reads this view's bound in its own paint, so it is asked to repaint whenever
    // this one has drawn.
    if (outlets.viewGlobalMap)
        outlets.viewGlobalMap->update();
}

void OVSMapView::showCurrentItem(const MapItem *current)
{
    if (!current) {
        labelText(outlets.labelGPS, QString());
        if (outlets.viewPhotoPreview && !outlets.viewPhotoPreview->pixmap().isNull())
            outlets.viewPhotoPreview->setPixmap(QPixmap());
        // Ids start at 1, so 0 matches no item and the next current photo is looked up afresh.
        previewItemID = 0;
        return;
    }
    labelText(outlets.labelGPS, QStringLiteral("LON: %1  LAT: %2")
                                    .arg(QString::number(current->lon, 'f', 6),
                                         QString::number(current->lat, 'f', 6)));
    // Called on every paint: the thumbnail is looked up only when the preview must change.
    if (!outlets.viewPhotoPreview || !delegate ||
        (previewItemID == current->id && !outlets.viewPhotoPreview->pixmap().isNull()))
        return;
    const QImage thumbnail = ThumbnailCache::shared().image(delegate->thumbnailPath(current->id),
                                                            delegate->packagePath());
    if (thumbnail.isNull())
        return; // an unreadable thumbnail leaves the preview as it was
    const QSize box = outlets.viewPhotoPreview->size();
    outlets.viewPhotoPreview->setPixmap(
        QPixmap::fromImage(thumbnail.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Set only once the preview has its picture, so a thumbnail that could not be read is tried
    // again at the next paint.
    previewItemID = current->id;
}

// Returns true only when a picture was drawn, which decides whether its credit is shown.
bool OVSMapView::drawBasemap(QPainter &painter)
{
    const GPSRect visible = getVisibleBoundInGPS();
    const BasemapArea area = BasemapArea::of(visible, frameSize());
    if (const QImage *picture = _wms->pictureFor(area)) {
        // The picture is anchored at the bottom left, the map's origin, so a difference in height
        // shows at the top edge.
        painter.drawImage(QPointF(0, height() - picture->height()), *picture);
        return true;
    }
    // The area changes with every move of a drag, so loading waits for the release. basemapChanged
    // later repaints the view with the result.
    if (!_dragged && _wms->wantsLoad(area))
        _wms->actionLoadBasemap(visible, frameSize());
    return false;
}

void OVSMapView::drawAttribution(QPainter &painter, const QString &credit) const
{
    // In the bottom right corner, on a light band so that it reads over any picture.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);
    const double width = metrics.horizontalAdvance(credit) + 8, bandHeight = metrics.height() + 2;
    // A credit wider than the view starts at the left edge, so its end is cut off rather than its
    // beginning.
    const QRectF band(std::max(0.0, double(this->width()) - width), height() - bandHeight, width,
                      bandHeight);
    painter.fillRect(band, QColor(255, 255, 255, 200));
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(band, Qt::AlignCenter, credit);
    painter.restore();
}

void OVSMapView::drawNASABasemap(QPainter &painter, const QRectF &dirty, const QColor &ground)
{
    // The scale is tested along with the level because setCentreAndScale changes it without
    // touching the level. selectMapNASA and zoomAtRelease compute the level's scale with this same
    // expression.
    const bool levelZero = _ppd_level == 0 && scale() == 1.0 / MapBasemaps::_NASAMAP_PPD[0];
    const QRectF view(rect());
    // A cell's y is its lower edge from below: y 100 and size 300 in a view 500 high give a top of
    // 100.
    const auto targetOf = [&](const MapBasemaps::CellPlacement &cell) {
        return QRectF(cell.x, height() - cell.y - cell.size, cell.size, cell.size);
    };
    QList<MapBasemaps::CellPlacement> cells =
        MapBasemaps::cellsCovering(geometry, frameSize(), levelZero);
    cells.removeIf(
        [&](const MapBasemaps::CellPlacement &cell) { return (targetOf(cell) & view).isEmpty(); });
    // Unscaled cells are decoded only as far as they show and never overlap: the costliest
    // first, so that no thread is left with a whole cell to decode after the others are done.
    // Every row shown is read across the whole cell; only its columns shown are made.
    const auto decodeCost = [&](const MapBasemaps::CellPlacement &cell) {
        // Two cells of 512 may show equal areas and still differ: 100 rows of full width cost 100
        // * 1024 = 102400, 512 rows of 100 columns cost 512 * 612 = 313344 and go first.
        const QRectF shown = targetOf(cell) & view;
        return shown.height() * (cell.size + shown.width());
    };
    // parts and copied are indexed by the order of cells, so sorting has to be finished before
    // they are filled. Scaled cells keep the order they came in.
    if (levelZero)
        std::stable_sort(cells.begin(), cells.end(), [&](const auto &a, const auto &b) {
            return decodeCost(a) > decodeCost(b);
        });
    // Level-0 cells are decoded opaque and drawn unscaled: on whole points each hides the ground
    // under it, so the ground is filled after them, around them, rather than painted over.
    const bool groundAround =
        levelZero && std::all_of(cells.cbegin(), cells.cend(), [&](const auto &cell) {
            // A single corner such as 10.5 turns this off for all cells. With no cells at all it
            // holds, and the whole dirty area is filled with ground at the end.
            const QPointF corner = targetOf(cell).topLeft();
            return corner == QPointF(corner.toPoint());
        });
    if (!groundAround)
        painter.fillRect(dirty, ground);
    QRegion covered;
    // Cells on whole points are copied in by the threads that decode them, as they are decoded,
    // rather than one after another here.
    const std::optional<PixelsUnder> pixels =
        groundAround ? PixelsUnder::of(painter) : std::optional<PixelsUnder>();
    // One byte per cell, written only by the thread that decodes that cell, so no lock is needed.
    // data() is called here, before any thread starts, so that the list does not detach under
    // them. Cells already held skip copyIn and keep 0, which leaves them to the painter.
    QList<char> copied(cells.size(), 0);
    char *const copiedAt = copied.data();
    const auto copyIn = [&](qsizetype i, const QImage &picture) {
        // Only an opaque picture may replace the pixels under it.
        copiedAt[i] = picture.format() == QImage::Format_RGB32 &&
                      pixels->copy(picture, targetOf(cells[i]).topLeft().toPoint());
    };
    const auto take = [&](qsizetype i, const QImage *picture) {
        // A cell without a picture is not added to covered, so the ground shows in its place.
        if (!picture)
            return;
        const QRectF target = targetOf(cells[i]);
        if (levelZero) {
            if (!copiedAt[i])
                painter.drawImage(target.topLeft(), *picture);
            if (groundAround)
                covered += QRect(target.topLeft().toPoint(), picture->size());
            return;
        }
        const QRectF shown = target & view;
        // Picture pixels per view point. A picture 600 wide on a cell of 300 gives 2; with 50
        // points of the cell left of the view, the source starts at column 100.
        const double factor = picture->width() / cells[i].size;
        const QRectF source((shown.x() - target.x()) * factor, (shown.y() - target.y()) * factor,
                            shown.width() * factor, shown.height() * factor);
        painter.drawImage(shown, *picture, source);
    };
    // An unscaled cell is decoded only as far as the view shows it.
    QList<NASAMapCells::Part> parts;
    // Scaled cells leave the list empty, which asks for whole pictures.
    if (levelZero)
        for (const MapBasemaps::CellPlacement &cell : cells) {
            const QRectF target = targetOf(cell);
            const QRectF shown = (target & view).translated(-target.topLeft());
            // Rounded outward so that partly shown pixels are decoded too: a cell of 512 starting
            // at x -120.5, with its right edge in view, needs columns 120 to 511.
            parts.append({int(std::floor(shown.top())), int(std::ceil(shown.bottom())),
                          int(std::floor(shown.left())), int(std::ceil(shown.right()))});
        }
    // copyIn dereferences pixels, so it is passed only when direct access to the painter's pixels
    // was obtained.
    if (pixels)
        NASAMapCells::shared().forEachCell(cells, take, copyIn, parts);
    else
        NASAMapCells::shared().forEachCell(cells, take, {}, parts);
    // Must follow the cells, since covered is complete only now. toAlignedRect rounds outward, so
    // a fractional dirty edge is filled as well.
    if (groundAround)
        for (const QRect &rect : QRegion(dirty.toAlignedRect()).subtracted(covered))
            painter.fillRect(rect, ground);
}

void OVSMapView::drawDotInMap(QPainter &painter, GPSPoint p, const QImage &dot) const
{
    // Half of the 6-point sprite is taken off each way to centre it on the position.
    painter.drawImage(QPointF(p.x - 3, height() - p.y - 3), dot);
}

void OVSMapView::drawCircleInMap(QPainter &painter, GPSPoint p) const
{
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // Two points wider than the dot, so the ring leaves one point around it on each side.
    painter.drawEllipse(QRectF(p.x - 4, height() - p.y - 4, 8, 8));
}

void OVSMapView::drawFlagInMap(QPainter &painter, GPSPoint p, const QString &name) const
{
    // Without the picture, a flag of 12 by 16 is assumed, so the name still sits above the
    // waypoint.
    const double flagWidth = _imageFlag.isNull() ? 12 : _imageFlag.width();
    const double flagHeight = _imageFlag.isNull() ? 16 : _imageFlag.height();
    if (!_imageFlag.isNull())
        painter.drawImage(QPointF(p.x - 6, height() - p.y - flagHeight), _imageFlag);
    const QFontMetricsF metrics(painter.font());
    const double nameWidth = metrics.horizontalAdvance(name);
    painter.setPen(Qt::black);
    // Centres the name over the flag and lifts it by the descent so that its lowest strokes end at
    // the flag's top. At x 100, a flag 12 wide and a name 40 wide give a start of 80.
    painter.drawText(QPointF(p.x - 6 + flagWidth / 2 - nameWidth / 2,
                             height() - (p.y + flagHeight) - metrics.descent()),
                     name);
}

void OVSMapView::drawTrack(QPainter &painter, const QPolygonF &track) const
{
    if (track.size() < 2)
        return;
    // View points depend on the centre and scale, so they are computed again for each paint.
    QPolygonF points;
    points.reserve(track.size());
    for (const QPointF &point : track) {
        const GPSPoint p = getPointInMap({float(point.x()), float(point.y())});
        points.append(toQt(p));
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 0), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points);
}
