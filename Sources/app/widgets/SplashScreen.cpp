/*
 * Shows a frameless window and fades it out with one single-shot timer that fadeStep starts again
 * for each step. show() has to come before fadeOut(), which otherwise runs its callback at once.
 * The callback waits in whenGone until the window has been closed.
 */
#include "app/widgets/SplashScreen.h"

#include "app/widgets/OVSWelcomeView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each step takes off 0.05: step 0 draws at 1.0 and step 19 at 0.05. With the default timing the
// first step comes after 1000 ms and the window closes at about 1400 ms.
constexpr int kSplashSteps = 20;

} // namespace

SplashScreen::SplashScreen(QObject *parent) : QObject(parent) {}

SplashScreen::~SplashScreen()
{
    // The window has no parent to delete it. The QPointer is null once it has gone, and deleting
    // null does nothing.
    delete _welcomeWindow.data();
}

void SplashScreen::setTiming(int holdMsecs, int stepMsecs)
{
    splashHoldMsecs = holdMsecs;
    splashStepMsecs = stepMsecs;
}

void SplashScreen::show()
{
    auto *window = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setObjectName(QStringLiteral("welcomeWindow"));
    welcomeView = new OVSWelcomeView(window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(welcomeView);
    window->setFixedSize(OVSWelcomeView::kWidth, OVSWelcomeView::kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() -
                     QPoint(OVSWelcomeView::kWidth / 2, OVSWelcomeView::kHeight / 2));
    }
    window->show();
    window->raise();
    _welcomeWindow = window;
}

void SplashScreen::fadeOut(std::function<void()> done)
{
    if (!_welcomeWindow) {
        if (done)
            done();
        return;
    }
    whenGone = std::move(done);
    splashStep = 0;
    splashTimer = new QTimer(this);
    splashTimer->setSingleShot(true);
    connect(splashTimer, &QTimer::timeout, this, &SplashScreen::fadeStep);
    splashTimer->start(splashHoldMsecs);
}

void SplashScreen::fadeStep()
{
    if (splashStep < kSplashSteps && welcomeView) {
        welcomeView->setOpaqueRate(1.0f - 0.05f * float(splashStep));
        welcomeView->update();
        ++splashStep;
        splashTimer->start(splashStepMsecs);
        return;
    }
    // This runs inside the timer's own timeout signal, so the timer is deleted later, not here.
    splashTimer->deleteLater();
    splashTimer = nullptr;
    if (_welcomeWindow) {
        _welcomeWindow->close();
        _welcomeWindow->deleteLater();
    }
    welcomeView = nullptr;
    // Moved to a local first, so the callback may start another fade or delete this object: no
    // member is touched after it.
    const std::function<void()> done = std::move(whenGone);
    whenGone = {};
    if (done)
        done();
}
