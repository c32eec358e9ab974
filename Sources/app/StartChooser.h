// The small window that stands where the start window of recent albums goes while no album
// is open: Open, New and Quit. Owned by the OVSDocumentController. Main thread only.
#pragma once

#include <QWidget>

class OVSDocumentController;

class StartChooser : public QWidget
{
    Q_OBJECT
public:
    explicit StartChooser(OVSDocumentController *controller);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    OVSDocumentController *controller;
};
