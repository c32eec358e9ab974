// The drawer's Info outline: the current item's facts grouped by its data type, each row a
// key's display name and the value formatted for reading. Camera facts, the capture time, the
// coordinates, elevation, heading and the file name can be edited; an edit is checked,
// stored in the data list's own format and passed on to the geotag badge and the web map.
// Holds nothing of its own: every answer is computed from the album when the view asks.
// Owned by the Info pane; main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QString>

// What the list reads and changes of its album.
class InfoListAlbum
{
public:
    virtual ~InfoListAlbum() = default;
    // 1 photo (also without a current item), 2 RAW, 3 video, 4 panorama, 5 stereo.
    virtual int dataTypeOfCurrentItem() const = 0;
    // The current item's value of a key; "" without a current item.
    virtual QString currentValue(const QString &key) const = 0;
    // Writes a key of the current item and marks the album changed; nothing without one.
    virtual void setCurrentValue(const QString &key, const QString &value) = 0;
    // Renames the current item's files (each keeps its extension); false when nothing moved.
    virtual bool renameCurrentFile(const QString &name) = 0;
    // After a rename: the browser shows the new name where it draws file names.
    virtual void fileRenamed() = 0;
    // The thumbnail browser's geotag badge of the current item, redrawn at once.
    virtual void setGeoBadge(bool located) = 0;
    // Places the current item's web map marker again.
    virtual void updateMarker() = 0;
    virtual void beep() = 0;
};

class DataSourceInfoList : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColumnKey = 0, ColumnValue = 1 };
    explicit DataSourceInfoList(InfoListAlbum &album, QObject *parent = nullptr);

    // The group items, "$BasicInfo" ...
    static QString getItemBasicInfo();
    static QString getItemPhotoInfo();
    static QString getItemTimeLocation();
    static QString getItemCameraRaw();
    static QString getItemVideo();
    static QString getItemPanorama();
    static QString getItemStereo();
    // The index of a group shown now (invalid when the data type has none).
    QModelIndex indexOfGroup(const QString &group) const;
    // The outline item (a group name or a row key) at an index; "" for the root.
    QString itemAt(const QModelIndex &index) const;
    // The index of a row key inside a group shown now.
    QModelIndex indexOfRow(const QString &group, const QString &key, int column) const;
    // Reloads every row (the current item or its type changed).
    void reload();

    // The value column's text of a row key for the current item.
    QString objectValue(const QString &key) const;
    // An edit committed in the value column.
    void setObjectValue(const QString &key, const QString &text);

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void setCoordinate(const QString &key, const QString &text, double limit);
    InfoListAlbum &album;
};
