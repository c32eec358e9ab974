/*
 * Opens dialogs without blocking and reports how they closed through a callback. A Sheet keeps its
 * handler from beginSheet() until done(), where accept(), reject() and endSheet() all lead; a
 * plain QDialog gets a one-time connection to finished instead.
 */
#include "platform/ui/Sheet.h"

Sheet::Sheet(QWidget *parent) : QDialog(parent) {}

void Sheet::beginSheet(QWidget *window, EndHandler endHandler)
{
    // setParent() without flags would turn the dialog into a child widget drawn inside the window,
    // so Qt::Dialog is passed along.
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Dialog);
    handler = std::move(endHandler);
    sheetOpen = true;
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void Sheet::endSheet(int returnCode)
{
    done(returnCode);
}

void Sheet::accept()
{
    done(OK);
}

void Sheet::reject()
{
    done(Cancel);
}

void Sheet::done(int returnCode)
{
    const bool wasOpen = sheetOpen;
    sheetOpen = false;
    QDialog::done(returnCode);
    if (!wasOpen)
        return;
    // The handler may begin this sheet again, so it is taken out before the call.
    EndHandler endHandler = std::move(handler);
    handler = {};
    if (endHandler)
        endHandler(returnCode);
}

void Sheet::beginSheetForDialog(QDialog *dialog, QWidget *window, EndHandler endHandler)
{
    if (!dialog)
        return;
    if (window && dialog->parentWidget() != window)
        dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [endHandler = std::move(endHandler)](int result) {
            if (!endHandler)
                return;
            // Qt's values run opposite to ours: Accepted is 1 and becomes OK, 0; Rejected is 0 and
            // becomes Cancel, 1.
            if (result == QDialog::Accepted)
                endHandler(OK);
            else if (result == QDialog::Rejected)
                endHandler(Cancel);
            else
                endHandler(result);
        },
        Qt::SingleShotConnection);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->show();
}
