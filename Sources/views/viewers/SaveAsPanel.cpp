/*
 * Asks for a path without blocking: run returns once the panel is open, and save is called later,
 * if at all. The save callback does the writing and passes its result to report.
 */
#include "views/viewers/SaveAsPanel.h"

#include "platform/Resources.h"
#include "platform/ui/Sheet.h"
#include "store/ui/AlertSheets.h"

#include <QFileDialog>

namespace SaveAsPanel {

void run(QWidget *window, const QString &start, std::function<void(const QString &)> save)
{
    // The documents pass their window pointer, which is null until makeWindowControllers has run.
    if (!window)
        return;
    auto *panel = new QFileDialog(window, LocalizedString(QStringLiteral("SaveAs")), start);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    // The panel frees itself on closing, after a choice or a cancel, as run keeps no pointer to
    // it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, window, std::move(save));
    panel->open();
}

void report(bool saved, const QString &path, QWidget *window)
{
    if (!saved)
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("CannotSaveFile")),
                              LocalizedString(QStringLiteral("MessageCannotSaveFile")) +
                                  QStringLiteral("\n") + path,
                              window);
}

} // namespace SaveAsPanel
