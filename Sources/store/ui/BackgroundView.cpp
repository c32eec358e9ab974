/*
 * Paints a plain fill behind a widget's other children and keeps it as large as that widget by
 * watching the parent's resize events.
 */
#include "store/ui/BackgroundView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

BackgroundView::BackgroundView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        parent->installEventFilter(this);
}

void BackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
}

bool BackgroundView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on afterwards, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SetSheetBackground(QWidget *window)
{
    if (!window)
        return;
    auto *view = new BackgroundView(window->rect(), window);
    view->lower();
    // A child added to a window already on screen stays hidden until shown.
    view->show();
}
