// The normal map's settings sheet (panelWMSSetting): a combo box with the built-in WMS
// templates and the one in use; OK stores the text in Map.WMSURL and asks for the picture
// again, Cancel changes nothing, Default puts the built-in template into the box. Made by the
// map panel on first use; main thread only.
#pragma once

#include "platform/ui/Sheet.h"

class QComboBox;
class OVSMapView;

class WMSSettingSheet : public Sheet
{
    Q_OBJECT
public:
    explicit WMSSettingSheet(OVSMapView &map, QWidget *parent = nullptr);

    // Fills the box (the two built-in templates, then the one in use) and shows the sheet.
    void setupMapNormal(QWidget *window);
    QComboBox *comboWMSURL() const { return combo; }

    void actionWMSSettingOK();
    void actionWMSSettingCancel();
    void actionWMSSettingDefault();

private:
    OVSMapView &map;
    QComboBox *combo;
};
