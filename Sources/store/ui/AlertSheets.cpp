/*
 * Four thin entry points pick a style and a heading and hand both to one function, which opens a
 * sheet with a single button. No result of the sheet is passed back to the caller.
 */
#include "store/ui/AlertSheets.h"

#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QGuiApplication>
#include <QWidget>

namespace {

void showAlert(Alerts::Style style, const QString &title, const QString &message, QWidget *window)
{
    Alerts::beginSheet({style, title, message, {LocalizedString(QStringLiteral("OK"))}}, window);
}

// An alert without a heading of its own is headed by the window it stands on.
QString headingFor(const QWidget *window)
{
    // The widget passed in may be a child, so the title is taken from its top-level window.
    QString title = window ? window->window()->windowTitle() : QString();
    // "[*]" is Qt's placeholder for the modified mark, and windowTitle() returns it unreplaced.
    title.remove(QLatin1String("[*]"));
    title = title.trimmed();
    // With no window or a blank title, the application's name is the heading.
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

} // namespace

void ErrorMessageWithTitle(const QString &title, const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Critical, title, message, window);
}

void ErrorMessage(const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Critical, headingFor(window), message, window);
}

void InfoMessageWithTitle(const QString &title, const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Informational, title, message, window);
}

void InfoMessage(const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Informational, headingFor(window), message, window);
}
