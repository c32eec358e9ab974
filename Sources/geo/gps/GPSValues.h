// How the GPS store reads and writes its texts: number values of GPX texts, the "%.1f" and
// "%f" forms (always with a point, whatever the user's locale), the fixed-position TIME of a
// track point and wall-clock capture dates, both counted in seconds as if they were UTC.
// Free functions without state; safe on any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The number at the start of a text (leading blanks skipped, trailing text ignored); 0 when
// the text does not start with one.
double GPSNumberValue(QStringView text);

// "%.1f" and "%f" (six decimals) in the C locale.
QString GPSFormatOneDecimal(double value);
QString GPSFormatSixDecimals(double value);

// Seconds since 1970-01-01 00:00:00 of a calendar date and time read as UTC; fields out of
// range carry over (hour 25 is 1 o'clock of the next day, month 13 January of the next year).
qint64 GPSCivilSeconds(int year, int month, int day, int hour, int minute, int second);

// The first 19 characters of a TIME (year 1-4, month 6-7, day 9-10, hour 12-13, minute
// 15-16, second 18-19; separators ignored) as UTC seconds. Missing when the text is shorter,
// a field is not two or four digits, or the date does not exist.
std::optional<qint64> GPSTimeSeconds(QStringView time);

// A capture date "yyyy-MM-dd HH:mm:ss" (a wall-clock time without zone) counted as if it were
// UTC, so that its difference to another wall-clock time never depends on the computer's zone.
std::optional<qint64> GPSCaptureDateSeconds(QStringView captureDate);

// The camera's wall-clock reading of a track point: its UTC TIME shifted by the logs time
// zone's offset in hours (whole hours and whole minutes of the fraction, as the sign of the
// offset says), counted as if it were UTC. Missing when the TIME is.
std::optional<qint64> getTimeWithStringTimeZoneHourOffset(QStringView time, double hourOffset);
