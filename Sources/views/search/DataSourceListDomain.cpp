/*
 * Keeps the ordered list of search folders in memory, stores it in a property list file and serves
 * it to a table view. Loading is lazy: even const methods such as rowCount and data call
 * ensureLoaded, which is why the list is mutable. Drags leave through mimeData as row numbers plus
 * folder URLs. They come back through dropMimeData, which works out the target row, and
 * acceptDrop, which chooses between reordering and adding, saves, and answers with the row to
 * select.
 */
#include "views/search/DataSourceListDomain.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "store/CommonFunctions.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

DataSourceListDomain::DataSourceListDomain(QObject *parent, const QString &listFile)
    : QAbstractTableModel(parent),
      plistFile(listFile.isEmpty() ? GetUserDataPath() + QStringLiteral("/GlobalSearch.plist")
                                   : listFile)
{
}

void DataSourceListDomain::ensureLoaded() const
{
    if (loaded)
        return;
    // Set before the load and whatever its result, so a missing or unreadable file is tried once
    // and later calls keep the list in memory.
    loaded = true;
    loadGlobalSearchPlist(&_arrayListDomain, plistFile);
}

const QList<SearchFolderEntry> &DataSourceListDomain::entries()
{
    ensureLoaded();
    return _arrayListDomain;
}

// Replaces *list in full. The result tells whether the file parsed: a root that is not an array
// still gives true, with no entries taken from it.
bool DataSourceListDomain::loadGlobalSearchPlist(QList<SearchFolderEntry> *list,
                                                 const QString &path) const
{
    list->clear();
    bool read = false;
    if (QFileInfo::exists(path)) {
        if (const std::optional<PlistValue> root =
                PropertyList::readFile(path, nullptr, {InputLimits::kSettings})) {
            read = true;
            if (const PlistArray *array = root->array()) {
                for (const PlistValue &value : *array) {
                    const PlistDict *entry = value.dict();
                    const PlistValue *folder = entry ? entry->find(u"PATH") : nullptr;
                    // An entry without an absolute folder path cannot be searched.
                    if (!folder || !folder->isString() || !QDir::isAbsolutePath(folder->toString()))
                        continue;
                    // An entry without CHECK loads as unticked, although SearchFolderEntry itself
                    // defaults to ticked.
                    const PlistValue *check = entry->find(u"CHECK");
                    list->append({check && check->toBool(), folder->toString()});
                }
            }
        }
    }
    // The default applies whenever no usable entry was found, so a saved empty list also comes
    // back as the ticked Desktop, provided that folder exists.
    if (list->isEmpty()) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
            list->append({true, desktop});
    }
    return read;
}

bool DataSourceListDomain::saveGlobalSearchPlist(const QList<SearchFolderEntry> &list,
                                                 const QString &path) const
{
    PlistArray array;
    for (const SearchFolderEntry &entry : list) {
        PlistDict dict;
        dict.insert(QStringLiteral("CHECK"), PlistValue::fromBool(entry.check));
        dict.insert(QStringLiteral("PATH"), PlistValue(entry.path));
        array.append(PlistValue(std::move(dict)));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!PropertyList::writeFile(path, PlistValue(std::move(array)))) {
        SysLog(QStringLiteral("The search folder list could not be written to %1").arg(path));
        return false;
    }
    return true;
}

// Writes the whole list, so callers must have loaded or set it first; otherwise an empty list
// would replace the file's content.
void DataSourceListDomain::save()
{
    saveGlobalSearchPlist(_arrayListDomain, plistFile);
}

// Takes the place of a load: with loaded set, ensureLoaded will not overwrite this list from the
// file. The file itself is not written here.
void DataSourceListDomain::setListDomain(const QList<SearchFolderEntry> &list)
{
    beginResetModel();
    loaded = true;
    _arrayListDomain = list;
    endResetModel();
}

void DataSourceListDomain::addToListWithDomain(const SearchFolderEntry &entry)
{
    ensureLoaded();
    const bool known =
        std::any_of(_arrayListDomain.cbegin(), _arrayListDomain.cend(),
                    [&](const SearchFolderEntry &e) { return e.path == entry.path; });
    if (!known) {
        beginInsertRows({}, int(_arrayListDomain.size()), int(_arrayListDomain.size()));
        _arrayListDomain.append(entry);
        endInsertRows();
    }
    save();
}

void DataSourceListDomain::removeDomainFromListWithSelectedRow(int row)
{
    ensureLoaded();
    if (row < 0 || row >= _arrayListDomain.size())
        return;
    beginRemoveRows({}, row, row);
    _arrayListDomain.removeAt(row);
    endRemoveRows();
    save();
}

QStringList DataSourceListDomain::getListDomain()
{
    ensureLoaded();
    QStringList paths;
    for (const SearchFolderEntry &entry : _arrayListDomain) {
        if (entry.check)
            paths.append(entry.path);
    }
    return paths;
}

// Moves one entry and returns its new row, or -1 when either index is outside the list. It neither
// notifies views nor saves; acceptDrop wraps it in a model reset and a save.
int DataSourceListDomain::changeDomainListAtRow(int from, int to, DropOperation operation)
{
    const int count = int(_arrayListDomain.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return -1;
    // Moving up, On and Above give the same result: in A B C D, from 3 to 1 gives A D B C and
    // returns 1.
    if (from > to) {
        _arrayListDomain.move(from, to);
        return to;
    }
    if (from == to)
        return to;
    // Moving down onto a row puts the entry after it. From 0 to 2 in A B C D, the insert gives A B
    // C A D, then the removal leaves B C A D with A at row 2. The insert lies behind from, so from
    // still names the old copy.
    if (operation == DropOperation::On) {
        _arrayListDomain.insert(to + 1, _arrayListDomain[from]);
        _arrayListDomain.removeAt(from);
        return to;
    }
    // Moving down to above a row: 0 to 2 gives A B A C D, then B A C D, so A ends at to - 1, row
    // 1.
    if (to - from > 1) {
        _arrayListDomain.insert(to, _arrayListDomain[from]);
        _arrayListDomain.removeAt(from);
        return to - 1;
    }
    return from; // it already stands right above the target: it stays, and stays selected
}

// Returns -1 for a path already in the list. Otherwise row comes back unchanged, even when path is
// not a folder and nothing was appended; acceptDrop tells these cases apart by the list size.
int DataSourceListDomain::dragDomainListToRow(int row, const QString &path, DropOperation)
{
    for (const SearchFolderEntry &entry : _arrayListDomain) {
        if (entry.path == path)
            return -1;
    }
    if (QFileInfo(path).isDir())
        _arrayListDomain.append({true, path});
    return row;
}

std::optional<int> DataSourceListDomain::acceptDrop(const QMimeData *data, int row,
                                                    DropOperation operation)
{
    ensureLoaded();
    const int count = int(_arrayListDomain.size());
    // A drop below the last row arrives as row == count, which changeDomainListAtRow would refuse;
    // with 4 rows, 4 becomes 3.
    const int target = row >= count ? count - 1 : row;
    int answer = -1;
    const QString rowsType = QString::fromLatin1(kListDomainPboardType);
    beginResetModel();
    // Row numbers are tested before URLs because mimeData supplies both: taken as a URL, a dragged
    // row would be refused as a known path.
    if (data->hasFormat(rowsType)) {
        const std::optional<PlistValue> rows = PropertyList::parse(data->data(rowsType));
        const PlistArray *array = rows ? rows->array() : nullptr;
        if (array && !array->isEmpty())
            answer = changeDomainListAtRow(int(array->first().toInteger()), target, operation);
    } else if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile()) {
        const int before = count;
        // An appended folder lands at row count: with 3 entries it becomes row 3, which is then
        // the answer.
        answer = dragDomainListToRow(count, data->urls().first().toLocalFile(), operation);
        if (answer >= 0 && _arrayListDomain.size() == before)
            answer = -2; // taken, but nothing was added: no row to select
    } else {
        // This early exit must also close the reset begun above.
        endResetModel();
        return std::nullopt;
    }
    endResetModel();
    save();
    if (answer == -1)
        return std::nullopt;
    // -2 becomes -1 here, which tells the caller that the drop was taken without a row to select;
    // refusals have already left as nullopt.
    return answer < 0 ? -1 : answer;
}

QPixmap DataSourceListDomain::iconImageOfSize(int width, int height, const QString &path)
{
    // Icons come by kind (a folder, a package, a file type); a list of many albums asks for
    // the same few again and again.
    static QHash<QString, QPixmap> byKind;
    const QFileInfo info(path);
    // A folder Trip.album at 16 by 16 gives "dir album 16x16", so the first such path decides the
    // pixmap for later ones.
    const QString kind = QStringLiteral("%1 %2 %3x%4")
                             .arg(info.isDir() ? QStringLiteral("dir") : QStringLiteral("file"),
                                  info.suffix(), QString::number(width), QString::number(height));
    if (const auto known = byKind.constFind(kind); known != byKind.cend())
        return *known;
    QFileIconProvider provider;
    QIcon icon = provider.icon(info);
    if (icon.isNull()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName());
    }
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(width, height);
    if (pixmap.isNull())
        pixmap = QPixmap(Resources::path(QStringLiteral("images/FSIconImage-Default.png")));
    // The aspect ratio is kept, so one side may end smaller than asked: a 32x16 pixmap becomes
    // 16x8 in a 16x16 request.
    if (!pixmap.isNull() && (pixmap.width() != width || pixmap.height() != height))
        pixmap = pixmap.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    byKind.insert(kind, pixmap);
    return pixmap;
}

QString DataSourceListDomain::GetVolumeName(const QString &path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return {};
    return storage.name().isEmpty() ? storage.displayName() : storage.name();
}

int DataSourceListDomain::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    ensureLoaded();
    return int(_arrayListDomain.size());
}

int DataSourceListDomain::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DataSourceListDomain::data(const QModelIndex &index, int role) const
{
    ensureLoaded();
    if (!index.isValid() || index.row() >= _arrayListDomain.size())
        return {};
    const SearchFolderEntry &entry = _arrayListDomain[index.row()];
    switch (index.column()) {
    case CHECK:
        if (role == Qt::CheckStateRole)
            return entry.check ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return entry.check ? 1 : 0;
        return {};
    case NAME:
        if (role == Qt::DisplayRole) {
            const QString name = QFileInfo(entry.path).fileName();
            // fileName is empty for "/" and for a path ending in a slash; the whole path is shown
            // then.
            return name.isEmpty() ? entry.path : name;
        }
        if (role == Qt::DecorationRole)
            return iconImageOfSize(16, 16, entry.path);
        return {};
    default:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return entry.path;
        return {};
    }
}

bool DataSourceListDomain::setData(const QModelIndex &index, const QVariant &value, int role)
{
    ensureLoaded();
    if (!index.isValid() || index.column() != CHECK || index.row() >= _arrayListDomain.size())
        return false;
    // Compared with Qt::Checked because a check state is a number: a partial state, 1, counts as
    // unticked, where toBool would make it true.
    if (role == Qt::CheckStateRole)
        _arrayListDomain[index.row()].check = value.toInt() == Qt::Checked;
    else if (role == Qt::EditRole)
        _arrayListDomain[index.row()].check = value.toBool();
    else
        return false;
    save();
    emit dataChanged(index, index);
    return true;
}

QVariant DataSourceListDomain::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by section, so the order must follow the Column enum.
    static const char *const titles[] = {"", "SearchFolderName", "SearchFolderPath"};
    if (section == CHECK)
        return QString();
    return section > CHECK && section < ColumnCount
               ? LocalizedString(QLatin1String(titles[section]))
               : QVariant();
}

Qt::ItemFlags DataSourceListDomain::flags(const QModelIndex &index) const
{
    // An invalid index stands for the space outside the rows; drops must be allowed there so that
    // folders can be added and rows dropped between others.
    Qt::ItemFlags flags = Qt::ItemIsDropEnabled;
    if (!index.isValid())
        return flags;
    flags |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == CHECK)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QStringList DataSourceListDomain::mimeTypes() const
{
    return {QString::fromLatin1(kListDomainPboardType), QStringLiteral("text/uri-list")};
}

QMimeData *DataSourceListDomain::mimeData(const QModelIndexList &indexes) const
{
    PlistArray rows;
    QList<QUrl> urls;
    QList<int> seen;
    for (const QModelIndex &index : indexes) {
        // A selected row can arrive as one index per column; seen reduces three cells of row 2 to
        // a single 2.
        if (!index.isValid() || seen.contains(index.row()))
            continue;
        seen.append(index.row());
        rows.append(PlistValue::fromInteger(index.row()));
        urls.append(QUrl::fromLocalFile(_arrayListDomain.value(index.row()).path));
    }
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kListDomainPboardType),
                  PropertyList::toXml(PlistValue(std::move(rows))));
    data->setUrls(urls);
    return data;
}

Qt::DropActions DataSourceListDomain::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

Qt::DropActions DataSourceListDomain::supportedDragActions() const
{
    // A copy, so that the view never removes the dragged row: the drop has moved it already.
    return Qt::CopyAction;
}

bool DataSourceListDomain::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                           const QModelIndex &) const
{
    // Checks the formats alone; the content is judged by acceptDrop at the drop.
    return data && (data->hasFormat(QString::fromLatin1(kListDomainPboardType)) || data->hasUrls());
}

bool DataSourceListDomain::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                        const QModelIndex &parent)
{
    // Qt names a drop on a row by its parent index, a drop between rows by the row below.
    ensureLoaded();
    const bool on = row < 0 && parent.isValid();
    // A drop on row 2 arrives as row -1 with parent row 2 and gives target 2 with On. The gap
    // above row 2 arrives as row 2 and gives Above. Empty space has row -1 and no parent, so the
    // target is the list size.
    const int target = on ? parent.row() : (row < 0 ? int(_arrayListDomain.size()) : row);
    const std::optional<int> selected =
        acceptDrop(data, target, on ? DropOperation::On : DropOperation::Above);
    if (!selected)
        return false;
    // Sent after acceptDrop has ended the model reset, because a reset clears the view's
    // selection.
    emit rowSelectionRequested(*selected);
    return true;
}
