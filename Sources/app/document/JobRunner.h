// Whether an album is busy: a job's worker runs, a step marked the album busy, or a modal window
// stands over its window (a sheet on it, a dialog on one of its tool windows, or any
// application-modal panel). Owned by its OVSDocument, which starts the jobs; it owns the running
// worker. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class Worker;

class JobRunner : public QObject
{
    Q_OBJECT
public:
    explicit JobRunner(QObject *parent = nullptr);
    // A worker still running here would outlive its album: it is stopped and deleted.
    ~JobRunner() override;
    void stopWorker();

    // answering: the window that delivers the user's answer starting the command (the receiver
    // window whose Download was pressed); it does not count against the command it starts.
    bool isBusy(const QWidget *answering = nullptr) const;
    void setBusy(bool busy);
    // Marked busy by setBusy (a step that must not be interrupted), worker and sheets aside.
    bool isMarkedBusy() const { return busy; }
    // A modal window other than answering stands over the album window.
    bool isBlocked(const QWidget *answering = nullptr) const;

    Worker *worker() const { return _threadWorker; }
    void setWorker(Worker *worker); // takes ownership
    void clearWorker();

    // Runs next once no modal window stands over the album window: at once when none does,
    // else on the event loop's turn after the last one has closed. For what a job's end starts
    // while an alert of its own (or another) is still showing; dropped with the runner.
    void whenUnblocked(std::function<void()> next);

    // The album window, whose modal windows count as busy.
    void watchWindow(QWidget *window);

signals:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <typename Change> void changing(Change change);
    void dropWorker();
    void afterUnblocked();
    void runUnblocked();

    bool busy = false;
    bool reported = false;
    QPointer<QWidget> _window;
    QPointer<Worker> _threadWorker;
    QList<std::function<void()>> waitingForWindows;
};
