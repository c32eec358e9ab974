// The base of the gallery option sheets: a sheet of the album window with its document. It
// counts what will be exported (a multi-selection, else the whole album), sets up the video
// box, refuses an export with nothing in it, and on OK hands the document a fresh record
// (every field zero) with the sheet's mode and fields; Cancel ends with 1. The sheets of the
// galleries subclass it and add their own controls to optionsLayout(). Main thread only.
#pragma once

#include "app/document/OVSDocument.h"
#include "platform/ui/Sheet.h"
#include "store/AlbumExportArguments.h"

#include <QPointer>
class QCheckBox;
class QLabel;
class QVBoxLayout;

class ExportOptionSheet : public Sheet
{
    Q_OBJECT
public:
    explicit ExportOptionSheet(OVSDocument *document, QWidget *parent = nullptr);

    // Counts the photos and clips and prepares the label and the video box.
    virtual void initWindow();
    // OK and Cancel.
    void actionDoGenerate();
    void actionDoCancel();

    int photoCount() const { return photos; }
    int clipCount() const { return clips; }
    bool isMultiSelected() const { return multiSelected; }
    QLabel *labelSelection() const { return _labelSelection; }
    QCheckBox *checkVideoExport() const { return _checkVideoExport; }
    OVSDocument *document() const { return _document; }

protected:
    virtual int exportMode() const = 0;
    // The sheet's own fields of the fresh record.
    virtual void fillArguments(AlbumExportArguments &arguments) const = 0;
    // The key of the format receiving the photo count; empty: the sheet counts nothing.
    virtual QString selectionFormatKey() const { return QStringLiteral("ExportPhotoCount"); }
    virtual bool hasVideoCheckbox() const { return false; }
    // Whether OK may go on (an alert otherwise): by default something must be counted.
    virtual bool checkBeforeGenerate();
    // After OK handed the record to the document: ends the sheet with 0 unless the sheet
    // has a question of its own first.
    virtual void recordHandedOver();

    QVBoxLayout *optionsLayout() const { return _options; }

private:
    QPointer<OVSDocument> _document;
    QLabel *_labelSelection;
    QCheckBox *_checkVideoExport;
    QVBoxLayout *_options;
    int photos = 0;
    int clips = 0;
    bool multiSelected = false;
};
