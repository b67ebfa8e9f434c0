#include "reliability/frontier/Blocks.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "graphops/kGraphOperations.h"

namespace attainex::frontier {

BlockTree SplitIntoSweepBlocks(const Graph& g) {
    BlockTree tree;
    const std::size_t n = NodeCount(g);
    tree.nodeCount = n;
    tree.blocksOf.assign(n, {});
    const kGraph marked = WithoutTerminals(g);

    // The connected components, by a breadth-first search from each node not
    // yet reached; each is labelled, then split into its blocks by the block
    // search, which covers one component from its node 1.
    std::vector<char> reached(n + 1, 0);
    std::vector<std::uint16_t> queue;
    massiv inside(n + 1, 0);
    std::vector<std::vector<std::uint32_t>> localBlocksOf(n);
    for (std::size_t start = 1; start <= n; ++start) {
        if (reached[start] || g.KAO[start - 1] == g.KAO[start]) continue;
        std::vector<std::uint16_t> members;
        queue.assign(1, static_cast<std::uint16_t>(start));
        reached[start] = 1;
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const std::uint16_t v = queue[at];
            members.push_back(v);
            for (const std::uint16_t w : Neighbours(g, v))
                if (!reached[w]) {
                    reached[w] = 1;
                    queue.push_back(w);
                }
        }
        std::sort(members.begin(), members.end());
        for (const std::uint16_t v : members) inside[v] = 1;
        const kGraph component = RestrictKGraph(marked, inside);
        for (const std::uint16_t v : members) inside[v] = 0;
        const massiv labels = LabelBlocks(component);
        const std::size_t blockCount = labels.back();

        // Each block's links and nodes, in the component's numbering first.
        std::vector<SweepBlock> blocks(blockCount);
        std::vector<std::uint32_t> lastSeenIn(members.size() + 1, NoNode);
        for (std::size_t v = 1; v <= members.size(); ++v)
            for (std::size_t a = component.KAO[v - 1]; a < component.KAO[v]; ++a) {
                const std::size_t b = labels[a] - 1;
                for (const std::size_t end : {v, static_cast<std::size_t>(component.FO[a])})
                    if (lastSeenIn[end] != b) {
                        lastSeenIn[end] = static_cast<std::uint32_t>(b);
                        blocks[b].nodes.push_back(static_cast<std::uint32_t>(end));
                    }
                if (v < component.FO[a])
                    blocks[b].edges.push_back({static_cast<std::uint32_t>(v), component.FO[a], component.Rel[a]});
            }
        // A node can be met in a block again after another block: remove repeats.
        for (SweepBlock& block : blocks) {
            std::sort(block.nodes.begin(), block.nodes.end());
            block.nodes.erase(std::unique(block.nodes.begin(), block.nodes.end()), block.nodes.end());
            auto place = [&](std::uint32_t v) {
                return static_cast<std::uint32_t>(std::lower_bound(block.nodes.begin(), block.nodes.end(), v) -
                                                  block.nodes.begin());
            };
            for (SweepEdge& e : block.edges) {
                e.u = place(e.u);
                e.v = place(e.v);
            }
            for (std::uint32_t& v : block.nodes) v = members[v - 1] - 1u;
        }

        // Root at the block with the most links; then every block after its parent.
        std::size_t root = 0;
        for (std::size_t b = 1; b < blocks.size(); ++b)
            if (blocks[b].edges.size() > blocks[root].edges.size()) root = b;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (const std::uint32_t v : blocks[b].nodes) localBlocksOf[v].push_back(static_cast<std::uint32_t>(b));
        std::vector<char> placed(blocks.size(), 0);
        std::deque<std::size_t> pending{root};
        placed[root] = 1;
        while (!pending.empty()) {
            const std::size_t b = pending.front();
            pending.pop_front();
            const std::uint32_t index = static_cast<std::uint32_t>(tree.blocks.size());
            for (const std::uint32_t v : blocks[b].nodes) {
                tree.blocksOf[v].push_back(index);
                for (const std::uint32_t c : localBlocksOf[v]) {
                    if (placed[c]) continue;
                    placed[c] = 1;
                    const auto& nodes = blocks[c].nodes;
                    blocks[c].parent =
                        static_cast<std::uint32_t>(std::lower_bound(nodes.begin(), nodes.end(), v) - nodes.begin());
                    pending.push_back(c);
                }
            }
            tree.blocks.push_back(std::move(blocks[b]));
        }
        for (const std::uint16_t v : members) localBlocksOf[v - 1].clear();
    }
    return tree;
}

// The biconnected components by the depth-first search of Hopcroft and
// Tarjan, kept on explicit stacks: a link goes on the link stack when the
// search meets it, and when a node's subtree cannot climb above the node
// above it, the links from the top of the stack down to the tree link between
// the two form one block.
BlockTree SplitIntoSweepBlocks(const LinkList& g) {
    BlockTree tree;
    const std::size_t n = g.nodeCount;
    const std::size_t m = g.links.size();
    tree.nodeCount = n;
    constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // The links at each node, as one array cut by offsets.
    std::vector<std::size_t> first(n + 1, 0);
    for (const Link& l : g.links) {
        ++first[l.u + 1];
        ++first[l.v + 1];
    }
    for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
    // Each with its far end beside it: the search reads one place per step.
    struct Arc {
        std::uint32_t link;
        std::uint32_t to;
    };
    std::vector<Arc> arcAt(2 * m);
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::size_t e = 0; e < m; ++e) {
            const auto link = static_cast<std::uint32_t>(e);
            arcAt[fill[g.links[e].u]++] = {link, g.links[e].v};
            arcAt[fill[g.links[e].v]++] = {link, g.links[e].u};
        }
    }

    // Blocks as runs of one array of links; components as runs of blocks.
    std::vector<std::uint32_t> blockLinks;
    blockLinks.reserve(m);
    std::vector<std::size_t> blockStart{0};
    std::vector<std::size_t> componentStart{0};
    {
        std::vector<std::uint32_t> order(n, 0), low(n, 0), treeLink(n, None);
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        std::vector<std::uint32_t> path, pending;
        std::uint32_t clock = 0;
        for (std::uint32_t s = 0; s < n; ++s) {
            if (order[s] != 0 || first[s] == first[s + 1]) continue;
            order[s] = low[s] = ++clock;
            path.assign(1, s);
            while (!path.empty()) {
                const std::uint32_t v = path.back();
                if (next[v] < first[v + 1]) {
                    const Arc arc = arcAt[next[v]++];
                    const std::uint32_t e = arc.link, w = arc.to;
                    if (e == treeLink[v]) continue;
                    if (order[w] == 0) {
                        pending.push_back(e);
                        treeLink[w] = e;
                        order[w] = low[w] = ++clock;
                        path.push_back(w);
                    } else if (order[w] < order[v]) {
                        pending.push_back(e);
                        low[v] = std::min(low[v], order[w]);
                    }
                    continue;
                }
                path.pop_back();
                if (path.empty()) break;
                const std::uint32_t u = path.back();
                low[u] = std::min(low[u], low[v]);
                if (low[v] < order[u]) continue;
                // u cuts v's subtree off: the links above v's tree link on the stack are one block.
                std::uint32_t e;
                do {
                    e = pending.back();
                    pending.pop_back();
                    blockLinks.push_back(e);
                } while (e != treeLink[v]);
                blockStart.push_back(blockLinks.size());
            }
            componentStart.push_back(blockStart.size() - 1);
        }
    }
    const std::size_t blockCount = blockStart.size() - 1;

    // Each block's nodes, ascending, and its links between their places.
    std::vector<SweepBlock> blocks(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        SweepBlock& block = blocks[b];
        const std::size_t from = blockStart[b], to = blockStart[b + 1];
        block.nodes.reserve(to - from + 1);
        for (std::size_t i = from; i < to; ++i) {
            block.nodes.push_back(g.links[blockLinks[i]].u);
            block.nodes.push_back(g.links[blockLinks[i]].v);
        }
        std::sort(block.nodes.begin(), block.nodes.end());
        block.nodes.erase(std::unique(block.nodes.begin(), block.nodes.end()), block.nodes.end());
        const auto place = [&](std::uint32_t v) {
            return static_cast<std::uint32_t>(std::lower_bound(block.nodes.begin(), block.nodes.end(), v) -
                                              block.nodes.begin());
        };
        block.edges.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const Link& l = g.links[blockLinks[i]];
            const std::uint32_t a = place(l.u), c = place(l.v);
            block.edges.push_back({std::min(a, c), std::max(a, c), l.p});
        }
    }

    // The blocks at each node, as one array cut by offsets.
    std::vector<std::size_t> atFirst(n + 1, 0);
    for (const SweepBlock& block : blocks)
        for (const std::uint32_t v : block.nodes) ++atFirst[v + 1];
    for (std::size_t i = 0; i < n; ++i) atFirst[i + 1] += atFirst[i];
    std::vector<std::uint32_t> blockAt(atFirst[n]);
    {
        std::vector<std::size_t> fill(atFirst.begin(), atFirst.end() - 1);
        for (std::size_t b = 0; b < blockCount; ++b)
            for (const std::uint32_t v : blocks[b].nodes) blockAt[fill[v]++] = static_cast<std::uint32_t>(b);
    }

    // Each component rooted at its block with the most links (the first
    // found among equals); then every block after its parent's.
    tree.blocks.reserve(blockCount);
    std::vector<char> placed(blockCount, 0);
    std::vector<std::size_t> queue;
    for (std::size_t c = 0; c + 1 < componentStart.size(); ++c) {
        std::size_t root = componentStart[c];
        for (std::size_t b = root + 1; b < componentStart[c + 1]; ++b)
            if (blocks[b].edges.size() > blocks[root].edges.size()) root = b;
        queue.assign(1, root);
        placed[root] = 1;
        for (std::size_t at = 0; at < queue.size(); ++at) {
            SweepBlock& block = blocks[queue[at]];
            // The blocks at the parent node were all placed from the block
            // above: passing them again would make a star quadratic.
            for (std::size_t place = 0; place < block.nodes.size(); ++place) {
                if (place == block.parent) continue;
                const std::uint32_t v = block.nodes[place];
                for (std::size_t i = atFirst[v]; i < atFirst[v + 1]; ++i) {
                    const std::uint32_t child = blockAt[i];
                    if (placed[child]) continue;
                    placed[child] = 1;
                    const auto& nodes = blocks[child].nodes;
                    blocks[child].parent =
                        static_cast<std::uint32_t>(std::lower_bound(nodes.begin(), nodes.end(), v) - nodes.begin());
                    queue.push_back(child);
                }
            }
            tree.blocks.push_back(std::move(block));
        }
    }
    return tree;
}

}  // namespace attainex::frontier
