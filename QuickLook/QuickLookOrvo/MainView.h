// The whole 640 x 480 album preview: a dark translucent panel under the head and content views.
#pragma once

#include "PeekView.h"

class MainView : public PeekView
{
public:
    MainView() : PeekView(QRectF(0, 0, 640, 480)) {}

protected:
    void drawRect(QPainter &painter, const QRectF &dirty) override;
};
