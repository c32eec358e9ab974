// The built-in loggers' log texts as GPX: the SkyTraq point lines and the PhotoTrackr (and
// GiSTEQ ".gps" file) GGA/RMC lines with their tag column become tracks, split after gaps of
// more than an hour, and waypoints. Pure functions plus the two file converters; any thread.
#pragma once

#include <QByteArray>
#include <QString>

// The GPX text of a SkyTraq log text ("time,speed,longitude,latitude,height" lines).
QByteArray skytraqLogTextToGPX(const QByteArray &logText);
// The GPX text of a PhotoTrackr log text.
QByteArray btcd110LogTextToGPX(const QByteArray &logText);

// Read `sourcePath`, write `gpxPath` whole (replacing it). False when the source cannot be
// read or the GPX file cannot be written; an existing GPX file then stays as it was.
bool convertSKYTRAQToGPX(const QString &sourcePath, const QString &gpxPath);
bool convertBTCD110ToGPX(const QString &sourcePath, const QString &gpxPath);
