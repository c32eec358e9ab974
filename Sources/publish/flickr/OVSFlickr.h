// The Flickr upload of an album: checks or renews the sign-in (wait window, account,
// authorisation and continue panels), shows the options beside the account's usage, uploads
// the chosen photos as a document job behind the progress sheet, gathers them into a photo set
// when asked, reports the count and offers Flickr's page for editing them. Every panel is a
// window-modal sheet on the album window with an end handler; sign-in requests run on a worker.
// One per album document; main thread only.
#pragma once

#include "platform/ui/Sheet.h"
#include "publish/flickr/FlickrUploadInfo.h"

#include <QStringList>
#include <memory>

class OVSDocument;
class OVSFlickrKit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class Worker;

class OVSFlickr : public Sheet
{
    Q_OBJECT

public:
    explicit OVSFlickr(OVSDocument *document, QWidget *parent = nullptr);
    ~OVSFlickr() override;

    void initWindow();
    // False only for an album without items.
    bool runUploader();
    void actionDoUploadPhoto();

    // The option window's couplings.
    void actionDoOptionResize();
    void actionDoOptionNeverResize();
    void actionDoOptionPrivate();
    void actionDoOptionPublic();
    void actionDoOptionUploadAll();
    void actionDoOptionUploadSelected();
    _UploadInfo extractUploadInfo() const;

    // What one photo of the run is, read on the main thread before the job.
    struct Photo
    {
        QString file;
        QString description;
        QString tags;
    };
    struct Plan
    {
        QList<Photo> photos;
        QString albumPath; // the package, which no file sent may lead out of
        QString photosPath;
        QString title;
        QString description;
        _UploadInfo info;
    };
    struct Result
    {
        int uploaded = 0;
        bool cancelled = false;
        QStringList photoIDs;
    };
    Plan makePlan() const;
    // The job's work, public for tests: uploads the plan's photos with a client of its own.
    static Result
    runUploadJob(const Plan &plan, const std::function<bool()> &cancelled,
                 const std::function<void(int done, int total, const QString &file)> &progress);

    // For tests and automation: the panels and fields.
    Sheet *waitWindow() const { return _waitWindow; }
    Sheet *panelAccount() const { return _panelAccount; }
    Sheet *panelAuthorization() const { return _panelAuthorization; }
    Sheet *panelContinue() const { return _panelContinue; }
    Sheet *panelDone() const { return _panelDone; }
    QLineEdit *verifierField() const { return fieldVerifier; }
    QLabel *accountText() const { return textFieldTextAccount; }
    QLabel *usageFigure() const { return textdFieldUsed; }
    QLabel *reportStatus() const { return textFieldUploadReportStatus; }
    QLineEdit *widthField() const { return textFieldEditWidth; }
    QLineEdit *heightField() const { return textFieldEditHeigth; }
    QRadioButton *uploadAllButton() const { return buttonUpdateAll; }
    QRadioButton *uploadSelectedButton() const { return buttonUploadSelected; }
    QCheckBox *setBox() const { return buttonCheckSet; }
    const QStringList &uploadedPhotoIDs() const { return g_listUploadedPhotosId; }

signals:
    // The run ended at any stage (declined, failed, or after the done panel).
    void runEnded();

private:
    void buildOptionWindow();
    Sheet *makePanel(const QString &text, const QList<QPair<QString, int>> &buttons,
                     QLabel **label = nullptr, QLineEdit **field = nullptr);
    QWidget *albumWindow() const;
    void checkedSignIn(bool checked, const QString &userName);
    void renewAuthorization();
    void showOptions();
    void initOptionWindow(const QString &max, const QString &used);
    void startUpload();
    void didUploadflick(const Result &result);
    void failRun(const QString &messageKey);
    void endRun();
    void alert(const QString &messageKey, bool critical = true);

    OVSDocument *document;
    std::unique_ptr<OVSFlickrKit> g_flickrKit;
    std::unique_ptr<Worker> signInWorker;
    int g_itemCount = 0;
    int g_selectedItemCount = 0;
    QStringList g_listUploadedPhotosId;
    _UploadInfo g_uploadInfo;

    Sheet *_waitWindow = nullptr;
    Sheet *_panelAccount = nullptr;
    Sheet *_panelAuthorization = nullptr;
    Sheet *_panelContinue = nullptr;
    Sheet *_panelDone = nullptr;
    QLabel *textFieldTextAccount = nullptr;
    QLabel *textFieldUploadReportStatus = nullptr;
    QLineEdit *fieldVerifier = nullptr;

    QRadioButton *buttonResize = nullptr;
    QRadioButton *buttonNeverResize = nullptr;
    QLineEdit *textFieldEditWidth = nullptr;
    QLineEdit *textFieldEditHeigth = nullptr;
    QRadioButton *buttonPublic = nullptr;
    QRadioButton *buttonPrivate = nullptr;
    QCheckBox *buttonCheckFriend = nullptr;
    QCheckBox *buttonCheckFamily = nullptr;
    QRadioButton *buttonUpdateAll = nullptr;
    QRadioButton *buttonUploadSelected = nullptr;
    QCheckBox *buttonCheckSet = nullptr;
    QCheckBox *buttonCheckGeotag = nullptr;
    QLabel *textdFieldUsed = nullptr;
    QLabel *textFieldUsed = nullptr;
};
