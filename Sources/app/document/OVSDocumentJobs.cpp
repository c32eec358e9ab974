/*
 * Runs a long task for a document on a Worker, with a progress sheet over the album window.
 * startJob() refuses if the document is closed, busy or held elsewhere, stores what endJob() will
 * need, and starts the worker. The job reports through JobProgress, whose small maps arrive in
 * applyProgress(). endJob() then clears the worker, refreshes the views, saves and runs the
 * follow-up, in that order. The busy tests further down are the gate that commands pass before
 * they touch the album.
 */
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

namespace {

// Keys of the maps a job sends to applyProgress(). Each message holds one key, so whatever it does
// not name stays as it is on the sheet.
const QString kLabel = QStringLiteral("label");
const QString kMaximum = QStringLiteral("maximum");
const QString kValue = QStringLiteral("value");
const QString kStatus = QStringLiteral("status");
const QString kThumbnail = QStringLiteral("thumbnail");

} // namespace

JobProgress::JobProgress(QPointer<OVSDocument> document, Worker *worker)
    : document(std::move(document)), worker(worker)
{
}

// Sends the key, which applyProgress() translates; setStatusText() sends text that is shown as it
// stands.
void JobProgress::setLabelKey(const QString &labelKey)
{
    worker->reportProgress(QVariantMap{{kLabel, labelKey}});
}

void JobProgress::setMaximum(int steps)
{
    worker->reportProgress(QVariantMap{{kMaximum, steps}});
}

void JobProgress::setValue(int stepsDone)
{
    worker->reportProgress(QVariantMap{{kValue, stepsDone}});
}

void JobProgress::setStatusText(const QString &text)
{
    worker->reportProgress(QVariantMap{{kStatus, text}});
}

void JobProgress::setThumbnail(const QString &path)
{
    worker->reportProgress(QVariantMap{{kThumbnail, path}});
}

// A job learns of a cancel by asking here, so a long one should ask between its steps.
bool JobProgress::isCancelled() const
{
    return worker->isCancelled();
}

void JobProgress::changeDataList(const std::function<void(DataListHandle &)> &change)
{
    // The list is changed on the main thread, not on the job's. The lambda refers to this call's
    // own arguments and so must finish before changeDataList() returns. If the document has been
    // deleted meanwhile, the change is dropped.
    Worker::runOnMainThread([&] {
        if (!document)
            return;
        change(*document->dataListHandle());
        document->jobChangedItems = true;
        document->model().noteItemsChanged();
    });
}

// False means nothing was started and followUp will not be called, so a caller must undo its own
// preparations, as saveDocumentAs() does.
bool OVSDocument::startJob(const QString &labelKey, JobFunction job, const QVariant &argument,
                           FollowUp followUp, std::function<void()> refreshViews, JobEnd end)
{
    // Every job writes into the package (its files, its list, its working folders).
    if (_closed || refusedAsBusy() || (_heldElsewhere && refusedAsReadOnly()))
        return false;
    hideDrawer();
    jobFollowUp = std::move(followUp);
    jobRefreshViews = std::move(refreshViews);
    jobEnd = end;
    jobItemCount = dataListHandle() ? dataListHandle()->getItemCount() : 0;

    auto *worker = new Worker;
    worker->setProgressHandler([this](const QVariant &progress) { applyProgress(progress); });
    if (ProgressSheet *sheet = progressSheet()) {
        sheet->labelProcess()->setText(LocalizedString(labelKey));
        sheet->buttonCancel()->setEnabled(true);
        sheet->setIndeterminate();
        sheet->setThumbnail(QString());
        if (!sheet->isSheetOpen())
            sheet->beginSheet(_docWindow);
    }
    // Made here, on the main thread; the job only hands it back to the main thread.
    QPointer<OVSDocument> self = this;
    auto body = [self, job = std::move(job)](const QVariant &arg, Worker &running) {
        JobProgress progress(self, &running);
        return job(arg, running, progress);
    };
    // Stored before the start, so actionCanelProcess() and endJob() find it however quickly the
    // job finishes.
    setThreadWorker(worker);
    worker->startJob(this, body, argument, [this](const QVariant &result) { endJob(result); });
    return true;
}

void OVSDocument::applyProgress(const QVariant &progress)
{
    ProgressSheet *sheet = progressSheet();
    if (!sheet)
        return;
    const QVariantMap values = progress.toMap();
    // While the Cancel button is off, label and status texts are dropped, so a late message from
    // the job cannot replace the Finalizing text.
    if (values.contains(kLabel) && sheet->buttonCancel()->isEnabled())
        sheet->labelProcess()->setText(LocalizedString(values.value(kLabel).toString()));
    if (values.contains(kMaximum))
        sheet->setMaximum(values.value(kMaximum).toInt());
    if (values.contains(kValue))
        sheet->setValue(values.value(kValue).toInt());
    if (values.contains(kStatus) && sheet->buttonCancel()->isEnabled())
        sheet->labelProcess()->setText(values.value(kStatus).toString());
    if (values.contains(kThumbnail)) {
        const QString thumbnail = values.value(kThumbnail).toString();
        sheet->setThumbnail({_fileName, thumbnail});
    }
}

void OVSDocument::endJob(const QVariant &result)
{
    // The worker goes first: saveDocumentToFile() keeps the edit journal while one is set, and the
    // follow-up may want to start another job.
    clearThreadWorker();
    restoreDrawer();
    const bool listChanged = std::exchange(jobChangedItems, false);
    if (listChanged) {
        // Jobs change values, not which items there are: told item by item, the browser keeps
        // its selection and highlight instead of starting afresh.
        const int count = dataListHandle() ? dataListHandle()->getItemCount() : 0;
        // With 3 items before and after, the model is told 1, 2, 3, as item IDs start at 1. If the
        // count changed, the list stays empty and names no item.
        QList<int> changed;
        if (count == jobItemCount) {
            changed.reserve(count);
            for (int itemID = 1; itemID <= count; ++itemID)
                changed.append(itemID);
        }
        model().noteItemsChanged(changed);
    }
    if (jobRefreshViews)
        jobRefreshViews();
    if (ProgressSheet *sheet = progressSheet())
        if (sheet->isSheetOpen())
            sheet->endSheet(0);
    // What was done before a cancel stays and is saved; a read-only album is never written.
    if (jobEnd == JobEnd::MarkChanged)
        updateChangeCount();
    else if (jobEnd == JobEnd::Save && !isReadOnly() && !saveDocumentToFile()) {
        // What the job changed is now unsaved: closing asks to save it.
        if (listChanged)
            updateChangeCount(ChangeDone);
        // The first attempt was silent; this one tries again and tells the user if it fails too.
        saveDocument();
    }
    jobEnd = JobEnd::Save;
    // Moved out and reset before the call, because the follow-up may call startJob(), which fills
    // the same fields again.
    const FollowUp followUp = std::move(jobFollowUp);
    jobFollowUp = {};
    jobRefreshViews = {};
    if (followUp)
        followUp(result);
    // Taken out first, so anything queued by these calls waits for the next job's end.
    const QList<std::function<void()>> waiting = std::move(afterJobEnded);
    afterJobEnded.clear();
    for (const auto &next : waiting)
        next();
}

// Not a plain query: an open album actions panel is closed first, even when the answer is then
// busy.
bool OVSDocument::isBusyNow(const QWidget *answering)
{
    if (panelAlbumActions && panelAlbumActions->isVisible())
        actionCloseAlbumActions();
    if (_jobs->isBusy(answering))
        return true;
    // Every command asks here first, so what was typed into the drawer's note is in its item
    // before any command reads, moves, renames, sorts, exports, syncs or closes items.
    setDataListItembyUI(currentItemIndex());
    return false;
}

bool OVSDocument::refusedAsBusy(bool tell, const QWidget *answering, QWidget *over)
{
    if (!isBusyNow(answering))
        return false;
    QApplication::beep();
    if (tell)
        tellBusy(over);
    return true;
}

void OVSDocument::tellBusy(QWidget *over)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = LocalizedString(QStringLiteral("AlbumBusy"));
    spec.message = LocalizedString(QStringLiteral("MessageAlbumBusy"));
    spec.buttons = {LocalizedString(QStringLiteral("OK"))};
    Alerts::beginSheet(spec, over ? over->window() : _docWindow.data());
}

void OVSDocument::actionCloseAlbumActions()
{
    if (!panelAlbumActions)
        return;
    if (auto *sheet = qobject_cast<Sheet *>(panelAlbumActions.data());
        sheet && sheet->isSheetOpen())
        sheet->endSheet(Sheet::Cancel);
    else
        panelAlbumActions->hide();
}

void OVSDocument::setIsBusy(bool busy)
{
    _jobs->setBusy(busy);
}

Worker *OVSDocument::threadWorker() const
{
    return _jobs->worker();
}

void OVSDocument::setThreadWorker(Worker *worker)
{
    _jobs->setWorker(worker);
}

void OVSDocument::clearThreadWorker()
{
    _jobs->clearWorker();
}

ProgressSheet *OVSDocument::progressSheet() const
{
    return _docWindow ? _docWindow->panelProcess() : nullptr;
}

void OVSDocument::actionCanelProcess()
{
    Worker *worker = threadWorker();
    if (!worker)
        return;
    // This only passes the request on; the sheet stays up until endJob() runs.
    worker->cancel();
    if (ProgressSheet *sheet = progressSheet()) {
        sheet->labelProcess()->setText(LocalizedString(QStringLiteral("Finalizing")));
        sheet->buttonCancel()->setEnabled(false);
    }
}

void OVSDocument::hideDrawer()
{
    switchDrawer(true);
}

void OVSDocument::restoreDrawer()
{
    if (_docWindow && _docWindow->isMinimized())
        _docWindow->showNormal();
    switchDrawer(false);
}

// Hiding remembers whether the drawer was open, and restoring reopens it only then. The calls must
// alternate: a second hide would record the drawer as closed, and it would stay shut.
void OVSDocument::switchDrawer(bool hide)
{
    if (!_docWindow)
        return;
    if (hide) {
        _drawerWasOpen = _docWindow->isDrawerOpen();
        if (_drawerWasOpen)
            _docWindow->setDrawerOpen(false);
    } else if (_drawerWasOpen) {
        _docWindow->setDrawerOpen(true);
    }
}
