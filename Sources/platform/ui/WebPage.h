// WebPage: the application's one kind of web view, over Qt WebEngine. It loads our own pages
// (file URLs from the resources) in a profile that keeps nothing on disk, runs scripts with
// values passed as JSON, hands the page's action#/event# links back as signals instead of
// following them, sends windows a page opens to the user's browser (http and https only) and
// keeps the last state a page reported through its QWebChannel object "bridge". Owned as a Qt
// child of its window; main thread only.
#pragma once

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
    // The last text the page reported through bridge.stateChanged(text); empty before.
    QString pageState() const { return lastState; }
    void runScript(const QString &script, std::function<void(const QVariant &)> done = {});

    // A value as a JavaScript literal (JSON), for building script calls.
    static QString jsonLiteral(const QVariant &value);

signals:
    // An action#name or event#name link the page followed: its kind ("action"/"event") and name.
    void linkActivated(const QString &kind, const QString &name);
    void pageStateChanged(const QString &state);
    // The page (not a refused link) finished loading.
    void pageLoadFinished(bool ok);

private:
    friend class WebPageBridge;
    void receiveState(const QString &state);

    QWebChannel *channel = nullptr;
    QObject *bridge = nullptr;
    QUrl requested;
    bool ownPageShown = false;
    bool refusedLink = false;
    QString lastState;
};

// The object pages reach as "bridge" over the web channel.
class WebPageBridge : public QObject
{
    Q_OBJECT
public:
    explicit WebPageBridge(WebPage *page) : QObject(page), page(page) {}
    Q_INVOKABLE void stateChanged(const QString &state) { page->receiveState(state); }

private:
    WebPage *page;
};
