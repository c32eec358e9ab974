/*
 * Takes an album upload from the settings sheet to the closing alerts. initWindow has to run
 * first, because runWebSyncUploader turns an empty album away and loadUploadInfo enables the
 * choices by the counts taken there. The sync button saves the fields to the defaults and to
 * g_uploadInfo; makePlan then copies these settings and the chosen items into a Plan. runUpload
 * works from that Plan alone, without widgets or the document, which lets it run in the job. Its
 * Result comes back to didUpload, which shows what went wrong and emits runEnded.
 */
#include "publish/websync/OVSWebSync2.h"

#include "app/document/OVSDocument.h"
#include "platform/PackageFile.h"
#include "platform/Resources.h"
#include "platform/RunHold.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "publish/UploadRunFolder.h"
#include "publish/mobile/SendMMSWindow.h"
#include "publish/websync/OVSWebSyncKit.h"
#include "publish/websync/OVSWebSyncWatermark.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"
#include "store/ImageProcess.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

// The job hands its Result back inside a QVariant, which needs the type declared before fromValue
// and value are used on it.
Q_DECLARE_METATYPE(OVSWebSync2::Result)

namespace {

constexpr const char *kResizeKey = "WebSync2.Resize";
constexpr const char *kWidthKey = "WebSync2.NewWidth";
constexpr const char *kHeightKey = "WebSync2.NewHeight";
constexpr const char *kSelectionKey = "WebSync2.Selection";
constexpr const char *kWatermarkKey = "WebSync2.Watermark";
constexpr const char *kWatermarkFileKey = "WebSync2.WMFile";
constexpr const char *kPositionKey = "WebSync2.Position";

// The item keys the upload list copies.
constexpr const char *kCopiedKeys[] = {
    "File",         "Size",        "Width",       "Height",      "Created",     "Modified",
    "Archived",     "CameraMaker", "CameraModel", "Aperture",    "FocalLength", "FocusDistance",
    "ShutterSpeed", "ISOSpeed",    "Flash",       "CaptureDate", "Longitude",   "Latitude",
    "Elevation",    "Description", "Keywords"};
// makePlan reads these keys and createUploadDatalist writes them, both by walking this array, so a
// key added here reaches the uploaded list with no other change. kCopiedKeys works the same way
// for the items.
constexpr const char *kCopiedHead[] = {"Language", "Title", "Identification", "Description",
                                       "Keywords"};

QMutex openerMutex;
std::function<bool(const QUrl &)> urlOpener;

// The copy to upload: fitted without enlarging and stamped, or nothing when any step fails.
bool makeUploadCopy(const FileSource &photo, const QString &copy, const _UploadWebSync2Info &info)
{
    ImageProcess engine;
    if (engine.ReadImageFile(photo) != ImageProcess::noErr)
        return false;
    // Resizing comes before the watermark, so the mark is drawn at the final size and is not
    // scaled down with the photo.
    if (info.resize && engine.ResizeImage(info.width, info.height, true) != ImageProcess::noErr)
        return false;
    if (info.watermark &&
        (engine.SetWaterMark(info.watermarkPath) != ImageProcess::noErr ||
         engine.DrawWaterMark(unsigned(info.watermarkPosition), 0.5f) != ImageProcess::noErr))
        return false;
    return engine.SaveDerivedImageFile(copy) == ImageProcess::noErr;
}

} // namespace

void OVSWebSync2::setURLOpener(std::function<bool(const QUrl &)> opener)
{
    QMutexLocker lock(&openerMutex);
    urlOpener = std::move(opener);
}

bool OVSWebSync2::openURL(const QUrl &url)
{
    // The opener is copied under the lock and called after its release. Called under the lock, an
    // opener that itself used setURLOpener would deadlock, as the mutex is not recursive.
    std::function<bool(const QUrl &)> opener;
    {
        QMutexLocker lock(&openerMutex);
        opener = urlOpener;
    }
    return opener ? opener(url) : Workspace::openURL(url);
}

OVSWebSync2::OVSWebSync2(OVSDocument *document, QWidget *parent)
    : Sheet(parent), document(document), windowWatermark(new OVSWebSyncWatermark(this)),
      textUserName(new QLineEdit(this)), textPassword(new QLineEdit(this)),
      textWidth(new QLineEdit(this)), textHeight(new QLineEdit(this))
{
    setWindowTitle(LocalizedString(QStringLiteral("WebSync2")));
    textPassword->setEchoMode(QLineEdit::Password);
    // Typing is held to whole numbers from 0 to 100000; an emptied field later reads as 0 through
    // toInt.
    for (QLineEdit *size : {textWidth, textHeight})
        size->setValidator(new QIntValidator(0, 100000, size));
    auto radio = [this](const char *key) {
        return new QRadioButton(LocalizedString(QString::fromLatin1(key)), this);
    };
    buttonResize = radio("WebSyncResize");
    buttonOrigin = radio("WebSyncFullSize");
    buttonUploadAll = radio("WebSyncAllPhotos");
    buttonUploadStar = radio("WebSyncStarredPhotos");
    buttonUploadDescribe = radio("WebSyncNotedPhotos");
    buttonUploadSelected = radio("WebSyncSelectedPhotos");
    // Radio buttons with one parent exclude each other as a single set. Without the two groups,
    // choosing a size would uncheck the choice of photos.
    auto *sizes = new QButtonGroup(this);
    sizes->addButton(buttonResize);
    sizes->addButton(buttonOrigin);
    auto *choices = new QButtonGroup(this);
    for (QRadioButton *choice :
         {buttonUploadAll, buttonUploadStar, buttonUploadDescribe, buttonUploadSelected})
        choices->addButton(choice);
    connect(buttonResize, &QRadioButton::toggled, this, [this](bool on) {
        textWidth->setEnabled(on);
        textHeight->setEnabled(on);
    });
    // This writes the watermark to the defaults at once, so it stays stored even if the upload
    // sheet is then cancelled.
    windowWatermark->setSaveHandler([this] { saveWatermarkInfo(); });

    auto *form = new QFormLayout;
    form->addRow(LocalizedString(QStringLiteral("LoginName")), textUserName);
    form->addRow(LocalizedString(QStringLiteral("Password")), textPassword);
    auto *signUp = new QPushButton(LocalizedString(QStringLiteral("SignUp")), this);
    connect(signUp, &QPushButton::clicked, this, [] { openURL(OVSWebSyncKit::signUpPage()); });
    auto *grid = new QGridLayout;
    grid->addWidget(buttonResize, 0, 0);
    auto *box = new QHBoxLayout;
    box->addWidget(textWidth);
    box->addWidget(new QLabel(QStringLiteral("x"), this));
    box->addWidget(textHeight);
    grid->addLayout(box, 0, 1);
    grid->addWidget(buttonOrigin, 1, 0);
    grid->addWidget(buttonUploadAll, 2, 0);
    grid->addWidget(buttonUploadSelected, 3, 0);
    grid->addWidget(buttonUploadDescribe, 4, 0);
    grid->addWidget(buttonUploadStar, 5, 0);
    auto *watermark = new QPushButton(LocalizedString(QStringLiteral("WebSyncWatermark")), this);
    connect(watermark, &QPushButton::clicked, this, [this] { windowWatermark->beginSheet(this); });
    grid->addWidget(watermark, 6, 0);

    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), this);
    auto *sync = new QPushButton(LocalizedString(QStringLiteral("WebSyncSync")), this);
    sync->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { endSheet(Cancel); });
    connect(sync, &QPushButton::clicked, this, &OVSWebSync2::actionSync);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(signUp);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(sync);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

// The numbers are those stored under kSelectionKey, used as indexes in loadUploadInfo and switched
// on in makePlan, so a change of meaning has to be made in all of these. They do not follow the
// order of the buttons in the grid. An unknown number falls back to all photos.
QRadioButton *OVSWebSync2::choiceButton(int selection) const
{
    switch (selection) {
    case 1:
        return buttonUploadSelected;
    case 2:
        return buttonUploadDescribe;
    case 3:
        return buttonUploadStar;
    default:
        return buttonUploadAll;
    }
}

// Settings.

QList<int> OVSWebSync2::getDocumentAllIDs() const
{
    // Ids count from 1. The upper end is the count taken by initWindow, so before that call the
    // result is empty, while the starred and noted lists ask the document's list afresh.
    QList<int> ids;
    for (int id = 1; id <= g_itemCount; ++id)
        ids.append(id);
    return ids;
}

QList<int> OVSWebSync2::getStarsMarkedIDs() const
{
    QList<int> ids;
    // Without a document or a list the loop ends at its first test and the result is empty, which
    // leaves the starred choice disabled in loadUploadInfo.
    const DataListHandle *list = document ? document->dataListHandle() : nullptr;
    for (int id = 1; list && id <= list->getItemCount(); ++id)
        if (list->getItemByID(QStringLiteral("Star"), id) == QLatin1String("1"))
            ids.append(id);
    return ids;
}

QList<int> OVSWebSync2::getNotesMarkedIDs() const
{
    QList<int> ids;
    const DataListHandle *list = document ? document->dataListHandle() : nullptr;
    // Any text in Description counts as a note, even a single space, since only emptiness is
    // tested.
    for (int id = 1; list && id <= list->getItemCount(); ++id)
        if (!list->getItemByID(QStringLiteral("Description"), id).isEmpty())
            ids.append(id);
    return ids;
}

void OVSWebSync2::loadUploadInfo()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString login = defaults.stringForKey(QString::fromLatin1(SendMMSWindow::kLoginNameKey));
    textUserName->setText(login);
    textPassword->setText(SendMMSWindow::storedPassword(login));
    const QString resize = defaults.stringForKey(QString::fromLatin1(kResizeKey));
    // Nothing stored counts as resizing, so the first use of the sheet offers 640 x 640.
    const bool resizeOn = resize.isEmpty() || resize == QLatin1String("1");
    (resizeOn ? buttonResize : buttonOrigin)->setChecked(true);
    // The toggled signal comes only when the button changes, so the fields are set here as well
    // for a sheet that opens in the state it already had.
    textWidth->setEnabled(resizeOn);
    textHeight->setEnabled(resizeOn);
    // When full size was chosen, saveUploadInfo stored 0 for both sizes; filling the fields from
    // the defaults would then show those zeros.
    if (resizeOn) {
        textWidth->setText(
            defaults.stringForKey(QString::fromLatin1(kWidthKey), QStringLiteral("640")));
        textHeight->setText(
            defaults.stringForKey(QString::fromLatin1(kHeightKey), QStringLiteral("640")));
    }
    // Indexed by selection number. A single selected photo does not enable choice 1, which needs
    // at least two.
    const bool available[] = {true, g_selectedItemCount >= 2, !getNotesMarkedIDs().isEmpty(),
                              !getStarsMarkedIDs().isEmpty()};
    for (int choice = 0; choice < 4; ++choice)
        choiceButton(choice)->setEnabled(available[choice]);
    const int saved = defaults.stringForKey(QString::fromLatin1(kSelectionKey)).toInt();
    // The range test has to stand before available[saved], or a stored number outside 0 to 3 would
    // read past the array. A stored 3 checks the starred button only if some photo has a star,
    // otherwise all photos; missing text reads as 0, also all.
    choiceButton(saved >= 0 && saved < 4 && available[saved] ? saved : 0)->setChecked(true);
    if (defaults.stringForKey(QString::fromLatin1(kWatermarkKey)) == QLatin1String("1")) {
        windowWatermark->setWatermarkImagePath(
            defaults.stringForKey(QString::fromLatin1(kWatermarkFileKey)));
        windowWatermark->setWatermarkPosition(
            defaults.stringForKey(QString::fromLatin1(kPositionKey)).toInt());
    }
    // Holds only until the sync button is pressed: saveUploadInfo then builds it again from the
    // widgets, before makePlan reads it.
    g_uploadInfo = {login,
                    textPassword->text(),
                    resizeOn,
                    textWidth->text().toInt(),
                    textHeight->text().toInt(),
                    saved,
                    !windowWatermark->getWatermarkImagePath().isEmpty(),
                    windowWatermark->getWatermarkImagePath(),
                    windowWatermark->getWatermarkPosition()};
}

void OVSWebSync2::saveWatermarkInfo()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString path = windowWatermark->getWatermarkImagePath();
    // The path alone decides whether the watermark is on. With no path the file and position are
    // removed too, so no old values stay behind the stored 0.
    if (path.isEmpty()) {
        defaults.setString(QString::fromLatin1(kWatermarkKey), QStringLiteral("0"));
        defaults.removeObjectForKey(QString::fromLatin1(kWatermarkFileKey));
        defaults.removeObjectForKey(QString::fromLatin1(kPositionKey));
        return;
    }
    defaults.setString(QString::fromLatin1(kWatermarkKey), QStringLiteral("1"));
    defaults.setString(QString::fromLatin1(kWatermarkFileKey), path);
    defaults.setString(QString::fromLatin1(kPositionKey),
                       QString::number(windowWatermark->getWatermarkPosition()));
}

void OVSWebSync2::saveUploadInfo()
{
    UserDefaults &defaults = UserDefaults::standard();
    // Stored together with the login name, because loadUploadInfo looks the password up by that
    // name.
    SendMMSWindow::storePassword(textUserName->text(), textPassword->text());
    const bool resize = buttonResize->isChecked();
    defaults.setString(QString::fromLatin1(kResizeKey),
                       resize ? QStringLiteral("1") : QStringLiteral("0"));
    // Full size stores 0 whatever the disabled field still shows: a field reading 800 is saved as
    // 0, and g_uploadInfo gets the same 0 below.
    defaults.setString(QString::fromLatin1(kWidthKey),
                       resize ? textWidth->text() : QStringLiteral("0"));
    defaults.setString(QString::fromLatin1(kHeightKey),
                       resize ? textHeight->text() : QStringLiteral("0"));
    int selection = 0;
    for (int choice : {0, 1, 2, 3}) {
        if (choiceButton(choice)->isChecked()) {
            selection = choice;
            break;
        }
    }
    defaults.setString(QString::fromLatin1(kSelectionKey), QString::number(selection));
    // The watermark window's save handler calls this on its own as well; repeating it here keeps
    // the defaults in step with the watermark values put into g_uploadInfo next.
    saveWatermarkInfo();
    g_uploadInfo = {textUserName->text(),
                    textPassword->text(),
                    resize,
                    resize ? textWidth->text().toInt() : 0,
                    resize ? textHeight->text().toInt() : 0,
                    selection,
                    !windowWatermark->getWatermarkImagePath().isEmpty(),
                    windowWatermark->getWatermarkImagePath(),
                    windowWatermark->getWatermarkPosition()};
}

// The run.

void OVSWebSync2::initWindow()
{
    // No document or no list gives a count of 0, which runWebSyncUploader answers with its alert
    // instead of the sheet.
    const DataListHandle *list = document ? document->dataListHandle() : nullptr;
    g_itemCount = list ? list->getItemCount() : 0;
    g_selectedItemCount = document ? int(document->selectedItems().size()) : 0;
}

bool OVSWebSync2::runWebSyncUploader()
{
    if (g_itemCount <= 0) {
        Alerts::beginSheet({Alerts::Style::Critical,
                            LocalizedString(QStringLiteral("WebSync2")),
                            LocalizedString(QStringLiteral("MessageNoPhotoForUploading")),
                            {LocalizedString(QStringLiteral("OK"))}},
                           parentWidget());
        return false;
    }
    loadUploadInfo();
    // True means only that the sheet was begun. The end of an upload is reported later by
    // runEnded, which is not emitted when the sheet is cancelled.
    beginSheet(parentWidget());
    return true;
}

void OVSWebSync2::actionSync()
{
    // Saving comes first because startUpload builds its plan from g_uploadInfo; in the other order
    // the run would use the settings from before the user's changes.
    saveUploadInfo();
    endSheet(OK);
    startUpload();
}

OVSWebSync2::Plan OVSWebSync2::makePlan() const
{
    Plan plan;
    plan.info = g_uploadInfo;
    const DataListHandle *list = document ? document->dataListHandle() : nullptr;
    // The plan then carries only the settings. Its empty candidates make createUploadDatalist
    // fail, so the run ends with a message rather than sending an empty list.
    if (!list)
        return plan;
    plan.albumPath = document->fileName();
    plan.photosPath = document->getPhotoFilesPath();
    for (const char *key : kCopiedHead)
        plan.head.insert(QString::fromLatin1(key), list->getHead(QString::fromLatin1(key)));
    plan.album = list->getHead(QStringLiteral("Identification"));
    QList<int> ids;
    // The ids are collected again at this moment, so stars, notes or a selection changed since the
    // sheet opened are taken as they now stand.
    switch (g_uploadInfo.selection) {
    case 1:
        ids = document->selectedItems();
        break;
    case 2:
        ids = getNotesMarkedIDs();
        break;
    case 3:
        ids = getStarsMarkedIDs();
        break;
    default:
        ids = getDocumentAllIDs();
    }
    // The order of the candidates is the numbering the site's answer is read by. With ids 4, 9 and
    // 12, position 2 means item 9, so the list must not be sorted or filtered after this.
    for (int id : ids) {
        QMap<QString, QString> item;
        for (const char *key : kCopiedKeys)
            item.insert(QString::fromLatin1(key), list->getItemByID(QString::fromLatin1(key), id));
        plan.candidates.append(item);
    }
    return plan;
}

bool OVSWebSync2::createUploadDatalist(const Plan &plan, const QString &folder,
                                       const std::function<bool()> &cancelled)
{
    if (plan.candidates.isEmpty())
        return false;
    DataListHandle list;
    const QList<QPair<const char *, QString>> fixed = {
        {"Format", QStringLiteral("com.velnortech.orvo.album.datalist")},
        {"Version", QStringLiteral("1.1")},
        {"CanvasWidth0", QStringLiteral("128")},
        {"CanvasHeight0", QStringLiteral("128")},
        {"CanvasWidth1", QStringLiteral("256")},
        {"CanvasHeight1", QStringLiteral("256")},
        {"CanvasWidth2", QStringLiteral("640")},
        {"CanvasHeight2", QStringLiteral("640")}};
    for (const auto &[key, value] : fixed)
        list.setHeadToValue(QString::fromLatin1(key), value);
    for (const char *key : kCopiedHead)
        list.setHeadToValue(QString::fromLatin1(key), plan.head.value(QString::fromLatin1(key)));
    for (const auto &item : plan.candidates) {
        // False stands for both a cancel and a failure; runUpload asks cancelled again to tell
        // them apart.
        if (cancelled && cancelled())
            return false;
        list.addItem();
        // addItem puts the new item last and this index counts from 0, so the first candidate is
        // written at 0, although ids and the site's positions count from 1.
        const int index = list.getItemCount() - 1;
        for (const char *key : kCopiedKeys)
            list.setItemToValueByIndex(QString::fromLatin1(key),
                                       item.value(QString::fromLatin1(key)), index);
    }
    list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(list.getItemCount()));
    // Sent once and removed with the run's folder: waiting for the disk to hold it would only
    // delay the upload (on a busy disk by far more than the list takes to send).
    return WholeFile::writeFile(folder + QStringLiteral("/temp.plist"), list.dataList()->ToData(),
                                nullptr, WholeFile::NoSync);
}

OVSWebSync2::Result
OVSWebSync2::runUpload(const Plan &plan, const std::function<bool()> &cancelled,
                       const std::function<void(double, const QString &)> &progress,
                       const std::function<void(const QString &)> &stage)
{
    auto step = [&stage](const char *key) {
        if (stage)
            stage(QString::fromLatin1(key));
    };
    Result result;
    RunHold hold;
    const QString folder = MakeUploadRunFolder(hold);
    OVSWebSyncKit kit;
    // Each return below goes through here, so the run's folder is removed and the kit logged out
    // however the run ends. The lambda holds result by reference: fields have to be set before the
    // call, as the return value is copied from it.
    auto finish = [&] {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        kit.logout();
        return result;
    };
    if (folder.isEmpty()) {
        result.messageKey = QStringLiteral("MessageCreateDataListFailed");
        return finish();
    }
    if (!kit.loginWithNameAndPassword(plan.info.loginName, plan.info.password)) {
        // A failed login with code 0 carries no reason from the site and is reported as a failed
        // connection.
        switch (kit.getLoginError()) {
        case 0:
            result.messageKey = QStringLiteral("MessageConnectToAlbumServerFailed");
            break;
        case OVSWebSyncKit::kWrongLogin:
            result.messageKey = QStringLiteral("MessageIncorrectLoginNameOrPassword");
            break;
        // messageKey stays empty here; didUpload recognises this case by siteMessage and shows the
        // site's own words.
        case OVSWebSyncKit::kSiteMessage:
            result.siteMessage = kit.getLoginErrorPrmpt();
            result.promptURL = kit.getLoginErrorPrmptURL();
            break;
        default:
            // Any other refusal is a failed connection too, never silence.
            result.messageKey = QStringLiteral("MessageConnectToAlbumServerFailed");
        }
        return finish();
    }
    step("CreatingDataList");
    if (!createUploadDatalist(plan, folder, cancelled)) {
        // A cancel only beeps, as the user already knows why the run ended; a real failure gets a
        // message.
        if (cancelled && cancelled())
            result.beep = true;
        else
            result.messageKey = QStringLiteral("MessageCreateDataListFailed");
        return finish();
    }
    step("ComaringDataList");
    // The comparison below is given just the album's name, so the list has to be with the site
    // before it is asked for.
    if (!kit.uploadPlistTempPath(plan.album, folder + QStringLiteral("/temp.plist"))) {
        result.messageKey = QStringLiteral("MessageUploadDataListFailed");
        return finish();
    }
    QStringList entries;
    if (!kit.compareAlbumDatalistUpload(plan.album, &entries)) {
        result.messageKey = QStringLiteral("MessageCompareDataListFailed");
        return finish();
    }
    // Last point at which a cancel ends the run without touching the album: no photo has gone up
    // yet, so the rebuild is skipped.
    if (cancelled && cancelled()) {
        result.beep = true;
        return finish();
    }
    step("Uploading");
    const int total = int(entries.size());
    int handled = 0;
    for (const QString &entry : entries) {
        // Each entry is a position counted from 1, as text. With 3 candidates, "2" picks
        // candidates.at(1), while "0", "4" and text that is no number, which toInt turns into 0,
        // are skipped.
        const int p = entry.trimmed().toInt();
        if (p <= 0 || p > plan.candidates.size())
            continue;
        const QString file = plan.candidates.at(p - 1).value(QStringLiteral("File"));
        // The name is joined to the photo folder and to the run's folder, so it may not hold a
        // path: something like ../a.jpg would lead out of both. Such an entry is skipped without
        // counting as failed.
        if (file.isEmpty() || !IsSinglePathComponent(file))
            continue;
        ++handled;
        // Opened once, checked: what goes up is made from that file whatever its name holds.
        const std::shared_ptr<PackageFile> photo =
            PackageFile::openShared({plan.albumPath, plan.photosPath + QLatin1Char('/') + file});
        // One photo that cannot be opened does not stop the others; it is counted and its reason
        // kept for the closing alert.
        if (!photo->isOpen()) {
            ++result.failedCount;
            result.leftOut << QStringLiteral("%1 (%2)").arg(file, photo->why());
            continue;
        }
        // The copy lies in the run's folder under the photo's own name, so finish removes it with
        // the rest.
        QString sent = folder + QLatin1Char('/') + file;
        bool fullSize = !plan.info.resize;
        // A watermark alone still needs a copy, yet that copy counts as full size. With resizing
        // on, fullSize is false only if the copy was made; if making it failed, the original goes
        // up and it turns true.
        const bool changed = plan.info.resize || plan.info.watermark;
        if (!changed || !makeUploadCopy(photo, sent, plan.info)) {
            // The photo goes unchanged, from its checked open, and the site is told it is the
            // full size.
            fullSize = true;
            // The path refers to the open file, so photo has to stay alive until the upload call
            // below returns, which its place in the loop body ensures.
            sent = photo->descriptorPath();
        }
        // Half a step is shown while a photo is being sent and the whole step afterwards. With 4
        // entries the second photo shows 37.5, then 50.
        if (progress)
            progress((handled - 0.5) / total * 100.0, file);
        // The second call is made only if the first succeeded, and the photo counts as uploaded
        // only when both did.
        if (kit.uploadPhotoFileNameFullSizePhotoFile(plan.album, file, fullSize, sent, p) &&
            kit.uploadPhotoPhotoID(plan.album, p)) {
            ++result.uploadedCount;
            result.uploadedPositions.append(p);
        } else {
            ++result.failedCount;
        }
        if (progress)
            progress(double(handled) / total * 100.0, file);
        // Unlike a cancel before the photos, this one leaves the loop but goes on to updateAlbum,
        // so the photos already sent still get into the album.
        if (cancelled && cancelled())
            break;
    }
    // A failed rebuild is noted and does not end the run, since the photos are already with the
    // site. It is tried even when the site asked for none.
    result.rebuildFailed = !kit.updateAlbum(plan.album);
    // Set nowhere else, so a run that ended earlier leaves it invalid and didUpload opens no page.
    result.albumPage =
        OVSWebSyncKit::albumPage(plan.info.loginName, plan.info.password, plan.album);
    return finish();
}

void OVSWebSync2::startUpload()
{
    if (!document)
        return;
    // Taken on the main thread and captured by value, so the job neither reads the document nor
    // sees later changes to the settings.
    const Plan plan = makePlan();
    const QString thumbnails =
        document->fileName() + QStringLiteral("/studio.data/size_thumbnail/");
    document->startJob(
        QStringLiteral("Initializing"),
        [plan, thumbnails](const QVariant &, Worker &, JobProgress &job) {
            // The scale is tenths of a percent, matching the factor 10 below: 37.5 becomes 375,
            // where a scale of 100 would lose the half steps.
            job.setMaximum(1000);
            const Result result = runUpload(
                plan, [&job] { return job.isCancelled(); },
                [&job, thumbnails](double percent, const QString &file) {
                    job.setValue(int(percent * 10));
                    job.setStatusText(
                        LocalizedString(QStringLiteral("UpdateFileStatus")).arg(file));
                    job.setThumbnail(thumbnails + JpegFileName(file));
                },
                [&job](const QString &key) { job.setLabelKey(key); });
            return QVariant::fromValue(result);
        },
        {}, [this](const QVariant &result) { didUpload(result.value<Result>()); });
}

// Shows the texts one at a time: each answer calls this again with the rest, and then runs after
// the last. For two texts, the first alert carries a list of one, the second an empty one. With no
// texts then runs at once.
void OVSWebSync2::showAlerts(QStringList texts, std::function<void()> then)
{
    if (texts.isEmpty()) {
        if (then)
            then();
        return;
    }
    const QString text = texts.takeFirst();
    Alerts::beginSheet({Alerts::Style::Critical,
                        LocalizedString(QStringLiteral("WebSync2")),
                        text,
                        {LocalizedString(QStringLiteral("OK"))}},
                       parentWidget(), [this, texts, then](int) { showAlerts(texts, then); });
}

void OVSWebSync2::didUpload(const Result &result)
{
    if (result.beep)
        QApplication::beep();
    if (!result.siteMessage.isEmpty()) {
        // The site's refusal with a button to its page (only http and https open).
        QStringList buttons{LocalizedString(QStringLiteral("OK"))};
        const QUrl page(result.promptURL);
        // The address comes from the site, so its scheme is checked before a button is offered;
        // anything else leaves just OK.
        const bool web =
            page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http");
        if (web)
            buttons << LocalizedString(QStringLiteral("WebSyncOpenPage"));
        Alerts::beginSheet({Alerts::Style::Critical, LocalizedString(QStringLiteral("WebSync2")),
                            result.siteMessage, buttons},
                           parentWidget(), [this, page, web, result](int code) {
                               // Codes follow the order of the buttons, OK being 0 and the page
                               // button 1.
                               if (code == 1 && web)
                                   openURL(page);
                               emit runEnded(result);
                           });
        return;
    }
    QStringList texts;
    if (!result.messageKey.isEmpty())
        texts << LocalizedString(result.messageKey);
    if (result.rebuildFailed && result.messageKey.isEmpty())
        texts << LocalizedString(QStringLiteral("MessageUpdateOnlineAlbumFailed"));
    if (result.failedCount > 0)
        texts << LocalizedString(QStringLiteral("MessageUploadReport")).arg(result.failedCount);
    // The text marks its place with %@, which QString::arg does not know, hence replace. The
    // photos appear one to a line.
    if (!result.leftOut.isEmpty())
        texts << LocalizedString(QStringLiteral("MessageFilesLeftOut"))
                     .replace(QLatin1String("%@"), result.leftOut.join(QLatin1Char('\n')));
    // The page opens before the alerts, also after a failed rebuild or a cancel between photos, as
    // neither sets messageKey.
    if (result.albumPage.isValid() && result.messageKey.isEmpty())
        openURL(result.albumPage);
    // The signal waits until the last alert is answered. result is captured by value because the
    // reference is to a temporary that is gone by then.
    showAlerts(texts, [this, result] { emit runEnded(result); });
}
