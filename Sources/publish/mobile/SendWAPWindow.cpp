/*
 * Posts a picture to the web site's WAP page and shows the reply inside the sheet. initWindow puts
 * the sheet in its waiting state, then sendPhotoToWAP builds the form body and starts the load;
 * loadFinished either swaps the progress row for the reply or raises an alert and closes. Whether
 * the web view is hidden is the only record of which state the sheet is in.
 */
#include "publish/mobile/SendWAPWindow.h"

#include "app/document/ControllerServices.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "publish/mobile/WapPost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Keeps the reply view on the service's own site: links elsewhere open in the browser (http
// and https only), nothing else loads here.
class WapReplyPage : public QWebEnginePage
{
public:
    WapReplyPage(QString host, QObject *parent) : QWebEnginePage(parent), host(std::move(host)) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The host must match exactly, so even a subdomain counts as elsewhere. Outside the site
        // only a link clicked in the main frame reaches the browser; redirects, scripts and frames
        // leading away are dropped.
        const bool web =
            url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
        if (web && url.host() == host)
            return true;
        if (web && isMainFrame && type == NavigationTypeLinkClicked)
            Workspace::openURL(url);
        return false;
    }

private:
    QString host;
};

} // namespace

SendWAPWindow::SendWAPWindow(QWidget *parent)
    : Sheet(parent), view(new QWebEngineView(this)),
      boxSending(new QLabel(LocalizedString(QStringLiteral("WAPSending")), this)),
      progressSending(new QProgressBar(this))
{
    setWindowTitle(LocalizedString(QStringLiteral("SendWAP")));
    view->setPage(new WapReplyPage(postURL().host(), view));
    view->setMinimumSize(320, 400);
    progressSending->setRange(0, 0);
    auto *ok = new QPushButton(LocalizedString(QStringLiteral("OK")), this);
    connect(ok, &QPushButton::clicked, this, &SendWAPWindow::actionDoOK);
    connect(view, &QWebEngineView::loadFinished, this, &SendWAPWindow::loadFinished);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(boxSending);
    bottom->addWidget(progressSending);
    bottom->addStretch();
    bottom->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(bottom);
}

QUrl SendWAPWindow::postURL()
{
    return ControllerServices::webSitePage(QStringLiteral("/wap/post/"));
}

void SendWAPWindow::initWindow()
{
    boxSending->setVisible(true);
    view->setVisible(false);
    progressSending->setVisible(true);
}

bool SendWAPWindow::sendPhotoToWAP(const QString &path)
{
    // When no body can be made nothing is loaded, so loadFinished will not follow and the caller
    // has to act on the false.
    const auto body = WapPost::bodyForFile(path, LocalizedString(QStringLiteral("LanguageName")));
    if (!body)
        return false;
    QWebEngineHttpRequest request(postURL(), QWebEngineHttpRequest::Post);
    // The type has to go with the body, as both come from WapPost and the site needs it to parse
    // the post.
    request.setHeader(QByteArrayLiteral("Content-Type"), WapPost::contentType());
    request.setPostData(*body);
    view->load(request);
    return true;
}

bool SendWAPWindow::isShowingReply() const
{
    // Tests the explicit hidden flag instead of isVisible, which would also be false while the
    // sheet itself is off screen.
    return !view->isHidden();
}

void SendWAPWindow::actionDoOK()
{
    progressSending->setVisible(false);
    view->stop();
    endSheet(OK);
}

void SendWAPWindow::loadFinished(bool ok)
{
    // Stopping a load can still report its end, and a closed sheet must not raise an alert for it.
    if (!isSheetOpen())
        return;
    if (ok) {
        boxSending->setVisible(false);
        view->setVisible(true);
        progressSending->setVisible(false);
        emit replyShown();
        return;
    }
    emit loadFailed();
    Alerts::beginSheet({Alerts::Style::Critical,
                        LocalizedString(QStringLiteral("SendWAP")),
                        LocalizedString(QStringLiteral("MessageWAPFail")),
                        {LocalizedString(QStringLiteral("OK"))}},
                       parentWidget());
    // The sheet ends with OK here too, so failure is told by loadFailed and not by the sheet's
    // result.
    actionDoOK();
}
