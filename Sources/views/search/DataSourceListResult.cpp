/*
 * Keeps the search's album records as rows of one Qt table model that two tables share. Records
 * arrive singly through addToListWithResult, which merges by location, or all at once through
 * setListResult, and data() builds the cells from them. As the model is shared, a row number means
 * the same album in both tables, and a selection made in one is copied to the other before the map
 * and its labels change. Covers are decoded on demand and cached until the whole list is replaced.
 */
#include "views/search/DataSourceListResult.h"

#include "platform/PackageImageReader.h"
#include "platform/Resources.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"
#include "views/search/DataSourceListDomain.h"
#include "views/search/EarthMapView.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

DataSourceListResult::DataSourceListResult(QObject *parent) : QAbstractTableModel(parent) {}

void DataSourceListResult::awakeFromNib()
{
    _imageGMark = QPixmap(Resources::path(QStringLiteral("images/gmark.png")));
}

void DataSourceListResult::connectViews(QTableView *list, QTableView *map, EarthMapView *earthMap,
                                        QLabel *foundGeotagged, QLabel *notFoundGeotagged)
{
    listTable = list;
    mapTable = map;
    earthMapView = earthMap;
    labelFoundGeotaggedItems = foundGeotagged;
    labelNotFoundGeotaggedItems = notFoundGeotagged;
    for (QTableView *table : {list, map}) {
        if (!table)
            continue;
        // setModel gives the table a new selection model, so the connection has to come after it;
        // made earlier, it would listen to the old one.
        table->setModel(this);
        connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, table](const QModelIndex &current) {
                    if (current.isValid())
                        tableViewShouldSelectRow(table, current.row());
                });
    }
}

void DataSourceListResult::setListResult(const QList<GlobalSearchRecord> &records)
{
    beginResetModel();
    _arrayListResult = records;
    // With the cache emptied, covers are read from the packages again, including those that had
    // fallen back to an icon.
    coverCache.clear();
    endResetModel();
}

int DataSourceListResult::isAddedResult(const GlobalSearchRecord &record) const
{
    for (qsizetype row = 0; row < _arrayListResult.size(); ++row) {
        if (_arrayListResult[row].location == record.location)
            return int(row);
    }
    return -1;
}

// Only the item IDs are merged; title, photo count, locations and cover stay as the first record
// gave them. A row holding IDs 3 and 5 that is given 5 and 8 ends with 3, 5 and 8.
void DataSourceListResult::modifyResult(const GlobalSearchRecord &record, int row)
{
    if (row < 0 || row >= _arrayListResult.size())
        return;
    QList<int> &matched = _arrayListResult[row].matched;
    for (int id : record.matched) {
        if (!matched.contains(id))
            matched.append(id);
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int DataSourceListResult::addToListWithResult(const GlobalSearchRecord &record)
{
    const int known = isAddedResult(record);
    if (known >= 0) {
        modifyResult(record, known);
        return known;
    }
    const int row = int(_arrayListResult.size());
    // Qt needs the row announced before the list grows: with 3 rows held, the new one is announced
    // and returned as row 3.
    beginInsertRows({}, row, row);
    _arrayListResult.append(record);
    endInsertRows();
    return row;
}

// True only for an album matched as a whole, which is what an empty ID list means. An album
// matched through some of its items gives false, and so does a path that is not in the list.
bool DataSourceListResult::isAlbumMatched(const QString &path) const
{
    for (const GlobalSearchRecord &record : _arrayListResult) {
        if (record.location == path && record.matched.isEmpty())
            return true;
    }
    return false;
}

int DataSourceListResult::getPhotosCountInAlbum(const QString &path) const
{
    for (const GlobalSearchRecord &record : _arrayListResult) {
        if (record.location == path)
            return record.photo;
    }
    return 0;
}

// nullopt means the path is not in the list, while an empty list means the album matched as a
// whole, so callers must tell the two apart.
std::optional<QList<int>> DataSourceListResult::getMatchedPhotosInAlbum(const QString &path) const
{
    for (const GlobalSearchRecord &record : _arrayListResult) {
        if (record.location == path)
            return record.matched;
    }
    return std::nullopt;
}

QString DataSourceListResult::getMatchedLocationByIndex(int row) const
{
    return row >= 0 && row < _arrayListResult.size() ? _arrayListResult[row].location : QString();
}

void DataSourceListResult::tableViewShouldSelectRow(QTableView *table, int row)
{
    // setCurrentIndex below makes the other table report a row change, which comes straight back
    // here. The flag ends that second call at once, so the tables do not keep selecting each other
    // and the map is updated once.
    if (mirroring)
        return;
    mirroring = true;
    QTableView *other = table == listTable  ? mapTable.data()
                        : table == mapTable ? listTable.data()
                                            : nullptr;
    if (other && other->selectionModel()) {
        const QModelIndex target = index(row, 0);
        other->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
    mirroring = false;
    if (row < 0 || row >= _arrayListResult.size() || !earthMapView)
        return;
    const LocationCounts &geotagged = _arrayListResult[row].geotagged;
    earthMapView->setHighlightedLocations(geotagged);
    earthMapView->update();
    if (labelFoundGeotaggedItems)
        labelFoundGeotaggedItems->setHidden(geotagged.isEmpty());
    if (labelNotFoundGeotaggedItems)
        labelNotFoundGeotaggedItems->setHidden(!geotagged.isEmpty());
}

QPixmap DataSourceListResult::coverImage(const GlobalSearchRecord &record, double scale,
                                         int side) const
{
    // The scale is not part of the key, so each side must keep to one scale, as data() does with
    // 16 and 1/8, and 64 and 1/2.
    const QString cacheKey = record.location + QLatin1Char('\n') + QString::number(side);
    if (const auto it = coverCache.constFind(cacheKey); it != coverCache.cend())
        return *it;
    QPixmap image;
    // A cover from an outside album is a name inside its package, never a way out of it.
    const QString cover = record.location + QStringLiteral("/studio.data/size_thumbnail/") +
                          JpegFileName(record.cover);
    if (!record.cover.isEmpty() && IsSinglePathComponent(record.cover)) {
        PackageImageReader reader({record.location, cover});
        const QSize size = reader.size();
        // The scaled size must be set before read() to have any effect. At 1/8 a 160 x 120
        // thumbnail becomes 20 x 15, and a 400 x 3 one, whose height would round to 0, is held at
        // 50 x 1.
        if (size.isValid())
            reader.reader().setScaledSize((QSizeF(size) * scale).toSize().expandedTo(QSize(1, 1)));
        const QImage read = reader.read();
        if (!read.isNull())
            image = QPixmap::fromImage(read);
    }
    if (image.isNull())
        image = DataSourceListDomain::iconImageOfSize(side, side, record.location);
    // The fallback icon is cached too, so a cover that could not be read is not tried again at
    // each repaint.
    coverCache.insert(cacheKey, image);
    return image;
}

int DataSourceListResult::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_arrayListResult.size());
}

int DataSourceListResult::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DataSourceListResult::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _arrayListResult.size())
        return {};
    const GlobalSearchRecord &record = _arrayListResult[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ID:
            return index.row() + 1;
        case TITLE:
        case INFO:
            return record.title;
        case PHOTO:
            return record.photo;
        case MATCHED:
            // An empty list is a whole-album match, so a dash is shown where a 0 would read as no
            // match.
            return record.matched.isEmpty() ? QStringLiteral("-")
                                            : QString::number(record.matched.size());
        case LOCATION:
            return record.location;
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole) {
        switch (index.column()) {
        case GEOTAGGED:
            return record.geotagged.isEmpty() ? QVariant() : QVariant(_imageGMark);
        case TITLE:
            return coverImage(record, 1.0 / 8, 16);
        case INFO:
            return coverImage(record, 1.0 / 2, 64);
        default:
            return {};
        }
    }
    if (role == kInfoRole && index.column() == INFO)
        return record.location;
    if (role == Qt::ToolTipRole)
        return record.location;
    return {};
}

QVariant DataSourceListResult::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Follows the order of the Column enum, since section indexes it directly; a new column needs
    // its title at the same place.
    static const char *const titles[] = {
        "SearchColumnID",    "SearchColumnAlbum",     "SearchColumnPhotos", "SearchColumnMatched",
        "SearchColumnAlbum", "SearchColumnGeotagged", "SearchFolderPath"};
    return section >= 0 && section < ColumnCount ? LocalizedString(QLatin1String(titles[section]))
                                                 : QVariant();
}

Qt::ItemFlags DataSourceListResult::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
