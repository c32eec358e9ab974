// The drawer's calendar tab of one album window: the month, week and day toggle buttons, the
// paging buttons, the calendar tab view (0 month, 1 week, 2 day, which shows no calendar)
// and the capture-time label. It follows the panes' calendar refreshes, and a click on a day
// or an hour highlights that day's or hour's items (a double click also selects them). Made
// by the pane factory that install() registers; a Qt child of its AlbumPanes. Main thread
// only.
#pragma once

#include "views/calendar/CalendarDelegate.h"

#include <QObject>
#include <QPointer>

class AlbumPanes;
class CalMonthView;
class CalWeekView;
class OVSDocument;
class QLabel;
class QStackedWidget;
class QToolButton;
class QWidget;

class CalendarPane : public QObject, public CalendarDelegate
{
    Q_OBJECT
public:
    enum CalendarTab { CalendarMonth = 0, CalendarWeek = 1, CalendarDay = 2 };

    // Registers the pane with every album window to come.
    static void install();
    static CalendarPane *of(OVSDocument &document);

    CalendarPane(OVSDocument &document, AlbumPanes &panes);
    ~CalendarPane() override;

    QWidget *widget() const { return _widget; }
    QStackedWidget *tabCalendar() const { return _tabCalendar; }
    CalMonthView *viewCalMonth() const { return _viewCalMonth; }
    CalWeekView *viewCalWeek() const { return _viewCalWeek; }
    QLabel *labelCaptureTime() const { return _labelCaptureTime; }
    QToolButton *buttonCal(int tab) const;

    void refreshCalendar();
    void refreshCalendarHighlight();
    void switchCalendarView(int tab);
    int indexOfSelectedCalendar() const;
    // Refused while the album is busy.
    void actionCalMonth();
    void actionCalWeek();
    void actionCalDay();
    void actionCalUp();
    void actionCalDown();

    // CalendarDelegate: the clicks find the items of the day or hour.
    const DataListHandle *calendarDataList() const override;
    void singleClickInCalMonthView(CalMonthView &view) override;
    void doubleClickInCalMonthView(CalMonthView &view) override;
    void singleClickInCalWeekView(CalWeekView &view) override;
    void doubleClickInCalWeekView(CalWeekView &view) override;

    // The capture-time label's text of a wall-clock time ("" when invalid).
    static QString captureTimeText(const QDateTime &date);

private:
    void buildWidget();
    void switchAndRefresh(int tab);
    void page(int direction);
    void selectHighlighted();

    OVSDocument &document;
    AlbumPanes &panes;
    QPointer<QWidget> _widget;
    QStackedWidget *_tabCalendar = nullptr;
    CalMonthView *_viewCalMonth = nullptr;
    CalWeekView *_viewCalWeek = nullptr;
    QLabel *_labelCaptureTime = nullptr;
    QToolButton *_buttons[3] = {};
};
