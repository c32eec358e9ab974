/*
 * Keeps the upload options in the user defaults and works out the values around an upload.
 * getUploadData and setUploadData walk the same two tables of keys and fields, so both sides agree
 * on names and format: flags as "1" or "0", sizes as decimal text. The other functions depend on
 * their arguments alone. Sizes are read and written without limits; clampSize is a separate step
 * for the caller.
 */
#include "publish/flickr/FlickrUploadInfo.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace FlickrUploadInfo {

namespace {

struct FlagKey
{
    const char *key;
    bool _UploadInfo::*field;
};

// A row here is enough to have a flag both read and written.
constexpr FlagKey kFlags[] = {
    {"Flickr.Resize", &_UploadInfo::bResize},
    {"Flickr.Public", &_UploadInfo::bPublic},
    {"Flickr.Friend", &_UploadInfo::bFriend},
    {"Flickr.Family", &_UploadInfo::bFamily},
    {"Flickr.UploadWholeAlbum", &_UploadInfo::bUploadWholeAlbum},
    {"Flickr.UploadAsSet", &_UploadInfo::bUploadAsSet},
    {"Flickr.GeoTag", &_UploadInfo::bGeoTag},
};

struct SizeKey
{
    const char *key;
    int _UploadInfo::*field;
};

constexpr SizeKey kSizes[] = {
    {"Flickr.NewWidth", &_UploadInfo::newWidth},
    {"Flickr.NewHeight", &_UploadInfo::newHeight},
};

} // namespace

_UploadInfo getUploadData()
{
    UserDefaults &defaults = UserDefaults::standard();
    _UploadInfo info;
    for (const FlagKey &flag : kFlags) {
        const QString key = QString::fromLatin1(flag.key);
        // A missing key keeps the struct's default, which is true for some flags; a stored text
        // other than "1" turns the flag off.
        if (defaults.containsKey(key))
            info.*flag.field = defaults.stringForKey(key) == QLatin1String("1");
    }
    for (const SizeKey &size : kSizes) {
        const QString key = QString::fromLatin1(size.key);
        if (!defaults.containsKey(key))
            continue;
        const QString text = defaults.stringForKey(key);
        // Empty text means 640, but text that is no number gives 0, which clampSize would raise to
        // 100.
        info.*size.field = text.isEmpty() ? 640 : text.toInt();
    }
    return info;
}

void setUploadData(const _UploadInfo &info)
{
    UserDefaults &defaults = UserDefaults::standard();
    for (const FlagKey &flag : kFlags)
        defaults.setString(QString::fromLatin1(flag.key),
                           info.*flag.field ? QStringLiteral("1") : QStringLiteral("0"));
    for (const SizeKey &size : kSizes)
        defaults.setString(QString::fromLatin1(size.key), QString::number(info.*size.field));
}

int clampSize(int pixels)
{
    return std::clamp(pixels, 100, 5000);
}

Scope proposedScope(int selectedItemCount)
{
    // 0 items give whole album without the selection choice, 1 gives whole album with it, 2 give
    // the selection.
    return {selectedItemCount<2, selectedItemCount> 0};
}

std::optional<int> usagePercent(const QString &max, const QString &used)
{
    bool maxOk = false, usedOk = false;
    const double m = max.trimmed().toDouble(&maxOk);
    const double u = used.trimmed().toDouble(&usedOk);
    if (!maxOk || !usedOk || !(m > 0) || !std::isfinite(u))
        return std::nullopt;
    // Fractions are dropped: 799 of 1000 gives 79 and stays green. Use beyond the maximum gives
    // more than 100, for which usageColour has no colour.
    return int(std::trunc(u / m * 100.0));
}

std::optional<QColor> usageColour(int percent)
{
    if (percent <= 79)
        return QColor::fromRgbF(0, 0.502f, 0.251f, 1);
    if (percent >= 81 && percent <= 100)
        return QColor::fromRgbF(1, 0, 0, 1);
    return std::nullopt;
}

QString tagsFor(const QString &keywords, const QString &longitude, const QString &latitude,
                bool geoTag)
{
    QString tags;
    for (const QString &keyword : keywords.split(QLatin1Char(';'))) {
        // Empty pieces are skipped, so sea;;sun gives "sea" "sun" with a space after each.
        if (!keyword.isEmpty())
            tags += QStringLiteral("\"%1\" ").arg(keyword);
    }
    // Longitude comes first, in the arguments as in the text; swapping them would misplace the
    // photo.
    if (geoTag && !longitude.isEmpty() && !latitude.isEmpty())
        tags += QStringLiteral(" geotagged geo:lon=%1 geo:lat=%2").arg(longitude, latitude);
    return tags;
}

QString reportText(int uploaded)
{
    if (uploaded == 0)
        return QStringLiteral("No photo has been uploaded.");
    if (uploaded == 1)
        return QStringLiteral("One photo has been uploaded.");
    return QStringLiteral("%1 photos have been uploaded.").arg(uploaded);
}

QUrl editPageURL(const QString &webURL, const QStringList &photoIDs)
{
    QString ids;
    // Each id is encoded before its comma is added, so a comma within an id could not split it.
    // The ids 1 and 2 give 1,2, at the end of the address.
    for (const QString &id : photoIDs)
        ids += QString::fromLatin1(QUrl::toPercentEncoding(id)) + QLatin1Char(',');
    return QUrl(webURL + QStringLiteral("/tools/uploader_edit.gne?ids=") + ids);
}

} // namespace FlickrUploadInfo
