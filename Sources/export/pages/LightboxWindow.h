// The lightbox page's option sheet: colour scheme, picture size, caption, map links and the
// album title and description boxes. OK hands the document a record of export mode 6.
// Main thread only.
#pragma once

#include "export/shared/ExportOptionSheet.h"

class QButtonGroup;
class QCheckBox;

class LightboxWindow : public ExportOptionSheet
{
    Q_OBJECT
public:
    explicit LightboxWindow(OVSDocument *document, QWidget *parent = nullptr);

    // The sheet's defaults: dark scheme, 640 x 480, no caption, no map links, title on.
    void awakeFromNib();
    void initWindow() override;

    QButtonGroup *matrixBGColor() const { return _matrixBGColor; }
    QButtonGroup *matrixImageSize() const { return _matrixImageSize; }
    QButtonGroup *matrixThumbnailTextMode() const { return _matrixThumbnailTextMode; }
    QCheckBox *checkShowAlbumTitle() const { return _checkShowAlbumTitle; }
    QCheckBox *checkShowAlbumDescription() const { return _checkShowAlbumDescription; }
    QCheckBox *checkShowMapLinker() const { return _checkShowMapLinker; }

protected:
    int exportMode() const override { return kExportModeLightbox; }
    void fillArguments(AlbumExportArguments &arguments) const override;
    QString selectionFormatKey() const override { return QStringLiteral("ExportPhotosToLightbox"); }
    bool hasVideoCheckbox() const override { return true; }

private:
    QButtonGroup *_matrixBGColor;
    QButtonGroup *_matrixImageSize;
    QButtonGroup *_matrixThumbnailTextMode;
    QCheckBox *_checkShowAlbumTitle;
    QCheckBox *_checkShowAlbumDescription;
    QCheckBox *_checkShowMapLinker;
};
