/*
 * Keeps a property-list dictionary in memory and edits it through string keys and array indexes.
 * Opening replaces the whole root through adoptRoot, and saving or ToData serialises that same
 * root. The accessors look up `Head` or `Items` in the root on each call and keep no pointer
 * between calls, so they follow whatever was opened or reset last. After a failed parse both
 * lookups give nullptr, and the getters and setters built on them report failure instead of
 * creating the containers.
 */
#include "store/DataListWrapper.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"

namespace {

const QString kHead = QStringLiteral("Head");
const QString kItems = QStringLiteral("Items");

// Values written by other software may be numbers, dates or flags: they read as their text;
// containers and data never pass for strings.
bool readText(const PlistValue *value, QString *out)
{
    // On failure out is not written, so a caller's default survives a missing key or a container
    // value.
    if (!value || !value->hasText())
        return false;
    *out = value->text();
    return true;
}

} // namespace

DataListWrapper::DataListWrapper()
{
    Reset();
}

DataListWrapper::~DataListWrapper() = default;

int DataListWrapper::Reset()
{
    // Clearing comes first so that no other root key of the previous list outlives the two fresh
    // containers.
    release();
    m_root.insert(kHead, PlistValue(PlistDict()));
    m_root.insert(kItems, PlistValue(PlistArray()));
    return 0;
}

void DataListWrapper::release()
{
    m_root.clear();
    m_fileLocation.clear();
}

int DataListWrapper::OpenFromFile(const QString &path, QString *error)
{
    // An empty path returns before anything changes: the current root and location stay, and error
    // is not written.
    if (path.isEmpty())
        return -1;
    m_fileLocation = path;
    QString why;
    const int status = adoptRoot(PropertyList::readFile(path, &why, {InputLimits::kAlbumList}));
    // adoptRoot turns down a root that is not a dictionary without giving a reason, so the fixed
    // text fills in when the reader supplied none.
    if (status != 0 && error)
        *error = why.isEmpty() ? QStringLiteral("not a data list") : why;
    return status;
}

int DataListWrapper::OpenFromData(const QByteArray &bytes)
{
    return adoptRoot(PropertyList::parse(bytes));
}

// A list is a dictionary at heart; any other root leaves nothing usable.
int DataListWrapper::adoptRoot(std::optional<PlistValue> root)
{
    // The old content goes before the new root is checked, so a failed open never leaves the
    // previous list's data in place.
    m_root.clear();
    if (!root || !root->isDict())
        return -1;
    // root is this function's own copy, so its dictionary can be moved out instead of duplicating
    // the whole tree.
    m_root = std::move(*root->dict());
    return 0;
}

int DataListWrapper::SaveToFile(const QString &path)
{
    if (!path.isEmpty())
        m_fileLocation = path;
    if (m_fileLocation.isEmpty())
        return -1;
    return PropertyList::writeFile(m_fileLocation, m_root) ? 0 : -1;
}

QByteArray DataListWrapper::ToData() const
{
    return PropertyList::toXml(m_root);
}

PlistDict *DataListWrapper::head()
{
    PlistValue *value = m_root.find(kHead);
    return value ? value->dict() : nullptr;
}

const PlistDict *DataListWrapper::head() const
{
    const PlistValue *value = m_root.find(kHead);
    return value ? value->dict() : nullptr;
}

int DataListWrapper::GetHead(const QString &key, QString *out) const
{
    const PlistDict *dict = head();
    if (key.isNull() || !out || !dict)
        return -1;
    return readText(dict->find(key), out) ? 0 : -1;
}

int DataListWrapper::SetHead(const QString &key, std::optional<QString> value)
{
    PlistDict *dict = head();
    if (key.isNull() || !dict)
        return -1;
    // An empty string is still a value and is stored under the key; only std::nullopt removes it.
    if (value)
        dict->insert(key, PlistValue(std::move(*value)));
    else
        dict->remove(key);
    return 0;
}

const PlistArray *DataListWrapper::GetItems() const
{
    const PlistValue *value = m_root.find(kItems);
    return value ? value->array() : nullptr;
}

PlistArray *DataListWrapper::GetItems()
{
    PlistValue *value = m_root.find(kItems);
    return value ? value->array() : nullptr;
}

// Unlike AddItem, this needs no existing array: it also puts `Items` back into a root that lost
// it.
void DataListWrapper::SetItems(PlistArray items)
{
    m_root.insert(kItems, PlistValue(std::move(items)));
}

PlistDict *DataListWrapper::GetItem(int index)
{
    // The index is checked before the element is touched: with three items 0 to 2 pass, while -1
    // and 3 give nullptr.
    PlistArray *items = GetItems();
    if (!items || index < 0 || index >= items->size())
        return nullptr;
    return (*items)[index].dict();
}

const PlistDict *DataListWrapper::GetItem(int index) const
{
    const PlistArray *items = GetItems();
    if (!items || index < 0 || index >= items->size())
        return nullptr;
    return items->at(index).dict();
}

int DataListWrapper::GetItemCount() const
{
    const PlistArray *items = GetItems();
    return items ? int(items->size()) : 0;
}

int DataListWrapper::AddItem()
{
    PlistArray *items = GetItems();
    if (!items)
        return -1;
    items->append(PlistValue(PlistDict()));
    return 0;
}

int DataListWrapper::DelItem(int index)
{
    PlistArray *items = GetItems();
    if (!items || index < 0 || index >= items->size())
        return -1;
    // Later items move down by one: deleting index 1 of three puts the former item 2 at index 1,
    // so several deletions should run from the highest index down.
    items->removeAt(index);
    return 0;
}

int DataListWrapper::GetItemValue(int index, const QString &key, QString *out) const
{
    // Only a null key is refused here; an empty but non-null key goes on to the lookup.
    if (key.isNull() || !out)
        return -1;
    const PlistDict *item = GetItem(index);
    if (!item)
        return -1;
    return readText(item->find(key), out) ? 0 : -1;
}

int DataListWrapper::SetItemValue(int index, const QString &key, std::optional<QString> value)
{
    if (key.isNull())
        return -1;
    PlistDict *item = GetItem(index);
    if (!item)
        return -1;
    if (value)
        item->insert(key, PlistValue(std::move(*value)));
    else
        item->remove(key);
    return 0;
}
