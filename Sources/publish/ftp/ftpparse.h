// Turns one line of an FTP LIST reply into a listing entry (EPLF, UNIX ls -l and its NetPresenz
// and NetWare variants, VMS/MultiNet, MS-DOS/Windows NT). Never allocates: the name and the
// identifier point into the given line. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <ctime>

struct ftpentry
{
    const char *name;
    int nameLength;
    int mayBeDirectory; // 1 when changing into the entry may work
    int mayBeFile;      // 1 when retrieving the entry may work
    int sizeKind;       // 0 no size, 1 size in bytes
    std::int64_t size;
    int timeKind;     // 0 none, 1 absolute, 2 server's local time to the minute, 3 local date only
    std::time_t time; // a server's date and clock time are taken as if they were UTC
    int idKind;       // 0 none, 1 a unique identifier of the entry
    const char *id;
    int idLength;
};

// 1 when the line (without its line end) was recognised and entry filled, 0 when rejected.
// A date without a year is placed relative to now (the current time when not given).
int ftpparse(ftpentry *entry, const char *line, int length);
int ftpparse(ftpentry *entry, const char *line, int length, std::time_t now);

// Seconds from 1970-01-01 00:00 UTC to 00:00 UTC of the date (month 0-11), proleptic
// Gregorian calendar, negative before 1970.
std::int64_t totai(std::int64_t year, std::int64_t month, std::int64_t mday);
// 00:00 UTC of the date in the year a listing without a year means: the first year from the
// year before now's on in which the date lies less than 350 days in the past; 0 when none.
std::time_t guesstai(int month, int mday, std::time_t now);
// 0-11 for a three-letter month name in any mix of cases, -1 otherwise.
int getmonth(const char *text, int length);
