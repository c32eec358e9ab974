/*
 * Runs one Flickr upload as a chain of window-modal sheets, where the end handler of each sheet or
 * background job starts the next step. runUploader checks the stored sign-in, checkedSignIn or
 * renewAuthorization settles the account, showOptions collects the choices, and startUpload hands
 * a snapshot of the album to runUploadJob, whose result comes back to didUploadflick. Network
 * requests for the sign-in go through signInWorker, while the main thread owns the client in
 * g_flickrKit and lends it to one job at a time. A run that has got past the item check finishes
 * in endRun, which releases the client and emits runEnded.
 */
#include "publish/flickr/OVSFlickr.h"

#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/PackageFile.h"
#include "platform/Resources.h"
#include "platform/RunHold.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "publish/UploadRunFolder.h"
#include "publish/flickr/OVSFlickrKit.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

// Result returns from the document job inside a QVariant, which can only carry types declared to
// the meta-type system.
Q_DECLARE_METATYPE(OVSFlickr::Plan)
Q_DECLARE_METATYPE(OVSFlickr::Result)

namespace {

// Carries the answer about the account's usage from the worker to showOptions. max and used count
// only when ok is true; otherwise empty strings are passed on in their place.
struct SignInResult
{
    bool ok = false;
    QString userName;
    QString max;
    QString used;
};

// Travels in a shared_ptr because a QVariant needs a copyable value and the unique_ptr inside
// makes this struct move-only.
struct SignInOutcome
{
    std::unique_ptr<OVSFlickrKit> kit; // none without the user's own application key
    // Stays false when no client was made, so kit has to be looked at first to tell a missing key
    // from a refused token.
    bool checked = false;
    QString userName;
};

} // namespace

Q_DECLARE_METATYPE(SignInResult)
Q_DECLARE_METATYPE(std::shared_ptr<SignInOutcome>)

OVSFlickr::OVSFlickr(OVSDocument *document, QWidget *parent)
    : Sheet(parent), document(document), signInWorker(std::make_unique<Worker>())
{
    // The number beside each button title is the code its panel ends with, and the end handlers
    // further down compare against these numbers. Changing one here means changing the matching
    // handler.
    setWindowTitle(LocalizedString(QStringLiteral("UploadToFlickr")));
    buildOptionWindow();
    // It has no buttons, so the job handlers must close it on each of their paths, before they
    // open another sheet.
    _waitWindow = makePanel(LocalizedString(QStringLiteral("FlickrConnecting")), {});
    _panelAccount = makePanel(QString(),
                              {{LocalizedString(QStringLiteral("FlickrSwitchUser")), 2},
                               {LocalizedString(QStringLiteral("Cancel")), 1},
                               {LocalizedString(QStringLiteral("Continue")), 0}},
                              &textFieldTextAccount);
    _panelAuthorization = makePanel(LocalizedString(QStringLiteral("FlickrAuthorizationText")),
                                    {{LocalizedString(QStringLiteral("Cancel")), 1},
                                     {LocalizedString(QStringLiteral("FlickrAuthorize")), 0}});
    _panelContinue = makePanel(LocalizedString(QStringLiteral("FlickrContinueText")),
                               {{LocalizedString(QStringLiteral("Cancel")), 1},
                                {LocalizedString(QStringLiteral("Continue")), 0}},
                               nullptr, &fieldVerifier);
    _panelDone = makePanel(QString(),
                           {{LocalizedString(QStringLiteral("Close")), 1},
                            {LocalizedString(QStringLiteral("FlickrEditPhotos")), 0}},
                           &textFieldUploadReportStatus);
}

// Defined here, where OVSFlickrKit and Worker are complete types; the header only forward-declares
// them, and unique_ptr can't delete an incomplete type.
OVSFlickr::~OVSFlickr() = default;

// Builds a message sheet with an optional input line and a row of buttons. The panel is a child of
// the album window, not of this option sheet. label and field are outputs: pass them only when the
// text changes later or the input is read back.
Sheet *OVSFlickr::makePanel(const QString &text, const QList<QPair<QString, int>> &buttons,
                            QLabel **label, QLineEdit **field)
{
    auto *panel = new Sheet(parentWidget());
    panel->setWindowTitle(LocalizedString(QStringLiteral("UploadToFlickr")));
    auto *layout = new QVBoxLayout(panel);
    auto *message = new QLabel(text, panel);
    message->setWordWrap(true);
    // The account panel shows a user name that comes from the service; plain text keeps any markup
    // in it from being interpreted.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    if (label)
        *label = message;
    if (field) {
        *field = new QLineEdit(panel);
        layout->addWidget(*field);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (const auto &[title, code] : buttons) {
        auto *button = new QPushButton(title, panel);
        // Code 0 becomes the default button, so it should be given to the choice that the Return
        // key may trigger.
        button->setDefault(code == 0);
        // The init-capture copies code because a structured binding can't be captured by name in
        // older language standards. With panel as the context object, the connection goes away
        // together with the panel.
        connect(button, &QPushButton::clicked, panel,
                [panel, code = code] { panel->endSheet(code); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    return panel;
}

// Creates the controls, wires their couplings and lays them out, all once from the constructor.
// Values are filled in later by initOptionWindow, each time the options are about to be shown.
void OVSFlickr::buildOptionWindow()
{
    auto radio = [this](const char *key) {
        return new QRadioButton(LocalizedString(QString::fromLatin1(key)), this);
    };
    auto box = [this](const char *key) {
        return new QCheckBox(LocalizedString(QString::fromLatin1(key)), this);
    };
    buttonResize = radio("FlickrResize");
    buttonNeverResize = radio("FlickrNeverResize");
    textFieldEditWidth = new QLineEdit(this);
    textFieldEditHeigth = new QLineEdit(this);
    // The validator limits typing but lets an empty field stand, so extractUploadInfo still has to
    // convert and clamp the text.
    for (QLineEdit *size : {textFieldEditWidth, textFieldEditHeigth})
        size->setValidator(new QIntValidator(0, 100000, size));
    buttonPublic = radio("FlickrPublic");
    buttonPrivate = radio("FlickrPrivate");
    buttonCheckFriend = box("FlickrFriends");
    buttonCheckFamily = box("FlickrFamily");
    buttonUpdateAll = radio("FlickrUploadAll");
    buttonUploadSelected = radio("FlickrUploadSelected");
    buttonCheckSet = box("FlickrUploadAsSet");
    buttonCheckGeotag = box("FlickrGeotag");
    textdFieldUsed = new QLabel(this);
    textFieldUsed = new QLabel(this);
    // Each pair is its own radio group.
    for (auto pair :
         {std::pair{buttonResize, buttonNeverResize}, std::pair{buttonPublic, buttonPrivate},
          std::pair{buttonUpdateAll, buttonUploadSelected}}) {
        // Radio buttons with the same parent exclude one another by default; without separate
        // groups, choosing Public would clear the choice made under Resize.
        auto *group = new QButtonGroup(this);
        group->addButton(pair.first);
        group->addButton(pair.second);
    }
    // clicked is emitted for user clicks but not for setChecked, so initOptionWindow has to set
    // the enabled states itself when it presets a button.
    connect(buttonResize, &QRadioButton::clicked, this, &OVSFlickr::actionDoOptionResize);
    connect(buttonNeverResize, &QRadioButton::clicked, this, &OVSFlickr::actionDoOptionNeverResize);
    connect(buttonPublic, &QRadioButton::clicked, this, &OVSFlickr::actionDoOptionPublic);
    connect(buttonPrivate, &QRadioButton::clicked, this, &OVSFlickr::actionDoOptionPrivate);
    connect(buttonUpdateAll, &QRadioButton::clicked, this, &OVSFlickr::actionDoOptionUploadAll);
    connect(buttonUploadSelected, &QRadioButton::clicked, this,
            &OVSFlickr::actionDoOptionUploadSelected);

    auto *grid = new QGridLayout;
    grid->addWidget(buttonResize, 0, 0);
    auto *sizes = new QHBoxLayout;
    sizes->addWidget(textFieldEditWidth);
    sizes->addWidget(new QLabel(QStringLiteral("x"), this));
    sizes->addWidget(textFieldEditHeigth);
    grid->addLayout(sizes, 0, 1);
    grid->addWidget(buttonNeverResize, 1, 0);
    grid->addWidget(buttonPublic, 2, 0);
    grid->addWidget(buttonPrivate, 3, 0);
    grid->addWidget(buttonCheckFriend, 3, 1);
    grid->addWidget(buttonCheckFamily, 4, 1);
    grid->addWidget(buttonUpdateAll, 5, 0);
    grid->addWidget(buttonUploadSelected, 6, 0);
    grid->addWidget(buttonCheckSet, 7, 0);
    grid->addWidget(buttonCheckGeotag, 8, 0);
    auto *usage = new QHBoxLayout;
    usage->addWidget(textdFieldUsed);
    usage->addWidget(textFieldUsed, 1);

    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), this);
    auto *upload = new QPushButton(LocalizedString(QStringLiteral("FlickrUpload")), this);
    upload->setDefault(true);
    // Closing with a code other than 0 leads the handler in showOptions to end the run.
    connect(cancel, &QPushButton::clicked, this, [this] { endSheet(Cancel); });
    connect(upload, &QPushButton::clicked, this, &OVSFlickr::actionDoUploadPhoto);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(upload);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(usage);
    layout->addLayout(buttons);
}

QWidget *OVSFlickr::albumWindow() const
{
    return parentWidget();
}

// messageKey is a localisation key, not display text. Failures use the default critical style; a
// cancelled upload passes false for the informational one.
void OVSFlickr::alert(const QString &messageKey, bool critical)
{
    Alerts::beginSheet({critical ? Alerts::Style::Critical : Alerts::Style::Informational,
                        LocalizedString(QStringLiteral("UploadToFlickr")),
                        LocalizedString(messageKey),
                        {LocalizedString(QStringLiteral("OK"))}},
                       albumWindow());
}

// The run.

void OVSFlickr::initWindow()
{
    // Drops the client and the photo ids of an earlier run, so that neither leaks into the next
    // one.
    g_flickrKit.reset();
    g_listUploadedPhotosId.clear();
}

// Returns as soon as the sign-in check is under way; the outcome arrives later through runEnded.
// When it returns false, runEnded is not emitted, so a caller must not wait for it.
bool OVSFlickr::runUploader()
{
    g_itemCount =
        document && document->dataListHandle() ? document->dataListHandle()->getItemCount() : 0;
    // This count only decides which scope initOptionWindow proposes. makePlan reads the selection
    // itself again when the upload starts.
    g_selectedItemCount = document ? int(document->selectedItems().size()) : 0;
    if (g_itemCount <= 0) {
        alert(QStringLiteral("MessageNoPhotoForUploading"));
        return false;
    }
    _waitWindow->beginSheet(albumWindow());
    // The client is made and checked on the worker (its probe and check block), then handed
    // back whole; only one thread uses it at a time.
    signInWorker->startJob(
        this,
        [](const QVariant &, Worker &) {
            // Starts without a client; returning it in that state is how the job reports a missing
            // application key to the handler.
            auto outcome = std::make_shared<SignInOutcome>();
            // Flickr answers nothing useful without the user's own application key: nothing
            // is asked of it, or of the keychain's token, then.
            const ServiceSettings::FlickrApplication application =
                ServiceSettings::flickrApplication();
            if (application.key.isEmpty() || application.secret.isEmpty())
                return QVariant::fromValue(outcome);
            outcome->kit = std::make_unique<OVSFlickrKit>(application);
            outcome->checked = outcome->kit->authCheckToken();
            // A missing user name becomes an empty string and does not count as a failed check.
            outcome->userName = outcome->kit->getUserName().value_or(QString());
            return QVariant::fromValue(outcome);
        },
        {},
        [this](const QVariant &result) {
            auto outcome = result.value<std::shared_ptr<SignInOutcome>>();
            _waitWindow->endSheet(OK);
            // A QVariant that doesn't hold the expected type yields a null pointer; the run then
            // ends without a message.
            if (!outcome) {
                endRun();
                return;
            }
            if (!outcome->kit) {
                failRun(QStringLiteral("MessageFlickrNeedsKey"));
                return;
            }
            // From here the main thread owns the client, and later jobs only borrow a raw pointer
            // to it.
            g_flickrKit = std::move(outcome->kit);
            checkedSignIn(outcome->checked, outcome->userName);
        });
    return true;
}

void OVSFlickr::checkedSignIn(bool checked, const QString &userName)
{
    // An unaccepted token skips the account panel, as there is no signed-in user to offer.
    // Otherwise code 0 keeps the account, 2 signs in afresh and 1 ends the run.
    if (!checked) {
        renewAuthorization();
        return;
    }
    textFieldTextAccount->setText(
        LocalizedString(QStringLiteral("FlickrAlreadyConnected")).arg(userName));
    _panelAccount->beginSheet(albumWindow(), [this](int code) {
        if (code == 0)
            showOptions();
        else if (code == 2)
            renewAuthorization();
        else
            endRun();
    });
}

// Signs in afresh in a fixed order: consent, connect on the worker, the authorisation page in the
// browser, the verifier typed by the user, getToken on the worker, then writeToken. Each step is
// started from the handler of the one before, and a refusal or failure at any of them ends the
// run.
void OVSFlickr::renewAuthorization()
{
    // Called before the panel opens, so it takes effect even if the user then cancels.
    g_flickrKit->clearToken();
    _panelAuthorization->beginSheet(albumWindow(), [this](int code) {
        if (code != 0) {
            endRun();
            return;
        }
        // The job borrows the client through a raw pointer, since the unique_ptr stays with this
        // object. g_flickrKit must therefore not be reset until the job's handler has run.
        OVSFlickrKit *kit = g_flickrKit.get();
        _waitWindow->beginSheet(albumWindow());
        signInWorker->startJob(
            this, [kit](const QVariant &, Worker &) { return QVariant(kit->connect()); }, {},
            [this](const QVariant &connected) {
                _waitWindow->endSheet(OK);
                if (!connected.toBool()) {
                    failRun(QStringLiteral("MessageFailedToConnectToFlickr"));
                    return;
                }
                g_flickrKit->openAuthLink();
                // Removes a verifier typed during an earlier attempt, which belongs to another
                // authorisation.
                fieldVerifier->clear();
                _panelContinue->beginSheet(albumWindow(), [this](int code) {
                    if (code != 0) {
                        endRun();
                        return;
                    }
                    OVSFlickrKit *kit = g_flickrKit.get();
                    // The text is copied on the main thread because widgets must not be touched
                    // from the worker.
                    const QString verifier = fieldVerifier->text();
                    _waitWindow->beginSheet(albumWindow());
                    signInWorker->startJob(
                        this,
                        [kit, verifier](const QVariant &, Worker &) {
                            return QVariant(kit->getToken(verifier));
                        },
                        {},
                        [this](const QVariant &authorized) {
                            _waitWindow->endSheet(OK);
                            if (!authorized.toBool()) {
                                g_flickrKit->clearToken();
                                failRun(QStringLiteral("MessageFailedToAuthorize"));
                                return;
                            }
                            // The token has to be stored before the upload, because runUploadJob
                            // builds a client of its own and does not receive this one.
                            g_flickrKit->writeToken();
                            showOptions();
                        });
                });
            });
    });
}

// Asks for the account's usage, then opens this sheet with the options. A failed query doesn't
// stop the run; it only means the usage is passed on as empty strings.
void OVSFlickr::showOptions()
{
    OVSFlickrKit *kit = g_flickrKit.get();
    _waitWindow->beginSheet(albumWindow());
    signInWorker->startJob(
        this,
        [kit](const QVariant &, Worker &) {
            SignInResult usage;
            usage.ok = kit->peopleGetUploadStatus(&usage.max, &usage.used);
            return QVariant::fromValue(usage);
        },
        {},
        [this](const QVariant &result) {
            _waitWindow->endSheet(OK);
            const auto usage = result.value<SignInResult>();
            initOptionWindow(usage.ok ? usage.max : QString(), usage.ok ? usage.used : QString());
            beginSheet(albumWindow(), [this](int code) {
                if (code == 0)
                    startUpload();
                else
                    endRun();
            });
        });
}

// Presets the controls from the stored options and shows the usage. The size fields follow the
// resize choice, and the friend and family boxes can be used only for private photos.
void OVSFlickr::initOptionWindow(const QString &max, const QString &used)
{
    g_uploadInfo = FlickrUploadInfo::getUploadData();
    textFieldEditWidth->setText(QString::number(g_uploadInfo.newWidth));
    textFieldEditHeigth->setText(QString::number(g_uploadInfo.newHeight));
    (g_uploadInfo.bResize ? buttonResize : buttonNeverResize)->setChecked(true);
    textFieldEditWidth->setEnabled(g_uploadInfo.bResize);
    textFieldEditHeigth->setEnabled(g_uploadInfo.bResize);
    (g_uploadInfo.bPublic ? buttonPublic : buttonPrivate)->setChecked(true);
    buttonCheckFriend->setEnabled(!g_uploadInfo.bPublic);
    buttonCheckFamily->setEnabled(!g_uploadInfo.bPublic);
    if (g_uploadInfo.bFamily)
        buttonCheckFamily->setChecked(true);
    if (g_uploadInfo.bFriend)
        buttonCheckFriend->setChecked(true);
    if (g_uploadInfo.bUploadAsSet)
        buttonCheckSet->setChecked(true);
    if (g_uploadInfo.bGeoTag)
        buttonCheckGeotag->setChecked(true);
    // The scope is proposed from the number of selected items, not restored from the stored
    // bUploadWholeAlbum.
    const auto scope = FlickrUploadInfo::proposedScope(g_selectedItemCount);
    (scope.wholeAlbum ? buttonUpdateAll : buttonUploadSelected)->setChecked(true);
    buttonUploadSelected->setEnabled(scope.selectionEnabled);

    const auto percent = FlickrUploadInfo::usagePercent(max, used);
    // A percentage of 42 is shown as "42%"; an unknown one leaves the figure empty and the text
    // beside it says so.
    textdFieldUsed->setText(percent ? QStringLiteral("%1%").arg(*percent) : QString());
    textFieldUsed->setText(percent
                               ? LocalizedString(QStringLiteral("UserUploadedStatus")).arg(*percent)
                               : LocalizedString(QStringLiteral("FlickrUsageUnknown")));
    if (percent) {
        if (const auto colour = FlickrUploadInfo::usageColour(*percent)) {
            QPalette palette = textdFieldUsed->palette();
            palette.setColor(QPalette::WindowText, *colour);
            textdFieldUsed->setPalette(palette);
        }
    }
}

// Reads the controls as they stand, including disabled ones: a ticked friend or family box is
// still reported when Public is chosen, and the sizes are reported when resizing is off.
_UploadInfo OVSFlickr::extractUploadInfo() const
{
    _UploadInfo info;
    info.bResize = buttonResize->isChecked();
    // An empty field converts to 0, and clampSize then brings the number into the permitted range.
    info.newWidth = FlickrUploadInfo::clampSize(textFieldEditWidth->text().toInt());
    info.newHeight = FlickrUploadInfo::clampSize(textFieldEditHeigth->text().toInt());
    info.bPublic = buttonPublic->isChecked();
    info.bFriend = buttonCheckFriend->isChecked();
    info.bFamily = buttonCheckFamily->isChecked();
    info.bUploadWholeAlbum = buttonUpdateAll->isChecked();
    info.bUploadAsSet = buttonCheckSet->isChecked();
    info.bGeoTag = buttonCheckGeotag->isChecked();
    return info;
}

// The options must be in g_uploadInfo before the sheet ends, because its end handler goes on to
// startUpload and makePlan reads them there. They are also stored as the presets for the next run.
void OVSFlickr::actionDoUploadPhoto()
{
    g_uploadInfo = extractUploadInfo();
    FlickrUploadInfo::setUploadData(g_uploadInfo);
    endSheet(OK);
}

void OVSFlickr::actionDoOptionResize()
{
    textFieldEditWidth->setEnabled(true);
    textFieldEditHeigth->setEnabled(true);
}

// The numbers stay in the disabled fields, so switching back to resizing shows them again.
void OVSFlickr::actionDoOptionNeverResize()
{
    textFieldEditWidth->setEnabled(false);
    textFieldEditHeigth->setEnabled(false);
}

void OVSFlickr::actionDoOptionPrivate()
{
    buttonCheckFriend->setEnabled(true);
    buttonCheckFamily->setEnabled(true);
}

void OVSFlickr::actionDoOptionPublic()
{
    buttonCheckFriend->setEnabled(false);
    buttonCheckFamily->setEnabled(false);
}

void OVSFlickr::actionDoOptionUploadAll()
{
    // After a click the button is already checked; setting it here makes a direct call to this
    // public method have the same effect, and the group clears the other button.
    buttonUpdateAll->setChecked(true);
}

void OVSFlickr::actionDoOptionUploadSelected()
{
    buttonUploadSelected->setChecked(true);
}

// The upload.

OVSFlickr::Plan OVSFlickr::makePlan() const
{
    // Copies everything the job needs out of the document on the main thread, so the worker never
    // reads the album's list. Without a list the plan holds the options but no photos.
    Plan plan;
    plan.info = g_uploadInfo;
    DataListHandle *list = document ? document->dataListHandle() : nullptr;
    if (!list)
        return plan;
    plan.albumPath = document->fileName();
    plan.photosPath = document->getPhotoFilesPath();
    plan.title = list->getHead(QStringLiteral("Title"));
    plan.description = list->getHead(QStringLiteral("Description"));
    QList<int> ids;
    if (g_uploadInfo.bUploadWholeAlbum) {
        // Item ids start at 1 and include the count itself: an album of three items gives 1, 2 and
        // 3.
        for (int id = 1; id <= list->getItemCount(); ++id)
            ids.append(id);
    } else {
        ids = document->selectedItems();
    }
    for (int id : ids) {
        auto value = [&](const char *key) {
            return list->getItemByID(QString::fromLatin1(key), id);
        };
        Photo photo;
        photo.file = value("File");
        photo.description = value("Description");
        // The coordinates are passed along with the geotag option, so tagsFor decides whether they
        // become tags.
        photo.tags = FlickrUploadInfo::tagsFor(value("Keywords"), value("Longitude"),
                                               value("Latitude"), g_uploadInfo.bGeoTag);
        plan.photos.append(photo);
    }
    return plan;
}

OVSFlickr::Result
OVSFlickr::runUploadJob(const Plan &plan, const std::function<bool()> &cancelled,
                        const std::function<void(int, int, const QString &)> &progress)
{
    // A photo that can't be prepared or sent is passed over and the run goes on. The result
    // therefore holds only successes, in plan order, and uploaded equals the number of photoIDs.
    Result result;
    OVSFlickrKit kit;
    RunHold hold;
    // Every photo goes up from its checked open (see PackageFile) or a copy made from it, never
    // by its name in the album.
    const QString runFolder = plan.info.bResize ? MakeUploadRunFolder(hold) : QString();
    const int total = int(plan.photos.size());
    // Holds pointers into plan.photos, which stay valid because the plan is constant for the whole
    // job.
    QList<const Photo *> named;
    // Only a single path component names a file of the album.
    for (const Photo &photo : plan.photos) {
        // The name is appended to both the photos folder and the run folder, so one with
        // separators could otherwise point outside them.
        if (!photo.file.isEmpty() && IsSinglePathComponent(photo.file))
            named.append(&photo);
    }
    // Keeps the open file beside the upload that refers to it. Without resizing, the upload's path
    // is the descriptor path of that open file and is usable only while it stays open.
    struct Prepared
    {
        std::shared_ptr<PackageFile> opened; // held until the photo has gone
        std::optional<OVSFlickrKit::Upload> upload;
    };
    // Opens the photo and, when resizing, writes the smaller copy. upload stays empty if the open
    // fails, the run folder is missing, or the resize reports an error or leaves no file.
    const auto prepare = [&](const Photo &photo) {
        Prepared prepared;
        prepared.opened = PackageFile::openShared(
            {plan.albumPath, plan.photosPath + QLatin1Char('/') + photo.file});
        // A resized copy keeps the photo's name inside the run folder. photo.file is also passed
        // on separately as the upload's file name, since a descriptor path does not serve as one.
        const QString path = plan.info.bResize ? runFolder + QLatin1Char('/') + photo.file
                                               : prepared.opened->descriptorPath();
        // A copy that could not be made leaves the photo out, as a refused one.
        if (prepared.opened->isOpen() &&
            (!plan.info.bResize ||
             (!runFolder.isEmpty() &&
              IPResizeImage(prepared.opened, path, plan.info.newWidth, plan.info.newHeight) == 0 &&
              QFileInfo(path).isFile())))
            prepared.upload = OVSFlickrKit::Upload{path,
                                                   plan.info.bFamily,
                                                   plan.info.bFriend,
                                                   plan.info.bPublic,
                                                   photo.description,
                                                   photo.tags,
                                                   photo.file};
        return prepared;
    };
    // Each photo is made ready before the one ahead of it goes, so that its upload can open
    // while the service still reads that one.
    Prepared next = named.isEmpty() ? Prepared() : prepare(*named.first());
    // At most two photos are held ready at a time. With A, B and C, A is prepared before the loop;
    // the first pass takes A, prepares B and sends A, the second prepares C and sends B, and the
    // last has nothing more to prepare.
    for (int processed = 1; processed <= named.size(); ++processed) {
        const Photo &photo = *named.at(processed - 1);
        const Prepared current = std::move(next);
        // current must have taken over the old value before next is overwritten, or the photo
        // about to be sent would be lost.
        next = processed < named.size() ? prepare(*named.at(processed)) : Prepared();
        // Announced before the current upload starts, so the client knows what follows; it is
        // empty after the last photo or when the next one couldn't be prepared.
        kit.setNextUpload(next.upload);
        // Each photo counts as two steps, one when it starts and one when it is done: the second
        // of three reports 3 and then 4 out of 6.
        if (progress)
            progress(2 * processed - 1, 2 * total, photo.file);
        QString photoID;
        if (const auto &upload = current.upload;
            upload &&
            kit.uploadURLRequest(upload->path, upload->isFamily, upload->isFriend, upload->isPublic,
                                 upload->description, upload->tags, &photoID, upload->fileName)) {
            result.photoIDs.append(photoID);
            ++result.uploaded;
        }
        if (progress)
            progress(2 * processed, 2 * total, photo.file);
        // Cancelling is noticed between photos, so the one in progress is finished and counted
        // first. The code after the loop still runs, including the photo set for what has already
        // been sent.
        if (cancelled && cancelled()) {
            result.cancelled = true;
            break;
        }
    }
    // Leaving the loop early can leave a photo announced. It is withdrawn here while its file is
    // still open, because kit is declared before next and so outlives it.
    kit.setNextUpload(std::nullopt);
    if (!result.photoIDs.isEmpty() && plan.info.bUploadAsSet) {
        QString setID;
        // The set is created with the first photo already in it, so only the rest are added: ids
        // 7, 8 and 9 create the set with 7, then add 8 and 9.
        if (kit.photosetsCreate(plan.title, plan.description, result.photoIDs.first(), &setID)) {
            for (const QString &id : result.photoIDs.mid(1))
                kit.photosetsAddPhoto(setID, id);
        }
    }
    // An empty path makes QDir mean the current working directory, which removeRecursively would
    // then delete, so the check must stay.
    if (!runFolder.isEmpty())
        QDir(runFolder).removeRecursively();
    return result;
}

void OVSFlickr::startUpload()
{
    // The token just issued is stored before the job's own client reads it.
    g_flickrKit.reset();
    // The job captures this plan by value, so it depends on neither this sheet nor later changes
    // to the album.
    const Plan plan = makePlan();
    g_listUploadedPhotosId.clear();
    const QString thumbnails =
        document->fileName() + QStringLiteral("/studio.data/size_thumbnail/");
    const bool started = document->startJob(
        QStringLiteral("Initializing"),
        [plan, thumbnails](const QVariant &, Worker &, JobProgress &job) {
            job.setLabelKey(QStringLiteral("Uploading"));
            // The callbacks are the only link between the upload and the progress sheet; cancelled
            // is polled after each photo and progress is called before and after it.
            const Result result = runUploadJob(
                plan, [&job] { return job.isCancelled(); },
                [&job, thumbnails](int done, int total, const QString &file) {
                    job.setMaximum(total);
                    job.setValue(done);
                    job.setStatusText(
                        LocalizedString(QStringLiteral("UpdateFileStatus")).arg(file));
                    job.setThumbnail(thumbnails + JpegFileName(file));
                });
            return QVariant::fromValue(result);
        },
        {}, [this](const QVariant &result) { didUploadflick(result.value<Result>()); });
    // If the job didn't start, the run has to be ended here, as didUploadflick is what would
    // otherwise lead to endRun.
    if (!started)
        endRun();
}

// Runs after a cancelled job too: the report then shows how many photos went up before the stop,
// and they can still be opened for editing.
void OVSFlickr::didUploadflick(const Result &result)
{
    if (result.cancelled)
        alert(QStringLiteral("MessageUploadCancelled"), false);
    g_listUploadedPhotosId = result.photoIDs;
    textFieldUploadReportStatus->setText(FlickrUploadInfo::reportText(result.uploaded));
    _panelDone->beginSheet(albumWindow(), [this](int code) {
        // With no uploaded photo there is nothing to edit, so the button then just closes the
        // panel.
        if (code == 0 && !g_listUploadedPhotosId.isEmpty()) {
            OVSFlickrKit::openURL(
                FlickrUploadInfo::editPageURL(OVSFlickrKit::webURL(), g_listUploadedPhotosId));
            g_listUploadedPhotosId.clear();
        }
        endRun();
    });
}

void OVSFlickr::failRun(const QString &messageKey)
{
    alert(messageKey);
    endRun();
}

// The one place that emits runEnded. It leaves the list of uploaded ids alone, so after a plain
// Close they can still be read until the next initWindow or upload.
void OVSFlickr::endRun()
{
    g_flickrKit.reset();
    emit runEnded();
}
