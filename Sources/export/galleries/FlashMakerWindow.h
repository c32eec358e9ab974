// The option sheet of the Flash slide show: the movie size (three sizes that follow the
// reference picture's shape, or a custom size), how long each slide stays and how long a
// fade lasts. Above 200 photos it asks before the export runs, since the movie holds 200
// slides at most. One per album window. Main thread only.
#pragma once

#include "export/shared/ExportOptionSheet.h"

class QButtonGroup;
class QDoubleSpinBox;
class QSpinBox;

class FlashMakerWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit FlashMakerWindow(OVSDocument *document, QWidget *parent = nullptr);

    void awakeFromNib();
    void actionGenerateFlash() { actionDoGenerate(); }

    QButtonGroup *matrixMode() const { return _matrixMode; }
    QSpinBox *textWidth() const { return _textWidth; }
    QSpinBox *textHeight() const { return _textHeight; }
    QDoubleSpinBox *stepperDuration() const { return _stepperDuration; }
    QDoubleSpinBox *stepperInterval() const { return _stepperInterval; }

protected:
    int exportMode() const override { return kExportModeFlashSlideShow; }
    QString selectionFormatKey() const override
    {
        return QStringLiteral("ExportPhotosToFlashMovie");
    }
    void fillArguments(AlbumExportArguments &arguments) const override;
    void recordHandedOver() override;

private:
    QButtonGroup *_matrixMode;
    QSpinBox *_textWidth;
    QSpinBox *_textHeight;
    QDoubleSpinBox *_stepperDuration;
    QDoubleSpinBox *_stepperInterval;
};
