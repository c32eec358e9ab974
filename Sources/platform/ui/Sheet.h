// A window-modal dialog shown on a parent window ("sheet"): it returns at once and calls its
// end handler with a return code when it closes (0 OK/Continue, 1 Cancel, or a code of the
// sheet's own). Tool sheets subclass it. Main thread only; never opened inside a job.
#pragma once

#include <QDialog>
#include <functional>
#include <utility>

class Sheet : public QDialog
{
    Q_OBJECT
public:
    enum ReturnCode { OK = 0, Continue = 0, Cancel = 1 };
    using EndHandler = std::function<void(int returnCode)>;

    explicit Sheet(QWidget *parent = nullptr);

    // Shows this sheet window-modally on window (application-modally without one) and returns.
    void beginSheet(QWidget *window, EndHandler endHandler = {});
    // Closes the sheet and calls the end handler once with the code.
    void endSheet(int returnCode);
    bool isSheetOpen() const { return sheetOpen; }

    // Shows any dialog as a sheet: the handler receives the code given to done(), with
    // QDialog::Rejected (Escape, close box) mapped to Cancel and Accepted to OK.
    static void beginSheetForDialog(QDialog *dialog, QWidget *window, EndHandler endHandler);

    // Connects a dialog's answer (a file dialog's fileSelected or filesSelected, an accepted
    // signal) to the command it starts, run once the dialog has closed, on the event loop's
    // next turn: a dialog still up while it sends its answer would make the album busy for
    // the very command it starts. The answer's values are copied; context ends the connection.
    template <typename Dialog, typename Signal, typename Context, typename Handler>
    static QMetaObject::Connection connectAnswer(Dialog *dialog, Signal answer,
                                                 const Context *context, Handler &&handler)
    {
        return QObject::connect(dialog, answer, context, std::forward<Handler>(handler),
                                Qt::QueuedConnection);
    }

    void accept() override;
    void reject() override;

protected:
    void done(int returnCode) override;

private:
    EndHandler handler;
    bool sheetOpen = false;
};
