// The adjust sheet's preview: the photo fitted into 512 x 512 (never enlarged), redrawn from
// the unadjusted picture through three colour tables at every change. A child of its
// AdjustImageWindow. Main thread only.
#pragma once

#include "store/ImageProcess.h"

#include <QWidget>
#include <cstdint>
#include <memory>

class AdjustImageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kViewSize{528, 528};
    static constexpr QSize kPreviewBox{512, 512};

    explicit AdjustImageView(QWidget *parent = nullptr);

    bool loadImageFromFile(const QString &path);
    bool isImageLoaded() const { return _bImageLoaded; }
    // Maps the unadjusted preview through the tables; nothing unless loaded and all given.
    void adjustImageWithRGBTable(const uint8_t *red, const uint8_t *green, const uint8_t *blue);
    // The adjusted preview and where it lies (Qt's coordinates).
    const QImage &previewImage() const { return _imageProcess->GetImage(); }
    QRect previewRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _bImageLoaded = false;
    std::unique_ptr<ImageProcess> _imageProcess;
    int _lImageWidth = 0;
    int _lImageHeight = 0;
    int _lImageLeft = 0;
    int _lImageTop = 0; // the lower edge, from the bottom
};
