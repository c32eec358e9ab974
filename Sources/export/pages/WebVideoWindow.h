// The web video page's option sheet: player size, the album's video export type and whether
// the selected clips are joined into one movie (only clips of one size may be). OK stores
// the export type in the album and hands the document a record of export mode 9.
// Main thread only.
#pragma once

#include "export/shared/ExportOptionSheet.h"

#include <QSize>

class QButtonGroup;
class QCheckBox;

class WebVideoWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit WebVideoWindow(OVSDocument *document, QWidget *parent = nullptr);

    // Automatic player size, type 'M4VP'.
    void awakeFromNib();
    void initWindow() override;
    // With the merge box on: false (an alert) unless every selected clip has one size.
    bool checkDimensionToMergeAll();

    // The player size of a size tag; tag 0 follows the current item's Width and Height.
    static QSize playerSize(int tag, int itemWidth, int itemHeight);

    QCheckBox *checkMergeAll() const { return _checkMergeAll; }
    QButtonGroup *matrixVideoDimension() const { return _matrixVideoDimension; }
    QButtonGroup *matrixVideoExport() const { return _matrixVideoExport; }

protected:
    int exportMode() const override { return kExportModeWebVideo; }
    void fillArguments(AlbumExportArguments &arguments) const override;
    QString selectionFormatKey() const override { return QString(); }
    bool checkBeforeGenerate() override;

private:
    QCheckBox *_checkMergeAll;
    QButtonGroup *_matrixVideoDimension;
    QButtonGroup *_matrixVideoExport;
};
