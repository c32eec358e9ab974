// The online album upload: the account, which photos (all, starred, noted or selected), their
// size and an optional watermark, then a document job that logs in, sends the site the list of
// those photos, uploads the ones it lacks (resized and watermarked copies when asked), has the
// album rebuilt and opens its page. One per album document; the window is a sheet on the
// album window. Main thread only, but runUpload, the job's work, is safe on the job thread.
#pragma once

#include "platform/ui/Sheet.h"

#include <QMap>
#include <QStringList>
#include <QUrl>
#include <functional>

class OVSDocument;
class OVSWebSyncWatermark;
class QLineEdit;
class QRadioButton;

struct _UploadWebSync2Info
{
    QString loginName;
    QString password;
    bool resize = true;
    int width = 640;
    int height = 640;
    int selection = 0; // 0 all, 1 selected, 2 noted, 3 starred
    bool watermark = false;
    QString watermarkPath;
    int watermarkPosition = 1;
};

class OVSWebSync2 : public Sheet
{
    Q_OBJECT

public:
    explicit OVSWebSync2(OVSDocument *document, QWidget *parent = nullptr);

    void initWindow();
    bool runWebSyncUploader();
    void saveUploadInfo();
    void loadUploadInfo();
    void saveWatermarkInfo();
    const _UploadWebSync2Info &uploadInfo() const { return g_uploadInfo; }

    QList<int> getDocumentAllIDs() const;
    QList<int> getStarsMarkedIDs() const;
    QList<int> getNotesMarkedIDs() const;

    // Everything the job needs, read on the main thread before it starts.
    struct Plan
    {
        QList<QMap<QString, QString>> candidates; // the copied keys of each candidate item
        QMap<QString, QString> head;
        QString albumPath; // the package, which no file sent may lead out of
        QString photosPath;
        QString album; // the Head's Identification
        _UploadWebSync2Info info;
    };
    struct Result
    {
        QString messageKey;  // a refusal that ends the run, or empty
        QString siteMessage; // the site's own text after a refused login (code 109)
        QString promptURL;   // its page
        bool beep = false;   // cancelled before the photos
        bool rebuildFailed = false;
        int failedCount = 0;
        QStringList leftOut; // "file (why)" for each photo refused (see PackageFile)
        int uploadedCount = 0;
        QList<int> uploadedPositions;
        QUrl albumPage; // opened when the run got that far
    };
    Plan makePlan() const;
    // The upload list of the candidates, saved as folder/temp.plist.
    static bool createUploadDatalist(const Plan &plan, const QString &folder,
                                     const std::function<bool()> &cancelled);
    // stage receives the localized key of each step ("CreatingDataList", "Uploading"...).
    static Result
    runUpload(const Plan &plan, const std::function<bool()> &cancelled,
              const std::function<void(double percent, const QString &file)> &progress,
              const std::function<void(const QString &key)> &stage = {});

    OVSWebSyncWatermark *watermarkWindow() const { return windowWatermark; }
    QLineEdit *userNameField() const { return textUserName; }
    QLineEdit *passwordField() const { return textPassword; }
    QLineEdit *widthField() const { return textWidth; }
    QLineEdit *heightField() const { return textHeight; }
    QRadioButton *resizeButton() const { return buttonResize; }
    QRadioButton *originButton() const { return buttonOrigin; }
    QRadioButton *choiceButton(int selection) const;
    void actionSync();

    // Where pages go; the user's browser unless a test says otherwise.
    static void setURLOpener(std::function<bool(const QUrl &)> opener);

signals:
    void runEnded(const OVSWebSync2::Result &result);

private:
    void startUpload();
    void didUpload(const Result &result);
    void showAlerts(QStringList texts, std::function<void()> then);
    static bool openURL(const QUrl &url);

    OVSDocument *document;
    OVSWebSyncWatermark *windowWatermark;
    QLineEdit *textUserName;
    QLineEdit *textPassword;
    QLineEdit *textWidth;
    QLineEdit *textHeight;
    QRadioButton *buttonResize;
    QRadioButton *buttonOrigin;
    QRadioButton *buttonUploadAll;
    QRadioButton *buttonUploadStar;
    QRadioButton *buttonUploadDescribe;
    QRadioButton *buttonUploadSelected;
    int g_itemCount = 0;
    int g_selectedItemCount = 0;
    _UploadWebSync2Info g_uploadInfo;
};
