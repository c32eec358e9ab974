// The four one-button alert sheets every subsystem uses to report to the user. Each opens on
// the window, shows the message literally (plain text, never a format), has the one button
// LocalizedString("OK") and returns at once; one without a title is headed by its window's
// title. Main thread only.
#pragma once

#include <QString>

class QWidget;

void ErrorMessageWithTitle(const QString &title, const QString &message, QWidget *window);
void ErrorMessage(const QString &message, QWidget *window);
void InfoMessageWithTitle(const QString &title, const QString &message, QWidget *window);
void InfoMessage(const QString &message, QWidget *window);
