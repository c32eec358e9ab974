/*
 * Reads the GPS settings from the user defaults with fallbacks, and writes back what the text
 * fields of a settings window hold. Both store functions parse through positiveInteger before
 * their first write, so a refused field leaves the defaults as they were.
 */
#include "geo/panel/GPSSettingsRules.h"

#include "platform/UserDefaults.h"

#include <QLocale>

namespace GPSSettingsRules {

std::pair<int, int> splitSettings()
{
    const UserDefaults &defaults = UserDefaults::standard();
    const int kilometers = defaults.integerForKey(QLatin1String(kSplitKilometersKey));
    const int minutes = defaults.integerForKey(QLatin1String(kSplitMinutesKey));
    // One bad half discards both: a stored 50 km with 0 minutes gives 100 and 60, not 50 and 60.
    if (kilometers < 1 || minutes < 1)
        return {kDefaultSplitKilometers, kDefaultSplitMinutes};
    return {kilometers, minutes};
}

int locateSeconds()
{
    const int seconds = UserDefaults::standard().integerForKey(QLatin1String(kLocateSecondsKey));
    return seconds < 1 ? kDefaultLocateSeconds : seconds;
}

std::optional<int> positiveInteger(const QString &text)
{
    bool ok = false;
    // The C locale keeps parsing independent of the user's region. toInt also clears ok on
    // overflow, so 2147483648 is refused.
    const int value = QLocale::c().toInt(text.trimmed(), &ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

bool storeSplitFields(const QString &kilometers, const QString &minutes)
{
    const auto k = positiveInteger(kilometers);
    const auto m = positiveInteger(minutes);
    if (!k || !m)
        return false;
    UserDefaults::standard().setInteger(QLatin1String(kSplitKilometersKey), *k);
    UserDefaults::standard().setInteger(QLatin1String(kSplitMinutesKey), *m);
    return true;
}

bool storeLocateFields(const QString &seconds, bool setHeading)
{
    const auto s = positiveInteger(seconds);
    if (!s)
        return false;
    UserDefaults::standard().setInteger(QLatin1String(kLocateSecondsKey), *s);
    UserDefaults::standard().setBool(QLatin1String(kSetHeadingKey), setHeading);
    return true;
}

} // namespace GPSSettingsRules
