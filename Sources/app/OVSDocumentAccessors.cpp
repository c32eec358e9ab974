/*
 * Answers questions about an album's items, selection, folders and window panes by asking the data
 * list handle, the maps service, the package helpers or the window, and supplies the fallbacks.
 * setCurrentItem() keeps the current ID, the current index and the window's note fields in step,
 * and getCurrentItem(), getCurrentFilePath() and getSelectedItems() read that state. The selection
 * itself comes from a callback given to setSelectionProvider(). Without a window the pane getters
 * give null and the tab switches do nothing.
 */
#include "AlbumPackage.h"
#include "AlbumWindow.h"
#include "DataListHandle.h"
#include "FileNames.h"
#include "ItemNoteFields.h"
#include "OVSDocument.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

DataListWrapper *OVSDocument::dataList() const
{
    return _dataListHandle->dataList();
}

void OVSDocument::setCurrentItem(int itemID)
{
    // Must run while lCurrentItemIndex still names the item being left; after the lines below, it
    // would be given the new item's index.
    setDataListItembyUI(lCurrentItemIndex);
    lLastItemIndex = lCurrentItemIndex;
    // An ID of 0 or less, or one the list does not know, ends as "no current item": ID 0 with
    // index -1.
    const int index = itemID > 0 ? _dataListHandle->getItemIndexByID(itemID) : -1;
    lCurrentItemID = index >= 0 ? itemID : 0;
    lCurrentItemIndex = index;
    if (AlbumWindow *window = _docWindow) {
        // Filling the fields from the list must not look like typing, so their signals are held
        // back until the end of this block.
        const QSignalBlocker noteBlocker(window->textItemDescription());
        const QSignalBlocker urlBlocker(window->textItemInfoURL());
        window->textItemDescription()->setPlainText(getCurrentItem(QStringLiteral("Description")));
        window->textItemInfoURL()->setText(getCurrentItem(QStringLiteral("InfoURL")));
    }
    ItemNoteFields::of(*this).loadedFor(lCurrentItemIndex);
}

QString OVSDocument::getCurrentItem(const QString &key) const
{
    if (lCurrentItemIndex < 0)
        return QString();
    return _dataListHandle->getItemByIndex(key, lCurrentItemIndex);
}

int OVSDocument::getDataTypeOfItemAtIndex(int index) const
{
    return _dataListHandle->getDataTypeOfItemAtIndex(index);
}

bool OVSDocument::isLocatedItem(int itemID) const
{
    bool lonOk = false;
    bool latOk = false;
    const double longitude = _dataListHandle->getItemByID(QStringLiteral("Longitude"), itemID)
                                 .trimmed()
                                 .toDouble(&lonOk);
    const double latitude =
        _dataListHandle->getItemByID(QStringLiteral("Latitude"), itemID).trimmed().toDouble(&latOk);
    // A coordinate of exactly 0 counts as unset, as does text that is not a number: "0" with
    // "51.5" is not located.
    return lonOk && latOk && longitude != 0.0 && latitude != 0.0;
}

void OVSDocument::setSelectionProvider(std::function<QList<int>()> provider)
{
    selectionProvider = std::move(provider);
}

QList<int> OVSDocument::selectedItems() const
{
    // With no provider installed, the selection is simply empty.
    return selectionProvider ? selectionProvider() : QList<int>();
}

QList<int> OVSDocument::selectedItemsOfDataType(int dataType) const
{
    QList<int> result;
    for (int itemID : selectedItems())
        if (getDataTypeOfItemAtIndex(_dataListHandle->getItemIndexByID(itemID)) == dataType)
            result.append(itemID);
    return result;
}

// Falls back to the current item unless the browser tab is in front with several items selected.
// With current item 7, a selection of {3} gives {7}, while {3, 5} gives {3, 5}. No current item
// gives an empty list, whatever is selected.
QList<int> OVSDocument::getSelectedItems() const
{
    if (lCurrentItemID <= 0)
        return {};
    if (indexOfSelectedMainTab() == AlbumWindow::MainTabBrowser) {
        const QList<int> selection = selectedItems();
        if (selection.size() > 1)
            return selection;
    }
    return {lCurrentItemID};
}

QList<int> OVSDocument::getLocatedItems(bool onlySelected) const
{
    QList<int> candidates;
    if (onlySelected) {
        candidates = selectedItems();
    } else {
        // Takes the IDs to be the numbers from 1 up to the item count.
        for (int itemID = 1; itemID <= _dataListHandle->getItemCount(); ++itemID)
            candidates.append(itemID);
    }
    // One located item is enough to return the whole candidate list, including those without a
    // position; an empty result means none has one.
    for (int itemID : candidates)
        if (isLocatedItem(itemID))
            return candidates;
    return {};
}

int OVSDocument::exportTracksToGPXFile(const QString &path)
{
    // An empty path returns 1 without reaching the maps service, the same value NullMapsServices
    // gives.
    return path.isEmpty() ? 1 : _maps->gpsExportTracksToGPXFile(path);
}

int OVSDocument::exportTracksToGPXFileShortVersion(const QString &path)
{
    return path.isEmpty() ? 1 : _maps->gpsExportTracksToGPXFileShortVersion(path);
}

QVariantList OVSDocument::getGPSWaypoints() const
{
    return _maps->gpsWaypoints();
}

QVariantList OVSDocument::getGPSTrackPoints() const
{
    return _maps->gpsTrackPoints();
}

QString OVSDocument::getPhotoFilesPath() const
{
    return AlbumPackage::photoFilesPath(_fileName);
}

QString OVSDocument::getRawFilesPath() const
{
    return AlbumFolders::forPackage(_fileName).raw;
}

QString OVSDocument::getStereoFilesPath() const
{
    return AlbumFolders::forPackage(_fileName).stereo;
}

QString OVSDocument::getVideoFilesPath() const
{
    return AlbumFolders::forPackage(_fileName).nonPhoto;
}

QString OVSDocument::getPhotoFilesPathRelative() const
{
    const QString name = QFileInfo(_fileName).fileName();
    // When the photos lie directly in the package there is no size folder to add, so the package
    // name alone is the relative path.
    if (getPhotoFilesPath() == _fileName)
        return name;
    return name + QLatin1Char('/') + QLatin1String(AlbumPackage::kSizeFull);
}

QString OVSDocument::getCurrentFilePath() const
{
    const QString file = getCurrentItem(QStringLiteral("File"));
    // A name that fails this check gives an empty path and is not joined to the photo folder.
    if (!IsSinglePathComponent(file))
        return QString();
    return getPhotoFilesPath() + QLatin1Char('/') + file;
}

QDockWidget *OVSDocument::drawer() const
{
    return _docWindow ? _docWindow->drawer() : nullptr;
}

QWidget *OVSDocument::viewThumbnail() const
{
    return _docWindow ? _docWindow->mainPane(AlbumWindow::MainTabBrowser) : nullptr;
}

QWidget *OVSDocument::viewMap() const
{
    return _docWindow ? _docWindow->mainPane(AlbumWindow::MainTabMap) : nullptr;
}

QWidget *OVSDocument::webGMap() const
{
    return _docWindow ? _docWindow->mainPane(AlbumWindow::MainTabMap) : nullptr;
}

int OVSDocument::indexOfSelectedMainTab() const
{
    // Without a window the browser tab is assumed, so getSelectedItems() still takes the
    // provider's selection into account.
    return _docWindow ? _docWindow->tabViewMain()->currentIndex() : AlbumWindow::MainTabBrowser;
}

void OVSDocument::switchMainTab(int index)
{
    if (_docWindow && index >= 0 && index < AlbumWindow::MainTabCount)
        _docWindow->tabViewMain()->setCurrentIndex(index);
}

void OVSDocument::switchExtraTab(int index)
{
    // A bad index is turned away before the drawer is touched, so it cannot open the drawer on an
    // unchanged tab.
    if (!_docWindow || index < 0 || index >= AlbumWindow::ExtraTabCount)
        return;
    if (!_docWindow->isDrawerOpen())
        _docWindow->setDrawerOpen(true);
    _docWindow->tabViewExtra()->setCurrentIndex(index);
}
