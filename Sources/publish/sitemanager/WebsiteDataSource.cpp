/*
 * Feeds a table view from a list of albums and turns the drag of a row into a reorder of that
 * list. A drag starts in mimeData, which packs the dragged row numbers into a property list. On
 * the drop, dropMimeData unpacks the first number, works out the target from the view's row and
 * parent, and passes both to acceptDrop, which moves the album and reports the row to select. The
 * list is changed here between beginResetModel and endResetModel, so views drop their old indexes
 * and read the rows afresh.
 */
#include "publish/sitemanager/WebsiteDataSource.h"

#include "platform/PropertyList.h"

#include <QMimeData>

const QStringList &WebsiteDataSource::columnKeys()
{
    static const QStringList keys{QStringLiteral("ID"), QStringLiteral("DATA"),
                                  QStringLiteral("VIEW"), QStringLiteral("CATEGORY"),
                                  QStringLiteral("HIDDEN")};
    return keys;
}

WebsiteDataSource::WebsiteDataSource(QObject *parent) : QAbstractTableModel(parent) {}

void WebsiteDataSource::setAlbumTable(const QList<SiteAlbum> &table)
{
    beginResetModel();
    _arrayAlbum = table;
    endResetModel();
}

int WebsiteDataSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_arrayAlbum.size());
}

int WebsiteDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnKeys().size());
}

QVariant WebsiteDataSource::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= _arrayAlbum.size())
        return {};
    const SiteAlbum &album = _arrayAlbum.at(index.row());
    switch (index.column()) {
    case 0:
        // The mark is part of the text, so this column is a string either way: album 7 shows as 7*
        // when HIDDEN is "1", else as 7.
        return album.HIDDEN == QLatin1String("1") ? QStringLiteral("%1*").arg(album.ID)
                                                  : QString::number(album.ID);
    case 1:
        return album.DATA;
    case 2:
        return album.VIEW;
    case 3:
        return album.CATEGORY;
    case 4:
        return album.HIDDEN;
    default:
        return {};
    }
}

QVariant WebsiteDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnKeys().size())
        return {};
    return columnKeys().at(section);
}

Qt::ItemFlags WebsiteDataSource::flags(const QModelIndex &index) const
{
    // Qt asks with the invalid index about a drop between rows or below the last one; without this
    // flag such drops would be refused.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions WebsiteDataSource::supportedDropActions() const
{
    // After a move a Qt item view tries to remove or clear the dragged cells; the base removeRows
    // and setData, left as they are, change nothing, so the new order stands.
    return Qt::MoveAction;
}

QStringList WebsiteDataSource::mimeTypes() const
{
    return {QString::fromLatin1(kPboardType)};
}

QMimeData *WebsiteDataSource::mimeData(const QModelIndexList &indexes) const
{
    PlistArray rows;
    QList<int> seen;
    for (const QModelIndex &index : indexes) {
        // A selected row brings one index per column, so the five cells of row 2 must add a single
        // 2.
        if (!index.isValid() || seen.contains(index.row()))
            continue;
        seen.append(index.row());
        rows.append(PlistValue::fromInteger(index.row()));
    }
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kPboardType), PropertyList::toXml(PlistValue(rows)));
    return data;
}

bool WebsiteDataSource::canDropMimeData(const QMimeData *, Qt::DropAction, int, int,
                                        const QModelIndex &) const
{
    return true;
}

bool WebsiteDataSource::acceptDrop(int source, int target, bool onRow)
{
    const int count = int(_arrayAlbum.size());
    // With 4 albums, target 4 stays 4 for a drop above a row, meaning after the last, but becomes
    // 3 for a drop onto one.
    if (target < 0)
        target = 0;
    if (target > count || (onRow && target >= count))
        target = count - 1;
    // Whether the move is refused is known only afterwards, so a refused drop resets the views
    // too.
    beginResetModel();
    const int row = SiteManagerRules::changeDragAlbumAtRow(_arrayAlbum, source, target, onRow);
    endResetModel();
    if (row < 0)
        return false;
    if (dropped)
        dropped(row);
    return true;
}

bool WebsiteDataSource::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                     const QModelIndex &parent)
{
    const bool onRow = row < 0 && parent.isValid();
    // Qt gives row -1 both for a drop onto a cell and for one on the empty area, and only the
    // first has a valid parent. With 4 albums, a drop on the empty area gets target 4, the end.
    const int target = onRow ? parent.row() : (row < 0 ? int(_arrayAlbum.size()) : row);
    const QByteArray bytes = data ? data->data(QString::fromLatin1(kPboardType)) : QByteArray();
    const std::optional<PlistValue> rows = PropertyList::parse(bytes);
    if (!rows || !rows->isArray() || rows->array()->isEmpty()) {
        beginResetModel();
        endResetModel();
        if (dropped)
            dropped(0);
        return true;
    }
    return acceptDrop(int(rows->array()->first().toInteger()), target, onRow);
}
