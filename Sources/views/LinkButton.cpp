#include "views/LinkButton.h"

LinkButton::LinkButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setFlat(true);
    // A widget's cursor covers exactly its current area, so moves and resizes need nothing.
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, linkColor());
    setPalette(colours);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                      .arg(linkColor().name()));
}
