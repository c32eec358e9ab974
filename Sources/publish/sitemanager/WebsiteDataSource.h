// The album table of the website manager: its rows are the site's albums in the site's
// order, its columns the record keys (ID, DATA, VIEW, CATEGORY, HIDDEN); cells are never
// edited in place, and a row dragged onto or between rows moves that album. Owned by the
// manager window; main thread only.
#pragma once

#include "publish/sitemanager/SiteManagerData.h"

#include <QAbstractTableModel>
#include <functional>

class WebsiteDataSource : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr const char *kPboardType = "application/x-ovs-sitemanager-album-id";
    static const QStringList &columnKeys();

    explicit WebsiteDataSource(QObject *parent = nullptr);

    void setAlbumTable(const QList<SiteAlbum> &table);
    const QList<SiteAlbum> &albumTable() const { return _arrayAlbum; }
    QList<SiteAlbum> &albumTableForEditing() { return _arrayAlbum; }
    // Called with the row to select after a drop moved an album (0 when nothing moved but the
    // drop was taken).
    void setDropHandler(std::function<void(int row)> handler) { dropped = std::move(handler); }

    // The drop as the table gives it: onto the row (onRow) or above it. Clamps the target,
    // moves the album at source; false when it is refused (an album dropped on itself).
    bool acceptDrop(int source, int target, bool onRow);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    QList<SiteAlbum> _arrayAlbum;
    std::function<void(int)> dropped;
};
