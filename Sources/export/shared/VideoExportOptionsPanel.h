// The video export options panel that every gallery sheet's video box opens: the album's
// video export type (0 no clips, 1 'M4VH', 2 'M4V ', 3 'M4VP'), kept in the album's Head as
// `_Exporter.VideoExport`. Also the video box's own two operations. Main thread only.
#pragma once

#include "app/document/OVSDocument.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QButtonGroup;
class QCheckBox;

class VideoExportOptionsPanel : public QDialog
{
    Q_OBJECT
public:
    explicit VideoExportOptionsPanel(OVSDocument *document);

    // Opens the panel application-modal, preset from the album, and returns at once; OK
    // stores the chosen tag, Cancel stores nothing; done gets the tag that applies. The panel
    // deletes itself once it has closed.
    void showPanel(std::function<void(int tag)> done);
    void actionOK();
    void actionCancel();
    // Escape and the close box are Cancel.
    void reject() override { actionCancel(); }

    QButtonGroup *matrixVideoExport() const { return matrix; }

private:
    QPointer<OVSDocument> document;
    QButtonGroup *matrix;
};

// Enables the box when the album holds clips, on exactly when a video export type is set, and
// makes a click open the panel; without clips the box is off and disabled (false).
bool setVideoExportOptionsCheckbox(OVSDocument &document, QCheckBox *box);
// The box's action: back to its state before the click, the panel, then on exactly when the
// chosen type is not 0.
void actionShowVideoExportOptions(OVSDocument &document, QCheckBox *box);
