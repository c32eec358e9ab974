// The arithmetic of the capture-time shift: the offset text of the time difference window,
// the shift of a capture date and the offset between a GPS time and a camera time. Capture
// dates are wall-clock texts without a zone, so every shift is counted on their fields as if
// they were UTC: summer-time changes of the computer's zone never add or lose an hour, and a
// time that the computer's zone skips is shifted like any other. Free functions; safe on any
// thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

class DataListHandle;

namespace CaptureTimeShift {

// d hours as the window shows it: the text of NoChange for 0, else "+9:30 Hours" (h the
// whole hours, m the whole minutes of the rest, both cut towards zero; Hour when h is 1).
QString offsetText(double hours);
// The whole hours and minutes of an hour offset, as the text and the shift take them.
void splitHours(double hours, int *wholeHours, int *minutes);

struct Shift
{
    int sign = 1; // +1 or -1
    int days = 0, hours = 0, minutes = 0, seconds = 0;
};
// The capture date ("yyyy-MM-dd HH:mm:ss") moved by the shift; nullopt when it cannot be read.
std::optional<QString> shiftedCaptureDate(const QString &captureDate, const Shift &shift);
// Shifts the CaptureDate of each item; items whose date cannot be read keep it. Returns how
// many were changed.
int shiftItems(DataListHandle &list, const QList<int> &itemIDs, const Shift &shift);

// GPS time minus camera time, both "yyyy-MM-dd HH:mm:ss" taken in one zone, as the corrector's
// direction and numbers; nullopt when either cannot be read.
std::optional<Shift> offsetBetween(const QString &gpsTime, const QString &cameraTime);

} // namespace CaptureTimeShift
