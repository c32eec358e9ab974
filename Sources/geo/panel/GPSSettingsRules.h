// The GPS settings of the application (user defaults) as the panel's two settings windows
// and the imports read them: track splitting (kilometres and minutes, used only together) and
// the matching tolerance with the heading choice. A value below 1 counts as missing, and a
// window stores only positive whole numbers. Safe on any thread.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace GPSSettingsRules {

inline constexpr const char *kSplitKilometersKey = "GPS.SplitTrackAboveKilometers";
inline constexpr const char *kSplitMinutesKey = "GPS.SplitTrackAboveMinutes";
inline constexpr const char *kLocateSecondsKey = "GPS.LocatePhotoBelowSeconds";
inline constexpr const char *kSetHeadingKey = "GPS.SetPhotoHeadingWithGPS";
inline constexpr int kDefaultSplitKilometers = 100;
inline constexpr int kDefaultSplitMinutes = 60;
inline constexpr int kDefaultLocateSeconds = 300;

// The split settings in force: both stored values when both are 1 or more, else 100 and 60.
std::pair<int, int> splitSettings();
// The tolerance in force: the stored value when 1 or more, else 300.
int locateSeconds();

// A field's positive whole number; missing for anything else (0, -5, "12a", "").
std::optional<int> positiveInteger(const QString &text);

// Stores both when both fields hold positive whole numbers; false (nothing stored) otherwise.
bool storeSplitFields(const QString &kilometers, const QString &minutes);
// Stores the tolerance and the heading choice when the field holds a positive whole number;
// false (neither stored) otherwise.
bool storeLocateFields(const QString &seconds, bool setHeading);

} // namespace GPSSettingsRules
