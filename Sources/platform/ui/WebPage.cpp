/*
 * Shows pages in a web engine view and turns what they do into Qt signals. LinkPage sees a
 * navigation request first: action# and event# links become linkActivated, and the rest go to
 * allowsNavigation(), which may send them to the browser. Reports from the page's scripts arrive
 * through the bridge object and count only while ownPageShown is set. refusedLink ties a refused
 * navigation to the failed loadFinished that follows it, so that it isn't taken for a failure of
 * the page.
 */
#include "platform/ui/WebPage.h"

#include "platform/Workspace.h"

#include <QCoreApplication>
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
    LinkPage(QWebEngineProfile *profile, WebPage *view, std::function<void(QUrl)> onLink,
             std::function<bool(QUrl, bool)> allowed)
        : QWebEnginePage(profile, view), onLink(std::move(onLink)), allowed(std::move(allowed))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        const QString text = url.toString();
        // The marker may stand anywhere in the address, so these links are caught before allowed()
        // compares addresses: it ignores the fragment and would let them pass as the page itself.
        if (text.contains(QLatin1String("action#")) || text.contains(QLatin1String("event#"))) {
            onLink(url);
            return false;
        }
        return allowed(url, isMainFrame);
    }

private:
    std::function<void(QUrl)> onLink;
    std::function<bool(QUrl, bool)> allowed;
};

std::function<bool(const QUrl &)> &externalOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

// Made on first use and never deleted, since a profile has to outlive the pages that use it.
QWebEngineProfile *sharedProfile()
{
    // Off the record: no cache, cookies or storage in the user's home.
    static QWebEngineProfile *profile = [] {
        auto *made = new QWebEngineProfile();
        // Tile servers ask to be told which program fetches their tiles.
        QString version = QCoreApplication::applicationVersion();
        made->setHttpUserAgent(
            QStringLiteral("OrvoStudio/%1 (Linux photo album manager; QtWebEngine/%2)")
                .arg(version.isEmpty() ? QStringLiteral("1.0") : version,
                     QString::fromLatin1(qVersion())));
        return made;
    }();
    return profile;
}

} // namespace

WebPage::WebPage(QWidget *parent) : QWebEngineView(parent)
{
    auto *page = new LinkPage(
        sharedProfile(), this,
        [this](const QUrl &url) {
            refusedLink = true;
            const QString text = url.toString();
            for (const char *kind : {"action", "event"}) {
                const QString marker = QString::fromLatin1(kind) + QLatin1Char('#');
                const qsizetype at = text.indexOf(marker);
                if (at >= 0) {
                    const QString name = text.mid(at + marker.size());
                    // For a link ending in action#save, kind is action and name is save. The
                    // signal waits for the event loop, so a handler that loads another page
                    // doesn't run inside the navigation request.
                    QMetaObject::invokeMethod(
                        this,
                        [this, kind, name] { emit linkActivated(QString::fromLatin1(kind), name); },
                        Qt::QueuedConnection);
                    return;
                }
            }
        },
        [this](const QUrl &url, bool isMainFrame) { return allowsNavigation(url, isMainFrame); });
    // Our pages are files: they read their scripts and pictures beside them; what they fetch
    // from elsewhere is only what their own policy lets them show (map tiles).
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    setPage(page);
    channel = new QWebChannel(this);
    bridge = new WebPageBridge(this);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    // The request is never given a page to open in, so no window appears here; only its address is
    // passed on.
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest &request) { openExternalURL(request.requestedUrl()); });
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
    // Set before load(): allowsNavigation() compares the coming request with this, and against the
    // previous address our new page would look like a foreign link.
    requested = url;
    ownPageShown = ownPage;
    lastState.clear();
    elements.clear();
    refusedLink = false;
    load(url);
}

void WebPage::setRemoteContentAllowed(bool allowed)
{
    page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, allowed);
}

bool WebPage::allowsNavigation(const QUrl &url, bool isMainFrame)
{
    // Frames within the page and pages that aren't ours go where they like. For our own main frame
    // the query and fragment are ignored, so page.html?x=1#top still counts as page.html.
    if (!ownPageShown || !isMainFrame ||
        url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
            requested.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ||
        url == QUrl(QStringLiteral("about:blank")))
        return true;
    // Our page stays; a page it leads to opens in the browser.
    refusedLink = true;
    // A refused address that isn't http or https goes nowhere, since openExternalURL() drops it.
    QMetaObject::invokeMethod(
        this, [url] { openExternalURL(url); }, Qt::QueuedConnection);
    return false;
}

bool WebPage::openExternalURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    return externalOpener() ? externalOpener()(url) : Workspace::openURL(url);
}

void WebPage::setExternalOpener(std::function<bool(const QUrl &)> opener)
{
    externalOpener() = std::move(opener);
}

void WebPage::receiveElement(const QString &id, const QString &text)
{
    if (!ownPageShown)
        return;
    elements.insert(id, text);
}

void WebPage::receiveEvent(const QString &name, const QString &value)
{
    if (ownPageShown)
        emit pageEventReported(name, value);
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
    // A JSON document takes an array or object at its top, so the value is wrapped in an array and
    // the outer brackets are cut off: the number 5 gives [5], then 5.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
