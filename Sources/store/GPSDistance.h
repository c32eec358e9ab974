// A geographic position in single precision and the great-circle distance between two of
// them, shared by the maps and the global search. Free functions; safe on any thread.
#pragma once

struct GPSPoint
{
    float x = 0; // longitude
    float y = 0; // latitude
    bool operator==(const GPSPoint &) const = default;
};

// Kilometres on a sphere of radius 6370 km; 0 for equal points.
double GetDistanceFromGPSPointAToGPSPointB(GPSPoint a, GPSPoint b);
