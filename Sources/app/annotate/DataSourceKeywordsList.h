// The drawer's keyword table: the album's 50 keyword slots, each row a check box telling
// whether all, some or none of the items a command applies to carry the keyword, and its text.
// Ticking adds or removes the keyword, editing renames it in every item, rows reorder by
// dragging and dropped text becomes a slot. The check states are computed once per
// refresh(). A Qt child of its table's window; main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QList>

class OVSDocument;

class DataSourceKeywordsList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColumnCheck = 0, ColumnKeyword = 1 };
    static constexpr const char *kRowsMimeType = "application/x-orvo-keyword-rows";

    DataSourceKeywordsList(OVSDocument &document, QObject *parent);

    // Reads the slots and the check states again.
    void refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // The row a drop left the keyword in, to be selected alone.
    void droppedAt(int row);

private:
    OVSDocument &document;
    QList<int> states;
};
