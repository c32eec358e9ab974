#include "store/GPSDistance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double GetDistanceFromGPSPointAToGPSPointB(GPSPoint a, GPSPoint b)
{
    const auto radians = [](float degrees) { return double(degrees / 180.0f) * std::numbers::pi; };
    if (a.x == b.x && a.y == b.y)
        return 0;
    const double lon1 = radians(a.x), lat1 = radians(a.y);
    const double lon2 = radians(b.x), lat2 = radians(b.y);
    const double cosine =
        std::cos(lat1) * std::cos(lat2) * std::cos(lon1 - lon2) + std::sin(lat1) * std::sin(lat2);
    // Rounding can carry the cosine of nearly equal points past 1, where arccos has no value.
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 6370;
}
