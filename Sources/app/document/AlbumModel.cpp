/*
 * Keeps the album's data list together with the current item and answers questions about items for
 * the views. The current ID and index are always set together and then announced by a signal. The
 * selection is not stored here but fetched from the installed provider at each call.
 */
#include "app/document/AlbumModel.h"

#include "store/DataListHandle.h"

AlbumModel::AlbumModel(QObject *parent)
    : QObject(parent), _dataListHandle(std::make_unique<DataListHandle>())
{
}

AlbumModel::~AlbumModel() = default;

void AlbumModel::setCurrentItem(int itemID)
{
    // The old index must be saved before it is overwritten below. An ID that isn't in the list
    // gives index -1, so the current ID becomes 0 and the signal carries 0.
    lLastItemIndex = lCurrentItemIndex;
    const int index = itemID > 0 ? _dataListHandle->getItemIndexByID(itemID) : -1;
    lCurrentItemID = index >= 0 ? itemID : 0;
    lCurrentItemIndex = index;
    emit currentItemChanged(lCurrentItemID);
}

QString AlbumModel::getCurrentItem(const QString &key) const
{
    if (lCurrentItemIndex < 0)
        return QString();
    return _dataListHandle->getItemByIndex(key, lCurrentItemIndex);
}

int AlbumModel::getDataTypeOfItemAtIndex(int index) const
{
    return _dataListHandle->getDataTypeOfItemAtIndex(index);
}

bool AlbumModel::isLocatedItem(int itemID) const
{
    bool lonOk = false;
    bool latOk = false;
    const double longitude = _dataListHandle->getItemByID(QStringLiteral("Longitude"), itemID)
                                 .trimmed()
                                 .toDouble(&lonOk);
    const double latitude =
        _dataListHandle->getItemByID(QStringLiteral("Latitude"), itemID).trimmed().toDouble(&latOk);
    // Blank or non-numeric text fails the conversion, and a zero counts as no position: "12.5"
    // with "0" is not located.
    return lonOk && latOk && longitude != 0.0 && latitude != 0.0;
}

QList<int> AlbumModel::getLocatedItems(bool onlySelected) const
{
    QList<int> candidates;
    if (onlySelected) {
        candidates = selectedItems();
    } else {
        for (int itemID = 1; itemID <= _dataListHandle->getItemCount(); ++itemID)
            candidates.append(itemID);
    }
    // One located item is enough to return the whole candidate list, including those without a
    // position. If one of five selected items is located, all five IDs come back.
    for (int itemID : candidates)
        if (isLocatedItem(itemID))
            return candidates;
    return {};
}

void AlbumModel::setSelectionProvider(std::function<QList<int>()> provider)
{
    selectionProvider = std::move(provider);
}

QList<int> AlbumModel::selectedItems() const
{
    return selectionProvider ? selectionProvider() : QList<int>();
}

QList<int> AlbumModel::selectedItemsOfDataType(int dataType) const
{
    QList<int> result;
    // The type is looked up by index, so each selected ID is first turned into its index. The
    // result keeps the selection's order.
    for (int itemID : selectedItems())
        if (getDataTypeOfItemAtIndex(_dataListHandle->getItemIndexByID(itemID)) == dataType)
            result.append(itemID);
    return result;
}
