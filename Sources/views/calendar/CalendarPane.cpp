/*
 * Joins the album document to the month and week calendars. Signals from the panes object refresh
 * the marks, the current item or the chosen tab, while clicks come back through the delegate
 * methods and become searches by date. The page index of the stacked widget is the one record of
 * which calendar is shown, and refreshing and paging branch on it. The pane is a child of the
 * panes object, but its widget is handed to the window, so the two can end at different times.
 */
#include "views/calendar/CalendarPane.h"

#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalScrollView.h"
#include "views/calendar/CalWeekView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Passed with the selected time to findItemsWithDate. The month format stops at the day and the
// week format at the hour, which is what one cell stands for in each calendar.
constexpr const char *kDayFormat = "%Y-%m-%d";
constexpr const char *kHourFormat = "%Y-%m-%d %H";

} // namespace

// Registers a function that builds the pane for a document. A document without a window gets no
// pane, so of can return null.
void CalendarPane::install()
{
    AlbumPanes::registerPane(
        QStringLiteral("CalendarPane"), [](OVSDocument &document, AlbumPanes &panes) {
            AlbumWindow *window = document.docWindow();
            if (!window)
                return;
            // Not leaked: the constructor makes the pane a child of panes, which deletes it and is
            // also where of looks for it.
            auto *pane = new CalendarPane(document, panes);
            window->setExtraPane(AlbumWindow::ExtraTabCalendar, pane->widget());
        });
}

CalendarPane *CalendarPane::of(OVSDocument &document)
{
    AlbumPanes *panes = AlbumPanes::of(document);
    return panes ? panes->findChild<CalendarPane *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

CalendarPane::CalendarPane(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
    // Must come first, because the calls below use the calendars, buttons and stack it creates.
    buildWidget();
    _viewCalMonth->setDocument(this);
    _viewCalWeek->setDocument(this);
    switchCalendarView(CalendarMonth);
    connect(&panes, &AlbumPanes::calendarNeedsRefresh, this, &CalendarPane::refreshCalendar);
    connect(&panes, &AlbumPanes::calendarHighlightNeedsRefresh, this,
            &CalendarPane::refreshCalendarHighlight);
    connect(&panes, &AlbumPanes::calendarViewRequested, this, &CalendarPane::switchCalendarView);
}

CalendarPane::~CalendarPane()
{
    // The calendars belong to the window, which may outlive the pane: they must not reach
    // back into it.
    if (_widget) {
        // setDocument stores the null before it resets the marks, so no call reaches this
        // half-destroyed object.
        _viewCalMonth->setDocument(nullptr);
        _viewCalWeek->setDocument(nullptr);
    }
}

void CalendarPane::buildWidget()
{
    // Created without a parent; install passes it to the window once the constructor is done.
    _widget = new QWidget;
    _widget->setObjectName(QStringLiteral("calendarPane"));
    auto *layout = new QVBoxLayout(_widget);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QHBoxLayout;
    auto *group = new QButtonGroup(_widget);
    // The order is the tab number: it indexes _buttons, gives the group ids and must match the
    // order of the pages added to the stack and the CalendarMonth, CalendarWeek and CalendarDay
    // values.
    static constexpr struct
    {
        const char *objectName;
        const char *titleKey;
    } kButtons[] = {
        {"buttonCalMonth", "CalMonth"}, {"buttonCalWeek", "CalWeek"}, {"buttonCalDay", "CalDay"}};
    for (int k = 0; k < 3; ++k) {
        auto *button = new QToolButton(_widget);
        button->setObjectName(QLatin1String(kButtons[k].objectName));
        button->setText(LocalizedString(QLatin1String(kButtons[k].titleKey)));
        button->setCheckable(true);
        group->addButton(button, k);
        bar->addWidget(button);
        _buttons[k] = button;
    }
    connect(_buttons[CalendarMonth], &QToolButton::clicked, this, &CalendarPane::actionCalMonth);
    connect(_buttons[CalendarWeek], &QToolButton::clicked, this, &CalendarPane::actionCalWeek);
    connect(_buttons[CalendarDay], &QToolButton::clicked, this, &CalendarPane::actionCalDay);
    bar->addStretch();
    auto *down = new QToolButton(_widget);
    down->setObjectName(QStringLiteral("buttonCalDown"));
    down->setArrowType(Qt::LeftArrow);
    auto *up = new QToolButton(_widget);
    up->setObjectName(QStringLiteral("buttonCalUp"));
    up->setArrowType(Qt::RightArrow);
    connect(down, &QToolButton::clicked, this, &CalendarPane::actionCalDown);
    connect(up, &QToolButton::clicked, this, &CalendarPane::actionCalUp);
    bar->addWidget(down);
    bar->addWidget(up);
    layout->addLayout(bar);

    _tabCalendar = new QStackedWidget(_widget);
    _tabCalendar->setObjectName(QStringLiteral("tabCalendar"));
    auto *monthScroll = new CalScrollView(_tabCalendar);
    _viewCalMonth = new CalMonthView;
    _viewCalMonth->setObjectName(QStringLiteral("viewCalMonth"));
    // setWidget moves the calendar into the scroll view's viewport, the parent chain that
    // CalScrollView::of climbs when a month or hour is to be shown.
    monthScroll->setWidget(_viewCalMonth);
    auto *weekScroll = new CalScrollView(_tabCalendar);
    _viewCalWeek = new CalWeekView;
    _viewCalWeek->setObjectName(QStringLiteral("viewCalWeek"));
    weekScroll->setWidget(_viewCalWeek);
    _tabCalendar->addWidget(monthScroll);
    _tabCalendar->addWidget(weekScroll);
    // An empty page for the day tab, so that index 2 exists in the stack.
    _tabCalendar->addWidget(new QWidget(_tabCalendar));
    layout->addWidget(_tabCalendar, 1);

    _labelCaptureTime = new QLabel(_widget);
    _labelCaptureTime->setObjectName(QStringLiteral("labelCaptureTime"));
    _labelCaptureTime->setAlignment(Qt::AlignCenter);
    layout->addWidget(_labelCaptureTime);
}

QToolButton *CalendarPane::buttonCal(int tab) const
{
    return tab >= 0 && tab < 3 ? _buttons[tab] : nullptr;
}

const DataListHandle *CalendarPane::calendarDataList() const
{
    return document.dataListHandle();
}

int CalendarPane::indexOfSelectedCalendar() const
{
    return _tabCalendar->currentIndex();
}

QString CalendarPane::captureTimeText(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // "%b %e %Y, %I:%M %p" in the user's language.
    const QLocale locale = QLocale::system();
    const QDate day = date.date();
    const QTime time = date.time();
    // Midnight and noon give 0 in the remainder and are written as 12: 00:05 becomes 12:05 with
    // the AM text, 15:07 becomes 03:07 with the PM text.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1 %2 %3, %4:%5 %6")
        .arg(locale.monthName(day.month(), QLocale::ShortFormat))
        .arg(day.day(), 2)
        .arg(day.year())
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? locale.amText() : locale.pmText());
}

// Makes the shown calendar follow the current item. The calendar not shown is left as it is and
// catches up when its button is clicked, through switchAndRefresh.
void CalendarPane::refreshCalendar()
{
    // With no current item or no list there is no date to follow: the marks are still counted
    // again and the label is emptied.
    if (document.currentItemID() <= 0 || !document.dataListHandle()) {
        refreshCalendarHighlight();
        _labelCaptureTime->clear();
        return;
    }
    const QDateTime date =
        document.dataListHandle()->getCaptureDateByIndex(document.currentItemIndex());
    switch (indexOfSelectedCalendar()) {
    case CalendarMonth:
        // An invalid date removes the red mark, while the year on show stays.
        _viewCalMonth->setCurrentDay(date);
        if (date.isValid())
            _viewCalMonth->setYear(date.date().year());
        _viewCalMonth->redraw();
        // Follows setYear and redraw, so the view scrolls to the month of a year already painted.
        if (date.isValid())
            _viewCalMonth->showMonth(date.date().month());
        break;
    case CalendarWeek:
        _viewCalWeek->setCurrentHour(date);
        if (date.isValid())
            _viewCalWeek->setWeek(date);
        // setWeek ignores a date of the week already shown and does not repaint, so the new red
        // bar depends on this call.
        _viewCalWeek->redraw();
        if (date.isValid())
            _viewCalWeek->showHour(date.time().hour());
        break;
    default:
        break;
    }
    _labelCaptureTime->setText(captureTimeText(date));
}

void CalendarPane::refreshCalendarHighlight()
{
    // Both calendars follow the album: the one not shown would otherwise keep old marks
    // until its week or year changes.
    _viewCalMonth->updateHighlightFlags();
    _viewCalWeek->updateHighlightFlags();
    // Repainting waits until both calendars have dropped the shared moments. A repaint between the
    // two calls would read the whole list, and the second call would throw that away.
    if (indexOfSelectedCalendar() == CalendarMonth)
        _viewCalMonth->redraw();
    else if (indexOfSelectedCalendar() == CalendarWeek)
        _viewCalWeek->redraw();
}

// Changes the tab without refreshing its contents. For a number outside 0 to 2 no page is set, and
// the exclusive button group keeps its checked button.
void CalendarPane::switchCalendarView(int tab)
{
    for (int k = 0; k < 3; ++k) {
        _buttons[k]->setChecked(k == tab);
        if (k == tab)
            _tabCalendar->setCurrentIndex(k);
    }
}

void CalendarPane::switchAndRefresh(int tab)
{
    if (document.isBusyNow())
        return;
    switchCalendarView(tab);
    // Must follow the switch, since refreshCalendar works on whichever page is current.
    refreshCalendar();
}

void CalendarPane::actionCalMonth()
{
    switchAndRefresh(CalendarMonth);
}

void CalendarPane::actionCalWeek()
{
    switchAndRefresh(CalendarWeek);
}

void CalendarPane::actionCalDay()
{
    switchAndRefresh(CalendarDay);
}

// Moves by one year or one week, with direction 1 or -1. The day tab has nothing to page. The
// current item and the capture time label stay as they are.
void CalendarPane::page(int direction)
{
    if (document.isBusyNow())
        return;
    switch (indexOfSelectedCalendar()) {
    case CalendarMonth:
        _viewCalMonth->setYear(_viewCalMonth->year() + direction);
        _viewCalMonth->redraw();
        // Paging forward arrives at January and paging back at December, so the view goes on where
        // the previous year ended.
        _viewCalMonth->showMonth(direction > 0 ? 1 : 12);
        break;
    case CalendarWeek:
        // week() is a Sunday 00:00 in UTC, so seven days either way is again a Sunday 00:00.
        // setWeek ignores the step if it leaves the shown years.
        _viewCalWeek->setWeek(_viewCalWeek->week().addDays(7 * direction));
        _viewCalWeek->redraw();
        break;
    default:
        break;
    }
}

void CalendarPane::actionCalUp()
{
    page(1);
}

void CalendarPane::actionCalDown()
{
    page(-1);
}

void CalendarPane::selectHighlighted()
{
    // There may be no annotation object for the document; the double click then ends with the
    // search.
    if (AlbumAnnotation *annotation = AlbumAnnotation::of(document))
        annotation->actionSelectHighlightPhotos();
}

void CalendarPane::singleClickInCalMonthView(CalMonthView &view)
{
    // The view has already updated its selection and repainted. After a press that cleared the
    // selection, the date passed on is invalid.
    panes.findItemsWithDate(view.getSelectedDay(), QLatin1String(kDayFormat));
}

void CalendarPane::doubleClickInCalMonthView(CalMonthView &view)
{
    // The search runs again here, although the first press of the double click already made one,
    // because that press may have cleared a day selected before. Its result decides whether the
    // found items are selected.
    if (panes.findItemsWithDate(view.getSelectedDay(), QLatin1String(kDayFormat)))
        selectHighlighted();
}

void CalendarPane::singleClickInCalWeekView(CalWeekView &view)
{
    panes.findItemsWithDate(view.getSelectedHour(), QLatin1String(kHourFormat));
}

void CalendarPane::doubleClickInCalWeekView(CalWeekView &view)
{
    if (panes.findItemsWithDate(view.getSelectedHour(), QLatin1String(kHourFormat)))
        selectHighlighted();
}
