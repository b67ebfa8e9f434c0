#include "graphops/kGraphOperations.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace attainex {
namespace {

// Only the mark 1 makes a terminal; any other value counts as no mark.
bool IsTerminal(const kGraph& g, std::size_t i) { return g.Term[i] == 1; }

std::size_t CountTerminals(const kGraph& g) {
    const std::size_t n = NodeCount(g);
    std::size_t k = 0;
    for (std::size_t i = 1; i <= n; ++i)
        if (IsTerminal(g, i)) ++k;
    return k;
}

std::size_t LowestTerminal(const kGraph& g) {
    const std::size_t n = NodeCount(g);
    for (std::size_t i = 1; i <= n; ++i)
        if (IsTerminal(g, i)) return i;
    return 0;
}

kGraph OneNodeNetwork(bool terminal) {
    return kGraph{massiv{0, 0}, massiv{}, massiv2{}, massiv{0, static_cast<std::uint16_t>(terminal ? 1 : 0)}};
}

// For every arc a from v to w, the last arc of w that leads back to v, or
// length(FO) when w has none. Built in one pass over the arcs grouped by their
// far end, so a node of very high degree costs no more than its arcs: looking
// each reverse arc up by a scan of w's arcs would cost the square of w's degree.
std::vector<std::size_t> ReverseArcs(const kGraph& g) {
    const std::size_t n = NodeCount(g);
    const std::size_t m = g.FO.size();
    std::vector<std::size_t> tail(m);
    for (std::size_t v = 1; v <= n; ++v)
        for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) tail[a] = v;

    // Arcs grouped by far end; within a group by tail, then by index, because
    // the tails are visited in increasing order.
    std::vector<std::size_t> start(n + 2, 0);
    for (std::size_t a = 0; a < m; ++a) ++start[g.FO[a] + 1];
    for (std::size_t x = 1; x <= n + 1; ++x) start[x] += start[x - 1];
    std::vector<std::size_t> incoming(m);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t a = 0; a < m; ++a) incoming[fill[g.FO[a]]++] = a;

    std::vector<std::size_t> reverse(m, m);
    std::vector<std::size_t> lastFrom(n + 1, m);
    std::vector<std::size_t> stamp(n + 1, 0);
    for (std::size_t x = 1; x <= n; ++x) {
        // The later of two arcs from the same tail wins: the last one counts.
        for (std::size_t k = start[x]; k < start[x + 1]; ++k) {
            const std::size_t b = incoming[k];
            lastFrom[tail[b]] = b;
            stamp[tail[b]] = x;
        }
        for (std::size_t a = g.KAO[x - 1]; a < g.KAO[x]; ++a) {
            const std::size_t w = g.FO[a];
            if (stamp[w] == x) reverse[a] = lastFrom[w];
        }
    }
    return reverse;
}

// Marks every block without which the terminals would not all stay
// connected, using the tree of nodes and blocks: leaving out the arcs of block
// d splits the network into the parts that hang off d's nodes in that tree, so
// the terminals stay connected exactly when one part holds all of them.
// Returns false, marking nothing, when some node carries no block label (the
// network is not connected); the caller then searches block by block.
bool MarkBlocksTerminalsNeed(const kGraph& g, const massiv& labels, std::vector<char>& needed) {
    const std::size_t n = NodeCount(g);
    const std::size_t m = g.FO.size();
    const std::size_t blocks = labels[m];

    // The tree's edges from both sides: the distinct blocks of every node, and
    // the nodes of every block.
    std::vector<std::size_t> nodeStart(n + 2, 0);
    std::vector<std::size_t> nodeBlocks;
    std::vector<std::size_t> blockStart(blocks + 2, 0);
    std::vector<std::size_t> stamp(blocks + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        nodeStart[i] = nodeBlocks.size();
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a) {
            const std::size_t d = labels[a];
            if (d == 0 || stamp[d] == i) continue;
            stamp[d] = i;
            nodeBlocks.push_back(d);
            ++blockStart[d + 1];
        }
        if (nodeBlocks.size() == nodeStart[i]) return false;
    }
    nodeStart[n + 1] = nodeBlocks.size();
    for (std::size_t d = 1; d <= blocks + 1; ++d) blockStart[d] += blockStart[d - 1];
    std::vector<std::size_t> blockNodes(nodeBlocks.size());
    std::vector<std::size_t> fill(blockStart.begin(), blockStart.end() - 1);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t k = nodeStart[i]; k < nodeStart[i + 1]; ++k) blockNodes[fill[nodeBlocks[k]]++] = i;

    // Root the tree at node 1. Vertex x <= n is node x, vertex n + d is block d.
    const std::size_t vertices = n + blocks;
    std::vector<std::size_t> parent(vertices + 1, 0);
    std::vector<std::size_t> order{1};
    order.reserve(vertices);
    std::vector<char> seen(vertices + 1, 0);
    seen[1] = 1;
    auto visit = [&](std::size_t from, std::size_t to) {
        if (seen[to]) return;
        seen[to] = 1;
        parent[to] = from;
        order.push_back(to);
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t x = order[k];
        if (x <= n) {
            for (std::size_t j = nodeStart[x]; j < nodeStart[x + 1]; ++j) visit(x, n + nodeBlocks[j]);
        } else {
            const std::size_t d = x - n;
            for (std::size_t j = blockStart[d]; j < blockStart[d + 1]; ++j) visit(x, blockNodes[j]);
        }
    }
    if (order.size() != vertices) return false;

    // Terminals in the subtree of every vertex, leaves first.
    std::vector<std::size_t> inSubtree(vertices + 1, 0);
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::size_t x = order[k];
        if (x <= n && IsTerminal(g, x)) ++inSubtree[x];
        if (k > 0) inSubtree[parent[x]] += inSubtree[x];
    }
    const std::size_t total = inSubtree[1];
    if (total == 0) return true;

    for (std::size_t d = 1; d <= blocks; ++d) {
        const std::size_t b = n + d;
        // No terminal below the block: they all lie in the part above it.
        if (needed[d] || inSubtree[b] == 0) continue;
        bool onePart = false;
        for (std::size_t j = blockStart[d]; j < blockStart[d + 1] && !onePart; ++j) {
            const std::size_t c = blockNodes[j];
            onePart = c != parent[b] && inSubtree[c] == total;
        }
        if (!onePart) needed[d] = 1;
    }
    return true;
}

}  // namespace

bool TerminalsConnected(kGraph& g) {
    const std::size_t n = NodeCount(g);
    const std::size_t k = CountTerminals(g);
    if (k == 1) {
        // One terminal is always connected; the rest of the network cannot matter.
        g = OneNodeNetwork(false);
        return true;
    }
    if (k == 0) return false;

    const std::size_t s = LowestTerminal(g);
    massiv reachLabels(n + 1, 2);
    reachLabels[0] = 0;
    reachLabels[s] = 1;
    std::size_t terminalsReached = 1;
    std::size_t nodesReached = 1;
    std::vector<std::uint16_t> queue{static_cast<std::uint16_t>(s)};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint16_t v = queue[head];
        for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) {
            const std::uint16_t w = g.FO[a];
            if (reachLabels[w] != 2) continue;
            reachLabels[w] = 1;
            queue.push_back(w);
            ++nodesReached;
            if (IsTerminal(g, w)) ++terminalsReached;
        }
    }
    if (terminalsReached != k) return false;
    if (nodesReached < n) g = RestrictKGraph(g, reachLabels);
    return true;
}

kGraph RestrictKGraph(const kGraph& g, const massiv& reachLabels) {
    const std::size_t n = NodeCount(g);
    massiv newNumber(n + 1, 0);
    std::size_t kept = 0;
    for (std::size_t i = 1; i <= n; ++i)
        if (reachLabels[i] == 1) newNumber[i] = static_cast<std::uint16_t>(++kept);

    kGraph result;
    result.KAO.reserve(kept + 1);
    result.Term.reserve(kept + 1);
    result.KAO.push_back(0);
    result.Term.push_back(0);
    for (std::size_t i = 1; i <= n; ++i) {
        if (newNumber[i] == 0) continue;
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a) {
            if (newNumber[g.FO[a]] == 0) continue;
            result.FO.push_back(newNumber[g.FO[a]]);
            result.Rel.push_back(g.Rel[a]);
        }
        result.KAO.push_back(static_cast<std::uint16_t>(result.FO.size()));
        result.Term.push_back(g.Term[i]);
    }
    return result;
}

void RemovePendant(kGraph& g, double& factor, double* logFactor) {
    factor = 1.0;
    const std::size_t n = NodeCount(g);
    if (n == 0) return;

    massiv remainingDegree(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) remainingDegree[i] = static_cast<std::uint16_t>(g.KAO[i] - g.KAO[i - 1]);
    std::vector<char> removed(n + 1, 0);
    std::size_t removedCount = 0;
    std::size_t terminals = CountTerminals(g);
    const bool anyTerminal = terminals > 0;

    // The one arc of a pendant node that still leads into the network; a
    // simple network always has it, since its far end counts the arc back.
    auto liveArc = [&](std::size_t v) {
        std::size_t a = g.KAO[v - 1];
        while (a < g.KAO[v] && remainingDegree[g.FO[a]] == 0) ++a;
        assert(a < g.KAO[v]);
        return a;
    };
    auto removeNode = [&](std::size_t v, std::size_t u) {
        ++removedCount;
        removed[v] = 1;
        remainingDegree[v] = 0;
        --remainingDegree[u];
    };

    // Pendant non-terminals never carry a connection between terminals.
    for (std::size_t r = 1; r <= n; ++r) {
        std::size_t v = r;
        while (remainingDegree[v] == 1 && !IsTerminal(g, v)) {
            const std::size_t u = g.FO[liveArc(v)];
            removeNode(v, u);
            v = u;
        }
    }

    // A pendant terminal reaches the others only through its one edge, so that
    // edge must work, and its neighbour takes over the mark. Once the marks
    // have met in a single node there is nobody left to reach: the rest of the
    // network contributes 1, and removing more edges would wrongly multiply
    // their reliabilities in.
    for (std::size_t r = 1; r <= n; ++r) {
        std::size_t v = r;
        while (remainingDegree[v] == 1 && (!IsTerminal(g, v) || terminals >= 2)) {
            const std::size_t a = liveArc(v);
            const std::size_t u = g.FO[a];
            if (IsTerminal(g, v)) {
                factor *= g.Rel[a];
                if (logFactor) *logFactor += std::log(g.Rel[a]);
                if (IsTerminal(g, u)) --terminals;
                else g.Term[u] = 1;
            }
            removeNode(v, u);
            v = u;
        }
    }

    if (removedCount == 0) return;
    if (removedCount == n - 1) {
        g = OneNodeNetwork(anyTerminal);
        return;
    }

    // What is left is the sub-network induced on the nodes not removed.
    massiv keep(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i)
        if (!removed[i]) keep[i] = 1;
    g = RestrictKGraph(g, keep);
}

massiv LabelBlocks(const kGraph& g) {
    const std::size_t m = g.FO.size();
    if (m == 0) return massiv{0};
    const std::size_t n = NodeCount(g);
    const std::vector<std::size_t> reverse = ReverseArcs(g);

    massiv labels(m + 1, 0);
    std::vector<std::size_t> discovery(n + 1, 0);
    std::vector<std::size_t> lowPoint(n + 1, 0);
    std::vector<char> treeArc(m, 0);
    std::vector<std::size_t> edgeStack;
    std::size_t discoveryCounter = 1;
    std::size_t blockCounter = 1;

    // The depth-first search keeps its own stack of frames: a path-like network
    // of tens of thousands of nodes would overflow the call stack otherwise.
    // `height` is the edge-stack height before the frame's current tree edge.
    struct Frame {
        std::size_t v;
        std::size_t nextArc;
        std::size_t height;
    };
    std::vector<Frame> frames;
    auto enter = [&](std::size_t v) {
        discovery[v] = lowPoint[v] = discoveryCounter++;
        frames.push_back({v, g.KAO[v - 1], 0});
    };
    auto push = [&](std::size_t a) {
        edgeStack.push_back(a);
        if (reverse[a] < m) edgeStack.push_back(reverse[a]);
    };

    enter(1);
    while (!frames.empty()) {
        const std::size_t v = frames.back().v;
        if (frames.back().nextArc == g.KAO[v]) {
            frames.pop_back();
            if (frames.empty()) break;
            Frame& parent = frames.back();
            if (lowPoint[v] >= discovery[parent.v]) {
                for (std::size_t k = parent.height; k < edgeStack.size(); ++k)
                    labels[edgeStack[k]] = static_cast<std::uint16_t>(blockCounter);
                edgeStack.resize(parent.height);
                ++blockCounter;
            }
            if (lowPoint[v] < lowPoint[parent.v]) lowPoint[parent.v] = lowPoint[v];
            continue;
        }

        const std::size_t a = frames.back().nextArc++;
        const std::size_t w = g.FO[a];
        const bool wasTreeArc = treeArc[a] != 0;
        if (discovery[w] == 0) {
            frames.back().height = edgeStack.size();
            push(a);
            treeArc[a] = 1;
            if (reverse[a] < m) treeArc[reverse[a]] = 1;
            enter(w);
        } else if (!wasTreeArc && discovery[w] < discovery[v]) {
            // A back edge, seen from its later end: pushed once, from here.
            push(a);
            if (discovery[w] < lowPoint[v]) lowPoint[v] = discovery[w];
        }
    }
    labels[m] = static_cast<std::uint16_t>(blockCounter - 1);
    return labels;
}

bool TerminalsConnectedWithoutBlock(const kGraph& g, const massiv& blockLabels, std::uint16_t b) {
    const std::size_t n = NodeCount(g);
    const std::size_t k = CountTerminals(g);
    if (n == 0 || k == 0) return true;

    const std::size_t s = LowestTerminal(g);
    std::vector<char> reached(n + 1, 0);
    reached[s] = 1;
    std::size_t terminalsReached = 1;
    std::vector<std::size_t> queue{s};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t v = queue[head];
        for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) {
            const std::size_t w = g.FO[a];
            if (blockLabels[a] == b || reached[w]) continue;
            reached[w] = 1;
            queue.push_back(w);
            if (IsTerminal(g, w)) ++terminalsReached;
        }
    }
    return terminalsReached == k;
}

massiv SplitIntoBlocks(kGraph& g) {
    massiv labels = LabelBlocks(g);
    const std::size_t m = g.FO.size();
    if (m == 0) return labels;
    const std::size_t n = NodeCount(g);
    const std::size_t blocks = labels[m];

    std::vector<char> needed(blocks + 1, 0);
    // A terminal inside a block (not an articulation node) needs its block.
    for (std::size_t i = 1; i <= n; ++i) {
        if (!IsTerminal(g, i) || g.KAO[i - 1] == g.KAO[i]) continue;
        const std::uint16_t d = labels[g.KAO[i - 1]];
        bool same = true;
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a) same = same && labels[a] == d;
        if (same && d != 0) needed[d] = 1;
    }
    // Any other block is needed when the terminals fall apart without it. The
    // marks are still those of the caller: articulation marks come after.
    // One search per block would cost blocks times arcs on a long chain of
    // blocks; the block tree answers for all blocks at once, whenever the
    // search from node 1 reached the whole network.
    if (!MarkBlocksTerminalsNeed(g, labels, needed)) {
        for (std::size_t d = 1; d <= blocks; ++d)
            if (!needed[d] && !TerminalsConnectedWithoutBlock(g, labels, static_cast<std::uint16_t>(d)))
                needed[d] = 1;
    }

    // A node where two needed blocks meet carries every connection between them.
    for (std::size_t i = 1; i <= n; ++i) {
        if (IsTerminal(g, i)) continue;
        std::uint16_t first = 0;
        bool twoBlocks = false;
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i] && !twoBlocks; ++a) {
            const std::uint16_t d = labels[a];
            if (d == 0 || !needed[d]) continue;
            if (first == 0) first = d;
            else twoBlocks = d != first;
        }
        if (twoBlocks) g.Term[i] = 1;
    }

    massiv newNumber(blocks + 1, 0);
    std::size_t kept = 0;
    for (std::size_t d = 1; d <= blocks; ++d)
        if (needed[d]) newNumber[d] = static_cast<std::uint16_t>(++kept);
    for (std::size_t a = 0; a < m; ++a) labels[a] = newNumber[labels[a]];
    labels[m] = static_cast<std::uint16_t>(kept);
    return labels;
}

std::vector<kGraph> ExtractBlocks(const kGraph& g, const massiv& blockLabels) {
    const std::size_t n = NodeCount(g);
    const std::size_t m = g.FO.size();
    const std::size_t blocks = blockLabels[m];
    std::vector<std::size_t> tail(m);
    for (std::size_t v = 1; v <= n; ++v)
        for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) tail[a] = v;

    // The arcs of each block in index order, which is also the order of their
    // tails and, within a tail, their FO order.
    std::vector<std::size_t> start(blocks + 2, 0);
    for (std::size_t a = 0; a < m; ++a)
        if (blockLabels[a] != 0) ++start[blockLabels[a] + 1];
    for (std::size_t d = 1; d <= blocks + 1; ++d) start[d] += start[d - 1];
    std::vector<std::size_t> arcs(start[blocks + 1]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t a = 0; a < m; ++a)
        if (blockLabels[a] != 0) arcs[fill[blockLabels[a]]++] = a;

    std::vector<kGraph> result(blocks);
    massiv newNumber(n + 1, 0);
    std::vector<std::size_t> numberedIn(n + 1, 0);
    // The arcs of a block with tail v are one run of its list.
    std::vector<std::size_t> runOf(n + 1, 0), runStart(n + 1, 0), runEnd(n + 1, 0);
    std::vector<std::uint16_t> oldNode;
    for (std::size_t d = 1; d <= blocks; ++d) {
        oldNode.clear();
        for (std::size_t k = start[d]; k < start[d + 1]; ++k) {
            const std::size_t a = arcs[k];
            const std::uint16_t w = g.FO[a];
            if (numberedIn[w] != d) {
                numberedIn[w] = d;
                oldNode.push_back(w);
                newNumber[w] = static_cast<std::uint16_t>(oldNode.size());
            }
            const std::size_t v = tail[a];
            if (runOf[v] != d) {
                runOf[v] = d;
                runStart[v] = k;
            }
            runEnd[v] = k + 1;
        }
        kGraph& block = result[d - 1];
        block.KAO.reserve(oldNode.size() + 1);
        block.Term.reserve(oldNode.size() + 1);
        block.FO.reserve(start[d + 1] - start[d]);
        block.Rel.reserve(start[d + 1] - start[d]);
        block.KAO.push_back(0);
        block.Term.push_back(0);
        for (const std::uint16_t old : oldNode) {
            // A node reached only as an end, never as a tail, has no arcs here.
            if (runOf[old] != d) runStart[old] = runEnd[old] = 0;
            for (std::size_t k = runStart[old]; k < runEnd[old]; ++k) {
                block.FO.push_back(newNumber[g.FO[arcs[k]]]);
                block.Rel.push_back(g.Rel[arcs[k]]);
            }
            block.KAO.push_back(static_cast<std::uint16_t>(block.FO.size()));
            block.Term.push_back(g.Term[old]);
        }
    }
    return result;
}

kGraph ExtractBlock(const kGraph& g, std::uint16_t b, const massiv& blockLabels) {
    const std::size_t n = NodeCount(g);
    const std::size_t m = g.FO.size();
    massiv newNumber(n + 1, 0);
    std::vector<std::uint16_t> oldNode;
    for (std::size_t j = 0; j < m; ++j) {
        if (blockLabels[j] != b || newNumber[g.FO[j]] != 0) continue;
        oldNode.push_back(g.FO[j]);
        newNumber[g.FO[j]] = static_cast<std::uint16_t>(oldNode.size());
    }

    kGraph result;
    result.KAO.reserve(oldNode.size() + 1);
    result.Term.reserve(oldNode.size() + 1);
    result.KAO.push_back(0);
    result.Term.push_back(0);
    for (const std::uint16_t old : oldNode) {
        for (std::size_t a = g.KAO[old - 1]; a < g.KAO[old]; ++a) {
            if (blockLabels[a] != b) continue;
            result.FO.push_back(newNumber[g.FO[a]]);
            result.Rel.push_back(g.Rel[a]);
        }
        result.KAO.push_back(static_cast<std::uint16_t>(result.FO.size()));
        result.Term.push_back(g.Term[old]);
    }
    return result;
}

}  // namespace attainex
