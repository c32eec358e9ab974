#include "OVHeadView.h"

#include "FontConfiguration.h"
#include "platform/Resources.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>

QString GetLocalizableFileDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return {};
    const QLocale locale;
    // Qt has no medium time style: the short one with seconds is what it means.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(modified.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           locale.toString(modified.time(), timeFormat);
}

QFont PreviewFont(double pointSize)
{
    // DejaVu Sans stands for the original's Geneva; install-deps pins it, so text measures
    // the same on every machine.
    static const QString family = [] {
        FontConfiguration::waitUntilLoaded();
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Geneva") : families.first();
    }();
    QFont font(family);
    font.setPointSizeF(pointSize);
    return font;
}

void OVHeadView::setDataPList(const PlistDict *dict)
{
    if (dict)
        _dictDataPList = dict;
}

void OVHeadView::setURL(const QString &packagePath)
{
    if (!packagePath.isEmpty())
        _url = packagePath;
}

QString OVHeadView::albumTitle() const
{
    if (!_dictDataPList)
        return {};
    const PlistValue *head = _dictDataPList->find(u"Head");
    return head && head->dict() ? head->dict()->string(u"Title") : QString();
}

int OVHeadView::albumPhotosCount() const
{
    if (!_dictDataPList)
        return 0;
    const PlistValue *items = _dictDataPList->find(u"Items");
    return items && items->array() ? int(items->array()->size()) : 0;
}

// The point is the bottom left of the text's line box, so the baseline sits a descent above.
void OVHeadView::drawText(QPainter &painter, const QString &text, const QFont &font, QPointF at)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(at.x(), frame().height() - at.y() - metrics.descent()), text);
}

void OVHeadView::drawRect(QPainter &painter, const QRectF &)
{
    if (_url.isEmpty() || !_dictDataPList)
        return;
    // The words first: the fonts may still be loading.
    const QString line =
        QStringLiteral("%1 %2, %3 %4")
            .arg(albumPhotosCount())
            .arg(LocalizedString(QStringLiteral("Photos")),
                 LocalizedString(QStringLiteral("LastModifiedDate")),
                 GetLocalizableFileDate(_url + QStringLiteral("/studio.data/studio.plist")));
    drawText(painter, albumTitle(), PreviewFont(14), QPointF(25, 20));
    drawText(painter, line, PreviewFont(10), QPointF(25, 2));
}
