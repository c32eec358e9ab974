/*
 * Closes an album in stages: a running job is stopped, unsaved changes are asked about, then the
 * window and lock are given up. The answer comes through a callback, at once or after a sheet or
 * job has ended. _closing turns away a second request while one is pending, and _closed keeps the
 * teardown from running twice. The successful paths meet in askToSaveThenClose() and end in
 * closeNow(), which tells the controller before emitting documentClosed.
 */
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QApplication>

// Does the closing itself, not just the asking: done(true) comes after closeNow() has run, or at
// once if the album was closed before. done(false) means this request did not close it.
void OVSDocument::canCloseDocument(std::function<void(bool)> done)
{
    if (_closed) {
        done(true);
        return;
    }
    // A repeated request is refused, not queued; its caller hears false even though the first
    // request may still close the album.
    if (_closing) {
        done(false);
        return;
    }
    if (threadWorker() || (_windowJob && _windowJob->isRunning())) {
        // A job writes into the album: it is stopped and its end awaited before the album goes.
        Alerts::Spec spec;
        spec.style = Alerts::Style::Warning;
        spec.title = LocalizedString(QStringLiteral("JobRunning"));
        spec.message = LocalizedString(QStringLiteral("MessageJobRunningClose"));
        spec.buttons = {LocalizedString(QStringLiteral("StopAndClose")),
                        LocalizedString(QStringLiteral("Cancel"))};
        // Held across the sheet and the wait for the job. Each path clears it before going on, and
        // askToSaveThenClose() sets it again for its own sheet.
        _closing = true;
        Alerts::beginSheet(spec, _docWindow, [this, done](int returnCode) {
            const bool windowJobRunning = _windowJob && _windowJob->isRunning();
            // Code 0 is the first button, Stop and Close. The job may have ended by itself while
            // the sheet was up; waiting for its end would then hang, so the close goes straight
            // on.
            if (returnCode != 0 || (!threadWorker() && !windowJobRunning)) {
                _closing = false;
                if (returnCode != 0)
                    done(false);
                else
                    askToSaveThenClose(done);
                return;
            }
            if (!threadWorker()) {
                // Connected before the stop is requested, so a job that ends immediately is not
                // missed. The single-shot connection keeps a later end of the same worker from
                // closing again.
                connect(
                    _windowJob, &Worker::jobEnded, this,
                    [this, done] {
                        _closing = false;
                        askToSaveThenClose(done);
                    },
                    Qt::SingleShotConnection);
                if (_windowJobStop)
                    _windowJobStop();
                return;
            }
            // Queued before the cancel request for the same reason: the continuation must be in
            // place when the job ends.
            afterJobEnded.append([this, done] {
                _closing = false;
                askToSaveThenClose(done);
            });
            actionCanelProcess();
        });
        return;
    }
    if (!windowShouldClose()) {
        done(false);
        return;
    }
    askToSaveThenClose(std::move(done));
}

void OVSDocument::askToSaveThenClose(std::function<void(bool)> done)
{
    // Nothing is asked when there are no edits or the album is read-only; it closes at once.
    if (!_edited || isReadOnly()) {
        closeNow();
        done(true);
        return;
    }
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = displayName();
    spec.message = LocalizedString(QStringLiteral("MessageSaveChanges"));
    spec.buttons = {LocalizedString(QStringLiteral("Save")),
                    LocalizedString(QStringLiteral("Cancel")),
                    LocalizedString(QStringLiteral("DontSave"))};
    _closing = true;
    Alerts::beginSheet(spec, _docWindow, [this, done](int returnCode) {
        _closing = false;
        // Codes follow the button order: 0 saves, 1 cancels, 2 closes without saving. A failed
        // save counts as a cancel, so the album stays open with its edits.
        if (returnCode == 1 || (returnCode == 0 && !saveDocument())) {
            done(false);
            return;
        }
        closeNow();
        done(true);
    });
}

// Passing a null worker also drops the stop callback, so nothing it captured is kept after the
// job.
void OVSDocument::setWindowJob(Worker *worker, std::function<void()> stop)
{
    _windowJob = worker;
    _windowJobStop = worker ? std::move(stop) : std::function<void()>();
}

bool OVSDocument::windowShouldClose()
{
    if (_jobs->isMarkedBusy()) {
        QApplication::beep();
        return false;
    }
    return true;
}

void OVSDocument::closeNow()
{
    if (_closed)
        return;
    if (_panes)
        _panes->closePlayback();
    _maps->webMapSaveSettings();
    _maps->gpsCloseWindows();
    // Set before the window is closed, so a close event that leads back here stops at the guard
    // above.
    _closed = true;
    packageLock.reset();
    if (_docWindow) {
        _docWindow->closeForGood();
        // Deletion is deferred because this can run inside a sheet callback belonging to that
        // window, which must outlive the call.
        _docWindow->deleteLater();
    }
    windowWillClose();
    emit documentClosed(this);
}

void OVSDocument::windowWillClose()
{
    if (_controller)
        _controller->documentDidClose(this);
}
