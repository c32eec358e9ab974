// The content of the splash window shown while the application launches: the splash picture
// drawn at a fraction of its opacity. Owned by the splash window. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

class OVSWelcomeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 320;

    explicit OVSWelcomeView(QWidget *parent = nullptr);

    float opaqueRate() const { return _opaqueRate; }
    // Stores the fraction; the caller redraws.
    void setOpaqueRate(float rate) { _opaqueRate = rate; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image;
    float _opaqueRate = 1.0f;
};
