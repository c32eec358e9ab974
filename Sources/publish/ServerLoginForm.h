// The album server's login fields that the export settings sheet and the website manager
// share: the protocol choice (FTP 0, HTTP 1), the FTP address, login name, password and folder
// with the favourite-server menu and its save button, and the HTTP address, login name and
// password. A child widget of its window; main thread only.
#pragma once

#include <QWidget>
#include <functional>

class FTPLoginManager;
class QButtonGroup;
class QFormLayout;
class QLineEdit;
class QStackedWidget;

class ServerLoginForm : public QWidget
{
    Q_OBJECT
public:
    // updateFTPURL, when given, is called after a favourite filled the FTP fields.
    explicit ServerLoginForm(QWidget *parent, std::function<void()> updateFTPURL = {});

    QButtonGroup *matrixServerMode() const { return modes; }
    QStackedWidget *tabServer() const { return pages; }
    QLineEdit *ftpField(int index) const { return ftp[index]; }   // address .. folder
    QLineEdit *httpField(int index) const { return http[index]; } // address .. password
    QList<QLineEdit *> ftpFields() const { return {ftp[0], ftp[1], ftp[2], ftp[3]}; }
    FTPLoginManager *ftpLoginManager() const { return favorites; }
    // The FTP page's form, for a window's own rows.
    QFormLayout *ftpForm() const { return ftpRows; }

    int serverMode() const;
    void showFTP();
    void showHTTP();

private:
    QButtonGroup *modes;
    QStackedWidget *pages;
    QLineEdit *ftp[4] = {};
    QLineEdit *http[3] = {};
    FTPLoginManager *favorites = nullptr;
    QFormLayout *ftpRows = nullptr;
};
