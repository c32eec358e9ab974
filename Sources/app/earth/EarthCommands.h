// Show on Earth and the removal of photo locations for one album: the Show on Earth sheet
// (tracks, waypoints, only the selected photos, large balloons) with its track style sheet
// (pin, colour, width, opacity; kept as user defaults), and doShowOnEarth, which writes the
// album's KML and opens it in the desktop's Earth viewer (modes 0, 3, 4), saves it beside the
// album (1) or hands it to the KMZ export (2). A KML or folder that cannot be made is
// reported and nothing goes on. install() puts the commands into the Map menu. A Qt child of
// its document (of() makes it on first use). Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <functional>

class OVSDocument;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class EarthCommands : public QObject
{
    Q_OBJECT
public:
    static void install();
    static EarthCommands &of(OVSDocument &document);

    // Output modes: 0 Earth viewer, 1 KML beside the album, 2 KMZ, 3 tracks only, 4 waypoints only.
    void doShowOnEarth(int mode);
    void actionGoToEarth();
    void actionGoToEarthCancel();
    void actionShowOnEarth();
    void actionGenerateKML();
    void actionGenerateKMZ();
    void actionDoShowEarthStyle();
    void actionDoDefaultEarthStyle();
    void actionStepEarthTracksStyle();
    void actionDoCloseEarthStyle();
    void actionUnsetPhotoLocations();

    // Where the KML goes: the desktop's viewer for KML files and the file manager by default,
    // recorders in tests. openFile is false when no viewer took the file.
    struct ViewerActions
    {
        std::function<bool(const QString &path)> openFile;
        std::function<bool(const QString &path)> revealFile;
    };
    static void setViewerActions(ViewerActions actions);
    // The user data folder's "Earth Places" folder.
    static QString earthPlacesFolder();

    Sheet *panelGoToEarth() const { return _panelGoToEarth; }
    Sheet *panelEarthStyle() const { return _panelEarthStyle; }
    QCheckBox *checkShowTracksOnEarth() const { return _checkShowTracksOnEarth; }
    QCheckBox *checkShowWaypointsOnEarth() const { return _checkShowWaypointsOnEarth; }
    QCheckBox *checkShowSelectedPhotosOnEarth() const { return _checkShowSelectedPhotosOnEarth; }
    QCheckBox *checkShowBigBalloon() const { return _checkShowBigBalloon; }
    QButtonGroup *matrixEarthPin() const { return _matrixEarthPin; }
    QPushButton *colorWellEarthTracks() const { return _colorWellEarthTracks; }
    QColor earthTracksColor() const { return colour; }
    void setEarthTracksColor(const QColor &color);
    QDoubleSpinBox *stepperEarthTracksWidth() const { return _stepperEarthTracksWidth; }
    QLineEdit *textEarthTracksWidth() const { return _textEarthTracksWidth; }
    QSpinBox *stepperEarthTracksOpacity() const { return _stepperEarthTracksOpacity; }
    QLineEdit *textEarthTracksOpacity() const { return _textEarthTracksOpacity; }

private:
    explicit EarthCommands(OVSDocument &document);
    void buildSheets();
    void loadStyle();
    void closeThen(int mode);
    void alert(const char *titleKey, const QString &message);

    OVSDocument &document;
    QPointer<Sheet> _panelGoToEarth;
    QPointer<Sheet> _panelEarthStyle;
    QCheckBox *_checkShowTracksOnEarth = nullptr;
    QCheckBox *_checkShowWaypointsOnEarth = nullptr;
    QCheckBox *_checkShowSelectedPhotosOnEarth = nullptr;
    QCheckBox *_checkShowBigBalloon = nullptr;
    QButtonGroup *_matrixEarthPin = nullptr;
    QPushButton *_colorWellEarthTracks = nullptr;
    QDoubleSpinBox *_stepperEarthTracksWidth = nullptr;
    QLineEdit *_textEarthTracksWidth = nullptr;
    QSpinBox *_stepperEarthTracksOpacity = nullptr;
    QLineEdit *_textEarthTracksOpacity = nullptr;
    QColor colour;
};
