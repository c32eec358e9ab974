// The global search's matcher: what an album must hold to be a result, as a pure function of
// a copy of the album's values and the query. The copy is taken where the album lives (the
// main thread for an open album, the job for a package file); matching it needs nothing else.
// Free functions and value types; safe on any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class DataListHandle;

// Location key ("%.1f,%.1f" of longitude and latitude, with a point in every locale) to the
// number of matched items at it.
using LocationCounts = QMap<QString, int>;

// What the matcher reads of one album.
struct AlbumSnapshot
{
    template <typename Text> struct BasicItem
    {
        Text keywords, description, file, captureDate, longitude, latitude;
    };
    using Item = BasicItem<QString>;
    // The same as UTF-8 views into a list just read, valid while the album is matched.
    using Utf8Item = BasicItem<QByteArrayView>;
    QString title;
    QString description;
    QString coverFile;     // the Head's CoverFile
    QString firstItemFile; // File of item 1
    int itemCount = 0;
    QList<Item> items;         // by ID, 1 first; empty when only the Head was read
    QList<Utf8Item> utf8Items; // in place of items, for an album read from its package file

    // With items: all of them, in ID order (a missing ID gives an item without values).
    static AlbumSnapshot fromDataList(const DataListHandle &dataList, bool withItems = true);
};

struct GlobalSearchQuery
{
    QString text;
    bool albumTitle = false, albumDescription = false;
    bool keywords = false, notes = false, fileName = false;
    bool dateFilter = false, locationFilter = false;
    QString beginDay, endDay; // "yyyy-MM-dd"
    double longitude = 0, latitude = 0;
    double radius = 0; // kilometres

    // The empty string is no text; spaces are.
    bool textPresent() const { return !text.isEmpty(); }
    bool albumTested() const { return textPresent() && (albumTitle || albumDescription); }
    bool itemFiltersOn() const
    {
        return keywords || notes || fileName || dateFilter || locationFilter;
    }
    // Whether a search with these settings does anything at all.
    bool startsSearch() const
    {
        return (textPresent() &&
                (albumTitle || albumDescription || keywords || notes || fileName)) ||
               dateFilter || locationFilter;
    }
};

// The day of a date text: its first three parts at "-", each read as the integer at its start
// ("2008-05-12 10:11:12" is 2008, 5, 12). Days compare by year, then month, then day.
struct CaptureDay
{
    int year = 0, month = 0, day = 0;
    auto operator<=>(const CaptureDay &) const = default;
};
// nullopt when the text has fewer than three parts.
std::optional<CaptureDay> CaptureDayOf(QStringView date);
std::optional<CaptureDay> CaptureDayOf(QByteArrayView utf8Date);

struct GlobalSearchMatch
{
    QList<int> matched; // item IDs, ascending; empty when the album matched as a whole
    LocationCounts locations;
};

// A query prepared once for many albums (folded text, parsed days).
class GlobalSearchMatcher
{
public:
    explicit GlobalSearchMatcher(const GlobalSearchQuery &query);

    const GlobalSearchQuery &query() const { return q; }
    // Nothing when the album is no result; an album without items never is.
    std::optional<GlobalSearchMatch> match(const AlbumSnapshot &album) const;
    // Case-insensitive and blind to composed versus decomposed letters.
    bool contains(const QString &value) const;
    bool contains(QByteArrayView utf8Value) const;

private:
    template <typename Item>
    bool itemMatches(const Item &item, bool textTest, bool *located, QString *key) const;
    template <typename Item>
    void matchItems(const QList<Item> &items, GlobalSearchMatch *result) const;

    GlobalSearchQuery q;
    QString foldedText;
    QByteArray asciiFoldedText; // the folded text in lower case when it is all ASCII, else empty
    CaptureDay begin, end;
};
// "%.1f,%.1f" of the two values, with a point whatever the locale.
QString LocationKey(double longitude, double latitude);
// A coordinate value of a data list: its number, 0 when missing, unreadable or not finite.
double CoordinateValue(const QString &text);
double CoordinateValue(QByteArrayView utf8Text);
