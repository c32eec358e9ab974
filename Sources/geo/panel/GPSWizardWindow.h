// The GPS wizard of an album: four steps (the photos, importing GPS files, the logs time
// zone, matching all photos with all tracks) that do their work through the album's GPS
// panel. One per album document, made by the panel; a window of its own that keeps its step
// while hidden. Main thread only.
#pragma once

#include <QWidget>

class GPSPanel;
class QButtonGroup;
class QComboBox;
class QPushButton;
class QStackedWidget;

class GPSWizardWindow : public QWidget
{
    Q_OBJECT
public:
    GPSWizardWindow(GPSPanel &panel, QWidget *parent);

    int currentStep() const;
    void gotoStep(int step);
    void actionPreviousStep();
    void actionNextStep();
    void actionSelectStep(int step);
    void actionSelectTimeZone();
    void actionShowLogManager();
    void cloneMenuToImportGPSFiles();
    void showCentred();

    QPushButton *buttonPrevious() const { return _buttonPrevious; }
    QPushButton *buttonNext() const { return _buttonNext; }
    QComboBox *popupImportGPSFiles() const { return _popupImportGPSFiles; }
    QComboBox *popupTimeZone() const { return _popupTimeZone; }
    QStackedWidget *tabViewSteps() const { return _tabViewSteps; }

private:
    QWidget *makeStep(const char *textKey, QWidget *control);

    GPSPanel &panelGPSLogs;
    QButtonGroup *matrixSteps = nullptr;
    QStackedWidget *_tabViewSteps = nullptr;
    QPushButton *_buttonPrevious = nullptr;
    QPushButton *_buttonNext = nullptr;
    QComboBox *_popupImportGPSFiles = nullptr;
    QComboBox *_popupTimeZone = nullptr;
};
