/*
 * Checks the steps that shrink a network with terminals while keeping its reliability: cutting to
 * the component that holds the terminals, folding away pendant nodes, and splitting into blocks.
 * Each step is tested on hand-worked cases with exact expected arrays, then on seeded random
 * networks where a brute-force reliability before and after must agree. The block tests follow the
 * order of real use: SplitIntoBlocks labels the arcs and marks shared nodes as terminals, and
 * ExtractBlock then needs both those labels and those marks. Arc labels are also compared with a
 * slow block finder written here.
 */
#include "graphops/kGraphOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Edge;
using test::MakeKGraph;

// One node and no arcs: both offsets are 0. Slot 0 of Term belongs to no node, so the mark sits in
// slot 1.
kGraph OneNode(std::uint16_t mark) { return kGraph{{0, 0}, {}, {}, {0, mark}}; }

// Every arc a from v to w has exactly one arc of w back to v, with the same reliability.
void ExpectSimple(const kGraph& g) {
    // The sizes are asserted first because the loops below index by them. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    const std::size_t n = NodeCount(g);
    ASSERT_EQ(g.Term.size(), g.KAO.size());
    ASSERT_EQ(g.FO.size(), g.Rel.size());
    ASSERT_EQ(g.KAO.back(), g.FO.size());
    for (std::size_t v = 1; v <= n; ++v) {
        std::set<std::uint16_t> seen;
        for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) {
            const std::uint16_t w = g.FO[a];
            // The range check must come before w is used to index KAO below.
            ASSERT_TRUE(w >= 1 && w <= n && w != v);
            EXPECT_TRUE(seen.insert(w).second) << "parallel arcs at node " << v;
            int back = 0;
            for (std::size_t b = g.KAO[w - 1]; b < g.KAO[w]; ++b)
                if (g.FO[b] == v) {
                    ++back;
                    EXPECT_EQ(g.Rel[b], g.Rel[a]);
                }
            // Together with the check for parallel arcs this makes the arcs pair up one to one, so
            // each edge is stored exactly twice.
            EXPECT_EQ(back, 1);
        }
    }
}

// ---------------------------------------------------------------------------
// TerminalsConnected and RestrictKGraph

struct ConnectedCase {
    const char* why;
    kGraph in;
    bool connected;
    kGraph out;
};

TEST(TerminalsConnected, MarksAndComponents) {
    // Component {2, 4, 6} of the network  1 - 3 - 5   2 - 4 - 6 - 2 ; node 4 carries the mark 2.
    kGraph twoParts = MakeKGraph(6, {{1, 3, 0.1}, {2, 4, 0.2}, {3, 5, 0.3}, {4, 6, 0.4}, {2, 6, 0.6}}, {2, 6});
    // The mark 2 is set by hand to show that the cut copies marks as they are and does not reduce
    // them to 0 or 1.
    twoParts.Term[4] = 2;
    // Nodes 2, 4, 6 become 1, 2, 3. Old node 6 lists 4 before 2, so new node 3 lists 2 before 1:
    // the order of the arcs survives the renumbering.
    const kGraph triangle246{{0, 2, 4, 6}, {2, 3, 1, 3, 2, 1}, {0.2, 0.6, 0.2, 0.4, 0.4, 0.6}, {0, 1, 2, 1}};

    const kGraph path3 = MakeKGraph(3, {{1, 2, 0.8}, {2, 3, 0.7}}, {2});
    const kGraph noTerminal = MakeKGraph(3, {{1, 2, 0.8}, {2, 3, 0.7}}, {});
    kGraph markTwo = MakeKGraph(3, {{1, 2, 0.8}, {2, 3, 0.7}}, {1});
    // Node 1 is then the only terminal, as a mark counts only when it equals 1, and the network
    // collapses to one node.
    markTwo.Term[3] = 2;
    const kGraph apart = MakeKGraph(4, {{1, 2, 0.5}, {3, 4, 0.5}}, {1, 3});
    const kGraph cycle = test::WithTerminals(test::Cycle(4, 0.9), {1, 3});

    const ConnectedCase cases[] = {
        {"one terminal: the one-node network without a mark", path3, true, OneNode(0)},
        {"a mark other than 1 is no terminal", markTwo, true, OneNode(0)},
        {"no terminal at all", noTerminal, false, noTerminal},
        {"terminals in different components", apart, false, apart},
        {"the component is the whole network: untouched", cycle, true, cycle},
        {"cut to the component, old order, marks copied", twoParts, true, triangle246},
    };
    for (const ConnectedCase& c : cases) {
        SCOPED_TRACE(c.why);
        kGraph g = c.in;
        EXPECT_EQ(TerminalsConnected(g), c.connected);
        EXPECT_EQ(g, c.out);
    }
}

TEST(RestrictKGraph, KeepsLabelledNodesInOrder) {
    const kGraph g = MakeKGraph(6, {{1, 3, 0.1}, {2, 4, 0.2}, {3, 5, 0.3}, {4, 6, 0.4}, {2, 6, 0.6}}, {1, 5});
    // The labels are per node, with slot 0 unused. Label 1 keeps nodes 1, 3, 5 as 1, 2, 3, so the
    // terminals 1 and 5 end up at 1 and 3.
    const kGraph r = RestrictKGraph(g, massiv{0, 1, 2, 1, 2, 1, 2});
    EXPECT_EQ(r, (kGraph{{0, 1, 3, 4}, {2, 1, 3, 2}, {0.1, 0.1, 0.3, 0.3}, {0, 1, 0, 1}}));
    // RestrictKGraph returns a new network and must leave its input alone, unlike
    // TerminalsConnected.
    EXPECT_EQ(g, MakeKGraph(6, {{1, 3, 0.1}, {2, 4, 0.2}, {3, 5, 0.3}, {4, 6, 0.4}, {2, 6, 0.6}}, {1, 5}));
}

TEST(TerminalsConnected, AgreesWithBruteForceOnRandomNetworks) {
    std::mt19937 rng(61001);
    for (int trial = 0; trial < 300; ++trial) {
        // Two random networks side by side, terminals anywhere.
        const int n1 = 2 + trial % 5, n2 = 1 + trial % 4;
        // The cap n1 * (n1 - 1) / 2 is the edge count of a complete network; with n1 = 2 only one
        // edge is possible, whatever the trial asks for.
        const Graph a = test::RandomConnected(rng, n1, std::min(n1 * (n1 - 1) / 2, n1 - 1 + trial % 3));
        const Graph b = test::RandomConnected(rng, n2, n2 - 1);
        std::vector<Edge> edges = test::EdgesOf(a);
        // Shifting the second network by n1 puts nodes 1 to n1 on one side and the rest on the
        // other, which is what the sameSide test below relies on.
        for (const Edge& e : test::EdgesOf(b)) edges.push_back({e.u + n1, e.v + n1, e.p});
        const Graph both = test::MakeGraph(n1 + n2, edges);
        // The remainder runs from 0 to n1 + n2 - 2, so the number of terminals runs from 2 up to
        // every node.
        const kGraph g = test::RandomTerminals(rng, both, 2 + trial % (n1 + n2 - 1));
        SCOPED_TRACE(test::Describe(g));

        kGraph cut = g;
        const bool connected = TerminalsConnected(cut);
        // Each half is connected and no edge joins them, so the terminals hang together exactly
        // when none of them lies across the gap from another.
        bool sameSide = true;
        for (int i = 1; i <= n1 + n2; ++i)
            for (int j = i + 1; j <= n1 + n2; ++j)
                if (g.Term[i] == 1 && g.Term[j] == 1 && (i <= n1) != (j <= n1)) sameSide = false;
        EXPECT_EQ(connected, sameSide);
        if (!connected) {
            EXPECT_EQ(cut, g);
            continue;
        }
        ExpectSimple(cut);
        // The half that was cut off holds no terminal, so dropping it must not change the
        // reliability.
        EXPECT_NEAR(test::BruteKTerminal(cut), test::BruteKTerminal(g), 1e-12);
    }
}

// ---------------------------------------------------------------------------
// RemovePendant

struct PendantCase {
    const char* why;
    kGraph in;
    double factor;
    kGraph out;
};

TEST(RemovePendant, ChainsMarksAndRenumbering) {
    //   1 - 2        triangle 1-2-3 with the tail 3 - 4 - 5
    //    \ /         (p34 = 0.8, p45 = 0.7, triangle edges 0.9)
    //     3 - 4 - 5
    const std::vector<Edge> tail = {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.8}, {4, 5, 0.7}};
    // Node 3 lists 2 before 1 because edge 2-3 comes before 1-3 in the list. The reduced networks
    // must keep that order.
    const massiv triangleKAO{0, 2, 4, 6};
    const massiv triangleFO{2, 3, 1, 3, 2, 1};
    const massiv2 triangleRel(6, 0.9);
    // The same shape numbered the other way: tail 1 - 2 - 3, triangle 3-4-5.
    const std::vector<Edge> lowTail = {{1, 2, 0.5}, {2, 3, 0.6}, {3, 4, 0.9}, {4, 5, 0.8}, {3, 5, 0.7}};

    // With terminals 1 and 5, cutting node 5 moves its mark to 4 for a factor 0.7, and cutting 4
    // moves it to 3 for 0.8, which gives 0.56. With terminals 4 and 5 the first cut leaves node 4
    // as the only terminal, so folding stops at 0.7 and node 4 stays although it is pendant. A
    // pendant node without a mark goes at no cost: in the star, leaves 2 and 4 vanish and only
    // leaf 3 contributes its 0.6.
    const PendantCase cases[] = {
        {"no pendant node: untouched", test::WithTerminals(test::Cycle(4, 0.9), {1, 3}), 1.0,
         test::WithTerminals(test::Cycle(4, 0.9), {1, 3})},
        {"the one-node network", OneNode(1), 1.0, OneNode(1)},
        {"path whose ends are the terminals", MakeKGraph(3, {{1, 2, 0.8}, {2, 3, 0.7}}, {1, 3}), 0.8 * 0.7,
         OneNode(1)},
        {"star with the centre and one leaf as terminals",
         MakeKGraph(4, {{1, 2, 0.5}, {1, 3, 0.6}, {1, 4, 0.7}}, {1, 3}), 0.6, OneNode(1)},
        {"tree with a single terminal", MakeKGraph(3, {{1, 2, 0.8}, {2, 3, 0.7}}, {2}), 1.0, OneNode(1)},
        {"the tail's mark travels to the cycle", MakeKGraph(5, tail, {1, 5}), 0.7 * 0.8,
         kGraph{triangleKAO, triangleFO, triangleRel, {0, 1, 0, 1}}},
        {"a tail without terminal goes whole, from its high-numbered end", MakeKGraph(5, tail, {1, 2}), 1.0,
         kGraph{triangleKAO, triangleFO, triangleRel, {0, 1, 1, 0}}},
        {"the marks meet inside the tail: the rest contributes 1", MakeKGraph(5, tail, {4, 5}), 0.7,
         kGraph{{0, 2, 4, 7, 8}, {2, 3, 1, 3, 2, 1, 4, 3}, {0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.8, 0.8}, {0, 0, 0, 0, 1}}},
        {"low-numbered tail: the cycle is renumbered in its old order", MakeKGraph(5, lowTail, {3, 5}), 1.0,
         kGraph{{0, 2, 4, 6}, {2, 3, 1, 3, 2, 1}, {0.9, 0.7, 0.9, 0.8, 0.8, 0.7}, {0, 1, 0, 1}}},
    };
    for (const PendantCase& c : cases) {
        SCOPED_TRACE(c.why);
        kGraph g = c.in;
        // The starting value shows that RemovePendant sets the factor itself; multiplying into
        // what the caller passed would give a negative result.
        double factor = -1.0;
        RemovePendant(g, factor);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        EXPECT_EQ(g, c.out);
    }
}

TEST(RemovePendant, KeepsTheReliabilityOnRandomNetworks) {
    std::mt19937 rng(62002);
    for (int trial = 0; trial < 400; ++trial) {
        // Sparse networks: trees and cycles with trees hanging off them.
        const int n = 2 + trial % 11;
        const int m = n - 1 + trial % 3;
        // For n = 2 or 3 the wanted edge count can exceed that of a complete network, for example
        // 4 edges on 3 nodes, so such trials are skipped.
        if (m > n * (n - 1) / 2) continue;
        const kGraph g = test::RandomTerminals(rng, test::RandomConnected(rng, n, m), 2 + trial % (n - 1));
        SCOPED_TRACE(test::Describe(g));

        kGraph reduced = g;
        double factor = 0.0;
        RemovePendant(reduced, factor);
        ExpectSimple(reduced);
        // The factor carries exactly what the removed arcs contributed, so it has to be multiplied
        // back in before comparing.
        EXPECT_NEAR(factor * test::BruteKTerminal(reduced), test::BruteKTerminal(g), 1e-12);

        // Nothing that could still go is left: no pendant non-terminal, and no
        // pendant terminal while another terminal remains.
        std::size_t terminals = 0;
        for (std::size_t i = 1; i < reduced.Term.size(); ++i) terminals += reduced.Term[i] == 1;
        for (std::size_t i = 1; i < reduced.KAO.size(); ++i) {
            // The difference of neighbouring offsets is the degree, and only degree 1 is pendant.
            // The one-node network has degree 0 and passes.
            if (reduced.KAO[i] - reduced.KAO[i - 1] != 1) continue;
            EXPECT_EQ(reduced.Term[i], 1) << "pendant non-terminal " << i;
            EXPECT_EQ(terminals, 1u) << "pendant terminal " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// LabelBlocks, SplitIntoBlocks, ExtractBlock

struct SplitCase {
    const char* why;
    kGraph in;
    massiv raw;     // LabelBlocks
    massiv labels;  // SplitIntoBlocks
    massiv term;    // Term after SplitIntoBlocks
};

TEST(SplitIntoBlocks, NeededBlocksAndArticulationMarks) {
    // Two triangles sharing node 3:    1 - 2        4 - 5
    //                                   \ /          \ /
    //                                    3 ---------- (3)
    const std::vector<Edge> bowTie = {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.9}, {4, 5, 0.9}, {3, 5, 0.9}};
    // Twelve arcs, then the count 2. Node 3 owns arcs 4 to 7, two in each triangle, so the label
    // changes in the middle of its range.
    const massiv bowTieRaw{2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2};
    // Triangle 1-2-3, bridge 3-4, triangle 4-5-6. Node 1 is no end of the
    // bridge, so the search completes the far cycle first, then the bridge.
    const std::vector<Edge> chain = {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.9},
                                     {4, 5, 0.9}, {5, 6, 0.9}, {4, 6, 0.9}};
    const massiv chainRaw{3, 3, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 3};

    // Renumbering shows in the last case: the bridge is block 2 in raw, but as the only block kept
    // it becomes 1 and the count drops from 3 to 1. A shared node is marked only when blocks on
    // both sides are needed, so node 3 of the bow tie gains a mark for terminals 1 and 5 but not
    // for 1 and 2.
    const SplitCase cases[] = {
        {"no arc", OneNode(1), {0}, {0}, {0, 1}},
        {"one cycle", test::WithTerminals(test::Cycle(4, 0.9), {1, 3}), {1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0}},
        {"a terminal in each cycle: the shared node becomes a terminal", MakeKGraph(5, bowTie, {1, 5}), bowTieRaw,
         bowTieRaw, {0, 1, 0, 1, 0, 1}},
        {"both terminals in the first cycle: the second is dropped", MakeKGraph(5, bowTie, {1, 2}), bowTieRaw,
         {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 0}},
        {"a lone terminal inside a block still needs it", MakeKGraph(5, bowTie, {1}), bowTieRaw,
         {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0}},
        {"cycle-bridge-cycle: the bridge is needed, both its ends marked", MakeKGraph(6, chain, {1, 6}), chainRaw,
         chainRaw, {0, 1, 0, 1, 1, 0, 1}},
        {"cycle-bridge-cycle, terminals at the bridge: only the bridge", MakeKGraph(6, chain, {3, 4}), chainRaw,
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 1, 0, 0}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(LabelBlocks(c.in), c.raw);
        kGraph g = c.in;
        EXPECT_EQ(SplitIntoBlocks(g), c.labels);
        EXPECT_EQ(g.Term, c.term);
        // Only Term may change. The labels refer to arcs by position, so moving an arc would
        // detach them.
        EXPECT_EQ(g.KAO, c.in.KAO);
        EXPECT_EQ(g.FO, c.in.FO);
        EXPECT_EQ(g.Rel, c.in.Rel);
    }
}

TEST(ExtractBlock, NumbersNodesByFirstAppearance) {
    // Triangle with arcs listed in increasing order of their end nodes.
    const kGraph triangle = MakeKGraph(3, {{1, 2, 0.1}, {1, 3, 0.2}, {2, 3, 0.3}}, {1});
    const massiv all(7, 1);
    // New numbers follow the end nodes of the block's arcs, read in arc order. The first arcs lead
    // from 1 to 2 and 3, and 1 itself first appears as an end in node 2's list, so old 2, 3, 1
    // become 1, 2, 3 and the terminal moves to 3.
    EXPECT_EQ(ExtractBlock(triangle, 1, all),
              (kGraph{{0, 2, 4, 6}, {3, 2, 3, 1, 1, 2}, {0.1, 0.3, 0.2, 0.3, 0.1, 0.2}, {0, 0, 0, 1}}));

    // The bow tie with terminals 1 and 5: each block keeps its own terminal
    // and the shared node 3, which the split has marked.
    kGraph bowTie = MakeKGraph(5, {{1, 2, 0.1}, {2, 3, 0.2}, {1, 3, 0.3}, {3, 4, 0.4}, {4, 5, 0.5}, {3, 5, 0.6}},
                               {1, 5});
    // The labels and the marks on bowTie come from the same call, so it must run before either
    // extraction. Block 1 is the triangle 3-4-5: its first arcs lead from 3 to 4 and 5, so old 4,
    // 5, 3 become 1, 2, 3 and the marks of 5 and 3 land on 2 and 3.
    const massiv labels = SplitIntoBlocks(bowTie);
    ASSERT_EQ(labels.back(), 2);
    EXPECT_EQ(ExtractBlock(bowTie, 1, labels),
              (kGraph{{0, 2, 4, 6}, {3, 2, 1, 3, 1, 2}, {0.4, 0.5, 0.5, 0.6, 0.4, 0.6}, {0, 0, 1, 1}}));
    EXPECT_EQ(ExtractBlock(bowTie, 2, labels),
              (kGraph{{0, 2, 4, 6}, {3, 2, 1, 3, 1, 2}, {0.1, 0.2, 0.2, 0.3, 0.1, 0.3}, {0, 0, 1, 1}}));
}

// Independent block oracle: two edges at a node x lie in one block exactly
// when their other ends stay connected without x; blocks are the classes of
// the closure of that relation.
std::vector<int> OracleBlockClasses(const Graph& g, const std::vector<Edge>& edges) {
    const int n = static_cast<int>(NodeCount(g));
    // A union-find forest over edge indices: an edge that is its own parent stands for its class.
    std::vector<int> cls(edges.size());
    std::iota(cls.begin(), cls.end(), 0);
    auto find = [&](int x) {
        while (cls[x] != x) x = cls[x];
        return x;
    };
    for (int x = 1; x <= n; ++x) {
        // Components of g without x.
        std::vector<int> comp(n + 1, 0);
        int c = 0;
        for (int s = 1; s <= n; ++s) {
            if (s == x || comp[s]) continue;
            ++c;
            std::vector<int> stack{s};
            comp[s] = c;
            while (!stack.empty()) {
                const int v = stack.back();
                stack.pop_back();
                for (const Edge& e : edges) {
                    // The end of e opposite to v, or 0 if e does not touch v. Nodes count from 1,
                    // so 0 is free to mean none.
                    const int w = e.u == v ? e.v : e.v == v ? e.u : 0;
                    if (w && w != x && !comp[w]) comp[w] = c, stack.push_back(w);
                }
            }
        }
        for (std::size_t e = 0; e < edges.size(); ++e)
            for (std::size_t f = e + 1; f < edges.size(); ++f) {
                const int a = edges[e].u == x ? edges[e].v : edges[e].v == x ? edges[e].u : 0;
                const int b = edges[f].u == x ? edges[f].v : edges[f].v == x ? edges[f].u : 0;
                // Neither a nor b is x, so both have a component number. In a bow tie with x = 3,
                // edges 2-3 and 1-3 merge because 1 and 2 stay linked, while 2-3 and 3-4 do not.
                if (a && b && comp[a] == comp[b]) cls[find(static_cast<int>(e))] = find(static_cast<int>(f));
            }
    }
    // Replaces each parent by its root, so that equal values mean the same block. Overwriting in
    // place is fine, as it only shortens later walks to the same root.
    for (std::size_t e = 0; e < edges.size(); ++e) cls[e] = find(static_cast<int>(e));
    return cls;
}

TEST(LabelBlocks, AgreesWithBlockOracleOnRandomNetworks) {
    std::mt19937 rng(63003);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + trial % 12;
        const int m = std::min(n * (n - 1) / 2, n - 1 + trial % 5);
        const Graph g = test::RandomConnected(rng, n, m);
        SCOPED_TRACE(test::Describe(g));
        const kGraph k = WithoutTerminals(g);
        const massiv labels = LabelBlocks(k);
        const std::vector<Edge> edges = test::EdgesOf(g);
        const std::vector<int> oracle = OracleBlockClasses(g, edges);

        // Arc of each edge from its lower end, and from its higher end.
        std::vector<std::uint16_t> label(edges.size());
        std::map<std::pair<int, int>, std::size_t> index;
        // The key is the pair with its lower end first, matching the min and max in the lookup;
        // at() throws if an arc has no edge in the list.
        for (std::size_t e = 0; e < edges.size(); ++e) index[{edges[e].u, edges[e].v}] = e;
        for (int v = 1; v <= n; ++v)
            for (std::size_t a = g.KAO[v - 1]; a < g.KAO[v]; ++a) {
                const int w = g.FO[a];
                const std::size_t e = index.at({std::min(v, w), std::max(v, w)});
                ASSERT_NE(labels[a], 0);
                // Nodes are visited in increasing order, so the arc from the lower end is met
                // first and label[e] is set before the other arc is compared with it.
                if (v < w) label[e] = labels[a];
                else EXPECT_EQ(labels[a], label[e]) << "the two arcs of an edge differ";
            }
        std::set<int> classes(oracle.begin(), oracle.end());
        EXPECT_EQ(labels.back(), classes.size());
        for (std::size_t e = 0; e < edges.size(); ++e)
            for (std::size_t f = 0; f < edges.size(); ++f)
                EXPECT_EQ(label[e] == label[f], oracle[e] == oracle[f]) << e << " " << f;
    }
}

TEST(SplitIntoBlocks, KeepsTheReliabilityOnRandomNetworks) {
    std::mt19937 rng(64004);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 3 + trial % 10;
        const int m = std::min(n * (n - 1) / 2, n - 1 + trial % 5);
        const kGraph g = test::RandomTerminals(rng, test::RandomConnected(rng, n, m), 2 + trial % (n - 1));
        SCOPED_TRACE(test::Describe(g));
        kGraph split = g;
        const massiv labels = SplitIntoBlocks(split);
        // Extraction works on split, not g: a shared node needs its new mark for each block to ask
        // for the right connection.
        const std::vector<kGraph> all = ExtractBlocks(split, labels);
        ASSERT_EQ(all.size(), labels.back());
        double product = 1.0;
        std::size_t arcs = 0;
        for (std::uint16_t b = 1; b <= labels.back(); ++b) {
            const kGraph block = ExtractBlock(split, b, labels);
            // The bulk extraction must give the same networks, in label order, as extracting the
            // blocks one at a time.
            EXPECT_EQ(all[b - 1], block);
            ExpectSimple(block);
            arcs += block.FO.size();
            product *= test::BruteKTerminal(block);
        }
        // Blocks meet only in single nodes, so their arcs fail independently and the reliabilities
        // multiply.
        EXPECT_NEAR(product, test::BruteKTerminal(g), 1e-12);
        // Exactly the arcs of needed blocks are extracted, each once.
        EXPECT_EQ(arcs, static_cast<std::size_t>(std::count_if(labels.begin(), labels.end() - 1,
                                                                [](std::uint16_t l) { return l != 0; })));
        // A block is kept exactly when it holds a terminal that lies in no
        // other block, or when the terminals fall apart without it.
        const massiv raw = LabelBlocks(g);
        for (std::uint16_t d = 1; d <= raw.back(); ++d) {
            bool kept = false;
            for (std::size_t a = 0; a + 1 < raw.size(); ++a) kept = kept || (raw[a] == d && labels[a] != 0);
            bool inside = false;
            for (std::size_t i = 1; i < g.KAO.size(); ++i) {
                // Stays true only for a terminal whose arcs all belong to block d. These networks
                // are connected with at least 3 nodes, so no terminal passes merely for lack of
                // arcs.
                bool onlyD = g.Term[i] == 1;
                for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a) onlyD = onlyD && raw[a] == d;
                inside = inside || onlyD;
            }
            EXPECT_EQ(kept, inside || !TerminalsConnectedWithoutBlock(g, raw, d)) << "block " << d;
        }
    }
}

TEST(TerminalsConnectedWithoutBlock, FollowsOnlyOtherBlocks) {
    const kGraph chain = MakeKGraph(6, {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.9},
                                        {4, 5, 0.9}, {5, 6, 0.9}, {4, 6, 0.9}},
                                    {1, 6});
    const massiv raw = LabelBlocks(chain);
    // Terminals 1 and 6 sit at opposite ends of the chain, so leaving out either triangle or the
    // bridge parts them.
    for (std::uint16_t d = 1; d <= 3; ++d) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(TerminalsConnectedWithoutBlock(chain, raw, d));
    }
    // No arc carries the label 4, so nothing is left out and the terminals stay connected.
    EXPECT_TRUE(TerminalsConnectedWithoutBlock(chain, raw, 4));
    // Eight arcs and the count, all 1: leaving out block 1 removes every arc. One terminal, or
    // none, still counts as connected.
    EXPECT_TRUE(TerminalsConnectedWithoutBlock(test::WithTerminals(test::Cycle(4, 0.9), {2}), massiv(9, 1), 1));
    EXPECT_TRUE(TerminalsConnectedWithoutBlock(test::WithTerminals(test::Cycle(4, 0.9), {}), massiv(9, 1), 1));
}

// The largest networks the records hold: the block search must not recurse
// once per node.
TEST(LabelBlocks, LongestPathAndCycle) {
    // A path of 32768 nodes has 32767 edges, hence 65534 arcs and, with the count, 65535 labels.
    // Recursion per node would go as deep as the path is long.
    const kGraph path = WithoutTerminals(test::Path(32768, 0.9));
    const massiv pathLabels = LabelBlocks(path);
    ASSERT_EQ(pathLabels.size(), 65535u);
    EXPECT_EQ(pathLabels.back(), 32767);
    // Every edge is a block of its own; the search completes the far end first.
    EXPECT_EQ(pathLabels[0], 32767);
    EXPECT_EQ(pathLabels[65533], 1);

    // The cycle reaches the same 65534 arcs with one node fewer. It is a single block, so every
    // arc label and the count itself are 1.
    const kGraph cycle = WithoutTerminals(test::Cycle(32767, 0.9));
    const massiv cycleLabels = LabelBlocks(cycle);
    EXPECT_EQ(cycleLabels, massiv(65535, 1));
}

}  // namespace
}  // namespace attainex
