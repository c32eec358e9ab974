// What the two calendars ask of their album (the document outlet of the views): the data
// list whose capture dates they mark, and the click reports. The album's calendar pane is
// the one implementation; tests give their own. Main thread only.
#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

class CalMonthView;
class CalWeekView;
class DataListHandle;

class CalendarDelegate
{
public:
    // An item's capture time as the calendars mark it: its wall-clock day and hour.
    struct CaptureMoment
    {
        qint64 julianDay;
        int hour;
    };

    virtual ~CalendarDelegate() = default;
    // Null while the album has no list.
    virtual const DataListHandle *calendarDataList() const = 0;
    virtual void singleClickInCalMonthView(CalMonthView &view) = 0;
    virtual void doubleClickInCalMonthView(CalMonthView &view) = 0;
    virtual void singleClickInCalWeekView(CalWeekView &view) = 0;
    virtual void doubleClickInCalWeekView(CalWeekView &view) = 0;

    // The capture moments of the items that have one, read from the list once for both
    // calendars and kept until a calendar is told that the list changed.
    const std::vector<CaptureMoment> &captureMoments() const;
    void forgetCaptureMoments() const { _moments.reset(); }

private:
    mutable std::optional<std::vector<CaptureMoment>> _moments;
};
