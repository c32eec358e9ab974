#include "app/document/JobRunner.h"

#include "platform/Worker.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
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
    change();
    if (isBusy() != reported) {
        reported = !reported;
        emit busyChanged(reported);
    }
}

bool JobRunner::isBusy(const QWidget *answering) const
{
    return busy || _threadWorker || isBlocked(answering);
}

bool JobRunner::isBlocked(const QWidget *answering) const
{
    if (!_window)
        return false;
    const QWidget *answeringWindow = answering ? answering->window() : nullptr;
    for (QWidget *modal : QApplication::topLevelWidgets()) {
        if (modal == _window || modal == answeringWindow || !modal->isVisible() ||
            modal->windowModality() == Qt::NonModal)
            continue;
        // A window-modal dialog blocks the windows it stands on, up to the album window; one
        // without a parent, or an application-modal one, blocks every window.
        const QWidget *below = modal->parentWidget();
        if (modal->windowModality() == Qt::ApplicationModal || !below)
            return true;
        for (; below; below = below->window()->parentWidget())
            if (below->window() == _window)
                return true;
    }
    return false;
}

void JobRunner::setBusy(bool on)
{
    changing([&] { busy = on; });
}

void JobRunner::setWorker(Worker *worker)
{
    if (_threadWorker == worker)
        return;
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
    _threadWorker = nullptr;
}

void JobRunner::watchWindow(QWidget *window)
{
    _window = window;
    if (window)
        window->installEventFilter(this);
}

bool JobRunner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked)
        changing([] {});
    // The modal window going away still counts as shown while it is being hidden.
    else if (event->type() == QEvent::WindowUnblocked)
        QTimer::singleShot(0, this, &JobRunner::afterUnblocked);
    return QObject::eventFilter(watched, event);
}

void JobRunner::afterUnblocked()
{
    changing([] {});
    if (!waitingForWindows.isEmpty())
        runUnblocked();
}

void JobRunner::whenUnblocked(std::function<void()> next)
{
    if (!next)
        return;
    if (!isBlocked()) {
        next();
        return;
    }
    waitingForWindows.append(std::move(next));
}

void JobRunner::runUnblocked()
{
    // Another window may have come up meanwhile, or be brought up by what runs (a progress
    // sheet, an alert): then its own close runs what still waits.
    while (!waitingForWindows.isEmpty() && !isBlocked()) {
        const std::function<void()> next = waitingForWindows.takeFirst();
        next();
    }
}
