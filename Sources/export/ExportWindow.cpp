/*
 * Runs one sheet in two roles, album export and web synchronisation, with bIsWebSync choosing the
 * wording, the tabs and whether server settings are stored. The sheet is made once for an album
 * window and filled from the album's record by awakeFromNib(); initWindowForWebSync() then adapts
 * it before each showing. The controls hold the choices until actionDoContinue() checks them,
 * copies them into _arguments, saves these and passes them to the document. The connection test
 * reads the fields directly, runs as a Worker job and returns through connectionTestEnded(). While
 * it runs, neither a second test nor the export can start.
 */
#include "export/ExportWindow.h"

#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "export/AlbumExportServices.h"
#include "export/OVSAlbumExporter.h"
#include "export/WebSyncHttpJob.h"
#include "platform/PackageImageReader.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"
#include "publish/FTPLoginManager.h"
#include "publish/HTTPEngine.h"
#include "publish/RecentServerSettings.h"
#include "publish/ServerLoginForm.h"
#include "publish/ftp/FTPEngine.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"
#include "store/MD5.h"
#include "store/ui/AlertSheets.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

// A text without the placeholder comes back unchanged, and the value is then not shown.
QString format(const char *key, const QString &value)
{
    return text(key).replace(QLatin1String("%@"), value);
}

// The wording of the two forms: the synchronisation's key, then the album export's.
struct Wording
{
    const char *sync;
    const char *albumExport;
};
constexpr Wording kTitle{"WebSync", "AlbumExport"};
constexpr Wording kResizeNote{"ResizeNoteForWebSync", "ResizeNoteForAlbumExport"};
// The index is also the radio button's id, and that id is stored as lExportRange. A new order here
// would change what existing records mean.
constexpr Wording kRangeCells[3] = {{"UploadAllPhotos", "ExportAllPhotos"},
                                    {"UploadStarPhotos", "ExportStarPhotos"},
                                    {"UploadSpecificPhotos", "ExportSpecificPhotos"}};
constexpr Wording kKeepOriginal{"KeepOriginalForWebSync", "KeepOriginalForAlbumExport"};
constexpr Wording kOnlySelected{"OnlyUploadSelected", "OnlyExportSelected"};
constexpr Wording kOnlyNoted{"OnlyUploadNoted", "OnlyExportNoted"};
constexpr Wording kButtonOK{"Synchronize!", "Export!"};
constexpr Wording kButtonTip{"TipSynchronize!", "TipExport!"};

// The order is thumbnail, preview, standard, full. awakeFromNib() and actionDoContinue() address
// _checkSizes by the same positions, so all three places must change together. The same holds for
// kPlaceKeys and _checkPlaces.
constexpr const char *kSizeKeys[4] = {"SizeThumbnail", "SizePreview", "SizeStandard", "SizeFull"};
constexpr const char *kPlaceKeys[5] = {"WatermarkAtLeftTop", "WatermarkAtLeftBottom",
                                       "WatermarkAtRightTop", "WatermarkAtRightBottom",
                                       "WatermarkAtCenter"};
// Must match the order of the addTab() calls in buildControls(): photos 0, sizes 1, server 2,
// watermark 3.
constexpr int kServerTabIndex = 2;

// What a connection test found; the alert's key and whether it is an error.
enum class TestOutcome {
    // Each value needs a row in kOutcomeAlerts; a value without one would end the test with no
    // alert at all.
    ServerNotReady,
    ServerInvalid,
    AlbumExists,
    ServerReady,
    ProNotReady,
    ProReady,
    ProWrongLogin,
    ProNoPermission,
    ProInvalid
};
struct OutcomeAlert
{
    // error picks between the error and the information alert. withClientError says that the text
    // has a placeholder for the FTP engine's own message.
    TestOutcome outcome;
    const char *key;
    bool error;
    bool withClientError;
};
// Rows are found by their outcome and not by position, so their order is free. An album that
// already exists on the server is news and not an error, hence its false.
constexpr OutcomeAlert kOutcomeAlerts[] = {
    {TestOutcome::ServerNotReady, "MessageServerIsNotReady", true, true},
    {TestOutcome::ServerInvalid, "MessageServerIsInvalid", true, true},
    {TestOutcome::AlbumExists, "MessageAlbumExistsOnServer", false, false},
    {TestOutcome::ServerReady, "MessageServerIsReady", false, false},
    {TestOutcome::ProNotReady, "MessageProServerIsNotReady", true, false},
    {TestOutcome::ProReady, "MessageProServerIsReady", false, false},
    {TestOutcome::ProWrongLogin, "MessageInvaildUserNameOrPassword", true, false},
    {TestOutcome::ProNoPermission, "MessageNoPermissionToEditThisAlbum", true, false},
    {TestOutcome::ProInvalid, "MessageProServerIsInvalid", true, false},
};

// Packs the result into two values, the kind as an integer and the engine's message, which
// connectionTestEnded() unpacks in the same order. The message is empty for outcomes that have
// none.
QVariant outcome(TestOutcome kind, const QString &clientError = {})
{
    return QVariantList{int(kind), clientError};
}

// Holds copies of all the FTP test needs, taken from the fields before the job starts, so that the
// job never touches a widget.
struct FTPTest
{
    QString address, login, password, folder, identification;
    quint16 port;
    int timeoutMs;
};

// Walks down to the album one step at a time. With folder "web" and identification "42" it enters
// web, then data, and asks there for 42.data/album.plist. Finding that file means that the album
// has been put on the server before.
QVariant runFTPTest(const FTPTest &test)
{
    FTPEngine ftp;
    // A timeout of zero or less leaves the engine's own setting in place.
    if (test.timeoutMs > 0)
        ftp.setTimeoutMilliseconds(test.timeoutMs);
    if (!ftp.connectToServerPortUserPassword(test.address, test.port, test.login, test.password))
        return outcome(TestOutcome::ServerNotReady, ftp.getLastErrorString());
    // Each step needs the one before it, so a failure makes the later flags false without another
    // request to the server.
    const bool inFolder = ftp.changeDirectory(test.folder);
    const bool inData = inFolder && ftp.changeDirectory(QStringLiteral("data"));
    const bool exists =
        inData && ftp.fileExists(test.identification + QStringLiteral(".data/album.plist"));
    // Kept before disconnecting, because a failure there would bring its own message in place of
    // the one that explains the missing folder.
    const QString error = ftp.getLastErrorString();
    // A failed disconnect outranks what was found: even with both folders present the server
    // counts as not ready.
    if (!ftp.disconnect())
        return outcome(TestOutcome::ServerNotReady, ftp.getLastErrorString());
    // The outer folder is tested first, because inData is false as well when that folder is
    // missing. Without this order a wrong folder would be reported as a server without its data
    // folder.
    if (!inFolder)
        return outcome(TestOutcome::ServerNotReady, error);
    if (!inData)
        return outcome(TestOutcome::ServerInvalid, error);
    return outcome(exists ? TestOutcome::AlbumExists : TestOutcome::ServerReady);
}

// Posts the login and reads the reply as a data list. No usable reply means not ready, codes 0, 1
// and 2 have their own outcomes, and any other code counts as an invalid server.
QVariant runHTTPTest(const QString &url, const HTTPEngine::Parameters &parameters)
{
    const std::unique_ptr<DataListHandle> reply =
        HTTPEngine::createDataListWithData(HTTPEngine::post(url, parameters));
    if (!reply)
        return outcome(TestOutcome::ProNotReady);
    const QString code = reply->getHead(QStringLiteral("ErrorCode"));
    if (code == QLatin1String("0"))
        return outcome(TestOutcome::ProReady);
    if (code == QLatin1String("1"))
        return outcome(TestOutcome::ProWrongLogin);
    if (code == QLatin1String("2"))
        return outcome(TestOutcome::ProNoPermission);
    return outcome(TestOutcome::ProInvalid);
}

// Spaces around the number are ignored, so " 800 " gives 800. An empty field or "80x" gives 0.
int standardSize(const QLineEdit *field)
{
    bool ok = false;
    const int value = field->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Picture data in the drop wins over files. Among files the first one that can be read is used and
// the others are passed over; a null image means that nothing was usable.
QImage imageFromMime(const QMimeData *mime)
{
    if (!mime)
        return {};
    if (mime->hasImage())
        return qvariant_cast<QImage>(mime->imageData());
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // A pipe or a device dropped here is refused at once rather than waited on.
        const QImage image = PackageImageReader(url.toLocalFile()).read();
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace

// Only the controls are made here. They get their values from awakeFromNib(), which of() calls
// right after construction.
ExportWindow::ExportWindow(OVSDocument *document, QWidget *parent)
    : Sheet(parent), document(document), testWorker(new Worker(this))
{
    buildControls();
}

void ExportWindow::install()
{
    // Both kinds are served by the same sheet object. The flag is captured by value, so each
    // runner keeps its own role after the loop has ended.
    for (const bool webSync : {false, true}) {
        AlbumExportServices::registerSheet(
            webSync ? ExportServices::Sheet::WebSync : ExportServices::Sheet::AlbumExport,
            [webSync](OVSDocument &document, std::function<void(int)> end) {
                ExportWindow *sheet = ExportWindow::of(document);
                // Without a window there is nothing to show, so the caller is told Cancel at once
                // and does not wait for an answer that never comes.
                if (!sheet) {
                    if (end)
                        end(Sheet::Cancel);
                    return;
                }
                // Must come before the sheet is shown, since it sets the wording, the tabs and the
                // defaults for this role.
                sheet->initWindowForWebSync(webSync);
                sheet->beginSheet(document.docWindow(), std::move(end));
            });
    }
}

// Gives the window's existing sheet or makes it. The sheet is a child of the album window, which
// therefore owns and deletes it. Null comes back only when the document has no window.
ExportWindow *ExportWindow::of(OVSDocument &document)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return nullptr;
    if (auto *found = window->findChild<ExportWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    auto *sheet = new ExportWindow(&document, window);
    // Only a new sheet is filled from the record. One found above skips this and so keeps what the
    // user chose last time.
    sheet->awakeFromNib();
    return sheet;
}

// Reading in awakeFromNib() and writing in writeWatermark() both take the path from here, so they
// cannot drift apart.
QString ExportWindow::watermarkPath(const QString &albumPath)
{
    return albumPath + QStringLiteral("/studio.data/watermark.tif");
}

void ExportWindow::buildControls()
{
    // A drop is accepted anywhere on the sheet and on any tab, not just on the watermark's well.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    _tab = new QTabWidget(this);
    _tab->addTab(buildRangeTab(), text("ExportTabPhotos"));
    _tab->addTab(buildSizesTab(), text("ExportTabSizes"));
    _tab->addTab(buildServerTab(), text("ExportTabServer"));
    _tab->addTab(buildWatermarkTab(), text("ExportTabWatermark"));
    layout->addWidget(_tab);

    auto *buttons = new QHBoxLayout;
    _labelButtonTip = new QLabel(this);
    _labelButtonTip->setWordWrap(true);
    buttons->addWidget(_labelButtonTip, 1);
    _buttonCancel = new QPushButton(text("Cancel"), this);
    // Made without a title because the wording depends on the role; applyWording() supplies it, as
    // it does for the range tab.
    _buttonOK = new QPushButton(this);
    _buttonOK->setDefault(true);
    buttons->addWidget(_buttonCancel);
    buttons->addWidget(_buttonOK);
    layout->addLayout(buttons);
    connect(_buttonCancel, &QPushButton::clicked, this, &ExportWindow::actionDoCancel);
    connect(_buttonOK, &QPushButton::clicked, this, &ExportWindow::actionDoContinue);
}

QWidget *ExportWindow::buildRangeTab()
{
    // The page has no parent yet; addTab() in buildControls() takes ownership of it. The other
    // tabs' pages work the same way.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    _matrixExportOptions = new QButtonGroup(page);
    // The tag becomes the button's id in the group, so checkedId() later gives the range as 0, 1
    // or 2.
    for (int tag = 0; tag < 3; ++tag) {
        _rangeCells[tag] = new QRadioButton(page);
        _matrixExportOptions->addButton(_rangeCells[tag], tag);
        layout->addWidget(_rangeCells[tag]);
    }
    _checkExportSelected = new QCheckBox(page);
    _checkExportNoted = new QCheckBox(page);
    for (QCheckBox *box : {_checkExportSelected, _checkExportNoted}) {
        box->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(box);
    }
    _checkForceUpdateAll = new QCheckBox(text("ForceUpdateAll"), page);
    layout->addSpacing(12);
    layout->addWidget(_checkForceUpdateAll);
    layout->addStretch();
    return page;
}

QWidget *ExportWindow::buildSizesTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    for (int n = 0; n < 4; ++n) {
        // The fourth box gets its final text from applyWording(), since it differs between the two
        // roles.
        _checkSizes[n] = new QCheckBox(text(kSizeKeys[n]), page);
        layout->addWidget(_checkSizes[n]);
    }
    auto *box = new QHBoxLayout;
    // Both fields accept any text; it is parsed and checked when the user presses the OK button.
    _fieldWidth = new QLineEdit(page);
    _fieldHeight = new QLineEdit(page);
    box->addWidget(new QLabel(text("StandardSize"), page));
    box->addWidget(_fieldWidth);
    box->addWidget(new QLabel(QStringLiteral("×"), page));
    box->addWidget(_fieldHeight);
    box->addStretch();
    layout->addLayout(box);
    _labelResizeNote = new QLabel(page);
    _labelResizeNote->setWordWrap(true);
    layout->addWidget(_labelResizeNote);
    layout->addStretch();
    return page;
}

QWidget *ExportWindow::buildServerTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The form makes the login fields, and the pointers taken from it below are just shortcuts.
    // Its callback, like the text signals below, keeps the shown package path in step with the
    // fields.
    serverLogin = new ServerLoginForm(this, [this] { updateFTPURL(); });
    layout->addWidget(serverLogin);
    _matrixServerMode = serverLogin->matrixServerMode();
    _tabServer = serverLogin->tabServer();
    _ftpLoginManager = serverLogin->ftpLoginManager();
    // The order is address, login, password, folder. The HTTP fields follow the same order without
    // the folder. Loading, testing and storing rely on these positions.
    for (int n = 0; n < 4; ++n) {
        _fieldsFTP[n] = serverLogin->ftpField(n);
        connect(_fieldsFTP[n], &QLineEdit::textChanged, this, &ExportWindow::updateFTPURL);
    }
    for (int n = 0; n < 3; ++n)
        _fieldsHTTP[n] = serverLogin->httpField(n);
    // updateFTPURL() writes to this label and the fields are already connected to it, so no field
    // may receive text before this line.
    _labelPackagePath = new QLabel(page);
    _labelPackagePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serverLogin->ftpForm()->insertRow(4, text("PackagePath"), _labelPackagePath);

    auto *test = new QHBoxLayout;
    _buttonTest = new QPushButton(text("ConnectionTest"), page);
    _progressIndicator = new QProgressBar(page);
    // A range of 0 to 0 turns the bar into a busy indicator, as the length of a test isn't known
    // beforehand.
    _progressIndicator->setRange(0, 0);
    _progressIndicator->setMaximumWidth(120);
    _progressIndicator->hide();
    test->addWidget(_buttonTest);
    test->addWidget(_progressIndicator);
    test->addStretch();
    layout->addLayout(test);
    layout->addStretch();
    connect(_buttonTest, &QPushButton::clicked, this, &ExportWindow::actionDoConnectionTest);
    return page;
}

QWidget *ExportWindow::buildWatermarkTab()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    auto *well = new QVBoxLayout;
    _maskImageView = new QLabel(page);
    // The fixed size matters to setMaskImage(), which scales the picture to fit inside it.
    _maskImageView->setFixedSize(160, 120);
    _maskImageView->setFrameShape(QFrame::StyledPanel);
    _maskImageView->setAlignment(Qt::AlignCenter);
    _maskImageView->setToolTip(text("DropWatermarkHere"));
    well->addWidget(_maskImageView);
    auto *remove = new QPushButton(text("RemoveWatermark"), page);
    connect(remove, &QPushButton::clicked, this, &ExportWindow::actionDoRemoveMaskImage);
    well->addWidget(remove);
    well->addStretch();
    layout->addLayout(well);
    auto *places = new QVBoxLayout;
    for (int n = 0; n < 5; ++n) {
        _checkPlaces[n] = new QCheckBox(text(kPlaceKeys[n]), page);
        places->addWidget(_checkPlaces[n]);
    }
    places->addStretch();
    layout->addLayout(places);
    return page;
}

// Gives the FTP fields in the order address, login, password, folder. The HTTP fields are not part
// of it.
QList<QLineEdit *> ExportWindow::getServerLoginInterface() const
{
    return {_fieldsFTP[0], _fieldsFTP[1], _fieldsFTP[2], _fieldsFTP[3]};
}

// Guards both the OK button's action and the start of another test.
bool ExportWindow::isTesting() const
{
    return testWorker->isRunning();
}

// Empty when there is no document or no record.
QString ExportWindow::identification() const
{
    const DataListHandle *list = document ? document->dataListHandle() : nullptr;
    return list ? list->getHead(QStringLiteral("Identification")) : QString();
}

// Fills the controls from the album's record, and from the recent servers where the record names
// none. Called once for each sheet, from of(). The boxes for forced updates and for selected
// photos are left to initWindowForWebSync().
void ExportWindow::awakeFromNib()
{
    tabItemServer = nullptr;
    bIsWebSync = false;
    if (document && document->dataListHandle())
        LoadAlbumExportArgumentsFromDataList(_arguments, *document->dataListHandle());

    // The positions are those of kSizeKeys.
    const bool sizes[4] = {_arguments.bNeedExportThumbnail, _arguments.bNeedExportPreview,
                           _arguments.bNeedExportStandard, _arguments.bNeedExportFull};
    for (int n = 0; n < 4; ++n)
        _checkSizes[n]->setChecked(sizes[n]);
    _fieldWidth->setText(QString::number(_arguments.lStandardWidth));
    _fieldHeight->setText(QString::number(_arguments.lStandardHeight));
    const bool places[5] = {
        _arguments.bPlaceWatermarkAtLeftTop, _arguments.bPlaceWatermarkAtLeftBottom,
        _arguments.bPlaceWatermarkAtRightTop, _arguments.bPlaceWatermarkAtRightBottom,
        _arguments.bPlaceWatermarkAtCenter};
    for (int n = 0; n < 5; ++n)
        _checkPlaces[n]->setChecked(places[n]);

    // Only the address decides. When it is empty all four values are replaced together, so a login
    // from the record is never combined with another server's address.
    if (_arguments.strFTPServerAddress.isEmpty()) {
        const RecentFTPServer recent = RecentServerSettings::loadFTP();
        _arguments.strFTPServerAddress = recent.serverAddress;
        _arguments.strFTPLoginName = recent.loginName;
        _arguments.strFTPPassword = recent.password;
        _arguments.strFTPDirectory = recent.directory;
    }
    const QString ftp[4] = {_arguments.strFTPServerAddress, _arguments.strFTPLoginName,
                            _arguments.strFTPPassword, _arguments.strFTPDirectory};
    // Setting a text also refreshes the shown package path through the textChanged connection.
    for (int n = 0; n < 4; ++n)
        _fieldsFTP[n]->setText(ftp[n]);
    // Decided apart from the FTP server: an album can have one server of its own and take the
    // other from the recent ones.
    if (_arguments.strHTTPServerAddress.isEmpty()) {
        const RecentHTTPServer recent = RecentServerSettings::loadHTTP();
        _arguments.strHTTPServerAddress = recent.serverAddress;
        _arguments.strHTTPLoginName = recent.loginName;
        _arguments.strHTTPPassword = recent.password;
    }
    const QString http[3] = {_arguments.strHTTPServerAddress, _arguments.strHTTPLoginName,
                             _arguments.strHTTPPassword};
    for (int n = 0; n < 3; ++n)
        _fieldsHTTP[n]->setText(http[n]);

    // Any stored mode other than HTTP shows the FTP form.
    if (_arguments.lServerMode == kServerModeHTTP)
        actionDoServerHTTP();
    else
        actionDoServerFTP();

    _maskImage = QImage();
    if (_arguments.bNeedAddWatermark && document) {
        // A crafted album's watermark may be a link out or a pipe: refused, the well is empty.
        setMaskImage(
            PackageImageReader({document->fileName(), watermarkPath(document->fileName())}).read());
    } else {
        // Shows the hint text in the well.
        setMaskImage({});
    }
    // Keeps a stored value within the three buttons: 7 becomes 2 and -1 becomes 0. Without this
    // the array would be read out of bounds.
    const int range = qBound(0, int(_arguments.lExportRange), 2);
    _rangeCells[range]->setChecked(true);
}

// Reads bIsWebSync, so it has to run after the role has been set.
void ExportWindow::applyWording()
{
    auto pick = [this](const Wording &wording) {
        return text(bIsWebSync ? wording.sync : wording.albumExport);
    };
    setWindowTitle(pick(kTitle));
    _labelResizeNote->setText(pick(kResizeNote));
    for (int n = 0; n < 3; ++n)
        _rangeCells[n]->setText(pick(kRangeCells[n]));
    _checkSizes[3]->setText(pick(kKeepOriginal));
    _checkExportSelected->setText(pick(kOnlySelected));
    _checkExportNoted->setText(pick(kOnlyNoted));
    _buttonOK->setText(pick(kButtonOK));
    _labelButtonTip->setText(pick(kButtonTip));
}

// Adapts the sheet to its role before each showing. Synchronisation puts several choices back to
// fixed values each time, while an export leaves the sizes as they stand.
void ExportWindow::initWindowForWebSync(bool isWebSync)
{
    // Set before anything else because applyWording() depends on it.
    bIsWebSync = isWebSync;
    applyWording();
    const int selected = document ? int(document->selectedItems().size()) : 0;
    if (bIsWebSync) {
        _checkForceUpdateAll->show();
        _checkForceUpdateAll->setChecked(false);
        _checkExportSelected->setChecked(false);
        // With nothing selected the box can't be ticked, in either role.
        _checkExportSelected->setEnabled(selected > 0);
        updateFTPURL();
        _ftpLoginManager->refreshFavoriteServerList();
        // Ticks thumbnail, preview and standard. The fourth box, for the originals, keeps its
        // state.
        for (int n = 0; n < 3; ++n)
            _checkSizes[n]->setChecked(true);
        _fieldWidth->setText(QStringLiteral("640"));
        _fieldHeight->setText(QStringLiteral("640"));
        // Puts back the server tab an earlier export took out. With three tabs and the page kept
        // in tabItemServer, it is inserted at index 2 and the watermark tab moves back to 3. On a
        // sheet that still has four tabs nothing happens.
        if (_tab->count() < 4 && tabItemServer) {
            _tab->insertTab(kServerTabIndex, tabItemServer, text("ExportTabServer"));
            tabItemServer = nullptr;
        }
        _tab->setCurrentIndex(kServerTabIndex);
    } else {
        _checkForceUpdateAll->hide();
        // Ticked only for more than one selected photo. With one selected the box is enabled but
        // unticked, with three it is ticked, with none it is disabled.
        _checkExportSelected->setChecked(selected > 1);
        _checkExportSelected->setEnabled(selected > 0);
        // The count guards against a second export in a row: with the server tab already gone,
        // index 2 is the watermark tab, which would be taken out by mistake.
        if (_tab->count() == 4) {
            // Fetched before the removal, because removeTab() takes the page out without deleting
            // it and this pointer is then the way to get it back.
            tabItemServer = _tab->widget(kServerTabIndex);
            _tab->removeTab(kServerTabIndex);
        }
        _tab->setCurrentIndex(0);
    }
    update();
}

void ExportWindow::updateFTPURL()
{
    const QString folder = _fieldsFTP[3]->text();
    // All five values go into one arg() call, which fills the places in a single pass. A "%1"
    // typed into a field is therefore not taken for a placeholder.
    _labelPackagePath->setText(
        QStringLiteral("ftp://%1%2%3%4data/%5.data")
            .arg(_fieldsFTP[0]->text(), folder.startsWith(u'/') ? QString() : QStringLiteral("/"),
                 folder, folder.endsWith(u'/') ? QString() : QStringLiteral("/"),
                 identification()));
}

void ExportWindow::actionDoServerFTP()
{
    serverLogin->showFTP();
}

void ExportWindow::actionDoServerHTTP()
{
    serverLogin->showHTTP();
}

// Keeps the picture at full size for writeWatermark() and scales only the copy that is shown. A
// null image empties the well.
void ExportWindow::setMaskImage(const QImage &image)
{
    _maskImage = image;
    if (image.isNull()) {
        _maskImageView->clear();
        _maskImageView->setText(text("DropWatermarkHere"));
        return;
    }
    // Four pixels stay free on each side, which leaves 152 by 112. An 800 by 400 picture is shown
    // at 152 by 76.
    _maskImageView->setPixmap(QPixmap::fromImage(image.scaled(
        _maskImageView->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ExportWindow::actionDoRemoveMaskImage()
{
    // Only the sheet forgets the picture. The file in the album stays, and writeWatermark() later
    // just switches the flag off.
    setMaskImage({});
}

void ExportWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    // Looks only at the kind of data, so the drag is accepted for any file. Whether it holds a
    // readable picture is found out in dropEvent().
    if (mime && (mime->hasImage() || mime->hasUrls()))
        event->acceptProposedAction();
}

void ExportWindow::dropEvent(QDropEvent *event)
{
    const QImage image = imageFromMime(event->mimeData());
    // A drop that gives no picture leaves the present watermark as it is.
    if (image.isNull())
        return;
    setMaskImage(image);
    event->acceptProposedAction();
}

void ExportWindow::actionDoCancel()
{
    // Nothing is stored, but the controls keep what was entered, as the same sheet is shown again
    // next time.
    endSheet(Cancel);
}

// True means that the flag and the file agree, which includes the case of no watermark. False
// means that there is a picture which could not be saved.
bool ExportWindow::writeWatermark()
{
    if (_maskImage.isNull()) {
        _arguments.bNeedAddWatermark = false;
        return true;
    }
    if (!document)
        return false;
    const QString path = watermarkPath(document->fileName());
    // The folder may not exist yet. If it can't be made, the write below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Whole or not at all: the exports of this album read it for every picture.
    // TIFF is written with seeks, so it is made in memory first. The TIFF writer keeps the
    // alpha of 32-bit pictures only: a palette with transparency (a common logo PNG) would
    // lose it and stamp a box.
    const QImage mark = _maskImage.hasAlphaChannel()
                            ? _maskImage.convertToFormat(QImage::Format_ARGB32)
                            : _maskImage;
    QBuffer tiff;
    tiff.open(QIODevice::WriteOnly);
    // The file is touched only when the encoding has worked, so a picture that can't be encoded
    // leaves an earlier watermark file unchanged.
    if (!QImageWriter(&tiff, "tiff").write(mark) || !WholeFile::writeFile(path, tiff.data()))
        return false;
    // Set last, so that the arguments ask for a watermark only once its file has been written.
    _arguments.bNeedAddWatermark = true;
    return true;
}

// Copies the chosen server's fields into _arguments and remembers them as the recent server. The
// other server's values stay as they were loaded. An empty string means success, otherwise it is
// the error to show.
QString ExportWindow::storeServerSettings()
{
    _arguments.bSharedServer = false;
    // Anything but the HTTP button counts as FTP, even when no button is checked.
    _arguments.lServerMode =
        _matrixServerMode->checkedId() == kServerModeHTTP ? kServerModeHTTP : kServerModeFTP;
    _arguments.bForceUpdateAll = _checkForceUpdateAll->isChecked();
    QString error;
    bool stored = true;
    if (_arguments.lServerMode == kServerModeHTTP) {
        _arguments.strHTTPServerAddress = _fieldsHTTP[0]->text();
        _arguments.strHTTPLoginName = _fieldsHTTP[1]->text();
        _arguments.strHTTPPassword = _fieldsHTTP[2]->text();
        stored = RecentServerSettings::saveHTTP({_arguments.strHTTPServerAddress,
                                                 _arguments.strHTTPLoginName,
                                                 _arguments.strHTTPPassword},
                                                &error);
    } else {
        _arguments.strFTPServerAddress = _fieldsFTP[0]->text();
        _arguments.strFTPLoginName = _fieldsFTP[1]->text();
        _arguments.strFTPPassword = _fieldsFTP[2]->text();
        _arguments.strFTPDirectory = _fieldsFTP[3]->text();
        stored = RecentServerSettings::saveFTP(
            {_arguments.strFTPServerAddress, _arguments.strFTPLoginName, _arguments.strFTPPassword,
             _arguments.strFTPDirectory},
            &error);
    }
    // Remembered even if the login could not be saved. The arguments keep the typed values too, so
    // that failure does not stop the synchronisation.
    RecentServerSettings::setDefaultServerMode(_arguments.lServerMode);
    return stored ? QString() : error;
}

// What can refuse comes first: a size out of range or a watermark that can't be saved leaves the
// sheet open. After that the choices are collected, saved and given to the document, and the sheet
// ends with OK. A failure to store the password is reported afterwards and stops nothing.
void ExportWindow::actionDoContinue()
{
    if (!document || !document->dataListHandle() || isTesting())
        return;
    const int width = standardSize(_fieldWidth);
    const int height = standardSize(_fieldHeight);
    auto inRange = [](int value) {
        return value >= kStandardSizeMinimum && value <= kStandardSizeMaximum;
    };
    // Both limits are included in the range. The size is checked only when standard pictures are
    // wanted, so a faulty number can't block an export that doesn't use it.
    if (_checkSizes[2]->isChecked() && (!inRange(width) || !inRange(height))) {
        ErrorMessage(text("MessageSizeIsInvalid"), this);
        return;
    }
    // Done before the other choices are collected, as it also sets the watermark flag that is
    // saved with them.
    if (!writeWatermark()) {
        ErrorMessage(format("MessageWatermarkIsNotSaved", watermarkPath(document->fileName())),
                     this);
        return;
    }

    // The id is the button's position, 0 to 2, as given in buildRangeTab().
    _arguments.lExportRange = _matrixExportOptions->checkedId();
    switch (_arguments.lExportRange) {
    case kExportRangeAll:
        // The two boxes are overruled here and in the starred case; what the user ticked counts
        // only for specific photos.
        _arguments.bOnlyExportSelected = false;
        _arguments.bOnlyExportNoted = false;
        break;
    case kExportRangeStarred:
        // Starred photos are exported as a selection: they are selected in the album first and
        // then only selected photos go out. The user's own selection therefore changes.
        _arguments.bOnlyExportSelected = true;
        _arguments.bOnlyExportNoted = false;
        if (AlbumAnnotation *annotation = AlbumAnnotation::of(*document))
            annotation->actionSelectStarPhotos(false);
        break;
    default:
        // The boxes are independent, so both conditions can be set at once.
        _arguments.bOnlyExportSelected = _checkExportSelected->isChecked();
        _arguments.bOnlyExportNoted = _checkExportNoted->isChecked();
        break;
    }
    // The positions must match those used when awakeFromNib() filled the boxes.
    _arguments.bNeedExportThumbnail = _checkSizes[0]->isChecked();
    _arguments.bNeedExportPreview = _checkSizes[1]->isChecked();
    _arguments.bNeedExportStandard = _checkSizes[2]->isChecked();
    _arguments.bNeedExportFull = _checkSizes[3]->isChecked();
    _arguments.lStandardWidth = width;
    _arguments.lStandardHeight = height;
    _arguments.bPlaceWatermarkAtLeftTop = _checkPlaces[0]->isChecked();
    _arguments.bPlaceWatermarkAtLeftBottom = _checkPlaces[1]->isChecked();
    _arguments.bPlaceWatermarkAtRightTop = _checkPlaces[2]->isChecked();
    _arguments.bPlaceWatermarkAtRightBottom = _checkPlaces[3]->isChecked();
    _arguments.bPlaceWatermarkAtCenter = _checkPlaces[4]->isChecked();
    QString keychainError;
    // Comes before the saving below, so that the saved arguments include the server just entered.
    // A plain export leaves the server values as they were loaded.
    if (bIsWebSync)
        keychainError = storeServerSettings();
    // A failure here is reported in the same alert, but only if the first step has not already
    // given a more exact reason.
    if (!SaveAlbumExportArgumentsToDataList(_arguments, *document->dataListHandle()) &&
        keychainError.isEmpty())
        keychainError = text("KeyringDidNotAnswer");
    // The document gets the arguments before the sheet ends, because ending with OK tells the
    // opener to go on.
    document->setAlbumExportArguments(_arguments);
    endSheet(OK);
    // Told once the export has started: an alert on the album window would hold it back.
    if (!keychainError.isEmpty())
        QTimer::singleShot(
            0, document->docWindow(), [window = document->docWindow(), keychainError] {
                // The album window is the timer's context, so this alert is dropped if the window
                // is destroyed first. The sheet itself isn't used here, and the error text is a
                // copy.
                ErrorMessageWithTitle(text("PasswordNotStored"),
                                      format("MessagePasswordIsNotStored", keychainError), window);
            });
}

// Tests what stands in the fields now, before anything is stored. Each branch collects its values
// here and gives the job copies, so later typing does not affect a running test.
void ExportWindow::actionDoConnectionTest()
{
    if (isTesting() || !document)
        return;
    Worker::JobFunction job;
    if (_matrixServerMode->checkedId() == kServerModeHTTP) {
        AlbumExportArguments arguments;
        arguments.strHTTPServerAddress = _fieldsHTTP[0]->text();
        // The service address is built onto this one, so "host/app" becomes "host/app/" first. The
        // field itself isn't changed.
        if (!arguments.strHTTPServerAddress.endsWith(u'/'))
            arguments.strHTTPServerAddress += u'/';
        const QString url =
            WebSyncHttpJob(document->fileName(), arguments).serviceUrl(QStringLiteral("verify"));
        // Room for the 32 hexadecimal digits of an MD5 digest and the closing zero. The digest is
        // sent in place of the typed password.
        char digest[33] = {};
        GetMD5Ex(_fieldsHTTP[2]->text().toUtf8().constData(), digest);
        const HTTPEngine::Parameters parameters = {
            {QStringLiteral("user"), _fieldsHTTP[1]->text()},
            {QStringLiteral("password"), QString::fromLatin1(digest)},
            {QStringLiteral("name"), identification()}};
        job = [url, parameters](const QVariant &, Worker &) {
            return runHTTPTest(url, parameters);
        };
    } else {
        // The values follow the order of the members of FTPTest. Most are strings, so two swapped
        // ones would still compile.
        const FTPTest test{_fieldsFTP[0]->text(),
                           _fieldsFTP[1]->text(),
                           _fieldsFTP[2]->text(),
                           _fieldsFTP[3]->text(),
                           identification(),
                           OVSAlbumExporter::webSyncPort(),
                           OVSAlbumExporter::webSyncTimeoutMs()};
        job = [test](const QVariant &, Worker &) { return runFTPTest(test); };
    }
    // The buttons are disabled before the job starts and come back in connectionTestEnded().
    // isTesting() guards the same actions in code.
    _progressIndicator->show();
    _buttonTest->setEnabled(false);
    _buttonOK->setEnabled(false);
    testWorker->startJob(this, job, {},
                         [this](const QVariant &result) { connectionTestEnded(result); });
}

// Receives the pair made by outcome() once the job has ended and turns it into one alert.
void ExportWindow::connectionTestEnded(const QVariant &result)
{
    // The controls are restored before the result is looked at, so the sheet becomes usable again
    // even if the result is incomplete and no alert follows.
    _progressIndicator->hide();
    _buttonTest->setEnabled(true);
    _buttonOK->setEnabled(true);
    const QVariantList values = result.toList();
    if (values.size() < 2)
        return;
    const auto kind = TestOutcome(values.at(0).toInt());
    for (const OutcomeAlert &alert : kOutcomeAlerts) {
        if (alert.outcome != kind)
            continue;
        // For example, ServerInvalid puts the FTP engine's message into its text, while ProInvalid
        // shows its text as it is.
        const QString message =
            alert.withClientError ? format(alert.key, values.at(1).toString()) : text(alert.key);
        if (alert.error)
            ErrorMessage(message, this);
        else
            InfoMessage(message, this);
        return;
    }
}
