// What the two calendars ask of their album (the document outlet of the views): the data
// list whose capture dates they mark, and the click reports. The album's calendar pane is
// the one implementation; tests give their own. Main thread only.
#pragma once

class CalMonthView;
class CalWeekView;
class DataListHandle;

class CalendarDelegate
{
public:
    virtual ~CalendarDelegate() = default;
    // Null while the album has no list.
    virtual const DataListHandle *calendarDataList() const = 0;
    virtual void singleClickInCalMonthView(CalMonthView &view) = 0;
    virtual void doubleClickInCalMonthView(CalMonthView &view) = 0;
    virtual void singleClickInCalWeekView(CalWeekView &view) = 0;
    virtual void doubleClickInCalWeekView(CalWeekView &view) = 0;
};
