/*
 * Checks that an album window's saved state survives being written to a list's head values and
 * read back, and that JobRunner reports busy for the right reasons. Busy has three sources here: a
 * mark set by hand, a worker, and a modal window standing over the watched one. The tests expect
 * isBusy() to be right at once, but they pump the event loop where a signal or a waiting callback
 * may come later than the change behind it.
 */
#include "app/document/AlbumWindowState.h"

#include "AppTestEnvironment.h"
#include "app/document/JobRunner.h"
#include "platform/Worker.h"
#include "store/DataListHandle.h"

#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(AlbumWindowState, EveryKeyRoundTripsThroughTheHead)
{
    // All seven values differ and none is 0, which is what read() gives for a missing or
    // unreadable entry, so a swapped or dropped field cannot pass the round trip.
    const AlbumWindowState written{12, 34, 800, 600, 1, 300, 4};
    DataListHandle list;
    written.write(list);
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.WindowX")), QStringLiteral("12"));
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.ShowDrawer")), QStringLiteral("1"));
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.SelectedExtraTab")), QStringLiteral("4"));
    EXPECT_EQ(AlbumWindowState::read(list), written);

    DataListHandle unreadable;
    unreadable.setHeadToValue(QStringLiteral("_Browser.WindowWidth"), QStringLiteral("wide"));
    EXPECT_EQ(AlbumWindowState::read(unreadable), AlbumWindowState{}) << "missing or unreadable: 0";
}

TEST(JobRunner, BusyWhileMarkedRunningOrBlocked)
{
    AppTestEnvironment::home();
    JobRunner jobs;
    QList<bool> changes;
    QObject::connect(&jobs, &JobRunner::busyChanged, [&](bool busy) { changes.append(busy); });
    jobs.setBusy(true);
    // Repeats the state already set, so it must not signal: three calls leave two entries, true
    // and false.
    jobs.setBusy(true);
    jobs.setBusy(false);
    EXPECT_EQ(changes, (QList<bool>{true, false})) << "a change signals once";

    auto *worker = new Worker;
    jobs.setWorker(worker);
    // A worker makes the runner busy without the mark being set, so the two queries must answer
    // differently here.
    EXPECT_TRUE(jobs.isBusy());
    EXPECT_FALSE(jobs.isMarkedBusy());
    jobs.clearWorker();
    EXPECT_FALSE(jobs.isBusy());

    QWidget window;
    window.show();
    jobs.watchWindow(&window);
    auto *sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    EXPECT_TRUE(jobs.isBusy()) << "a sheet over the window";
    // No events are pumped between show() and this check, so the signal has to come during show().
    // The one for hiding may come later, hence the pumping further down.
    EXPECT_EQ(changes.last(), true) << "the sheet's coming is signalled";
    sheet->hide();
    EXPECT_FALSE(jobs.isBusy());
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return changes.last() == false; }))
        << "the sheet's going is signalled";
    delete sheet;
}

// Which modal windows stand over the album window, and what waits for them.
TEST(JobRunner, ModalWindowsOverTheAlbumCountButTheAnsweringOne)
{
    AppTestEnvironment::home();
    QWidget album;
    album.show();
    JobRunner jobs;
    jobs.watchWindow(&album);
    QWidget other;
    other.show();
    auto *tool = new QWidget(&album, Qt::Window); // a tool window of the album, non-modal
    tool->show();
    EXPECT_FALSE(jobs.isBusy()) << "a tool window alone";

    const struct
    {
        const char *name;
        QWidget *parent;
        Qt::WindowModality modality;
        bool busy;
    } cases[] = {
        {"sheet on the album", &album, Qt::WindowModal, true},
        {"dialog on its tool window", tool, Qt::WindowModal, true},
        {"dialog on another window", &other, Qt::WindowModal, false},
        {"application-modal panel", &other, Qt::ApplicationModal, true},
        {"non-modal dialog", &album, Qt::NonModal, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog(c.parent);
        dialog.setWindowModality(c.modality);
        dialog.show();
        EXPECT_EQ(jobs.isBusy(), c.busy);
        // Passing a dialog leaves that one out of the count. With nothing else over the album the
        // answer is false even for the cases that are otherwise busy.
        EXPECT_FALSE(jobs.isBusy(&dialog)) << "the dialog delivering the answer does not count";
        dialog.hide();
        EXPECT_FALSE(jobs.isBusy());
    }

    bool ran = false;
    jobs.whenUnblocked([&] { ran = true; });
    EXPECT_TRUE(ran) << "nothing over the album: at once";
    ran = false;
    auto *alert = new QDialog(&album);
    alert->setWindowModality(Qt::WindowModal);
    alert->show();
    jobs.whenUnblocked([&] { ran = true; });
    // Gives a callback that was scheduled too early its chance to run. Without this the next check
    // would pass merely because no event had been handled.
    AppTestEnvironment::runPendingTimers();
    EXPECT_FALSE(ran) << "waits while the alert shows";
    alert->hide();
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ran; }));

    // What runs may bring up a window of its own: what waits behind it waits for that one too.
    QStringList order;
    alert->show();
    // Both callbacks are queued behind the same alert, and the first shows it again. After one
    // hide() the order must hold "first" alone, and the second hide() releases "second".
    jobs.whenUnblocked([&] {
        order.append(QStringLiteral("first"));
        alert->show();
    });
    jobs.whenUnblocked([&] { order.append(QStringLiteral("second")); });
    alert->hide();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !order.isEmpty(); }));
    AppTestEnvironment::runPendingTimers();
    EXPECT_EQ(order, QStringList{QStringLiteral("first")}) << "the second waits for the alert";
    alert->hide();
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    delete alert;
}

} // namespace
