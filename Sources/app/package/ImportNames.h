// The collision-free names a file gets inside an album: the item's JPEG name in the photos
// folder and the names in the raw, stereo and non-photo folders. Free functions over paths;
// safe on any thread (a job keeps its own reservations so parallel loads never pick one name).
#pragma once

#include <QSet>
#include <QString>

// Names claimed by a running import in one folder, not yet on disk.
using NameReservations = QSet<QString>;

// The source's last path component; for the photos folder (asJpeg) a name that is not a JPEG
// name gets the extension "JPG" when its extension is upper case (or empty), else "jpg". When
// that name exists in folder (or is reserved), "base(n).ext" for the first free n = 1, 2, ...;
// a name without extension gets "base(n)". The result is added to reserved when given.
QString DestinationFileName(const QString &folder, const QString &sourcePath, bool asJpeg,
                            NameReservations *reserved = nullptr);
