/*
 * Walks all items of a data list by ID, from 1 up, and notes which ones match a map area or a
 * capture-date prefix. Both searches size the match list first and then pass each verdict to one
 * shared helper, which keeps the flags, the count and the lowest ID in step.
 */
#include "app/document/ItemFinder.h"

#include "store/DataListHandle.h"

namespace ItemFinder {

namespace {

// Empty or unreadable text becomes 0, which the bounds search takes as no position.
double numberOrZero(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

void record(FoundItems &found, int itemID, bool match)
{
    found.matched[itemID - 1] = match;
    if (!match)
        return;
    ++found.count;
    // IDs start at 1, so 0 stands for no match yet and must not enter the minimum.
    found.lowest = found.lowest ? std::min(found.lowest, itemID) : itemID;
}

} // namespace

std::optional<FoundItems> itemsLocatedInBounds(const DataListHandle &list,
                                               const QList<double> &bounds)
{
    if (bounds.size() < 4)
        return std::nullopt;
    const double west = bounds[0], south = bounds[1], east = bounds[2], north = bounds[3];
    FoundItems found;
    found.matched.fill(false, list.getItemCount());
    for (int itemID = 1; itemID <= list.getItemCount(); ++itemID) {
        const double lon = numberOrZero(list.getItemByID(QStringLiteral("Longitude"), itemID));
        const double lat = numberOrZero(list.getItemByID(QStringLiteral("Latitude"), itemID));
        record(found, itemID,
               lon != 0 && lat != 0 && west < lon && lon < east && south < lat && lat < north);
    }
    // Every match here has a position, so both lowest IDs are the same.
    found.lowestLocated = found.lowest;
    return found;
}

std::optional<QString> captureDateKey(const QDateTime &date, const QString &format)
{
    struct Format
    {
        const char *strftime;
        const char *qt;
    };
    static constexpr Format kFormats[] = {
        {"%Y-%m-%d %H", "yyyy-MM-dd HH"},
        {"%Y-%m-%d", "yyyy-MM-dd"},
    };
    for (const Format &f : kFormats)
        if (format == QLatin1String(f.strftime))
            return QDateTime(date.date(), date.time(), Qt::UTC).toString(QLatin1String(f.qt));
    return std::nullopt;
}

FoundItems itemsWithCaptureDate(const DataListHandle &list, const QString &key,
                                const std::function<bool(int itemID)> &isLocated)
{
    FoundItems found;
    found.matched.fill(false, list.getItemCount());
    for (int itemID = 1; itemID <= list.getItemCount(); ++itemID) {
        const QString capture = list.getItemByID(QStringLiteral("CaptureDate"), itemID);
        // An empty key would be a prefix of every date, so it is made to match nothing.
        const bool match =
            !key.isEmpty() && capture.size() >= key.size() && capture.left(key.size()) == key;
        record(found, itemID, match);
        // IDs rise, so the first located match is the lowest, and isLocated is not asked again
        // after it.
        if (match && !found.lowestLocated && isLocated(itemID))
            found.lowestLocated = itemID;
    }
    return found;
}

} // namespace ItemFinder
