// The time difference window: shifts the selected items' capture times by whole hours and
// minutes, typically the difference between the zone the camera clock was set to and the zone
// where the photos were taken, which its calculation sheet works out from the zone table.
// Application-modal, made once per album document (a Qt child of the album window). Main
// thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

class OVSDocument;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

class TimeDifferenceWindow : public Sheet
{
    Q_OBJECT
public:
    TimeDifferenceWindow(OVSDocument *document, QWidget *window);

    // The zone defaults from the computer's offset at now (the layout's load; tests give now).
    void awakeFromNib(const QDateTime &now = QDateTime::currentDateTime());
    void actionShowCalculateSheet();
    void actionDoCalculate();
    void actionStepTimeRetrieve();
    void actionDoContinue();
    void actionDoCancel();

    double timeRetrieve() const { return _dTimeRetrieve; }

    QDoubleSpinBox *stepperTimeRetrieve = nullptr;
    QLineEdit *fieldTimeRetrieve = nullptr;
    QComboBox *selectorHomeTZone = nullptr;
    QComboBox *selectorDestTZone = nullptr;
    Sheet *sheet = nullptr;
    QPushButton *buttonContinue = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonCalculate = nullptr;
    QPushButton *buttonDoCalculate = nullptr;

protected:
    void reject() override { actionDoCancel(); }

private:
    void showOffset(double hours);

    QPointer<OVSDocument> document;
    double _dTimeRetrieve = 0;
    QList<double> _dHoursFromGMT;
};
