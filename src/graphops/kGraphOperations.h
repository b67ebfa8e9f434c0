#pragma once
// Preprocessing of networks with terminal marks before they are factored: the
// terminals' component, pendant removal and the split into the blocks that the
// terminals need.

#include <cstdint>
#include <vector>

#include "graphops/GraphOperations.h"
#include "model/TypesUnit.h"

namespace attainex {

// True when all terminals lie in one component; g is then cut down to that
// component in place (one terminal: g becomes the one-node network). False for
// no terminal at all, or terminals in different components; g unchanged then.
bool TerminalsConnected(kGraph& g);

// The sub-network induced on the nodes whose label is 1, numbered afresh in
// the old order. g is not changed.
kGraph RestrictKGraph(const kGraph& g, const massiv& reachLabels);

// Strips pendant nodes in place and sets factor to the product of the
// reliabilities of the removed terminal edges. A pendant terminal is removed
// only while at least two terminals remain. logFactor, when given, is
// increased by the sum of their logarithms, which keeps the digits of
// 1 - factor that the product loses when factor is close to 1.
void RemovePendant(kGraph& g, double& factor, double* logFactor = nullptr);

// Raw block label of every arc (1..B in the order the search completes the
// blocks), last entry B. (0) for a network without arcs.
massiv LabelBlocks(const kGraph& g);

// True when all terminals stay connected without the arcs labelled b.
bool TerminalsConnectedWithoutBlock(const kGraph& g, const massiv& blockLabels, std::uint16_t b);

// Labels of the needed blocks, renumbered 1..B' (0 for dropped arcs), last
// entry B'. Marks the articulation nodes between needed blocks as terminals.
massiv SplitIntoBlocks(kGraph& g);

// Block b as a network of its own, numbered afresh by first appearance.
kGraph ExtractBlock(const kGraph& g, std::uint16_t b, const massiv& blockLabels);

// Every labelled block at once: element b - 1 equals ExtractBlock(g, b,
// blockLabels) for b = 1..B, at the cost of one pass over the arcs instead
// of one pass per block.
std::vector<kGraph> ExtractBlocks(const kGraph& g, const massiv& blockLabels);

}  // namespace attainex
