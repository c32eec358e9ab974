// The cover-flow page's option sheet: picture size and the two information lines under the
// current cover, and a help button on previewing the page. OK hands the document a record of
// export mode 8. Main thread only.
#pragma once

#include "export/shared/ExportOptionSheet.h"

class QButtonGroup;
class QComboBox;

class CoverFlowWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit CoverFlowWindow(OVSDocument *document, QWidget *parent = nullptr);

    // Both lines at their first entry, 640 x 480.
    void awakeFromNib();
    void actionDoHelp();

    QButtonGroup *matrixImageSize() const { return _matrixImageSize; }
    QComboBox *popupInfo1() const { return _popupInfo1; }
    QComboBox *popupInfo2() const { return _popupInfo2; }

protected:
    int exportMode() const override { return kExportModeCoverFlow; }
    void fillArguments(AlbumExportArguments &arguments) const override;
    QString selectionFormatKey() const override
    {
        return QStringLiteral("ExportPhotosToCoverflow");
    }
    bool hasVideoCheckbox() const override { return true; }

private:
    QButtonGroup *_matrixImageSize;
    QComboBox *_popupInfo1;
    QComboBox *_popupInfo2;
};
