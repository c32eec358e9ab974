/*
 * Shows an explanation in a label while the pointer is over the button. awakeFromNib decides
 * between label and tool tip, and the enter and leave events then show and clear the text.
 */
#include "app/widgets/OVSButton.h"

#include <QEnterEvent>
#include <QLabel>

OVSButton::OVSButton(QWidget *parent) : QToolButton(parent) {}

OVSButton::OVSButton(const QString &title, QWidget *parent) : QToolButton(parent)
{
    setText(title);
}

void OVSButton::awakeFromNib()
{
    // The alternate title is moved, not copied, so a second run would lose the explanation.
    _strExplanation.clear();
    if (!labelExplanation) {
        setToolTip(text());
        setAccessibleDescription(text());
    } else if (!_alternateTitle.isEmpty()) {
        _strExplanation = _alternateTitle;
        _alternateTitle.clear();
    }
    // Qt tracks the pointer over the widget's current geometry itself, so a moved or
    // resized button keeps showing its explanation without re-installing anything.
    setAttribute(Qt::WA_Hover, true);
}

void OVSButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    mouseEntered();
}

void OVSButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    mouseExited();
}

void OVSButton::mouseEntered()
{
    // A button without an explanation must not touch the label, which may be shared.
    if (_strExplanation.isEmpty() || !labelExplanation)
        return;
    labelExplanation->setText(_strExplanation);
    labelExplanation->show();
}

void OVSButton::mouseExited()
{
    if (_strExplanation.isEmpty() || !labelExplanation)
        return;
    labelExplanation->hide();
    labelExplanation->clear();
}
