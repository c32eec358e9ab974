/*
 * Decides whether one album satisfies a prepared query and which of its items do. The constructor
 * composes the query text and parses the day limits once; match() then tests the album's own texts
 * and goes on to the items only if that test passes or was not asked for. An item has to pass the
 * text, date and distance tests in that order, and the located ones are tallied by rounded
 * position. Values arrive as QString or as UTF-8 views and go through the same templates, the
 * views with byte-level shortcuts that fall back to the QString route.
 */
#include "views/search/GlobalSearchMatcher.h"

#include "store/DataListHandle.h"
#include "store/GPSDistance.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Text wholly below U+0300 is already in form C, because combining marks start there, so most
// Latin text skips the normalizing.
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

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Between ASCII texts, case folding is A-Z to a-z and nothing else. lowerNeedle: not empty.
bool containsAsciiFolded(QByteArrayView text, QByteArrayView lowerNeedle)
{
    // Negative when the needle is longer than the text; the loop then never runs and the answer is
    // false.
    const qsizetype last = text.size() - lowerNeedle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype k = 0;
        while (k < lowerNeedle.size() && lowerAscii(text[i + k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
    }
    return false;
}

// "-", digits, "." and digits, as lists write coordinates; anything else takes the long way.
bool isPlainDecimal(QByteArrayView text)
{
    qsizetype i = text.startsWith('-') ? 1 : 0;
    const qsizetype digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // Refuses a text without leading digits (".5", "+1"), with a padding zero ("007") or longer
    // than 32 bytes. "-0.5" passes, since its zero stands alone.
    if (i == digits || (text[digits] == '0' && i - digits > 1) || text.size() > 32)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.' || i + 1 == text.size())
        return false;
    for (++i; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

template <typename View> std::optional<CaptureDay> captureDayOf(View date)
{
    using Unit = typename View::value_type;
    const qsizetype first = date.indexOf(Unit('-'));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = date.indexOf(Unit('-'), first + 1);
    if (second < 0)
        return std::nullopt;
    // A third "-" only ends the day part; without one the day part runs to the end of the text.
    const qsizetype third = date.indexOf(Unit('-'), second + 1);
    return CaptureDay{
        DataListHandle::leadingInteger(date.first(first)),
        DataListHandle::leadingInteger(date.sliced(first + 1, second - first - 1)),
        DataListHandle::leadingInteger(third < 0 ? date.sliced(second + 1)
                                                 : date.sliced(second + 1, third - second - 1))};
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
    // IDs start at 1 and the list at 0, so ID n lands at index n - 1. An ID without a dictionary
    // still gets an entry: skipping it would shift the later items and matchItems() would report
    // wrong IDs.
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
    // Left empty for any other text, which sends the byte version of contains() down the decoding
    // route.
    if (!foldedText.isEmpty() && isAscii(foldedText))
        asciiFoldedText = foldedText.toLatin1().toLower();
    begin = CaptureDayOf(q.beginDay).value_or(CaptureDay{});
    end = CaptureDayOf(q.endDay).value_or(CaptureDay{});
}

bool GlobalSearchMatcher::contains(const QString &value) const
{
    // Without this an empty query text would be found in an empty value.
    if (value.isEmpty())
        return false;
    return QStringView(composed(value)).contains(foldedText, Qt::CaseInsensitive);
}

bool GlobalSearchMatcher::contains(QByteArrayView utf8Value) const
{
    if (utf8Value.isEmpty())
        return false;
    // Both sides must be ASCII. A Kelvin sign in the value, for one, composes to a plain K and
    // matches "k" only by the decoding route.
    if (!asciiFoldedText.isEmpty() && isAscii(utf8Value))
        return containsAsciiFolded(utf8Value, asciiFoldedText);
    return contains(QString::fromUtf8(utf8Value));
}

std::optional<CaptureDay> CaptureDayOf(QStringView date)
{
    return captureDayOf(date);
}

// Only ASCII marks and digits count, so the bytes read as the decoded text would.
std::optional<CaptureDay> CaptureDayOf(QByteArrayView utf8Date)
{
    return captureDayOf(utf8Date);
}

template <typename Item>
bool GlobalSearchMatcher::itemMatches(const Item &item, bool textTest, bool *located,
                                      QString *key) const
{
    // One ticked field holding the text is enough. Without a text test the item goes straight on
    // to the other filters.
    if (textTest &&
        !((q.keywords && contains(item.keywords)) || (q.notes && contains(item.description)) ||
          (q.fileName && contains(item.file))))
        return false;
    if (q.dateFilter) {
        const std::optional<CaptureDay> day = CaptureDayOf(item.captureDate);
        // Both limit days are included, and an item whose date cannot be split into three parts
        // fails the filter.
        if (!day || *day < begin || end < *day)
            return false;
    }
    // Missing or unreadable coordinates come back as 0, so the pair 0, 0 stands for no position,
    // while a single 0 is still a place.
    const double longitude = CoordinateValue(item.longitude);
    const double latitude = CoordinateValue(item.latitude);
    *located = longitude != 0 || latitude != 0;
    if (q.locationFilter) {
        if (!*located)
            return false;
        const double distance = GetDistanceFromGPSPointAToGPSPointB(
            {float(longitude), float(latitude)}, {float(q.longitude), float(q.latitude)});
        // Written as a negation so that a NaN distance fails too. An item exactly at the radius is
        // out.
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
    // Without item filters the album test alone decides: a passed one gives a result with no item
    // IDs, and with no album test either there is nothing to match.
    if (!q.itemFiltersOn()) {
        if (tested)
            return result; // the album as a whole
        return std::nullopt;
    }
    if (album.utf8Items.isEmpty())
        matchItems(album.items, &result);
    else
        matchItems(album.utf8Items, &result);
    if (result.matched.isEmpty())
        return std::nullopt;
    return result;
}

template <typename Item>
void GlobalSearchMatcher::matchItems(const QList<Item> &items, GlobalSearchMatch *result) const
{
    // With text present but only the album title ticked next to a date filter, this is false: the
    // text has been tested on the album and the items answer for their dates alone.
    const bool textTest = q.textPresent() && (q.keywords || q.notes || q.fileName);
    for (qsizetype index = 0; index < items.size(); ++index) {
        bool located = false;
        QString key;
        if (!itemMatches(items[index], textTest, &located, &key))
            continue;
        result->matched.append(int(index) + 1);
        if (located)
            ++result->locations[key];
    }
}

QString LocationKey(double longitude, double latitude)
{
    char buffer[64];
    // 116.39 and 39.91 give "116.4,39.9", so items that round alike share one key and are counted
    // together.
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

double CoordinateValue(QByteArrayView utf8Text)
{
    const QByteArrayView number = utf8Text.trimmed();
    if (number.isEmpty())
        return 0;
    if (!isPlainDecimal(number))
        return CoordinateValue(QString::fromUtf8(utf8Text));
    // Correctly rounded, as the long way is: the same number to the last bit.
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}
