// The KML document of an album for an Earth viewer, written from the text fragments of the
// application's resources (earth_kmlhead, earth_kmltrack, earth_kmlwaypoint, earth_kmlneck,
// earth_kmlitem, earth_kmlitem_heading, earth_kmltail): a placemark per located photo with its
// balloon (picture, capture date, note, keywords), a line per track, a placemark per waypoint.
// Every value is escaped for its place (XML text, HTML inside the balloon's CDATA, percent-
// encoded picture paths), numbers are parsed and written the same in every locale, and the
// time of a photo is its capture date taken to UTC through the album's logs time zone.
// A pure function of its input; safe on any thread.
#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>

namespace EarthKML {

struct Fragments
{
    QString head, track, waypoint, neck, item, itemHeading, tail;
    // Reads the seven from the resources; false when one is missing.
    bool load();
};

struct Input
{
    QString title;
    QString iconURL;
    // Photos in the candidate order: ID and item values.
    QList<QPair<int, QMap<QString, QString>>> photos;
    // The IDs of photos whose pictures are links leading out of the album: left out.
    QSet<int> linkedOut;
    QVariantList tracks;    // records with NAME and TRKPT (LON, LAT, ELE)
    QVariantList waypoints; // records with NAME, DESCRIPTION, LON, LAT, ELE
    bool showPhotos = true;
    bool showTracks = false;
    bool showWaypoints = false;
    QSize balloon{320, 320};
    QString pictureFolder; // a URL or a relative path, its segments already encoded
    QString trackColor;    // eight hex digits, KML's alpha-blue-green-red
    double trackWidth = 1.0;
    double logsTimeZoneHours = 0; // hours east of UTC of the album's GPS logs
};

// aabbggrr of the components (0..1 each; out of range clamped).
QString trackColor(double red, double green, double blue, double alpha);
// The heading shown: stored + 180, less 360 above 360, as "%.1f".
QString shownHeading(double heading);
// The balloon picture's size: fitted into the box; the box itself without a size.
QSize fitted(int width, int height, const QSize &box);
// "yyyy-MM-ddThh:mm:ssZ" of a capture date through the zone; empty when it is no valid date.
QString utcTime(const QString &captureDate, double zoneHours);

// The photos' file names the document leaves out: a File or VideoFile that is not a single
// path component would name a picture outside the album (or outside the KMZ's files); then
// those whose pictures are links leading out of it.
QStringList leftOut(const Input &input);

QString document(const Fragments &fragments, const Input &input);

} // namespace EarthKML
