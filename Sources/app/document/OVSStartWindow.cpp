/*
 * Builds the home window in the constructor and refills its two-column table whenever
 * refreshRecentAlbumList is called. That method turns the controller's paths into records, adds
 * one model row per record in the same order, and passes a copy of the records to a Worker that
 * decodes the covers. The record list and the model share row numbers, so a selected row is opened
 * by index and a finished cover is put back by index. The static helpers work out titles, sizes,
 * position and whether to show from their arguments alone. An info cell factory must be registered
 * before the window is constructed, because it is asked for a cell only there.
 */
#include "app/document/OVSStartWindow.h"

#include "app/document/AlbumCreation.h"
#include "app/document/ApplicationCommands.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/AlbumSummary.h"
#include "platform/PackageImageReader.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/Worker.h"
#include "store/CommonFunctions.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"

#include <QCheckBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAutoShowKey = QStringLiteral("StartWindow.AutoShow");

OVSStartWindow::CellFactory &infoCellFactory()
{
    // A function-local static is constructed on first use, so a factory can be registered without
    // depending on the order in which globals are initialised.
    static OVSStartWindow::CellFactory factory;
    return factory;
}

enum Column { kColumnInfo = 0, kColumnOpen = 1 };

} // namespace

void OVSStartWindow::registerInfoCell(CellFactory factory)
{
    infoCellFactory() = std::move(factory);
}

OVSStartWindow::OVSStartWindow(OVSDocumentController *controller)
    : QWidget(nullptr, Qt::Window), controller(controller)
{
    setObjectName(QStringLiteral("startWindow"));
    setWindowTitle(GetApplicationDisplayName());

    auto *layout = new QVBoxLayout(this);
    tableRecentAlbumList = new QTableView(this);
    tableRecentAlbumList->setObjectName(QStringLiteral("tableRecentAlbumList"));
    model = new QStandardItemModel(0, 2, this);
    tableRecentAlbumList->setModel(model);
    tableRecentAlbumList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableRecentAlbumList->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableRecentAlbumList->setSelectionMode(QAbstractItemView::SingleSelection);
    tableRecentAlbumList->setShowGrid(false);
    tableRecentAlbumList->horizontalHeader()->hide();
    tableRecentAlbumList->verticalHeader()->hide();
    tableRecentAlbumList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableRecentAlbumList->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tableRecentAlbumList->horizontalHeader()->setSectionResizeMode(kColumnInfo,
                                                                   QHeaderView::Stretch);
    tableRecentAlbumList->horizontalHeader()->setSectionResizeMode(kColumnOpen, QHeaderView::Fixed);
    tableRecentAlbumList->horizontalHeader()->resizeSection(kColumnOpen, 40);
    tableRecentAlbumList->setIconSize(QSize(kImageSide, kImageSide));
    // Without a factory, or when it returns null, the table keeps its default delegate. The table
    // is passed as the parent because a view does not take ownership of a delegate set for a
    // column.
    if (infoCellFactory())
        if (QAbstractItemDelegate *cell = infoCellFactory()(tableRecentAlbumList))
            tableRecentAlbumList->setItemDelegateForColumn(kColumnInfo, cell);
    connect(tableRecentAlbumList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                const QModelIndexList rows = tableRecentAlbumList->selectionModel()->selectedRows();
                // Clearing the selection emits this signal too. The rows are then empty and
                // nothing is opened, so the clearSelection call at the end of openRecentAlbumAtRow
                // does not start a second open.
                if (!rows.isEmpty())
                    openRecentAlbumAtRow(rows.first().row());
            });

    labelNoRecentAlbum = new QLabel(LocalizedString(QStringLiteral("NoRecentAlbum")), this);
    labelNoRecentAlbum->setObjectName(QStringLiteral("labelNoRecentAlbum"));
    labelNoRecentAlbum->setAlignment(Qt::AlignCenter);
    layout->addWidget(labelNoRecentAlbum);
    layout->addWidget(tableRecentAlbumList, 1);

    auto *buttons = new QHBoxLayout;
    // Takes the text key, the object name and the click action. The connection uses this window as
    // its context, so it ends with the window.
    auto addButton = [&](const char *key, const char *name, auto action) {
        auto *button = new QPushButton(LocalizedString(QLatin1String(key)), this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    addButton("OpenAlbum", "buttonOpen", [this] { actionOpenAlbum(); });
    // The constructor's parameter has the same name as the member. These lambdas capture only this
    // and reach the member through it, as they run long after the parameter is gone.
    addButton("NewAlbum", "buttonNew", [this] { this->controller->albumCreation().newDocument(); });
    addButton("ConvertFolderToAlbumTitle", "buttonConvert",
              [this] { this->controller->albumCreation().convertFolderToAlbum(); });
    addButton("ImportFromCamera", "buttonCameraImport",
              [this] { this->controller->albumCreation().actionCameraImportToAlbum(); });
    addButton("GlobalSearch", "buttonGlobalSearch",
              [this] { this->controller->actionGlobalSearch(); });
    addButton("Preferences", "buttonOptions",
              [this] { this->controller->services().actionPreference(); });
    addButton("KnowOrvoServer", "buttonKnowServer",
              [this] { this->controller->services().actionOrvoServerInfo(); });
    addButton("Quit", "buttonQuit", [this] { this->controller->terminate(); });
    auto *more = new QToolButton(this);
    more->setObjectName(QStringLiteral("buttonMore"));
    more->setText(LocalizedString(QStringLiteral("MenuHelp")));
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    ApplicationCommands &commands = controller->commands();
    commands.addHelpCommands(menu);
    menu->addSeparator();
    menu->addAction(commands.action("SiteManager"));
    menu->addAction(commands.action("GPSSetup"));
    menu->addAction(commands.action("ClearRecentAlbums"));
    menu->addSeparator();
    menu->addAction(commands.action("Quit"));
    // The window has no menu bar: its shortcuts work through the window itself.
    for (const char *key : {"NewAlbum", "OpenAlbum", "Quit", "Preferences"})
        addAction(commands.action(key));
    more->setMenu(menu);
    buttons->addWidget(more);
    layout->addLayout(buttons);

    checkAutoShow = new QCheckBox(LocalizedString(QStringLiteral("StartWindowAutoShow")), this);
    checkAutoShow->setObjectName(QStringLiteral("checkAutoShow"));
    // The stored value is applied before toggled is connected, so merely building the window does
    // not write the setting back.
    checkAutoShow->setChecked(UserDefaults::standard().boolForKey(kAutoShowKey, true));
    connect(checkAutoShow, &QCheckBox::toggled, this, [](bool on) {
        UserDefaults::standard().setBool(kAutoShowKey, on);
        UserDefaults::standard().synchronize();
    });
    layout->addWidget(checkAutoShow);
    resize(720, 460);
}

RecentAlbumRecord OVSStartWindow::recordForAlbum(const QString &packagePath)
{
    RecentAlbumRecord record;
    record.path = packagePath;
    const std::optional<AlbumSummary> summary = ReadAlbumSummary(
        {packagePath, packagePath + QLatin1Char('/') + QLatin1String(AlbumPackage::kStudioPlist)});
    // An unreadable summary still gives a usable record: the path is set, the count stays 0 and
    // there is no cover, so the album is listed with its plain icon.
    if (!summary)
        return record;
    record.itemCount = summary->itemCount;
    // A cover name that would leave the thumbnail folder counts as no cover.
    QString cover = IsSinglePathComponent(summary->coverFile) ? summary->coverFile : QString();
    // Item 1 stands in when the album has no usable cover name. Its name must pass the same
    // single-component test before it becomes part of a path.
    if (cover.isEmpty() && summary->itemCount > 0 && IsSinglePathComponent(summary->firstItemFile))
        cover = summary->firstItemFile;
    if (!cover.isEmpty())
        record.coverFile = packagePath + QLatin1Char('/') +
                           QLatin1String(AlbumPackage::kSizeThumbnail) + QLatin1Char('/') +
                           JpegFileName(cover);
    return record;
}

QString OVSStartWindow::titleForRecord(const RecentAlbumRecord &record)
{
    // cleanPath drops a trailing slash, which would otherwise make fileName() empty.
    const QString name = QFileInfo(QDir::cleanPath(record.path)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut: "Trip.May.abc" gives "Trip.May". A dot at position 0 does
    // not count, so ".abc" keeps its whole name.
    return dot > 0 ? name.left(dot) : name;
}

QString OVSStartWindow::infoForRecord(const RecentAlbumRecord &record)
{
    // A count of 0 covers both an empty album and one whose summary could not be read, so the path
    // is shown alone instead of with "(0)".
    if (record.itemCount > 0)
        return record.path + QStringLiteral(" (") + QString::number(record.itemCount) +
               QLatin1Char(')');
    return record.path;
}

QSize OVSStartWindow::fitIntoSquare(const QSize &size, int side)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QSize();
    // The longer side becomes side and the other follows in proportion: 4000 x 3000 with side 64
    // gives 64 x 48, and a small 32 x 16 is enlarged to 64 x 32. The 64-bit product avoids
    // overflow, and qMax keeps a very flat picture at least 1 pixel high: 10000 x 10 would
    // otherwise give height 0.
    if (size.width() >= size.height())
        return QSize(side, qMax(1, int(qint64(size.height()) * side / size.width())));
    return QSize(qMax(1, int(qint64(size.width()) * side / size.height())), side);
}

QPoint OVSStartWindow::placement(const QSize &screen, const QSize &window)
{
    const int x = int((screen.width() - window.width()) * 0.5);
    // Of the free height, 60 percent goes below the window. On a 1000 high screen a 500 high
    // window has 300 below it and 200 above, while exact centring would give 250 each. The return
    // line turns the distance from the bottom into Qt's distance from the top.
    const int yFromBottom = int((screen.height() - window.height()) * 0.6);
    return QPoint(x, screen.height() - window.height() - yFromBottom);
}

bool OVSStartWindow::shouldShow(ShowRequest request, bool autoShow, int openDocuments,
                                bool globalSearchVisible)
{
    switch (request) {
    case ShowRequest::Always:
        return true;
    case ShowRequest::OnActivationOrAlbumClose:
        // One open document is still accepted here, but not after the global search closes. With
        // auto-show on and one document open, this case is true unless the global search is
        // visible, and the next case is false.
        return autoShow && openDocuments <= 1 && !globalSearchVisible;
    case ShowRequest::OnGlobalSearchClose:
        return autoShow && openDocuments == 0;
    }
    return false;
}

bool OVSStartWindow::isAutoShow() const
{
    return checkAutoShow->isChecked();
}

void OVSStartWindow::setAutoShow(bool on)
{
    // A change of state emits toggled, and the handler connected in the constructor then stores
    // the setting.
    checkAutoShow->setChecked(on);
}

QImage OVSStartWindow::coverForRecord(const RecentAlbumRecord &record)
{
    if (record.coverFile.isEmpty())
        return QImage();
    PackageImageReader reader({record.path, record.coverFile});
    const QSize size = reader.size();
    // The scaled size has to be set before read(), so that the picture comes out already fitted to
    // the square. When the size is unknown it is read unscaled.
    if (size.isValid())
        reader.reader().setScaledSize(fitIntoSquare(size));
    return reader.read();
}

void OVSStartWindow::refreshRecentAlbumList()
{
    // Records and rows are emptied and refilled together, as openRecentAlbumAtRow uses a table row
    // as an index into the records.
    _arrayRecentAlbums.clear();
    model->removeRows(0, model->rowCount());
    for (const QString &path : controller->recentDocumentPaths())
        _arrayRecentAlbums.append(recordForAlbum(path));

    labelNoRecentAlbum->hide();
    const QIcon arrow = style()->standardIcon(QStyle::SP_ArrowRight);
    QFileIconProvider icons;
    for (const RecentAlbumRecord &record : std::as_const(_arrayRecentAlbums)) {
        auto *info = new QStandardItem(titleForRecord(record));
        info->setData(infoForRecord(record), kInfoRole);
        info->setData(icons.icon(QFileInfo(record.path)).pixmap(kImageSide, kImageSide),
                      Qt::DecorationRole);
        info->setToolTip(record.path);
        auto *open = new QStandardItem;
        open->setData(arrow.pixmap(24, 24), Qt::DecorationRole);
        model->appendRow({info, open});
    }
    labelNoRecentAlbum->setVisible(model->rowCount() == 0);
    // Started last, because the finished covers are written into rows that must already exist.
    readCovers();
}

void OVSStartWindow::readCovers()
{
    // Cancelling stops the old job between two covers, but its result may still arrive. Each
    // refresh therefore gets a new number, and a result carrying an older one is dropped.
    const int round = ++coverRound;
    if (coverReader) {
        coverReader->cancel();
        coverReader->deleteLater();
    }
    coverReader = new Worker(this);
    // The job captures this copy by value, since the member list can be rebuilt on the main thread
    // while the worker is reading.
    const QList<RecentAlbumRecord> records = _arrayRecentAlbums;
    coverReader->startJob(
        this,
        [records](const QVariant &, Worker &worker) {
            QVariantList covers;
            for (const RecentAlbumRecord &record : records) {
                if (worker.isCancelled())
                    break;
                // A cover that cannot be read is appended as a null image, so that position n in
                // the result still belongs to row n.
                covers.append(coverForRecord(record));
            }
            return QVariant(covers);
        },
        {},
        [this, round](const QVariant &result) {
            if (round != coverRound)
                return;
            const QVariantList covers = result.toList();
            // A cancelled job returns fewer covers than there are records, so the loop ends at the
            // shorter of the two. Rows with a null cover keep their plain icon.
            for (qsizetype row = 0; row < covers.size() && row < model->rowCount(); ++row) {
                const QImage cover = covers[row].value<QImage>();
                if (!cover.isNull())
                    model->item(int(row), kColumnInfo)
                        ->setData(QPixmap::fromImage(cover), Qt::DecorationRole);
            }
        });
}

bool OVSStartWindow::isReadingCovers() const
{
    return coverReader && coverReader->isRunning();
}

void OVSStartWindow::center()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = screen->geometry();
    // placement() counts from 0,0, so the screen's own origin is added. On a second screen
    // starting at x 1920, an offset of 440 becomes 2360. frameGeometry includes the title bar and
    // borders.
    move(frame.topLeft() + placement(frame.size(), frameGeometry().size()));
}

void OVSStartWindow::openRecentAlbumAtRow(int row)
{
    // A row outside the list gives an empty path: nothing is opened, but the selection is still
    // cleared.
    const QString path =
        row >= 0 && row < _arrayRecentAlbums.size() ? _arrayRecentAlbums[row].path : QString();
    if (!path.isEmpty())
        controller->openDocumentWithContentsOfFile(path, true);
    // The controller may have rebuilt the list meanwhile; clear whatever is selected now.
    if (tableRecentAlbumList)
        tableRecentAlbumList->clearSelection();
}

void OVSStartWindow::actionOpenAlbum()
{
    controller->actionOpenDocument();
    tableRecentAlbumList->clearSelection();
}
