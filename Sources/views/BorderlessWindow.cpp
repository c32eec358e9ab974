/*
 * Builds a frameless top-level widget by rewriting the requested window flags before QWidget sees
 * them.
 */
#include "views/BorderlessWindow.h"

Qt::WindowFlags BorderlessWindow::borderlessFlags(Qt::WindowFlags requested)
{
    // The window type is a multi-bit value, so it is masked out whole and put back below.
    Qt::WindowFlags flags = requested & ~Qt::WindowType_Mask;
    flags &=
        ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::CustomizeWindowHint);
    // Qt::Widget would embed the widget in its parent, so it becomes Qt::Window; other types, such
    // as Qt::Dialog, stay.
    const Qt::WindowFlags type = requested & Qt::WindowType_Mask;
    return flags | (type == Qt::Widget ? Qt::Window : type) | Qt::FramelessWindowHint;
}

BorderlessWindow::BorderlessWindow(QWidget *parent, Qt::WindowFlags requested)
    : QWidget(parent, borderlessFlags(requested))
{
}
