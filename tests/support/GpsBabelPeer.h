// gpsbabel as a second reader of GPX files in tests: the track points and waypoints it
// finds, read from its unicsv output (columns found by their header names). Any thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

struct PeerGpsPoint
{
    double latitude = 0, longitude = 0;
    std::optional<double> elevation;
    std::optional<double> time; // seconds since 1970 UTC, with the fraction gpsbabel prints
    QString name;
};

// Runs gpsbabel -t (tracks) or -w (waypoints) -i gpx -f path -o unicsv -F -. Missing when
// gpsbabel could not run or failed.
std::optional<QList<PeerGpsPoint>> gpsbabelPoints(const QString &path, bool tracks);
