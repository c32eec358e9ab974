/*
 * Builds message boxes from a Spec and reports which button ended them, as an index into the
 * Spec's button list. Sheets and panels share makeBox, which stamps each button with its index,
 * and indexOfClicked, which reads it back. Both enter their box in one registry while it is open;
 * openAlerts lists from it, and pressButton finds a button by the same stamp. The registry has no
 * lock, so beginSheet passes a call from another thread to the main thread before touching it.
 */
#include "platform/ui/Alerts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace {

// The index travels on the button itself, so it does not depend on the order in which the box
// lists or lays out its buttons.
constexpr const char *kButtonIndexProperty = "orvoAlertButtonIndex";

// Alerts now open, oldest first. Main thread only.
QList<QPointer<QMessageBox>> &registry()
{
    // The pointers are guarded because a box can be destroyed along with its parent window; its
    // entry then turns null and openAlerts skips it.
    static QList<QPointer<QMessageBox>> alerts;
    return alerts;
}

QMessageBox::Icon iconFor(Alerts::Style style)
{
    switch (style) {
    case Alerts::Style::Critical:
        return QMessageBox::Critical;
    case Alerts::Style::Warning:
        return QMessageBox::Warning;
    case Alerts::Style::Informational:
        break;
    }
    return QMessageBox::Information;
}

int indexOfClicked(QMessageBox *box)
{
    QAbstractButton *clicked = box->clickedButton();
    const int count = int(box->buttons().size());
    if (clicked) {
        // A button without the property converts to 0 with ok false; without this check it would
        // pass for the first button.
        bool ok = false;
        const int index = clicked->property(kButtonIndexProperty).toInt(&ok);
        if (ok)
            return index;
    }
    // Closed without a button: the second button stands for Cancel where there is one.
    return count > 1 ? 1 : 0;
}

QMessageBox *makeBox(const Alerts::Spec &spec, QWidget *window)
{
    auto *box = new QMessageBox(window);
    box->setIcon(iconFor(spec.style));
    box->setWindowTitle(spec.title.trimmed().isEmpty() ? QStringLiteral(" ") : spec.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(spec.title);
    // Has to come before the loop below, since the box creates the label for this text only when
    // the text is set.
    box->setInformativeText(spec.message);
    // The informative label is rich-text aware by default; texts with file names in them are
    // shown exactly as they are.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    const QStringList buttons =
        spec.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : spec.buttons;
    // For Save, Cancel, Delete the roles are accept, reject and destructive, with indexes 0, 1 and
    // 2. Return presses Save and Escape presses Cancel.
    for (int i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole
                   : (i == 1 ? QMessageBox::RejectRole : QMessageBox::DestructiveRole);
        QPushButton *button = box->addButton(buttons.at(i), role);
        button->setProperty(kButtonIndexProperty, i);
        if (i == 0)
            box->setDefaultButton(button);
        if (i == 1)
            box->setEscapeButton(button);
    }
    return box;
}

} // namespace

QMessageBox *Alerts::beginSheet(const Spec &spec, QWidget *window, EndHandler endHandler)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no widget can be shown; the end handler is not called.
    if (!app)
        return nullptr;
    if (QThread::currentThread() != app->thread()) {
        // Widgets live on the main thread: an alert asked for elsewhere is shown from there.
        const QPointer<QWidget> target(window);
        QMetaObject::invokeMethod(
            app,
            [spec, target, hadWindow = window != nullptr, endHandler = std::move(endHandler)] {
                // A null target alone could also mean that no window was given, so hadWindow tells
                // the cases apart. If the window is gone, the end handler is dropped with the
                // alert.
                if (hadWindow && !target)
                    return;
                beginSheet(spec, target.data(), endHandler);
            },
            Qt::QueuedConnection);
        return nullptr;
    }
    QMessageBox *box = makeBox(spec, window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    registry().append(box);
    // The index is read and the box leaves the registry before the handler runs, so a handler that
    // opens another alert no longer finds this one listed. deleteLater is needed because the box
    // is still emitting its signal.
    QObject::connect(
        box, &QDialog::finished, box,
        [box, endHandler = std::move(endHandler)](int) {
            const int code = indexOfClicked(box);
            registry().removeAll(box);
            box->deleteLater();
            if (endHandler)
                endHandler(code);
        },
        Qt::SingleShotConnection);
    box->show();
    return box;
}

int Alerts::runPanel(const Spec &spec)
{
    QMessageBox *box = makeBox(spec, nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    registry().append(box);
    box->exec();
    // Read before the delete, as the clicked button belongs to the box. The box has no parent, so
    // it is deleted here.
    const int code = indexOfClicked(box);
    registry().removeAll(box);
    delete box;
    return code;
}

QList<QMessageBox *> Alerts::openAlerts(QWidget *window)
{
    QList<QMessageBox *> open;
    for (const QPointer<QMessageBox> &box : registry()) {
        // Only boxes whose direct parent is window count; one opened on a child widget of it is
        // not listed.
        if (box && box->isVisible() && (!window || box->parentWidget() == window))
            open.append(box.data());
    }
    return open;
}

bool Alerts::pressButton(QMessageBox *alert, int index)
{
    if (!alert)
        return false;
    for (QAbstractButton *button : alert->buttons()) {
        bool ok = false;
        // ok matters for index 0, which a button without the property would otherwise match.
        // click() acts at once, so a sheet's end handler can run before this returns.
        if (button->property(kButtonIndexProperty).toInt(&ok) == index && ok) {
            button->click();
            return true;
        }
    }
    return false;
}
