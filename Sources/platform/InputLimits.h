// How much of each kind of input the program takes in. Each cap sits far above what real files
// of that kind hold, so that only a file or a peer bent on exhausting memory or disk meets it;
// an input past its cap is refused before it is read, with the cap named in the reason.
// Constants and stateless functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace InputLimits {

constexpr qint64 kMiB = qint64(1) << 20;

// An album's data list, and every list kept in a package (GPS stores, export lists): about
// 1.5 KB an item, so some 170,000 items.
constexpr qint64 kAlbumList = 256 * kMiB;
// A GPX file to import: some 1.3 million points, two weeks logged every second. Its points
// take several times the file's size once read.
constexpr qint64 kGpsFile = 128 * kMiB;
// The shared keyword lists.
constexpr qint64 kKeywordList = 16 * kMiB;
// Settings files: the user defaults, favourite servers, slide-show settings.
constexpr qint64 kSettings = 16 * kMiB;
// A list or template file fetched from a server.
constexpr qint64 kServerFile = 64 * kMiB;
// A site's banner picture fetched from its server.
constexpr qint64 kBanner = 16 * kMiB;

// "larger than 256 MB", for the reasons that name a cap.
QString largerThan(qint64 cap);

// The whole of a regular file of at most maxBytes bytes; nothing (error then says why) for a
// file past it, which is refused unread, or one that is not a regular file (a device would
// be read without end, a pipe would wait for a writer). Never reads more than maxBytes + 1.
std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes, QString *error = nullptr);

} // namespace InputLimits
