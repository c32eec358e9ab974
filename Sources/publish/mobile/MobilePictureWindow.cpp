/*
 * Runs the dialog that crops a photo to the screen of a chosen phone and saves the result or hands
 * it on for delivery. The vendor popup selects a list of models, the model popup selects a row in
 * that list, and getScreenSize() turns the pair into the size that shapes the crop selection, the
 * handset preview and the finished picture. After a change of phone or photo, refreshLayout() has
 * to run to bring those into line. Deliveries go through makePicture() first and go on only if it
 * wrote a file. Closing, by whatever route, ends in stopWindow(), which stores the choices.
 */
#include "publish/mobile/MobilePictureWindow.h"

#include "app/document/OVSDocument.h"
#include "platform/BluetoothAdapter.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/ui/Sheet.h"
#include "publish/mobile/CustomModelSheet.h"
#include "publish/mobile/MobileGeometry.h"
#include "publish/mobile/MobilePictureHandsetView.h"
#include "publish/mobile/MobilePictureView.h"
#include "publish/mobile/SendMMSWindow.h"
#include "publish/mobile/SendWAPWindow.h"
#include "store/ImageProcess.h"
#include "store/ui/AlertSheets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace MobileGeometry;

namespace {

constexpr const char *kRecentVendorKey = "RecentMobile.Vendor";
constexpr const char *kRecentModelKey = "RecentMobile.Model";
// Stored as item data in the vendor popup, where real vendors carry their index from 0 up, so -1
// can't be mistaken for one of them.
constexpr int kCustomVendor = -1;
constexpr QSize kCropViewSize(480, 400);

// The picture of a phone behind the handset preview, drawn around its 100 x 160 screen box.
class PhonePicture : public QWidget
{
public:
    explicit PhonePicture(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kPhonePictureWidth, kPhonePictureHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Vertical places are written as distances from the lower edge: the body starts 450 above
        // it and is 300 high, so it ends 150 above it. refreshLayout() places the handset view by
        // the same rule, so the drawing and the preview have to be moved together.
        const QRectF body(110, kPhonePictureHeight - 450, 140, 300);
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        painter.setBrush(QColor(70, 70, 75));
        painter.drawRoundedRect(body, 18, 18);
        painter.setBrush(QColor(25, 25, 25));
        painter.drawRoundedRect(QRectF(124, kPhonePictureHeight - 390, 112, 180), 4, 4);
        painter.setBrush(QColor(120, 120, 125));
        painter.drawEllipse(QPointF(180, kPhonePictureHeight - 185), 14, 14);
        painter.drawRoundedRect(QRectF(160, kPhonePictureHeight - 428, 40, 5), 2, 2);
    }
};

// Resolves the folder and not the file, because a save target usually doesn't exist yet and
// canonicalFilePath() returns an empty string for a missing file. The result is empty when the
// folder itself is missing.
QString canonicalFolderOf(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

} // namespace

// The order matters: the widgets must exist before they are filled, the lists must be read before
// listVendor(), and the remembered vendor must be selected before listModel(), since that fills
// the model popup from the current vendor. Only then can the remembered model be found. The last
// two calls are needed because selecting a row in code doesn't emit activated.
MobilePictureWindow::MobilePictureWindow(OVSDocument *document, QWidget *parent,
                                         const QString &phoneListPath)
    : QDialog(parent), _document(document)
{
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(LocalizedString(QStringLiteral("MobilePictureTitle")));
    buildWindow();
    QDir().mkpath(PhoneList::PicturesFolderPath());
    loadScreenSizePlist(phoneListPath);
    listVendor();
    loadRecentMobileVendor();
    listModel();
    loadRecentMobileModel();
    showScreenSizeInfo();
    refreshLayout();
}

MobilePictureWindow::~MobilePictureWindow() = default;

void MobilePictureWindow::buildWindow()
{
    viewPhoneImage = new PhonePicture(this);
    auto *scroll = new QScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Equal minimum and maximum sizes fix the scroll area, and the scroll bars are always on, so
    // the space left for the photo doesn't change with the window or the zoom.
    scroll->setMinimumSize(kCropViewSize);
    scroll->setMaximumSize(kCropViewSize);
    viewPicture = new MobilePictureView(scroll);
    viewHandset = new MobilePictureHandsetView(viewPicture, viewPhoneImage);

    fieldFilePath = new QLineEdit(this);
    fieldFilePath->setReadOnly(true);
    popUpButtonVendor = new QComboBox(this);
    popUpButtonModel = new QComboBox(this);
    textFieldScreenSizeInfo = new QLabel(this);
    windowCustomModel = new CustomModelSheet(this);
    windowSendMMS = new SendMMSWindow(this);

    auto button = [this](const char *key, void (MobilePictureWindow::*action)()) {
        auto *b = new QPushButton(LocalizedString(QString::fromLatin1(key)), this);
        // In a QDialog, push buttons are auto-default unless told otherwise, and Enter could then
        // trigger one, such as a delivery.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    auto viewButton = [this](const char *key, void (MobilePictureView::*action)()) {
        auto *b = new QPushButton(LocalizedString(QString::fromLatin1(key)), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, viewPicture, action);
        return b;
    };
    // activated is emitted for the user's choices only, not for setCurrentIndex() or clear(). That
    // lets listVendor() and listModel() rebuild the popups without re-entering these slots, but
    // code that changes a selection must refresh the size text and layout itself.
    connect(popUpButtonVendor, qOverload<int>(&QComboBox::activated), this,
            &MobilePictureWindow::actionShowScreenSizeWhenSelectVendor);
    connect(popUpButtonModel, qOverload<int>(&QComboBox::activated), this,
            &MobilePictureWindow::actionShowScreenSizeWhenSelectModel);
    connect(windowCustomModel, &CustomModelSheet::addRequested, this,
            &MobilePictureWindow::actionAddCustomModel);
    connect(windowCustomModel, &CustomModelSheet::removeRequested, this,
            &MobilePictureWindow::actionRemoveCustomModel);
    connect(windowCustomModel, &CustomModelSheet::okRequested, this,
            &MobilePictureWindow::actionOKMakeUpCustomModel);
    // The sheet holds no reference to the models through this connection, so the current custom
    // list is passed along each time a row is picked.
    connect(windowCustomModel, &CustomModelSheet::modelPicked, this,
            [this] { windowCustomModel->flushCustomModelWindow(arrayCustomMobile); });

    buttonSaveAs = button("MobileSaveAs", &MobilePictureWindow::actionSaveAs);
    // Just these four are switched on and off by refreshLayout(). Stepping, zooming and leaving
    // stay usable without a phone.
    deliveryButtons = {buttonSaveAs,
                       button("MobileBluetooth", &MobilePictureWindow::actionDownloadToHandset),
                       button("MobileMMS", &MobilePictureWindow::actionSendViaMMS),
                       button("MobileWAP", &MobilePictureWindow::actionSendViaWAP)};

    auto *viewRow = new QHBoxLayout;
    viewRow->addWidget(button("MobileBack", &MobilePictureWindow::actionSwitchBack));
    viewRow->addWidget(button("MobileForward", &MobilePictureWindow::actionSwitchForward));
    viewRow->addStretch();
    viewRow->addWidget(viewButton("MobileZoomOut", &MobilePictureView::actionZoomOut));
    viewRow->addWidget(viewButton("MobileZoomIn", &MobilePictureView::actionZoomIn));
    viewRow->addWidget(viewButton("MobileRotateLeft", &MobilePictureView::actionRotateLeft));
    viewRow->addWidget(viewButton("MobileRotateRight", &MobilePictureView::actionRotateRight));

    auto *phoneRow = new QGridLayout;
    phoneRow->addWidget(new QLabel(LocalizedString(QStringLiteral("MobileVendor")), this), 0, 0);
    phoneRow->addWidget(popUpButtonVendor, 0, 1);
    phoneRow->addWidget(new QLabel(LocalizedString(QStringLiteral("MobileModel")), this), 1, 0);
    phoneRow->addWidget(popUpButtonModel, 1, 1);
    phoneRow->addWidget(textFieldScreenSizeInfo, 2, 1);
    phoneRow->addWidget(button("MobileCustomModels", &MobilePictureWindow::actionMakeUpCustomModel),
                        0, 2);

    auto *deliveries = new QHBoxLayout;
    for (QPushButton *b : deliveryButtons)
        deliveries->addWidget(b);
    deliveries->addStretch();
    deliveries->addWidget(button("MobileExit", &MobilePictureWindow::actionExit));

    auto *right = new QVBoxLayout;
    right->addWidget(fieldFilePath);
    right->addWidget(scroll);
    right->addLayout(viewRow);
    right->addLayout(phoneRow);
    right->addStretch();
    right->addLayout(deliveries);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(viewPhoneImage, 0, Qt::AlignTop);
    layout->addLayout(right);
}

// Phone lists.

void MobilePictureWindow::loadScreenSizePlist(const QString &phoneListPath)
{
    arrayScreenSizeCollection = PhoneList::ReadVendorList(phoneListPath);
    arrayCustomMobile = PhoneList::ReadModelList(PhoneList::CustomListPath());
}

void MobilePictureWindow::listVendor()
{
    // Each item carries its place in the collection, so a vendor left out of the list never
    // shifts the others onto the wrong models.
    popUpButtonVendor->clear();
    for (int i = 0; i < arrayScreenSizeCollection.size(); ++i)
        popUpButtonVendor->addItem(arrayScreenSizeCollection.at(i).name, i);
    // A separator takes up a row but has no item data, which is why readers of the popup use the
    // data and not the row number. With no vendors read, the separator is left out and Custom
    // becomes row 0.
    if (popUpButtonVendor->count() > 0)
        popUpButtonVendor->insertSeparator(popUpButtonVendor->count());
    popUpButtonVendor->addItem(LocalizedString(QStringLiteral("Custom")), kCustomVendor);
    popUpButtonVendor->setCurrentIndex(0);
}

bool MobilePictureWindow::isCustomVendorSelected() const
{
    // Missing data converts to 0, which differs from kCustomVendor, so an empty popup counts as
    // not custom.
    return popUpButtonVendor->currentData().toInt() == kCustomVendor;
}

// Returns a pointer into the window's own lists, or null when the current row stands for no list.
// Use it at once: changing or reloading those lists can invalidate it.
const QList<PhoneModel> *MobilePictureWindow::selectedVendorModels() const
{
    const QVariant data = popUpButtonVendor->currentData();
    // This test has to come before toInt(), because an invalid value would turn into 0 and pass
    // for the first vendor.
    if (!data.isValid())
        return nullptr;
    const int index = data.toInt();
    if (index == kCustomVendor)
        return &arrayCustomMobile;
    if (index < 0 || index >= arrayScreenSizeCollection.size())
        return nullptr;
    return &arrayScreenSizeCollection.at(index).models;
}

// Fills the model popup from the current vendor. A vendor without models is not kept: the vendor
// popup is rebuilt, which selects its first row, and that row's models are used. If those are
// empty too, the model popup stays empty and getScreenSize() yields nothing.
void MobilePictureWindow::listModel()
{
    popUpButtonModel->clear();
    const QList<PhoneModel> *models = selectedVendorModels();
    if (!models || models->isEmpty()) {
        listVendor();
        models = selectedVendorModels();
        if (!models || models->isEmpty())
            return;
    }
    for (const PhoneModel &model : *models)
        popUpButtonModel->addItem(model.name);
    // Filling an empty combo box selects row 0, which is right for a listed vendor. For the custom
    // list the remembered row is restored, provided it still exists.
    if (isCustomVendorSelected() && lCustomPopUpButtonIndex < popUpButtonModel->count())
        popUpButtonModel->setCurrentIndex(lCustomPopUpButtonIndex);
}

void MobilePictureWindow::loadRecentMobileVendor()
{
    const QString title =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kRecentVendorKey));
    // The vendor is remembered by its text, so a reordered phone list still finds it. A title that
    // is no longer there gives -1 and leaves the first row selected.
    const int index = title.isEmpty() ? -1 : popUpButtonVendor->findText(title);
    if (index >= 0)
        popUpButtonVendor->setCurrentIndex(index);
}

// Searches only the models now in the popup, so listModel() must have run for the remembered
// vendor. If two models share a name, the first is selected.
void MobilePictureWindow::loadRecentMobileModel()
{
    const QString title =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kRecentModelKey));
    const int index = title.isEmpty() ? -1 : popUpButtonModel->findText(title);
    if (index >= 0)
        popUpButtonModel->setCurrentIndex(index);
}

void MobilePictureWindow::saveRecentMobile()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(QString::fromLatin1(kRecentVendorKey), popUpButtonVendor->currentText());
    defaults.setString(QString::fromLatin1(kRecentModelKey), popUpButtonModel->currentText());
}

void MobilePictureWindow::saveCustomMobilePlist()
{
    PhoneList::WriteModelList(PhoneList::CustomListPath(), arrayCustomMobile);
}

// The popup row serves directly as the index into the models, which works because listModel() adds
// one row per model in list order. Keep it free of separators or sorting. The upper bound matters
// because removing a custom model shortens the list at once, while the popup keeps its rows until
// listModel() runs.
std::optional<QSizeF> MobilePictureWindow::getScreenSize() const
{
    const QList<PhoneModel> *models = selectedVendorModels();
    const int index = popUpButtonModel->currentIndex();
    if (!models || index < 0 || index >= models->size())
        return std::nullopt;
    return models->at(index).screenSize();
}

QString MobilePictureWindow::screenSizeInfo() const
{
    return textFieldScreenSizeInfo->text();
}

void MobilePictureWindow::showScreenSizeInfo()
{
    const auto screen = getScreenSize();
    if (!screen) {
        textFieldScreenSizeInfo->clear();
        return;
    }
    // The cast drops any fraction, so a width of 176.0 is shown as 176.
    textFieldScreenSizeInfo->setText(QStringLiteral("%1: %2 x %3")
                                         .arg(LocalizedString(QStringLiteral("ScreenSize")))
                                         .arg(qint64(screen->width()))
                                         .arg(qint64(screen->height())));
}

// Brings the crop selection, the handset view and the delivery buttons into line with the current
// phone and photo. The selection is computed afresh from the crop view's present content size and
// frame, so a selection the user had moved is replaced.
void MobilePictureWindow::refreshLayout()
{
    const auto screen = getScreenSize();
    // Without a phone there is no shape to frame and nothing to deliver.
    for (QPushButton *b : deliveryButtons)
        b->setEnabled(screen.has_value());
    viewHandset->setVisible(screen.has_value());
    if (!screen)
        return;
    viewPicture->setPictureSize(ScreenPixels(*screen));
    viewPicture->setSelectionRect(
        SelectionRectForScreen(*screen, viewPicture->contentSize(), viewPicture->frameRect()));
    // The handset rectangle has its origin at the bottom left, while Qt counts from the top. A
    // rectangle with y 220 and height 160 therefore gets its top edge 380 above the lower edge of
    // the phone picture.
    const QRect handset = HandsetRectForScreen(*screen);
    viewHandset->setGeometry(handset.x(), kPhonePictureHeight - handset.y() - handset.height(),
                             handset.width(), handset.height());
    viewPicture->update();
    viewPhoneImage->update();
    viewHandset->update();
}

// Choosing the phone.

void MobilePictureWindow::actionShowScreenSizeWhenSelectVendor()
{
    // An empty custom list opens the sheet to add a model. Calling listModel() here would instead
    // jump back to the first vendor, and the user could never reach Custom.
    if (isCustomVendorSelected() && arrayCustomMobile.isEmpty()) {
        windowCustomModel->setAddEnabled(true);
        actionMakeUpCustomModel();
        return;
    }
    listModel();
    showScreenSizeInfo();
    refreshLayout();
}

void MobilePictureWindow::actionShowScreenSizeWhenSelectModel()
{
    showScreenSizeInfo();
    // The row is remembered for the custom list only. A row number from another vendor's list
    // would mean nothing there.
    if (isCustomVendorSelected())
        lCustomPopUpButtonIndex = popUpButtonModel->currentIndex();
    refreshLayout();
}

void MobilePictureWindow::actionMakeUpCustomModel()
{
    windowCustomModel->beginSheet(this);
    // While another vendor is selected, the model popup's row belongs to that vendor, so the
    // remembered custom row is left as it is.
    if (!arrayCustomMobile.isEmpty() && isCustomVendorSelected())
        lCustomPopUpButtonIndex = popUpButtonModel->currentIndex();
    windowCustomModel->listCustomModel(arrayCustomMobile);
    windowCustomModel->selectIndex(lCustomPopUpButtonIndex);
    windowCustomModel->flushCustomModelWindow(arrayCustomMobile);
    if (!arrayCustomMobile.isEmpty())
        lCustomPopUpButtonIndex = windowCustomModel->selectedIndex();
}

void MobilePictureWindow::actionOKMakeUpCustomModel()
{
    windowCustomModel->endSheet(Sheet::OK);
    // listVendor() adds Custom last, so the last row is the custom vendor however many vendors
    // were read. If the custom list is empty, the listModel() call below moves the selection back
    // to the first vendor.
    popUpButtonVendor->setCurrentIndex(popUpButtonVendor->count() - 1);
    listModel();
    showScreenSizeInfo();
    refreshLayout();
}

void MobilePictureWindow::actionAddCustomModel()
{
    // Yields nothing when the fields don't make a model. The list is then unchanged, and the sheet
    // is only filled again with what was there.
    const auto model = PhoneList::CustomModelFromFields(windowCustomModel->nameField()->text(),
                                                        windowCustomModel->widthField()->text(),
                                                        windowCustomModel->heightField()->text());
    if (model) {
        arrayCustomMobile.append(*model);
        // The new model becomes the remembered row: after adding a third model the index is 2. The
        // sheet selects it below, and listModel() does so later when the user confirms.
        lCustomPopUpButtonIndex = int(arrayCustomMobile.size()) - 1;
        windowCustomModel->setAddEnabled(false);
        if (_document)
            _document->updateChangeCount();
    }
    windowCustomModel->listCustomModel(arrayCustomMobile);
    windowCustomModel->selectIndex(lCustomPopUpButtonIndex);
    windowCustomModel->flushCustomModelWindow(arrayCustomMobile);
}

// Removes the model picked in the sheet, then limits the remembered row to the shortened list.
// With three models and row 2 remembered, a removal leaves two and the row becomes 1. With none
// left, the inner max keeps the upper limit at 0, since std::clamp must not be given a limit below
// its lower one.
void MobilePictureWindow::actionRemoveCustomModel()
{
    const int index = windowCustomModel->selectedIndex();
    if (!arrayCustomMobile.isEmpty() && index >= 0 && index < arrayCustomMobile.size()) {
        arrayCustomMobile.removeAt(index);
        if (_document)
            _document->updateChangeCount();
    }
    // The remembered custom choice must stay a model that exists.
    lCustomPopUpButtonIndex =
        std::clamp(lCustomPopUpButtonIndex, 0, std::max(0, int(arrayCustomMobile.size()) - 1));
    windowCustomModel->listCustomModel(arrayCustomMobile);
    windowCustomModel->flushCustomModelWindow(arrayCustomMobile);
}

// The photo and stepping.

void MobilePictureWindow::setFilePath(const QString &path)
{
    // The path is kept even while the window is hidden, so that showEvent() can load the photo
    // later.
    strFilePath = path;
    fieldFilePath->setText(QFileInfo(path).fileName());
    // The fit needs the crop view's visible size, known once the window is laid out.
    if (isVisible()) {
        viewPicture->loadImageFromFile(path);
        // A new photo can have another frame and content size, so the selection must be computed
        // again after loading.
        refreshLayout();
    }
}

void MobilePictureWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Starts a new run, so a window shown again after closing saves its choices and reports its
    // end once more.
    stopped = false;
    // Show events also arrive when the window is restored, so a photo already in the view isn't
    // loaded again.
    if (!strFilePath.isEmpty() && !viewPicture->isImageLoaded()) {
        viewPicture->loadImageFromFile(strFilePath);
        refreshLayout();
    }
}

// Moves the album itself and then follows it, so the path must be read after stepAlbum(). An empty
// path leaves the present photo in place.
void MobilePictureWindow::step(bool forward)
{
    if (!_document || !stepAlbum)
        return;
    _document->switchMainTab(2);
    stepAlbum(forward);
    const QString path = _document->getCurrentFilePath();
    if (!path.isEmpty())
        setFilePath(path);
    viewHandset->update();
}

void MobilePictureWindow::actionSwitchForward()
{
    step(true);
}

void MobilePictureWindow::actionSwitchBack()
{
    step(false);
}

// Deliveries.

bool MobilePictureWindow::makePicture(const QString &path) const
{
    // Returns false without writing a file when no phone is chosen, the path is empty or the view
    // can't supply the selection. The size goes through ScreenPixels() just as in refreshLayout(),
    // so the photo is decoded for the same pixel count that is produced here.
    const auto screen = getScreenSize();
    if (!screen || path.isEmpty())
        return false;
    const auto picture = viewPicture->makePhonePicture(ScreenPixels(*screen));
    if (!picture)
        return false;
    ImageProcess engine;
    engine.SetImage(*picture);
    return engine.SaveImageFile(path) == ImageProcess::noErr;
}

// The folder is created again here because it may have been removed since the window was built.
// The name is the photo's own without its folder, so two photos with equal names in different
// folders share one path.
QString MobilePictureWindow::mobilePicturePath() const
{
    QDir().mkpath(PhoneList::PicturesFolderPath());
    return PhoneList::PicturesFolderPath() + QLatin1Char('/') + QFileInfo(strFilePath).fileName();
}

void MobilePictureWindow::error(const QString &key, const char *titleKey)
{
    ErrorMessageWithTitle(LocalizedString(QLatin1String(titleKey)), LocalizedString(key), this);
}

void MobilePictureWindow::actionSaveAs()
{
    // The photo's own folder lies in the album, where the picture may not go.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto *panel = new QFileDialog(this, LocalizedString(QStringLiteral("SaveAsTitle")),
                                  QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    // open() returns at once and the answer arrives later through the connection, so the panel
    // can't live on the stack and deletes itself when it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilter(QStringLiteral("JPEG (*.jpg *.JPG)"));
    panel->selectFile(QFileInfo(strFilePath).fileName());
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, this,
                         [this](const QString &file) { saveAsTo(file); });
    panel->open();
}

bool MobilePictureWindow::saveAsTo(const QString &chosenPath)
{
    // The name may be changed here, so the checks below and the writing all use target and not
    // chosenPath.
    const QString target = SaveAsFileName(chosenPath);
    const QString folder = canonicalFolderOf(target);
    const QString photo = QFileInfo(strFilePath).canonicalFilePath();
    const QString package =
        _document ? QFileInfo(_document->fileName()).canonicalFilePath() : QString();
    // Canonical paths see through links and relative parts. The test for an empty photo path is
    // needed because a new target also resolves to an empty string, and two empty strings would
    // count as the same file.
    const bool isPhoto = !photo.isEmpty() && QFileInfo(target).canonicalFilePath() == photo;
    // The slash keeps the prefix test to whole folder names: for a package /a/Album, the folder
    // /a/Album/x is inside but /a/Album2 is not. Without a document the package is empty and
    // nothing counts as inside.
    const bool inPackage = !package.isEmpty() && !folder.isEmpty() &&
                           (folder == package || folder.startsWith(package + QLatin1Char('/')));
    // A phone-size picture must never replace the photo or land among the album's own files.
    if (isPhoto || inPackage) {
        error(QStringLiteral("MobileSaveAsRefused"), "SaveAsTitle");
        return false;
    }
    if (!makePicture(target)) {
        error(QStringLiteral("SaveAsFailMessage"), "SaveAsTitle");
        return false;
    }
    InfoMessageWithTitle(LocalizedString(QStringLiteral("SaveAsTitle")),
                         LocalizedString(QStringLiteral("SaveAsDoneMessage")).arg(target), this);
    return true;
}

void MobilePictureWindow::actionDownloadToHandset()
{
    // The adapter is checked before the picture is made, so no file is written when it can't be
    // sent. An unknown state is reported as switched off.
    switch (BluetoothAdapter::state()) {
    case BluetoothAdapter::State::None:
        error(QStringLiteral("NoBluetoothFound"), "MobileBluetooth");
        return;
    case BluetoothAdapter::State::Unknown:
    case BluetoothAdapter::State::Off:
        error(QStringLiteral("BluetoothIsOff"), "MobileBluetooth");
        return;
    case BluetoothAdapter::State::On:
        break;
    }
    const QString path = mobilePicturePath();
    if (!makePicture(path)) {
        error(QStringLiteral("MobilePictureFailMessage"));
        return;
    }
    if (!Workspace::openFileWithApplication(path, QStringLiteral("Bluetooth File Exchange")))
        error(QStringLiteral("NoBluetoothSender"), "MobileBluetooth");
}

void MobilePictureWindow::actionSendViaMMS()
{
    // The picture is written before the sheet opens, so the sheet never appears without a file to
    // send.
    const QString path = mobilePicturePath();
    if (!makePicture(path)) {
        error(QStringLiteral("SendMMSFailMessage"));
        return;
    }
    windowSendMMS->initWindow();
    windowSendMMS->setMsgPictureFilePath(path);
    windowSendMMS->beginSheet(this);
}

void MobilePictureWindow::actionSendViaWAP()
{
    const QString path = mobilePicturePath();
    if (!makePicture(path)) {
        error(QStringLiteral("MobilePictureFailMessage"));
        return;
    }
    // The web view starts a browser engine: made only for the first post.
    if (!windowSendWAP)
        windowSendWAP = new SendWAPWindow(this);
    // The sheet is kept between posts, so it is initialised each time and not just when created.
    // The post is started before the sheet is shown, and if it can't start the sheet stays closed.
    windowSendWAP->initWindow();
    if (!windowSendWAP->sendPhotoToWAP(path)) {
        // A picture the service would refuse must not leave the sheet spinning for ever.
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("SendWAP")),
                              LocalizedString(QStringLiteral("MessageWAPFail")), this);
        return;
    }
    windowSendWAP->beginSheet(this);
}

// Ending the run.

void MobilePictureWindow::stopWindow()
{
    // Several ways of closing lead here, and one can follow another as the dialog goes down. The
    // flag makes sure that each run saves and emits windowStopped only once, and the saving is
    // done before listeners hear of it.
    if (stopped)
        return;
    stopped = true;
    saveRecentMobile();
    saveCustomMobilePlist();
    emit windowStopped(0);
}

void MobilePictureWindow::actionExit()
{
    stopWindow();
    done(0);
}

// QDialog calls this for Escape, which would otherwise close the window without storing the
// choices.
void MobilePictureWindow::reject()
{
    actionExit();
}

// Replaces QDialog's handler, which would go through reject(). The run is ended directly and the
// event accepted, so the window can't refuse to close.
void MobilePictureWindow::closeEvent(QCloseEvent *event)
{
    stopWindow();
    event->accept();
}
