/*
 * Runs a window that downloads a website's settings and album lists over FTP, lets the user edit
 * them and uploads them again. Transfers run as worker jobs that end in downloadEnded() or
 * uploadEnded(). The parsed lists live in data, and bIsDownloaded tells whether there is a site to
 * edit. The list methods copy data into the controls, and the reset methods copy the controls back
 * just before an upload. Album edits go straight into the table held by dataSource. In HTTP mode
 * the window opens a login address in the browser instead.
 */
#include "publish/sitemanager/SiteManWindow.h"

#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/UserAccount.h"
#include "platform/UserDefaults.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "publish/FTPLoginManager.h"
#include "publish/RecentServerSettings.h"
#include "publish/ServerLoginForm.h"
#include "publish/sitemanager/WebsiteDataSource.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

// Connection settings shared by all windows of this class. setServerPort() and setURLOpener()
// replace them, and 21 is the standard FTP control port.
struct ServerSeam
{
    quint16 port = 21;
    int timeoutMs = 0;
    std::function<bool(const QUrl &)> openURL = [](const QUrl &url) {
        return Workspace::openURL(url);
    };
};

// Returns a reference to one static object, so a change made by the setters is seen by the next
// connection() or URL opening. A transfer already under way keeps the values it copied at its
// start.
ServerSeam &seam()
{
    static ServerSeam value;
    return value;
}

// The licences a site may name; the stored value is the title.
constexpr const char *kLicenses[] = {
    "All Rights Reserved",
    "Attribution (CC BY)",
    "Attribution-ShareAlike (CC BY-SA)",
    "Attribution-NoDerivs (CC BY-ND)",
    "Attribution-NonCommercial (CC BY-NC)",
    "Attribution-NonCommercial-ShareAlike (CC BY-NC-SA)",
    "Attribution-NonCommercial-NoDerivs (CC BY-NC-ND)",
    "Public Domain",
};

// The order must match siteFields as buildSiteTab() creates them, because listSiteInfo() and
// resetServerInfo() pair key n with field n. Swapping two entries in one place alone would save a
// value under the wrong key.
constexpr const char *kSiteKeys[5] = {"Title", "Description", "Contact", "Copyright", "WebURL"};
// Resolution of the progress bar: a fraction from 0 to 1 is scaled to 0 to 1000.
constexpr int kSteps = 1000;

// Shrinks a picture that exceeds the box in either direction, keeping its proportions, and never
// enlarges one. For a box of 600 by 90, a 1200 by 180 image becomes 600 by 90, while one of 300 by
// 50 stays as it is. A file that can't be read gives a null pixmap, which leaves the label blank.
QPixmap picture(const QString &path, const QSize &box)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.size().width() > box.width() ||
                                      image.size().height() > box.height()
                                  ? image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image);
}

} // namespace

// Builds four stacked pages but three tabs: page 0, the connection form, has no tab and is the one
// shown while no site is loaded. The tab bar and the Update button stay hidden until a download
// succeeds.
SiteManWindow::SiteManWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), worker(new Worker(this))
{
    setWindowTitle(text("SiteManager"));
    auto *layout = new QVBoxLayout(this);
    _segment = new QTabBar(this);
    for (const char *key : {"SiteTabLogin", "SiteTabSettings", "SiteTabAlbums"})
        _segment->addTab(text(key));
    _segment->hide();
    layout->addWidget(_segment);
    // Connected after the tabs are added. Adding the first tab makes it current and emits
    // currentChanged, which would call actionSelectSegment() before _tabView is built.
    connect(_segment, &QTabBar::currentChanged, this, &SiteManWindow::actionSelectSegment);
    _tabView = new QStackedWidget(this);
    _tabView->addWidget(buildConnectionTab());
    _tabView->addWidget(buildLoginTab());
    _tabView->addWidget(buildSiteTab());
    _tabView->addWidget(buildAlbumsTab());
    layout->addWidget(_tabView, 1);

    auto *status = new QHBoxLayout;
    progressIndicator = new QProgressBar(this);
    progressIndicator->setRange(0, kSteps);
    progressIndicator->setTextVisible(false);
    progressIndicator->hide();
    _textFieldSiteStatus = new QLabel(this);
    status->addWidget(progressIndicator);
    status->addWidget(_textFieldSiteStatus, 1);
    layout->addLayout(status);

    auto *buttons = new QHBoxLayout;
    auto *howTo = new QPushButton(text("WebsiteManagerForOrvoServerPro"), this);
    connect(howTo, &QPushButton::clicked, this, &SiteManWindow::actionShowOVServerProHowTo);
    buttons->addWidget(howTo);
    buttons->addStretch();
    _buttonCancel = new QPushButton(text("Close"), this);
    _buttonUpdate = new QPushButton(text("Update"), this);
    _buttonConnect = new QPushButton(text("Connect"), this);
    _buttonConnect->setDefault(true);
    _buttonUpdate->hide();
    for (QPushButton *button : {_buttonCancel, _buttonUpdate, _buttonConnect})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(_buttonConnect, &QPushButton::clicked, this, &SiteManWindow::actionConnectServer);
    connect(_buttonUpdate, &QPushButton::clicked, this, &SiteManWindow::actionUpdateServerInfo);
    connect(_buttonCancel, &QPushButton::clicked, this, &SiteManWindow::actionCancelSiteManager);

    _tabView->setCurrentIndex(0);
    // FTP is the starting mode. listConnectionInfo() comes second so that a stored mode can
    // override it.
    actionDoServerFTP();
    listConnectionInfo();
    SiteManagerData::createWebsiteDirectory();
    resize(640, 520);
}

// Affects transfers started afterwards, in whichever window, since connection() reads these values
// anew for each one.
void SiteManWindow::setServerPort(quint16 port, int timeoutMs)
{
    seam().port = port;
    seam().timeoutMs = timeoutMs;
}

// Passing an empty function restores the normal opener, so the stored one can be called without a
// check.
void SiteManWindow::setURLOpener(std::function<bool(const QUrl &)> opener)
{
    seam().openURL =
        opener ? std::move(opener) : [](const QUrl &url) { return Workspace::openURL(url); };
}

// The form creates the fields, and the window keeps pointers to them. The FTP fields 0 to 3 are
// address, login, password and directory, and the HTTP fields 0 to 2 are address, login and
// password. listConnectionInfo(), saveConnectionInfo() and connection() rely on this order.
QWidget *SiteManWindow::buildConnectionTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    serverLogin = new ServerLoginForm(this);
    layout->addWidget(serverLogin);
    _matrixServerMode = serverLogin->matrixServerMode();
    _ftpLoginManager = serverLogin->ftpLoginManager();
    for (int n = 0; n < 4; ++n)
        ftpFields[n] = serverLogin->ftpField(n);
    for (int n = 0; n < 3; ++n)
        httpFields[n] = serverLogin->httpField(n);
    layout->addStretch();
    return page;
}

QWidget *SiteManWindow::buildLoginTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    _checkButtonSetLogin = new QCheckBox(text("SiteNeedLogin"), page);
    form->addRow(_checkButtonSetLogin);
    _textFieldUserName = new QLineEdit(page);
    _textFieldUserPassword = new QLineEdit(page);
    _textFieldConfirmPassword = new QLineEdit(page);
    _textFieldUserPassword->setEchoMode(QLineEdit::Password);
    _textFieldConfirmPassword->setEchoMode(QLineEdit::Password);
    form->addRow(text("SiteUserName"), _textFieldUserName);
    form->addRow(text("Password"), _textFieldUserPassword);
    form->addRow(text("SiteConfirmPassword"), _textFieldConfirmPassword);
    return page;
}

QWidget *SiteManWindow::buildSiteTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Same order as kSiteKeys: the label, the field and the stored key share one index.
    const char *labels[5] = {"SiteTitle", "SiteDescription", "SiteContact", "SiteCopyright",
                             "SiteWebURL"};
    for (int n = 0; n < 5; ++n) {
        siteFields[n] = new QLineEdit(page);
        form->addRow(text(labels[n]), siteFields[n]);
    }
    auto *test = new QPushButton(text("TestInBrowser"), page);
    connect(test, &QPushButton::clicked, this, &SiteManWindow::actionTestInBrowser);
    form->addRow(QString(), test);
    _popUpButtonDefaultViewPackage = new QComboBox(page);
    form->addRow(text("SiteDefaultView"), _popUpButtonDefaultViewPackage);
    _popUpButtonLicenseType = new QComboBox(page);
    for (const char *license : kLicenses)
        _popUpButtonLicenseType->addItem(QString::fromLatin1(license));
    form->addRow(text("SiteLicense"), _popUpButtonLicenseType);
    _imageViewBanner = new QLabel(page);
    _imageViewBanner->setFixedHeight(90);
    _imageViewBanner->setFrameShape(QFrame::StyledPanel);
    form->addRow(text("SiteBanner"), _imageViewBanner);
    auto *bannerButtons = new QHBoxLayout;
    auto *change = new QPushButton(text("ChangeSiteBanner"), page);
    auto *standard = new QPushButton(text("UseDefaultSiteBanner"), page);
    connect(change, &QPushButton::clicked, this, &SiteManWindow::actionChangeSiteBanner);
    connect(standard, &QPushButton::clicked, this, &SiteManWindow::actionUseDefaultSiteBanner);
    bannerButtons->addWidget(change);
    bannerButtons->addWidget(standard);
    bannerButtons->addStretch();
    form->addRow(QString(), bannerButtons);
    return page;
}

// The left side is the album table, the right side the details of the current row. Choosing a row
// fills the details, and changing a detail writes back to that row through the three
// WithSelectedRow actions.
QWidget *SiteManWindow::buildAlbumsTab()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    dataSource = new WebsiteDataSource(this);
    _tableViewAlbum = new QTableView(page);
    // The model has to be set before selectionModel() is used below, because setModel() gives the
    // view a new selection model and a connection to an earlier one would be lost.
    _tableViewAlbum->setModel(dataSource);
    _tableViewAlbum->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tableViewAlbum->setSelectionMode(QAbstractItemView::SingleSelection);
    _tableViewAlbum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _tableViewAlbum->setDragDropMode(QAbstractItemView::DragDrop);
    _tableViewAlbum->setDefaultDropAction(Qt::MoveAction);
    // With overwriting off and move as the default action, a dropped row goes in between others
    // instead of replacing the cells under it.
    _tableViewAlbum->setDragDropOverwriteMode(false);
    _tableViewAlbum->verticalHeader()->hide();
    _tableViewAlbum->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(_tableViewAlbum, 3);
    // After a drop, the row reported by the data source becomes the current one, so the details on
    // the right belong to it.
    dataSource->setDropHandler([this](int row) { selectRow(row); });
    // The lambda reads the detail controls through this when it is called, so they can be created
    // further down. With no current row they are disabled, as there would be no album to write to.
    connect(_tableViewAlbum->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                const bool selected = current.isValid();
                for (QWidget *control : {static_cast<QWidget *>(_buttonCheckHideAlbumOnList),
                                         static_cast<QWidget *>(_boxCategory),
                                         static_cast<QWidget *>(_popUpButtonViewPackage)})
                    control->setEnabled(selected);
                if (selected)
                    showAlbumInfoWithRowIndex(current.row());
            });

    auto *details = new QFormLayout;
    _textFieldAlumUniqueID = new QLabel(page);
    details->addRow(text("SiteAlbumFolder"), _textFieldAlumUniqueID);
    _buttonCheckHideAlbumOnList = new QCheckBox(text("SiteHideAlbum"), page);
    details->addRow(_buttonCheckHideAlbumOnList);
    _boxCategory = new QComboBox(page);
    _boxCategory->setEditable(true);
    details->addRow(text("SiteCategory"), _boxCategory);
    _popUpButtonViewPackage = new QComboBox(page);
    details->addRow(text("SiteTemplate"), _popUpButtonViewPackage);
    _textFieldTemplateName = new QLabel(page);
    details->addRow(QString(), _textFieldTemplateName);
    _imageViewTemplate = new QLabel(page);
    _imageViewTemplate->setFixedSize(160, 120);
    details->addRow(QString(), _imageViewTemplate);
    layout->addLayout(details, 2);
    // clicked and activated come from user actions, not from setChecked() or setCurrentIndex().
    // Filling the details for a newly selected row therefore doesn't write them back to the table.
    connect(_buttonCheckHideAlbumOnList, &QCheckBox::clicked, this,
            &SiteManWindow::actionSetHiddenStatusWithSelectedRow);
    connect(_boxCategory, &QComboBox::activated, this,
            &SiteManWindow::actionSetCategoryNameWithSelectedRow);
    // Typed category names arrive here, when Return is pressed or the field loses focus. One
    // choice may reach the action through both signals, and the second call just stores the same
    // text again.
    connect(_boxCategory->lineEdit(), &QLineEdit::editingFinished, this,
            &SiteManWindow::actionSetCategoryNameWithSelectedRow);
    connect(_popUpButtonViewPackage, &QComboBox::activated, this,
            &SiteManWindow::actionSetTemplateNameWithSelectedRow);
    return page;
}

QList<QLineEdit *> SiteManWindow::getServerLoginInterface() const
{
    return {ftpFields[0], ftpFields[1], ftpFields[2], ftpFields[3]};
}

// Has to run each time before the window is shown, since the single window is reused and the
// favourites may have changed in between.
void SiteManWindow::initWindow()
{
    _ftpLoginManager->refreshFavoriteServerList();
}

// Does nothing while a site is loaded. connection() reads these same fields when the upload
// starts, so replacing them now could send one site's files to another server.
void SiteManWindow::listConnectionInfo()
{
    if (bIsDownloaded)
        return;
    const RecentFTPServer ftp = RecentServerSettings::loadFTP();
    const QString ftpValues[4] = {ftp.serverAddress, ftp.loginName, ftp.password, ftp.directory};
    for (int n = 0; n < 4; ++n)
        ftpFields[n]->setText(ftpValues[n]);
    const RecentHTTPServer http = RecentServerSettings::loadHTTP();
    const QString httpValues[3] = {http.serverAddress, http.loginName, http.password};
    for (int n = 0; n < 3; ++n)
        httpFields[n]->setText(httpValues[n]);
    // Mode 1 is HTTP and any other stored number counts as FTP. With no stored mode, the form
    // keeps the mode it is in.
    if (const std::optional<int> mode = RecentServerSettings::defaultServerMode()) {
        if (*mode == 1)
            actionDoServerHTTP();
        else
            actionDoServerFTP();
    }
}

// Saves just the login of the mode in use, so the other mode's stored values stay as they were.
// The mode itself is remembered even if the login couldn't be stored, and in that case the user is
// told why.
void SiteManWindow::saveConnectionInfo()
{
    QString error;
    bool stored;
    const int mode = serverLogin->serverMode();
    if (mode == 1)
        stored = RecentServerSettings::saveHTTP(
            {httpFields[0]->text(), httpFields[1]->text(), httpFields[2]->text()}, &error);
    else
        stored = RecentServerSettings::saveFTP({ftpFields[0]->text(), ftpFields[1]->text(),
                                                ftpFields[2]->text(), ftpFields[3]->text()},
                                               &error);
    RecentServerSettings::setDefaultServerMode(mode);
    if (!stored)
        ErrorMessageWithTitle(
            text("PasswordNotStored"),
            text("MessagePasswordIsNotStored").replace(QLatin1String("%@"), error), this);
}

void SiteManWindow::actionDoServerFTP()
{
    serverLogin->showFTP();
}

void SiteManWindow::actionDoServerHTTP()
{
    serverLogin->showHTTP();
}

// Adds one because page 0 has no tab: tab 0 shows the login page 1, and tab 2 shows the albums
// page 3. Qt reports -1 when there is no current tab, and that is ignored.
void SiteManWindow::actionSelectSegment(int segmentIndex)
{
    if (segmentIndex >= 0)
        _tabView->setCurrentIndex(segmentIndex + 1);
}

bool SiteManWindow::isTransferring() const
{
    return worker->isRunning();
}

// Copies the field texts and the shared settings into a plain value on the calling thread. The job
// works from this copy and so never reads a widget.
SiteConnection SiteManWindow::connection() const
{
    return {ftpFields[0]->text(), ftpFields[1]->text(), ftpFields[2]->text(),
            ftpFields[3]->text(), seam().port,          seam().timeoutMs};
}

// Builds the callbacks handed to a transfer and forgets the steps recorded for the previous one,
// so call it once per transfer. The log window is created the first time the option is on and is
// then reused with its earlier lines.
SiteTransferHooks SiteManWindow::transferHooks()
{
    steps.clear();
    SiteTransferHooks hooks;
    hooks.progress = [this](double value) { worker->reportProgress(value); };
    if (UserDefaults::standard().integerForKey(QStringLiteral("Options.ShowFTPLogInConsole")) !=
        0) {
        if (!logWindow) {
            logWindow = new QPlainTextEdit(this);
            logWindow->setWindowFlag(Qt::Window);
            logWindow->setWindowTitle(text("FTPLog"));
            logWindow->setReadOnly(true);
            logWindow->resize(560, 360);
        }
        logWindow->show();
        QPointer<QPlainTextEdit> log = logWindow;
        // A log line may come from the worker thread, where widgets can't be touched, so it is
        // posted to the main thread. The guarded pointer is tested there, at the last moment,
        // because the log window may be gone by the time the line arrives.
        hooks.log = [log](const QString &line) {
            Worker::postToMainThread([log, line] {
                if (log)
                    log->appendPlainText(line.trimmed());
            });
        };
    }
    return hooks;
}

// Locks all three buttons during a transfer, including Close, and unlocks them afterwards. A range
// of 0 to 0 makes Qt show a moving busy bar, which stays until a progress handler sets a real
// range.
void SiteManWindow::setTransferring(bool on)
{
    for (QPushButton *button : {_buttonCancel, _buttonConnect, _buttonUpdate})
        button->setEnabled(!on);
    if (on) {
        _textFieldSiteStatus->clear();
        progressIndicator->setRange(0, 0);
        progressIndicator->show();
    } else {
        progressIndicator->setRange(0, kSteps);
        progressIndicator->setValue(0);
        progressIndicator->hide();
    }
}

// One button with three uses, tested in this order: HTTP mode opens the browser, a loaded site is
// disconnected, and otherwise a download starts. Nothing happens while a transfer is running.
void SiteManWindow::actionConnectServer()
{
    if (isTransferring())
        return;
    if (_matrixServerMode->checkedId() == 1) {
        connectHTTP();
        return;
    }
    if (bIsDownloaded) {
        disconnectSiteManager();
        return;
    }
    // Emptied before the job starts, so that a failed attempt leaves nothing from an earlier site
    // behind.
    data.clear();
    usersBytes.clear();
    const SiteConnection server = connection();
    setTransferring(true);
    worker->setProgressHandler([this](const QVariant &value) {
        const double at = value.toDouble();
        steps.append(at);
        // A negative value means the amount is unknown, so the bar goes back to busy. Other values
        // are fractions, rounded to the nearest step: 0.25 becomes 250, and 0.3337 becomes 334.
        if (at < 0) {
            progressIndicator->setRange(0, 0);
            return;
        }
        progressIndicator->setRange(0, kSteps);
        progressIndicator->setValue(int(at * kSteps + 0.5));
    });
    // Shared by the job and its end handler: the job fills it in, and the handler reads it once
    // the job is over. The job's own return value is left empty.
    auto result = std::make_shared<SiteManagerTransfer::Download>();
    const SiteTransferHooks hooks = transferHooks();
    worker->startJob(
        this,
        [server, hooks, result](const QVariant &, Worker &) {
            *result = SiteManagerTransfer::downloadServerNecessaryFile(server, hooks);
            return QVariant();
        },
        {}, [this, result](const QVariant &) { downloadEnded(*result); });
}

// The message texts mark the place for the detail with %@, which is replaced here by an error or a
// file path.
void SiteManWindow::failure(const char *key, const QString &error)
{
    ErrorMessage(text(key).replace(QLatin1String("%@"), error), this);
}

// Takes over the result of a download. Both listings and the users file come from the result,
// while the two plists are read from the local mirror. The login is saved on failure as well, so
// the user needn't type it again.
void SiteManWindow::downloadEnded(const SiteManagerTransfer::Download &download)
{
    using Kind = SiteManagerTransfer::Download::Kind;
    setTransferring(false);
    if (download.kind != Kind::Done) {
        failure(download.kind == Kind::ServerNotReady ? "MessageServerIsNotReady"
                                                      : "MessageServerIsInvalid",
                download.error);
        saveConnectionInfo();
        return;
    }
    data.setDataNameWithArray(download.dataListing);
    data.setViewNameWithArray(download.viewListing);
    // The raw bytes are kept next to the parsed form. If login is switched off at the next update,
    // they are sent back unchanged rather than written anew from the dictionary.
    usersBytes = download.users;
    if (const std::optional<PlistValue> users = PropertyList::parse(usersBytes);
        users && users->isDict())
        data._dicUsers = *users->dict();
    // A plist that can't be loaded becomes an empty dictionary, so the site still opens, with
    // blank or proposed values in its fields.
    data._dicSiteInfo =
        SiteManagerData::loadSiteManagerPlist(SiteManagerData::mirrorFile("site-info.plist"))
            .value_or(PlistDict());
    data._dicList = SiteManagerData::loadSiteManagerPlist(SiteManagerData::mirrorFile("list.plist"))
                        .value_or(PlistDict());
    bIsDownloaded = true;
    showDownloadedSite();
    // The files have arrived, and just the end of the session went unconfirmed. The error is
    // reported, but the site stays open for editing.
    if (!download.quitConfirmed)
        failure("MessageServerIsNotReady", download.error);
    showStatus();
    saveConnectionInfo();
}

// The order matters. The default view must be listed before getAlbumArray(), which is given its
// current text. The template popup must be filled and the album table set before selectRow(),
// which looks up the album's template by name and ignores rows outside the table.
void SiteManWindow::showDownloadedSite()
{
    _tabView->setCurrentIndex(1);
    {
        // The tab bar may still stand on the tab used for the previous site, since disconnecting
        // hides it without resetting it. The page was chosen above, so the signal is not needed.
        const QSignalBlocker quiet(_segment);
        _segment->setCurrentIndex(0);
    }
    _segment->show();
    listUsersPassword();
    listSiteInfo();
    listDefaultViewPackage();
    changeSiteBannerWithFile(SiteManagerData::mirrorFile(QStringLiteral("banner.jpg")));
    listViewPackage();
    dataSource->setAlbumTable(data.getAlbumArray(_popUpButtonDefaultViewPackage->currentText()));
    listCategoryName();
    selectRow(0);
    _buttonConnect->setText(text("Disconnect"));
    _buttonUpdate->show();
}

void SiteManWindow::showStatus()
{
    _textFieldSiteStatus->setText(
        text("TotalAlbumsOnRemoteServer")
            .replace(QLatin1String("%d"), QString::number(data._arrayDataName.size())));
}

// Address and login are required, and a missing one gives a beep and nothing else. The password
// may be empty. Strict parsing makes a malformed address an invalid URL instead of letting Qt
// repair it.
void SiteManWindow::connectHTTP()
{
    const QString address = httpFields[0]->text();
    const QString login = httpFields[1]->text();
    if (address.isEmpty() || login.isEmpty()) {
        QApplication::beep();
        return;
    }
    seam().openURL(QUrl(SiteManagerRules::httpLoginURL(address, login, httpFields[2]->text()),
                        QUrl::StrictMode));
    saveConnectionInfo();
}

// Checks the password first, then copies the controls into data, writes both plists to the mirror,
// and starts the upload last. A wrong confirmation stops it before anything has changed, and a
// failed save stops it before anything is sent.
void SiteManWindow::actionUpdateServerInfo()
{
    if (!bIsDownloaded || isTransferring())
        return;
    const bool login = _checkButtonSetLogin->isChecked();
    if (login && !checkConfirmPassword()) {
        ErrorMessage(text("MessageWrongPassword"), this);
        _tabView->setCurrentIndex(1);
        const QSignalBlocker quiet(_segment);
        _segment->setCurrentIndex(0);
        return;
    }
    // Starts from the users file as it was downloaded. It is replaced just when login is on, and
    // then resetUsersInfo() must run first so that the XML contains the new name and password.
    QByteArray users = usersBytes;
    if (login) {
        resetUsersInfo();
        users = PropertyList::toXml(data._dicUsers);
    }
    resetServerInfo();
    data.resetAlbumInfo(dataSource->albumTable());
    // The site file is saved before the list. If the list fails, the new site file is already in
    // the mirror, but the upload does not start.
    for (const auto &[file, dictionary] :
         {std::pair<QString, const PlistDict *>{QStringLiteral("site-info.plist"),
                                                &data._dicSiteInfo},
          {QStringLiteral("list.plist"), &data._dicList}}) {
        const QString path = SiteManagerData::mirrorFile(file);
        if (!SiteManagerData::saveSiteManagerPlist(*dictionary, path)) {
            failure("MessageSiteFileIsNotSaved", path);
            return;
        }
    }
    const SiteConnection server = connection();
    setTransferring(true);
    // Removes the handler left by the download. Without one, the bar stays in the busy state set
    // by setTransferring() for the whole upload.
    worker->setProgressHandler({});
    auto result = std::make_shared<SiteManagerTransfer::Upload>();
    const SiteTransferHooks hooks = transferHooks();
    worker->startJob(
        this,
        [server, users, hooks, result](const QVariant &, Worker &) {
            *result = SiteManagerTransfer::updateServerInfo(server, users, hooks);
            return QVariant();
        },
        {},
        [this, result, users](const QVariant &) {
            // The new users file replaces the kept one only after the upload has succeeded. After
            // a failure, usersBytes still holds what was there before, and a later update without
            // login sends that.
            if (result->kind == SiteManagerTransfer::Upload::Kind::Done)
                usersBytes = users;
            uploadEnded(*result);
        });
}

// A failure leaves bIsDownloaded, the tables and the fields as they are, so the user can press
// Update again without losing edits. An unconfirmed end of session is reported, but the upload
// still counts as done.
void SiteManWindow::uploadEnded(const SiteManagerTransfer::Upload &upload)
{
    using Kind = SiteManagerTransfer::Upload::Kind;
    setTransferring(false);
    switch (upload.kind) {
    case Kind::ServerInvalid:
        failure("MessageServerIsInvalid", upload.error);
        return;
    case Kind::ServerNotReady:
    case Kind::UploadFailed:
        failure("MessageServerIsNotReady", upload.error);
        return;
    case Kind::Done:
        break;
    }
    if (!upload.quitConfirmed)
        failure("MessageServerIsNotReady", upload.error);
    showStatus();
}

// Puts the window back to its state before a download: the lists are emptied, the connection page
// is shown, and Update and the tabs are hidden. Edits that were not uploaded are dropped. The
// login fields keep their text for the next connection.
void SiteManWindow::disconnectSiteManager()
{
    bIsDownloaded = false;
    data.clear();
    usersBytes.clear();
    dataSource->setAlbumTable({});
    _buttonConnect->setText(text("Connect"));
    _buttonUpdate->hide();
    _textFieldSiteStatus->clear();
    _tabView->setCurrentIndex(0);
    _segment->hide();
}

// Refuses to close during a transfer. The reset comes before closing because the same window
// object can be shown again, and it should then start on the connection page.
void SiteManWindow::actionCancelSiteManager()
{
    if (isTransferring())
        return;
    disconnectSiteManager();
    close();
}

void SiteManWindow::actionShowOVServerProHowTo()
{
    Alerts::Spec spec;
    spec.title = text("WebsiteManagerForOrvoServerPro");
    spec.message = text("MessageHowToUseWebsiteManagerForOrvoServerPro");
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, this);
}

void SiteManWindow::listUsersPassword()
{
    const PlistDict &head = data.siteHead();
    // Any value other than "0" ticks the box, so an empty one does too. resetServerInfo() writes
    // "1" or "0" back.
    _checkButtonSetLogin->setChecked(head.string(QStringLiteral("NeedLogin")) !=
                                     QLatin1String("0"));
    const PlistDict &user = data.firstUser();
    _textFieldUserName->setText(user.string(QStringLiteral("UserName")));
    _textFieldUserPassword->setText(user.string(QStringLiteral("Password")));
    // Both password fields get the stored password, so they agree until the user edits one of
    // them.
    _textFieldConfirmPassword->setText(user.string(QStringLiteral("Password")));
}

void SiteManWindow::listSiteInfo()
{
    const PlistDict &head = data.siteHead();
    for (int n = 0; n < 3; ++n)
        siteFields[n]->setText(head.string(QString::fromLatin1(kSiteKeys[n])));
    const QString copyright = head.string(QStringLiteral("Copyright"));
    siteFields[3]->setText(copyright.isEmpty() ? SiteManagerRules::proposedCopyright(
                                                     QDate::currentDate().year(), UserFullName())
                                               : copyright);
    const QString web = head.string(QStringLiteral("WebURL"));
    siteFields[4]->setText(
        web.isEmpty() ? SiteManagerRules::proposedWebURL(ftpFields[0]->text(), ftpFields[1]->text())
                      : web);
    const QString license = head.string(QStringLiteral("LicenseType"));
    if (!license.isEmpty()) {
        const int found = _popUpButtonLicenseType->findText(license);
        if (found >= 0)
            _popUpButtonLicenseType->setCurrentIndex(found);
    }
}

void SiteManWindow::listDefaultViewPackage()
{
    _popUpButtonDefaultViewPackage->clear();
    for (const QString &name : data._arrayViewName)
        _popUpButtonDefaultViewPackage->addItem(name);
    const int found = _popUpButtonDefaultViewPackage->findText(
        data.siteHead().string(QStringLiteral("DefaultView")));
    // If the stored default isn't among the views found on the server, the popup stays on the
    // first one, which Qt selects when items are added to an empty list.
    if (found >= 0)
        _popUpButtonDefaultViewPackage->setCurrentIndex(found);
}

void SiteManWindow::listViewPackage()
{
    const QSignalBlocker quiet(_popUpButtonViewPackage);
    _popUpButtonViewPackage->clear();
    for (const QString &name : data._arrayViewName)
        _popUpButtonViewPackage->addItem(name);
}

// Offers the categories found in the album table. Refilling the box overwrites the text in its
// edit field, so the category of the selected album is put back at the end.
void SiteManWindow::listCategoryName()
{
    const QSignalBlocker quiet(_boxCategory);
    _boxCategory->clear();
    _boxCategory->addItems(SiteManagerRules::categoryNames(dataSource->albumTable()));
    const int row = selectedRow();
    if (row >= 0 && row < dataSource->albumTable().size())
        _boxCategory->setCurrentText(dataSource->albumTable().at(row).CATEGORY);
}

// Returns -1 when no row is current, which the callers treat as nothing to edit.
int SiteManWindow::selectedRow() const
{
    const QModelIndex current = _tableViewAlbum->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Ignores a row outside the table, so selectRow(0) does no harm when the site has no albums.
void SiteManWindow::selectRow(int row)
{
    if (row < 0 || row >= dataSource->rowCount())
        return;
    _tableViewAlbum->selectionModel()->setCurrentIndex(
        dataSource->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    _tableViewAlbum->scrollTo(dataSource->index(row, 0));
    // Called directly because currentRowChanged isn't emitted when the row is already current.
    // After an edit, the details of the same row still have to be refreshed.
    showAlbumInfoWithRowIndex(row);
}

void SiteManWindow::showAlbumInfoWithRowIndex(int row)
{
    const QList<SiteAlbum> &table = dataSource->albumTable();
    if (row < 0 || row >= table.size())
        return;
    const SiteAlbum &album = table.at(row);
    _textFieldAlumUniqueID->setText(album.DATA);
    // The text is trimmed and read as a number, and just 1 means hidden: " 1" hides the album,
    // while an empty text or "yes" reads as 0 and shows it.
    _buttonCheckHideAlbumOnList->setChecked(album.HIDDEN.trimmed().toInt() == 1);
    {
        const QSignalBlocker quiet(_boxCategory);
        _boxCategory->setCurrentText(album.CATEGORY);
    }
    {
        const QSignalBlocker quiet(_popUpButtonViewPackage);
        // A template the popup doesn't list gives -1, which leaves the popup blank. The album
        // keeps its stored name until the user picks another.
        _popUpButtonViewPackage->setCurrentIndex(_popUpButtonViewPackage->findText(album.VIEW));
    }
    showTemplate(album.VIEW);
}

void SiteManWindow::showTemplate(const QString &viewName)
{
    // A name that is not one path component names nothing in the mirror.
    const QString folder = SiteManagerData::templateFolder(viewName);
    // Cleared before the folder is tested, so an album without a usable template doesn't show the
    // picture and name of the one before.
    _imageViewTemplate->clear();
    _textFieldTemplateName->clear();
    if (folder.isEmpty())
        return;
    _imageViewTemplate->setPixmap(
        picture(folder + QStringLiteral("/view-preview.gif"), _imageViewTemplate->size()));
    if (const auto info =
            SiteManagerData::loadSiteManagerPlist(folder + QStringLiteral("/view-info.plist"))) {
        if (const PlistValue *head = info->find(QStringLiteral("Head")); head && head->dict())
            _textFieldTemplateName->setText(head->dict()->string(QStringLiteral("Name")));
    }
}

// The row number is read before the table is set again and selected again afterwards, so the user
// stays on the same row. The other two WithSelectedRow actions work the same way.
void SiteManWindow::actionSetHiddenStatusWithSelectedRow()
{
    const int row = selectedRow();
    if (row < 0 || row >= dataSource->albumTable().size())
        return;
    dataSource->albumTableForEditing()[row].HIDDEN =
        _buttonCheckHideAlbumOnList->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    dataSource->setAlbumTable(dataSource->albumTable());
    selectRow(row);
}

void SiteManWindow::actionSetCategoryNameWithSelectedRow()
{
    const int row = selectedRow();
    if (row < 0 || row >= dataSource->albumTable().size())
        return;
    dataSource->albumTableForEditing()[row].CATEGORY = _boxCategory->currentText();
    dataSource->setAlbumTable(dataSource->albumTable());
    selectRow(row);
    // Comes after selectRow(), because it restores the text of the selected row. It adds a newly
    // typed category to the list, or drops one that no album uses any more.
    listCategoryName();
}

void SiteManWindow::actionSetTemplateNameWithSelectedRow()
{
    const int row = selectedRow();
    if (row < 0 || row >= dataSource->albumTable().size())
        return;
    dataSource->albumTableForEditing()[row].VIEW = _popUpButtonViewPackage->currentText();
    dataSource->setAlbumTable(dataSource->albumTable());
    // Selecting the row again also loads the preview and name of the template just chosen.
    selectRow(row);
}

// The box matches the label's fixed height of 90. A missing or unreadable banner clears the label.
void SiteManWindow::changeSiteBannerWithFile(const QString &path)
{
    _imageViewBanner->setPixmap(picture(path, QSize(600, 90)));
}

// Shows the picture first and then saves it to the mirror. The result tells whether the save
// worked, and callers must report a false one, as nothing is said here.
bool SiteManWindow::chooseSiteBanner(const QString &path)
{
    changeSiteBannerWithFile(path);
    return SiteManagerData::saveChangedImageBannerToFile(path);
}

void SiteManWindow::actionChangeSiteBanner()
{
    auto *dialog = new QFileDialog(this, text("ChangeSiteBanner"), QDir::homePath(),
                                   QStringLiteral("JPEG (*.jpg *.jpeg)"));
    // open() returns at once, so the dialog can't be a local object. It deletes itself when it
    // closes, and the answer arrives later in the handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    Sheet::connectAnswer(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!chooseSiteBanner(path))
            failure("MessageSiteFileIsNotSaved", SiteManagerData::mirrorFile("banner.jpg"));
    });
    dialog->open();
}

void SiteManWindow::actionUseDefaultSiteBanner()
{
    if (!chooseSiteBanner(SiteManagerData::defaultBannerPath()))
        failure("MessageSiteFileIsNotSaved", SiteManagerData::mirrorFile("banner.jpg"));
}

// Uses the address as it now stands in the field, even if it has not been uploaded yet.
void SiteManWindow::actionTestInBrowser()
{
    seam().openURL(QUrl(SiteManagerRules::browserAddress(siteFields[4]->text())));
}

bool SiteManWindow::checkConfirmPassword() const
{
    return SiteManagerRules::checkConfirmPassword(_textFieldUserName->text(),
                                                  _textFieldUserPassword->text(),
                                                  _textFieldConfirmPassword->text());
}

// Changes just the name and password of the first user record, in place, so its other entries
// survive the round trip to the server.
void SiteManWindow::resetUsersInfo()
{
    PlistDict &user = data.firstUser();
    user.insert(QStringLiteral("UserName"), _textFieldUserName->text());
    user.insert(QStringLiteral("Password"), _textFieldUserPassword->text());
}

// The counterpart of listSiteInfo(), to be called before site-info.plist is saved. It overwrites
// these eight entries and leaves any others in the downloaded head untouched, so unknown settings
// are sent back as they came.
void SiteManWindow::resetServerInfo()
{
    PlistDict &head = data.siteHead();
    for (int n = 0; n < 5; ++n)
        head.insert(QString::fromLatin1(kSiteKeys[n]), siteFields[n]->text());
    head.insert(QStringLiteral("DefaultView"), _popUpButtonDefaultViewPackage->currentText());
    head.insert(QStringLiteral("LicenseType"), _popUpButtonLicenseType->currentText());
    head.insert(QStringLiteral("NeedLogin"),
                _checkButtonSetLogin->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}
