// The option sheet of the Flash gallery: colour scheme (light, dark or a colour of the
// user's), stage size (presets that follow the current picture's shape, a custom size, or
// the whole browser window), finer pictures for high-resolution screens, slide duration,
// start view, and on a second sheet the thumbnail cells and margins. One per album window.
// Main thread only.
#pragma once

#include "export/galleries/FlashGallery.h"
#include "export/shared/ExportOptionSheet.h"

#include <QColor>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

class FlashDeluxeWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit FlashDeluxeWindow(OVSDocument *document, QWidget *parent = nullptr);

    void awakeFromNib();
    void initWindow() override;
    void actionGenerateFlash() { actionDoGenerate(); }
    // The thumbnail-size sheet.
    void actionDoShowThumbnailSize();
    void actionDoDefaultThumbnailSize();
    void actionDoCloseThumbnailSize();

    // What the controls hold now.
    FlashGallery::Choices choices() const;
    void setOtherBackground(const QColor &colour);

    QButtonGroup *matrixBGColor() const { return _matrixBGColor; }
    QPushButton *colorWellOtherBG() const { return _colorWellOtherBG; }
    QButtonGroup *matrixFlashSize() const { return _matrixFlashSize; }
    QSpinBox *textWidth() const { return _textWidth; }
    QSpinBox *textHeight() const { return _textHeight; }
    QCheckBox *checkExportHiResolution() const { return _checkExportHiResolution; }
    QDoubleSpinBox *stepperDuration() const { return _stepperDuration; }
    QComboBox *popupDefaultView() const { return _popupDefaultView; }
    Sheet *panelThumbnailSize() const { return _panelThumbnailSize; }
    QButtonGroup *matrixThumbnailSize() const { return _matrixThumbnailSize; }
    QButtonGroup *matrixMargins() const { return _matrixMargins; }
    QSpinBox *textThumbnailWidth() const { return _textThumbnailWidth; }
    QSpinBox *textThumbnailHeight() const { return _textThumbnailHeight; }
    QSpinBox *textThumbnailSpacing() const { return _textThumbnailSpacing; }
    QSpinBox *textMarginHorizontal() const { return _textMarginHorizontal; }
    QSpinBox *textMarginVertical() const { return _textMarginVertical; }

protected:
    int exportMode() const override { return kExportModeFlashGallery; }
    QString selectionFormatKey() const override
    {
        return QStringLiteral("ExportPhotosToFlashGallery");
    }
    bool hasVideoCheckbox() const override { return true; }
    void fillArguments(AlbumExportArguments &arguments) const override;

private:
    void chooseOtherBackground();

    QButtonGroup *_matrixBGColor;
    QPushButton *_colorWellOtherBG;
    QColor otherBackground = Qt::white;
    QButtonGroup *_matrixFlashSize;
    QSpinBox *_textWidth;
    QSpinBox *_textHeight;
    QCheckBox *_checkExportHiResolution;
    QDoubleSpinBox *_stepperDuration;
    QComboBox *_popupDefaultView;
    Sheet *_panelThumbnailSize;
    QButtonGroup *_matrixThumbnailSize;
    QButtonGroup *_matrixMargins;
    QSpinBox *_textThumbnailWidth;
    QSpinBox *_textThumbnailHeight;
    QSpinBox *_textThumbnailSpacing;
    QSpinBox *_textMarginHorizontal;
    QSpinBox *_textMarginVertical;
};
