// The EXIF tools sheet: what the EXIF writing job writes (GPS positions, notes and keywords),
// into which files (JPEG, RAW, XMP: carried, not written) and whether only the selected items.
// Continue hands the choice to its album and ends with 0; Cancel ends with 1 and leaves the
// album's choice as it was. One per album window (a Qt child), kept for the album's life; the
// target boxes keep their states between uses. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QPointer>

class OVSDocument;
class QCheckBox;
class QPushButton;

class EXIFToolsWindow : public Sheet
{
    Q_OBJECT
public:
    EXIFToolsWindow(OVSDocument *document, QWidget *window);

    // Presets the two content boxes; only-selected is on exactly when more than one item is
    // selected.
    void initWindowForGPS(bool gps, bool iptc);
    void doContinue();
    void doCancel();

    QCheckBox *checkWriteEXIFGPS = nullptr;
    QCheckBox *checkWriteIPTC = nullptr;
    QCheckBox *checkWriteToJPEG = nullptr;
    QCheckBox *checkWriteToRAW = nullptr;
    QCheckBox *checkWriteToXMP = nullptr;
    QCheckBox *checkOnlyForSelected = nullptr;
    QPushButton *buttonContinue = nullptr;
    QPushButton *buttonCancel = nullptr;

protected:
    void reject() override { doCancel(); }

private:
    QPointer<OVSDocument> document;
};
