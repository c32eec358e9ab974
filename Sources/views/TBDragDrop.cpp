/*
 * Builds the data and the picture of a drag, with no state shared between the two. The MIME data
 * is made by PhotoInfoPasteboard from the lists it collects with the package's album folders. The
 * picture is painted in layers: the faded thumbnail first, then, from two items up, a badge image
 * and the count over it.
 */
#include "views/TBDragDrop.h"

#include "app/document/PhotoInfoPasteboard.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"

#include <QFontMetricsF>
#include <QPainter>

namespace TBDragDrop {

namespace {

// Count badges of a drag: (digits up to, resource, nominal width).
struct CountBadge
{
    // Upper bound on the count's digits. The entries must ascend by it, since the first match
    // wins; the last bound catches all longer counts.
    int maxDigits;
    const char *resource;
    // Only centres the number; the badge itself is placed by its image's own width.
    int width;
};
constexpr CountBadge kCountBadges[] = {
    {1, "PhotosDragBadge1-2", 12}, {2, "PhotosDragBadge1-2", 14},     {3, "PhotosDragBadge3", 22},
    {4, "PhotosDragBadge4", 28},   {1 << 30, "PhotosDragBadge5", 32},
};

} // namespace

QMimeData *dragData(const DataListHandle &list, const QList<int> &itemIDs,
                    const QString &packagePath, bool preferPhoto)
{
    const PhotoInfoPasteboard::Lists lists = PhotoInfoPasteboard::listsForItems(
        list, itemIDs, AlbumFolders::forPackage(packagePath), preferPhoto);
    return PhotoInfoPasteboard::makeMimeData(lists);
}

QImage dragPicture(const QImage &thumbnail, int count)
{
    if (thumbnail.isNull())
        return QImage();
    QImage picture(thumbnail.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the thumbnail is blended over them.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(0.7);
    painter.drawImage(0, 0, thumbnail);
    if (count >= 2) {
        const QString text = QString::number(count);
        const CountBadge *badge = &kCountBadges[0];
        for (const CountBadge &candidate : kCountBadges) {
            badge = &candidate;
            if (text.size() <= candidate.maxDigits)
                break;
        }
        QImage badgeImage(Resources::path(QStringLiteral("images/") +
                                          QLatin1String(badge->resource) + QStringLiteral(".png")));
        const int s = picture.width();
        const int h = picture.height();
        painter.setOpacity(0.8);
        // The badge sits in the bottom-right corner: y-up positions flipped into the picture.
        if (!badgeImage.isNull())
            painter.drawImage(QPointF(s - badgeImage.width() - 5, h - 5 - badgeImage.height()),
                              badgeImage);
        painter.setOpacity(1.0);
        QFont font(QStringLiteral("Helvetica"));
        font.setBold(true);
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(font);
        // Centres the text on the badge: for 12 items in a picture 128 wide the middle is 128 - 11
        // - 14 / 2 = 110. The number is drawn even when the badge image did not load.
        const double x = s - 11 - badge->width / 2.0 - metrics.horizontalAdvance(text) / 2;
        painter.drawText(QPointF(x, h - 11 - metrics.descent()), text);
    }
    return picture;
}

} // namespace TBDragDrop
