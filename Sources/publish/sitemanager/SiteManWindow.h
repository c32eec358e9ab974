// The website manager of an album server: connects over FTP, downloads the site's settings
// into a local mirror, lets the user edit the site's login, title, banner and album list
// (order, hidden, category, template), and uploads them; in HTTP mode it opens the server's
// administration login page in the browser. One window for the application, kept by the
// publishing services. The transfers run on a worker of the window (its buttons disabled, the
// bar moving). Main thread only.
#pragma once

#include "publish/sitemanager/SiteManagerData.h"
#include "publish/sitemanager/SiteManagerTransfer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class FTPLoginManager;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableView;
class ServerLoginForm;
class WebsiteDataSource;
class Worker;

class SiteManWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SiteManWindow(QWidget *parent = nullptr);

    // Tests: the server's port (21 in the product) and the client's deadline; the browser.
    static void setServerPort(quint16 port, int timeoutMs = 0);
    static void setURLOpener(std::function<bool(const QUrl &)> opener);

    void initWindow();
    QList<QLineEdit *> getServerLoginInterface() const;
    void listConnectionInfo();
    void saveConnectionInfo();
    void actionDoServerFTP();
    void actionDoServerHTTP();
    void actionSelectSegment(int segmentIndex);
    void actionConnectServer();
    void actionUpdateServerInfo();
    void actionCancelSiteManager();
    void actionShowOVServerProHowTo();
    void disconnectSiteManager();

    // Editors.
    void listUsersPassword();
    void listSiteInfo();
    void listDefaultViewPackage();
    void listViewPackage();
    void listCategoryName();
    void showAlbumInfoWithRowIndex(int row);
    void actionSetHiddenStatusWithSelectedRow();
    void actionSetCategoryNameWithSelectedRow();
    void actionSetTemplateNameWithSelectedRow();
    void actionChangeSiteBanner();
    void actionUseDefaultSiteBanner();
    // Shows the picture and puts it in the mirror as the site's banner; false when the copy
    // failed (the mirror keeps its banner).
    bool chooseSiteBanner(const QString &path);
    void changeSiteBannerWithFile(const QString &path);
    void actionTestInBrowser();
    bool checkConfirmPassword() const;
    void resetUsersInfo();
    void resetServerInfo();

    bool isDownloaded() const { return bIsDownloaded; }
    bool isTransferring() const;
    const SiteManagerData &site() const { return data; }
    WebsiteDataSource *websiteDataSource() const { return dataSource; }
    // Every value the bar took in the last transfer, in order.
    const QList<double> &progressSteps() const { return steps; }

    // Controls, for tests.
    QStackedWidget *tabView() const { return _tabView; }
    QTabBar *segment() const { return _segment; }
    QButtonGroup *matrixServerMode() const { return _matrixServerMode; }
    QLineEdit *ftpField(int index) const { return ftpFields[index]; }
    QLineEdit *httpField(int index) const { return httpFields[index]; }
    QPushButton *buttonConnect() const { return _buttonConnect; }
    QPushButton *buttonUpdate() const { return _buttonUpdate; }
    QPushButton *buttonCancel() const { return _buttonCancel; }
    QLabel *textFieldSiteStatus() const { return _textFieldSiteStatus; }
    QLineEdit *textFieldUserName() const { return _textFieldUserName; }
    QLineEdit *textFieldUserPassword() const { return _textFieldUserPassword; }
    QLineEdit *textFieldConfirmPassword() const { return _textFieldConfirmPassword; }
    QCheckBox *checkButtonSetLogin() const { return _checkButtonSetLogin; }
    QLineEdit *siteField(int index) const { return siteFields[index]; } // title .. web address
    QComboBox *popUpButtonDefaultViewPackage() const { return _popUpButtonDefaultViewPackage; }
    QComboBox *popUpButtonLicenseType() const { return _popUpButtonLicenseType; }
    QLabel *imageViewBanner() const { return _imageViewBanner; }
    QTableView *tableViewAlbum() const { return _tableViewAlbum; }
    QCheckBox *buttonCheckHideAlbumOnList() const { return _buttonCheckHideAlbumOnList; }
    QComboBox *boxCategory() const { return _boxCategory; }
    QComboBox *popUpButtonViewPackage() const { return _popUpButtonViewPackage; }
    QLabel *textFieldTemplateName() const { return _textFieldTemplateName; }
    QLabel *imageViewTemplate() const { return _imageViewTemplate; }
    QLabel *textFieldAlumUniqueID() const { return _textFieldAlumUniqueID; }
    FTPLoginManager *ftpLoginManager() const { return _ftpLoginManager; }
    QPlainTextEdit *ftpLogWindow() const { return logWindow; }

private:
    QWidget *buildConnectionTab();
    QWidget *buildLoginTab();
    QWidget *buildSiteTab();
    QWidget *buildAlbumsTab();
    SiteConnection connection() const;
    SiteTransferHooks transferHooks();
    void setTransferring(bool on);
    void connectHTTP();
    void downloadEnded(const SiteManagerTransfer::Download &download);
    void uploadEnded(const SiteManagerTransfer::Upload &upload);
    void showDownloadedSite();
    int selectedRow() const;
    void selectRow(int row);
    void showTemplate(const QString &viewName);
    void showStatus();
    void failure(const char *key, const QString &error);

    SiteManagerData data;
    QByteArray usersBytes; // users.plist as downloaded
    bool bIsDownloaded = false;
    QList<double> steps;

    QStackedWidget *_tabView = nullptr;
    QTabBar *_segment = nullptr;
    QButtonGroup *_matrixServerMode = nullptr;
    ServerLoginForm *serverLogin = nullptr;
    QLineEdit *ftpFields[4] = {};
    QLineEdit *httpFields[3] = {};
    FTPLoginManager *_ftpLoginManager = nullptr;
    QPushButton *_buttonConnect = nullptr;
    QPushButton *_buttonUpdate = nullptr;
    QPushButton *_buttonCancel = nullptr;
    QProgressBar *progressIndicator = nullptr;
    QLabel *_textFieldSiteStatus = nullptr;
    QLineEdit *_textFieldUserName = nullptr;
    QLineEdit *_textFieldUserPassword = nullptr;
    QLineEdit *_textFieldConfirmPassword = nullptr;
    QCheckBox *_checkButtonSetLogin = nullptr;
    QLineEdit *siteFields[5] = {};
    QComboBox *_popUpButtonDefaultViewPackage = nullptr;
    QComboBox *_popUpButtonLicenseType = nullptr;
    QLabel *_imageViewBanner = nullptr;
    QTableView *_tableViewAlbum = nullptr;
    WebsiteDataSource *dataSource = nullptr;
    QLabel *_textFieldAlumUniqueID = nullptr;
    QCheckBox *_buttonCheckHideAlbumOnList = nullptr;
    QComboBox *_boxCategory = nullptr;
    QComboBox *_popUpButtonViewPackage = nullptr;
    QLabel *_textFieldTemplateName = nullptr;
    QLabel *_imageViewTemplate = nullptr;
    QPlainTextEdit *logWindow = nullptr;
    Worker *worker = nullptr;
};
