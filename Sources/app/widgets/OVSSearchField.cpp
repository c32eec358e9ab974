/*
 * Replaces the field's whole text with dropped text.
 */
#include "app/widgets/OVSSearchField.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

OVSSearchField::OVSSearchField(QWidget *parent) : QLineEdit(parent)
{
    awakeFromNib();
}

void OVSSearchField::awakeFromNib()
{
    setAcceptDrops(true);
    setClearButtonEnabled(true);
}

void OVSSearchField::dragEnterEvent(QDragEnterEvent *event)
{
    // A copy, so the drag source has no reason to remove its own text as after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OVSSearchField::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OVSSearchField::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Every drag is accepted; one without text leaves the field unchanged.
    if (data && data->hasText())
        setText(data->text());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
