#pragma once
// Exact reliability by a frontier sweep: the links are taken one at a time in
// an order that keeps few nodes open at once (reliability/frontier/Order.h), and
// for every way the open nodes can be joined by the links swept so far the
// sweep keeps the probability of getting there. The time is linear in the
// number of links and exponential only in the number of open nodes, so thin
// networks of hundreds of links are in reach where factoring is not.

#include <cstddef>
#include <memory>

#include <vector>

#include "model/LinkList.h"
#include "model/TypesUnit.h"
#include "reliability/frontier/Types.h"

namespace attainex {

namespace frontier {
struct Plan;
}  // namespace frontier


// The exact value of r; throws Error with r.message when the computation
// stopped before reaching it.
double ExactValue(const FrontierResult& r);

// The probability that all terminals of g (Term[i] == 1) are joined by working
// links. Fewer than two terminals give 1 (no terminal at all included: nothing
// is required). g need not be connected. Every routine here throws Error when
// the sweep would keep more than 128 nodes open at once (every pair's values:
// more than 56); a computation stopped
// by the memory bound, the flag or the deadline returns its bounds instead.
FrontierResult FrontierKTerminal(const kGraph& g, const FrontierOptions& options = {});

// The probability that all nodes of g are joined; 1 for fewer than two nodes.
FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options = {});

// The mean over all unordered pairs of distinct nodes of the probability that
// the two are joined. Throws Error for fewer than two nodes, which have no pair.
FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options = {});

// Every pair's probability of being joined, in `pairs`, and their mean as the
// value. Throws Error for fewer than two nodes.
FrontierResult FrontierEachPair(const Graph& g, const FrontierOptions& options = {});

// A network prepared for the sweeps of one measure (reduced where the measure
// allows it, cut into blocks, each block's links ordered): made once per
// request and shared by the engine's choice, which reads its width, and by
// the run. A k-terminal plan keeps the terminal marks of g.
using FrontierPlan = std::shared_ptr<const frontier::Plan>;
FrontierPlan PrepareAllTerminal(const Graph& g);
FrontierPlan PrepareKTerminal(const kGraph& g);
// For the mean pairwise measure and every pair's value.
FrontierPlan PreparePairwise(const Graph& g);

// The same with nodes that may fail: nodeRel holds each node's chance of
// working (node i at i - 1); empty, or every chance 1, gives the plans
// above. The residual plan: the probability that the working nodes, at least
// one, are joined into one network (with every node working, the
// all-terminal plan). A pairwise plan with nodes that may fail gives the
// mean only, not every pair's value.
FrontierPlan PrepareAllTerminal(const Graph& g, const std::vector<double>& nodeRel);
FrontierPlan PrepareKTerminal(const kGraph& g, const std::vector<double>& nodeRel);
FrontierPlan PreparePairwise(const Graph& g, const std::vector<double>& nodeRel);
FrontierPlan PrepareResidual(const Graph& g, const std::vector<double>& nodeRel);

// The same for a network past the records, as a link list; terminal marks
// one entry per node (from 0), 1 for a terminal.
FrontierPlan PrepareAllTerminal(const LinkList& g);
FrontierPlan PrepareKTerminal(const LinkList& g, const std::vector<char>& terminal);
FrontierPlan PreparePairwise(const LinkList& g);

// The widest frontier of the plan's sweeps; 0 when nothing is left to sweep.
std::size_t PlanWidth(const FrontierPlan& plan);

// The plan's measure; a pairwise plan gives every pair's value with
// `eachPair`, else their mean.
FrontierResult SweepPlan(const FrontierPlan& plan, const FrontierOptions& options, bool eachPair = false);

// The frontier width the all-terminal sweep of g would have (after its
// preprocessing), found without sweeping and cheap next to any sweep: a guide
// for choosing the engine. 0 when nothing is left to sweep.
std::size_t EstimateFrontierWidth(const Graph& g);

// The same for the k-terminal sweep of g with its terminal marks.
std::size_t EstimateFrontierWidthK(const kGraph& g);

// The same for the mean pairwise sweep, which sweeps g whole.
std::size_t EstimatePairwiseWidth(const Graph& g);

}  // namespace attainex
