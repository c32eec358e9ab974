/*
 * Moves album export settings between AlbumExportArguments and text values in the album's Head.
 * Tables pair each Head key with a pointer to the member it fills, and reset, save and load walk
 * the same tables, so a setting added to one is handled by all three. Server mode and range are
 * enumerated choices and are converted by hand in each function. Passwords take a separate path
 * through the keychain, where an id stored in the Head links the album to its entries.
 */
#include "store/ExportSettingsStorage.h"

#include "platform/Keychain.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"

namespace {

// One on/off setting: its Head key, the member it maps to and the value a reset gives it. The
// member pointer lets one loop serve every flag.
struct FlagKey
{
    const char *key;
    bool AlbumExportArguments::*field;
    // Used only by ResetAlbumExportArguments; loading a Head without the key gives false, even
    // where this is true.
    bool reset;
};

constexpr FlagKey kFlagKeys[] = {
    {"_Exporter.NeedExportThumbnail", &AlbumExportArguments::bNeedExportThumbnail, true},
    {"_Exporter.NeedExportPreview", &AlbumExportArguments::bNeedExportPreview, true},
    {"_Exporter.NeedExportStandard", &AlbumExportArguments::bNeedExportStandard, true},
    {"_Exporter.NeedExportFull", &AlbumExportArguments::bNeedExportFull, false},
    {"_Exporter.NeedAddWatermark", &AlbumExportArguments::bNeedAddWatermark, false},
    {"_Exporter.PlaceWatermarkAtLeftTop", &AlbumExportArguments::bPlaceWatermarkAtLeftTop, false},
    {"_Exporter.PlaceWatermarkAtLeftBottom", &AlbumExportArguments::bPlaceWatermarkAtLeftBottom,
     false},
    {"_Exporter.PlaceWatermarkAtRightTop", &AlbumExportArguments::bPlaceWatermarkAtRightTop, true},
    {"_Exporter.PlaceWatermarkAtRightBottom", &AlbumExportArguments::bPlaceWatermarkAtRightBottom,
     false},
    {"_Exporter.PlaceWatermarkAtCenter", &AlbumExportArguments::bPlaceWatermarkAtCenter, false},
};

struct IntegerKey
{
    const char *key;
    int32_t AlbumExportArguments::*field;
    // As with the flags, this is not a fallback for loading: a missing width loads as 0, not 640.
    int32_t reset;
};

constexpr IntegerKey kIntegerKeys[] = {
    {"_Exporter.StandardWidth", &AlbumExportArguments::lStandardWidth, 640},
    {"_Exporter.StandardHeight", &AlbumExportArguments::lStandardHeight, 640},
};

struct StringKey
{
    const char *key;
    QString AlbumExportArguments::*field;
};

constexpr StringKey kStringKeys[] = {
    {"_Exporter.FTPServerAddress", &AlbumExportArguments::strFTPServerAddress},
    {"_Exporter.FTPLoginName", &AlbumExportArguments::strFTPLoginName},
    {"_Exporter.FTPDirectory", &AlbumExportArguments::strFTPDirectory},
    {"_Exporter.HTTPServerAddress", &AlbumExportArguments::strHTTPServerAddress},
    {"_Exporter.HTTPLoginName", &AlbumExportArguments::strHTTPLoginName},
};

// kind separates the entries that share one album id, so it is part of the account name under
// which a stored password is found; changing it would orphan existing entries.
struct PasswordKey
{
    const char *key;
    const char *kind;
    QString AlbumExportArguments::*field;
};

constexpr PasswordKey kPasswordKeys[] = {
    {"_Exporter.FTPPassword", "FTP", &AlbumExportArguments::strFTPPassword},
    {"_Exporter.HTTPPassword", "HTTP", &AlbumExportArguments::strHTTPPassword},
};

constexpr const char *kServerModeKey = "_Exporter.ServerMode";
constexpr const char *kRangeKey = "_Exporter.Range";

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// An album id "abc" with kind "FTP" gives "abc/FTP". Saving, deleting and loading all build the
// name here, so they address the same entry.
QString account(const QString &albumID, const char *kind)
{
    return albumID + QLatin1Char('/') + QLatin1String(kind);
}

// Brings one password's keychain entry and Head key in line with the given value; false means the
// keychain did not take it. Only the Head in memory changes.
bool storePassword(const PasswordKey &entry, const QString &password, DataListHandle &dataList)
{
    QString albumID = dataList.getHead(key(kExporterKeychainIDKey));
    if (password.isEmpty()) {
        // Nothing to keep: forget the entry, and never leave an old clear-text copy behind.
        if (!albumID.isEmpty())
            Keychain::deletePassword(key(kExporterKeychainService), account(albumID, entry.kind));
        dataList.setHeadToValue(key(entry.key), std::nullopt);
        return true;
    }
    // The id is made at the first non-empty password and reused afterwards, so the FTP and HTTP
    // entries share it. It enters the Head before the keychain is called and stays there if
    // storing fails, ready for the next save.
    if (albumID.isEmpty()) {
        albumID = GetUUID();
        dataList.setHeadToValue(key(kExporterKeychainIDKey), albumID);
    }
    const Keychain::Result stored = Keychain::storePassword(key(kExporterKeychainService),
                                                            account(albumID, entry.kind), password);
    if (!stored.ok())
        return false;
    // Reached only after the keychain has accepted the password; removing the key earlier could
    // lose the sole copy.
    dataList.setHeadToValue(key(entry.key), std::nullopt);
    return true;
}

} // namespace

void ResetAlbumExportArguments(AlbumExportArguments &arguments)
{
    for (const FlagKey &entry : kFlagKeys)
        arguments.*entry.field = entry.reset;
    for (const IntegerKey &entry : kIntegerKeys)
        arguments.*entry.field = entry.reset;
    for (const StringKey &entry : kStringKeys)
        (arguments.*entry.field).clear();
    for (const PasswordKey &entry : kPasswordKeys)
        (arguments.*entry.field).clear();
    // These two have no table entry, so they are set by hand here and must be kept in step with
    // the save and load functions.
    arguments.lServerMode = kServerModeFTP;
    arguments.lExportRange = kExportRangeAll;
}

bool SaveAlbumExportArgumentsToDataList(const AlbumExportArguments &arguments,
                                        DataListHandle &dataList)
{
    for (const FlagKey &entry : kFlagKeys)
        dataList.setHeadToValue(key(entry.key),
                                arguments.*entry.field ? QStringLiteral("1") : QStringLiteral("0"));
    for (const IntegerKey &entry : kIntegerKeys)
        dataList.setHeadToValue(key(entry.key), QString::number(arguments.*entry.field));
    // Any mode other than HTTP is written as "FTP", and loading mirrors this: a missing or unknown
    // text reads as FTP.
    dataList.setHeadToValue(key(kServerModeKey), arguments.lServerMode == kServerModeHTTP
                                                     ? QStringLiteral("HTTP")
                                                     : QStringLiteral("FTP"));
    for (const StringKey &entry : kStringKeys)
        dataList.setHeadToValue(key(entry.key), arguments.*entry.field);
    bool passwordsKept = true;
    // The call stands left of && so that it runs for every entry. With the operands swapped, a
    // failed FTP password would skip the HTTP one.
    for (const PasswordKey &entry : kPasswordKeys)
        passwordsKept = storePassword(entry, arguments.*entry.field, dataList) && passwordsKept;
    dataList.setHeadToValue(key(kRangeKey), arguments.lExportRange == kExportRangeStarred
                                                ? QStringLiteral("STAR")
                                                : QStringLiteral("ALL"));
    return passwordsKept;
}

void LoadAlbumExportArgumentsFromDataList(AlbumExportArguments &arguments,
                                          const DataListHandle &dataList)
{
    // Flags are compared as numbers, so "1" and any other non-zero integer mean on, while "0"
    // means off.
    for (const FlagKey &entry : kFlagKeys)
        arguments.*entry.field =
            DataListHandle::leadingInteger(dataList.getHead(key(entry.key))) != 0;
    for (const IntegerKey &entry : kIntegerKeys)
        arguments.*entry.field = DataListHandle::leadingInteger(dataList.getHead(key(entry.key)));
    arguments.lServerMode = dataList.getHead(key(kServerModeKey)) == QLatin1String("HTTP")
                                ? kServerModeHTTP
                                : kServerModeFTP;
    // Only the exact text "STAR" selects the starred range; a missing key falls back to all
    // photos.
    arguments.lExportRange = dataList.getHead(key(kRangeKey)) == QLatin1String("STAR")
                                 ? kExportRangeStarred
                                 : kExportRangeAll;
    for (const StringKey &entry : kStringKeys)
        arguments.*entry.field = dataList.getHead(key(entry.key));

    const QString albumID = dataList.getHead(key(kExporterKeychainIDKey));
    for (const PasswordKey &entry : kPasswordKeys) {
        // Declared inside the loop so that each entry starts empty and a failed HTTP lookup cannot
        // pick up the FTP password.
        QString password;
        if (!albumID.isEmpty()) {
            const Keychain::Result found =
                Keychain::findPassword(key(kExporterKeychainService), account(albumID, entry.kind));
            if (found.ok())
                password = found.password;
        }
        // Covers an album without an id, a failed lookup and an empty entry alike. If the Head has
        // no clear-text value either, the field ends up empty, replacing what the caller had in
        // it.
        if (password.isEmpty())
            password = dataList.getHead(key(entry.key));
        arguments.*entry.field = password;
    }
}
