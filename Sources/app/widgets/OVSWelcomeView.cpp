/*
 * Loads the splash picture once, or paints one with the application's name on a dark ground, then
 * draws it at the opacity last stored. Because the constructor does the loading, a step of the
 * fade costs only a repaint.
 */
#include "app/widgets/OVSWelcomeView.h"

#include "platform/Resources.h"
#include "store/CommonFunctions.h"

#include <QPaintEvent>
#include <QPainter>

OVSWelcomeView::OVSWelcomeView(QWidget *parent) : QWidget(parent)
{
    const QString path = Resources::path(QStringLiteral("OVSWelcome.tiff"));
    if (!path.isEmpty())
        image.load(path);
    if (image.isNull()) {
        // Without the picture the splash still says what is starting.
        image = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 44, 52));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPointSize(24);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, GetApplicationDisplayName());
    }
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
}

void OVSWelcomeView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source mode writes the transparent pixels over the old frame. Under SourceOver a transparent
    // fill changes nothing, and a fainter frame would be drawn on top of the brighter one.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(_opaqueRate);
    painter.drawImage(event->rect(), image, event->rect());
}
