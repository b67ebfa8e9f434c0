#include "reliability/frontier/Blocks.h"

#include <algorithm>
#include <deque>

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

}  // namespace attainex::frontier
