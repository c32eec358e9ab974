/*
 * Answers questions about an open album by passing them to its model, its package path or its
 * window. Item, selection and count calls go straight to _model, which is used without a null
 * check. Folder paths are worked out from _fileName on each call. The window, its map tab and the
 * panes may be absent: getters then return null or the browser tab, and commands do nothing.
 */
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/PackagePaths.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

// Hands out the address of the model's own list, so the pointer is good only as long as the model
// and must not be deleted by the caller.
DataListHandle *OVSDocument::dataListHandle() const
{
    return &_model->list();
}

DataListWrapper *OVSDocument::dataList() const
{
    return _model->list().dataList();
}

int OVSDocument::currentItemID() const
{
    return _model->currentItemID();
}

int OVSDocument::currentItemIndex() const
{
    return _model->currentItemIndex();
}

int OVSDocument::lastItemIndex() const
{
    return _model->lastItemIndex();
}

int OVSDocument::highLightedCount() const
{
    return _model->highLightedCount();
}

void OVSDocument::setHighLightedCount(int count)
{
    _model->setHighLightedCount(count);
}

void OVSDocument::setCurrentItem(int itemID)
{
    // The note goes back into its own item first; the fields then follow the model.
    setDataListItembyUI(currentItemIndex());
    // Has to come second: until this call currentItemIndex() still names the item being left. With
    // the order reversed, the edited text would be written into the newly chosen item.
    _model->setCurrentItem(itemID);
}

QString OVSDocument::getCurrentItem(const QString &key) const
{
    return _model->getCurrentItem(key);
}

int OVSDocument::getDataTypeOfItemAtIndex(int index) const
{
    return _model->getDataTypeOfItemAtIndex(index);
}

bool OVSDocument::isLocatedItem(int itemID) const
{
    return _model->isLocatedItem(itemID);
}

void OVSDocument::setSelectionProvider(std::function<QList<int>()> provider)
{
    _model->setSelectionProvider(std::move(provider));
}

QList<int> OVSDocument::selectedItems() const
{
    return _model->selectedItems();
}

QList<int> OVSDocument::selectedItemsOfDataType(int dataType) const
{
    return _model->selectedItemsOfDataType(dataType);
}

// Picks the items a command should work on. The multiple selection counts only on the browser tab;
// elsewhere the current item stands alone.
QList<int> OVSDocument::getSelectedItems() const
{
    // An ID of zero or less means there is no current item, and the result is then empty even if
    // the browser has a selection.
    if (currentItemID() <= 0)
        return {};
    if (indexOfSelectedMainTab() == AlbumWindow::MainTabBrowser) {
        const QList<int> selection = selectedItems();
        // A selection of one falls through to the current item: with current item 5, a selection
        // of {7} gives {5}, while {7, 9} gives both.
        if (selection.size() > 1)
            return selection;
    }
    return {currentItemID()};
}

QList<int> OVSDocument::getLocatedItems(bool onlySelected) const
{
    return _model->getLocatedItems(onlySelected);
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
    if (getPhotoFilesPath() == _fileName)
        return name;
    return name + QLatin1Char('/') + QLatin1String(AlbumPackage::kSizeFull);
}

// Returns an empty string when the item's file name is refused, so callers must test for that
// before opening anything.
QString OVSDocument::getCurrentFilePath() const
{
    const QString file = getCurrentItem(QStringLiteral("File"));
    // The name is stored album data and is joined to a folder below, so a value with several
    // components, such as ../x, is turned away first.
    if (!IsSinglePathComponent(file))
        return QString();
    const QString path = getPhotoFilesPath() + QLatin1Char('/') + file;
    // The second test judges the joined path against the package folder, not just the form of the
    // name.
    return PackagePaths::leadsOut(path, _fileName) ? QString() : path;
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
    // AlbumMapTab::of() takes a non-const document, hence the cast in this const getter.
    AlbumMapTab *tab = _docWindow ? AlbumMapTab::of(*const_cast<OVSDocument *>(this)) : nullptr;
    return tab ? tab->drawnMapView() : nullptr;
}

QWidget *OVSDocument::webGMap() const
{
    AlbumMapTab *tab = _docWindow ? AlbumMapTab::of(*const_cast<OVSDocument *>(this)) : nullptr;
    return tab ? tab->webMapView() : nullptr;
}

// Without a window the browser tab is reported, so getSelectedItems() then still honours a
// multiple selection.
int OVSDocument::indexOfSelectedMainTab() const
{
    return _docWindow ? _docWindow->tabViewMain()->currentIndex() : AlbumWindow::MainTabBrowser;
}

// Valid indexes run from 0 to MainTabCount - 1; others are ignored, as is a call without a window.
void OVSDocument::switchMainTab(int index)
{
    if (_docWindow && index >= 0 && index < AlbumWindow::MainTabCount)
        _docWindow->tabViewMain()->setCurrentIndex(index);
}

void OVSDocument::printDocument()
{
    if (_panes)
        _panes->printDocument();
}

// Only the window is tested here; unlike in switchMainTab(), the index is passed on as given.
void OVSDocument::switchExtraTab(int index)
{
    if (_docWindow)
        _docWindow->showExtraTab(index);
}
