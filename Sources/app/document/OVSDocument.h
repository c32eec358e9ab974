// OVSDocument: one open album package and its album window. Created and owned by the
// OVSDocumentController (one per package); the hub that every view, tool sheet, map and
// exporter works through. Its items, current item and selection are its AlbumModel's, its busy
// state its JobRunner's, the window's kept size AlbumWindowState's; the entries below hand
// over to them. Main thread only, except the job-side helpers marked so.
//
// Adding a concern (import, edits, keywords, panes, navigation, launchers, ...): put the work
// in a class of its own owned by the document (testable without a window), add its group of
// short entry operations below under a one-line comment, and implement them in a file of
// their own named OVSDocument<Concern>.cpp. Panes go into the album window's pane slots
// (AlbumWindow::setMainPane / setExtraPane); maps, publishing and export are reached only
// through maps(), publishing() and exporter(). Every edit asks isBusyNow() first; every long
// task runs through startJob() and hands its data-list changes to changeDataList().
#pragma once

#include "app/ExportServices.h"
#include "app/MapsServices.h"
#include "app/PublishingServices.h"
#include "app/document/KeywordSlots.h"
#include "app/package/PackageLock.h"
#include "platform/Worker.h"
#include "store/AlbumExportArguments.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class AlbumModel;
class AlbumPanes;
class AlbumWindow;
class DataListHandle;
class DataListWrapper;
class ImportPipeline;
class ItemNoteFields;
class JobRunner;
class OVSDocumentController;
class ProgressSheet;
class QDockWidget;

// Options of the EXIF writing job.
struct EXIFToolsArguments
{
    bool bWriteEXIFGPS = false;
    bool bWriteIPTC = false;
    bool bOnlyForSelected = false;
    bool bWriteToJPEG = false;
    bool bWriteToRAW = false;
    bool bWriteToXMP = false;
    friend bool operator==(const EXIFToolsArguments &, const EXIFToolsArguments &) = default;
};

// What a running job may do besides its own work; safe on the job's thread.
class JobProgress
{
public:
    JobProgress(QPointer<OVSDocument> document, Worker *worker);
    void setLabelKey(const QString &labelKey); // the localized text of the key
    void setMaximum(int steps);                // a determinate bar from 0 to steps
    void setValue(int stepsDone);
    // A line of text as it stands (a file name in a localized format), and a small picture
    // beside it (a thumbnail path; empty clears it).
    void setStatusText(const QString &text);
    void setThumbnail(const QString &path);
    bool isCancelled() const;
    // Runs change on the main thread with the album's list and waits for it: the only way a
    // job changes the data list, so views never read a list another thread is changing.
    void changeDataList(const std::function<void(DataListHandle &)> &change);

private:
    QPointer<OVSDocument> document;
    Worker *worker;
};

class OVSDocument : public QObject
{
    Q_OBJECT
public:
    explicit OVSDocument(OVSDocumentController *controller = nullptr);
    ~OVSDocument() override;

    // Document framework: file name, read step, window building (OVSDocument.cpp).
    // The package's path: the one every view, pane, menu and drag reads when it acts. A new
    // path (Save As) is told once through albumMoved.
    QString fileName() const { return _fileName; }
    void setFileName(const QString &path);
    QString displayName() const;
    bool readFromFile(const QString &path, const QString &type);
    void makeWindowControllers();
    OVSDocumentController *controller() const;

    // Opening: package preparation and the data list load, then the window (OVSDocument.cpp).
    void windowControllerWillLoadNib();
    void preprocessAlbumFiles();
    void createBlankStudioPackage();
    bool loadDataList();
    void windowControllerDidLoadNib();
    void setUIbyDataList();
    void doAfterOpeningDocument();
    // The staging folder's import; the import pipeline takes it over.
    void importStagingFolder();
    // Set when studio.plist could not be read: the album is shown read-only and never written.
    bool documentHasError() const { return bDocumentHasError; }
    // Set when another program has the album open: shown read-only and never written.
    bool isHeldElsewhere() const { return _heldElsewhere; }
    bool isReadOnly() const { return bDocumentHasError || _heldElsewhere; }
    // A command that would change a read-only album: refused with an alert that says why.
    bool refusedAsReadOnly();
    // Claims the package for this process (see PackageLock). Held: another program has it
    // open, and the album becomes read-only; Failed (with failure saying why): this user's
    // lock cannot be written.
    PackageLock::Outcome lockPackage(QString *failure = nullptr);

    // Saving (OVSDocumentSave.cpp).
    void setDataListbyUI();
    void setDataListItembyUI(int index);
    bool saveDataList();
    // The full save sequence; false (the document stays edited) when nothing or not all was
    // written. Quiet: the commands below report.
    bool saveDocumentToFile();
    // The Save command: an alert on failure.
    bool saveDocument();
    // What a failed save tells of the album: that it keeps its unsaved changes, or that it had
    // none to lose.
    QString saveFailedMessage() const;
    // Save As: saves, then a job copies the package to target; the document continues with the
    // copy when it is complete. False (with an alert) when the copy cannot even start.
    bool saveDocumentAs(const QString &target);
    void runSaveAsPanel();
    bool isDocumentEdited() const { return _edited; }
    enum ChangeType { ChangeDone, ChangeCleared };
    void updateChangeCount(ChangeType change = ChangeDone);

    // Closing (OVSDocumentClose.cpp): asks to stop a running job and to save edits, then
    // closes; done(true) once the document has closed, done(false) when the user kept it.
    void canCloseDocument(std::function<void(bool closed)> done);
    bool windowShouldClose();
    void windowWillClose();
    bool isClosed() const { return _closed; }

    // Job frame (OVSDocumentJobs.cpp; the busy state is JobRunner's).
    using JobFunction =
        std::function<QVariant(const QVariant &argument, Worker &worker, JobProgress &progress)>;
    using FollowUp = std::function<void(const QVariant &result)>;
    // How a job's end leaves the album: saved, marked as changed for the next save, or unsaved
    // with the mark left to the job's refreshViews (which marks it when it changed items).
    enum class JobEnd { Save, MarkChanged, Unsaved };
    // Starts a job behind the progress sheet: refused (false) while busy. The end handler runs
    // on the main thread: sheet closed, drawer restored, views refreshed, album saved (or only
    // marked changed), then followUp. refreshViews is called before the save when given.
    bool startJob(const QString &labelKey, JobFunction job, const QVariant &argument,
                  FollowUp followUp = {}, std::function<void()> refreshViews = {},
                  JobEnd end = JobEnd::Save);
    // The busy test: a job runs, a step marked the album busy, or a modal window other than
    // answering (the one delivering the user's answer) stands over the album window. A dialog's
    // answer reaches its command through Sheet::connectAnswer, after the dialog has closed.
    bool isBusyNow(const QWidget *answering = nullptr);
    // The busy test of a command the user chose: while busy it beeps and, with tell (where the
    // user would otherwise wait for a result), shows the busy alert over the window they
    // acted in (the album window without one). True when the command must not run.
    bool refusedAsBusy(bool tell = false, const QWidget *answering = nullptr,
                       QWidget *over = nullptr);
    void setIsBusy(bool busy);
    Worker *threadWorker() const;
    void setThreadWorker(Worker *worker); // takes ownership
    void clearThreadWorker();
    JobRunner &jobs() const { return *_jobs; }
    void actionCanelProcess();
    void hideDrawer();
    void restoreDrawer();
    void switchDrawer(bool hide);
    // The album actions sheet (built by the window panes' code), closed by the busy test.
    void setPanelAlbumActions(QWidget *panel) { panelAlbumActions = panel; }
    void actionCloseAlbumActions();
    // A tool window's own job that writes into the album (the camera download): closing and
    // quitting ask to stop it as for a document job; stop cancels it, and the close goes on
    // once the worker's job has ended. Null clears it.
    void setWindowJob(Worker *worker, std::function<void()> stop);

    // Records kept by value; the reverse-geocoding and EXIF-writing commands that read the last
    // two are edit's MetadataCommands.
    AlbumExportArguments albumExportArguments() const { return _albumExportArguments; }
    void setAlbumExportArguments(const AlbumExportArguments &arguments);
    EXIFToolsArguments exifToolsArguments() const { return _exifToolsArguments; }
    void setEXIFToolsArguments(const EXIFToolsArguments &arguments);
    ReverseGeocodingArguments reverseGeocodingArguments() const
    {
        return _reverseGeocodingArguments;
    }
    void setReverseGeocodingArguments(const ReverseGeocodingArguments &arguments);

    // Model (OVSDocumentAccessors.cpp; the items, current item and selection are AlbumModel's).
    AlbumModel &model() const { return *_model; }
    DataListHandle *dataListHandle() const;
    DataListWrapper *dataList() const;
    QStringList &keywords() { return _keywords.strings(); }
    KeywordSlots &keywordSlots() { return _keywords; }
    int currentItemID() const;
    int currentItemIndex() const;
    // Makes the item current after writing the shown note back into the previous one; 0 clears.
    void setCurrentItem(int itemID);
    QString getCurrentItem(const QString &key) const;
    int getDataTypeOfItemAtIndex(int index) const;
    bool isLocatedItem(int itemID) const;
    // The browser installs its selection here; without a browser the selection is empty.
    void setSelectionProvider(std::function<QList<int>()> provider);
    QList<int> selectedItems() const;
    QList<int> selectedItemsOfDataType(int dataType) const;
    QList<int> getSelectedItems() const;
    int lastItemIndex() const;
    int highLightedCount() const;
    void setHighLightedCount(int count);
    // The drawer's note fields and their item.
    ItemNoteFields &noteFields() const { return *_noteFields; }
    // The candidates (the selection, or every ID) when one of them is located; empty otherwise.
    QList<int> getLocatedItems(bool onlySelected) const;

    // Paths (OVSDocumentAccessors.cpp).
    QString getPhotoFilesPath() const;
    QString getRawFilesPath() const;
    QString getStereoFilesPath() const;
    QString getVideoFilesPath() const;
    QString getPhotoFilesPathRelative() const;
    // Empty without a current item, when its File is not a single path component, or when
    // the file is a link leading out of the album.
    QString getCurrentFilePath() const;

    // Window.
    AlbumWindow *docWindow() const;
    // The window's panes, once attached (AlbumPanes::attach).
    AlbumPanes *panes() const { return _panes; }
    void setPanes(AlbumPanes *panes) { _panes = panes; }
    QDockWidget *drawer() const;
    QWidget *viewThumbnail() const;
    QWidget *viewMap() const;
    QWidget *webGMap() const;
    int indexOfSelectedMainTab() const;
    void switchMainTab(int index);
    // Opens the drawer when it is closed, then shows that extra tab.
    void switchExtraTab(int index);
    // The Print command: the current item's photo on one page.
    void printDocument();

    // Neighbouring subsystems.
    MapsServices &maps() { return *_maps; }
    PublishingServices &publishing() { return *_publishing; }
    ExportServices &exporter() { return *_exporter; }

    // Import (OVSDocumentImport.cpp): imports, exporting sessions and item loading are the
    // pipeline's, reached through importPipeline().
    ImportPipeline &importPipeline();

    // Tests and the controller: what the open sequence logged last.
    QString openingLogLine() const { return _openingLogLine; }

signals:
    void documentClosed(OVSDocument *document);
    void editedChanged(bool edited);
    // The document now works on the package at package; what was drawn from the old one is
    // drawn again.
    void albumMoved(const QString &package);

private:
    friend class JobProgress;
    // The window's progress sheet; null without a window.
    ProgressSheet *progressSheet() const;
    void applyProgress(const QVariant &progress);
    void endJob(const QVariant &result);
    void closeNow();
    // The busy alert over that window (the album window without one).
    void tellBusy(QWidget *over = nullptr);
    // Save As while a tool window's job writes into this package: refused with the busy alert.
    bool refusedWhileWindowJobRuns();
    void askToSaveThenClose(std::function<void(bool)> done);

    QPointer<OVSDocumentController> _controller;
    QString _fileName;
    QPointer<AlbumWindow> _docWindow;
    QPointer<QWidget> panelAlbumActions;

    bool bDocumentHasError = false;
    std::unique_ptr<AlbumModel> _model;
    std::unique_ptr<JobRunner> _jobs;
    ItemNoteFields *_noteFields = nullptr; // a Qt child
    AlbumPanes *_panes = nullptr;          // a Qt child
    KeywordSlots _keywords;
    AlbumExportArguments _albumExportArguments;
    EXIFToolsArguments _exifToolsArguments;
    ReverseGeocodingArguments _reverseGeocodingArguments;
    QPointer<Worker> _windowJob;
    std::function<void()> _windowJobStop;

    bool _edited = false;
    // What the last save left unwritten and why, for the Save command's alert.
    QString _saveFailure;
    bool _closed = false;
    bool _closing = false;
    bool _drawerWasOpen = false; // per album: two albums' jobs never mix their drawer states
    QString _openingLogLine;
    // Why the album's list could not be read, as the log and the alert name it.
    QString _listFailure;
    // Why a plain folder could not be made an album (its first list was not written).
    QString _blankListFailure;
    bool _blankListNoRoom = false; // for want of room, which may come back
    std::unique_ptr<PackageLock> packageLock;
    bool _heldElsewhere = false;
    PackageLock::Holder _holder;

    // The running job's end steps.
    FollowUp jobFollowUp;
    std::function<void()> jobRefreshViews;
    JobEnd jobEnd = JobEnd::Save;
    QList<std::function<void()>> afterJobEnded;
    bool jobChangedItems = false; // the views follow once, when the job ends
    int jobItemCount = 0;

    QPointer<ImportPipeline> _importPipeline; // a Qt child, made on first use
    std::unique_ptr<MapsServices> _maps;
    std::unique_ptr<PublishingServices> _publishing;
    std::unique_ptr<ExportServices> _exporter;
};
