/*
 * Paints a horizontal slider as a thin frame, a knob and a translucent band for a marked time
 * range, with times in seconds stored as whole milliseconds. The geometry helpers work in y-up
 * coordinates, so paintEvent() flips the style's handle rectangle into them and flips the shapes
 * back to fill them.
 */
#include "views/PlayerSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <cmath>

namespace SliderGeometry {

// For bounds of 200 by 30 and a knob 21 thick, k is 7 and the track is 180 by 18 at (10, 6).
QRect trackRect(const QRect &b, int knobThickness)
{
    const int k = (knobThickness - 7) / 2;
    return QRect(b.x() + k + 3, b.y() + k - 1, b.width() - 2 * k - 6, b.height() - 2 * k + 2);
}

QList<QRect> frameOf(const QRect &r)
{
    return {QRect(r.x(), r.y(), r.width(), 1), QRect(r.x(), r.y() + r.height() - 1, r.width(), 1),
            QRect(r.x(), r.y(), 1, r.height()), QRect(r.x() + r.width() - 1, r.y(), 1, r.height())};
}

QList<QRect> knobShape(const QRect &k)
{
    const int x0 = k.x() + (k.width() - 7) / 2;
    const int y0 = k.y() + (k.height() - 7) / 2;
    return {QRect(x0 + 3, y0, 1, 7), QRect(x0 - 2, y0 - 5, 11, 1), QRect(x0 - 1, y0 - 4, 9, 1),
            QRect(x0, y0 - 3, 7, 1), QRect(x0 + 1, y0 - 2, 5, 1),  QRect(x0 + 2, y0 - 1, 3, 1)};
}

// An end of -1 leaves the band open up to the current value: on a track at x 10, 180 wide, start
// 2, value 5 and maximum 10 give 46 to 100.
std::optional<std::pair<double, double>> band(const QRect &t, double start, double end,
                                              double value, double maximum)
{
    // A clip of no or unknown length has no place for a band.
    if (start == -1 || !(maximum > 0))
        return std::nullopt;
    const double e = end == -1 ? value : end;
    return std::make_pair(t.x() + t.width() * start / maximum, t.x() + t.width() * e / maximum);
}

// The flip is its own inverse, so it also turns Qt rectangles into y-up ones.
QRect toQt(const QRect &r, int height)
{
    return QRect(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

} // namespace SliderGeometry

PlayerSlider::PlayerSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setMinimum(0);
}

void PlayerSlider::setStartValue(double start, double end)
{
    _startValue = start;
    _endValue = end;
    repaint();
}

void PlayerSlider::setDoubleValue(double seconds)
{
    // An update would otherwise pull the knob away during a drag.
    if (_mousePressed)
        return;
    setValue(int(std::llround(seconds * 1000.0)));
}

void PlayerSlider::mousePressEvent(QMouseEvent *event)
{
    _mousePressed = true;
    QSlider::mousePressEvent(event);
}

void PlayerSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag stays set until the base class is done, so a setDoubleValue() call from a slot run
    // during the release is still ignored.
    QSlider::mouseReleaseEvent(event);
    _mousePressed = false;
}

void PlayerSlider::paintEvent(QPaintEvent *)
{
    using namespace SliderGeometry;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int h = height();
    const QRect bounds(0, 0, width(), h);
    const QRect knob = toQt(handle, h); // y-up
    const QRect track = trackRect(bounds, handle.width());
    QPainter painter(this);
    if (const auto x = band(track, _startValue, _endValue, doubleValue(), doubleMaximum()))
        painter.fillRect(
            QRectF(x->first, h - track.y() - track.height(), x->second - x->first, track.height()),
            QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 0.2));
    // Shifts are y-up: the second, fainter pass lies one pixel right and up.
    auto draw = [&](const QColor &colour, int shift) {
        QList<QRect> rects = frameOf(track) + knobShape(knob);
        for (QRect r : rects)
            painter.fillRect(toQt(r.translated(shift, shift), h), colour);
    };
    draw(QColor::fromRgbF(0, 0, 0, 0.6), 0);
    draw(QColor::fromRgbF(0, 0, 0, 0.1), 1);
}
