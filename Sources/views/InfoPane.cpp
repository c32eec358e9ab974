/*
 * Builds the Info pane and keeps it in step with the current item. install makes one pane for the
 * album's window and ties it to infoNeedsRefresh; refreshInfo then reloads the model, opens its
 * groups and sets the pop-up. The model is built on an InfoListAlbum, filled here by a small
 * adapter that forwards to the document, its panes and its browser.
 */
#include "views/InfoPane.h"

#include "app/MapsServices.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "views/DataSourceInfoList.h"
#include "views/OVSTBView.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The list's album: the document's current item, its browser and web map.
class DocumentInfoAlbum : public InfoListAlbum
{
public:
    DocumentInfoAlbum(OVSDocument &document, AlbumPanes &panes) : document(document), panes(panes)
    {
    }
    int dataTypeOfCurrentItem() const override { return panes.getDataTypeOfCurrentItem(); }
    QString currentValue(const QString &key) const override { return document.getCurrentItem(key); }
    void setCurrentValue(const QString &key, const QString &value) override
    {
        panes.setCurrentItemValue(key, value);
    }
    bool renameCurrentFile(const QString &name) override
    {
        AlbumAnnotation *annotation = AlbumAnnotation::of(document);
        // An item ID of 0 or less counts as no current item: nothing is renamed and the result is
        // false, as it is without an annotation.
        return annotation && document.currentItemID() > 0 &&
               annotation->renameFileOfItem(document.currentItemID(), name);
    }
    void fileRenamed() override
    {
        auto *browser = dynamic_cast<OVSTBView *>(panes.browser());
        // The cast gives null both for no browser and for another kind of browser.
        if (browser && browser->isNeedDrawFileName())
            browser->refresh();
    }
    void setGeoBadge(bool located) override
    {
        if (TBBrowser *browser = panes.browser()) {
            browser->setItemGMark(located, document.currentItemID());
            browser->redraw();
        }
    }
    void updateMarker() override
    {
        if (document.currentItemID() > 0)
            document.maps().webMapUpdateMarker(document.currentItemID());
    }
    void beep() override { QApplication::beep(); }

private:
    OVSDocument &document;
    AlbumPanes &panes;
};

// Indexed by tag - 1: tag 1 is Photo and tag 5 is Stereo, so the order must match the types
// refreshInfo looks up.
constexpr const char *kDataTypeKeys[] = {"Photo", "Raw", "Video", "Panorama", "Stereo"};

} // namespace

void InfoPane::install(OVSDocument &document, AlbumPanes &panes)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    auto *pane = new InfoPane(document, panes);
    window->setExtraPane(AlbumWindow::ExtraTabInfo, pane);
    // The pane is the connection's context, so the link ends with it. The call below fills the
    // pane without waiting for a first signal.
    QObject::connect(&panes, &AlbumPanes::infoNeedsRefresh, pane, &InfoPane::refreshInfo);
    pane->refreshInfo();
}

InfoPane::InfoPane(OVSDocument &document, AlbumPanes &panes, QWidget *parent)
    : QWidget(parent), document(document),
      album(std::make_unique<DocumentInfoAlbum>(document, panes))
{
    setObjectName(QStringLiteral("infoPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    _popupDataType = new QComboBox(this);
    _popupDataType->setObjectName(QStringLiteral("popupDataType"));
    for (int tag = 1; tag <= 5; ++tag)
        _popupDataType->addItem(LocalizedString(QLatin1String(kDataTypeKeys[tag - 1])), tag);
    // Choosing another type only shows the item's facts again, which puts the pop-up back.
    connect(_popupDataType, &QComboBox::activated, this, &InfoPane::refreshInfo);
    layout->addWidget(_popupDataType);
    _model = new DataSourceInfoList(*album, this);
    _listInfo = new QTreeView(this);
    _listInfo->setObjectName(QStringLiteral("listInfo"));
    _listInfo->setModel(_model);
    _listInfo->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    _listInfo->setAlternatingRowColors(true);
    _listInfo->header()->setStretchLastSection(true);
    // A mode for a single section needs that section to exist, so this comes after setModel.
    _listInfo->header()->setSectionResizeMode(DataSourceInfoList::ColumnKey,
                                              QHeaderView::ResizeToContents);
    layout->addWidget(_listInfo, 1);
}

InfoPane::~InfoPane()
{
    // The view goes before the model's album does.
    delete _listInfo;
    // Members are destroyed before QWidget deletes its children, so left to Qt the model would
    // outlive the album it was built on.
    delete _model;
}

void InfoPane::refreshInfo()
{
    _model->reload();
    // Without a current item the pop-up falls back to type 1, Photo.
    const int type = document.currentItemID() > 0 ? album->dataTypeOfCurrentItem() : 1;
    {
        for (const QString &group :
             {DataSourceInfoList::getItemBasicInfo(), DataSourceInfoList::getItemPhotoInfo(),
              DataSourceInfoList::getItemTimeLocation(), DataSourceInfoList::getItemCameraRaw(),
              DataSourceInfoList::getItemVideo(), DataSourceInfoList::getItemPanorama(),
              DataSourceInfoList::getItemStereo()}) {
            // Looked up after the reload; a group the model does not have gives an invalid index
            // and is skipped.
            const QModelIndex index = _model->indexOfGroup(group);
            if (index.isValid())
                _listInfo->expand(index);
        }
    }
    // findData gives -1 for a type outside 1 to 5, which leaves the pop-up as it was. Setting the
    // index from code does not emit activated, so this does not call refreshInfo again.
    const int entry = _popupDataType->findData(type);
    if (entry >= 0)
        _popupDataType->setCurrentIndex(entry);
}
