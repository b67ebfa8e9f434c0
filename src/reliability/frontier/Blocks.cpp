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
// the two form one block. Everything up to the last step works on flat
// arrays; the blocks are built once, in their final order.
BlockTree SplitIntoSweepBlocks(const LinkList& g) {
    BlockTree tree;
    const std::size_t n = g.nodeCount;
    const std::size_t m = g.links.size();
    tree.nodeCount = n;
    constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // The links at each node, as one array cut by offsets, each with its far
    // end beside it: the search reads one place per step.
    struct Arc {
        std::uint32_t link;
        std::uint32_t to;
    };
    // What the search keeps of a node, in one record: a step on a large,
    // randomly numbered network costs a cache miss per record it touches.
    struct Visit {
        std::uint32_t order = 0;
        std::uint32_t low = 0;
        std::uint32_t treeLink = None;
        std::uint64_t next = 0;  // the next arc to follow
        std::uint64_t end = 0;   // past the node's last arc
    };
    std::vector<Visit> visit(n);
    for (const Link& l : g.links) {
        ++visit[l.u].end;
        ++visit[l.v].end;
    }
    for (std::size_t i = 0, sum = 0; i < n; ++i) {
        visit[i].next = sum;
        sum += visit[i].end;
        visit[i].end = sum;
    }
    std::vector<Arc> arcAt(2 * m);
    for (std::size_t e = 0; e < m; ++e) {
        const auto link = static_cast<std::uint32_t>(e);
        arcAt[visit[g.links[e].u].next++] = {link, g.links[e].v};
        arcAt[visit[g.links[e].v].next++] = {link, g.links[e].u};
    }
    for (std::size_t i = n; i-- > 0;) visit[i].next = i == 0 ? 0 : visit[i - 1].end;

    // Blocks as runs of one array of links; components as runs of blocks. A
    // block comes after every block below it in the search: each hangs from
    // the node the search came down from (`above`), which lies in the block
    // holding that node's tree link, or is the component's start.
    std::vector<std::uint32_t> blockLinks;
    blockLinks.reserve(m);
    std::vector<std::size_t> blockStart{0};
    std::vector<std::size_t> componentStart{0};
    std::vector<std::uint32_t> above, aboveLink, blockOfLink(m, None);
    {
        std::vector<std::uint32_t> path, pending;
        std::uint32_t clock = 0;
        for (std::uint32_t s = 0; s < n; ++s) {
            if (visit[s].order != 0 || visit[s].next == visit[s].end) continue;
            visit[s].order = visit[s].low = ++clock;
            path.assign(1, s);
            while (!path.empty()) {
                const std::uint32_t v = path.back();
                Visit& at = visit[v];
                if (at.next < at.end) {
                    const Arc arc = arcAt[at.next++];
                    const std::uint32_t e = arc.link;
                    if (e == at.treeLink) continue;
                    Visit& far = visit[arc.to];
                    if (far.order == 0) {
                        pending.push_back(e);
                        far.treeLink = e;
                        far.order = far.low = ++clock;
                        path.push_back(arc.to);
                    } else if (far.order < at.order) {
                        pending.push_back(e);
                        at.low = std::min(at.low, far.order);
                    }
                    continue;
                }
                path.pop_back();
                if (path.empty()) break;
                Visit& up = visit[path.back()];
                up.low = std::min(up.low, at.low);
                if (at.low < up.order) continue;
                // The node above cuts v's subtree off: the links above v's
                // tree link on the stack are one block.
                const auto block = static_cast<std::uint32_t>(blockStart.size() - 1);
                std::uint32_t e;
                do {
                    e = pending.back();
                    pending.pop_back();
                    blockLinks.push_back(e);
                    blockOfLink[e] = block;
                } while (e != at.treeLink);
                blockStart.push_back(blockLinks.size());
                above.push_back(path.back());
                aboveLink.push_back(up.treeLink);
            }
            componentStart.push_back(blockStart.size() - 1);
        }
    }
    std::vector<Visit>().swap(visit);
    std::vector<Arc>().swap(arcAt);
    const std::size_t blockCount = blockStart.size() - 1;

    // Each block's nodes, ascending, as runs of one array.
    std::vector<std::uint32_t> blockNodes;
    blockNodes.reserve(blockLinks.size() + blockCount);
    std::vector<std::size_t> nodeStart(blockCount + 1, 0);
    for (std::size_t b = 0; b < blockCount; ++b) {
        const std::size_t from = blockStart[b], to = blockStart[b + 1];
        const std::size_t at = blockNodes.size();
        for (std::size_t i = from; i < to; ++i) {
            blockNodes.push_back(g.links[blockLinks[i]].u);
            blockNodes.push_back(g.links[blockLinks[i]].v);
        }
        std::sort(blockNodes.begin() + static_cast<std::ptrdiff_t>(at), blockNodes.end());
        blockNodes.erase(std::unique(blockNodes.begin() + static_cast<std::ptrdiff_t>(at), blockNodes.end()),
                         blockNodes.end());
        nodeStart[b + 1] = blockNodes.size();
    }
    const auto placeIn = [&](std::size_t b, std::uint32_t v) {
        const auto from = blockNodes.begin() + static_cast<std::ptrdiff_t>(nodeStart[b]);
        const auto to = blockNodes.begin() + static_cast<std::ptrdiff_t>(nodeStart[b + 1]);
        return static_cast<std::uint32_t>(std::lower_bound(from, to, v) - from);
    };

    // Each component rooted at its block with the most links (the first
    // found among equals). The search's own tree turns around on the way
    // from there up to its top: each block there hangs from the node that
    // the block below it hung from. The blocks on that way come first, then
    // the others against the search's order, every block after its parent's.
    std::vector<std::uint32_t> parentNode(above);
    std::vector<std::uint32_t> order;
    order.reserve(blockCount);
    std::vector<char> onWay(blockCount, 0);
    for (std::size_t c = 0; c + 1 < componentStart.size(); ++c) {
        const std::size_t first = componentStart[c], last = componentStart[c + 1];
        std::size_t root = first;
        for (std::size_t b = first + 1; b < last; ++b)
            if (blockStart[b + 1] - blockStart[b] > blockStart[root + 1] - blockStart[root]) root = b;
        parentNode[root] = NoNode;
        order.push_back(static_cast<std::uint32_t>(root));
        onWay[root] = 1;
        for (std::size_t b = root; aboveLink[b] != None;) {
            const std::uint32_t up = blockOfLink[aboveLink[b]];
            parentNode[up] = above[b];
            order.push_back(up);
            onWay[up] = 1;
            b = up;
        }
        for (std::size_t b = last; b-- > first;)
            if (!onWay[b]) order.push_back(static_cast<std::uint32_t>(b));
    }

    // The blocks themselves, with their links between places in `nodes`.
    tree.blocks.resize(blockCount);
    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint32_t b = order[i];
        SweepBlock& block = tree.blocks[i];
        block.parent = parentNode[b] == NoNode ? NoNode : placeIn(b, parentNode[b]);
        block.nodes.assign(blockNodes.begin() + static_cast<std::ptrdiff_t>(nodeStart[b]),
                           blockNodes.begin() + static_cast<std::ptrdiff_t>(nodeStart[b + 1]));
        block.edges.reserve(blockStart[b + 1] - blockStart[b]);
        for (std::size_t k = blockStart[b]; k < blockStart[b + 1]; ++k) {
            const Link& l = g.links[blockLinks[k]];
            const std::uint32_t a = placeIn(b, l.u), c = placeIn(b, l.v);
            block.edges.push_back({std::min(a, c), std::max(a, c), l.p});
        }
    }
    return tree;
}

}  // namespace attainex::frontier
