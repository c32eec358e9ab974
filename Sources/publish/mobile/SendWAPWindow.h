// The WAP sheet of the phone picture maker: posts the picture to the maker's WAP page service
// and shows its reply page. Only that site's pages load in the view; other http(s) links go to
// the user's browser. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QUrl>
#include <functional>

class QLabel;
class QProgressBar;
class QWebEngineView;

class SendWAPWindow : public Sheet
{
    Q_OBJECT

public:
    explicit SendWAPWindow(QWidget *parent = nullptr);

    void initWindow();
    // False, with nothing posted, when the picture is missing, too large or unusable.
    bool sendPhotoToWAP(const QString &path);
    void actionDoOK();

    static QUrl postURL();
    QWebEngineView *webView() const { return view; }
    bool isShowingReply() const;

signals:
    void replyShown();
    void loadFailed();

private:
    void loadFinished(bool ok);

    QWebEngineView *view;
    QLabel *boxSending;
    QProgressBar *progressSending;
};
