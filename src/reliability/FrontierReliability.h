#pragma once
// Exact reliability by a frontier sweep: the links are taken one at a time in
// an order that keeps few nodes open at once (reliability/FrontierOrder.h), and
// for every way the open nodes can be joined by the links swept so far the
// sweep keeps the probability of getting there. The time is linear in the
// number of links and exponential only in the number of open nodes, so thin
// networks of hundreds of links are in reach where factoring is not.

#include <cstddef>
#include <functional>

#include "model/TypesUnit.h"

namespace attainex {

struct FrontierOptions {
    // Bound on the memory of the states kept (tables and buffers, the bulk of
    // what a sweep uses), in bytes; 0 means no bound. A sweep that would pass
    // it throws Error before it allocates.
    std::size_t maxMemoryBytes = 0;
    // Called after every link swept, with the links done so far, the links of
    // the whole computation and the number of states now kept. It may throw to
    // stop the computation; the exception reaches the caller.
    std::function<void(std::size_t linksDone, std::size_t linksTotal, std::size_t states)> progress;
};

struct FrontierResult {
    double value = 0.0;
    std::size_t frontierWidth = 0;  // largest number of nodes open at once, over all sweeps
    std::size_t peakStates = 0;     // largest number of states kept at once
    std::size_t peakBytes = 0;      // largest memory held by states at once (what the bound limits)
};

// The probability that all terminals of g (Term[i] == 1) are joined by working
// links. Fewer than two terminals give 1 (no terminal at all included: nothing
// is required). g need not be connected. Every routine here throws Error when
// the memory bound is reached or when the sweep would keep more than 56 nodes
// open at once.
FrontierResult FrontierKTerminal(const kGraph& g, const FrontierOptions& options = {});

// The probability that all nodes of g are joined; 1 for fewer than two nodes.
FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options = {});

// The mean over all unordered pairs of distinct nodes of the probability that
// the two are joined, in one sweep. Throws Error for fewer than two nodes,
// which have no pair.
FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options = {});

// The frontier width the all-terminal sweep of g would have (after its
// preprocessing), found without sweeping and cheap next to any sweep: a guide
// for choosing the engine. 0 when nothing is left to sweep.
std::size_t EstimateFrontierWidth(const Graph& g);

// The same for the k-terminal sweep of g with its terminal marks.
std::size_t EstimateFrontierWidthK(const kGraph& g);

// The same for the mean pairwise sweep, which sweeps g whole.
std::size_t EstimatePairwiseWidth(const Graph& g);

}  // namespace attainex
