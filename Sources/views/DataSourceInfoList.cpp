/*
 * Presents the album's current item as a two-level tree, groups at the top and their rows beneath,
 * in two columns. Fixed tables give the rows of a group, and the item's data type picks which
 * groups appear and in what order. index() packs group and row into the internal id, and parent()
 * and itemAt() unpack it, so there are no node objects. For display, data() turns an index into a
 * key and objectValue() formats its value; an edit runs from setData() through setObjectValue()
 * into the album. A change of item or type needs reload().
 */
#include "views/DataSourceInfoList.h"

#include "platform/Resources.h"
#include "store/CommonFunctions.h"

#include <QDateTime>
#include <QLocale>
#include <array>
#include <cmath>
#include <span>

namespace {

// These numbers index kGroups and are part of the internal ids, so the order here must match the
// order of that table. The order on screen comes from groupsOf() instead.
enum Group { BasicInfo, PhotoInfo, TimeLocation, CameraRaw, Video, Panorama, Stereo, GroupCount };

struct GroupRows
{
    const char *name;
    std::span<const char *const> rows;
};

// Row texts serve both as album keys and, through LocalizedString, as display names. A row's
// position becomes part of its internal id, so a table must stay below 100 rows.
constexpr const char *kBasicRows[] = {"ID",     "File",   "Size",    "Width",
                                      "Height", "Pixels", "Modified"};
constexpr const char *kPhotoRows[] = {"CameraMaker",   "CameraModel",  "Aperture", "FocalLength",
                                      "FocusDistance", "ShutterSpeed", "ISOSpeed", "Flash"};
constexpr const char *kTimeLocationRows[] = {"CaptureDate", "Longitude", "Latitude", "Elevation",
                                             "Heading"};
constexpr const char *kRawRows[] = {"RawFile", "RawSize"};
// CameraMaker and CameraModel stand here as well as in the photo table, so a key alone does not
// identify a row; indexOfRow() takes the group too.
constexpr const char *kVideoRows[] = {"VideoFile",
                                      "VideoSize",
                                      "CameraMaker",
                                      "CameraModel",
                                      "VideoAspectRatio",
                                      "VideoWidth",
                                      "VideoHeight",
                                      "VideoDuration",
                                      "VideoSelectionDuration",
                                      "VideoSelectionBeginning",
                                      "VideoSelectionEnd"};
constexpr const char *kPanoramaRows[] = {"PanoramaDegrees"};
constexpr const char *kStereoRows[] = {"StereoFile", "StereoSize"};

// The leading "$" tells group names from row keys: objectValue() tests for it to leave a group's
// value column blank.
constexpr std::array<GroupRows, GroupCount> kGroups = {{
    {"$BasicInfo", kBasicRows},
    {"$PhotoInfo", kPhotoRows},
    {"$TimeLocation", kTimeLocationRows},
    {"$CameraRaw", kRawRows},
    {"$Video", kVideoRows},
    {"$Panorama", kPanoramaRows},
    {"$Stereo", kStereoRows},
}};

// The groups shown for data types 1 to 5, in order.
std::span<const Group> groupsOf(int dataType)
{
    // The arrays are static because the returned span only points at them and must outlive the
    // call.
    static constexpr Group photo[] = {BasicInfo, PhotoInfo, TimeLocation};
    static constexpr Group raw[] = {BasicInfo, CameraRaw, PhotoInfo, TimeLocation};
    static constexpr Group video[] = {BasicInfo, Video, TimeLocation};
    static constexpr Group panorama[] = {BasicInfo, PhotoInfo, TimeLocation, Panorama};
    static constexpr Group stereo[] = {BasicInfo, Stereo, PhotoInfo, TimeLocation};
    switch (dataType) {
    case 1:
        return photo;
    case 2:
        return raw;
    case 3:
        return video;
    case 4:
        return panorama;
    case 5:
        return stereo;
    // An unknown data type gives no groups, and so an empty outline.
    default:
        return {};
    }
}

// Internal ids: a group is its number + 1, a row (group + 1) * 100 + its row.
constexpr quintptr kRowBase = 100;
// Group ids run from 1 to 7, below the smallest row id, 100. Zero is neither and marks no item.
bool isGroupId(quintptr id)
{
    return id > 0 && id < kRowBase;
}
// Works for both kinds of id. Video is group 4, so its own id is 5 and its row 5, VideoWidth, has
// id 505: 5 - 1 and 505 / 100 - 1 both give 4. The id must not be 0.
Group groupOfId(quintptr id)
{
    return Group(isGroupId(id) ? id - 1 : id / kRowBase - 1);
}

// A stored value read as a number: our own "%.6f" and "%.1f" texts, anything else 0.
double storedNumber(const QString &text)
{
    bool ok = false;
    // The C locale keeps the decimal point fixed whatever the user's locale is. Infinities and NaN
    // count as 0, which keeps them out of the integer conversions that follow.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0;
}

long long storedInteger(const QString &text)
{
    return static_cast<long long>(std::trunc(storedNumber(text)));
}

// Typed text that is wholly a number, its decimal mark a point or a comma; nullopt otherwise.
std::optional<double> typedNumber(const QString &text)
{
    // A single comma with no point beside it is taken as the decimal mark, so "12,5" reads as
    // 12.5. Unlike storedNumber(), a failure stays distinct from a typed 0, so callers can keep
    // the old value.
    QString number = text.trimmed();
    if (number.count(QLatin1Char(',')) == 1 && !number.contains(QLatin1Char('.')))
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString durationText(double seconds)
{
    // Zero also stands for a missing or unreadable value, so it shows as blank rather than as a
    // duration. Fractions are cut: 7.9 seconds is passed on as 7.
    if (seconds <= 0)
        return QString();
    return GetDurationShortString(int(std::trunc(seconds)));
}

bool isOneOf(const QString &key, std::initializer_list<const char *> keys)
{
    for (const char *candidate : keys)
        if (key == QLatin1String(candidate))
            return true;
    return false;
}

} // namespace

DataSourceInfoList::DataSourceInfoList(InfoListAlbum &album, QObject *parent)
    : QAbstractItemModel(parent), album(album)
{
}

QString DataSourceInfoList::getItemBasicInfo()
{
    return QLatin1String(kGroups[BasicInfo].name);
}
QString DataSourceInfoList::getItemPhotoInfo()
{
    return QLatin1String(kGroups[PhotoInfo].name);
}
QString DataSourceInfoList::getItemTimeLocation()
{
    return QLatin1String(kGroups[TimeLocation].name);
}
QString DataSourceInfoList::getItemCameraRaw()
{
    return QLatin1String(kGroups[CameraRaw].name);
}
QString DataSourceInfoList::getItemVideo()
{
    return QLatin1String(kGroups[Video].name);
}
QString DataSourceInfoList::getItemPanorama()
{
    return QLatin1String(kGroups[Panorama].name);
}
QString DataSourceInfoList::getItemStereo()
{
    return QLatin1String(kGroups[Stereo].name);
}

void DataSourceInfoList::reload()
{
    // There is no cached data to refresh; the reset makes attached views drop their old indexes
    // and ask again, which is needed because another data type can have other groups and rows.
    beginResetModel();
    endResetModel();
}

QModelIndex DataSourceInfoList::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > ColumnValue)
        return {};
    if (!parent.isValid()) {
        // The position among the shown groups is not the group's number: row 1 of a RAW item is
        // CameraRaw, number 3, so its id is 4.
        const std::span<const Group> groups = groupsOf(album.dataTypeOfCurrentItem());
        if (row >= int(groups.size()))
            return {};
        return createIndex(row, column, quintptr(groups[row] + 1));
    }
    // Only two levels exist: a row has no children, and a group's children hang under its first
    // column, as Qt expects of tree models.
    if (!isGroupId(parent.internalId()) || parent.column() != 0)
        return {};
    const Group group = groupOfId(parent.internalId());
    if (row >= int(kGroups[group].rows.size()))
        return {};
    return createIndex(row, column, quintptr((group + 1) * kRowBase + row));
}

// Finds the group's present position by search, since it differs with the data type: TimeLocation
// is at row 2 for a photo and row 3 for a RAW item. A group the current type does not show gives
// an invalid index.
QModelIndex DataSourceInfoList::parent(const QModelIndex &child) const
{
    if (!child.isValid() || isGroupId(child.internalId()))
        return {};
    const Group group = groupOfId(child.internalId());
    const std::span<const Group> groups = groupsOf(album.dataTypeOfCurrentItem());
    for (size_t row = 0; row < groups.size(); ++row)
        if (groups[row] == group)
            return createIndex(int(row), 0, quintptr(group + 1));
    return {};
}

// The root counts the groups of the current type and a group counts its table's rows. Rows, and
// cells outside the first column, have no children.
int DataSourceInfoList::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(groupsOf(album.dataTypeOfCurrentItem()).size());
    if (parent.column() != 0 || !isGroupId(parent.internalId()))
        return 0;
    return int(kGroups[groupOfId(parent.internalId())].rows.size());
}

int DataSourceInfoList::columnCount(const QModelIndex &) const
{
    return 2;
}

QString DataSourceInfoList::itemAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    const quintptr id = index.internalId();
    const Group group = groupOfId(id);
    if (isGroupId(id))
        return QLatin1String(kGroups[group].name);
    // The remainder is the row inside the group: 505 % 100 is 5, VideoWidth.
    return QLatin1String(kGroups[group].rows[id % kRowBase]);
}

QModelIndex DataSourceInfoList::indexOfGroup(const QString &name) const
{
    const std::span<const Group> groups = groupsOf(album.dataTypeOfCurrentItem());
    for (size_t row = 0; row < groups.size(); ++row)
        if (name == QLatin1String(kGroups[groups[row]].name))
            return index(int(row), 0);
    return {};
}

QModelIndex DataSourceInfoList::indexOfRow(const QString &group, const QString &key,
                                           int column) const
{
    // For a group not shown now the parent is invalid and the loop runs over the groups
    // themselves; their "$" names match no row key, so the result is invalid too.
    const QModelIndex parent = indexOfGroup(group);
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex candidate = index(row, column, parent);
        if (itemAt(candidate) == key)
            return candidate;
    }
    return {};
}

// Formats by key: sizes, pixel count, durations and aspect ratio are computed, and other keys show
// the stored text as it is. Missing numbers read as 0.
QString DataSourceInfoList::objectValue(const QString &key) const
{
    if (key.startsWith(QLatin1Char('$')))
        return QString();
    if (isOneOf(key, {"Size", "RawSize", "VideoSize", "StereoSize"}))
        return GetStringWithBytes(storedInteger(album.currentValue(key)));
    if (key == QLatin1String("Pixels")) {
        // 64 bits: a 100000 x 50000 panorama overflows 32.
        const long long pixels = storedInteger(album.currentValue(QStringLiteral("Width"))) *
                                 storedInteger(album.currentValue(QStringLiteral("Height")));
        return GetStringWithBytes(pixels);
    }
    if (isOneOf(key, {"VideoDuration", "VideoSelectionBeginning", "VideoSelectionEnd"}))
        return durationText(storedNumber(album.currentValue(key)));
    // Computed from the two ends rather than read from a key of its own. From 2.5 to 10 is 7.5
    // seconds, passed on as 7; an end at or before the beginning shows blank.
    if (key == QLatin1String("VideoSelectionDuration"))
        return durationText(
            storedNumber(album.currentValue(QStringLiteral("VideoSelectionEnd"))) -
            storedNumber(album.currentValue(QStringLiteral("VideoSelectionBeginning"))));
    if (key == QLatin1String("VideoAspectRatio")) {
        const double w = storedNumber(album.currentValue(QStringLiteral("VideoWidth")));
        const double h = storedNumber(album.currentValue(QStringLiteral("VideoHeight")));
        if (w <= 0 || h <= 0)
            return QString();
        // The tolerance lets slightly odd frame sizes match: 1920 x 1080 gives 1.778 and 640 x 480
        // gives 1.333, within 0.1 of 1.3. A ratio of 1.5 is near neither and shows blank.
        const double ratio = w / h;
        if (std::abs(ratio - 1.778) < 0.1)
            return QStringLiteral("16:9");
        if (std::abs(ratio - 1.3) < 0.1)
            return QStringLiteral("4:3");
        return QString();
    }
    return album.currentValue(key);
}

// Empty text clears the coordinate, and a number from -limit to limit, ends included, is stored
// with six decimals. Anything else leaves the old value in place.
void DataSourceInfoList::setCoordinate(const QString &key, const QString &text, double limit)
{
    if (text.isEmpty()) {
        album.setCurrentValue(key, QString());
    } else if (const std::optional<double> value = typedNumber(text);
               value && *value >= -limit && *value <= limit) {
        album.setCurrentValue(key, fixed(*value, 6));
    }
    // Read back from the album rather than from the typed text, so the badge reflects both
    // coordinates as they now stand, also after a refused entry.
    const double lon = storedNumber(album.currentValue(QStringLiteral("Longitude")));
    const double lat = storedNumber(album.currentValue(QStringLiteral("Latitude")));
    album.setGeoBadge(lon != 0 && lat != 0);
    album.updateMarker();
}

// Checks an edit by its key and stores it in a fixed format. Refused input leaves the stored value
// alone, and keys without a branch, such as Size, are ignored. Camera facts are free text and are
// stored unchecked.
void DataSourceInfoList::setObjectValue(const QString &key, const QString &text)
{
    if (isOneOf(key, {"CameraMaker", "CameraModel", "Aperture", "FocalLength", "FocusDistance",
                      "ShutterSpeed", "ISOSpeed", "Flash"})) {
        album.setCurrentValue(key, text);
    } else if (key == QLatin1String("File")) {
        // When nothing was renamed, the beep is the only effect; the browser and the marker are
        // told only after a successful rename.
        if (!album.renameCurrentFile(text)) {
            album.beep();
            return;
        }
        album.fileRenamed();
        album.updateMarker();
    } else if (key == QLatin1String("CaptureDate")) {
        // A wall-clock time: read and written without a zone, so that no summer-time gap of
        // the computer's zone can refuse or move it.
        const QStringList parts = text.simplified().split(QLatin1Char(' '));
        // simplified() has already reduced runs of spaces to one, so a valid entry gives exactly a
        // date and a time. Single digits are accepted and padded when stored: 7:4:9 becomes
        // 07:04:09.
        if (parts.size() != 2)
            return;
        const QDate day = QDate::fromString(parts[0], QStringLiteral("yyyy-M-d"));
        const QTime time = QTime::fromString(parts[1], QStringLiteral("H:m:s"));
        if (!day.isValid() || !time.isValid())
            return;
        album.setCurrentValue(key, day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                                       time.toString(QStringLiteral("HH:mm:ss")));
    } else if (key == QLatin1String("Longitude")) {
        setCoordinate(key, text, 180);
    } else if (key == QLatin1String("Latitude")) {
        setCoordinate(key, text, 90);
    } else if (key == QLatin1String("Elevation")) {
        if (text.isEmpty())
            album.setCurrentValue(key, QString());
        else if (const std::optional<double> value = typedNumber(text))
            album.setCurrentValue(key, fixed(*value, 1));
    } else if (key == QLatin1String("Heading")) {
        // Both 0 and 360 are accepted and kept as typed, with one decimal. The marker is placed
        // again even if the entry was refused.
        if (text.isEmpty())
            album.setCurrentValue(key, QString());
        else if (const std::optional<double> value = typedNumber(text);
                 value && *value >= 0 && *value <= 360)
            album.setCurrentValue(key, fixed(*value, 1));
        album.updateMarker();
    }
}

QVariant DataSourceInfoList::data(const QModelIndex &index, int role) const
{
    // Both roles give the same text, so an editor opens with the formatted value that the cell
    // shows.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QString item = itemAt(index);
    if (index.column() == ColumnKey)
        return LocalizedString(item);
    return objectValue(item);
}

bool DataSourceInfoList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Group lines and the key column cannot be edited. For other cells the result is true even if
    // setObjectValue() refused the text; the signal then makes the view show the stored value
    // again.
    if (!index.isValid() || role != Qt::EditRole || index.column() != ColumnValue ||
        isGroupId(index.internalId()))
        return false;
    setObjectValue(itemAt(index), value.toString());
    // The stored value may read differently from what was typed (or stay as it was).
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags DataSourceInfoList::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColumnValue && !isGroupId(index.internalId()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant DataSourceInfoList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return LocalizedString(section == ColumnKey ? QStringLiteral("InfoKey")
                                                : QStringLiteral("InfoValue"));
}
