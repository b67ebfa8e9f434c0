#pragma once
// Random networks shaped like real infrastructure: transmission grids, metro
// and road networks, router-level maps.
//
// The model, in three layers:
//  - meshed regions: hubs placed uniformly in a unit square, joined by a
//    Euclidean spanning tree over their 8 nearest neighbours, then (every hub
//    first getting a second line) by the shortest links left under a rising
//    degree cap, up to the region's share of the loops: a planar-ish mesh of
//    mean hub degree about 3.5. Each region after the first hangs off a random
//    earlier one by one tie line, so the regions form a tree of blocks;
//  - series stations: the rest of the core nodes sit on the regions' lines,
//    a line drawing them in proportion to its length (degree-2 runs inside
//    the mesh);
//  - periphery: pendant chains of geometric length hang off random core
//    nodes; a share of them branch off an earlier chain, growing trees.
// Node numbers are shuffled at the end. The loops of the network (links -
// nodes + 1) come from the mean degree and are split among regions of about
// `regionLoops` loops each; that number, not the node count, sets how wide
// the sweep's frontier gets: 600 loops give about 16 to 22 nodes, 120 about 9.
//
// Every draw comes from std::mt19937_64 through integer sampling, coordinates
// are integers and reliabilities come from one exact fused multiply-add, so a
// seed gives the same network with every compiler and standard library.

#include <cstddef>
#include <cstdint>

#include "model/LinkList.h"
#include "model/TypesUnit.h"

namespace attainex {

struct InfrastructureShape {
    std::size_t nodes = 2000;        // total nodes; at most 65535 for a Graph
    double coreShare = 0.45;         // share of the nodes in the meshed regions, hubs and series stations
    double meanDegree = 2.6;         // target mean degree of the whole network; 2.4 to 2.8 is typical
    double reliabilityLow = 0.99;    // each link's reliability is drawn uniformly
    double reliabilityHigh = 0.99;   //   from reliabilityLow..reliabilityHigh
    std::size_t regionLoops = 600;   // independent loops per meshed region, at least 5
    double meanChain = 3.0;          // mean length of a pendant chain, at least 1
    double branchShare = 0.25;       // share of chains that start on an earlier chain, 0..1
};

// A connected network of exactly shape.nodes nodes and round(meanDegree *
// nodes / 2) links, without loops or parallel links; it passes CheckGraph.
// The same shape and seed give the same network. Throws Error for a shape
// out of range: more than 65535 nodes or 32767 links, a mean degree outside
// 2..6, a core too small to hold its loops at a hub degree of at
// most 4.5 with 6 hubs per region, or a parameter outside its range.
Graph GenerateInfrastructure(const InfrastructureShape& shape, std::uint64_t seed);

// The same network as a link list, of any size a link list holds (nodes from
// 0, numbered one less than in the Graph, links in the order of its edge
// list); the same errors but for the records' limits.
LinkList GenerateInfrastructureList(const InfrastructureShape& shape, std::uint64_t seed);

}  // namespace attainex
