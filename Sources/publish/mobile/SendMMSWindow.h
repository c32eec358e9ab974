// The MMS sheet of the phone picture maker: login, password and phone number, then the
// exchange of MMSExchange on a worker while the sheet spins; the window stays responsive.
// The password is kept in the keychain (the shared-server login, shared with the online album
// site). Main thread only.
#pragma once

#include "platform/ui/Sheet.h"
#include "publish/mobile/MMSExchange.h"

#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Worker;

class SendMMSWindow : public Sheet
{
    Q_OBJECT

public:
    explicit SendMMSWindow(QWidget *parent = nullptr);
    ~SendMMSWindow() override;

    void initWindow();
    void setMsgPictureFilePath(const QString &path) { _strMsgPictureFilePath = path; }
    void actionSendMMS();
    void actionCancelSendMMS();
    void actionSignUp();
    bool isSending() const;

    // Where pages go; the user's browser unless a test says otherwise.
    void setURLOpener(std::function<bool(const QUrl &)> opener) { openURL = std::move(opener); }

    QLineEdit *loginField() const { return fieldLoginName; }
    QLineEdit *passwordField() const { return fieldPassword; }
    QLineEdit *telNumberField() const { return fieldTelNumber; }

    static constexpr const char *kKeychainService = "Orvo Studio shared server";
    static constexpr const char *kLoginNameKey = "System.SharedServerLoginName";
    static constexpr const char *kLegacyPasswordKey = "System.SharedServerPassword";
    static QString storedPassword(const QString &loginName);
    static void storePassword(const QString &loginName, const QString &password);

private:
    void runSendMMS();
    void finishSendMMS(const MMSOutcome &outcome);
    void startLoading();
    void stopLoading();
    void showNotAvailable();

    QLineEdit *fieldLoginName;
    QLineEdit *fieldPassword;
    QLineEdit *fieldTelNumber;
    QLabel *fieldSending;
    QProgressBar *progressIndicator;
    QPushButton *buttonSend;
    QString _strMsgPictureFilePath;
    QString _strSharedServer;
    std::unique_ptr<Worker> worker;
    std::function<bool(const QUrl &)> openURL;
};
