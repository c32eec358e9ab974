// The plain view laid behind the content of every sheet and panel, filled with the window
// background colour, and SetSheetBackground, which puts one there. The view is a child of the
// content widget and lives as long as it. Main thread only.
#pragma once

#include <QWidget>

class BackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit BackgroundView(const QRect &frame, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Puts a new BackgroundView behind the window's content: it covers the window, follows its
// size and lies below all other children.
void SetSheetBackground(QWidget *window);
