/*
 * Collects a login, password and phone number, runs the MMS exchange on a worker and reports how
 * it ended. initWindow fills the sheet from the stored settings and must run before sending, since
 * it reads the server address that sending and signing up depend on. The picture path is set
 * separately beforehand. Sending stores the login, copies the fields into a request and hands that
 * to the worker; the outcome comes back to finishSendMMS, which shows a page or an alert and ends
 * the sheet.
 */
#include "publish/mobile/SendMMSWindow.h"

#include "platform/Keychain.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "store/WebRequests.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Lets the outcome travel inside a QVariant, which is how the worker's result reaches
// finishSendMMS.
Q_DECLARE_METATYPE(MMSOutcome)

SendMMSWindow::SendMMSWindow(QWidget *parent)
    : Sheet(parent), fieldLoginName(new QLineEdit(this)), fieldPassword(new QLineEdit(this)),
      fieldTelNumber(new QLineEdit(this)),
      fieldSending(new QLabel(LocalizedString(QStringLiteral("MMSSending")), this)),
      progressIndicator(new QProgressBar(this)), worker(std::make_unique<Worker>()),
      openURL(&Workspace::openURL)
{
    setWindowTitle(LocalizedString(QStringLiteral("SendMMS")));
    fieldPassword->setEchoMode(QLineEdit::Password);
    // An empty range turns the bar into a busy indicator, as the exchange reports no progress.
    progressIndicator->setRange(0, 0);
    progressIndicator->setVisible(false);
    fieldSending->setVisible(false);

    auto *form = new QFormLayout;
    form->addRow(LocalizedString(QStringLiteral("LoginName")), fieldLoginName);
    form->addRow(LocalizedString(QStringLiteral("Password")), fieldPassword);
    form->addRow(LocalizedString(QStringLiteral("TelNumber")), fieldTelNumber);

    auto *signUp = new QPushButton(LocalizedString(QStringLiteral("SignUp")), this);
    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), this);
    buttonSend = new QPushButton(LocalizedString(QStringLiteral("SendMMSButton")), this);
    buttonSend->setDefault(true);
    connect(signUp, &QPushButton::clicked, this, &SendMMSWindow::actionSignUp);
    connect(cancel, &QPushButton::clicked, this, &SendMMSWindow::actionCancelSendMMS);
    connect(buttonSend, &QPushButton::clicked, this, &SendMMSWindow::actionSendMMS);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(signUp);
    buttons->addStretch();
    buttons->addWidget(fieldSending);
    buttons->addWidget(progressIndicator);
    buttons->addWidget(cancel);
    buttons->addWidget(buttonSend);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

// Defined here because the header only forward-declares Worker, and unique_ptr needs the full type
// to delete it.
SendMMSWindow::~SendMMSWindow() = default;

// Asks the keychain first and falls back to the legacy setting when the login is empty or the
// lookup fails. The result may therefore come from either place, and the legacy value is not tied
// to a login name.
QString SendMMSWindow::storedPassword(const QString &loginName)
{
    if (!loginName.isEmpty()) {
        const auto found = Keychain::findPassword(QString::fromLatin1(kKeychainService), loginName);
        if (found.ok())
            return found.password;
    }
    return UserDefaults::standard().stringForKey(QString::fromLatin1(kLegacyPasswordKey));
}

void SendMMSWindow::storePassword(const QString &loginName, const QString &password)
{
    UserDefaults &defaults = UserDefaults::standard();
    // The name is saved before the check for an empty one, so clearing the field is remembered
    // too. Keychain entries are filed under the login name; without one the password is not stored
    // and the legacy copy stays.
    defaults.setString(QString::fromLatin1(kLoginNameKey), loginName);
    if (loginName.isEmpty())
        return;
    const auto stored =
        Keychain::storePassword(QString::fromLatin1(kKeychainService), loginName, password);
    // Once the keychain holds it, the copy an older version kept in clear goes.
    if (stored.ok())
        defaults.removeObjectForKey(QString::fromLatin1(kLegacyPasswordKey));
}

// Rereads the settings on each call, so a changed server address takes effect the next time the
// sheet is prepared. The phone number is left as it was, and the spinner and button return to
// their idle state.
void SendMMSWindow::initWindow()
{
    UserDefaults &defaults = UserDefaults::standard();
    _strSharedServer = defaults.stringForKey(QString::fromLatin1(kSharedServerKey)).trimmed();
    const QString login = defaults.stringForKey(QString::fromLatin1(kLoginNameKey));
    fieldLoginName->setText(login);
    fieldPassword->setText(storedPassword(login));
    stopLoading();
}

bool SendMMSWindow::isSending() const
{
    return worker->isRunning();
}

void SendMMSWindow::showNotAvailable()
{
    // Attached to this sheet rather than its parent, because the sheet stays open afterwards.
    Alerts::beginSheet({Alerts::Style::Critical,
                        LocalizedString(QStringLiteral("Warning")),
                        LocalizedString(QStringLiteral("OnlineServiceIsNotAvailable")),
                        {LocalizedString(QStringLiteral("OK"))}},
                       this);
}

void SendMMSWindow::actionSendMMS()
{
    // The disabled button alone does not rule out a second send: cancelling leaves the exchange
    // running, and initWindow enables the button again.
    if (isSending())
        return;
    if (_strSharedServer.isEmpty()) {
        showNotAvailable();
        return;
    }
    runSendMMS();
}

void SendMMSWindow::actionCancelSendMMS()
{
    // The exchange cannot be stopped halfway; its end finds the sheet closed and says nothing.
    endSheet(Cancel);
}

void SendMMSWindow::actionSignUp()
{
    if (_strSharedServer.isEmpty()) {
        showNotAvailable();
        return;
    }
    // A setting that yields no valid address opens nothing.
    const QUrl home(BaseURLFromSetting(_strSharedServer));
    if (home.isValid())
        openURL(home);
}

void SendMMSWindow::runSendMMS()
{
    startLoading();
    // Stored before the exchange starts, so the login is remembered even if the site refuses it or
    // the user cancels.
    storePassword(fieldLoginName->text(), fieldPassword->text());
    MMSRequest request;
    request.sharedServer = _strSharedServer;
    request.loginName = fieldLoginName->text();
    request.password = fieldPassword->text();
    request.telNumber = fieldTelNumber->text();
    request.picturePath = _strMsgPictureFilePath;
    request.language = LocalizedString(QStringLiteral("LanguageName"));
    // The job captures only the request, by value, so the worker reads no widget or member of the
    // sheet. The last function receives the outcome and does the work on the sheet.
    worker->startJob(
        this,
        [request](const QVariant &, Worker &) {
            return QVariant::fromValue(MMSExchange::run(request));
        },
        {}, [this](const QVariant &result) { finishSendMMS(result.value<MMSOutcome>()); });
}

void SendMMSWindow::finishSendMMS(const MMSOutcome &outcome)
{
    // Comes before the open check so that a cancelled sheet also gets its button back.
    stopLoading();
    if (!isSheetOpen())
        return;
    // Alerts go on the parent window because this sheet ends right after the switch; without a
    // parent the sheet itself has to carry them.
    QWidget *window = parentWidget() ? parentWidget() : this;
    const QString title = LocalizedString(QStringLiteral("SendMMS"));
    const QString ok = LocalizedString(QStringLiteral("OK"));
    switch (outcome.kind) {
    case MMSOutcome::Kind::Sent:
        // The outcome counts as sent even without a valid result page; then no page is opened.
        if (outcome.resultPage.isValid())
            openURL(outcome.resultPage);
        break;
    case MMSOutcome::Kind::UploadFailed:
        Alerts::beginSheet({Alerts::Style::Critical,
                            title,
                            LocalizedString(QStringLiteral("MessageMMSFail1")).arg(outcome.message),
                            {ok}},
                           window);
        break;
    case MMSOutcome::Kind::SiteRefused:
        // The outcome's own message is shown as it is, while the other two failures put their
        // detail into a localized sentence.
        Alerts::beginSheet({Alerts::Style::Critical, title, outcome.message, {ok}}, window);
        break;
    case MMSOutcome::Kind::LoginFailed:
        Alerts::beginSheet(
            {Alerts::Style::Critical,
             title,
             LocalizedString(QStringLiteral("MessageMMSFailToLogin")).arg(_strSharedServer),
             {ok}},
            window);
        break;
    }
    // Every failure ends as Cancel, so whoever opened the sheet sees OK only for a picture that
    // was sent.
    endSheet(outcome.kind == MMSOutcome::Kind::Sent ? OK : Cancel);
}

void SendMMSWindow::startLoading()
{
    progressIndicator->setVisible(true);
    fieldSending->setVisible(true);
    buttonSend->setEnabled(false);
}

void SendMMSWindow::stopLoading()
{
    progressIndicator->setVisible(false);
    fieldSending->setVisible(false);
    buttonSend->setEnabled(true);
}
