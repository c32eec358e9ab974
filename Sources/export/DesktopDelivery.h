// Moving an export's result out of the album package onto the user's Desktop (the XDG
// Desktop folder, made when missing) under a free name. A name is claimed with a rename that
// never replaces, so a folder that appears meanwhile is never overwritten: the next counter is
// tried instead. Across file systems the result is copied under a hidden name beside its
// target, checked file by file against the source's sizes, claimed alike, and only then is the
// source removed; a failed move leaves nothing behind on the Desktop, and a hidden copy that a
// killed run left goes at the next delivery or start. Safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace DesktopDelivery {

// The result names of each export, for a counter n (0: the name without a counter).
enum class Kind {
    AlbumPackage, // "<id>.data", "<id> (n).data"
    FlashGallery, // "N (Flash)", "N n (Flash)"
    Lightbox,     // "N (Lightbox)", "N n (Lightbox)"
    CoverFlow,    // "N (Coverflow)", "N n (Coverflow)"
    GMap,         // "N (GMap)", "N n (GMap)"
    WebVideo,     // "N (Video)", "N n (Video)"
    FlashMovie,   // "N.swf", "N (n).swf"
    KMZ,          // "N.kmz", "N(n).kmz"
};
QString resultName(Kind kind, const QString &base, int n);
// The page that lies beside a result of that kind ("N.swf.html" beside the movie "N.swf"),
// or empty: such a result's name is free only when the page's name is free too.
QString companionName(Kind kind, const QString &resultPath);

// The Desktop folder, created when missing; empty (with the reason) when it cannot be made.
QString desktopFolder(QString *reason = nullptr);

struct Outcome
{
    bool ok = false;
    QString path;      // the result on the Desktop
    QString companion; // the page's name claimed beside it, as an empty file (or empty)
    QString player;    // the folder of the player the page plays through, beside it (or empty)
    QString reason;    // why it failed
};

// Moves source (a file or a folder) into desktop under the first free name from the counter
// firstCounter on.
Outcome deliver(const QString &source, const QString &desktop, Kind kind, const QString &base,
                int firstCounter = 0);

// Puts a copy of the folder source (a player that results beside it share) into folder as
// name, or as "name-2", "name-3", ... when that name holds something else. A folder there whose
// files have exactly source's names and sizes is taken as that copy and used again; a new copy
// is made under a hidden name and claimed whole. Files whose names match a wildcard pattern of
// leftOut are neither copied nor compared. The name used, or empty with the reason.
QString shareFolder(const QString &source, const QString &folder, const QString &name,
                    QString *reason, const QStringList &leftOut = {});

// Removes from folder the hidden copies (".NAME.delivery-UUID") of runs that were cut short;
// those of deliveries still under way, in this process or another, stay.
void removeLeftovers(const QString &folder);

} // namespace DesktopDelivery
