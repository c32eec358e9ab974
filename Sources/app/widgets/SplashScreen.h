// The welcome window shown while the application launches, faded out on timers so the
// application keeps answering; done runs once it has gone. Owned by the OVSDocumentController.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class OVSWelcomeView;
class QTimer;

class SplashScreen : public QObject
{
    Q_OBJECT
public:
    explicit SplashScreen(QObject *parent = nullptr);
    ~SplashScreen() override;

    // The fade's steps in milliseconds (tests shorten them).
    void setTiming(int holdMsecs, int stepMsecs);
    // Shows the welcome window in the middle of the main screen.
    void show();
    // Holds, fades and closes the window, then runs done; at once when none is shown.
    void fadeOut(std::function<void()> done);
    QWidget *window() const { return _welcomeWindow; }

private:
    void fadeStep();

    QPointer<QWidget> _welcomeWindow;
    OVSWelcomeView *welcomeView = nullptr;
    QTimer *splashTimer = nullptr;
    int splashHoldMsecs = 1000;
    int splashStepMsecs = 20;
    int splashStep = 0;
    std::function<void()> whenGone;
};
