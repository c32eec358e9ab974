#include "store/DataListHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

const QString kID = QStringLiteral("ID");
const QString kDataType = QStringLiteral("DataType");
const QString kRawFile = QStringLiteral("RawFile");
const QString kCaptureDate = QStringLiteral("CaptureDate");
const QString kSelected = QString::fromLatin1(DataListHandle::kSelectedFlagKey);

struct DataTypeName
{
    int type;
    const char *name;
};

constexpr DataTypeName kDataTypeNames[] = {
    {ItemDataTypePhoto, ""},        {ItemDataTypeRaw, "Raw"},
    {ItemDataTypeVideo, "Video"},   {ItemDataTypePanorama, "Panorama"},
    {ItemDataTypeStereo, "Stereo"},
};

// Getters hand out "" rather than a null string, whatever the file held.
QString withoutNul(QString text)
{
    if (text.isNull())
        return QString(u""_qs);
    if (text.contains(QChar(u'\0')))
        text.remove(QChar(u'\0'));
    return text;
}

QString textOf(const PlistValue *value)
{
    if (!value || !value->hasText())
        return QString(u""_qs);
    return withoutNul(value->text());
}

// Whether the getter reads the item after the last one it read. A load and a store, not an
// exchange: a locked instruction would cost what reading ahead saves.
bool follows(std::atomic<int> &last, int position)
{
    const bool next = last.load(std::memory_order_relaxed) == position - 1;
    last.store(position, std::memory_order_relaxed);
    return next;
}

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString GetDataTypeString(int dataType)
{
    if (dataType <= ItemDataTypePhoto)
        return QString();
    for (const DataTypeName &entry : kDataTypeNames) {
        if (entry.type == dataType)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

int GetDataTypeID(const QString &dataType)
{
    for (const DataTypeName &entry : kDataTypeNames) {
        if (dataType == QLatin1String(entry.name))
            return entry.type;
    }
    return ItemDataTypePhoto;
}

DataListHandle::DataListHandle() = default;

DataListHandle::~DataListHandle()
{
    m_indexTable.clear();
    m_dataList.release();
}

bool DataListHandle::openFromFile(const QString &path, QString *error)
{
    m_indexTable.clear();
    if (path.isEmpty() || m_dataList.OpenFromFile(absolutePath(path), error) != 0) {
        m_dataList.Reset();
        return false;
    }
    refreshIndexTable();
    return true;
}

bool DataListHandle::openFromData(const QByteArray &bytes)
{
    m_indexTable.clear();
    if (m_dataList.OpenFromData(bytes) != 0) {
        m_dataList.Reset();
        return false;
    }
    refreshIndexTable();
    return true;
}

bool DataListHandle::saveToFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    return m_dataList.SaveToFile(absolutePath(path)) == 0;
}

QString DataListHandle::getHead(const QString &key) const
{
    QString value;
    if (m_dataList.GetHead(key, &value) != 0)
        return QString(u""_qs);
    return withoutNul(std::move(value));
}

bool DataListHandle::setHeadToValue(const QString &key, std::optional<QString> value)
{
    return m_dataList.SetHead(key, std::move(value)) == 0;
}

int DataListHandle::getItemCount() const
{
    return m_dataList.GetItemCount();
}

PlistDict *DataListHandle::getItemByIndex(int index)
{
    return m_dataList.GetItem(index);
}

const PlistDict *DataListHandle::getItemByIndex(int index) const
{
    return m_dataList.GetItem(index);
}

PlistDict *DataListHandle::getItemByID(int itemID)
{
    return getItemByIndex(getItemIndexByID(itemID));
}

const PlistDict *DataListHandle::getItemByID(int itemID) const
{
    return getItemByIndex(getItemIndexByID(itemID));
}

QString DataListHandle::getItemByIndex(const QString &key, int index) const
{
    const Pass pass{nullptr, 0, index};
    return textAt(key, index, follows(m_lastIndex, index) ? &pass : nullptr);
}

QString DataListHandle::textAt(const QString &key, int index, const Pass *pass) const
{
    const PlistArray *items = m_dataList.GetItems();
    if (!items || index < 0 || index >= items->size() || key.isNull())
        return QString(u""_qs);
    const PlistDict *item = items->at(index).dict();
    if (!item)
        return QString(u""_qs);
    qsizetype hint = m_keyHint.load(std::memory_order_relaxed);
    const PlistValue *value = item->find(key, &hint);
    m_keyHint.store(hint, std::memory_order_relaxed);
    if (pass)
        readAhead(*items, hint, *pass);
    return textOf(value);
}

// A pass over the items reads, for each, its array slot, its dictionary, its entry and the
// value's text: reads from memory that each wait for the one before, and the text's reference
// count keeps the next item from starting early, so a list larger than the caches cost three
// times as much an item as a small one. In a pass this asks for the lines of items further on,
// each level some items behind the one it needs, so that they come in side by side.
void DataListHandle::readAhead(const PlistArray &items, qsizetype hint, const Pass &pass)
{
    constexpr int arrayAhead = 32, dictAhead = 24, entryAhead = 16, textAhead = 8;
    const auto itemAt = [&](int ahead) -> const PlistValue * {
        const qsizetype at = pass.position + ahead;
        if (at >= (pass.order ? pass.count : items.size()))
            return nullptr;
        const int index = pass.order ? pass.order[at] : int(at);
        return index >= 0 && index < items.size() ? &items.at(index) : nullptr;
    };
    // Both ends of a record: it may straddle two lines.
    const auto prefetch = [](const auto *record) {
        __builtin_prefetch(record);
        __builtin_prefetch(reinterpret_cast<const char *>(record + 1) - 1);
    };
    if (const PlistValue *item = itemAt(arrayAhead))
        prefetch(item);
    const PlistValue *item = itemAt(dictAhead);
    if (item && item->dict())
        prefetch(item->dict());
    item = itemAt(entryAhead);
    const PlistDict *dict = item ? item->dict() : nullptr;
    if (dict && hint >= 0 && hint < dict->size())
        prefetch(dict->entries().constData() + hint);
    item = itemAt(textAhead);
    dict = item ? item->dict() : nullptr;
    if (dict && hint >= 0 && hint < dict->size()) {
        // The reference count sits just before the characters, sometimes on the line before.
        const QString &value = dict->entries().at(hint).value.text();
        const char *text = reinterpret_cast<const char *>(value.constData());
        __builtin_prefetch(text - 16);
        __builtin_prefetch(text + 2 * value.size());
    }
}

QString DataListHandle::itemText(const PlistDict *item, const QString &key)
{
    return textOf(item && !key.isNull() ? item->find(key) : nullptr);
}

int DataListHandle::dataTypeOfItem(const PlistDict *item)
{
    const int type = GetDataTypeID(itemText(item, kDataType));
    if (type == ItemDataTypePhoto && !itemText(item, kRawFile).isEmpty())
        return ItemDataTypeRaw;
    return type;
}

QString DataListHandle::getItemByID(const QString &key, int itemID) const
{
    // IDs run from 1: the table's entry for ID n + k is at n - 1 + k.
    const Pass pass{m_indexTable.constData(), m_indexTable.size(), itemID - 1};
    return textAt(key, getItemIndexByID(itemID), follows(m_lastID, itemID) ? &pass : nullptr);
}

bool DataListHandle::setItemToValueByIndex(const QString &key, std::optional<QString> value,
                                           int index)
{
    return m_dataList.SetItemValue(index, key, std::move(value)) == 0;
}

bool DataListHandle::setItemToValueByID(const QString &key, std::optional<QString> value,
                                        int itemID)
{
    return setItemToValueByIndex(key, std::move(value), getItemIndexByID(itemID));
}

int DataListHandle::getItemIndexByID(int itemID) const
{
    if (itemID < 1 || itemID > m_indexTable.size())
        return -1;
    return m_indexTable.at(itemID - 1);
}

QList<int> DataListHandle::getItemsIndexByID(const QList<int> &itemIDs) const
{
    QList<int> indexes;
    indexes.reserve(itemIDs.size());
    for (int itemID : itemIDs)
        indexes.append(getItemIndexByID(itemID));
    return indexes;
}

int DataListHandle::getItemIDByIndex(int index) const
{
    const QString text = getItemByIndex(kID, index);
    if (text.isEmpty())
        return -1;
    return leadingInteger(text);
}

QList<int> DataListHandle::getItemsIDByIndex(const QList<int> &indexes) const
{
    QList<int> itemIDs;
    itemIDs.reserve(indexes.size());
    for (int index : indexes)
        itemIDs.append(getItemIDByIndex(index));
    return itemIDs;
}

bool DataListHandle::addItem()
{
    const int n = getItemCount();
    if (m_dataList.AddItem() != 0 || getItemCount() != n + 1)
        return false;
    if (!setItemToValueByIndex(kID, QString::number(n + 1), n))
        return false;
    m_indexTable.append(n);
    return true;
}

bool DataListHandle::deleteItemByIndex(int index)
{
    const int deletedID = getItemIDByIndex(index);
    const int n = getItemCount();
    if (index < 0 || index >= n)
        return false;
    // An item without a usable ID holds no place in the album order, so the others keep theirs.
    if (deletedID >= 1) {
        for (int k = deletedID + 1; k <= n; ++k)
            setItemToValueByIndex(kID, QString::number(k - 1), getItemIndexByID(k));
    }
    if (m_dataList.DelItem(index) != 0)
        return false;
    refreshIndexTable();
    return true;
}

bool DataListHandle::deleteItemByID(int itemID)
{
    return deleteItemByIndex(getItemIndexByID(itemID));
}

bool DataListHandle::moveItemsByIDTo(const QList<int> &itemIDs, int targetID)
{
    const int n = getItemCount();
    if (targetID < 0 || targetID > n)
        return false;
    for (int itemID : itemIDs) {
        if (itemID < 1 || itemID > n)
            return false;
    }
    // A listed ID counts once; a repeat would give two items one place.
    QList<int> moved;
    moved.reserve(itemIDs.size());
    QSet<int> seen;
    for (int itemID : itemIDs) {
        if (!seen.contains(itemID)) {
            seen.insert(itemID);
            moved.append(itemID);
        }
    }

    // A flag left behind by an interrupted move must not take an unlisted item out of the order.
    for (int i = 0; i < n; ++i)
        setItemToValueByIndex(kSelected, std::nullopt, i);
    flagItemsByIDTo(moved, true);

    auto isFlagged = [this](int itemID) {
        return leadingInteger(getItemByID(kSelected, itemID)) == 1;
    };
    QList<int> order;
    order.reserve(n);
    for (int k = 1; k <= targetID; ++k) {
        if (!isFlagged(k))
            order.append(k);
    }
    order.append(moved);
    for (int k = targetID + 1; k <= n; ++k) {
        if (!isFlagged(k))
            order.append(k);
    }

    for (int p = 1; p <= order.size(); ++p)
        setItemToValueByIndex(kID, QString::number(p), getItemIndexByID(order.at(p - 1)));

    flagItemsByIDTo(moved, false);
    refreshIndexTable();
    return true;
}

void DataListHandle::flagItemsByIDTo(const QList<int> &itemIDs, bool flag)
{
    const int n = getItemCount();
    for (int itemID : itemIDs) {
        if (itemID < 1 || itemID > n)
            continue;
        if (flag)
            setItemToValueByID(kSelected, QStringLiteral("1"), itemID);
        else
            setItemToValueByID(kSelected, std::nullopt, itemID);
    }
}

bool DataListHandle::sortItemsByKeyAscending(const QString &key, bool ascending)
{
    const int n = getItemCount();
    PlistArray *items = m_dataList.GetItems();
    if (!items || n == 0) {
        refreshIndexTable();
        return true;
    }

    // Items lie all over memory once arranged, so each is visited twice only: once for its
    // value, folded once into one buffer (rather than in every comparison), and once to move
    // it into place and number it.
    const bool byDataType = key == kDataType;
    struct SortKey
    {
        qsizetype offset;
        qsizetype length;
        int index;
    };
    std::vector<SortKey> keys;
    keys.reserve(size_t(n));
    QString folded;
    for (int i = 0; i < n; ++i) {
        PlistDict *item = getItemByIndex(i);
        if (item && byDataType)
            item->insert(kDataType, PlistValue(GetDataTypeString(dataTypeOfItem(item))));
        const QString value = itemText(item, key).toCaseFolded();
        keys.push_back({folded.size(), value.size(), i});
        folded.append(value);
    }
    const auto textOf = [&folded](const SortKey &entry) {
        return QStringView(folded).sliced(entry.offset, entry.length);
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const SortKey &a, const SortKey &b) {
        return ascending ? textOf(a) < textOf(b) : textOf(b) < textOf(a);
    });

    PlistArray sorted;
    sorted.reserve(n);
    m_indexTable.fill(-1, n);
    for (int i = 0; i < n; ++i) {
        sorted.append(std::move((*items)[keys[size_t(i)].index]));
        if (PlistDict *item = sorted.last().dict()) {
            item->insert(kID, PlistValue(QString::number(i + 1)));
            m_indexTable[i] = i;
        }
    }
    *items = std::move(sorted);
    return true;
}

void DataListHandle::refreshIndexTable()
{
    const int n = getItemCount();
    m_indexTable.fill(-1, n);
    for (int i = 0; i < n; ++i) {
        const PlistDict *item = m_dataList.GetItem(i);
        const PlistValue *value = item ? item->find(kID) : nullptr;
        if (!value || !value->hasText())
            continue;
        const int k = leadingInteger(value->text());
        if (k >= 1 && k <= n)
            m_indexTable[k - 1] = i;
    }
}

QDateTime DataListHandle::getCaptureDateByIndex(int index) const
{
    return parseCaptureDate(getItemByIndex(kCaptureDate, index));
}

QDateTime DataListHandle::getCaptureDateByID(int itemID) const
{
    return getCaptureDateByIndex(getItemIndexByID(itemID));
}

int DataListHandle::getDataTypeOfItemAtIndex(int index) const
{
    return dataTypeOfItem(getItemByIndex(index));
}

bool DataListHandle::setDataTypeForItemAtIndex(int dataType, int index)
{
    return setItemToValueByIndex(kDataType, GetDataTypeString(dataType), index);
}

int DataListHandle::getItemCountOfDataType(int dataType) const
{
    const int n = getItemCount();
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (getDataTypeOfItemAtIndex(i) == dataType)
            ++count;
    }
    return count;
}

// Only ASCII counts here, so UTF-8 bytes read alike: no byte of a longer sequence is a digit,
// a sign or a space.
static char16_t unitOf(QChar c)
{
    return c.unicode();
}

static char16_t unitOf(char c)
{
    return char16_t((unsigned char)c);
}

template <typename Text> static int leadingIntegerOf(const Text &text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    const auto at = [&](qsizetype k) { return unitOf(text[k]); };
    while (i < size && (at(i) == u' ' || at(i) == u'\t' || at(i) == u'\n' || at(i) == u'\r'))
        ++i;
    bool negative = false;
    if (i < size && (at(i) == u'-' || at(i) == u'+')) {
        negative = at(i) == u'-';
        ++i;
    }
    long long value = 0;
    while (i < size && at(i) >= u'0' && at(i) <= u'9') {
        value = value * 10 + (at(i) - u'0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
        ++i;
    }
    return int(negative ? -value : value);
}

int DataListHandle::leadingInteger(QStringView text)
{
    return leadingIntegerOf(text);
}

int DataListHandle::leadingInteger(QByteArrayView utf8Text)
{
    return leadingIntegerOf(utf8Text);
}

std::optional<DataListHandle::CaptureTime> DataListHandle::parseCaptureTime(QStringView text)
{
    // Fields: year, month, day, hour, minute, second, each digits, split by the format's marks.
    static constexpr char16_t kSeparators[] = {u'-', u'-', u' ', u':', u':'};
    int fields[6] = {};
    qsizetype i = 0;
    const qsizetype size = text.size();
    for (int f = 0; f < 6; ++f) {
        const qsizetype start = i;
        int value = 0;
        while (i < size && text[i] >= u'0' && text[i] <= u'9' && i - start < 4) {
            value = value * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        fields[f] = value;
        if (f < 5) {
            if (i >= size || text[i] != kSeparators[f])
                return std::nullopt;
            ++i;
        }
    }
    if (i != size)
        return std::nullopt;
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return CaptureTime{date, time};
}

std::optional<DataListHandle::CaptureTime> DataListHandle::captureTimeOf(const PlistDict *item)
{
    const PlistValue *value = item ? item->find(kCaptureDate) : nullptr;
    if (!value || !value->hasText())
        return std::nullopt;
    const std::optional<CaptureTime> capture = parseCaptureTime(value->text());
    if (capture || !value->text().contains(QChar(u'\0')))
        return capture;
    return parseCaptureTime(withoutNul(value->text()));
}

QDateTime DataListHandle::parseCaptureDate(QStringView text)
{
    const std::optional<CaptureTime> capture = parseCaptureTime(text);
    // A wall-clock reading: held as UTC, so that no summer-time gap of the computer's zone
    // (02:30 on a spring-forward night) makes a real capture time invalid.
    return capture ? QDateTime(capture->date, capture->time, Qt::UTC) : QDateTime();
}
