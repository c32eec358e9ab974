/*
 * Packs album items for copy and drag as local file URLs plus each item's texts, and unpacks such
 * data again. listsForItems picks a file per item through fileForItem and fills two parallel
 * lists, makeMimeData writes them with a token of this process, and read takes them back. File
 * URLs are accepted from other programs too, while the item texts are used just when the token
 * matches and both lists have the same length.
 */
#include "app/document/PhotoInfoPasteboard.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QMimeData>
#include <QUrl>
#include <QUuid>

namespace PhotoInfoPasteboard {

namespace {

// Marks the lists this process wrote; a list offered by any other program is not read.
const QByteArray &processToken()
{
    // Made on first use and then fixed until the process ends, so data copied before a restart no
    // longer matches.
    static const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return token;
}

} // namespace

QString fileForItem(const ItemInfo &item, int dataType, const AlbumFolders &folders,
                    bool preferPhoto)
{
    const auto value = [&item](const QString &key) { return item.value(key); };
    // An item whose type has a side file but whose side-file name is empty still gets a file this
    // way.
    if (preferPhoto || item.value(QLatin1String(itemFileRuleOf(dataType).fileKey)).isEmpty())
        return photoFileOf(folders, value);
    return sideFileOf(folders, dataType, value);
}

Lists listsForItems(const DataListHandle &list, const QList<int> &itemIDs,
                    const AlbumFolders &folders, bool preferPhoto)
{
    Lists lists;
    for (int itemID : itemIDs) {
        const PlistDict *dict = list.getItemByID(itemID);
        if (!dict)
            continue;
        ItemInfo item;
        // Values without a text form are dropped here, so they do not travel with the item.
        for (const PlistDict::Entry &entry : *dict)
            if (entry.value.hasText())
                item.insert(entry.key, entry.value.text());
        const int dataType = list.getDataTypeOfItemAtIndex(list.getItemIndexByID(itemID));
        const QString file = fileForItem(item, dataType, folders, preferPhoto);
        // Skipping before either append keeps entry i of both lists on the same item.
        if (file.isEmpty())
            continue;
        lists.files.append(file);
        lists.infoList.append(item);
    }
    return lists;
}

QMimeData *makeMimeData(const Lists &lists)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &file : lists.files)
        urls.append(QUrl::fromLocalFile(file));
    data->setUrls(urls);
    PlistArray items;
    for (const ItemInfo &info : lists.infoList) {
        PlistDict dict;
        for (auto it = info.begin(); it != info.end(); ++it)
            dict.setString(it.key(), it.value());
        items.append(PlistValue(std::move(dict)));
    }
    data->setData(QLatin1String(kPhotoInfoMimeType), PropertyList::toXml(PlistValue(items)));
    data->setData(QLatin1String(kPhotoInfoSourceMimeType), processToken());
    return data;
}

bool hasFileNames(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

Read read(const QMimeData *data)
{
    Read result;
    if (!hasFileNames(data))
        return result;
    result.hasFiles = true;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            result.lists.files.append(url.toLocalFile());
    // A missing or foreign token is no refusal: the files stay usable, with hasInfo and refused
    // both false.
    if (!data->hasFormat(QLatin1String(kPhotoInfoMimeType)) ||
        data->data(QLatin1String(kPhotoInfoSourceMimeType)) != processToken())
        return result;
    const std::optional<PlistValue> root =
        PropertyList::parse(data->data(QLatin1String(kPhotoInfoMimeType)));
    if (!root || !root->isArray()) {
        result.refused = true;
        return result;
    }
    // A value that is no dictionary still adds an empty entry, so later entries keep their
    // positions.
    for (const PlistValue &value : *root->array()) {
        ItemInfo info;
        if (const PlistDict *dict = value.dict())
            for (const PlistDict::Entry &entry : *dict)
                if (entry.value.isString())
                    info.insert(entry.key, entry.value.toString());
        result.lists.infoList.append(info);
    }
    // The second test catches URLs that are not local: with three URLs, one of them a web address,
    // files holds two and the data is refused even if infoList also holds two.
    if (result.lists.infoList.size() != result.lists.files.size() ||
        result.lists.files.size() != data->urls().size()) {
        result.refused = true;
        result.lists.infoList.clear();
        return result;
    }
    result.hasInfo = true;
    return result;
}

} // namespace PhotoInfoPasteboard
