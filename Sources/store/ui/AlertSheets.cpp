#include "store/ui/AlertSheets.h"

#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

namespace {

void showAlert(Alerts::Style style, const QString &title, const QString &message, QWidget *window)
{
    Alerts::beginSheet({style, title, message, {LocalizedString(QStringLiteral("OK"))}}, window);
}

} // namespace

void ErrorMessageWithTitle(const QString &title, const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Critical, title, message, window);
}

void ErrorMessage(const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Critical, QStringLiteral(" "), message, window);
}

void InfoMessageWithTitle(const QString &title, const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Informational, title, message, window);
}

void InfoMessage(const QString &message, QWidget *window)
{
    showAlert(Alerts::Style::Informational, QStringLiteral(" "), message, window);
}
