/*
 * Keeps track of the open albums and viewer windows, and turns a chosen path into one of them. A
 * path from the Open panel goes through openChosen(), which sends ordinary folders to conversion
 * and the rest to openDocumentWithContentsOfFile(); newDocumentAtPath() ends there too, with an
 * empty folder it has just made. Opening reads the package, takes its lock and only then adds the
 * document to the list. Closing brings back the start window once no album or viewer is left. The
 * recent list lives in the user defaults, newest first.
 */
#include "app/document/AlbumCreation.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Sheet.h"
#include "store/ui/AlertSheets.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

namespace {

const QString kRecentKey = QStringLiteral("RecentDocuments");

// Gives one spelling per place on disk, with links and dots resolved, so paths can be compared as
// text. canonicalFilePath() is empty for a path that does not exist; then /a/x/../b becomes /a/b
// by text alone.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool isAlbumPackageName(const QString &path)
{
    return QFileInfo(path).fileName().endsWith(QLatin1String(AlbumPackage::kPackageExtension),
                                               Qt::CaseInsensitive);
}

// Pictures are files and albums are folders: a file panel whose Open button also takes the
// folder chosen (a double click still enters it).
class OpenPanel : public QFileDialog
{
    Q_OBJECT
public:
    explicit OpenPanel(const QString &start)
        : QFileDialog(nullptr, LocalizedString(QStringLiteral("OpenAlbum")), start)
    {
        setObjectName(QStringLiteral("openPanel"));
        setAttribute(Qt::WA_DeleteOnClose);
        // accept() below decides about folders in Qt's own dialog; a native panel would handle its
        // Open button itself.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters({LocalizedString(QStringLiteral("OpenPanelKinds")) +
                            QStringLiteral(" (*.album *.jpg *.jpeg *.png *.tif *.tiff *.gif *.bmp "
                                           "*.webp *.mov *.mp4 *.m4v *.avi *.mpg *.mpeg *.3gp "
                                           "*.mkv *.webm *.JPG *.JPEG *.PNG *.TIF *.MOV *.MP4 "
                                           "*.AVI)"),
                        LocalizedString(QStringLiteral("OpenPanelAll")) + QStringLiteral(" (*)")});
        connect(this, &QFileDialog::fileSelected, this, &OpenPanel::chosen);
    }

    // In ExistingFile mode QFileDialog::accept() enters a folder instead of returning it. A single
    // folder therefore goes straight to QDialog::accept(), which emits no fileSelected, so chosen
    // is emitted by hand; files take the normal way and reach chosen through the connection in the
    // constructor.
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
            const QString folder = files.first();
            QDialog::accept();
            emit chosen(folder);
            return;
        }
        QFileDialog::accept();
    }

signals:
    void chosen(const QString &path);
};

// A static inside the function exists from its first use, so an opener can be registered at any
// point of startup. Until then it is empty and has to be tested before a call.
OVSDocumentController::ViewerOpener &viewerOpener()
{
    static OVSDocumentController::ViewerOpener opener;
    return opener;
}

} // namespace

// Leaves out documents already deleted and those closed but not yet removed.
QList<OVSDocument *> OVSDocumentController::documents() const
{
    QList<OVSDocument *> open;
    for (const QPointer<OVSDocument> &document : _documents)
        if (document && !document->isClosed())
            open.append(document);
    return open;
}

OVSDocument *OVSDocumentController::documentForFileName(const QString &path) const
{
    const QString wanted = canonicalOrClean(path);
    for (OVSDocument *document : documents())
        if (canonicalOrClean(document->fileName()) == wanted)
            return document;
    return nullptr;
}

// A null result is not always a failure: a file shown in a viewer also gives null, as it has no
// document. An album already open is brought to the front and returned, whatever display says.
OVSDocument *OVSDocumentController::openDocumentWithContentsOfFile(const QString &path,
                                                                   bool display)
{
    if (OVSDocument *open = documentForFileName(path)) {
        if (AlbumWindow *window = open->docWindow()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        return open;
    }
    const QString package = canonicalOrClean(path);
    // If the opener returns null, the file falls through to the error below, since a file is not a
    // folder.
    if (QFileInfo(package).isFile() && viewerOpener()) {
        if (QWidget *viewer = viewerOpener()(package)) {
            _viewers.append(viewer);
            connect(viewer, &QObject::destroyed, this, &OVSDocumentController::viewerDidClose);
            if (display)
                viewer->show();
            return nullptr;
        }
    }
    if (!QFileInfo(package).isDir() || !isAlbumPackageName(package)) {
        if (display)
            ErrorMessageWithTitle(LocalizedString(QStringLiteral("NotAnAlbumPackage")),
                                  LocalizedString(QStringLiteral("MessageNotAnAlbumPackage")) +
                                      QStringLiteral("\n") + path,
                                  nullptr);
        return nullptr;
    }
    auto *document = new OVSDocument(this);
    document->readFromFile(package, QStringLiteral("Album"));
    // Two programs writing one album would overwrite each other's work: where another has it
    // open, it opens read-only.
    QString lockFailure;
    // Only Failed gives up. The document is not in _documents yet, so deleting it is all the
    // undoing needed.
    if (document->lockPackage(&lockFailure) == PackageLock::Outcome::Failed) {
        delete document;
        if (display)
            ErrorMessageWithTitle(
                LocalizedString(QStringLiteral("AlbumNotOpened")),
                LocalizedString(QStringLiteral("MessageAlbumLockNotWritten")).arg(lockFailure) +
                    QStringLiteral("\n") + package,
                nullptr);
        return nullptr;
    }
    _documents.append(document);
    if (display)
        document->makeWindowControllers();
    else
        document->windowControllerWillLoadNib();
    noteNewRecentDocument(package);
    return document;
}

OVSDocument *OVSDocumentController::newDocumentAtPath(const QString &chosen)
{
    QString path = QFileInfo(chosen).absoluteFilePath();
    if (!isAlbumPackageName(path))
        path += QLatin1String(AlbumPackage::kPackageExtension);
    // mkpath() also succeeds on a folder that is already there, so the existence test comes first;
    // without it a new album could take over an existing folder.
    if (QFileInfo::exists(path) || !QDir().mkpath(path)) {
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("CannotCreateAlbum")),
                              LocalizedString(QStringLiteral("MessageCannotCreateAlbum")) +
                                  QStringLiteral("\n") + path,
                              nullptr);
        return nullptr;
    }
    return openDocumentWithContentsOfFile(path, true);
}

void OVSDocumentController::documentDidClose(OVSDocument *document)
{
    _documents.removeAll(document);
    // Deletion waits for the event loop, so a call still running inside the document can return
    // first.
    document->deleteLater();
    if (!terminating && documents().isEmpty() && viewerWindows().isEmpty())
        showStartWindow();
}

void OVSDocumentController::registerViewerOpener(ViewerOpener opener)
{
    viewerOpener() = std::move(opener);
}

QList<QWidget *> OVSDocumentController::viewerWindows() const
{
    QList<QWidget *> open;
    for (const QPointer<QWidget> &viewer : _viewers)
        if (viewer)
            open.append(viewer);
    return open;
}

void OVSDocumentController::viewerDidClose()
{
    // Qt clears QPointers before it emits destroyed, so the viewer that just went is already null
    // here.
    _viewers.removeIf([](const QPointer<QWidget> &viewer) { return viewer.isNull(); });
    // The last window gone: the start window keeps the application reachable.
    if (!terminating && documents().isEmpty() && _viewers.isEmpty())
        showStartWindow();
}

QStringList OVSDocumentController::recentDocumentPaths() const
{
    return UserDefaults::standard().stringListForKey(kRecentKey);
}

void OVSDocumentController::noteNewRecentDocument(const QString &path)
{
    QStringList recent = recentDocumentPaths();
    // Removing before prepending keeps a path from appearing twice: noting C in A, B, C gives C,
    // A, B.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kMaximumRecentDocuments)
        recent.removeLast();
    UserDefaults::standard().setStringList(kRecentKey, recent);
    UserDefaults::standard().synchronize();
}

void OVSDocumentController::clearRecentDocuments()
{
    UserDefaults::standard().removeObjectForKey(kRecentKey);
    UserDefaults::standard().synchronize();
    // Showing again rebuilds the list on screen; a hidden window stays hidden.
    if (_startWindow && _startWindow->isVisible())
        actionShowStartWindow();
}

void OVSDocumentController::actionOpenDocument()
{
    const QStringList recent = recentDocumentPaths();
    const QString start = recent.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              : QFileInfo(recent.first()).absolutePath();
    auto *dialog = new OpenPanel(start);
    Sheet::connectAnswer(dialog, &OpenPanel::chosen, this,
                         [this](const QString &path) { openChosen(path); });
    dialog->open();
}

// A folder counts as ordinary, and is converted, only if it has neither the package name nor
// kStudioData inside. Files and everything else go on to opening.
void OVSDocumentController::openChosen(const QString &path)
{
    const QFileInfo chosen(path);
    if (chosen.isDir() && !isAlbumPackageName(path) &&
        !QFileInfo::exists(AlbumPackage::pathIn(path, AlbumPackage::kStudioData))) {
        albumCreation().convertFolderAt(path);
        return;
    }
    openDocumentWithContentsOfFile(path, true);
}

void OVSDocumentController::actionNewDocument()
{
    albumCreation().newDocument();
}

#include "OVSDocumentControllerDocuments.moc"
