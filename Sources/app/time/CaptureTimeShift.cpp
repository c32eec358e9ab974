/*
 * Turns capture-date texts into UTC date-times, moves them by a signed shift and writes them back
 * in the same 19-character form. Both a single shift and the GPS comparison go through one strict
 * reader, so a text it refuses yields nullopt instead of a guessed date. shiftItems applies the
 * single shift to each listed item through the data list, and offsetBetween builds the kind of
 * Shift that shiftedCaptureDate takes. No state is kept between calls.
 */
#include "app/time/CaptureTimeShift.h"

#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

const QString kCaptureDate = QStringLiteral("CaptureDate");

// The number of count digits at text[at], or -1 when one of them is not a digit.
int digitsAt(const QString &text, qsizetype at, int count)
{
    // The caller must make sure that at + count lies within the text, as nothing here checks it.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Read by position rather than through QDateTime's format parser, which costs tens of
// thousands of instructions a date: a shift may move every item of a large album.
std::optional<QDateTime> wallClockAsUtc(const QString &text)
{
    // The length is tested first, so every index up to 18 used here and below exists.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2),
              hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
              second = digitsAt(text, 17, 2);
    // A field that is not digits reads as -1, and year -1 is a date to QDate.
    if (std::min({year, month, day, hour, minute, second}) < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// "yyyy-MM-dd HH:mm:ss", written by hand for the same reason.
QString captureDateText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                             clock.hour(), clock.minute(), clock.second());
}

} // namespace

namespace CaptureTimeShift {

void splitHours(double hours, int *wholeHours, int *minutes)
{
    // The sign is dropped here, so offsetText takes it from hours itself: -9.5 gives 9 and 30,
    // shown with a minus in front.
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
    // Fields need not be in their usual ranges: 90 minutes simply count as 5400 seconds.
    const qint64 seconds = qint64(shift.hours) * 3600 + qint64(shift.minutes) * 60 + shift.seconds;
    // The one sign applies to days and seconds alike. With sign -1 and 1 hour, 2024-03-01 00:30:00
    // becomes 2024-02-29 23:30:00.
    const QDateTime moved =
        time->addDays(qint64(shift.sign) * shift.days).addSecs(shift.sign * seconds);
    return captureDateText(moved);
}

int shiftItems(DataListHandle &list, const QList<int> &itemIDs, const Shift &shift)
{
    int changed = 0;
    for (int itemID : itemIDs) {
        const std::optional<QString> moved =
            shiftedCaptureDate(list.getItemByID(kCaptureDate, itemID), shift);
        // An item counts only when its date was read and the list reported the new value as set.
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
    // Positive when the camera clock is behind. GPS 12:00:00 against camera 10:58:30 gives 3690,
    // split below into 1 hour, 1 minute and 30 seconds with sign 1.
    const qint64 diff = camera->secsTo(*gps);
    Shift shift;
    // The sign is kept apart so that the divisions below work on a number that is never negative;
    // equal times give sign 1 and zeros.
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
