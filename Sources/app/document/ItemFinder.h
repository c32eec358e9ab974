// The album's finders: which items lie strictly inside a map's bounds, and which were taken
// in a given day or hour. They read the data list and say what matched; the panes apply the
// highlight. Plain functions; run on the thread that owns the list.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DataListHandle;

struct FoundItems
{
    QList<bool> matched; // matched[i] belongs to item i + 1
    int count = 0;
    int lowest = 0;        // the lowest matching ID
    int lowestLocated = 0; // the lowest matching ID that has a position
};

namespace ItemFinder {

// Items whose longitude and latitude are set and lie strictly inside [west, south, east,
// north]; nullopt when bounds has fewer than four values.
std::optional<FoundItems> itemsLocatedInBounds(const DataListHandle &list,
                                               const QList<double> &bounds);

// The capture-date prefix a strftime format ("%Y-%m-%d" or "%Y-%m-%d %H") selects, read from
// the date's own calendar fields (capture dates are wall-clock times, so no zone moves them);
// nullopt for any other format.
std::optional<QString> captureDateKey(const QDateTime &date, const QString &format);

// Items whose CaptureDate starts with key; isLocated tells which have a position.
FoundItems itemsWithCaptureDate(const DataListHandle &list, const QString &key,
                                const std::function<bool(int itemID)> &isLocated);

} // namespace ItemFinder
