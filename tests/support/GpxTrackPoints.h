// A plain reading of GPX text for tests: every track point and waypoint with its position,
// height, time, speed and the track it belongs to. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct GpxPoint
{
    double latitude = 0, longitude = 0, elevation = 0;
    qint64 time = 0;   // seconds since 1970 UTC; 0 when the point has none
    double speed = -1; // metres per second (GPX 1.0); -1 when the point has none
    QString timeText;
    QString name;
    int track = 0; // 1-based; 0 for a waypoint
    bool waypoint = false;
};

struct GpxPoints
{
    QList<GpxPoint> trackPoints;
    QList<GpxPoint> waypoints;
    QStringList trackNames;
    bool wellFormed = false;
};

GpxPoints readGpxPoints(const QByteArray &gpx);
