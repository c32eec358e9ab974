/*
 * Lets the user pick one album of an iPhoto library and turns it into lists of photos to import.
 * initWindow() reads the library on the worker into a shared result, which the completion callback
 * copies into the window before it fills the table. doContinue() resolves the selected album's
 * photos and then ends the sheet, after which the getters hand out paths, texts and keywords. A
 * table row number doubles as the index into the album list, so the rows must stay in library
 * order.
 */
#include "app/import/IPhotoWindow.h"

#include "app/document/OVSDocument.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "store/ui/BackgroundView.h"

#include <QHeaderView>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column identifiers name the record value each column shows.
const char *const kColumns[] = {"NAME", "PHOTOS"};

} // namespace

IPhotoWindow::IPhotoWindow(OVSDocument *document, QWidget *window)
    : Sheet(window), document(document), worker(std::make_unique<Worker>())
{
    setObjectName(QStringLiteral("IPhotoWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("ImportIPhotoLibrary")));
    auto *layout = new QVBoxLayout(this);
    tableIPhotoAlbum = new QTableWidget(0, 2, this);
    tableIPhotoAlbum->setObjectName(QStringLiteral("tableIPhotoAlbum"));
    tableIPhotoAlbum->setHorizontalHeaderLabels(
        {LocalizedString(QStringLiteral("IPhotoAlbumName")),
         LocalizedString(QStringLiteral("IPhotoPhotoCount"))});
    // A click on either cell selects the whole row, and one row at most, because the import takes
    // a single album.
    tableIPhotoAlbum->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableIPhotoAlbum->setSelectionMode(QAbstractItemView::SingleSelection);
    tableIPhotoAlbum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableIPhotoAlbum->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableIPhotoAlbum->verticalHeader()->hide();
    layout->addWidget(tableIPhotoAlbum, 1);
    progressIndicator = new QProgressBar(this);
    progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    layout->addWidget(progressIndicator);
    layout->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonContinue,
                                                 "buttonContinue", "Continue"));
    connect(buttonContinue, &QPushButton::clicked, this, &IPhotoWindow::doContinue);
    connect(buttonCancel, &QPushButton::clicked, this, &IPhotoWindow::doCancel);
    resize(420, 320);
    // Comes last because it resets the progress bar, which must exist by then.
    awakeFromNib();
}

// Left to the implicit destruction, members would go in reverse order of declaration, the library
// and the lists before the worker.
IPhotoWindow::~IPhotoWindow()
{
    // The read fills this window's library: it ends while the window still exists.
    worker.reset();
}

void IPhotoWindow::awakeFromNib()
{
    _arrayIPhotoAlbum.clear();
    _arrayIPhotos.clear();
    SetSheetBackground(this);
    hideProgressIndicator();
}

void IPhotoWindow::showProgressIndicator()
{
    // An empty range makes QProgressBar show a busy state; repaint() draws it at once, since
    // doContinue() blocks the event loop right afterwards.
    progressIndicator->setRange(0, 0);
    progressIndicator->repaint();
}

void IPhotoWindow::hideProgressIndicator()
{
    progressIndicator->setRange(0, 1);
    progressIndicator->setValue(0);
    progressIndicator->repaint();
}

bool IPhotoWindow::isReading() const
{
    return worker->isRunning();
}

void IPhotoWindow::initWindow(const QString &folder,
                              std::function<void(IPhotoLibrary::Status)> done)
{
    _arrayIPhotoAlbum.clear();
    _arrayIPhotos.clear();
    _leftOut.clear();
    library = IPhotoLibrary();
    fillTable();
    buttonContinue->setEnabled(false);
    showProgressIndicator();
    // Both lambdas share this object, so the job never writes to the window's own library, which
    // changes only in the callback.
    auto read = std::make_shared<IPhotoLibrary>();
    const bool started = worker->startJob(
        this,
        [read, folder](const QVariant &, Worker &) {
            *read = IPhotoLibrary::read(folder);
            return QVariant();
        },
        QVariant(),
        [this, read, done](const QVariant &) {
            library = *read;
            _arrayIPhotoAlbum = library.albums();
            fillTable();
            hideProgressIndicator();
            // Enabled whatever the status; with no row to select, Continue simply yields no
            // photos.
            buttonContinue->setEnabled(true);
            if (done)
                done(library.status());
        });
    // Without a started job the callback never comes, so done is called here, before initWindow()
    // returns.
    if (!started && done)
        done(IPhotoLibrary::Status::NotFound);
}

void IPhotoWindow::fillTable()
{
    tableIPhotoAlbum->clearContents();
    tableIPhotoAlbum->setRowCount(int(_arrayIPhotoAlbum.size()));
    for (int row = 0; row < _arrayIPhotoAlbum.size(); ++row) {
        const IPhotoAlbumRecord &album = _arrayIPhotoAlbum[row];
        for (int column = 0; column < 2; ++column) {
            const bool name = QLatin1String(kColumns[column]) == QLatin1String("NAME");
            tableIPhotoAlbum->setItem(row, column,
                                      new QTableWidgetItem(name ? album.NAME : album.PHOTOS));
        }
    }
}

void IPhotoWindow::doContinue()
{
    // The photo paths are looked up on disk in this thread, and the lists are complete before the
    // sheet ends. It ends with OK even when no album was selected.
    showProgressIndicator();
    importIPhotoLibrary();
    hideProgressIndicator();
    endSheet(Sheet::OK);
}

void IPhotoWindow::doCancel()
{
    endSheet(Sheet::Cancel);
}

void IPhotoWindow::importIPhotoLibrary()
{
    // Cleared first, so a call without a selection leaves both lists empty.
    _arrayIPhotos.clear();
    _leftOut.clear();
    const QList<QTableWidgetItem *> selected = tableIPhotoAlbum->selectedItems();
    if (selected.isEmpty())
        return;
    // Of five keys, one absent from the photo list and one pointing outside the library, three
    // become records, one path lands in _leftOut and the absent key shows up in neither.
    _arrayIPhotos = library.photosOfAlbum(selected.first()->row(), &_leftOut);
}

QStringList IPhotoWindow::iPhotoAlbumInfo() const
{
    const QList<QTableWidgetItem *> selected = tableIPhotoAlbum->selectedItems();
    if (selected.isEmpty())
        return {};
    // Follows the current selection, not the last import; value() gives an empty record for a row
    // out of range.
    return _arrayIPhotoAlbum.value(selected.first()->row()).KEYWORDS;
}

QList<QMap<QString, QString>> IPhotoWindow::iPhotoInfo() const
{
    // Entry i belongs to the same photo as entry i of iPhotoPath(), as both walk _arrayIPhotos in
    // order. Keywords "Sea" and "Sun" arrive as "Sea;Sun;".
    QList<QMap<QString, QString>> info;
    for (const IPhotoPhotoRecord &photo : _arrayIPhotos)
        info.append({{QStringLiteral("Description"), photo.Description},
                     {QStringLiteral("Keywords"), photo.Keywords}});
    return info;
}

QStringList IPhotoWindow::iPhotoPath() const
{
    QStringList paths;
    for (const IPhotoPhotoRecord &photo : _arrayIPhotos)
        paths.append(photo.Path);
    return paths;
}
