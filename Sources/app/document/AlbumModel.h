// The album's items as the views see them: the data list, the current item, the selection the
// browser reports and the highlight count, with signals the views follow. Owned by its
// OVSDocument; no widgets. Main thread only (jobs change the list through
// JobProgress::changeDataList, which runs on the main thread).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DataListHandle;

class AlbumModel : public QObject
{
    Q_OBJECT
public:
    explicit AlbumModel(QObject *parent = nullptr);
    ~AlbumModel() override;

    DataListHandle &list() const { return *_dataListHandle; }

    // The current item: 0 / -1 when there is none.
    int currentItemID() const { return lCurrentItemID; }
    int currentItemIndex() const { return lCurrentItemIndex; }
    // The index that was current before the last change.
    int lastItemIndex() const { return lLastItemIndex; }
    // Makes the item current (0, or an ID not in the list, clears it); always signals.
    void setCurrentItem(int itemID);
    QString getCurrentItem(const QString &key) const;
    int getDataTypeOfItemAtIndex(int index) const;
    // True when the item's longitude and latitude are numbers, neither of them zero.
    bool isLocatedItem(int itemID) const;
    // The candidates (the selection, or every ID) when one of them is located; empty otherwise.
    QList<int> getLocatedItems(bool onlySelected) const;

    // The browser installs its selection here; without a browser the selection is empty.
    void setSelectionProvider(std::function<QList<int>()> provider);
    QList<int> selectedItems() const;
    QList<int> selectedItemsOfDataType(int dataType) const;
    void noteSelectionChanged() { emit selectionChanged(); }

    int highLightedCount() const { return lHighLightedCount; }
    void setHighLightedCount(int count) { lHighLightedCount = count; }

    // Tells the views that these items' values changed; an empty list: the whole list.
    void noteItemsChanged(const QList<int> &itemIDs = {}) { emit itemsChanged(itemIDs); }

signals:
    void currentItemChanged(int itemID);
    void itemsChanged(const QList<int> &itemIDs);
    void selectionChanged();

private:
    std::unique_ptr<DataListHandle> _dataListHandle;
    int lCurrentItemID = 0;
    int lCurrentItemIndex = -1;
    int lLastItemIndex = -1;
    int lHighLightedCount = 0;
    std::function<QList<int>()> selectionProvider;
};
