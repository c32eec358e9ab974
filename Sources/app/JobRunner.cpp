/*
 * Merges three sources, a flag, a held worker and a blocked window, into one busy state.
 * setBusy(), setWorker(), clearWorker() and the event filter pass their edits through changing(),
 * which compares isBusy() before and after and signals only a flip.
 */
#include "app/JobRunner.h"

#include "platform/Worker.h"

#include <QEvent>
#include <QWidget>

JobRunner::JobRunner(QObject *parent) : QObject(parent) {}

JobRunner::~JobRunner()
{
    stopWorker();
}

void JobRunner::stopWorker()
{
    if (!_threadWorker)
        return;
    _threadWorker->cancel();
    delete _threadWorker.data();
}

template <typename Change> void JobRunner::changing(Change change)
{
    const bool before = isBusy();
    change();
    if (isBusy() != before)
        emit busyChanged(isBusy());
}

void JobRunner::setBusy(bool on)
{
    changing([&] { busy = on; });
}

void JobRunner::setWorker(Worker *worker)
{
    if (_threadWorker == worker)
        return;
    // Swapping one worker for another is a single change, so no signal goes out: the album is busy
    // before and after.
    changing([&] {
        dropWorker();
        _threadWorker = worker;
    });
}

void JobRunner::clearWorker()
{
    changing([&] { dropWorker(); });
}

void JobRunner::dropWorker()
{
    // Deleted later: this may run inside the worker's own end-handler call.
    if (_threadWorker)
        _threadWorker->deleteLater();
    // Cleared at once, because the deferred deletion would otherwise keep isBusy() true until the
    // event loop runs.
    _threadWorker = nullptr;
}

void JobRunner::watchWindow(QWidget *window)
{
    if (window)
        window->installEventFilter(this);
}

bool JobRunner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked)
        changing([&] { blocked = true; });
    else if (event->type() == QEvent::WindowUnblocked)
        changing([&] { blocked = false; });
    return QObject::eventFilter(watched, event);
}
