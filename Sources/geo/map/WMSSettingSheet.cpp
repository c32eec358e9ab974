/*
 * Edits the WMS address template of one map view. setupMapNormal refills the box at each opening,
 * and the edited text reaches the map and the stored defaults only through the OK handler, which
 * then starts a fresh load.
 */
#include "geo/map/WMSSettingSheet.h"

#include "geo/map/MapBasemaps.h"
#include "geo/map/OVSMapView.h"
#include "geo/map/WMSBasemap.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WMSSettingSheet::WMSSettingSheet(OVSMapView &map, QWidget *parent)
    : Sheet(parent), map(map), combo(new QComboBox(this))
{
    setWindowTitle(LocalizedString(QStringLiteral("WMSSettingTitle")));
    combo->setEditable(true);
    combo->setMinimumWidth(560);
    // Typed addresses do not join the list; the box's text alone counts.
    combo->setInsertPolicy(QComboBox::NoInsert);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LocalizedString(QStringLiteral("WMSSettingMessage")), this));
    layout->addWidget(combo);
    auto *buttons = new QHBoxLayout;
    auto *buttonDefault = new QPushButton(LocalizedString(QStringLiteral("Default")), this);
    auto *buttonCancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), this);
    auto *buttonOK = new QPushButton(LocalizedString(QStringLiteral("OK")), this);
    buttonOK->setDefault(true);
    buttons->addWidget(buttonDefault);
    buttons->addStretch();
    buttons->addWidget(buttonCancel);
    buttons->addWidget(buttonOK);
    layout->addLayout(buttons);
    connect(buttonOK, &QPushButton::clicked, this, &WMSSettingSheet::actionWMSSettingOK);
    connect(buttonCancel, &QPushButton::clicked, this, &WMSSettingSheet::actionWMSSettingCancel);
    connect(buttonDefault, &QPushButton::clicked, this, &WMSSettingSheet::actionWMSSettingDefault);
}

void WMSSettingSheet::setupMapNormal(QWidget *window)
{
    combo->clear();
    combo->addItems({MapBasemaps::defaultWMSTemplate(), MapBasemaps::secondWMSTemplate()});
    // Must follow addItems, which selects the first entry of an empty box and so overwrites the
    // text.
    combo->setEditText(map.wms().templateURL());
    beginSheet(window);
}

void WMSSettingSheet::actionWMSSettingOK()
{
    const QString chosen = combo->currentText().trimmed();
    endSheet(OK);
    map.wms().setTemplateURL(chosen);
    UserDefaults::standard().setString(QLatin1String(MapBasemaps::kWMSURLKey), chosen);
    // Comes after the new template is set and before the load: without it the job would find the
    // area unchanged and fetch nothing. If an older job still runs, the load is dropped, but the
    // cache bypass stays set for the next one.
    map.wms().forgetRemembered();
    map.wms().actionLoadBasemap(map.getVisibleBoundInGPS(), map.frameSize());
}

void WMSSettingSheet::actionWMSSettingCancel()
{
    endSheet(Cancel);
}

void WMSSettingSheet::actionWMSSettingDefault()
{
    // Nothing is stored until OK.
    combo->setEditText(MapBasemaps::defaultWMSTemplate());
}
