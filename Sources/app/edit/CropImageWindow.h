// The crop sheet: the current photo's preview with its selection box, the aspect ratio choice,
// Cancel and OK. OK (enabled only while a preview is shown) hands the box in the photo's pixels
// to the album, which cuts an edited copy. One per album window (a Qt child), kept for the
// album's life; the ratio stays as the user left it. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QRectF>

class CropImageView;
class QButtonGroup;
class QPushButton;

class CropImageWindow : public Sheet
{
    Q_OBJECT
public:
    explicit CropImageWindow(QWidget *window);

    void initWithImageFile(const QString &path);
    void actionSelectAspectRatio();
    void actionDoOK();
    void actionDoCancel();
    QRectF rectSelection() const { return _rectSelection; }
    void redrawPreviewImage();

    QButtonGroup *matrixAspectRatio = nullptr; // ids are the ratio modes
    CropImageView *viewImage = nullptr;
    QPushButton *buttonOK = nullptr;
    QPushButton *buttonCancel = nullptr;

protected:
    void reject() override { actionDoCancel(); }

private:
    QRectF _rectSelection;
};
