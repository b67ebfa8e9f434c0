/*
 * Cuts a network into a tree of blocks while remembering which link of the network each block edge
 * came from, then prepares the blocks that a set of terminals depends on. Terminal marks are first
 * turned into marks local to each block, and each block with at least two of them is ordered into
 * a sweep task. Positions are kept at both steps, so an ordered link can be traced through its
 * block edge to its index in LinksOf.
 */
#include "reliability/frontier/LinkBlocks.h"

#include <algorithm>
#include <map>
#include <utility>

#include "model/GraphWork.h"

namespace attainex::frontier {

// The walk must meet the links in the order of the edge arrays, since next alone pairs a
// reliability with its ends. Ends go from counting from 1 to counting from 0.
std::vector<SweepEdge> LinksOf(const Graph& g) {
    massiv first, second;
    KAOFOToEdgeArrays(g.KAO, g.FO, first, second);
    std::vector<SweepEdge> links;
    links.reserve(first.size());
    // The reliabilities in the same order: the arcs a of node i with i < FO[a].
    std::size_t next = 0;
    for (std::size_t i = 1; i <= NodeCount(g); ++i)
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i] && next < first.size(); ++a)
            if (i < g.FO[a]) {
                links.push_back({static_cast<std::uint32_t>(first[next] - 1u), static_cast<std::uint32_t>(second[next] - 1u),
                                 g.Rel[a]});
                ++next;
            }
    return links;
}

LinkBlockTree SplitLinksIntoBlocks(const Graph& g) {
    LinkBlockTree result;
    result.tree = SplitIntoSweepBlocks(g);
    // Parallel links with the same ends and reliability are interchangeable,
    // so a link is found by its ends and reliability.
    std::map<std::pair<std::pair<std::uint32_t, std::uint32_t>, double>, std::vector<std::size_t>> byEnds;
    const std::vector<SweepEdge> links = LinksOf(g);
    // Filled from the last index down, so that taking from the back hands out parallel links
    // lowest index first.
    for (std::size_t i = links.size(); i-- > 0;) byEnds[{{links[i].u, links[i].v}, links[i].p}].push_back(i);
    result.links.resize(result.tree.blocks.size());
    for (std::size_t b = 0; b < result.tree.blocks.size(); ++b) {
        const SweepBlock& block = result.tree.blocks[b];
        for (const SweepEdge& e : block.edges) {
            std::uint32_t u = block.nodes[e.u], v = block.nodes[e.v];
            if (u > v) std::swap(u, v);
            // The reliability is part of the key, so a block edge must carry exactly the value it
            // has in g; otherwise the list is empty and back() is undefined.
            std::vector<std::size_t>& left = byEnds[{{u, v}, e.p}];
            result.links[b].push_back(left.back());
            left.pop_back();
        }
    }
    return result;
}

std::vector<std::vector<char>> NeededWithin(const LinkBlockTree& blocks, const std::vector<char>& terminal) {
    const BlockTree& tree = blocks.tree;
    const std::size_t count = tree.blocks.size();
    std::size_t total = 0;
    for (const char t : terminal) total += t ? 1 : 0;
    // below[b]: the terminals in the blocks under b and in b, its parent node left out.
    std::vector<std::size_t> below(count, 0);
    const auto childrenAt = [&](std::size_t b, std::uint32_t node) {
        std::size_t sum = 0;
        for (const std::uint32_t c : tree.blocksOf[node])
            if (c != b && tree.blocks[c].parent != NoNode && tree.blocks[c].nodes[tree.blocks[c].parent] == node && c > b)
                sum += below[c];
        return sum;
    };
    // Runs backwards because children have higher indices than their parent block, so below[c] is
    // final before it is read.
    for (std::size_t b = count; b-- > 0;) {
        const SweepBlock& block = tree.blocks[b];
        for (std::size_t i = 0; i < block.nodes.size(); ++i)
            if (i != block.parent) below[b] += (terminal[block.nodes[i]] ? 1 : 0) + childrenAt(b, block.nodes[i]);
    }
    std::vector<std::vector<char>> needed(count);
    for (std::size_t b = 0; b < count; ++b) {
        const SweepBlock& block = tree.blocks[b];
        std::vector<char> marks(block.nodes.size(), 0);
        std::size_t marked = 0;
        for (std::size_t i = 0; i < block.nodes.size(); ++i) {
            // The parent node is needed when some terminal is not counted in below[b], itself
            // included. On the path 0-1-2 with terminals 0 and 1, block {1,2} hung at node 1 has
            // below 0, so node 1 is marked but node 2 is not, and the block is left out.
            const bool need = i == block.parent ? total > below[b]
                                                : terminal[block.nodes[i]] || childrenAt(b, block.nodes[i]) > 0;
            marks[i] = need ? 1 : 0;
            marked += need ? 1 : 0;
        }
        // An empty entry means the block has nothing to join.
        if (marked >= 2) needed[b] = std::move(marks);
    }
    return needed;
}

OrderedBlock OrderBlock(const SweepBlock& block, const std::vector<char>& needed) {
    return OrderBlock(block, needed, {}, false);
}

OrderedBlock OrderBlock(const SweepBlock& block, const std::vector<char>& needed, const std::vector<double>& nodeRel,
                        bool settles) {
    // The order depends on the ends alone; each link's place rides along in p
    // and is swapped back for its reliability afterwards.
    std::vector<SweepEdge> edges = block.edges;
    for (std::size_t i = 0; i < edges.size(); ++i) edges[i].p = static_cast<double>(i);
    OrderedBlock ordered;
    ordered.task = TaskOf(block.nodes.size(), std::move(edges), needed, nodeRel, settles);
    for (SweepEdge& e : ordered.task.edges) {
        const std::size_t i = static_cast<std::size_t>(e.p);
        // edgeAt[t] is the place in block.edges of the task's link t.
        ordered.edgeAt.push_back(i);
        e.p = block.edges[i].p;
    }
    return ordered;
}

NeededBlocks OrderNeededBlocks(const LinkBlockTree& blocks, const std::vector<char>& terminal) {
    const std::vector<std::vector<char>> needed = NeededWithin(blocks, terminal);
    NeededBlocks out;
    for (std::size_t b = 0; b < needed.size(); ++b) {
        if (needed[b].empty()) continue;
        // Empty marks change meaning here: from NeededWithin they mean a block to skip, while
        // OrderBlock is given them when every node is needed.
        const bool all = std::find(needed[b].begin(), needed[b].end(), 0) == needed[b].end();
        out.used.push_back(b);
        out.ordered.push_back(OrderBlock(blocks.tree.blocks[b], all ? std::vector<char>{} : needed[b]));
        out.links += out.ordered.back().task.edges.size();
        out.width = std::max(out.width, out.ordered.back().task.width);
    }
    return out;
}

}  // namespace attainex::frontier
