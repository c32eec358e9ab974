/*
 * Presents the document's keyword slots as a two-column table and turns edits and drops into
 * changes of the slots and the items. Texts are read from the document at each call, while the
 * check states are a copy made by refresh(), so a change of slots, items or selection has to be
 * followed by refresh(). Edits and drops that succeed mark the document changed and then refresh.
 * The work on keywords is done by KeywordOperations, whose states 1, 0 and -1 stand for all, none
 * and some.
 */
#include "app/annotate/DataSourceKeywordsList.h"

#include "app/annotate/KeywordOperations.h"
#include "app/document/KeywordSlots.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QCborArray>
#include <QCborValue>
#include <QMimeData>

DataSourceKeywordsList::DataSourceKeywordsList(OVSDocument &document, QObject *parent)
    : QAbstractTableModel(parent), document(document)
{
    refresh();
}

void DataSourceKeywordsList::refresh()
{
    // A full reset, since one edit can change the state of several rows.
    beginResetModel();
    states = document.dataListHandle()
                 ? KeywordOperations::checkStates(*document.dataListHandle(), document.keywords(),
                                                  document.getSelectedItems())
                 : QList<int>(KeywordSlots::kCount, 0);
    endResetModel();
}

int DataSourceKeywordsList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : KeywordSlots::kCount;
}

int DataSourceKeywordsList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant DataSourceKeywordsList::data(const QModelIndex &index, int role) const
{
    const QStringList &slotList = document.keywords();
    // The row count is fixed, so a shorter slot list leaves rows with nothing to return.
    if (!index.isValid() || index.row() >= slotList.size())
        return {};
    if (index.column() == ColumnCheck && role == Qt::CheckStateRole) {
        const int state = index.row() < states.size() ? states.at(index.row()) : 0;
        return state == 1 ? Qt::Checked : state == -1 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    if (index.column() == ColumnKeyword && (role == Qt::DisplayRole || role == Qt::EditRole))
        return slotList.at(index.row());
    return {};
}

QVariant DataSourceKeywordsList::headerData(int section, Qt::Orientation orientation,
                                            int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == ColumnKeyword ? LocalizedString(QStringLiteral("Keywords")) : QString();
}

Qt::ItemFlags DataSourceKeywordsList::flags(const QModelIndex &index) const
{
    // The invalid index is the area outside the rows; letting it take drops is what allows a drop
    // between rows or below the last.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // An empty slot has nothing to tick, so its box is disabled, but its text stays editable so
    // that the slot can be filled.
    const bool used = !document.keywords().value(index.row()).isEmpty();
    if (index.column() == ColumnCheck) {
        flags |= Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate;
        if (!used)
            flags &= ~Qt::ItemIsEnabled;
    } else {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool DataSourceKeywordsList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || document.isBusyNow() || !document.dataListHandle())
        return false;
    DataListHandle &list = *document.dataListHandle();
    QStringList &slotList = document.keywords();
    const int row = index.row();
    if (index.column() == ColumnCheck && role == Qt::CheckStateRole) {
        const auto check = Qt::CheckState(value.toInt());
        // With user tristate, Qt's click cycle goes from unchecked to partially checked, which
        // gives -1. setKeyword() adds the keyword for -1 as for 1, so that first click still adds
        // it, and refresh() then reads the real state.
        const int state = check == Qt::Checked ? 1 : check == Qt::PartiallyChecked ? -1 : 0;
        KeywordOperations::setKeyword(list, slotList.at(row), state, document.getSelectedItems());
    } else if (index.column() == ColumnKeyword && role == Qt::EditRole) {
        const QString typed = value.toString();
        // A copy, because the slot is overwritten before the items are renamed from the old text.
        const QString old = slotList.at(row);
        if (!typed.isEmpty() && !KeywordOperations::isValidKeyword(typed)) {
            QApplication::beep();
            return false;
        }
        if (typed != old) {
            slotList[row] = typed;
            // An empty new text gets here too: updateKeyword() then takes the keyword out of the
            // items. A slot that was empty has nothing to rename.
            if (!old.isEmpty())
                KeywordOperations::updateKeyword(list, old, typed);
        }
    } else {
        return false;
    }
    document.updateChangeCount(OVSDocument::ChangeDone);
    refresh();
    return true;
}

QStringList DataSourceKeywordsList::mimeTypes() const
{
    return {QLatin1String(kRowsMimeType), QStringLiteral("text/plain")};
}

QMimeData *DataSourceKeywordsList::mimeData(const QModelIndexList &indexes) const
{
    QCborArray rows;
    QList<int> seen;
    // A selected row can give an index for both of its columns, so rows already seen are left out.
    for (const QModelIndex &index : indexes)
        if (!seen.contains(index.row())) {
            seen.append(index.row());
            rows.append(index.row());
        }
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kRowsMimeType), QCborValue(rows).toCbor());
    if (!seen.isEmpty())
        mime->setText(document.keywords().value(seen.first()));
    return mime;
}

Qt::DropActions DataSourceKeywordsList::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool DataSourceKeywordsList::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                             const QModelIndex &) const
{
    return data && (data->hasFormat(QLatin1String(kRowsMimeType)) || data->hasText());
}

bool DataSourceKeywordsList::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent)
{
    if (!data || document.isBusyNow())
        return false;
    QStringList &slotList = document.keywords();
    const bool onRow = row < 0 && parent.isValid();
    // Qt gives row -1 with a valid parent for a drop on a row, and -1 with an invalid one for a
    // drop outside the rows, which goes to the end. Otherwise row is the one to insert before.
    int target = onRow ? parent.row() : row < 0 ? KeywordSlots::kCount : row;
    target = std::clamp(target, 0, int(KeywordSlots::kCount));
    std::optional<int> result;
    if (data->hasFormat(QLatin1String(kRowsMimeType))) {
        const QCborArray rows =
            QCborValue::fromCbor(data->data(QLatin1String(kRowsMimeType))).toArray();
        if (rows.isEmpty())
            return false;
        result =
            KeywordOperations::moveSlot(slotList, int(rows.first().toInteger()), target, onRow);
    } else if (data->hasText()) {
        const QString text = data->text();
        if (!KeywordOperations::isValidKeyword(text)) {
            QApplication::beep();
            return false;
        }
        result = KeywordOperations::dropText(slotList, text, target);
    }
    if (result)
        document.updateChangeCount(OVSDocument::ChangeDone);
    refresh();
    if (!result)
        return false;
    // Sent after the reset, which would otherwise clear the selection the receiver makes.
    emit droppedAt(*result);
    return true;
}
