// The map page's option sheet: map version and key (the key kept as a user default), start
// zoom, map type and pin, the page's options with their preview pictures, and the track style
// sheet (colour, width, opacity; kept as user defaults). OK needs located items among those
// exported and hands the document a record of export mode 7. Main thread only.
#pragma once

#include "export/shared/ExportOptionSheet.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Sheet;

// The choices made here travel in the AlbumExportArguments record that fillArguments receives.
// MapPage reads the API version and key, map type, zoom, pin, page options and track style from
// that record, so a new option needs a control here, a field there and a reader in MapPage.
class GMapWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit GMapWindow(OVSDocument *document, QWidget *parent = nullptr);

    // Not marked as an override, unlike initWindow, so do not count on a call through the base
    // class reaching it.
    void awakeFromNib();
    void initWindow() override;
    void actionRefreshPreview(QObject *sender);
    void actionSelectMapPin();
    void actionDoSignUpAPIKey();
    void actionDoShowTracksStyle();
    void actionDoDefaultTracksStyle();
    void actionStepTracksStyle();
    void actionDoCloseTracksStyle();

    // The colour well's colour.
    QColor tracksColor() const { return colour; }
    void setTracksColor(const QColor &color);

    QButtonGroup *matrixGMapAPIVersion() const { return _matrixGMapAPIVersion; }
    QLineEdit *textGMapAPIKey() const { return _textGMapAPIKey; }
    QComboBox *popupDefaultZoomLevel() const { return _popupDefaultZoomLevel; }
    QComboBox *popupDefaultMapType() const { return _popupDefaultMapType; }
    QComboBox *popupMapPin() const { return _popupMapPin; }
    // These accessors fix what each slot of boxes means; reordering the array means changing the
    // indices here as well.
    QCheckBox *checkOnlyShowSelectedPhotosOnGMap() const { return boxes[0]; }
    QCheckBox *checkShowTracksOnGMap() const { return boxes[1]; }
    QCheckBox *checkAcceptHTML() const { return boxes[2]; }
    QCheckBox *checkShowOverview() const { return boxes[3]; }
    QCheckBox *checkShowInfoTab() const { return boxes[4]; }
    QCheckBox *checkShowSelector() const { return boxes[5]; }
    QCheckBox *checkHideFilmstrip() const { return boxes[6]; }
    QCheckBox *checkMapFitBounds() const { return boxes[7]; }
    // Preview slots do not line up with box slots: previews 0 to 4 belong to boxes 1, 3, 4, 5 and
    // 6, so the overview box is boxes[3] but its picture is previews[1]. The last two show the
    // pins and have no box.
    QLabel *imageViewTracksOnGMap() const { return previews[0]; }
    QLabel *imageViewOverview() const { return previews[1]; }
    QLabel *imageViewInfoTab() const { return previews[2]; }
    QLabel *imageViewSelector() const { return previews[3]; }
    QLabel *imageViewFilmstrip() const { return previews[4]; }
    QLabel *imageViewPinSmall() const { return previews[5]; }
    QLabel *imageViewPinNormal() const { return previews[6]; }
    Sheet *panelTracks() const { return _panelTracks; }
    QPushButton *colorWellTracks() const { return _colorWellTracks; }
    QLineEdit *textTracksWidth() const { return _textTracksWidth; }
    QLineEdit *textTracksOpacity() const { return _textTracksOpacity; }
    // Width steps through a floating-point spin box, while opacity steps in whole numbers.
    QDoubleSpinBox *stepperTracksWidth() const { return _stepperTracksWidth; }
    QSpinBox *stepperTracksOpacity() const { return _stepperTracksOpacity; }

protected:
    int exportMode() const override { return kExportModeMapPage; }
    void fillArguments(AlbumExportArguments &arguments) const override;
    QString selectionFormatKey() const override { return QString(); }
    bool hasVideoCheckbox() const override { return true; }
    // MapPage writes no placemark for an item without a position, so with no located item the page
    // would get an empty list. This hook can stop the export before that.
    bool checkBeforeGenerate() override;

private:
    void buildTracksPanel();

    // The members without an initialiser hold no usable pointer until the constructor assigns
    // them; those of the track sheet start as null.
    QButtonGroup *_matrixGMapAPIVersion;
    QLineEdit *_textGMapAPIKey;
    QComboBox *_popupDefaultZoomLevel;
    QComboBox *_popupDefaultMapType;
    QComboBox *_popupMapPin;
    QCheckBox *boxes[8];
    QLabel *previews[7];
    Sheet *_panelTracks = nullptr;
    QPushButton *_colorWellTracks = nullptr;
    QLineEdit *_textTracksWidth = nullptr;
    QLineEdit *_textTracksOpacity = nullptr;
    QDoubleSpinBox *_stepperTracksWidth = nullptr;
    QSpinBox *_stepperTracksOpacity = nullptr;
    // Default-constructed, so tracksColor() returns an invalid QColor until a colour is set.
    QColor colour;
};
