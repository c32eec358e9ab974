// The last map position every map window starts from, kept in memory for the run. Owned by
// the OVSDocumentController. Main thread only.
#pragma once

struct MapPositionMemory
{
    double longitude = 0.0;
    double latitude = 0.0;
    int zoomLevel = 0;
    int mapType = 0;

    // Each out value may be null.
    void get(double *lon, double *lat, int *zoom, int *type) const
    {
        if (lon)
            *lon = longitude;
        if (lat)
            *lat = latitude;
        if (zoom)
            *zoom = zoomLevel;
        if (type)
            *type = mapType;
    }
    void set(double lon, double lat, int zoom, int type)
    {
        longitude = lon;
        latitude = lat;
        zoomLevel = zoom;
        mapType = type;
    }
};
