/*
 * Checks that the window state survives a trip through the text head values of a data list, and
 * that a job runner reports busy for three separate causes: a manual mark, an attached worker and
 * a window-modal dialog over the watched window.
 */
#include "app/AlbumWindowState.h"

#include "AppTestEnvironment.h"
#include "app/JobRunner.h"
#include "platform/Worker.h"
#include "store/DataListHandle.h"

#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(AlbumWindowState, EveryKeyRoundTripsThroughTheHead)
{
    const AlbumWindowState written{12, 34, 800, 600, 1, 300, 4};
    DataListHandle list;
    written.write(list);
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.WindowX")), QStringLiteral("12"));
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.ShowDrawer")), QStringLiteral("1"));
    EXPECT_EQ(list.getHead(QStringLiteral("_Browser.SelectedExtraTab")), QStringLiteral("4"));
    EXPECT_EQ(AlbumWindowState::read(list), written);

    // "wide" is no number and the other keys are absent, yet the read still gives a state equal to
    // a default one.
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
    // The repeated true must not signal again, so three calls leave two entries: true, then false.
    jobs.setBusy(true);
    jobs.setBusy(true);
    jobs.setBusy(false);
    EXPECT_EQ(changes, (QList<bool>{true, false})) << "a change signals once";

    auto *worker = new Worker;
    jobs.setWorker(worker);
    // The worker is attached but never started here; it makes the runner busy without setting the
    // manual mark.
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
    sheet->hide();
    EXPECT_FALSE(jobs.isBusy());
    delete sheet;
}

} // namespace
