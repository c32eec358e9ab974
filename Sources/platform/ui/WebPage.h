// WebPage: the application's one kind of web view, over Qt WebEngine. It loads our own pages
// (file URLs from the resources) in a profile that keeps nothing on disk, runs scripts with
// values passed as JSON, hands the page's action#/event# links back as signals instead of
// following them, sends windows a page opens to the user's browser (http and https only) and
// keeps the last state a page reported through its QWebChannel object "bridge". While one of
// our pages is shown the view navigates nowhere else: a link to an http(s) page opens in the
// browser instead. Owned as a Qt child of its window; main thread only.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <functional>

class QWebChannel;

class WebPage : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebPage(QWidget *parent = nullptr);
    ~WebPage() override;

    // Loads a page; ownPage: it is one of ours (state reports count only from such pages).
    void loadPage(const QUrl &url, bool ownPage = true);
    bool showsOwnPage() const { return ownPageShown; }
    // The address last given to loadPage.
    QUrl requestedUrl() const { return requested; }
    // The last text the page reported through bridge.stateChanged(text); empty before.
    QString pageState() const { return lastState; }
    void runScript(const QString &script, std::function<void(const QVariant &)> done = {});

    // Lets our page load pictures from remote hosts (map tiles); what it may reach is then its
    // own content policy's business. Off unless a view turns it on.
    void setRemoteContentAllowed(bool allowed);

    // The last text the page reported for an element, bridge.elementChanged(id, text).
    QString pageElement(const QString &id) const { return elements.value(id); }

    // A value as a JavaScript literal (JSON), for building script calls.
    static QString jsonLiteral(const QVariant &value);
    // Opens an http or https URL in the user's browser; anything else is refused (false).
    static bool openExternalURL(const QUrl &url);
    // Tests: who receives what openExternalURL lets through (empty: Workspace::openURL).
    static void setExternalOpener(std::function<bool(const QUrl &)> opener);

signals:
    // An action#name or event#name link the page followed: its kind ("action"/"event") and name.
    void linkActivated(const QString &kind, const QString &name);
    void pageStateChanged(const QString &state);
    // bridge.pageEvent(name, value): something the page did (markers shown, ready).
    void pageEventReported(const QString &name, const QString &value);
    // The page (not a refused link) finished loading.
    void pageLoadFinished(bool ok);

private:
    friend class WebPageBridge;
    void receiveState(const QString &state);
    void receiveElement(const QString &id, const QString &text);
    void receiveEvent(const QString &name, const QString &value);
    bool allowsNavigation(const QUrl &url, bool isMainFrame);

    QWebChannel *channel = nullptr;
    QObject *bridge = nullptr;
    QUrl requested;
    bool ownPageShown = false;
    bool refusedLink = false;
    QString lastState;
    QHash<QString, QString> elements;
};

// The object pages reach as "bridge" over the web channel.
class WebPageBridge : public QObject
{
    Q_OBJECT
public:
    explicit WebPageBridge(WebPage *page) : QObject(page), page(page) {}
    Q_INVOKABLE void stateChanged(const QString &state) { page->receiveState(state); }
    Q_INVOKABLE void elementChanged(const QString &id, const QString &text)
    {
        page->receiveElement(id, text);
    }
    Q_INVOKABLE void pageEvent(const QString &name, const QString &value)
    {
        page->receiveEvent(name, value);
    }

private:
    WebPage *page;
};
