/*
 * Turns GPS texts into numbers and seconds, and numbers back into text, without keeping state
 * between calls. Number reading copies the leading run of number characters into a fixed buffer,
 * tries a quick decimal path and falls back on std::from_chars. Date reading picks digits at fixed
 * positions, checks them against the calendar and counts days with integer arithmetic, so no time
 * zone database is involved. The capture date and zone shift functions both build on the same TIME
 * reader and therefore inherit its checks.
 */
#include "geo/gps/GPSValues.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

QString formatFixed(double value, int decimals)
{
    // A value whose fixed form needs more than 64 characters, such as 1e100, makes to_chars report
    // an error and comes out as "0".
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (error != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer.data(), int(end - buffer.data()));
}

// A decimal of at most 15 digits without an exponent is an exact integer divided by an exact
// power of ten, and one division rounds it as from_chars would: nearly every number of a GPX
// file, read without the general parser. Missing for any other form.
std::optional<double> shortDecimal(const char *p, const char *end)
{
    // The index never passes 15, because decimals counts a subset of the digits and those are
    // capped at 15.
    static constexpr std::array<double, 16> powers{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = p < end && *p == '-';
    p += negative;
    qint64 digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Leading zeros count too. Fifteen digits stay below 2^53, so the conversion to double
            // further down loses nothing.
            if (++count > 15)
                return std::nullopt;
            digits = digits * 10 + (*p - '0');
            // Adds 1 only for digits after the point: "-12.50" gives digits 1250 and decimals 2,
            // hence 1250 / 100 = 12.5, negated at the end.
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0 || (p < end && (*p == 'e' || *p == 'E')))
        return std::nullopt;
    const double value = double(digits) / powers[decimals];
    return negative ? -value : value;
}

bool isLeapYear(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table directly.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, any day).
qint64 daysFromCivil(qint64 year, int month, qint64 day)
{
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates towards zero, so negative years are moved down by 399 first: year
    // -1 belongs to era -1, not 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // Years are counted from March, which puts the leap day last. March gives 0 and January (153 *
    // 10 + 2) / 5 = 306 days before its first day.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 years. For 1970-01-01 the year becomes 1969: era 4, day
    // of era 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

// The caller guarantees that text reaches start + count; only the ASCII digits pass.
std::optional<int> digitsAt(QStringView text, int start, int count)
{
    int value = 0;
    for (int i = start; i < start + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

struct DateFields
{
    int year, month, day, hour, minute, second;
};

// Fixed positions shared by the TIME and the capture date forms.
std::optional<DateFields> readFixedFields(QStringView text)
{
    if (text.size() < 19)
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2),
               day = digitsAt(text, 8, 2), hour = digitsAt(text, 11, 2),
               minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // The month is tested before daysInMonth uses it as an index. Second 60 is let through for
    // leap seconds and counts as second 0 of the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    return DateFields{*year, *month, *day, *hour, *minute, *second};
}

} // namespace

double GPSNumberValue(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    std::array<char, 64> buffer{};
    qsizetype length = 0;
    for (qsizetype i = start; i < text.size() && length < qsizetype(buffer.size()); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' ||
              c == u'E'))
            break;
        buffer[length++] = char(c);
    }
    const char *first = buffer.data();
    // std::from_chars does not accept a leading plus sign.
    if (length > 0 && *first == '+')
        ++first;
    if (const auto value = shortDecimal(first, buffer.data() + length))
        return *value;
    double value = 0;
    auto [end, error] = std::from_chars(first, buffer.data() + length, value);
    if (error != std::errc() || end == first || !std::isfinite(value))
        return 0;
    return value;
}

QString GPSFormatOneDecimal(double value)
{
    // Whole numbers (most heights and courses) need no general conversion.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Below 1e15 there are at most 15 digits, so sign, digits and ".0" fit; the two bytes
        // withheld from to_chars are for that ending.
        std::array<char, 24> buffer{};
        char *start = buffer.data();
        if (std::signbit(value)) // "-0.0" as well
            *start++ = '-';
        auto [end, error] =
            std::to_chars(start, buffer.data() + buffer.size() - 2, qint64(std::fabs(value)));
        if (error == std::errc()) {
            *end++ = '.';
            *end++ = '0';
            return QString::fromLatin1(buffer.data(), end - buffer.data());
        }
    }
    return formatFixed(value, 1);
}

QString GPSFormatSixDecimals(double value)
{
    return formatFixed(value, 6);
}

qint64 GPSCivilSeconds(int year, int month, int day, int hour, int minute, int second)
{
    qint64 y = year;
    qint64 m = month - 1;
    // Floors the month index into years: month 0 gives m = -1, so the year drops by one and the
    // index wraps to 11, December.
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12;
    return daysFromCivil(y, int(m + 1), day) * 86400 + qint64(hour) * 3600 + qint64(minute) * 60 +
           second;
}

std::optional<qint64> GPSTimeSeconds(QStringView time)
{
    const auto fields = readFixedFields(time);
    if (!fields)
        return std::nullopt;
    return GPSCivilSeconds(fields->year, fields->month, fields->day, fields->hour, fields->minute,
                           fields->second);
}

std::optional<qint64> GPSCaptureDateSeconds(QStringView captureDate)
{
    // GPSTimeSeconds ignores separators and trailing text, so the exact form has to be enforced
    // here.
    if (captureDate.size() != 19 || captureDate[4] != u'-' || captureDate[7] != u'-' ||
        captureDate[10] != u' ' || captureDate[13] != u':' || captureDate[16] != u':')
        return std::nullopt;
    return GPSTimeSeconds(captureDate);
}

std::optional<qint64> getTimeWithStringTimeZoneHourOffset(QStringView time, double hourOffset)
{
    const auto utc = GPSTimeSeconds(time);
    if (!utc)
        return std::nullopt;
    const int sign = hourOffset > 0 ? 1 : -1;
    const double magnitude = std::fabs(hourOffset);
    const qint64 hours = qint64(magnitude);
    // The fraction is cut to whole minutes: -3.5 gives 3 hours and 30 minutes, a shift of -12600
    // seconds.
    const qint64 minutes = qint64((magnitude - double(hours)) * 60);
    return *utc + sign * (hours * 3600 + minutes * 60);
}
