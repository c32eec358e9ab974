// The import of files and items into one album: the job that walks the paths, asks the
// treatment and JPEG questions once per job, loads the accepted files (several at once, on a
// pool of threads) and appends their items in the order of the paths; the end handler that
// tidies the staging folder; the exporting session of an album whose items another album is
// taking; the re-import of the current item. Owned by its OVSDocument (a Qt child). Entries
// on the main thread; the job runs on the document's worker and reaches the data list only
// through the main thread.
#pragma once

#include "app/document/ImportQuestions.h"
#include "app/package/AlbumRecovery.h"
#include "app/package/ItemLoader.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class JobProgress;
class OVSDocument;
class ProgressSheet;
class Worker;

class ImportPipeline : public QObject
{
    Q_OBJECT
public:
    explicit ImportPipeline(OVSDocument *document);
    ~ImportPipeline() override;

    // Starts the import job; false (nothing done) while the album is busy or read-only.
    // operation: 1 copy, 2 move.
    bool importFiles(const QStringList &paths, const std::optional<QList<ItemValues>> &infoList,
                     int operation);
    bool importFiles(const QStringList &paths, int operation)
    {
        return importFiles(paths, std::nullopt, operation);
    }

    void setQuestions(std::unique_ptr<ImportQuestions> questions);
    ImportQuestions &questions();
    // How many files load at once (default: the machine's cores).
    void setParallelLoads(int count) { parallelLoads = count; }
    // The least time between two saves of the list while a job records items (default 1 s).
    void setCommitInterval(int msecs) { commitIntervalMs = msecs; }

    // At opening: notes what an interrupted import left in the album (main thread; not for a
    // damaged album).
    void scanForStrays();
    const RecoveryPlan &recoveryPlan() const { return pendingRecovery; }
    // Takes the noted files back as items and tidies the folders in a job, then imports the
    // staging folder when there is one. False (nothing started) when nothing was noted.
    bool recoverStrays();

    // Exporting session of this album, while other albums take its items; counted, so it ends
    // with the last import that joined it. Main thread.
    void beginExportingSession();
    void markMovedItemOfFile(const QString &file);
    void endExportingSession();
    // Deletes the items marked so far and saves, the session going on; returns this album's
    // names for their files, which go once the importing album has recorded the items.
    QStringList commitMovedItems();
    static void removeLeftNames(const QStringList &paths);
    bool isExportingSessionOpen() const { return sessionUsers > 0; }

    // Replaces the current item's picture by the file (main thread, no job).
    void reimportCurrentFile(const QString &path);

    // Loads one file at the index synchronously (any thread; the list change runs on the
    // main thread). False when no item was made.
    bool loadFile(const QString &path, const std::optional<ItemValues> &info, int index,
                  int operation);
    // On any thread: remakes the preview and thumbnail and refreshes the item's facts. For a
    // photo that is refused (see PackageFile), refusal says why.
    bool reloadFileAtIndex(int index, QString *refusal = nullptr);

    AlbumFolders folders() const;

    // Bookkeeping of the last job.
    int rawTreatment() const { return lRawTreatment; }
    int videoTreatment() const { return lVideoTreatment; }
    int currentItemIDBeforeImporting() const { return lCurrentItemIDBeforeImporting; }
    int itemCountBeforeImporting() const { return lItemCountBeforeImporting; }
    int itemCountAfterImporting() const { return lItemCountAfterImporting; }
    // The follow-up step of the end handler, run once and cleared.
    void setDidFinishImporting(std::function<void()> next)
    {
        selDidFinishImporting = std::move(next);
    }
    bool hasDidFinishImporting() const { return bool(selDidFinishImporting); }
    // The File names marked as moved out in the open exporting session.
    QStringList arrayMovedItemFils() const { return movedItemFiles; }

signals:
    void importFinished();

private:
    struct FileEntry
    {
        QString path;
        std::optional<ItemValues> info;
    };
    QVariant threadImportFiles(const QVariant &argument, Worker &worker, JobProgress &progress);
    // The album window's progress sheet; null without a window.
    ProgressSheet *progressSheet() const;
    QVariant threadRecoverStrays(const RecoveryPlan &plan, JobProgress &progress);
    int loadThreads() const;
    QStringList deleteMovedItems();
    void finishImportFiles(const QVariant &result);
    QList<FileEntry> expandPaths(const QStringList &paths,
                                 const std::optional<QList<ItemValues>> &infoList) const;
    int decideTreatment(ImportKind kind, const QString &path, int operation);
    LeftoverReport moveStagingLeftovers();

    QPointer<OVSDocument> document;
    std::unique_ptr<ImportQuestions> _questions;
    int lRawTreatment = 0;
    int lVideoTreatment = 0;
    int lCurrentItemIDBeforeImporting = 0;
    int lItemCountBeforeImporting = 0;
    int lItemCountAfterImporting = 0;
    std::function<void()> selDidFinishImporting;
    int parallelLoads = 0;
    int commitIntervalMs = 1000;
    RecoveryPlan pendingRecovery;
    QStringList _lastNoSpace;
    LeftoverReport _lastLeftovers;
    bool jobIsStaging = false;

    int sessionUsers = 0;
    QStringList movedItemFiles;
};
