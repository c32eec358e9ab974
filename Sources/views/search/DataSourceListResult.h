// DataSourceListResult: the global search's result records, one per matched album in the
// order the albums matched, and the model of both result tables: the list (ID, INFO, PHOTO,
// MATCHED) and the map list (TITLE, GEOTAGGED). A second result for the same package adds
// its item IDs to the first. Selecting a row in one table selects it in the other and shows
// the album's locations as pins on the world map. Owned by the global search window; main
// thread only.
#pragma once

#include "views/search/GlobalSearchJob.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>

class EarthMapView;
class QLabel;
class QTableView;

class DataSourceListResult : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ID, INFO, PHOTO, MATCHED, TITLE, GEOTAGGED, LOCATION, ColumnCount };
    static constexpr int kInfoRole = Qt::UserRole + 1;

    explicit DataSourceListResult(QObject *parent = nullptr);

    // Loads the geotag mark.
    void awakeFromNib();
    // The two tables, the world map and the two labels the selection shows; each may be null.
    void connectViews(QTableView *list, QTableView *map, EarthMapView *earthMap,
                      QLabel *foundGeotagged, QLabel *notFoundGeotagged);

    const QList<GlobalSearchRecord> &listResult() const { return _arrayListResult; }
    void setListResult(const QList<GlobalSearchRecord> &records);
    // Returns the record's row.
    int addToListWithResult(const GlobalSearchRecord &record);
    int isAddedResult(const GlobalSearchRecord &record) const;
    void modifyResult(const GlobalSearchRecord &record, int row);
    bool isAlbumMatched(const QString &path) const;
    int getPhotosCountInAlbum(const QString &path) const;
    std::optional<QList<int>> getMatchedPhotosInAlbum(const QString &path) const;
    QString getMatchedLocationByIndex(int row) const;

    // Mirrors the selection into the other table and shows the row's pins.
    void tableViewShouldSelectRow(QTableView *table, int row);

    // The cover's thumbnail scaled by the column's factor, else the package icon at the side.
    QPixmap coverImage(const GlobalSearchRecord &record, double scale, int side) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<GlobalSearchRecord> _arrayListResult;
    QPixmap _imageGMark;
    QPointer<QTableView> listTable, mapTable;
    QPointer<EarthMapView> earthMapView;
    QPointer<QLabel> labelFoundGeotaggedItems, labelNotFoundGeotaggedItems;
    bool mirroring = false;
    mutable QHash<QString, QPixmap> coverCache; // by location and size
};
