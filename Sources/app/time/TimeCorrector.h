// The time corrector: shifts the selected items' capture times forward or back by days,
// hours, minutes and seconds; its calculation sheet takes the offset from a GPS time and the
// camera time of the same moment. Application-modal, made once per album document (a Qt
// child of the album window). Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QPointer>

class OVSDocument;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TimeCorrector : public Sheet
{
    Q_OBJECT
public:
    TimeCorrector(OVSDocument *document, QWidget *window);

    void actionChangeDays();
    void actionChangeHours();
    void actionChangeMins();
    void actionChangeSecs();
    void setDaysNumber(int value);
    void setHoursNumber(int value);
    void setMinsNumber(int value);
    void setSescNumber(int value);
    // The end of editing of the field with the tag (0 days, 1 hours, 2 minutes, 3 seconds).
    bool controlTextShouldEndEditing(int tag);
    void actionDoSelectedPlus();
    void actionDoSelectedSub();
    void actionDoProcess();
    void actionDoCancel();
    void actionShowCalculateSheet();
    void actionDoCalculateCancel();
    void actionDoCalculateTimeOffset();

    QRadioButton *optionPlus = nullptr;
    QRadioButton *optionSub = nullptr;
    QLineEdit *textFieldDays = nullptr;
    QLineEdit *textFieldHours = nullptr;
    QLineEdit *textFieldMins = nullptr;
    QLineEdit *textFieldSecs = nullptr;
    QSpinBox *stepDays = nullptr;
    QSpinBox *stepHours = nullptr;
    QSpinBox *stepMins = nullptr;
    QSpinBox *stepSesc = nullptr;
    Sheet *sheet = nullptr;
    QLineEdit *textFieldGPSTime = nullptr;
    QLineEdit *textFieldCameraTime = nullptr;
    QPushButton *buttonProcess = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonCalculate = nullptr;
    QPushButton *buttonDoCalculate = nullptr;

protected:
    void reject() override { actionDoCancel(); }

private:
    void setNumber(QLineEdit *field, QSpinBox *stepper, int value);

    QPointer<OVSDocument> document;
};
