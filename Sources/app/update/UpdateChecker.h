// The check for a newer version: a small checking window for at most two seconds while the
// update page loads, then the page in a result window when the service answered HTTP 200
// with a titled page. Owned by the ControllerServices; main thread only (the page is fetched
// on the checker's worker thread and handed back).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QProgressBar;
class QTextBrowser;
class QTimer;
class Worker;

class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kUpdateHostKey = "Hosts.UpdateService";
    static constexpr const char *kDefaultUpdateHost = "https://update.orvostudio.example";

    explicit UpdateChecker(QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The request for the update page, every value percent-encoded.
    static QUrl requestURL();

    void actionUpdater();
    void actionUpdaterClose();
    void doTimerUpdater();

    enum class State { Idle, Checking, Shown };
    State state() const;
    QWidget *checkingWindow() const { return updater1Window; }
    QWidget *resultWindow() const { return updater2Window; }
    bool isLoading() const { return loading; }

    // Tests: shorter waits.
    void setCheckingWindowMsecs(int msecs) { checkingMsecs = msecs; }
    void setRequestTimeoutMsecs(int msecs) { requestTimeoutMsecs = msecs; }

signals:
    // The load ended (shown or not), after its effects.
    void checkEnded(bool shown);

private:
    void pageLoaded(int statusCode, const QString &loadedTitle, const QString &flatHtml,
                    const QString &error);
    void closeBoth();
    void buildWindows();

    QPointer<QWidget> updater1Window;
    QProgressBar *progressUpdater = nullptr;
    QPointer<QWidget> updater2Window;
    QTextBrowser *viewUpdater = nullptr;
    QTimer *timerUpdater = nullptr;
    Worker *worker = nullptr;
    bool loading = false;
    int checkingMsecs = 2000;
    int requestTimeoutMsecs = 30000;
};
