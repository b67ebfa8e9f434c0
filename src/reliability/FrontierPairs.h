#pragma once
// Every pair's probability of being joined within one network of the sweep,
// from one source node at a time: a forward sweep marks the component of the
// source and keeps every layer; a backward sweep then finds, for every state
// and open node, the probability that the node ends up joined to the source.
// A node's answer is read off at the link where it opens. Two sweeps per
// source instead of one per pair.

#include <cstddef>
#include <vector>

#include "reliability/FrontierSweep.h"

namespace attainex::frontier {

// Fills r (n * n for the task's n nodes) with the probability that nodes i and
// j are joined, r[i * n + j], symmetric and 1 on the diagonal. Returns false,
// r unfinished, when the control stopped the work (flag, deadline or memory
// bound, which counts the layers kept for the backward sweep).
bool PairsWithin(const SweepTask& task, SweepControl& control, std::size_t maxMemoryBytes, std::vector<double>& r);

}  // namespace attainex::frontier
