// The work of one global search off the main thread: the open albums (copies taken on the
// main thread before the job starts) or the album packages under the ticked folders, each
// matched and turned into a result record. Package files are read by as many threads as the
// search is given, each taking the next file found; records come out in walk order all the
// same. Functions of their arguments; safe on any thread, one search per call.
#pragma once

#include "views/search/GlobalSearchMatcher.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One matched album, as the result list shows it.
struct GlobalSearchRecord
{
    QString title;            // TITLE
    int photo = 0;            // PHOTO: the album's item count
    QList<int> matched;       // MATCHED: empty when the album matched as a whole
    LocationCounts geotagged; // GEOTAGGED
    QString location;         // LOCATION: the package path
    QString cover;            // COVER: CoverFile, else the File of item 1
};

class AlbumSummaryReader;

struct OpenAlbumCopy
{
    QString location;      // the document's file path
    QString canonicalPath; // the same folder, links resolved
    AlbumSnapshot album;
};

namespace GlobalSearchJob {

using Cancelled = std::function<bool()>;
using RecordHandler = std::function<void(GlobalSearchRecord record)>;

std::optional<GlobalSearchRecord> recordOf(const AlbumSnapshot &album, const QString &location,
                                           const GlobalSearchMatcher &matcher);
// Reads the package's data list (only its Head when the query has no item filter).
std::optional<GlobalSearchRecord> searchPackage(const QString &packagePath,
                                                const GlobalSearchMatcher &matcher);
// The same through a reader whose buffers serve one package after another.
std::optional<GlobalSearchRecord> searchPackage(AlbumSummaryReader &reader,
                                                const QString &packagePath,
                                                const GlobalSearchMatcher &matcher);

// Mode 0: the open albums in order, the cancel flag read after each.
void searchOpenAlbums(const QList<OpenAlbumCopy> &albums, const GlobalSearchMatcher &matcher,
                      const Cancelled &cancelled, const RecordHandler &onRecord);
// Mode 1: the packages under the roots; a package that is open is matched from its copy.
// parallel: how many package files may be read at once (1 or more).
void searchFolders(const QStringList &roots, const QList<OpenAlbumCopy> &openAlbums,
                   const GlobalSearchMatcher &matcher, int parallel, const Cancelled &cancelled,
                   const RecordHandler &onRecord);

} // namespace GlobalSearchJob
