/*
 * Builds the controls around one map view and then carries requests between that map and the rest
 * of the album window. The constructor gathers the controls in one Outlets value, hands it to the
 * map in a single call and only then fills the map through refreshContent(), which runs again
 * whenever the model reports changed items. In the other direction the map calls the delegate
 * methods, which read the document or pass a selection on to the browser pane and the labels. The
 * browser can be absent, so its pointer is tested before each use.
 */
#include "geo/map/AlbumMapPanel.h"

#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "geo/map/OVSGlobalMapView.h"
#include "geo/map/WMSBasemap.h"
#include "geo/map/WMSSettingSheet.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Two to one, like a world of 360 by 180 degrees: one point stands for 2 degrees on both axes, and
// a world picture of that shape is not distorted by the scaling below, which ignores the aspect
// ratio.
constexpr QSize kOverviewSize{180, 90};

QToolButton *toolButton(const QString &titleKey, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(LocalizedString(titleKey));
    button->setToolTip(LocalizedString(titleKey));
    button->setCheckable(true);
    // Auto-exclusive buttons with the same parent form one group, so the four tools must share a
    // parent for one to release another.
    button->setAutoExclusive(true);
    return button;
}

} // namespace

// The document and the panes are kept as references and must outlive the panel.
AlbumMapPanel::AlbumMapPanel(OVSDocument &document, AlbumPanes &panes, QWidget *parent)
    : QWidget(parent), document(document), panes(panes), map(new OVSMapView(this, this))
{
    OVSMapView::Outlets outlets;
    auto *tools = new QHBoxLayout;
    outlets.buttonPointer = toolButton(QStringLiteral("MapToolPointer"), this);
    outlets.buttonZoomIn = toolButton(QStringLiteral("MapToolZoomIn"), this);
    outlets.buttonZoomOut = toolButton(QStringLiteral("MapToolZoomOut"), this);
    outlets.buttonMove = toolButton(QStringLiteral("MapToolMove"), this);
    QAbstractButton *toolButtons[] = {outlets.buttonPointer, outlets.buttonZoomIn,
                                      outlets.buttonZoomOut, outlets.buttonMove};
    // The index is the number handed to switchMouseFunction(): 0 pointer, 1 zoom in, 2 zoom out, 3
    // move. Reordering the array changes what the buttons do, not just where they stand.
    for (int function = 0; function < 4; ++function) {
        tools->addWidget(toolButtons[function]);
        connect(toolButtons[function], &QAbstractButton::clicked, this,
                [this, function] { map->switchMouseFunction(function); });
    }
    auto *buttonDisplayAsRecommend = new QToolButton(this);
    buttonDisplayAsRecommend->setText(LocalizedString(QStringLiteral("MapShowAll")));
    connect(buttonDisplayAsRecommend, &QToolButton::clicked, map,
            &OVSMapView::actionDisplayAsRecommend);
    auto *buttonLoadBasemap = new QToolButton(this);
    buttonLoadBasemap->setText(LocalizedString(QStringLiteral("MapLoadBasemap")));
    connect(buttonLoadBasemap, &QToolButton::clicked, this, [this] {
        map->wms().forgetRemembered();
        map->update();
    });
    auto *buttonSetup = new QToolButton(this);
    buttonSetup->setText(LocalizedString(QStringLiteral("MapSetup")));
    connect(buttonSetup, &QToolButton::clicked, this, &AlbumMapPanel::setupMapNormal);

    outlets.checkShowWaypoints =
        new QCheckBox(LocalizedString(QStringLiteral("ShowWaypoints")), this);
    outlets.checkShowTracks = new QCheckBox(LocalizedString(QStringLiteral("ShowTracks")), this);
    for (QCheckBox *check : {outlets.checkShowWaypoints, outlets.checkShowTracks}) {
        // Checked before the signal is connected, so this first change does not repaint a map that
        // has no outlets yet.
        check->setChecked(true);
        connect(check, &QCheckBox::toggled, map, [this] { map->repaint(); });
    }
    outlets.labelGPS = new QLabel(this);
    outlets.labelKilometer = new QLabel(this);
    outlets.labelNASAMap = new QLabel(LocalizedString(QStringLiteral("NASAMapCredit")), this);
    outlets.labelNASAMap->setWordWrap(true);
    outlets.viewPhotoPreview = new QLabel(this);
    outlets.viewPhotoPreview->setFixedSize(128, 128);
    outlets.viewPhotoPreview->setAlignment(Qt::AlignCenter);
    outlets.progressIndicator = new QProgressBar(this);
    outlets.progressIndicator->setMaximumHeight(8);
    outlets.progressIndicator->setTextVisible(false);

    auto *world = new QLabel(this);
    world->setFixedSize(kOverviewSize);
    world->setPixmap(QPixmap(Resources::path(QStringLiteral("images/Earth1800x900.jpg")))
                         .scaled(kOverviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    overview = new OVSGlobalMapView(kOverviewSize, world);
    overview->setMapView(map);
    outlets.viewGlobalMap = overview;

    auto *side = new QVBoxLayout;
    side->addLayout(tools);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buttonDisplayAsRecommend);
    buttons->addWidget(buttonLoadBasemap);
    buttons->addWidget(buttonSetup);
    side->addLayout(buttons);
    side->addWidget(outlets.checkShowWaypoints);
    side->addWidget(outlets.checkShowTracks);
    side->addWidget(outlets.progressIndicator);
    side->addWidget(outlets.labelGPS);
    side->addWidget(outlets.labelKilometer);
    side->addWidget(outlets.viewPhotoPreview, 0, Qt::AlignHCenter);
    side->addStretch();
    side->addWidget(outlets.labelNASAMap);
    side->addWidget(world);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addWidget(map, 1);
    layout->addLayout(side);

    // The outlets go over as one value, so every field has to be filled before this call.
    map->setOutlets(outlets);
    // An explicit hide keeps the note hidden when the panel itself is shown; it appears only once
    // something shows the label by name.
    outlets.labelNASAMap->hide();
    // The signal connected below reports later changes only, so the first filling is done by hand.
    refreshContent();
    connect(&document.model(), &AlbumModel::itemsChanged, this, [this] { refreshContent(); });
}

// The widgets made with a parent go with the Qt object tree; the QPointer does not own the sheet
// and deletes nothing.
AlbumMapPanel::~AlbumMapPanel() = default;

void AlbumMapPanel::refreshContent()
{
    // Without a list the map keeps the content it had; it is not emptied.
    if (const DataListHandle *list = document.dataListHandle())
        map->setContent(MapContent::from(*list, document.maps().gpsTrackPoints(),
                                         document.maps().gpsWaypoints()));
}

void AlbumMapPanel::setupMapNormal()
{
    // Made on first use and then kept. The QPointer turns null when the sheet is destroyed
    // elsewhere, and the next call makes a new one. window() is asked here rather than in the
    // constructor, when the panel may not sit in its final window yet.
    if (!sheet)
        sheet = new WMSSettingSheet(*map, window());
    sheet->setupMapNormal(window());
}

int AlbumMapPanel::currentItemID() const
{
    return document.currentItemID();
}

bool AlbumMapPanel::isItemLightless(int itemID) const
{
    // Without a browser no item counts as lightless.
    return panes.browser() && panes.browser()->isItemLightlessbyID(itemID);
}

QString AlbumMapPanel::thumbnailPath(int itemID) const
{
    const DataListHandle *list = document.dataListHandle();
    if (!list)
        return {};
    return AlbumFolders::forPackage(document.fileName())
        .thumbnailOf(list->getItemByID(QStringLiteral("File"), itemID));
}

QString AlbumMapPanel::packagePath() const
{
    return document.fileName();
}

void AlbumMapPanel::selectPhoto(int itemID)
{
    // The current item is set first, so the refreshes that follow find the new choice in the
    // document.
    document.setCurrentItem(itemID);
    if (TBBrowser *browser = panes.browser())
        browser->selectCellByID(itemID, Qt::NoModifier);
    panes.refreshExtra();
    // The browser is asked for again instead of keeping the pointer across refreshExtra(). The
    // jump to the bottom precedes showItemByID(), so the item's position is the one that lasts.
    if (TBBrowser *browser = panes.browser()) {
        browser->gotoBottom();
        browser->showItemByID(itemID);
    }
    panes.refreshNumberLabel();
}

void AlbumMapPanel::selectNoPhoto()
{
    if (TBBrowser *browser = panes.browser())
        browser->setAllItemsLightless(false);
    // The count is cleared even without a browser, and before the label is refreshed. The
    // document's current item is left as it is.
    document.setHighLightedCount(0);
    panes.refreshNumberLabel();
}

bool AlbumMapPanel::findItemsLocatedInBounds(const QList<double> &bounds)
{
    return panes.findItemsLocatedInBounds(bounds);
}

void AlbumMapPanel::showBrowser()
{
    panes.switchMainTab(AlbumWindow::MainTabBrowser);
}

void AlbumMapPanel::beep()
{
    QApplication::beep();
}
