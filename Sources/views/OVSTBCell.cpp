#include "views/OVSTBCell.h"

#include "platform/Resources.h"
#include "views/PixelsUnder.h"
#include "views/TBGeometry.h"
#include "views/ThumbnailCache.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kBadgeSize = 12;
constexpr int kBadgeStep = 15;
constexpr int kShadowBlur = 5;
constexpr double kShadowOffset = 3.5;

struct TypeBadge
{
    int dataType;
    const char *name;
};
constexpr TypeBadge kTypeBadges[] = {
    {2, "sicnDataTypeRaw"},
    {3, "sicnDataTypeVideo"},
    {4, "sicnDataTypePanorama"},
    {5, "sicnDataType3D"},
};

// Badge pictures by name, read once; a null image for a badge that is not found.
QImage badgeImage(const QString &name)
{
    static QHash<QString, QImage> badges;
    const auto found = badges.constFind(name);
    if (found != badges.constEnd())
        return found.value();
    QImage image;
    const QString path = Resources::path(QStringLiteral("images/") + name + QStringLiteral(".png"));
    if (!path.isEmpty())
        image.load(path);
    badges.insert(name, image);
    return image;
}

// Where a shadow of a picture of that size leaves the ground clear: what lies under the
// picture's black ground, whichever way the half-pixel offset rounds.
QRect clearUnder(const QSize &size)
{
    const int pad = kShadowBlur * 2;
    return QRect(
        QPoint(int(std::ceil(pad - kShadowOffset)) + 1, int(std::ceil(pad - kShadowOffset)) + 1),
        QPoint(int(std::floor(pad - kShadowOffset)) + size.width() - 2,
               int(std::floor(pad - kShadowOffset)) + size.height() - 2));
}

// A blurred black rectangle of the image's size, clear under the picture.
QImage blurredShadow(const QSize &size)
{
    const int pad = kShadowBlur * 2;
    QImage alpha(OVSTBCell::shadowImageSize(size), QImage::Format_Alpha8);
    alpha.fill(0);
    for (int y = pad; y < pad + size.height(); ++y)
        std::fill_n(alpha.scanLine(y) + pad, size.width(), uchar(255));
    // Three box passes each way approximate a Gaussian of the shadow's blur radius.
    const int radius = std::max(1, kShadowBlur / 2);
    // The pixels by address: scanLine() checks for a shared copy at each of the calls.
    uchar *const bits = alpha.bits();
    const qsizetype bytesPerLine = alpha.bytesPerLine();
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int outer = horizontal ? alpha.height() : alpha.width();
            const int inner = horizontal ? alpha.width() : alpha.height();
            const qsizetype outerStep = horizontal ? bytesPerLine : 1;
            const qsizetype innerStep = horizontal ? 1 : bytesPerLine;
            line.resize(size_t(inner));
            for (int o = 0; o < outer; ++o) {
                uchar *const first = bits + o * outerStep;
                auto at = [&](int i) -> uchar & { return first[i * innerStep]; };
                for (int i = 0; i < inner; ++i)
                    line[size_t(i)] = at(i);
                int sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += line[size_t(std::clamp(i, 0, inner - 1))];
                for (int i = 0; i < inner; ++i) {
                    at(i) = uchar(sum / (2 * radius + 1));
                    sum += line[size_t(std::min(i + radius + 1, inner - 1))] -
                           line[size_t(std::max(i - radius, 0))];
                }
            }
        }
    }
    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    const QRect covered = clearUnder(size);
    for (int y = 0; y < alpha.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        const uchar *in = alpha.constScanLine(y);
        const bool crossesCovered = y >= covered.top() && y <= covered.bottom();
        for (int x = 0; x < alpha.width(); ++x)
            if (!crossesCovered || x < covered.left() || x > covered.right())
                out[x] = qRgba(0, 0, 0, in[x]);
    }
    return shadow;
}

// The four bands of an area of that size around a rectangle inside it: above, below, left and
// right of it.
std::array<QRect, 4> bandsAround(const QSize &size, const QRect &inside)
{
    return {
        QRect(0, 0, size.width(), inside.top()),
        QRect(0, inside.bottom() + 1, size.width(), size.height() - inside.bottom() - 1),
        QRect(0, inside.top(), inside.left(), inside.height()),
        QRect(inside.right() + 1, inside.top(), size.width() - inside.right() - 1, inside.height()),
    };
}

// A piece of a shadow and its corner in the whole.
struct ShadowPart
{
    QPoint corner;
    QImage image;
};

// The shadow of a picture of that size in the four bands around what it leaves clear, made
// once per size: blending the clear middle would read every pixel of it to change none.
const QList<ShadowPart> &shadowParts(const QSize &size)
{
    static QHash<quint64, QList<ShadowPart>> shadows;
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    if (const auto found = shadows.constFind(key); found != shadows.constEnd())
        return found.value();
    if (shadows.size() > 64)
        shadows.clear();
    const QImage whole = blurredShadow(size);
    const QRect clear = clearUnder(size) & whole.rect();
    QList<ShadowPart> parts;
    if (clear.isEmpty()) {
        parts.append({QPoint(), whole});
    } else {
        for (const QRect &band : bandsAround(whole.size(), clear))
            if (!band.isEmpty())
                parts.append({band.topLeft(), whole.copy(band)});
    }
    return *shadows.insert(key, parts);
}

// Where the whole shadow of a picture at that corner goes on an unscaled painter, in its
// coordinates: the engine rounds a corner half away from zero on the device, so each piece is
// placed from the whole's rounded corner rather than rounded on its own.
QPointF snappedShadowCorner(const QTransform &transform, const QPointF &corner)
{
    const QPointF device = transform.map(corner);
    return QPointF(qRound(device.x()), qRound(device.y())) -
           QPointF(transform.dx(), transform.dy());
}

void drawShadow(QPainter &painter, const QRectF &target, const QSize &pictureSize)
{
    const QPointF corner = target.topLeft() + OVSTBCell::shadowOffset();
    const QTransform &transform = painter.deviceTransform();
    if (transform.type() <= QTransform::TxTranslate) {
        const QPointF snapped = snappedShadowCorner(transform, corner);
        for (const ShadowPart &part : shadowParts(pictureSize))
            painter.drawImage(snapped + QPointF(part.corner), part.image);
    } else {
        // Scaled, the pieces would be sampled apart at their seams.
        painter.drawImage(corner, blurredShadow(pictureSize));
    }
}

// An area filled with a ground colour and the shadow of an opaque picture blended over it, made
// once per size, place and colour: a cell on plain ground is then copied, not blended.
struct BackdropKey
{
    QSize area;
    QRect picture;
    QPoint shadow;
    QRgb ground;
    QImage::Format format;
    bool operator==(const BackdropKey &) const = default;
};

size_t qHash(const BackdropKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.area.width(), key.area.height(), key.picture.x(), key.picture.y(),
                      key.picture.width(), key.picture.height(), key.shadow.x(), key.shadow.y(),
                      key.ground, int(key.format));
}

const QImage &backdrop(const BackdropKey &key)
{
    static QHash<BackdropKey, QImage> backdrops;
    if (const auto found = backdrops.constFind(key); found != backdrops.constEnd())
        return found.value();
    if (backdrops.size() > 32)
        backdrops.clear();
    QImage image(key.area, key.format);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor::fromRgba(key.ground));
        for (const ShadowPart &part : shadowParts(key.picture.size()))
            painter.drawImage(key.shadow + part.corner, part.image);
    }
    return *backdrops.insert(key, image);
}

} // namespace

QImage OVSTBCell::image(ThumbnailCache &cache) const
{
    return _imagePath.isEmpty() ? QImage() : cache.image(_imagePath, _packagePath);
}

QImage OVSTBCell::shadowImage(const QSize &pictureSize)
{
    return blurredShadow(pictureSize);
}

QSize OVSTBCell::shadowImageSize(const QSize &pictureSize)
{
    return pictureSize + QSize(4 * kShadowBlur, 4 * kShadowBlur);
}

QPointF OVSTBCell::shadowOffset()
{
    return QPointF(kShadowOffset - kShadowBlur * 2, kShadowOffset - kShadowBlur * 2);
}

QColor OVSTBCell::selectionColor()
{
    return QColor::fromRgbF(0.25390625f, 0.546875f, 0.89453125f, 1.0f);
}

QColor OVSTBCell::lightlessColor()
{
    return QColor::fromRgbF(0.74f, 0.76f, 0.65f, 0.75f);
}

QStringList OVSTBCell::badgeNames() const
{
    QStringList names;
    for (const TypeBadge &badge : kTypeBadges)
        if (badge.dataType == _lDataType)
            names.append(QLatin1String(badge.name));
    if (_bStar)
        names.append(QStringLiteral("star1"));
    if (_bGMark)
        names.append(QStringLiteral("gmark"));
    return names;
}

namespace {

// Where a cell draws a picture at target: the shadow reaches past it by its offset and blur (a
// pixel more for the rounding of its corner); the selection's frame, four pixels.
QRectF drawnAround(const QRectF &target)
{
    const double before = std::max(4.0, -OVSTBCell::shadowOffset().x() + 1);
    const double after = std::max(4.0, OVSTBCell::shadowOffset().x() + 4 * kShadowBlur + 1);
    return target.adjusted(-before, -before, after, after);
}

} // namespace

bool OVSTBCell::drawnArea(const QRectF &cellFrame, double viewHeight, const QImage &picture,
                          QRectF *drawn, QRect *covered) const
{
    *drawn = QRectF();
    *covered = QRect();
    if (picture.isNull())
        return true;
    if (_isNeedDrawName && !_name.isEmpty())
        return false;
    const QRectF target =
        TBGeometry::fromView(TBGeometry::imageFrame(cellFrame, QSizeF(picture.size())), viewHeight);
    *drawn = drawnAround(target);
    if (!picture.hasAlphaChannel() && QRectF(target.toRect()) == target)
        *covered = target.toRect();
    return true;
}

bool OVSTBCell::reach(const QRectF &cellFrame, double viewHeight, QRectF *drawn) const
{
    if (_isNeedDrawName && !_name.isEmpty())
        return false;
    // Every picture is fitted inside the cell; the badges stay inside it unless it is tiny.
    const QRectF cell = TBGeometry::fromView(cellFrame, viewHeight);
    *drawn = drawnAround(cell.adjusted(-1, -1, 1, 1));
    return cellFrame.width() >= 2 * (3 + kBadgeStep * 2 + kBadgeSize) &&
           cellFrame.height() >= 2 * (3 + kBadgeSize);
}

bool OVSTBCell::copyPicture(const PixelsUnder &pixels, const QRectF &cellFrame, double viewHeight,
                            const QImage &picture) const
{
    if (picture.isNull() || picture.hasAlphaChannel() || picture.format() != pixels.format)
        return false;
    const QRectF target =
        TBGeometry::fromView(TBGeometry::imageFrame(cellFrame, QSizeF(picture.size())), viewHeight);
    const QRect covered = target.toRect();
    if (QRectF(covered) != target || covered.size() != picture.size() ||
        !TBGeometry::fromView(cellFrame, viewHeight).contains(QRectF(covered)))
        return false;
    return pixels.copy(picture, covered.topLeft());
}

void OVSTBCell::drawWithFrame(QPainter &painter, const QRectF &cellFrame, double viewHeight,
                              const QImage &picture) const
{
    if (picture.isNull())
        return;
    const QRectF r = TBGeometry::imageFrame(cellFrame, QSizeF(picture.size()));
    const QRectF target = TBGeometry::fromView(r, viewHeight);
    drawShadow(painter, target, r.size().toSize());
    // An opaque picture on whole pixels covers its black ground entirely.
    if (picture.hasAlphaChannel() || QRectF(target.toRect()) != target)
        painter.fillRect(target, Qt::black);
    painter.drawImage(target, picture);
    drawMarks(painter, r, viewHeight);
}

bool OVSTBCell::drawOnGround(QPainter &painter, const QRect &area, const QColor &ground,
                             const QRectF &cellFrame, double viewHeight, const QImage &picture,
                             const PixelsUnder *under, bool pictureCopied) const
{
    if (picture.isNull() || picture.hasAlphaChannel())
        return false;
    const std::optional<PixelsUnder> device = under ? *under : PixelsUnder::of(painter);
    if (!device)
        return false;
    const QRectF r = TBGeometry::imageFrame(cellFrame, QSizeF(picture.size()));
    const QRectF target = TBGeometry::fromView(r, viewHeight);
    const QRect covered = target.toRect();
    if (QRectF(covered) != target)
        return false;
    const QPoint shadow =
        snappedShadowCorner(painter.deviceTransform(), target.topLeft() + shadowOffset()).toPoint();
    if (!area.contains(QRect(shadow, shadowImageSize(covered.size()))) || !area.contains(covered))
        return false;
    const QImage &back = backdrop({area.size(), covered.translated(-area.topLeft()),
                                   shadow - area.topLeft(), ground.rgba(), device->format});
    for (const QRect &band : bandsAround(area.size(), covered.translated(-area.topLeft())))
        if (!band.isEmpty())
            device->copy(back, area.topLeft(), band.translated(area.topLeft()));
    if (!pictureCopied && (picture.format() != device->format || picture.size() != covered.size() ||
                           !device->copy(picture, covered.topLeft())))
        painter.drawImage(target, picture);
    drawMarks(painter, r, viewHeight);
    return true;
}

void OVSTBCell::drawMarks(QPainter &painter, const QRectF &r, double viewHeight) const
{
    auto flip = [viewHeight](const QRectF &rect) { return TBGeometry::fromView(rect, viewHeight); };
    if (_isSelected) {
        const QColor blue = selectionColor();
        painter.fillRect(flip(QRectF(r.x() - 4, r.y() - 4, r.width() + 8, 2)), blue);
        painter.fillRect(flip(QRectF(r.x() - 4, r.y() + r.height() + 2, r.width() + 8, 2)), blue);
        painter.fillRect(flip(QRectF(r.x() - 4, r.y() - 2, 2, r.height() + 4)), blue);
        painter.fillRect(flip(QRectF(r.x() + r.width() + 2, r.y() - 2, 2, r.height() + 4)), blue);
    }
    if (_isLightless)
        painter.fillRect(flip(r), lightlessColor());
    if (_isNeedDrawName && !_name.isEmpty()) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        const QFontMetricsF metrics(font);
        const double textWidth = metrics.horizontalAdvance(_name);
        const double x = r.x() + (r.width() - textWidth) / 2;
        const double y = r.y() - (metrics.height() + 6);
        // The text's box in y-up terms, then its baseline in the painter's.
        const QRectF box = flip(QRectF(x, y, textWidth, metrics.height()));
        painter.drawText(QPointF(box.x(), box.y() + metrics.ascent()), _name);
    }
    double x = r.x() + 3;
    for (const QString &name : badgeNames()) {
        const QImage badge = badgeImage(name);
        if (badge.isNull())
            continue;
        painter.drawImage(flip(QRectF(x, r.y() + 3, kBadgeSize, kBadgeSize)), badge);
        x += kBadgeStep;
    }
}
