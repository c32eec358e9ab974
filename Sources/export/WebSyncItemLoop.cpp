/*
 * Walks the items of an export package and sends each one that needs it through a fixed series of
 * steps, which a derived job fills in. The job must have opened package before uploadItems starts.
 * Each item that goes up passes through beforeUpload, makePictures, upload and settle, and needed,
 * toUpload, attempted and wasCancelled carry the state of the run. The hooks are tested before
 * each call, so a caller may leave them unset.
 */
#include "export/WebSyncItemLoop.h"

#include "platform/Resources.h"
#include "store/FileNames.h"

#include <algorithm>

namespace {

const QString kFile = QStringLiteral("File");
const QString kModified = QStringLiteral("Modified");

// The sizes in the order their pictures go up.
struct Size
{
    // Points at the flag in the export record that switches this size on, so one table serves both
    // picturesOf and chosenSizeFolders.
    bool AlbumExportArguments::*chosen;
    const char *folder;
    const char *size;
};
constexpr Size kSizes[] = {{&AlbumExportArguments::bNeedExportThumbnail, "size_0", "0"},
                           {&AlbumExportArguments::bNeedExportPreview, "size_1", "1"},
                           {&AlbumExportArguments::bNeedExportStandard, "size_2", "2"},
                           {&AlbumExportArguments::bNeedExportFull, "size_full", "full"}};

} // namespace

// Both arguments are kept as references, so the caller's objects must outlive the loop.
WebSyncItemLoop::WebSyncItemLoop(const WebSyncFtpJob::Hooks &hooks,
                                 const AlbumExportArguments &arguments)
    : hooks(hooks), arguments(arguments)
{
}

void WebSyncItemLoop::uploadItems()
{
    const int count = package.getItemCount();
    setMaximum(count);
    setValue(0);
    // Which items go up is known before the first upload: what the job compares with
    // changes only for items that went up.
    needed.resize(count);
    for (int index = 0; index < count; ++index)
        needed[index] = needsUpload(index);
    // Set before the first beforeUpload, so a job can already show a total there.
    toUpload = int(std::count(needed.cbegin(), needed.cend(), true));
    for (int index = 0; index < count; ++index) {
        // Cancelling is looked at only between items; one that has started still reaches settle.
        if (cancelled()) {
            wasCancelled = true;
            break;
        }
        if (needed[index]) {
            // Gets 0 for the first item sent, because attempted is raised only afterwards. Failed
            // items count as attempted too.
            beforeUpload(attempted);
            ++attempted;
            setLabelKey("Synchronizing");
            const Item item = itemAt(index);
            const bool made = makePictures(item);
            // upload is called even when the pictures could not be made, and settle follows either
            // outcome.
            settle(item, upload(item, made));
        }
        // Skipped items move the bar as well, since its maximum is the whole list.
        setValue(index + 1);
    }
    // Also reached after a cancel; an override can tell by wasCancelled.
    afterLastItem();
    setMaximum(0);
}

void WebSyncItemLoop::beforeUpload(int) {}

bool WebSyncItemLoop::makePictures(const Item &item)
{
    return makePicturesNow(item);
}

void WebSyncItemLoop::afterLastItem() {}

bool WebSyncItemLoop::makePicturesNow(const Item &item) const
{
    // The name is checked before the hook sees it, so one that is not a single path component
    // fails here. Without a transfer hook the pictures count as made.
    return IsSinglePathComponent(item.file) &&
           (!hooks.transfer || hooks.transfer(item.file, item.panorama));
}

WebSyncItemLoop::Item WebSyncItemLoop::itemAt(int index) const
{
    return {index, package.getItemByIndex(kFile, index), package.getItemByIndex(kModified, index),
            package.getItemByIndex(QStringLiteral("DataType"), index) ==
                QStringLiteral("Panorama")};
}

QList<WebSyncItemLoop::Picture> WebSyncItemLoop::picturesOf(const Item &item) const
{
    QList<Picture> pictures;
    for (const Size &size : kSizes)
        if (arguments.*size.chosen)
            pictures.append({QLatin1String(size.folder), QLatin1String(size.size), item.file});
    // A panorama has a second file in size_2. With standard and full chosen, a.jpg gives
    // size_2/a.jpg, size_full/a.jpg and size_2/_panorama_a.jpg.
    if (item.panorama && arguments.bNeedExportStandard)
        pictures.append({QStringLiteral("size_2"), QStringLiteral("2"),
                         QStringLiteral("_panorama_") + item.file});
    return pictures;
}

QStringList WebSyncItemLoop::chosenSizeFolders() const
{
    QStringList folders;
    for (const Size &size : kSizes)
        if (arguments.*size.chosen)
            folders << QLatin1String(size.folder);
    return folders;
}

void WebSyncItemLoop::announce(const Item &item) const
{
    if (hooks.setStatusText)
        hooks.setStatusText(LocalizedString(QStringLiteral("Uploading")) + QLatin1Char(' ') +
                            item.file);
}

bool WebSyncItemLoop::cancelled() const
{
    return hooks.isCancelled && hooks.isCancelled();
}

void WebSyncItemLoop::setLabelKey(const char *key) const
{
    if (hooks.setLabelKey)
        hooks.setLabelKey(QLatin1String(key));
}

void WebSyncItemLoop::setMaximum(int steps) const
{
    if (hooks.setMaximum)
        hooks.setMaximum(steps);
}

void WebSyncItemLoop::setValue(int stepsDone) const
{
    if (hooks.setValue)
        hooks.setValue(stepsDone);
}
