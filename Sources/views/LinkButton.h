// LinkButton: a button drawn as a web link (dark blue, underlined) that shows the pointing
// hand while the mouse is over it, wherever it moves or however it is resized. Owned like any
// widget; main thread only.
#pragma once

#include <QColor>
#include <QPushButton>

class LinkButton : public QPushButton
{
    Q_OBJECT
public:
    explicit LinkButton(const QString &title = {}, QWidget *parent = nullptr);

    static QColor linkColor() { return QColor::fromRgbF(0.0f, 0.25f, 0.5f, 1.0f); }
};
