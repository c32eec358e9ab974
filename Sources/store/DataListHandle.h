// The object through which all code reads and writes a data list: item IDs (1..n, the album
// order) with an index table from ID to array index, structural edits that keep the IDs
// consistent, and typed helpers. Getters return copies with U+0000 removed and "" for missing
// values; only getItemByIndex(int) and getItemByID(int) hand out the live item.
// Owned by its document (or job); one thread at a time, no locking.
#pragma once

#include "store/DataListWrapper.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

// An item's data type, the meaning of its `DataType` value.
enum ItemDataType : int {
    ItemDataTypePhoto = 1,
    ItemDataTypeRaw = 2,
    ItemDataTypeVideo = 3,
    ItemDataTypePanorama = 4,
    ItemDataTypeStereo = 5,
};

// "Raw", "Video", "Panorama", "Stereo" for 2..5; "" for any other number, 1 included.
QString GetDataTypeString(int dataType);
// Exact, case-sensitive match of "", "Raw", "Video", "Panorama", "Stereo" gives 1..5; else 1.
int GetDataTypeID(const QString &dataType);

class DataListHandle
{
public:
    static constexpr const char *kSelectedFlagKey = "__ovs.item.selected";

    DataListHandle();
    ~DataListHandle();
    DataListHandle(const DataListHandle &) = delete;
    DataListHandle &operator=(const DataListHandle &) = delete;

    DataListWrapper *dataList() { return &m_dataList; }
    const DataListWrapper *dataList() const { return &m_dataList; }
    const QList<int> &indexTable() const { return m_indexTable; }

    // A failed open leaves an empty list (no `Head` values, no items, no file location);
    // error, when given, then says why.
    bool openFromFile(const QString &path, QString *error = nullptr);
    // The same over bytes in memory (a server reply).
    bool openFromData(const QByteArray &bytes);
    // Atomic: a failed write leaves the previous file as it was. An empty path fails.
    bool saveToFile(const QString &path);

    // In every setter std::nullopt (the original nil) removes the key; a null QString stores "".
    QString getHead(const QString &key) const;
    bool setHeadToValue(const QString &key, std::optional<QString> value);

    int getItemCount() const;
    PlistDict *getItemByIndex(int index);
    const PlistDict *getItemByIndex(int index) const;
    PlistDict *getItemByID(int itemID);
    const PlistDict *getItemByID(int itemID) const;
    QString getItemByIndex(const QString &key, int index) const;
    QString getItemByID(const QString &key, int itemID) const;
    // An item's text under the key as the getters above read it, and its data type as
    // getDataTypeOfItemAtIndex reads it: for loops that read several keys of every item.
    static QString itemText(const PlistDict *item, const QString &key);
    static int dataTypeOfItem(const PlistDict *item);
    bool setItemToValueByIndex(const QString &key, std::optional<QString> value, int index);
    bool setItemToValueByID(const QString &key, std::optional<QString> value, int itemID);

    int getItemIndexByID(int itemID) const;
    QList<int> getItemsIndexByID(const QList<int> &itemIDs) const;
    // The leading decimal integer of the item's `ID` (0 when it has none); -1 when it reads "".
    int getItemIDByIndex(int index) const;
    QList<int> getItemsIDByIndex(const QList<int> &indexes) const;

    bool addItem();
    bool deleteItemByIndex(int index);
    bool deleteItemByID(int itemID);
    // Reorders the album (the IDs) without touching the array order: the listed items land, in
    // the given order, right behind the last unmoved item whose ID is at most the target.
    bool moveItemsByIDTo(const QList<int> &itemIDs, int targetID);
    void flagItemsByIDTo(const QList<int> &itemIDs, bool flag);
    // Case-insensitive text order; items with equal values keep their relative order.
    bool sortItemsByKeyAscending(const QString &key, bool ascending);
    void refreshIndexTable();

    // `CaptureDate` ("yyyy-MM-dd HH:mm:ss") as a wall-clock time (Qt::UTC, its fields as
    // written); invalid when empty or bad.
    QDateTime getCaptureDateByIndex(int index) const;
    QDateTime getCaptureDateByID(int itemID) const;
    int getDataTypeOfItemAtIndex(int index) const;
    bool setDataTypeForItemAtIndex(int dataType, int index);
    int getItemCountOfDataType(int dataType) const;

    // The leading decimal integer of a text, as the ID rules read it: optional blanks and sign,
    // then digits; 0 when there are none; saturates at the int range.
    static int leadingInteger(QStringView text);
    static int leadingInteger(QByteArrayView utf8Text);
    // "yyyy-MM-dd HH:mm:ss" as a wall-clock time held as Qt::UTC; invalid when it does not
    // parse.
    static QDateTime parseCaptureDate(QStringView text);
    // The same reading as its two fields, for loops over many items.
    struct CaptureTime
    {
        QDate date;
        QTime time;
    };
    static std::optional<CaptureTime> parseCaptureTime(QStringView text);
    // An item's `CaptureDate` read so, without copying the text: for passes over every item.
    static std::optional<CaptureTime> captureTimeOf(const PlistDict *item);

private:
    // A pass in order: the array index at position p is order[p] (p < count), or p itself.
    struct Pass
    {
        const int *order;
        qsizetype count;
        qsizetype position;
    };
    QString textAt(const QString &key, int index, const Pass *pass) const;
    static void readAhead(const PlistArray &items, qsizetype hint, const Pass &pass);

    DataListWrapper m_dataList;
    QList<int> m_indexTable;
    // Where the getters last found their key in an item: items list the same keys, so a walk
    // over them reads there first. Atomic only so that readers on several threads stay sound.
    mutable std::atomic<qsizetype> m_keyHint{-1};
    // The last item the getters read, by index and by ID: one after the other is a pass.
    mutable std::atomic<int> m_lastIndex{-2};
    mutable std::atomic<int> m_lastID{-2};
};
