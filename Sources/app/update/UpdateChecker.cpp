/*
 * Asks the update service for its page and shows it if it answers with a title. actionUpdater
 * shows the checking window, starts a timer that hides it and runs the request as a worker job;
 * pageLoaded then receives the result and either swaps in the result window or hides both. The
 * timer ends only the window, not the request, so the loading flag carries the checking state
 * until the job reports back. Windows are built on the first check and reused, and checkEnded is
 * emitted last.
 */
#include "app/update/UpdateChecker.h"

#include "app/update/UpdatePage.h"
#include "platform/HttpRequest.h"
#include "platform/Resources.h"
#include "platform/ServiceHosts.h"
#include "platform/UserDefaults.h"
#include "platform/Worker.h"
#include "platform/ui/WindowPlacement.h"
#include "store/CommonFunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

// Filled with local time; the text carries no UTC offset.
const QString kLastCheckFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent) : QObject(parent), worker(new Worker(this)) {}

UpdateChecker::~UpdateChecker()
{
    // The windows have no Qt parent to delete them, so it is done here. The QPointers are null if
    // no check ever built them, and deleting null does nothing. The worker is a child of this
    // object and goes with it.
    worker->cancel();
    delete updater1Window.data();
    delete updater2Window.data();
}

QUrl UpdateChecker::requestURL()
{
    // The order of this list is the order in the query. The two system versions are written in
    // hexadecimal without a prefix, so 0x1070 is sent as 1070. A field with an empty value is
    // still sent, as its name and an equals sign.
    const QList<QPair<const char *, QString>> fields = {
        {"software", QStringLiteral("OVStudio-Mac-V2")},
        {"language", LocalizedString(QStringLiteral("LanguageName"))},
        {"version", applicationVersion()},
        {"albums", QString::number(UserDefaults::standard().integerForKey(
                       QStringLiteral("OpenedAlbumsNumber")))},
        {"timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId())},
        {"osversion", QStringLiteral("MacOS-") + QString::number(GetMacOSVersion(), 16)},
        {"qtversion", QString::number(GetQuickTimeVersion(), 16)},
        {"product", QString()},
    };
    QByteArray query;
    for (const auto &[name, value] : fields) {
        // The first field gets the question mark, later ones an ampersand. Values are encoded one
        // by one, so an ampersand or slash inside a value cannot split the query: Europe/Berlin
        // becomes Europe%2FBerlin.
        query += query.isEmpty() ? '?' : '&';
        query += name;
        query += '=';
        query += QUrl::toPercentEncoding(value);
    }
    // The query is already percent-encoded, so the address is parsed as encoded bytes.
    return QUrl::fromEncoded(
        ServiceHost(UpdateChecker::kUpdateHostKey, UpdateChecker::kDefaultUpdateHost).toUtf8() +
            "/updater/" + query,
        QUrl::StrictMode);
}

UpdateChecker::State UpdateChecker::state() const
{
    // The result window is tested first, so it counts as Shown whatever else is going on. The
    // loading flag keeps the state at Checking after the timer has hidden the checking window.
    if (updater2Window && updater2Window->isVisible())
        return State::Shown;
    if (loading || (updater1Window && updater1Window->isVisible()))
        return State::Checking;
    return State::Idle;
}

// Each window is checked on its own and built only when missing. The raw pointers to the progress
// bar and the text view are set along with their window and are valid only as long as it lives.
void UpdateChecker::buildWindows()
{
    if (!updater1Window) {
        auto *window = new QWidget(nullptr, Qt::Dialog);
        window->setObjectName(QStringLiteral("updater1Window"));
        window->setWindowTitle(LocalizedString(QStringLiteral("CheckingForUpdates")));
        auto *layout = new QVBoxLayout(window);
        progressUpdater = new QProgressBar(window);
        // An empty range makes Qt show a busy indicator instead of a percentage.
        progressUpdater->setRange(0, 0);
        layout->addWidget(progressUpdater);
        window->resize(300, 60);
        updater1Window = window;
    }
    if (!updater2Window) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("updater2Window"));
        auto *layout = new QVBoxLayout(window);
        // Shows only the flat text and links read from the page (UpdatePage): the page's own
        // markup, nested as deep as it likes, is never laid out. Links go to the default
        // browser.
        viewUpdater = new QTextBrowser(window);
        viewUpdater->setObjectName(QStringLiteral("viewUpdater"));
        viewUpdater->setOpenExternalLinks(true);
        viewUpdater->setOpenLinks(true);
        layout->addWidget(viewUpdater);
        auto *close = new QPushButton(LocalizedString(QStringLiteral("Close")), window);
        connect(close, &QPushButton::clicked, this, &UpdateChecker::actionUpdaterClose);
        layout->addWidget(close, 0, Qt::AlignRight);
        window->resize(560, 420);
        updater2Window = window;
    }
}

void UpdateChecker::actionUpdater()
{
    // Keeps to one request at a time, and starts none while a result is still open.
    if (state() != State::Idle)
        return;
    buildWindows();
    updater1Window->show();
    updater1Window->raise();

    delete timerUpdater;
    timerUpdater = new QTimer(this);
    timerUpdater->setSingleShot(true);
    connect(timerUpdater, &QTimer::timeout, this, &UpdateChecker::doTimerUpdater);
    timerUpdater->start(checkingMsecs);

    loading = true;
    // Address and timeout are read here and captured by value, so the job works on its own copies
    // and does not touch the checker's members from the worker thread.
    const QUrl url = requestURL();
    const int timeout = requestTimeoutMsecs;
    worker->startJob(
        this,
        [url, timeout](const QVariant &, Worker &job) -> QVariant {
            HttpRequest request(url);
            request.setTimeout(timeout);
            // Connecting gets at most 15 seconds of the whole: the default 30000 gives 15000,
            // while a timeout of 5000 gives 5000.
            request.setConnectTimeout(qMin(timeout, 15000));
            request.setCancelPredicate([&job] { return job.isCancelled(); });
            const HttpRequest::Response response = request.get();
            // Read here, off the main thread; only the flat result goes back.
            const UpdatePage page = UpdatePage::read(response.body, url);
            QVariantMap result;
            result.insert(QStringLiteral("status"), response.statusCode);
            result.insert(QStringLiteral("title"), page.title);
            result.insert(QStringLiteral("html"), page.html);
            result.insert(QStringLiteral("error"), response.error);
            return result;
        },
        QVariant(),
        [this](const QVariant &result) {
            const QVariantMap map = result.toMap();
            pageLoaded(map.value(QStringLiteral("status")).toInt(),
                       map.value(QStringLiteral("title")).toString(),
                       map.value(QStringLiteral("html")).toString(),
                       map.value(QStringLiteral("error")).toString());
        });
}

void UpdateChecker::doTimerUpdater()
{
    if (updater1Window)
        updater1Window->hide();
    if (timerUpdater) {
        // This slot runs from the timer's own timeout signal, so the timer must not be deleted
        // directly. The pointer is cleared at once, which keeps later deletes in actionUpdater and
        // pageLoaded from touching it again.
        timerUpdater->deleteLater();
        timerUpdater = nullptr;
    }
}

void UpdateChecker::pageLoaded(int statusCode, const QString &loadedTitle, const QString &flatHtml,
                               const QString &error)
{
    loading = false;
    // A quick answer arrives before the timer fires; left alive, it would time out later for a
    // check that has already ended.
    delete timerUpdater;
    timerUpdater = nullptr;
    // Only the service's own page counts: error pages and portals are no update notice.
    const bool answered = error.isEmpty() && statusCode == 200;
    const QString title = answered ? loadedTitle : QString();
    // An unanswered request and an answered page without a title end the same way, with no result
    // window.
    if (title.isEmpty()) {
        closeBoth();
    } else {
        viewUpdater->setHtml(flatHtml);
        updater2Window->setWindowTitle(title);
        // Over whatever window is active now: the start window shown at launch would keep it
        // behind.
        WindowPlacement::showInFront(updater2Window, nullptr);
        updater1Window->hide();
    }
    // Records every answered check, also one whose page had no title; a failed one leaves the
    // previous time in place.
    if (answered) {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setString(QStringLiteral("Updater.LastCheck"),
                           QDateTime::currentDateTime().toString(kLastCheckFormat));
        defaults.synchronize();
    }
    emit checkEnded(!title.isEmpty());
}

void UpdateChecker::closeBoth()
{
    // Hidden, not deleted, so that the next check can reuse them.
    if (updater1Window)
        updater1Window->hide();
    if (updater2Window)
        updater2Window->hide();
}

void UpdateChecker::actionUpdaterClose()
{
    if (updater2Window)
        updater2Window->hide();
}
