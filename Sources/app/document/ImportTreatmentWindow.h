// The import's question for RAW files or for video files: three treatments as radio buttons
// tagged 1, 2 and 3, with OK and Cancel. Made by the import's questions on the main thread
// for one question and deleted after it.
#pragma once

#include <QDialog>

class QButtonGroup;

class ImportTreatmentWindow : public QDialog
{
    Q_OBJECT
public:
    enum Kind { RawFiles, VideoFiles };
    static constexpr int kCancelled = 4;

    ImportTreatmentWindow(Kind kind, QWidget *parent = nullptr);

    // Selects the radio button with the tag (1..3).
    void setDefault(int tag);
    // Runs application-modally: 4 when it ended with Cancel, else the selected tag.
    int showWindow();
    int selectedTag() const;

    void actionOK();
    void actionCancel();

private:
    QButtonGroup *matrixTreatment;
};
