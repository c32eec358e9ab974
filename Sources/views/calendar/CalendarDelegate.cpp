/*
 * Reads the list's capture times once and keeps them as day numbers and hours for both calendars.
 */
#include "views/calendar/CalendarDelegate.h"

#include "store/DataListHandle.h"

const std::vector<CalendarDelegate::CaptureMoment> &CalendarDelegate::captureMoments() const
{
    if (_moments)
        return *_moments;
    _moments.emplace();
    const DataListHandle *list = calendarDataList();
    // Without a list an empty result is cached too, and stays until forgetCaptureMoments is
    // called.
    const int count = list ? list->getItemCount() : 0;
    _moments->reserve(size_t(count));
    for (int index = 0; index < count; ++index) {
        if (const auto capture = DataListHandle::captureTimeOf(list->getItemByIndex(index)))
            _moments->push_back({capture->date.toJulianDay(), capture->time.hour()});
    }
    return *_moments;
}
