#include "platform/ui/WebPage.h"

#include "platform/Workspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

class LinkPage : public QWebEnginePage
{
public:
    LinkPage(QWebEngineProfile *profile, WebPage *view, std::function<void(QUrl)> onLink)
        : QWebEnginePage(profile, view), onLink(std::move(onLink))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        const QString text = url.toString();
        if (text.contains(QLatin1String("action#")) || text.contains(QLatin1String("event#"))) {
            onLink(url);
            return false;
        }
        return true;
    }

private:
    std::function<void(QUrl)> onLink;
};

QWebEngineProfile *sharedProfile()
{
    // Off the record: no cache, cookies or storage in the user's home.
    static QWebEngineProfile *profile = new QWebEngineProfile();
    return profile;
}

} // namespace

WebPage::WebPage(QWidget *parent) : QWebEngineView(parent)
{
    auto *page = new LinkPage(sharedProfile(), this, [this](const QUrl &url) {
        refusedLink = true;
        const QString text = url.toString();
        for (const char *kind : {"action", "event"}) {
            const QString marker = QString::fromLatin1(kind) + QLatin1Char('#');
            const qsizetype at = text.indexOf(marker);
            if (at >= 0) {
                const QString name = text.mid(at + marker.size());
                QMetaObject::invokeMethod(
                    this,
                    [this, kind, name] { emit linkActivated(QString::fromLatin1(kind), name); },
                    Qt::QueuedConnection);
                return;
            }
        }
    });
    // Our pages are files: they read their scripts and pictures beside them; what they fetch
    // from elsewhere is only what their own policy lets them show (map tiles).
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    setPage(page);
    channel = new QWebChannel(this);
    bridge = new WebPageBridge(this);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest &request) {
                const QUrl url = request.requestedUrl();
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                    Workspace::openURL(url);
            });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A refused link starts a load that then ends unfinished; the page itself is still there.
        if (!ok && refusedLink) {
            refusedLink = false;
            return;
        }
        refusedLink = false;
        emit pageLoadFinished(ok);
    });
}

WebPage::~WebPage() = default;

void WebPage::loadPage(const QUrl &url, bool ownPage)
{
    requested = url;
    ownPageShown = ownPage;
    lastState.clear();
    refusedLink = false;
    load(url);
}

void WebPage::receiveState(const QString &state)
{
    if (!ownPageShown)
        return;
    lastState = state;
    emit pageStateChanged(state);
}

void WebPage::runScript(const QString &script, std::function<void(const QVariant &)> done)
{
    if (done)
        page()->runJavaScript(script, [done = std::move(done)](const QVariant &v) { done(v); });
    else
        page()->runJavaScript(script);
}

QString WebPage::jsonLiteral(const QVariant &value)
{
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
