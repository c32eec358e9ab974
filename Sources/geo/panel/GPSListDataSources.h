// The tables of the GPS logs window: the waypoints, and the points of the chosen track with
// their times in the logs time zone. Each holds its own copy of the records it shows, handed
// over after every change of a list. Columns are named by the record key they show; "ID" is
// the 1-based row number. Main thread only.
#pragma once

#include "geo/gps/GPSRecords.h"

#include <QAbstractTableModel>
#include <QStringList>

class GPSWaypointDataSource : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GPSWaypointDataSource(QObject *parent = nullptr);
    void setWaypoints(const GPSWaypointList &waypoints);
    static const QStringList &columnKeys();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    GPSWaypointList _waypoints;
};

class GPSTrackDataSource : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GPSTrackDataSource(QObject *parent = nullptr);
    void setTrackPoints(const QList<GPSTrackPoint> &points);
    void setTrackPointsTimeZone(double hours);
    static const QStringList &columnKeys();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<GPSTrackPoint> _TrackPoints;
    double _dTimeZone = 0;
};
