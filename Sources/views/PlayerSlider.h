// The movie view's time slider: value in milliseconds, the trimmed part of the clip drawn as a
// shaded band between the trim marks, a drawn frame and knob instead of the style's look, and
// value updates ignored while the user holds the mouse on it. SliderGeometry holds the
// drawing's rectangles in y-up coordinates inside the bounds (toQt flips them). Main thread.
#pragma once

#include <QList>
#include <QRect>
#include <QSlider>
#include <optional>
#include <utility>

namespace SliderGeometry {

// The track inside bounds B for a knob knobThickness long along the track.
QRect trackRect(const QRect &bounds, int knobThickness);
// Four one-point lines.
QList<QRect> frameOf(const QRect &rect);
// The stem and the five rows of the triangle under it.
QList<QRect> knobShape(const QRect &knob);
// From x1 to x2 over the track; none without trim marks or without a length. start, end,
// value and maximum in seconds; end -1 means up to the value.
std::optional<std::pair<double, double>> band(const QRect &track, double start, double end,
                                              double value, double maximum);
QRect toQt(const QRect &rect, int height);

} // namespace SliderGeometry

class PlayerSlider : public QSlider
{
    Q_OBJECT
public:
    explicit PlayerSlider(QWidget *parent = nullptr);

    // Seconds; -1 and -1 (as loaded) draw no band.
    void setStartValue(double start, double end);
    double startValue() const { return _startValue; }
    double endValue() const { return _endValue; }
    // Ignored while the mouse is held down on the slider.
    void setDoubleValue(double seconds);
    double doubleValue() const { return value() / 1000.0; }
    double doubleMaximum() const { return maximum() / 1000.0; }
    bool isMousePressed() const { return _mousePressed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double _startValue = -1;
    double _endValue = -1;
    bool _mousePressed = false;
};
