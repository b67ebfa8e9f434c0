#pragma once
// Every pair's probability of being joined within one network of the sweep,
// from one source node at a time. A forward sweep without a source keeps
// every layer. For each source, a forward sweep marks the source's component
// from the link where the source opens, and a backward sweep then finds, for
// every state and open node, the probability that the node ends up joined to
// the source; a node's answer is read off at the link where it opens. Each
// source looks only at the nodes that open after it, so its sweeps start
// where it opens. Sources run on several threads.

#include <cstddef>
#include <vector>

#include "reliability/frontier/Types.h"
#include "reliability/frontier/Steps.h"

namespace attainex::frontier {

// Fills r (n * n for the task's n nodes) with the probability that nodes i and
// j are joined, r[i * n + j], symmetric and 1 on the diagonal. Returns false,
// r unfinished, when the work was stopped (flag, deadline or memory bound,
// which counts the layers kept for the backward sweeps); control then knows why.
bool PairsWithin(const SweepTask& task, SweepControl& control, const FrontierOptions& options, std::vector<double>& r);

}  // namespace attainex::frontier
