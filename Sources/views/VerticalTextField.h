// VerticalTextField: a text label turned by 270 degrees, so its text reads from bottom to
// top. Owned like any widget; main thread only.
#pragma once

#include <QLabel>

class VerticalTextField : public QLabel
{
    Q_OBJECT
public:
    explicit VerticalTextField(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
