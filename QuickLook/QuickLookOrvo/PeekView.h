// A view of the album preview: a frame in its parent's coordinates (origin bottom left, y up,
// as the preview's geometry is given), subviews drawn after it, and one flip into the
// painter's top-left coordinates. Plain objects, no widgets; one preview request each.
#pragma once

#include <QPainter>
#include <QRectF>
#include <memory>
#include <vector>

class PeekView
{
public:
    explicit PeekView(const QRectF &frame) : _frame(frame) {}
    virtual ~PeekView() = default;

    const QRectF &frame() const { return _frame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), _frame.size()); }
    void addSubview(std::unique_ptr<PeekView> view) { _subviews.push_back(std::move(view)); }

    // Draws this view and its subviews into a painter whose origin is the parent's top left.
    void display(QPainter &painter, double parentHeight);

protected:
    virtual void drawRect(QPainter &painter, const QRectF &dirty) = 0;
    // A rectangle of this view's y-up coordinates in the painter's y-down ones.
    QRectF flipped(const QRectF &rect) const;

private:
    QRectF _frame;
    std::vector<std::unique_ptr<PeekView>> _subviews;
};
