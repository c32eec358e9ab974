// The handset preview of the phone picture maker: the crop view's selection scaled onto the
// phone's screen rectangle, so the user sees the result while dragging. Main thread only.
#pragma once

#include <QWidget>

class MobilePictureView;

class MobilePictureHandsetView : public QWidget
{
    Q_OBJECT

public:
    MobilePictureHandsetView(MobilePictureView *pictureView, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MobilePictureView *pictureView;
};
