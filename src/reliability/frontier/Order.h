#pragma once
// The order in which the frontier engine sweeps the links of a network. A node
// is open from just before its first link in the order to just after its last
// one; the engine's cost grows exponentially with the number of nodes open at
// once (the width), and only linearly with the number of links.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace attainex {

// A link of a network prepared for a sweep: ends count from 0, u != v.
struct SweepEdge {
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    double p = 0.0;
    bool operator==(const SweepEdge&) const = default;
};

// The largest number of nodes open at once when the links are swept in the
// given order. Nodes without links are never open; no links gives 0.
std::size_t SweepWidth(std::size_t nodeCount, const std::vector<SweepEdge>& order);

// Reorders `edges` (a permutation, nothing else changes) so that the sweep
// width is small, and returns that width. Several orders are tried (breadth-
// first sweeps and a greedy that adds the node keeping the frontier smallest,
// from a few peripheral start nodes) and the one with the smallest width is
// kept; ties go to the order with less total work. Each connected component
// is swept whole before the next one starts. Deterministic: the order
// depends on the links' ends and on which nodes may fail, not on the
// reliabilities, and the orders found lately are remembered so, for the
// plans that meet the same network again (one value per element for
// importance).
//
// Nodes that may fail (mayFail[v] set) change what a state costs: a failed
// node and a working one without a working link yet are two states as long
// as the node has two links or more to come, and one state once it has a
// single link left (the k-terminal and pairwise sweeps, SettlePendant).
// Given such nodes, depth-first orders are tried too, which on grids run row
// by row, so that the open nodes keep one link each to come, and an order is
// chosen by its work counted so (4^open per link, times 1.25 per open node
// that may fail with two links or more to come), the width breaking ties.
//
// With `tryGiven`, the order the links come in is a candidate too, for a
// part of a network whose whole was ordered better than the part alone.
std::size_t OrderForSweep(std::size_t nodeCount, std::vector<SweepEdge>& edges,
                          const std::vector<char>& mayFail = {}, bool tryGiven = false);

}  // namespace attainex
