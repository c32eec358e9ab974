/*
 * Turns a property list into an OVSWFMovieSettings: the settings go back to their defaults once
 * the list has parsed, then each key found fills its own field, and only a missing size or output
 * path refuses the result.
 */
#include "export/swf/OVSWFSettingsFile.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"

namespace {

// A missing key, a non-integer or a number outside 32 bits leaves out as it was, so the optional
// keys keep the struct's defaults, such as a frameRate of 20.
bool readInteger(const PlistDict &dict, const char *key, int32_t &out)
{
    const PlistValue *value = dict.find(QString::fromLatin1(key));
    if (!value)
        return false;
    bool ok = false;
    const qint64 number = value->toInteger(&ok);
    if (!ok || number < INT32_MIN || number > INT32_MAX)
        return false;
    out = int32_t(number);
    return true;
}

} // namespace

bool OVSWFReadSettingsFile(const QString &path, OVSWFMovieSettings &settings, QString *error)
{
    QString parseError;
    const std::optional<PlistValue> root =
        PropertyList::readFile(path, &parseError, {InputLimits::kSettings});
    if (!root || !root->dict()) {
        if (error)
            *error = parseError.isEmpty() ? QStringLiteral("not a dictionary") : parseError;
        return false;
    }
    const PlistDict &dict = *root->dict();
    // Reset only after the parse: an unreadable file leaves the caller's settings alone, while one
    // refused further down has already replaced them.
    settings = OVSWFMovieSettings();
    if (const PlistValue *photos = dict.find(u"photoFilesArray"); photos && photos->array()) {
        for (const PlistValue &photo : *photos->array())
            if (!photo.toString().isEmpty())
                settings.photoFiles.append(photo.toString());
    }
    settings.package = dict.string(u"albumPackage");
    settings.lastPhotoFile = dict.string(u"lastPhotoFile");
    settings.musicFile = dict.string(u"musicFile");
    settings.outputFile = dict.string(u"outputFile");
    const bool sized =
        readInteger(dict, "width", settings.width) && readInteger(dict, "height", settings.height);
    readInteger(dict, "frameRate", settings.frameRate);
    readInteger(dict, "interval", settings.interval);
    readInteger(dict, "duration", settings.duration);
    // sized vouches for presence and 32-bit range only, not for sign.
    if (!sized || settings.outputFile.isEmpty()) {
        if (error)
            *error = QStringLiteral("width, height and outputFile are required");
        return false;
    }
    return true;
}
