// The reverse-geocoding options sheet of an album: may existing notes be overwritten, only the
// selected photos, and where the address goes (0 short address into the note and parts into
// the keywords, 1 the note only, 2 the keywords only, 3 the full address into the note). One
// per album document, made by its maps services; shown as a sheet on the album window. Main
// thread only.
#pragma once

#include "platform/ui/Sheet.h"

class OVSDocument;
class QButtonGroup;
class QCheckBox;

class ReversGeocodingWindow : public Sheet
{
    Q_OBJECT
public:
    ReversGeocodingWindow(OVSDocument &document, QWidget *parent);

    // "Only selected" is ticked when several photos are selected; the rest keep their state.
    void initWindow();
    // Hands the options to the document and ends the sheet with 0.
    void doContinue();
    void doCancel();

    QCheckBox *checkOverwriteNotes() const { return _checkOverwriteNotes; }
    QCheckBox *checkOnlyForSelected() const { return _checkOnlyForSelected; }
    QButtonGroup *matrixWriteAddressTo() const { return _matrixWriteAddressTo; }

private:
    OVSDocument &document;
    QCheckBox *_checkOverwriteNotes = nullptr;
    QCheckBox *_checkOnlyForSelected = nullptr;
    QButtonGroup *_matrixWriteAddressTo = nullptr;
};
