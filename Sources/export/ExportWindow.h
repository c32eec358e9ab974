// The settings sheet of the two exports that hand over the export package itself: the album
// package export to the Desktop and the synchronisation with an album server (FTP or HTTP).
// One per album window, made with it (its controls then hold the album's stored settings) and
// prepared for one form each time it is shown; OK stores the settings in the album and hands
// them to the document. The connection tests run on a worker of the sheet, their answers as
// alerts on it. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"
#include "store/AlbumExportArguments.h"

#include <QImage>
#include <QPointer>

class FTPLoginManager;
class OVSDocument;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class ServerLoginForm;
class Worker;

class ExportWindow : public Sheet
{
    Q_OBJECT
public:
    explicit ExportWindow(OVSDocument *document, QWidget *parent = nullptr);

    // Registers both forms with AlbumExportServices; called once from main.
    static void install();
    // The album window's sheet, made on first use.
    static ExportWindow *of(OVSDocument &document);

    void awakeFromNib();
    void initWindowForWebSync(bool isWebSync);
    void actionDoContinue();
    void actionDoCancel();
    void actionDoServerFTP();
    void actionDoServerHTTP();
    void actionDoRemoveMaskImage();
    void actionDoConnectionTest();
    void updateFTPURL();
    QList<QLineEdit *> getServerLoginInterface() const;

    // The watermark picture in the image well (null: empty); a drop sets it too.
    void setMaskImage(const QImage &image);
    QImage maskImage() const { return _maskImage; }
    static QString watermarkPath(const QString &albumPath);

    // Controls, for the album window's keyboard and for tests.
    QTabWidget *tab() const { return _tab; }
    QPushButton *buttonOK() const { return _buttonOK; }
    QPushButton *buttonTest() const { return _buttonTest; }
    QLabel *labelButtonTip() const { return _labelButtonTip; }
    QLabel *labelResizeNote() const { return _labelResizeNote; }
    QLabel *labelPackagePath() const { return _labelPackagePath; }
    QCheckBox *checkSize(int index) const { return _checkSizes[index]; } // 0 thumbnail .. 3 full
    QLineEdit *fieldWidth() const { return _fieldWidth; }
    QLineEdit *fieldHeight() const { return _fieldHeight; }
    QCheckBox *checkPlace(int index) const { return _checkPlaces[index]; }
    QButtonGroup *matrixServerMode() const { return _matrixServerMode; }
    QStackedWidget *tabServer() const { return _tabServer; }
    QLineEdit *fieldFTP(int index) const { return _fieldsFTP[index]; }   // address .. folder
    QLineEdit *fieldHTTP(int index) const { return _fieldsHTTP[index]; } // address .. password
    QCheckBox *checkForceUpdateAll() const { return _checkForceUpdateAll; }
    QCheckBox *checkExportSelected() const { return _checkExportSelected; }
    QCheckBox *checkExportNoted() const { return _checkExportNoted; }
    QButtonGroup *matrixExportOptions() const { return _matrixExportOptions; }
    QProgressBar *progressIndicator() const { return _progressIndicator; }
    FTPLoginManager *ftpLoginManager() const { return _ftpLoginManager; }
    bool isWebSync() const { return bIsWebSync; }
    const AlbumExportArguments &arguments() const { return _arguments; }
    bool isTesting() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    QWidget *buildRangeTab();
    QWidget *buildSizesTab();
    QWidget *buildServerTab();
    QWidget *buildWatermarkTab();
    void applyWording();
    bool writeWatermark();
    // The keychain's error when it refused a password; empty otherwise.
    QString storeServerSettings();
    void connectionTestEnded(const QVariant &result);
    QString identification() const;

    QPointer<OVSDocument> document;
    AlbumExportArguments _arguments;
    bool bIsWebSync = false;
    QWidget *tabItemServer = nullptr;
    QImage _maskImage;

    QTabWidget *_tab = nullptr;
    QPushButton *_buttonOK = nullptr;
    QPushButton *_buttonCancel = nullptr;
    QLabel *_labelButtonTip = nullptr;
    QCheckBox *_checkSizes[4] = {};
    QLineEdit *_fieldWidth = nullptr;
    QLineEdit *_fieldHeight = nullptr;
    QLabel *_labelResizeNote = nullptr;
    QLabel *_maskImageView = nullptr;
    QCheckBox *_checkPlaces[5] = {};
    QButtonGroup *_matrixServerMode = nullptr;
    QStackedWidget *_tabServer = nullptr;
    QLineEdit *_fieldsFTP[4] = {};
    QLineEdit *_fieldsHTTP[3] = {};
    QLabel *_labelPackagePath = nullptr;
    QPushButton *_buttonTest = nullptr;
    QProgressBar *_progressIndicator = nullptr;
    QCheckBox *_checkForceUpdateAll = nullptr;
    QCheckBox *_checkExportSelected = nullptr;
    QCheckBox *_checkExportNoted = nullptr;
    QButtonGroup *_matrixExportOptions = nullptr;
    QAbstractButton *_rangeCells[3] = {};
    FTPLoginManager *_ftpLoginManager = nullptr;
    ServerLoginForm *serverLogin = nullptr;
    Worker *testWorker = nullptr;
};
