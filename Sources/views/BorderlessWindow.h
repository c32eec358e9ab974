// BorderlessWindow: a top-level window without title bar or frame, whatever decorations it
// is asked for. Owned like any widget; main thread only.
#pragma once

#include <QWidget>

class BorderlessWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BorderlessWindow(QWidget *parent = nullptr, Qt::WindowFlags requested = Qt::Window);

    // The flags a window made with the requested ones really gets.
    static Qt::WindowFlags borderlessFlags(Qt::WindowFlags requested);
};
