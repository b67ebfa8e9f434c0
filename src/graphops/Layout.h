#pragma once
// Places for the nodes of a network, for a drawing of it.

#include <vector>

#include "model/GeoPoint.h"
#include "model/TypesUnit.h"

namespace attainex {

struct NodePlace {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const NodePlace&) const = default;
};

// Nodes closer than this, in mean link lengths, are pushed apart at the end
// of every layout, so that none is drawn on top of another.
constexpr double LeastNodeDistance = 0.4;

// places[i - 1] is where node i goes. Each connected component is laid out on
// its own, scaled so that its links are about one unit long on average (a
// little more where nodes too close had to be parted): by Kamada
// and Kawai's spring method (igraph) up to a few hundred nodes, which keeps
// graph distances as drawn distances, so that grids come out flat and rings
// round; beyond, by the force-directed method of Fruchterman and Reingold,
// whose random numbers start from a fixed seed. The components are set side
// by side in rows, the largest first, so that none overlaps another. The same
// network always gets the same places. Every coordinate is finite and none is
// negative, and no two nodes are much closer than LeastNodeDistance. A network of
// one node lies at (0, 0), one of two nodes at (0, 0) and (1, 0) when they are
// linked; no nodes give no places.
std::vector<NodePlace> LayoutNetwork(const Graph& g);

// Places from the nodes' places on the Earth (one per node of g): an
// equirectangular projection about their mean latitude, north up, scaled so
// that g's links are one unit long on average (the whole drawing one unit
// wide without links), nodes closer than LeastNodeDistance pushed apart.
std::vector<NodePlace> PlaceOnMap(const Graph& g, const std::vector<GeoPoint>& places);

}  // namespace attainex
