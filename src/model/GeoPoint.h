#pragma once
// A place on the Earth, as network files give their nodes' places.

namespace attainex {

struct GeoPoint {
    double latitude = 0.0;   // degrees north
    double longitude = 0.0;  // degrees east
    bool operator==(const GeoPoint&) const = default;
};

}  // namespace attainex
