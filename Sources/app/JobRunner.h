// Whether an album is busy: a job's worker runs, a step marked the album busy, or a sheet or
// modal panel stands over its window (the window tells, when it is blocked and unblocked).
// Owned by its OVSDocument, which starts the jobs; it owns the running worker. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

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

    bool isBusy() const { return busy || _threadWorker || blocked; }
    void setBusy(bool busy);
    // Marked busy by setBusy (a step that must not be interrupted), worker and sheets aside.
    bool isMarkedBusy() const { return busy; }

    Worker *worker() const { return _threadWorker; }
    void setWorker(Worker *worker); // takes ownership
    void clearWorker();

    // The album window, whose blocking by a sheet or modal panel counts as busy.
    void watchWindow(QWidget *window);

signals:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <typename Change> void changing(Change change);
    void dropWorker();

    bool busy = false;
    bool blocked = false;
    QPointer<Worker> _threadWorker;
};
