/*
 * Gives photos their positions from GPS tracks or from one waypoint. The track command gathers its
 * input, starts a document job and returns; the job leaves its results in a shared MatchOutcome,
 * from which one callback writes the album and another fills the report. The waypoint command does
 * the same work at once, without a job. Both finish the album side in endMatch, and both call
 * ended only when they have returned or will return true.
 */
#include "geo/GPSMatchJob.h"

#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/widgets/ProgressSheet.h"
#include "geo/gps/GPSMatching.h"
#include "geo/gps/GPSPanelModel.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QPushButton>
#include <memory>

namespace {

// Filled before the job starts and moved into it, so that the job's code refers to neither the
// document nor the panel's model.
struct MatchInput
{
    QList<GPSMatchPhoto> photos;
    QList<GPSTrackPoint> points;
    GPSMatchSettings settings;
};

// Handed from the job's thread to the end of the job, which runs after it on the main thread.
struct MatchOutcome
{
    // The report gives the size of this list as the number of photos placed.
    QList<GPSMatchResult> results;
};

// Marks the placed items and refreshes what shows positions, as every match ends.
void endMatch(OVSDocument &document, const QList<int> &changed)
{
    // An empty list leaves the album unmarked, while the maps and the extra pane are still
    // refreshed below.
    if (!changed.isEmpty()) {
        document.updateChangeCount();
        // The browser's marks and the maps follow the album's items: the drawn map's fit
        // below needs the new places.
        document.model().noteItemsChanged(changed);
    }
    AlbumPanes *panes = AlbumPanes::of(document);
    document.maps().webMapUpdateAllMarkers();
    // Without panes the value 2 matches neither branch, so no drawn map is selected again.
    const int map = panes ? panes->indexOfSelectedMap() : 2;
    if (map == 0)
        document.maps().mapSelectNormal();
    else if (map == 1)
        document.maps().mapSelectNASA();
    if (panes)
        panes->refreshExtra();
}

} // namespace

namespace GPSMatchJob {

// The counts go in by order, not by name: with 12 considered and 5 placed, the first %d becomes 12
// and the second 5. A translated format must keep that order, and one with a single %d shows the
// considered count alone.
QString matchReport(int considered, int placed)
{
    QString text = LocalizedString(placed > 0 ? QStringLiteral("MessageMatchedPhotoReport")
                                              : QStringLiteral("MessageNoMatchedPhotoReport"));
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first >= 0)
        text.replace(first, 2, QString::number(considered));
    // The search can start from the beginning again, because the first %d is now digits.
    const qsizetype second = text.indexOf(QLatin1String("%d"));
    if (second >= 0)
        text.replace(second, 2, QString::number(placed));
    return text;
}

bool matchForPhotosWithTRWithMatchType(OVSDocument &document, const GPSPanelModel &model,
                                       int matchType, int selectedTrack,
                                       const std::function<void()> &ended)
{
    // Refused before anything is read or changed, and ended is not called.
    if (document.refusedAsBusy())
        return false;
    DataListHandle *dataList = document.dataListHandle();
    const GPSTrackList &tracks = model.trackProcessor().list();
    MatchInput input;
    input.settings.hourOffset = model.selectedTimeZoneHours();
    input.settings.toleranceSeconds = GPSMatching::toleranceFromSetting(
        UserDefaults::standard().integerForKey(QStringLiteral("GPS.LocatePhotoBelowSeconds")));
    input.settings.setHeading =
        UserDefaults::standard().boolForKey(QStringLiteral("GPS.SetPhotoHeadingWithGPS"));
    const QList<int> ids = GPSMatching::photoIDsForMatchType(
        matchType, document.selectedItems(), dataList ? dataList->getItemCount() : 0);
    if (!tracks.isEmpty())
        input.points = GPSMatching::pointsForMatchType(tracks, matchType, selectedTrack);
    // With nothing to match, ended runs before this function returns, and the result is still true
    // because the command was not refused.
    if (!dataList || input.points.isEmpty() || ids.isEmpty()) {
        endMatch(document, {});
        if (ended)
            ended();
        return true;
    }
    for (int id : ids)
        input.photos.append({id, dataList->getItemByID(QStringLiteral("CaptureDate"), id)});

    // Shared by the job and its two end callbacks, so the results live until the last of them is
    // gone, whichever that is.
    auto outcome = std::make_shared<MatchOutcome>();
    // Has to be taken before the next statement moves input away and leaves its photo list
    // unspecified.
    const int considered = int(input.photos.size());
    auto job = [input = std::move(input), outcome](const QVariant &, Worker &,
                                                   JobProgress &progress) -> QVariant {
        // Matching is one call that reports nothing on its way, so the progress goes from the
        // start to the maximum in one step.
        progress.setMaximum(int(input.photos.size()));
        outcome->results =
            GPSMatching::matchPhotosWithTrackPoints(input.photos, input.points, input.settings);
        progress.setValue(int(input.photos.size()));
        return {};
    };
    // The album may be destroyed while the job runs; the callbacks test this pointer before they
    // touch it.
    QPointer<OVSDocument> target = &document;
    auto applyResults = [target, outcome] {
        if (!target || !target->dataListHandle())
            return;
        const QList<int> changed =
            GPSMatching::applyResults(outcome->results, *target->dataListHandle());
        endMatch(*target, changed);
    };
    auto report = [target, outcome, considered, ended](const QVariant &) {
        // Without an album there is no window for the sheet, but the caller waiting on ended is
        // still told.
        if (!target) {
            if (ended)
                ended();
            return;
        }
        Alerts::beginSheet({Alerts::Style::Informational,
                            LocalizedString(QStringLiteral("MatchResult")),
                            matchReport(considered, int(outcome->results.size())),
                            {LocalizedString(QStringLiteral("OK"))}},
                           target->docWindow(), [ended](int) {
                               if (ended)
                                   ended();
                           });
    };
    // The places found are edits of the album like any other: marked, saved with it.
    if (!document.startJob(QStringLiteral("Matching"), job, {}, report, applyResults,
                           OVSDocument::JobEnd::Unsaved))
        return false;
    // A match cannot be stopped halfway: what it computes is written in one step at its end.
    if (AlbumWindow *window = document.docWindow())
        window->panelProcess()->buttonCancel()->setEnabled(false);
    // True means that the job was started; the positions are written later.
    return true;
}

bool matchForPhotosWithWP(OVSDocument &document, const GPSPanelModel &model, int row,
                          const std::function<void()> &ended)
{
    if (document.refusedAsBusy())
        return false;
    const QList<int> ids = document.getSelectedItems();
    const GPSWaypointList &waypoints = model.waypointProcessor().list();
    QList<int> changed;
    // A row outside the list or an empty selection changes nothing: with three waypoints, rows 0
    // to 2 are accepted. The command still refreshes the maps, calls ended and returns true.
    if (!ids.isEmpty() && row >= 0 && row < waypoints.size() && document.dataListHandle())
        changed = GPSMatching::applyResults(
            GPSMatching::matchPhotosWithWaypoint(ids, waypoints[row], row),
            *document.dataListHandle());
    endMatch(document, changed);
    if (ended)
        ended();
    return true;
}

} // namespace GPSMatchJob
