// The export settings of an album between sessions: the reset values of AlbumExportArguments
// and its `_Exporter.*` keys in the album's Head. The FTP and HTTP passwords live in the
// Keychain, one entry per album and server kind, keyed by a random album id kept in the Head
// (so a new album at an old album's path never inherits its passwords). Free functions on the
// caller's data list; they use it from the calling thread only.
#pragma once

#include "store/AlbumExportArguments.h"

#include <QString>

class DataListHandle;

// The Head key holding the album's keychain id; written only once a password is stored.
inline constexpr const char *kExporterKeychainIDKey = "_Exporter.KeychainID";
// The keychain service of the album-server passwords; the account is "<id>/FTP" or "<id>/HTTP".
inline constexpr const char *kExporterKeychainService = "Orvo Studio album server";

// Sets the stored fields to their reset values; every other field is left as it is.
void ResetAlbumExportArguments(AlbumExportArguments &arguments);

// Writes the stored fields into the Head (the caller saves the list). A password that is set
// goes to the keychain and its old clear-text Head key is removed once the keychain holds it;
// an empty one removes the album's entry. Returns false when a password could not be stored
// (no Secret Service): it is then kept nowhere, and an older clear-text value stays as it was.
bool SaveAlbumExportArgumentsToDataList(const AlbumExportArguments &arguments,
                                        DataListHandle &dataList);

// Reads the stored fields from the Head; missing keys give false, 0 and "". Each password comes
// from the album's keychain entry, else from its clear-text Head key of older albums.
void LoadAlbumExportArgumentsFromDataList(AlbumExportArguments &arguments,
                                          const DataListHandle &dataList);
