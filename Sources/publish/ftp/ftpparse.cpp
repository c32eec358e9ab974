/*
 * Turns one line of a directory listing into an ftpentry, picking one of four formats by the
 * line's first byte or by a semicolon in it. ftpparse clears the entry and hands it to one parser,
 * which reads the fields from left to right; 1 means a name was found, while after 0 the entry may
 * be partly filled. Names and ids point into the caller's line and carry a length, so the line
 * must outlive the entry. Calendar dates go through totai, with guesstai finding the year when the
 * line gives none.
 */
#include "publish/ftp/ftpparse.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::int64_t secondsPerDay = 86400;
// A date without a year is taken to be less than this old; see guesstai.
constexpr std::int64_t yearGuessWindow = 350 * secondsPerDay;

// Listings are read as they come: every byte counts as a digit. Unsigned arithmetic keeps an
// odd field's value a harmless wrap-around instead of an overflow.
std::int64_t number(const char *text, int length)
{
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = value * 10 + std::uint64_t(std::int64_t(text[i]) - '0');
    return std::int64_t(value);
}

// Bounds a field to 2^31 either way, so that totai's arithmetic stays within 64 bits: 2^31 years
// are about 6.8e16 seconds.
std::int64_t clampField(std::int64_t value)
{
    constexpr std::int64_t limit = std::int64_t(1) << 31;
    return std::clamp(value, -limit, limit);
}

// day is already in seconds, the start of a day from totai or guesstai: 86400 with 1:30 gives
// 91800. Unsigned sums let odd fields wrap.
std::time_t clockTime(std::int64_t day, std::int64_t hours, std::int64_t minutes)
{
    return std::time_t(std::uint64_t(day) + std::uint64_t(hours) * 3600 +
                       std::uint64_t(minutes) * 60);
}

int currentYear(std::time_t now)
{
    std::tm broken{};
    gmtime_r(&now, &broken);
    return broken.tm_year + 1900;
}

// Index of the first byte at or after from that equals stop; length when none.
int find(const char *line, int length, int from, char stop)
{
    while (from < length && line[from] != stop)
        ++from;
    return from;
}

int skip(const char *line, int length, int from, char repeated)
{
    while (from < length && line[from] == repeated)
        ++from;
    return from;
}

// Facts each end in a comma, and a tab starts the name: "+r,s280,\ta.txt" is a file of 280 bytes
// named "a.txt".
int parseEplf(ftpentry *entry, const char *line, int length)
{
    int i = 1;
    while (i < length && line[i] != '\t') {
        int end = i;
        while (end < length && line[end] != ',' && line[end] != '\t')
            ++end;
        // A fact with no comma is ignored; i lands on the tab or the line's end, which stops the
        // loop.
        if (end >= length || line[end] != ',') {
            i = end;
            continue;
        }
        const char *fact = line + i;
        const int factLength = end - i;
        switch (factLength > 0 ? fact[0] : 0) {
        case '/':
            entry->mayBeDirectory = 1;
            break;
        case 'r':
            entry->mayBeFile = 1;
            break;
        case 's':
            entry->sizeKind = 1;
            entry->size = number(fact + 1, factLength - 1);
            break;
        case 'm':
            entry->timeKind = 1;
            entry->time = std::time_t(number(fact + 1, factLength - 1));
            break;
        case 'i':
            entry->idKind = 1;
            entry->id = fact + 1;
            entry->idLength = factLength - 1;
            break;
        default:
            break;
        }
        i = end + 1;
    }
    // No tab means no name, whatever facts were read.
    if (i >= length)
        return 0;
    entry->name = line + i + 1;
    entry->nameLength = length - i - 1;
    return 1;
}

// A field is handled when the blank after it is met, so a line ending right at its time or year is
// rejected. The blanks inside a name are never split on, as the loop stops once the name starts.
int parseUnix(ftpentry *entry, const char *line, int length, std::time_t now)
{
    switch (line[0]) {
    case 'd':
        entry->mayBeDirectory = 1;
        break;
    case '-':
        entry->mayBeFile = 1;
        break;
    // A link may lead to a file or a folder and the line doesn't say which, so both flags are set.
    case 'l':
        entry->mayBeDirectory = 1;
        entry->mayBeFile = 1;
        break;
    default:
        break;
    }

    enum { permissions = 1, linkCount, owner, size, month, day, timeOrYear, done };
    int state = permissions;
    int start = 0;
    std::int64_t tentativeSize = 0;
    int monthIndex = 0;
    std::int64_t mday = 0;
    for (int i = 0; i < length && state != done; ++i) {
        if (line[i] != ' ')
            continue;
        const char *field = line + start;
        const int fieldLength = i - start;
        start = i + 1;
        // A run of blanks gives empty fields, which must not advance the state.
        if (fieldLength == 0)
            continue;
        switch (state) {
        case permissions:
            state = linkCount;
            break;
        case linkCount:
            // NetPresenz writes the word "folder" here, and the size follows at once.
            state = fieldLength == 6 && field[0] == 'f' ? size : owner;
            break;
        case owner:
            state = size;
            break;
        case size:
            tentativeSize = number(field, fieldLength);
            state = month;
            break;
        case month:
            monthIndex = getmonth(field, fieldLength);
            if (monthIndex >= 0) {
                state = day;
            } else {
                // Not a month, so the field before was not the size. In "ftp ftp 280 Jan" the
                // second "ftp" is first read as the size, then 280 replaces it; with no group
                // column 280 is read as the size at once.
                monthIndex = 0;
                tentativeSize = number(field, fieldLength);
            }
            break;
        case day:
            mday = number(field, fieldLength);
            state = timeOrYear;
            break;
        case timeOrYear:
            // The colon tells "9:05" from a year such as "2023", also four bytes long. timeKind 2
            // marks a time with hours and minutes, 3 a bare date.
            if (fieldLength == 4 && field[1] == ':') {
                entry->timeKind = 2;
                entry->time = clockTime(guesstai(monthIndex, int(clampField(mday)), now),
                                        number(field, 1), number(field + 2, 2));
            } else if (fieldLength == 5 && field[2] == ':') {
                entry->timeKind = 2;
                entry->time = clockTime(guesstai(monthIndex, int(clampField(mday)), now),
                                        number(field, 2), number(field + 3, 2));
            } else if (fieldLength >= 4) {
                entry->timeKind = 3;
                entry->time = std::time_t(totai(number(field, fieldLength), monthIndex, mday));
            } else {
                return 0;
            }
            // Just one blank is stepped over; more of them belong to the name.
            entry->name = line + i + 1;
            entry->nameLength = length - i - 1;
            state = done;
            break;
        }
    }
    if (state != done)
        return 0;
    entry->sizeKind = 1;
    entry->size = tentativeSize;

    if (line[0] == 'l') {
        // The name ends at the first arrow: "a -> b" becomes "a".
        for (int j = 0; j + 4 <= entry->nameLength; ++j) {
            if (std::memcmp(entry->name + j, " -> ", 4) == 0) {
                entry->nameLength = j;
                break;
            }
        }
    }
    // NetWare pads the name with three blanks after the time.
    if ((line[1] == ' ' || line[1] == '[') && entry->nameLength > 3 &&
        std::memcmp(entry->name, "   ", 3) == 0) {
        entry->name += 3;
        entry->nameLength -= 3;
    }
    return 1;
}

// The field from at up to the first of the stop bytes, then past the run of that byte;
// false when no stop byte follows before the end of the line.
bool fieldUntil(const char *line, int length, int &at, const char *stops, const char *&field,
                int &fieldLength)
{
    // On failure at and the outputs stay untouched.
    const size_t stopCount = std::strlen(stops);
    int end = at;
    while (end < length && !std::memchr(stops, line[end], stopCount))
        ++end;
    if (end >= length)
        return false;
    field = line + at;
    fieldLength = end - at;
    at = skip(line, length, end, line[end]);
    return true;
}

// value stays unset on failure; callers chain these calls with || and return at once, so it is
// never read.
bool numberUntil(const char *line, int length, int &at, const char *stops, std::int64_t &value)
{
    const char *field;
    int fieldLength;
    if (!fieldUntil(line, length, at, stops, field, fieldLength))
        return false;
    value = number(field, fieldLength);
    return true;
}

// Reads lines such as "NOTES.TXT;1 2/4 5-JAN-2020 10:30 [A]". The caller has already found a
// semicolon. The size counts blocks, not bytes, so sizeKind stays unset.
int parseVms(ftpentry *entry, const char *line, int length)
{
    const int semicolon = find(line, length, 0, ';');
    entry->name = line;
    entry->nameLength = semicolon;
    // "DATA.DIR;1" becomes the folder "DATA"; requiring more than four bytes keeps the name from
    // becoming empty.
    if (semicolon > 4 && std::memcmp(line + semicolon - 4, ".DIR", 4) == 0) {
        entry->nameLength -= 4;
        entry->mayBeDirectory = 1;
    } else {
        entry->mayBeFile = 1;
    }

    // Past the version and the size in blocks to DD-MMM-YYYY HH:MM.
    int i = find(line, length, semicolon, ' ');
    i = skip(line, length, i, ' ');
    i = find(line, length, i, ' ');
    i = skip(line, length, i, ' ');
    std::int64_t mday, year, hours, minutes;
    const char *month;
    int monthLength;
    if (!numberUntil(line, length, i, "-", mday) ||
        !fieldUntil(line, length, i, "-", month, monthLength))
        return 0;
    const int monthIndex = getmonth(month, monthLength);
    // The minutes need a colon or blank after them, so "10:30:15" passes, its seconds dropped, but
    // a line ending at "10:30" fails.
    if (monthIndex < 0 || !numberUntil(line, length, i, " ", year) ||
        !numberUntil(line, length, i, ":", hours) || !numberUntil(line, length, i, ": ", minutes))
        return 0;

    entry->timeKind = 2;
    entry->time = clockTime(totai(year, monthIndex, mday), hours, minutes);
    return 1;
}

int parseMsdos(ftpentry *entry, const char *line, int length)
{
    // MM-DD-YY  HH:MM(AM|PM)  (<DIR>|size)  name
    int i = 0;
    std::int64_t month, mday, year, hours, minutes;
    if (!numberUntil(line, length, i, "-", month) || !numberUntil(line, length, i, "-", mday) ||
        !numberUntil(line, length, i, " ", year) || !numberUntil(line, length, i, ":", hours))
        return 0;
    // 5 becomes 2005 and 99 becomes 1999; a four-digit year passes both tests unchanged.
    if (year < 50)
        year += 2000;
    if (year < 1000)
        year += 1900;
    const int minuteStart = i;
    while (i < length && line[i] != 'A' && line[i] != 'P')
        ++i;
    if (i >= length)
        return 0;
    minutes = number(line + minuteStart, i - minuteStart);
    // Twelve must become 0 before PM adds 12: 12:05AM is 0:05, 12:05PM is 12:05 and 1:05PM is
    // 13:05.
    if (hours == 12)
        hours = 0;
    if (line[i] == 'P')
        hours += 12;
    ++i;
    if (i < length && line[i] == 'M')
        ++i;

    i = skip(line, length, i, ' ');
    const char *field;
    int fieldLength;
    // The last test demands at least one byte of name after the blanks.
    if (i >= length || !fieldUntil(line, length, i, " ", field, fieldLength) || i >= length)
        return 0;
    if (field[0] == '<') {
        entry->mayBeDirectory = 1;
    } else {
        entry->mayBeFile = 1;
        entry->sizeKind = 1;
        entry->size = number(field, fieldLength);
    }
    entry->name = line + i;
    entry->nameLength = length - i;
    entry->timeKind = 2;
    // The line counts months from 1, totai from 0.
    entry->time = clockTime(totai(year, month - 1, mday), hours, minutes);
    return 1;
}

} // namespace

// Seconds from 1970-01-01 to the start of the given day, without a time zone. month counts from 0
// and may lie outside 0 to 11; the year absorbs the excess.
std::int64_t totai(std::int64_t year, std::int64_t month, std::int64_t mday)
{
    year = clampField(year);
    month = clampField(month);
    mday = clampField(mday);
    // Count from March, so that a leap day falls at the end of the counted year.
    std::int64_t shiftedMonth = month - 2;
    if (shiftedMonth < 0) {
        // Rounds up to whole years: January is -2, so one year back makes it month 10 of the year
        // before.
        const std::int64_t yearsBack = (11 - shiftedMonth) / 12;
        shiftedMonth += yearsBack * 12;
        year -= yearsBack;
    } else if (shiftedMonth >= 12) {
        year += shiftedMonth / 12;
        shiftedMonth %= 12;
    }
    // Division truncates toward zero; taking off 399 first rounds negative years down, so
    // yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // The fraction gives the days before each month counted from March: 0 for March, 31 for April,
    // 61 for May.
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + mday - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 days lie between 0000-03-01 and 1970-01-01.
    return (era * 146097 + dayOfEra - 719468) * secondsPerDay;
}

// Takes the first year, from last year on, that makes the date less than 350 days old. On
// 2024-03-01, "Dec 20" is 72 days old in 2023 and stays there; "Jan 5" would be 421 days old, so
// it moves to 2024. A date slightly ahead, such as "Mar 3", also lands in 2024.
std::time_t guesstai(int month, int mday, std::time_t now)
{
    const int thisYear = currentYear(now);
    for (int year = thisYear - 1; year < thisYear + 100; ++year) {
        const std::int64_t date = totai(year, month, mday);
        if (std::int64_t(now) - date < yearGuessWindow)
            return std::time_t(date);
    }
    return 0;
}

// Returns 0 to 11, or -1 for anything but a three-letter English name; 32 is the ASCII distance
// between cases, so each letter may be in either.
int getmonth(const char *text, int length)
{
    if (length != 3)
        return -1;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = text[i] == months[m][i] || text[i] == months[m][i] - 32;
        if (same)
            return m;
    }
    return -1;
}

int ftpparse(ftpentry *entry, const char *line, int length, std::time_t now)
{
    *entry = ftpentry{};
    // parseUnix reads line[1], so two bytes are the least it can be given.
    if (length < 2)
        return 0;
    switch (line[0]) {
    case '+':
        return parseEplf(entry, line, length);
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return parseUnix(entry, line, length, now);
    default:
        break;
    }
    // Looked for before the digit test, since a VMS name may itself begin with a digit.
    if (std::memchr(line, ';', size_t(length)))
        return parseVms(entry, line, length);
    if (line[0] >= '0' && line[0] <= '9')
        return parseMsdos(entry, line, length);
    // Other lines, such as "total 12", are no entries.
    return 0;
}

// Guesses missing years from the system clock; pass now to the other overload for repeatable
// results.
int ftpparse(ftpentry *entry, const char *line, int length)
{
    return ftpparse(entry, line, length, std::time(nullptr));
}
