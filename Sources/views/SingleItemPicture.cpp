/*
 * Keeps the unscaled image in source and makes a new pixmap from it for each file or resize, so
 * repeated resizing loses no detail.
 */
#include "views/SingleItemPicture.h"

#include <QPixmap>

SingleItemPicture::SingleItemPicture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(64, 64);
    // Ignored keeps the pixmap's size hint from steering the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void SingleItemPicture::showFile(const QString &file)
{
    source = file.isEmpty() ? QImage() : QImage(file);
    rescale();
}

void SingleItemPicture::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rescale();
}

void SingleItemPicture::rescale()
{
    if (source.isNull()) {
        clear();
        return;
    }
    setPixmap(
        QPixmap::fromImage(source.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
