/*
 * Translates between a logger's key and value report, the texts and tags a settings window shows,
 * and the typed arguments for writing the settings back. For each logger family one function
 * builds controls from the report and another parses the edited controls into arguments. The way
 * back stops at the first field that does not parse or is out of range, and hands its key out
 * through badField. The functions share no state.
 */
#include "geo/panel/GPSSetupValues.h"

#include <QLocale>

namespace GPSSetupValues {

namespace {

// Both bounds are inclusive. Parsing in 64 bits lets limits up to 4294967294 be compared before a
// caller narrows the result.
std::optional<qint64> wholeNumber(const QString &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 value = QLocale::c().toLongLong(text.trimmed(), &ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// An unused threshold appears as 0, because 65535 in a field would be refused by skytraqArguments
// once its criterion is switched on.
QString shown(qint64 value)
{
    return QString::number(value == kSkytraqUnused ? 0 : value);
}

} // namespace

SkytraqControls skytraqControls(const QMap<QString, qint64> &info)
{
    SkytraqControls c;
    const qint64 total = info.value(QStringLiteral("TotalSectors"));
    const qint64 left = info.value(QStringLiteral("LeftSectors"));
    // Missing keys read as 0, so an absent total takes the "?" branch and the division never sees
    // zero. With 1000 sectors and 250 left, 750 are used and the text is "75.0%".
    if (total > 0 && left >= 0 && left <= total) {
        const qint64 used = total - left;
        c.memoryMaximum = int(total);
        c.memoryValue = int(used);
        c.memoryText =
            QLocale::c().toString(100.0 * double(used) / double(total), 'f', 1) + QLatin1Char('%');
    } else {
        c.memoryText = QStringLiteral("?");
    }
    c.logging = info.value(QStringLiteral("DatalogEnable")) == 1;
    struct Criterion
    {
        const char *maxKey, *minKey;
        bool *on;
        QString *field;
    };
    const Criterion criteria[] = {{"MaxSpeed", "MinSpeed", &c.speedOn, &c.speed},
                                  {"MaxTime", "MinTime", &c.timeOn, &c.time},
                                  {"MaxDistance", "MinDistance", &c.distanceOn, &c.distance}};
    for (const Criterion &k : criteria) {
        const qint64 max = info.value(QLatin1String(k.maxKey), kSkytraqUnused);
        // A criterion is off only when both thresholds are 65535, and a missing key reads as 65535
        // too.
        const qint64 min = info.value(QLatin1String(k.minKey), kSkytraqUnused);
        *k.on = !(min == kSkytraqUnused && max == min);
    }
    // One row serves all three criteria, so a single criterion in use without a maximum turns
    // every field to its minimum. With MaxSpeed 65535, MinSpeed 10 and MaxTime 60 the row is 1,
    // speed shows 10 and time shows MinTime, not 60.
    c.row = 0;
    for (const Criterion &k : criteria)
        if (*k.on && info.value(QLatin1String(k.maxKey), kSkytraqUnused) == kSkytraqUnused) {
            c.row = 1;
            break;
        }
    for (const Criterion &k : criteria)
        *k.field =
            shown(info.value(QLatin1String(c.row == 1 ? k.minKey : k.maxKey), kSkytraqUnused));
    return c;
}

std::optional<SkytraqArguments> skytraqArguments(const SkytraqControls &c, QString *badField)
{
    SkytraqArguments a;
    struct Criterion
    {
        bool on;
        const QString &field;
        std::uint32_t *max, *min;
        const char *key;
    };
    const Criterion criteria[] = {
        {c.speedOn, c.speed, &a.maxSpeed, &a.minSpeed, "Speed"},
        {c.timeOn, c.time, &a.maxTime, &a.minTime, "Time"},
        {c.distanceOn, c.distance, &a.maxDistance, &a.minDistance, "Distance"}};
    // A criterion that is off keeps 65535 in both thresholds. One in use sets only the threshold
    // the row selects and leaves the other at 65535.
    for (const Criterion &k : criteria) {
        if (!k.on)
            continue;
        // Stopping at 65534 keeps a typed number from being taken for the unused marker.
        const auto value = wholeNumber(k.field, 0, kSkytraqUnused - 1);
        if (!value) {
            if (badField)
                *badField = QLatin1String(k.key);
            return std::nullopt;
        }
        *(c.row == 0 ? k.max : k.min) = std::uint32_t(*value);
    }
    a.datalogEnable = c.logging ? 1 : 0;
    return a;
}

PhotoTrackrControls photoTrackrControls(const QMap<QString, QString> &info)
{
    PhotoTrackrControls c;
    for (const char *key : {"FirmwareVersion", "DeviceSerialNumber", "DeviceModel", "GPSTime",
                            "MemoryUsedSize", "MemoryFreeSize"})
        c.labels.insert(QLatin1String(key), info.value(QLatin1String(key)));
    c.intervalTime = info.value(QStringLiteral("RecordingIntervalTime"));
    c.intervalDistance = info.value(QStringLiteral("RecordingIntervalDistance"));
    // Distance is selected when the report has no time interval or an empty one.
    c.intervalTag = c.intervalTime.isEmpty() ? 1 : 0;
    // Anything but the exact text "Off", a missing key included, gives tag 0, which
    // photoTrackrArguments turns into true.
    const auto off = [&](const char *key) {
        return info.value(QLatin1String(key)) == QLatin1String("Off") ? 1 : 0;
    };
    c.vibrationTag = off("VibrationMode");
    c.autoWakeUpTag = off("AutoWakeUpMode");
    c.taggingFunctionTag = off("TaggingFunction");
    c.taggingModeTag = info.value(QStringLiteral("TaggingMode")) == QLatin1String("User") ? 1 : 0;
    c.idleTime = info.value(QStringLiteral("IdleTime"));
    c.sleep = info.value(QStringLiteral("Sleep"));
    c.wakeUp = info.value(QStringLiteral("WakeUp"));
    c.minimumLoggingSpeed = info.value(QStringLiteral("MinimumLoggingSpeed"));
    return c;
}

std::optional<PhotoTrackrArguments> photoTrackrArguments(const PhotoTrackrControls &c,
                                                         QString *badField)
{
    PhotoTrackrArguments a;
    const auto fail = [&](const char *key) -> std::optional<PhotoTrackrArguments> {
        if (badField)
            *badField = QLatin1String(key);
        return std::nullopt;
    };
    const qint64 intervalLimit = 0xFFFFFFFELL;
    // Only the interval in use is parsed. The other keeps its default 4294967295, which the limit
    // puts out of reach of a typed number.
    if (c.intervalTag == 0) {
        const auto time = wholeNumber(c.intervalTime, 1, intervalLimit);
        if (!time)
            return fail("RecordingIntervalTime");
        a.timeInterval = std::uint32_t(*time);
    } else {
        const auto distance = wholeNumber(c.intervalDistance, 1, intervalLimit);
        if (!distance)
            return fail("RecordingIntervalDistance");
        a.distanceInterval = std::uint32_t(*distance);
    }
    a.vibration = c.vibrationTag == 0;
    a.autoWakeUp = c.autoWakeUpTag == 0;
    a.taggingFunction = c.taggingFunctionTag == 0;
    a.taggingMode = 1; // the logger is always set to tag on the user's demand
    struct Byte
    {
        const QString &field;
        const char *key;
        int which;
    };
    // The order decides which key is reported when several fields are bad. The limit of 255 holds
    // for sleep and wake-up too, although their arguments are 16 bits wide.
    const Byte bytes[] = {{c.idleTime, "IdleTime", 0},
                          {c.sleep, "Sleep", 1},
                          {c.wakeUp, "WakeUp", 2},
                          {c.minimumLoggingSpeed, "MinimumLoggingSpeed", 3}};
    for (const Byte &b : bytes) {
        const auto value = wholeNumber(b.field, 0, 255);
        if (!value)
            return fail(b.key);
        switch (b.which) {
        case 0:
            a.idleTime = std::uint8_t(*value);
            break;
        case 1:
            a.sleep = std::uint16_t(*value);
            break;
        case 2:
            a.wakeUp = std::uint16_t(*value);
            break;
        default:
            a.minimumLoggingSpeed = std::uint8_t(*value);
        }
    }
    return a;
}

} // namespace GPSSetupValues
