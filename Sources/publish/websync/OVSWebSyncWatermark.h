// The watermark sheet of the online album upload: a picture to stamp on the uploaded copies
// and where it goes. A picture chosen in the file panel stays pending until OK commits it;
// Cancel goes back to the committed one. Owned by the upload window; main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

class OVSWebSyncWatermark : public Sheet
{
    Q_OBJECT

public:
    explicit OVSWebSyncWatermark(QWidget *parent = nullptr);

    QString getWatermarkImagePath() const { return m_strWatermarkPath; }
    void setWatermarkImagePath(const QString &path);
    int getWatermarkPosition();
    void setWatermarkPosition(int bits);
    // The position pop-up's tag for a bit set and back (31 is all five places).
    static int tagForPosition(int bits);
    static int positionForTag(int tag);

    void actionDoChooseWatermark();
    // What the file panel does once a picture was picked.
    void choosePendingWatermark(const QString &path);
    void actionDoClearWatermark();
    void revertWatermarkImagePath();
    void actionDoOKWatermark();
    void actionDoCancelWatermark();
    // Called by OK so the owner writes the settings.
    void setSaveHandler(std::function<void()> handler) { saveHandler = std::move(handler); }

    QString shownFileName() const;
    bool isBrowseRole() const { return browseRole; }
    QComboBox *positionPopUp() const { return buttonPosition; }

private:
    void setChooseWatermarkButton(bool browse);
    void showPicture(const QString &path);

    QLabel *imageWatermark;
    QPushButton *buttonChooseWatermark;
    QComboBox *buttonPosition;
    QLabel *textFieldFile;
    QString m_strWatermarkPath;
    QString m_strTempWatermarkPath;
    int m_lWatermarkPosition = 1;
    bool browseRole = true;
    std::function<void()> saveHandler;
};
