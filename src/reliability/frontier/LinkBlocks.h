#pragma once
// The blocks of a network with the number of every link they hold, for the
// computations that answer per link (importance, the measure as a curve of
// link reliability). Blocks share no link, and a measure of the whole network
// is put together from per-block sweeps of the unreduced blocks, so that every
// link keeps its own place in some sweep.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/TypesUnit.h"
#include "reliability/frontier/Blocks.h"
#include "reliability/frontier/Order.h"
#include "reliability/frontier/Steps.h"

namespace attainex::frontier {

// The links of g in the order of its edge-list form (KAOFOToEdgeArrays): ends
// from 0, the first end the smaller.
std::vector<SweepEdge> LinksOf(const Graph& g);

struct LinkBlockTree {
    BlockTree tree;
    // Per block, per link of tree.blocks[b].edges: its place in LinksOf(g).
    std::vector<std::vector<std::size_t>> links;
};

LinkBlockTree SplitLinksIntoBlocks(const Graph& g);

// Per block, the nodes (places in the block) that must be joined within it for
// all `terminal` nodes (marks per node of the network) to be joined: the
// terminals of the block and the articulation nodes behind which a terminal
// lies. A block with fewer than two such nodes does not matter and gets an
// empty list. The terminals must lie in one connected component.
std::vector<std::vector<char>> NeededWithin(const LinkBlockTree& blocks, const std::vector<char>& terminal);

// A block ready to sweep: its links in sweep order, with the place in the
// block's edge list of the link swept at each step; `needed` (empty: every
// node) marks the nodes to join.
struct OrderedBlock {
    SweepTask task;
    std::vector<std::size_t> edgeAt;
};
OrderedBlock OrderBlock(const SweepBlock& block, const std::vector<char>& needed = {});
// The same with nodes that may fail, nodeRel by the block's nodes, ordered
// as TaskOf orders them (`settles`: the k-terminal and pairwise sweeps).
OrderedBlock OrderBlock(const SweepBlock& block, const std::vector<char>& needed, const std::vector<double>& nodeRel,
                        bool settles);

// The blocks that matter for joining the `terminal` nodes (NeededWithin),
// each ordered for its sweep, with their links and their widest frontier.
struct NeededBlocks {
    std::vector<std::size_t> used;      // their places in the tree
    std::vector<OrderedBlock> ordered;  // ordered[i]: block used[i]
    std::size_t links = 0;              // over all of them
    std::size_t width = 0;
};
NeededBlocks OrderNeededBlocks(const LinkBlockTree& blocks, const std::vector<char>& terminal);

// Fills a per-link result's account of its sweeps (exact, stop, message and
// counters) from the control, once every sweep has run or one has stopped.
// `value` is the measure, when the sweeps reached it.
template <class Result>
void FinishRun(Result& result, SweepControl& control, double value, std::size_t width) {
    FrontierResult r;
    control.Finish(r, value, value, control.Stop() == StopReason::Finished);
    result.exact = r.exact;
    result.stop = r.stop;
    result.message = r.message;
    result.linksSwept = r.linksSwept;
    result.peakStates = r.peakStates;
    result.peakBytes = r.peakBytes;
    result.frontierWidth = width;
}

}  // namespace attainex::frontier
