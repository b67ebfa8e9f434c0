#pragma once
// Places for the nodes of a network, for a drawing of it.

#include <vector>

#include "model/TypesUnit.h"

namespace attainex {

struct NodePlace {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const NodePlace&) const = default;
};

// places[i - 1] is where node i goes. Each connected component is laid out on
// its own by the force-directed method of Fruchterman and Reingold (igraph),
// scaled so that its links are one unit long on average, and the components
// are set side by side in rows, the largest first, so that none overlaps
// another. The random numbers start from a fixed seed: the same network always
// gets the same places. Every coordinate is finite and none is negative. A
// network of one node lies at (0, 0), one of two nodes at (0, 0) and (1, 0)
// when they are linked; no nodes give no places.
std::vector<NodePlace> LayoutNetwork(const Graph& g);

}  // namespace attainex
