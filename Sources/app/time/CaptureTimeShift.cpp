#include "app/time/CaptureTimeShift.h"

#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace {

const QString kCaptureDate = QStringLiteral("CaptureDate");
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

std::optional<QDateTime> wallClockAsUtc(const QString &text)
{
    if (text.size() != 19 || text[10] != QLatin1Char(' '))
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

namespace CaptureTimeShift {

void splitHours(double hours, int *wholeHours, int *minutes)
{
    const double magnitude = std::fabs(hours);
    const int h = int(std::trunc(magnitude));
    *wholeHours = h;
    *minutes = int(std::trunc((magnitude - h) * 60));
}

QString offsetText(double hours)
{
    if (hours == 0)
        return LocalizedString(QStringLiteral("NoChange"));
    int h = 0, m = 0;
    splitHours(hours, &h, &m);
    return QStringLiteral("%1%2:%3 %4")
        .arg(hours > 0 ? QStringLiteral("+") : QStringLiteral("-"))
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(LocalizedString(h == 1 ? QStringLiteral("Hour") : QStringLiteral("Hours")));
}

std::optional<QString> shiftedCaptureDate(const QString &captureDate, const Shift &shift)
{
    const std::optional<QDateTime> time = wallClockAsUtc(captureDate);
    if (!time)
        return std::nullopt;
    const qint64 seconds = qint64(shift.hours) * 3600 + qint64(shift.minutes) * 60 + shift.seconds;
    const QDateTime moved =
        time->addDays(qint64(shift.sign) * shift.days).addSecs(shift.sign * seconds);
    return moved.toString(kFormat);
}

int shiftItems(DataListHandle &list, const QList<int> &itemIDs, const Shift &shift)
{
    int changed = 0;
    for (int itemID : itemIDs) {
        const std::optional<QString> moved =
            shiftedCaptureDate(list.getItemByID(kCaptureDate, itemID), shift);
        if (moved && list.setItemToValueByID(kCaptureDate, *moved, itemID))
            ++changed;
    }
    return changed;
}

std::optional<Shift> offsetBetween(const QString &gpsTime, const QString &cameraTime)
{
    const std::optional<QDateTime> gps = wallClockAsUtc(gpsTime.trimmed());
    const std::optional<QDateTime> camera = wallClockAsUtc(cameraTime.trimmed());
    if (!gps || !camera)
        return std::nullopt;
    const qint64 diff = camera->secsTo(*gps);
    Shift shift;
    shift.sign = diff >= 0 ? 1 : -1;
    const qint64 n = diff >= 0 ? diff : -diff;
    shift.days = int(n / 86400);
    const qint64 rest = n - qint64(shift.days) * 86400;
    shift.hours = int(rest / 3600);
    shift.minutes = int((rest % 3600) / 60);
    shift.seconds = int(rest % 60);
    return shift;
}

} // namespace CaptureTimeShift
