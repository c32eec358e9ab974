// The phone picture maker: frames the album's current photo for a chosen phone's screen (crop
// view and handset preview), then saves the picture, hands it to Bluetooth file transfer, or
// sends it as an MMS or by WAP. Application-modal, shown without a nested event loop; it ends
// with windowStopped(0). Keeps the album document to step through the album. Main thread only.
#pragma once

#include "publish/mobile/PhoneList.h"

#include <QDialog>
#include <functional>
#include <optional>

class CustomModelSheet;
class MobilePictureHandsetView;
class MobilePictureView;
class OVSDocument;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SendMMSWindow;
class SendWAPWindow;

class MobilePictureWindow : public QDialog
{
    Q_OBJECT

public:
    // phoneListPath: our list of phones (tests name another).
    explicit MobilePictureWindow(OVSDocument *document, QWidget *parent = nullptr,
                                 const QString &phoneListPath = PhoneList::BundleListPath());
    ~MobilePictureWindow() override;

    void setFilePath(const QString &path);
    QString filePath() const { return strFilePath; }
    OVSDocument *document() const { return _document; }
    MobilePictureView *pictureView() const { return viewPicture; }
    MobilePictureHandsetView *handsetView() const { return viewHandset; }
    // Steps the album forward (true) or back; set by whoever opens the window.
    void setAlbumStepper(std::function<void(bool forward)> stepper)
    {
        stepAlbum = std::move(stepper);
    }

    // The commands of the window.
    void actionSaveAs();
    // What Save As does once a file was chosen (the panel's end).
    bool saveAsTo(const QString &chosenPath);
    void actionDownloadToHandset();
    void actionSendViaMMS();
    void actionSendViaWAP();
    void actionSwitchForward();
    void actionSwitchBack();
    void actionShowScreenSizeWhenSelectVendor();
    void actionShowScreenSizeWhenSelectModel();
    void actionMakeUpCustomModel();
    void actionOKMakeUpCustomModel();
    void actionAddCustomModel();
    void actionRemoveCustomModel();
    void actionExit();
    void reject() override;

    // The chosen phone's screen, or nothing when no model is chosen.
    std::optional<QSizeF> getScreenSize() const;
    // Makes the phone picture at path (whole or not at all).
    bool makePicture(const QString &path) const;
    QString mobilePicturePath() const;

    QComboBox *vendorPopUp() const { return popUpButtonVendor; }
    QComboBox *modelPopUp() const { return popUpButtonModel; }
    QString screenSizeInfo() const;
    CustomModelSheet *customModelSheet() const { return windowCustomModel; }
    SendMMSWindow *mmsWindow() const { return windowSendMMS; }
    // Made by the first WAP post.
    SendWAPWindow *wapWindow() const { return windowSendWAP; }
    const QList<PhoneModel> &customModels() const { return arrayCustomMobile; }
    QPushButton *saveAsButton() const { return buttonSaveAs; }

signals:
    void windowStopped(int returnCode);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow();
    void loadScreenSizePlist(const QString &phoneListPath);
    void listVendor();
    void listModel();
    void loadRecentMobileVendor();
    void loadRecentMobileModel();
    void saveRecentMobile();
    void showScreenSizeInfo();
    void refreshLayout();
    void saveCustomMobilePlist();
    void stopWindow();
    bool isCustomVendorSelected() const;
    const QList<PhoneModel> *selectedVendorModels() const;
    void step(bool forward);
    void error(const QString &key, const char *titleKey = "MobilePictureTitle");

    OVSDocument *_document;
    MobilePictureView *viewPicture = nullptr;
    MobilePictureHandsetView *viewHandset = nullptr;
    QWidget *viewPhoneImage = nullptr;
    QLineEdit *fieldFilePath = nullptr;
    QComboBox *popUpButtonVendor = nullptr;
    QComboBox *popUpButtonModel = nullptr;
    QLabel *textFieldScreenSizeInfo = nullptr;
    QList<QPushButton *> deliveryButtons;
    QPushButton *buttonSaveAs = nullptr;
    CustomModelSheet *windowCustomModel = nullptr;
    SendMMSWindow *windowSendMMS = nullptr;
    SendWAPWindow *windowSendWAP = nullptr;
    QString strFilePath;
    QList<PhoneVendor> arrayScreenSizeCollection; // the list's vendors, custom not included
    QList<PhoneModel> arrayCustomMobile;
    int lCustomPopUpButtonIndex = 0;
    bool stopped = false;
    std::function<void(bool)> stepAlbum;
};
