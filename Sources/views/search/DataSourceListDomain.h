// DataSourceListDomain: the global search's list of folders to search, each ticked or not,
// kept in GlobalSearch.plist in the user data folder (read once when first needed, written
// whole after every change). The model of the folder list's table (columns CHECK, NAME and
// the path); rows are reordered by dragging and folders added by dropping them. Owned by the
// global search window; main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

struct SearchFolderEntry
{
    bool check = true; // CHECK: takes part in searches
    QString path;      // PATH: absolute
    bool operator==(const SearchFolderEntry &) const = default;
};

class DataSourceListDomain : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { CHECK, NAME, PATH, ColumnCount };
    enum class DropOperation { On, Above };
    static constexpr const char *kListDomainPboardType = "application/x-ovs-list-domain";

    // listFile: GlobalSearch.plist in the user data folder unless given.
    explicit DataSourceListDomain(QObject *parent = nullptr, const QString &listFile = {});

    QString listFile() const { return plistFile; }
    const QList<SearchFolderEntry> &entries();
    void setListDomain(const QList<SearchFolderEntry> &list);
    // Appends unless an entry has the same path; saves the file.
    void addToListWithDomain(const SearchFolderEntry &entry);
    // Nothing for a row outside the list.
    void removeDomainFromListWithSelectedRow(int row);
    // The paths of the ticked entries, in list order.
    QStringList getListDomain();

    // Drops: a reordering of rows or a folder from the file manager. Returns the row to select
    // (-1: none), or nullopt when the drop is refused.
    std::optional<int> acceptDrop(const QMimeData *data, int row, DropOperation operation);
    int changeDomainListAtRow(int from, int to, DropOperation operation);
    int dragDomainListToRow(int row, const QString &path, DropOperation operation);

    bool saveGlobalSearchPlist(const QList<SearchFolderEntry> &list, const QString &path) const;
    // False when the file could not be read as a property list (the Desktop default does not
    // count as read).
    bool loadGlobalSearchPlist(QList<SearchFolderEntry> *list, const QString &path) const;

    static QPixmap iconImageOfSize(int width, int height, const QString &path);
    // The name of the volume that holds the path; empty when it cannot be resolved.
    static QString GetVolumeName(const QString &path);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // A drop asks the table to select this row.
    void rowSelectionRequested(int row);

private:
    void ensureLoaded() const;
    void save();

    QString plistFile;
    mutable QList<SearchFolderEntry> _arrayListDomain;
    mutable bool loaded = false;
};
