// The options of a Flickr upload run and the rules around them: reading and writing the
// Flickr.* user defaults, the scope the window proposes, the usage figure and its colour, the
// tags of an item and the edit page of the new photos. Plain values and functions; safe on any
// thread.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

struct _UploadInfo
{
    bool bResize = true;
    int newWidth = 640;
    int newHeight = 640;
    bool bPublic = true;
    bool bFriend = false;
    bool bFamily = false;
    bool bUploadWholeAlbum = true;
    bool bUploadAsSet = false;
    bool bGeoTag = true;
};

namespace FlickrUploadInfo {

_UploadInfo getUploadData();
void setUploadData(const _UploadInfo &info);

// A size field's value as the upload takes it: 100 to 5000 pixels.
int clampSize(int pixels);

// The scope the option window proposes: the whole album unless two or more items are
// selected; the choice of the selection is offered only with a selection.
struct Scope
{
    bool wholeAlbum = true;
    bool selectionEnabled = false;
};
Scope proposedScope(int selectedItemCount);

// The usage in percent, or nothing when it cannot be worked out (a missing figure or a
// maximum of 0).
std::optional<int> usagePercent(const QString &max, const QString &used);
// The figure's colour: green to 79, red from 81 to 100, unchanged otherwise.
std::optional<QColor> usageColour(int percent);

// The tags of an item: its keywords in quotes, then the geotags when asked for and both
// coordinates are there.
QString tagsFor(const QString &keywords, const QString &longitude, const QString &latitude,
                bool geoTag);

// The report of the done panel.
QString reportText(int uploaded);
// Flickr's page for editing the new photos: every id followed by ",".
QUrl editPageURL(const QString &webURL, const QStringList &photoIDs);

} // namespace FlickrUploadInfo
