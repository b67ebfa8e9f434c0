#pragma once
// The blocks of a network and the tree they form with the articulation nodes,
// for the pairwise measures. Two nodes are joined exactly when every block on
// the tree path between them joins its entry and exit node, and blocks share
// no link, so a pair's probability is the product of two-node probabilities
// of single blocks: the work splits into one piece per block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/LinkList.h"
#include "model/TypesUnit.h"
#include "reliability/frontier/Order.h"

namespace attainex::frontier {

constexpr std::uint32_t NoNode = 0xFFFFFFFF;

// A block: two nodes and their link, or a largest piece that no single node
// cuts apart.
struct SweepBlock {
    std::vector<std::uint32_t> nodes;  // nodes of the network (from 0), ascending
    std::vector<SweepEdge> edges;      // ends are places in `nodes`
    // The place in `nodes` of the articulation node towards the root of the
    // tree, or NoNode for the root block of a connected component.
    std::uint32_t parent = NoNode;
};

// A block of two nodes: one link, the only way between its two sides.
inline bool IsBridge(const SweepBlock& block) { return block.nodes.size() == 2; }

struct BlockTree {
    std::size_t nodeCount = 0;
    // Every block after the block that holds its parent node. The root of each
    // component is its block with the most links.
    std::vector<SweepBlock> blocks;
    // Per node: the blocks that hold it. Empty in a tree split from a link
    // list, which every pair's value (the one reader) does not take.
    std::vector<std::vector<std::uint32_t>> blocksOf;
};

// The block tree of every connected component of g; isolated nodes are in no block.
BlockTree SplitIntoSweepBlocks(const Graph& g);

// The same for a link list of any size, in time linear in its nodes and links
// and without recursion. Blocks come root first, each after its parent's
// block; the order among siblings and of the links within a block may differ
// from the split of the same network as a record.
BlockTree SplitIntoSweepBlocks(const LinkList& g);

}  // namespace attainex::frontier
