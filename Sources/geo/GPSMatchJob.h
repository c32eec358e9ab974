// Geotagging by time as a job of the album document: the start commands read everything
// the job needs on the main thread (selection, photo times, points, logs time zone, the
// settings), the job computes the placements on its own thread behind the progress sheet,
// and the end of the job writes them into the data list on the main thread, marks the
// thumbnails, refreshes the maps and reports. Main thread only.
#pragma once

#include <QString>
#include <functional>

class GPSPanelModel;
class OVSDocument;

namespace GPSMatchJob {

// Match type 0: the selected photos with the track selected in the track pop-up
// (selectedTrack); 1: the selected photos with all tracks; 2: all photos with all tracks.
// False when refused (the album is busy); nothing to match ends at once without a report.
// ended runs once all is over, the report closed included; never after a refusal.
bool matchForPhotosWithTRWithMatchType(OVSDocument &document, const GPSPanelModel &model,
                                       int matchType, int selectedTrack,
                                       const std::function<void()> &ended = {});
// Every item the command applies to gets the position of the waypoint at row. No sheet and
// no report; ended as above.
bool matchForPhotosWithWP(OVSDocument &document, const GPSPanelModel &model, int row,
                          const std::function<void()> &ended = {});

// The report's text: the key's format with the counts of photos considered and placed.
QString matchReport(int considered, int placed);

} // namespace GPSMatchJob
