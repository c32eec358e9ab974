// Alert sheets and panels: a message box with a title, a message shown as plain text and up
// to three buttons. A sheet is window-modal, returns at once and calls its end handler with
// the index of the pressed button (0 the first, default button; 1 the second, usually Cancel).
// Main thread, except that beginSheet hands an alert asked for on a job thread to the main
// thread; nothing here ever waits on a job.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QMessageBox;
class QWidget;

class Alerts
{
public:
    enum class Style { Critical, Informational, Warning };
    struct Spec
    {
        Style style = Style::Informational;
        QString title;
        QString message;     // plain text, never taken as rich text or a format
        QStringList buttons; // first is the default; empty gives one "OK"
    };
    using EndHandler = std::function<void(int returnCode)>;

    // Opens the alert on window (application-modal without one) and returns it at once. Called
    // off the main thread, it is opened later by the main thread (not at all when the window is
    // gone by then) and nothing is returned.
    static QMessageBox *beginSheet(const Spec &spec, QWidget *window, EndHandler endHandler = {});
    // Runs an application-modal panel and returns the button index. Main thread, outside jobs
    // and sheets' end handlers only (it spins a local event loop).
    static int runPanel(const Spec &spec);

    // For tests and automation: the alerts now open (on window, or all), oldest first.
    static QList<QMessageBox *> openAlerts(QWidget *window = nullptr);
    // Presses the button of that index; false when there is none.
    static bool pressButton(QMessageBox *alert, int index);
};
