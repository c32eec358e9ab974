#include "views/search/GlobalSearchMatcher.h"

#include "store/DataListHandle.h"
#include "store/GPSDistance.h"

#include <charconv>
#include <cmath>

namespace {

bool needsNormalizing(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return true;
    }
    return false;
}

QString composed(const QString &text)
{
    return needsNormalizing(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

} // namespace

AlbumSnapshot AlbumSnapshot::fromDataList(const DataListHandle &dataList, bool withItems)
{
    AlbumSnapshot album;
    album.title = dataList.getHead(QStringLiteral("Title"));
    album.description = dataList.getHead(QStringLiteral("Description"));
    album.coverFile = dataList.getHead(QStringLiteral("CoverFile"));
    album.itemCount = dataList.getItemCount();
    album.firstItemFile = dataList.getItemByID(QStringLiteral("File"), 1);
    if (!withItems)
        return album;
    album.items.reserve(album.itemCount);
    for (int id = 1; id <= album.itemCount; ++id) {
        Item item;
        if (const PlistDict *dict = dataList.getItemByID(id)) {
            item.keywords = dict->string(u"Keywords");
            item.description = dict->string(u"Description");
            item.file = dict->string(u"File");
            item.captureDate = dict->string(u"CaptureDate");
            item.longitude = dict->string(u"Longitude");
            item.latitude = dict->string(u"Latitude");
        }
        album.items.append(std::move(item));
    }
    return album;
}

GlobalSearchMatcher::GlobalSearchMatcher(const GlobalSearchQuery &query)
    : q(query), foldedText(composed(query.text))
{
    begin = CaptureDayOf(q.beginDay).value_or(CaptureDay{});
    end = CaptureDayOf(q.endDay).value_or(CaptureDay{});
}

bool GlobalSearchMatcher::contains(const QString &value) const
{
    if (value.isEmpty())
        return false;
    return QStringView(composed(value)).contains(foldedText, Qt::CaseInsensitive);
}

std::optional<CaptureDay> CaptureDayOf(QStringView date)
{
    const qsizetype first = date.indexOf(u'-');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = date.indexOf(u'-', first + 1);
    if (second < 0)
        return std::nullopt;
    const qsizetype third = date.indexOf(u'-', second + 1);
    return CaptureDay{
        DataListHandle::leadingInteger(date.first(first)),
        DataListHandle::leadingInteger(date.sliced(first + 1, second - first - 1)),
        DataListHandle::leadingInteger(third < 0 ? date.sliced(second + 1)
                                                 : date.sliced(second + 1, third - second - 1))};
}

bool GlobalSearchMatcher::itemMatches(const AlbumSnapshot::Item &item, bool textTest, bool *located,
                                      QString *key) const
{
    if (textTest &&
        !((q.keywords && contains(item.keywords)) || (q.notes && contains(item.description)) ||
          (q.fileName && contains(item.file))))
        return false;
    if (q.dateFilter) {
        const std::optional<CaptureDay> day = CaptureDayOf(item.captureDate);
        if (!day || *day < begin || end < *day)
            return false;
    }
    const double longitude = CoordinateValue(item.longitude);
    const double latitude = CoordinateValue(item.latitude);
    *located = longitude != 0 || latitude != 0;
    if (q.locationFilter) {
        if (!*located)
            return false;
        const double distance = GetDistanceFromGPSPointAToGPSPointB(
            {float(longitude), float(latitude)}, {float(q.longitude), float(q.latitude)});
        if (!(distance < q.radius))
            return false;
    }
    if (*located)
        *key = LocationKey(longitude, latitude);
    return true;
}

std::optional<GlobalSearchMatch> GlobalSearchMatcher::match(const AlbumSnapshot &album) const
{
    if (album.itemCount <= 0)
        return std::nullopt;
    const bool tested = q.albumTested();
    if (tested && !((q.albumTitle && contains(album.title)) ||
                    (q.albumDescription && contains(album.description))))
        return std::nullopt;
    GlobalSearchMatch result;
    if (!q.itemFiltersOn()) {
        if (tested)
            return result; // the album as a whole
        return std::nullopt;
    }
    const bool textTest = q.textPresent() && (q.keywords || q.notes || q.fileName);
    for (qsizetype index = 0; index < album.items.size(); ++index) {
        bool located = false;
        QString key;
        if (!itemMatches(album.items[index], textTest, &located, &key))
            continue;
        result.matched.append(int(index) + 1);
        if (located)
            ++result.locations[key];
    }
    if (result.matched.isEmpty())
        return std::nullopt;
    return result;
}

QString LocationKey(double longitude, double latitude)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + 30, longitude, std::chars_format::fixed, 1);
    *end++ = ',';
    end = std::to_chars(end, buffer + sizeof buffer, latitude, std::chars_format::fixed, 1).ptr;
    (void)ec;
    return QString::fromLatin1(buffer, end - buffer);
}

double CoordinateValue(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}
