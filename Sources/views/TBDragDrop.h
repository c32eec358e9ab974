// What a drag out of the thumbnail browser carries: the items' files and values (through
// PhotoInfoPasteboard) and the picture under the pointer, the last selected thumbnail with a
// badge counting the items. Plain functions; main thread only (QMimeData, fonts).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class DataListHandle;
class QMimeData;

namespace TBDragDrop {

// A new MIME data object for the items of the album at packagePath (Shift takes the photos).
QMimeData *dragData(const DataListHandle &list, const QList<int> &itemIDs,
                    const QString &packagePath, bool preferPhoto);
// The thumbnail at 0.7 opacity, with the count badge when count is 2 or more.
QImage dragPicture(const QImage &thumbnail, int count);

} // namespace TBDragDrop
