/*
 * Holds the graph operations against results obtained independently: networks worked by hand,
 * brute-force reliabilities, exact rationals and plain rewritings of the reductions. A reduction
 * must satisfy R(g) = F R(reduced), and deleting and contracting an edge must together give back
 * the reliability of the network they came from. Records are mostly compared with ==, arc order
 * included, while reliabilities get a small tolerance. Random networks come from fixed seeds, so a
 * failing trial can be run again. The plain and carrying forms of the reductions have to agree
 * with each other as well.
 */
#include "graphops/GraphOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/BruteForce.h"
#include "support/ExactBruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::BruteAllTerminal;
using test::BruteKTerminal;
using test::Describe;
using test::MakeGraph;
using test::MakeKGraph;

// ---------------------------------------------------------------------------
// Oracles for the arc order: the reductions written the plain way, rewriting
// the whole network after every single step. The library keeps its work in
// linked lists and writes once; both must give the same records bit for bit.
// Every arc's unreliability rides along in u, as the library carries it, so
// that a link made by a step keeps the digits that 1 - p would lose.

template <class Net>
Net PlainSeriesStep(const Net& w, massiv2& u, int v, double q, double qu) {
    // Removes node v, which must have exactly two arcs leading to two different nodes a and b, and
    // joins a and b by a link with reliability q and unreliability qu. The caller computes q and
    // qu, because they depend on whether v has to stay connected. If a and b are joined already,
    // the new link is merged into the old one, so the result stays free of parallel links.
    const int n = static_cast<int>(NodeCount(w));
    const std::size_t e1 = w.KAO[v - 1];
    const std::size_t e2 = w.KAO[v] - 1;
    const int a = w.FO[e1];
    const int b = w.FO[e2];
    const auto renumber = [v](int i) { return static_cast<std::uint16_t>(i > v ? i - 1 : i); };
    // ArcIndex answers with the length of FO when there is no such arc, so any smaller index means
    // that a and b are already joined.
    const std::size_t x = ArcIndex(w, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    const bool parallel = x < w.FO.size();
    if (parallel) {
        // The merged link fails when both fail.
        q = std::min(1.0, w.Rel[x] + q * u[x]);
        // A series link of 0.72 merged into a link of 0.5 works with 0.5 + 0.72 * 0.5 = 0.86 and
        // fails with 0.5 * 0.28 = 0.14. Both come from sums and products of nonnegative numbers,
        // so neither loses digits by subtraction.
        qu = u[x] * qu;
    }
    Net out;
    massiv2 outU;
    out.KAO.push_back(0);
    for (int g = 1; g <= n; ++g) {
        if (g == v) continue;
        // The new arc goes in front of the old arcs of a and of b, whereas a merged link keeps its
        // place. The comparison with the library depends on this order, since later steps read the
        // first and last arc of a node.
        if (!parallel && (g == a || g == b)) {
            out.FO.push_back(renumber(g == a ? b : a));
            out.Rel.push_back(q);
            outU.push_back(qu);
        }
        for (std::size_t j = w.KAO[g - 1]; j < w.KAO[g]; ++j) {
            const int far = w.FO[j];
            if (far == v) continue;
            const bool mergedEdge = parallel && ((g == a && far == b) || (g == b && far == a));
            out.FO.push_back(renumber(far));
            out.Rel.push_back(mergedEdge ? q : w.Rel[j]);
            outU.push_back(mergedEdge ? qu : u[j]);
        }
        out.KAO.push_back(static_cast<std::uint16_t>(out.FO.size()));
    }
    // u runs parallel to FO, so it has to be replaced together with the network; after a step the
    // old indices no longer match.
    u = std::move(outU);
    // One template serves both record types: only a network with terminals has Term. Its entry 0
    // belongs to no node, so the mark of node v is at offset v.
    if constexpr (requires { w.Term; }) {
        out.Term = w.Term;
        out.Term.erase(out.Term.begin() + v);
    }
    return out;
}

int Degree(const auto& g, int v) { return g.KAO[v] - g.KAO[v - 1]; }

massiv2 OneMinus(const massiv2& rel) {
    massiv2 u;
    for (const double p : rel) u.push_back(1 - p);
    return u;
}

// The series step at a node that must stay joined: factor s = 1 - u1 u2, and
// log s summed from u1 u2.
void PlainJoinedSeries(double p1, double u1, double p2, double u2, double& f, double& logF, double& q, double& qu) {
    // s is the probability that at least one of the two links works, written as a sum to avoid 1 -
    // u1 u2. For 0.9 and 0.6 it is 0.9 + 0.6 * 0.1 = 0.96; the new link then works with 0.54 /
    // 0.96 = 0.5625 and fails with (0.36 + 0.06) / 0.96 = 0.4375.
    const double s = p1 + p2 * u1;
    f = s * f;
    logF += std::log1p(-(u1 * u2));
    // When both links are dead, s is 0 and the quotients would be NaN. The new link is then simply
    // a dead one, f is already 0 and log f is minus infinity.
    q = s == 0.0 ? 0.0 : p1 * p2 / s;
    qu = s == 0.0 ? 1.0 : std::min(1.0, (p1 * u2 + p2 * u1) / s);
}

Graph PlainReduceGraph(Graph w, double& f, double* logFOut = nullptr, massiv2* uOut = nullptr) {
    // Takes the lowest-numbered node of degree two, removes it and searches again from node 1,
    // because a step renumbers the nodes and can lower degrees. Each step removes one node, so the
    // loop ends. f is multiplied into and the log factor is added to what the caller passed in;
    // neither is reset here.
    massiv2 u = OneMinus(w.Rel);
    double logF = 0.0;
    for (;;) {
        int v = 0;
        for (int i = 1; i <= static_cast<int>(NodeCount(w)) && v == 0; ++i)
            if (Degree(w, i) == 2) v = i;
        if (v == 0) {
            if (logFOut) *logFOut += logF;
            if (uOut) *uOut = u;
            return w;
        }
        const std::size_t e1 = w.KAO[v - 1], e2 = w.KAO[v] - 1;
        double q = 0.0, qu = 1.0;
        PlainJoinedSeries(w.Rel[e1], u[e1], w.Rel[e2], u[e2], f, logF, q, qu);
        w = PlainSeriesStep(w, u, v, q, qu);
    }
}

kGraph PlainRemovePendant(const kGraph& g, int u) {
    // Drops node u, whose single arc leads to w. Nodes above u move down by one, and the only arc
    // elsewhere that points to u is the one at w, so skipping that one is enough.
    const int n = static_cast<int>(NodeCount(g));
    const int w = g.FO[g.KAO[u - 1]];
    kGraph out;
    out.KAO.push_back(0);
    out.Term.push_back(g.Term[0]);
    for (int i = 1; i <= n; ++i) {
        if (i == u) continue;
        for (std::size_t j = g.KAO[i - 1]; j < g.KAO[i]; ++j) {
            if (i == w && g.FO[j] == u) continue;
            out.FO.push_back(static_cast<std::uint16_t>(g.FO[j] > u ? g.FO[j] - 1 : g.FO[j]));
            out.Rel.push_back(g.Rel[j]);
        }
        out.KAO.push_back(static_cast<std::uint16_t>(out.FO.size()));
        // If u was a terminal, w takes over the mark: once the link is known to work, reaching w
        // is the same as reaching u.
        out.Term.push_back(i == w && g.Term[u] == 1 ? 1 : g.Term[i]);
    }
    return out;
}

kGraph PlainReduceKGraph(kGraph g, double& f, double* logFOut = nullptr, massiv2* uOut = nullptr) {
    // Unlike the all-terminal form, this one sets f itself instead of multiplying into it. It
    // first removes up to two pendant nodes, then makes series steps until no node is eligible.
    f = 1.0;
    double logF = 0.0;
    const auto done = [&](const kGraph& out, const massiv2& u) {
        if (logFOut) *logFOut += logF;
        if (uOut) *uOut = u;
        return out;
    };
    // With two nodes each is the other's only neighbour, so both would count as pendant. Such a
    // network is returned as it is, with factor 1.
    if (NodeCount(g) <= 2) return done(g, OneMinus(g.Rel));
    std::vector<int> pendant;
    for (int i = 1; i <= static_cast<int>(NodeCount(g)) && pendant.size() < 2; ++i)
        if (Degree(g, i) == 1) pendant.push_back(i);
    // A pendant terminal can only be reached over its one link, so that link's reliability becomes
    // a factor; a pendant non-terminal is dropped at no cost. Marks and reliabilities are read
    // here, before the removals renumber the nodes.
    for (int u : pendant)
        if (g.Term[u] == 1) {
            f = f * g.Rel[g.KAO[u - 1]];
            logF += std::log(g.Rel[g.KAO[u - 1]]);
        }
    if (!pendant.empty()) g = PlainRemovePendant(g, pendant[0]);
    // The list is ascending, so removing the first node has moved the second one down by one:
    // pendant nodes 1 and 2 are removed as 1 and then 1 again.
    if (pendant.size() == 2) g = PlainRemovePendant(g, pendant[1] - 1);
    // Computed only after the pendant nodes are gone, so that its entries line up with the arcs
    // that are left.
    massiv2 u = OneMinus(g.Rel);
    for (;;) {
        int v = 0;
        for (int i = 1; i <= static_cast<int>(NodeCount(g)) && v == 0; ++i) {
            // A non-terminal of degree two can always go. A terminal can go only between two
            // terminals: when one of its links fails, it hangs on the other neighbour, and that
            // neighbour has to be connected in any case. Next to a non-terminal this would lose
            // the demand that the neighbour be reached.
            if (Degree(g, i) != 2) continue;
            const int a = g.FO[g.KAO[i - 1]];
            const int b = g.FO[g.KAO[i] - 1];
            if (g.Term[i] == 0 || (g.Term[a] == 1 && g.Term[b] == 1)) v = i;
        }
        if (v == 0) return done(g, u);
        const std::size_t e1 = g.KAO[v - 1], e2 = g.KAO[v] - 1;
        const double p1 = g.Rel[e1], u1 = u[e1];
        const double p2 = g.Rel[e2], u2 = u[e2];
        // A non-terminal passes connections through: the new link fails when either does.
        double q = p1 * p2, qu = std::min(1.0, u1 + u2 * p1);
        // For links of 0.9 and 0.8 a non-terminal gives a link of 0.72 and leaves f alone. A
        // terminal gives s = 0.98, multiplies f by it and leaves a link of 0.72 / 0.98, so f times
        // the link is 0.72 again.
        if (g.Term[v] == 1) PlainJoinedSeries(p1, u1, p2, u2, f, logF, q, qu);
        g = PlainSeriesStep(g, u, v, q, qu);
    }
}

// Structural invariants of a simple network; empty string when all hold.
template <class Net>
std::string SimpleFault(const Net& g) {
    // The checks build on each other: the offsets are verified before the array lengths, the
    // lengths before any arc is read, and the range of an end before ArcIndex uses it as a node.
    // Moving a later check forward could read outside the arrays.
    if (g.KAO.empty() || g.KAO[0] != 0) return "KAO must start with 0";
    const std::size_t n = g.KAO.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        if (g.KAO[i] < g.KAO[i - 1]) return "KAO decreases";
    if (g.FO.size() != g.KAO[n] || g.Rel.size() != g.FO.size()) return "array lengths";
    if constexpr (requires { g.Term; })
        if (g.Term.size() != n + 1) return "Term length";
    for (std::size_t i = 1; i <= n; ++i) {
        std::set<int> seen;
        for (std::size_t j = g.KAO[i - 1]; j < g.KAO[i]; ++j) {
            const std::uint16_t w = g.FO[j];
            if (w < 1 || w > n) return "end out of range";
            if (w == i) return "loop";
            if (!seen.insert(w).second) return "parallel arcs";
            const std::size_t back = ArcIndex(g, w, static_cast<std::uint16_t>(i));
            if (back == g.FO.size()) return "no reverse arc";
            if (g.Rel[back] != g.Rel[j]) return "reverse arc differs";
            // Written as a negation so that NaN, for which both comparisons are false, is reported
            // too.
            if (!(g.Rel[j] >= 0.0 && g.Rel[j] <= 1.0)) return "reliability out of 0..1";
        }
    }
    return "";
}

// ---------------------------------------------------------------------------

struct ConnectCase {
    // Equal neighbouring offsets mean a node without arcs: {0, 1, 2, 2} gives node 3 none.
    massiv kao;
    massiv fo;
    bool connected;
    const char* why;
};

TEST(IsConnected, SearchesFromNodeOne) {
    const ConnectCase cases[] = {
        {{0}, {}, true, "no node at all"},
        {{}, {}, true, "empty KAO"},
        {{0, 0}, {}, true, "one node without arcs"},
        {{0, 0, 0}, {}, false, "two nodes without arcs"},
        {{0, 1, 3, 4}, {2, 1, 3, 2}, true, "path 1-2-3"},
        {{0, 1, 2, 2}, {2, 1}, false, "path without 2-3: node 3 unreached"},
        {{0, 2, 4, 6}, {2, 3, 1, 3, 1, 2}, true, "triangle: node 3 reached twice, counted once"},
        {{0, 1, 2, 3, 4}, {2, 1, 4, 3}, false, "two separate edges"},
        {{0, 0, 1, 2}, {3, 2}, false, "node 1 isolated"},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(IsConnected(Graph{c.kao, c.fo, massiv2(c.fo.size(), 0.5)}), c.connected);
    }
}

TEST(IsConnected, AgreesWithTheOracleOnCutNetworks) {
    std::mt19937 rng(31001);
    for (int trial = 0; trial < 200; ++trial) {
        // Seven nodes with eight edges have two more than a tree, so some deletions cut the
        // network and others do not. Both outcomes are needed for the comparison to say anything.
        Graph g = test::RandomConnected(rng, 7, 8);
        // Delete one edge: connected exactly when the oracle with every edge
        // certain says so.
        Graph cut;
        // The last arc belongs to the highest node, which has arcs because the network is
        // connected; its other end gives an edge that surely exists.
        const std::uint16_t u = g.FO.back();
        DeleteEdge(g, u, static_cast<std::uint16_t>(NodeCount(g)), cut);
        // With certain edges the reliability is exactly 1 or 0, which makes the comparison by ==
        // sound.
        std::fill(cut.Rel.begin(), cut.Rel.end(), 1.0);
        SCOPED_TRACE(Describe(cut));
        EXPECT_EQ(IsConnected(cut), BruteAllTerminal(cut) == 1.0);
    }
}

TEST(ArcIndex, FindsTheArcOrReportsLengthOfFO) {
    //  2 - 4 - 3
    //     / \        the default network
    //    1 - 5
    const Graph g = test::DefaultNetwork();
    const kGraph k = WithoutTerminals(g);
    struct Case {
        std::uint16_t a, b;
        std::size_t arc;
    } cases[] = {{1, 4, 0}, {1, 5, 1}, {4, 1, 4}, {4, 5, 7}, {5, 4, 9}, {1, 2, 10}, {2, 3, 10}, {3, 3, 10}};
    // The network has ten arcs, 0 to 9, so 10 stands for a pair that is not joined, node 3 with
    // itself included. Adding the Term array does not move arcs, so both records must give the
    // same index.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "->" + std::to_string(c.b));
        EXPECT_EQ(ArcIndex(g, c.a, c.b), c.arc);
        EXPECT_EQ(ArcIndex(k, c.a, c.b), c.arc);
    }
    // Arcs are searched from the end of the node's range: the last one wins.
    const Graph twice{{0, 2, 3, 4}, {2, 2, 1, 1}, {0.1, 0.2, 0.1, 0.2}};
    EXPECT_EQ(ArcIndex(twice, 1, 2), 1u);
}

// ---------------------------------------------------------------------------
// ReduceGraph

TEST(ReduceGraph, CycleOfFourReducesToOneEdge) {
    //  1 -0.9- 2
    //  |0.6    |0.8
    //  4 -0.7- 3
    const Graph g{{0, 2, 4, 6, 8},
                  {2, 4, 1, 3, 2, 4, 1, 3},
                  {0.9, 0.6, 0.9, 0.8, 0.8, 0.7, 0.6, 0.7}};
    // The first step alone, as the plain rewriting does it: nodes 2 and 4 get
    // a new edge, first at each node.
    massiv2 u = OneMinus(g.Rel);
    // Node 1 has links of 0.9 and 0.6, so s = 1 - 0.1 * 0.4 = 0.96 and the new link has 0.54 /
    // 0.96. Nodes 2, 3 and 4 become 1, 2 and 3, which is why the new link shows up between 1 and
    // 3.
    const Graph first = PlainSeriesStep(g, u, 1, 0.54 / 0.96, 1 - 0.54 / 0.96);
    EXPECT_EQ(first.KAO, (massiv{0, 2, 4, 6}));
    EXPECT_EQ(first.FO, (massiv{3, 2, 1, 3, 1, 2}));
    EXPECT_NEAR(first.Rel[0], 0.5625, 1e-15);

    double f = 1.0;
    Graph reduced;
    ReduceGraph(g, f, reduced);
    EXPECT_EQ(reduced.KAO, (massiv{0, 1, 2}));
    EXPECT_EQ(reduced.FO, (massiv{2, 1}));
    // The second step meets links of 0.5625 and 0.8: s = 1 - 0.4375 * 0.2 = 0.9125, and the series
    // link 0.45 / 0.9125 merges into the 0.7 link. The factor is 0.96 * 0.9125 = 0.876.
    const double q = 1 - 0.3 * (1 - 0.45 / 0.9125);
    EXPECT_NEAR(reduced.Rel[0], q, 1e-15);
    EXPECT_EQ(reduced.Rel[0], reduced.Rel[1]);
    EXPECT_NEAR(f, 0.876, 1e-15);
    EXPECT_NEAR(f * reduced.Rel[0], 0.7428, 1e-15);
    EXPECT_NEAR(f * reduced.Rel[0], BruteAllTerminal(g), 1e-15);
}

TEST(ReduceGraph, LeavesNetworksWithoutDegreeTwoAlone) {
    // The two-node networks have only nodes of degree one, which this reduction does not remove;
    // in the other two networks each node has degree three.
    const Graph nets[] = {test::Complete(4, 0.7), test::Complete(2, 0.3), test::Path(2, 0.5),
                          test::CompleteBipartite(3, 3, 0.6)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        double f = 0.25;  // multiplied into, never reset
        Graph reduced{{0, 0}, {}, {}};
        ReduceGraph(g, f, reduced);
        EXPECT_EQ(reduced, g);
        EXPECT_EQ(f, 0.25);
    }
}

TEST(ReduceGraph, TriangleIsOneParallelStep) {
    const Graph g = MakeGraph(3, {{1, 2, 0.9}, {2, 3, 0.8}, {1, 3, 0.5}});
    double f = 1.0;
    Graph reduced;
    // Removing node 1 gives s = 1 - 0.1 * 0.5 = 0.95 and a link of 0.45 / 0.95, which merges into
    // the 0.8 link. Factor times link is 0.85, the probability that at least two of the three
    // edges work.
    ReduceGraph(g, f, reduced);
    ASSERT_EQ(reduced.KAO, (massiv{0, 1, 2}));
    EXPECT_NEAR(f * reduced.Rel[0], 0.9 * 0.8 + 0.9 * 0.5 + 0.8 * 0.5 - 2 * 0.9 * 0.8 * 0.5, 1e-15);
}

TEST(ReduceGraph, DeadNodeGivesFactorZeroWithoutNaN) {
    // Node 1 has degree two and both its edges never work.
    const Graph g = MakeGraph(4, {{1, 2, 0.0}, {1, 3, 0.0}, {2, 3, 0.9}, {2, 4, 0.9}, {3, 4, 0.9}});
    double f = 1.0;
    Graph reduced;
    ReduceGraph(g, f, reduced);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(SimpleFault(reduced), "");
    for (double r : reduced.Rel) EXPECT_FALSE(std::isnan(r));
}

TEST(ReduceGraph, KeepsReliabilityAndMatchesStepByStepRewriting) {
    std::mt19937 rng(31002);
    for (int trial = 0; trial < 600; ++trial) {
        const int n = 3 + trial % 9;
        // The bound 16 - n keeps a network to 15 edges at most, as the brute-force check grows
        // quickly with them. The second bound is the number of node pairs still free: with three
        // nodes only one edge can be added to the tree.
        const int extra = std::uniform_int_distribution<int>(0, std::min({n, n * (n - 1) / 2 - (n - 1), 16 - n}))(rng);
        const Graph g = test::RandomConnected(rng, n, n - 1 + extra, 0.05, 0.95, trial % 3 == 0);
        SCOPED_TRACE(Describe(g));
        double f = 1.0;
        Graph reduced;
        ReduceGraph(g, f, reduced);
        double plainF = 1.0, plainLogF = 0.0;
        massiv2 plainU;
        const Graph plain = PlainReduceGraph(g, plainF, &plainLogF, &plainU);
        // Equality here covers arc order and the last bit of each reliability, so the plain
        // version has to do the same floating-point operations in the same order. A change of
        // order in the library must be repeated there.
        EXPECT_EQ(reduced, plain);
        EXPECT_EQ(f, plainF);
        EXPECT_EQ(SimpleFault(reduced), "");
        EXPECT_NEAR(BruteAllTerminal(g), f * BruteAllTerminal(reduced), 1e-12);
        // The same steps with the unreliabilities carried.
        double carriedF = 1.0, logF = 0.0;
        Graph carried;
        massiv2 unrel;
        ReduceGraphCarrying(g, carriedF, logF, carried, unrel);
        EXPECT_EQ(carried, plain);
        EXPECT_EQ(carriedF, plainF);
        EXPECT_EQ(logF, plainLogF);
        EXPECT_EQ(unrel, plainU);
    }
}

TEST(ReduceGraph, ResultMayBeTheInputRecord) {
    Graph g = test::Cycle(5, 0.9);
    double f = 1.0;
    // Input and output are the same object, so the reduction may not destroy its input before it
    // has finished reading it.
    ReduceGraph(g, f, g);
    EXPECT_EQ(g.KAO, (massiv{0, 1, 2}));
    // A cycle survives the loss of at most one edge: 0.9^5 + 5 * 0.9^4 * 0.1 = 0.59049 + 0.32805.
    EXPECT_NEAR(f * g.Rel[0], 0.91854, 1e-12);
}

// ---------------------------------------------------------------------------
// ReduceKGraph

TEST(ReduceKGraph, WorkedCases) {
    struct Case {
        kGraph in;
        kGraph out;
        double f;
        const char* why;
    };
    const double a = 0.9, b = 0.8;
    // In the third case the pendant terminal contributes 0.6, then node 2 gives 0.9 * 0.7 = 0.63,
    // which merges with 0.8 to 1 - 0.2 * 0.37 = 0.926. In the square the two sides give 0.72 and
    // 0.42, which merge to 1 - 0.28 * 0.58 = 0.8376.
    const Case cases[] = {
        {MakeKGraph(2, {{1, 2, a}}, {1, 2}), MakeKGraph(2, {{1, 2, a}}, {1, 2}), 1.0,
         "two nodes: unchanged, F = 1"},
        {MakeKGraph(3, {{1, 2, a}, {2, 3, b}}, {1, 3}), kGraph{{0, 0}, {}, {}, {0, 1}}, a * b,
         "path with terminal ends: both pendant nodes go, one terminal node stays"},
        // 1 - 2 - 3 - 1 plus 3 - 4: node 1 (terminal, degree 2) has neighbour 2,
        // which is not a terminal, so it stays; node 2 goes instead.
        {MakeKGraph(4, {{1, 2, a}, {1, 3, b}, {2, 3, 0.7}, {3, 4, 0.6}}, {1, 3, 4}),
         MakeKGraph(2, {{1, 2, 1 - (1 - b) * (1 - a * 0.7)}}, {1, 2}), 0.6,
         "pendant terminal 4 first, then non-terminal node 2 merges into 1-3"},
        // Square 1-2-3-4 with terminals 1 and 3: node 2 is not a terminal and
        // 1, 3 are not joined, so the new edge is a·b and F stays.
        {MakeKGraph(4, {{1, 2, a}, {2, 3, b}, {3, 4, 0.7}, {1, 4, 0.6}}, {1, 3}),
         MakeKGraph(2, {{1, 2, 1 - (1 - a * b) * (1 - 0.7 * 0.6)}}, {1, 2}), 1.0,
         "two non-terminal series steps, the second a parallel one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        kGraph g = c.in;
        // Starting from 0 shows that f is set by the call; a mere multiplication would leave it at
        // 0.
        double f = 0.0;
        ReduceKGraph(g, f);
        EXPECT_NEAR(f, c.f, 1e-15);
        ASSERT_EQ(g.KAO, c.out.KAO);
        EXPECT_EQ(g.FO, c.out.FO);
        EXPECT_EQ(g.Term, c.out.Term);
        for (std::size_t j = 0; j < g.Rel.size(); ++j) EXPECT_NEAR(g.Rel[j], c.out.Rel[j], 1e-15);
    }
}

TEST(ReduceKGraph, TerminalWithNonTerminalNeighbourStays) {
    // 1 - 2 - 3 - 4 - 1 with 2 - 4: node 1 and 3 have degree 2; all terminals
    // except 4, so neither is eligible.
    const kGraph in = MakeKGraph(4, {{1, 2, 0.9}, {2, 3, 0.8}, {3, 4, 0.7}, {1, 4, 0.6}, {2, 4, 0.5}}, {1, 2, 3});
    kGraph g = in;
    double f = 0.0;
    ReduceKGraph(g, f);
    EXPECT_EQ(g, in);
    EXPECT_EQ(f, 1.0);
}

TEST(ReduceKGraph, RemovesOnlyTheTwoLowestPendantNodes) {
    // A star: centre 4, leaves 1, 2, 3, 5. Leaves 1 and 2 go in one call; the
    // centre inherits their terminal mark, and as its neighbour 5 is not a
    // terminal, no series step follows.
    const kGraph in = MakeKGraph(5, {{1, 4, 0.9}, {2, 4, 0.8}, {3, 4, 0.7}, {4, 5, 0.6}}, {1, 2, 3});
    kGraph g = in;
    double f = 0.0;
    ReduceKGraph(g, f);
    EXPECT_NEAR(f, 0.9 * 0.8, 1e-15);
    // The old nodes 3, 4 and 5 are now 1, 2 and 3. Node 1 is a pendant terminal again, but pendant
    // nodes are looked for only once in a call, so it stays.
    EXPECT_EQ(g, MakeKGraph(3, {{1, 2, 0.7}, {2, 3, 0.6}}, {1, 2}));
}

TEST(ReduceKGraph, DeadTerminalOfDegreeTwoGivesFactorZero) {
    // Nodes 2 and 3 have to be terminals as well, otherwise terminal 1 would not be eligible and
    // the step with s = 0 would never be reached.
    kGraph g = MakeKGraph(4, {{1, 2, 0.0}, {1, 3, 0.0}, {2, 3, 0.9}, {2, 4, 0.9}, {3, 4, 0.9}}, {1, 2, 3});
    double f = 1.0;
    ReduceKGraph(g, f);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(SimpleFault(g), "");
}

TEST(ReduceKGraph, KeepsReliabilityAndMatchesStepByStepRewriting) {
    std::mt19937 rng(31003);
    for (int trial = 0; trial < 800; ++trial) {
        const int n = 3 + trial % 9;
        const int extra = std::uniform_int_distribution<int>(0, std::min({n, n * (n - 1) / 2 - (n - 1), 16 - n}))(rng);
        const Graph base = test::RandomConnected(rng, n, n - 1 + extra, 0.05, 0.95, trial % 3 == 0);
        // Never exactly one terminal; none at all is allowed.
        int count = std::uniform_int_distribution<int>(1, n)(rng);
        if (count == 1) count = 0;
        const kGraph g = test::RandomTerminals(rng, base, count);
        SCOPED_TRACE(Describe(g));
        kGraph reduced = g;
        double f = 0.0;
        ReduceKGraph(reduced, f);
        double plainF = 0.0, plainLogF = 0.0;
        massiv2 plainU;
        const kGraph plain = PlainReduceKGraph(g, plainF, &plainLogF, &plainU);
        EXPECT_EQ(reduced, plain);
        EXPECT_EQ(f, plainF);
        EXPECT_EQ(SimpleFault(reduced), "");
        EXPECT_NEAR(BruteKTerminal(g), f * BruteKTerminal(reduced), 1e-12);
        kGraph carried = g;
        double carriedF = 0.0, logF = 0.0;
        massiv2 unrel;
        ReduceKGraphCarrying(carried, carriedF, logF, unrel);
        EXPECT_EQ(carried, plain);
        EXPECT_EQ(carriedF, plainF);
        EXPECT_EQ(logF, plainLogF);
        EXPECT_EQ(unrel, plainU);
    }
}

// ---------------------------------------------------------------------------
// The arithmetic of the reductions at extreme reliabilities, against exact
// rationals: with R(g) = F R(reduced), a small R keeps its digits in F and the
// merged links' p, and a small unreliability 1 - R keeps its digits in log F
// and the merged links' unreliabilities. Both to 1e-12 relative.

TEST(ReduceCarrying, SmallReliabilitiesAndUnreliabilitiesKeepTheirDigits) {
    const auto theta = [](double p) {
        // Hubs 1 and 2, joined directly and through 3, 4 and 5.
        return MakeGraph(5, {{1, 2, p}, {1, 3, p}, {3, 2, p}, {1, 4, p}, {4, 2, p}, {1, 5, p}, {5, 2, p}});
    };
    const auto chain = [](double p, double other) {
        // A cycle of six with a chord: series steps feeding a parallel merge.
        return MakeGraph(6, {{1, 2, p}, {2, 3, other}, {3, 4, p}, {4, 5, p}, {5, 6, other}, {6, 1, p}, {1, 4, p}});
    };
    struct Case {
        const char* what;
        Graph g;
        std::vector<int> terminals;  // empty: all nodes
    };
    // A triangle at 1e-10 has R near 3e-20, and at 1e-100 near 3e-200, where 1 - (1 - p)(1 - q)
    // would round to 0. At 0.999999 its unreliability is near 3e-12, and taking that from 1 - R in
    // doubles would leave only about four digits.
    const Case cases[] = {
        {"triangle at 1e-10", test::Complete(3, 1e-10), {}},
        {"triangle at 1e-100", test::Complete(3, 1e-100), {}},
        {"triangle at 0.999999", test::Complete(3, 0.999999), {}},
        {"cycle of five at 0.999999", test::Cycle(5, 0.999999), {}},
        {"theta at 1e-10", theta(1e-10), {}},
        {"theta at 1 - 2^-40", theta(1 - std::ldexp(1.0, -40)), {}},
        {"theta between its hubs at 0.999999", theta(0.999999), {1, 2}},
        {"theta between its hubs at 1e-10", theta(1e-10), {1, 2}},
        {"chord and chains at 0.999999 and 0.3", chain(0.999999, 0.3), {}},
        {"chord and chains, two terminals", chain(0.999999, 0.999), {1, 4}},
        {"chord and chains, terminals all round", chain(1 - 1e-9, 0.9), {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool all = c.terminals.empty();
        const kGraph marked = test::WithTerminals(c.g, c.terminals);
        const test::ExactValues exact = all ? test::ExactAllTerminal(c.g) : test::ExactKTerminal(marked);
        double f = 1.0, logF = 0.0;
        massiv2 unrel;
        Graph reduced;
        kGraph reducedK = marked;
        if (all) ReduceGraphCarrying(c.g, f, logF, reduced, unrel);
        else ReduceKGraphCarrying(reducedK, f, logF, unrel);
        // The carried unreliabilities go to the oracle as well; worked out again from the reduced
        // links as 1 - p, they would already have lost the digits under test.
        const test::ExactValues rest = all ? test::ExactAllTerminal(reduced, &unrel) : test::ExactKTerminal(reducedK, &unrel);
        const double r = f * rest.reliability.get_d();
        // This is 1 - F R(reduced), taken through logarithms because both factors may lie close to
        // 1. For the triangle at 0.999999 the log factor is about -1e-12 and the merged link fails
        // with about 2e-12, which add up to 3e-12.
        const double u = -std::expm1(logF + std::log1p(-rest.unreliability.get_d()));
        EXPECT_LE(test::RelativeError(r, exact.reliability), 1e-12) << r;
        EXPECT_LE(test::RelativeError(u, exact.unreliability), 1e-12) << u;
        // The plain reductions give the same network and factor.
        double plainF = 1.0;
        if (all) {
            Graph plain;
            ReduceGraph(c.g, plainF, plain);
            EXPECT_EQ(plain, reduced);
        } else {
            kGraph plain = marked;
            ReduceKGraph(plain, plainF);
            EXPECT_EQ(plain, reducedK);
        }
        EXPECT_EQ(plainF, f);
    }
}

// Contraction merges the parallel links it makes without cancelling.
TEST(ContractEdge, MergesTinyParallelLinksWithoutCancelling) {
    for (const double p : {1e-10, 1e-100, 0.999999}) {
        SCOPED_TRACE(p);
        // Triangle 1-2-3: contracting 2-3 leaves 1 joined to the merged node twice.
        const Graph g = test::Complete(3, p);
        Graph merged;
        ContractEdge(g, 2, 3, merged);
        ASSERT_EQ(merged.Rel.size(), 2u);
        // The rational takes over the double's exact binary value, so the expected 2p - p^2
        // belongs to the very p that the library was given. In doubles, 1 - (1 - p)(1 - p) would
        // keep about six digits at 1e-10 and none at 1e-100.
        const mpq_class exactP(p);
        EXPECT_LE(test::RelativeError(merged.Rel[0], 1 - (1 - exactP) * (1 - exactP)), 1e-15);
    }
}

// ---------------------------------------------------------------------------
// DeleteEdge and ContractEdge

//  1 -0.9- 2         the worked example: factoring edge 3-4 (the last arc
//  |0.6  / |0.8      is 4 -> 3), p = 0.7
//  4 -0.7- 3         diagonal 2-4 with 0.5
const Graph Worked{{0, 2, 5, 7, 10},
                   {2, 4, 1, 3, 4, 2, 4, 1, 2, 3},
                   {0.9, 0.6, 0.9, 0.8, 0.5, 0.8, 0.7, 0.6, 0.5, 0.7}};

TEST(DeleteEdge, WorkedExample) {
    Graph d;
    DeleteEdge(Worked, 3, 4, d);
    // The arcs at 6 and 9, 3 to 4 and 4 to 3, are gone. The offset after node 3 therefore falls by
    // one, from 7 to 6, and the one after node 4 by two, from 10 to 8.
    EXPECT_EQ(d, (Graph{{0, 2, 5, 6, 8}, {2, 4, 1, 3, 4, 2, 1, 2}, {0.9, 0.6, 0.9, 0.8, 0.5, 0.8, 0.6, 0.5}}));
    kGraph dk;
    DeleteEdgeK(test::WithTerminals(Worked, {1, 3, 4}), 3, 4, dk);
    EXPECT_EQ(dk.Term, (massiv{0, 1, 0, 1, 1}));
    EXPECT_EQ(WithoutMarks(dk), d);
}

TEST(DeleteEdge, NotJoinedLeavesResultAsItWas) {
    const Graph before{{0, 1, 2}, {2, 1}, {0.4, 0.4}};
    Graph d = before;
    // Nodes 1 and 3 are not joined. The call then writes no network, so a caller that reuses a
    // record finds its former contents there.
    DeleteEdge(Worked, 1, 3, d);
    EXPECT_EQ(d, before);
    kGraph dk{before.KAO, before.FO, before.Rel, {0, 0, 0}};
    DeleteEdgeK(test::WithTerminals(Worked, {1, 3}), 1, 3, dk);
    EXPECT_EQ(dk.KAO, before.KAO);
    EXPECT_EQ(dk.Term, (massiv{0, 1, 0, 1, 0}));  // Term is copied all the same
}

TEST(DeleteEdge, OnlyEdgeOfANodeLeavesItWithoutArcs) {
    Graph d;
    DeleteEdge(test::Path(3, 0.5), 2, 3, d);
    EXPECT_EQ(d.KAO, (massiv{0, 1, 2, 2}));
    EXPECT_FALSE(IsConnected(d));
}

TEST(ContractEdge, WorkedExample) {
    Graph c;
    ContractEdge(Worked, 3, 4, c);
    // Node 4 disappears into node 3. Node 2 was joined to both, so its links of 0.8 and 0.5 merge
    // into 0.8 + 0.5 - 0.4 = 0.9, while the link 4-1 moves over to node 3 and comes after its own
    // arc.
    EXPECT_EQ(c.KAO, (massiv{0, 2, 4, 6}));
    EXPECT_EQ(c.FO, (massiv{2, 3, 1, 3, 2, 1}));
    const massiv2 rel{0.9, 0.6, 0.9, 0.9, 0.9, 0.6};
    for (std::size_t j = 0; j < rel.size(); ++j) EXPECT_NEAR(c.Rel[j], rel[j], 1e-15);
    kGraph ck;
    ContractEdgeK(test::WithTerminals(Worked, {1, 3, 4}), 3, 4, ck);
    EXPECT_EQ(ck.Term, (massiv{0, 1, 0, 1}));
    EXPECT_EQ(WithoutMarks(ck), c);
}

TEST(ContractEdge, SmallShapes) {
    struct Case {
        Graph in;
        std::uint16_t u, v;
        Graph out;
        const char* why;
    };
    // The end given second vanishes and higher nodes move down by one. In the last case 3 goes
    // into 2: node 4 becomes 3 and its two links merge to 0.8 + 0.7 - 0.56 = 0.94, while the link
    // to node 1 moves to node 2 with 0.6 unchanged.
    const Case cases[] = {
        {MakeGraph(3, {{1, 2, 0.5}, {1, 3, 0.6}}), 1, 3, MakeGraph(2, {{1, 2, 0.5}}),
         "v has no other neighbour: u just loses its arc"},
        {MakeGraph(3, {{1, 2, 0.5}, {2, 3, 0.6}, {1, 3, 0.7}}), 1, 3,
         MakeGraph(2, {{1, 2, 0.5 + 0.6 - 0.5 * 0.6}}), "triangle: the other two edges merge"},
        {MakeGraph(4, {{1, 4, 0.5}, {4, 2, 0.6}, {4, 3, 0.7}}), 1, 4,
         MakeGraph(3, {{1, 2, 0.6}, {1, 3, 0.7}}), "v's arcs move to u, after u's own"},
        {MakeGraph(4, {{2, 3, 0.5}, {1, 3, 0.6}, {3, 4, 0.7}, {2, 4, 0.8}}), 2, 3,
         MakeGraph(3, {{2, 3, 0.8 + 0.7 - 0.8 * 0.7}, {2, 1, 0.6}}),
         "common neighbour 4 merges its arcs; v's arc to 1 comes after u's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Graph out;
        ContractEdge(c.in, c.u, c.v, out);
        ASSERT_EQ(out.KAO, c.out.KAO);
        EXPECT_EQ(out.FO, c.out.FO);
        for (std::size_t j = 0; j < out.Rel.size(); ++j) EXPECT_NEAR(out.Rel[j], c.out.Rel[j], 1e-15);
        EXPECT_EQ(SimpleFault(out), "");
    }
}

// Both twins: the children are simple and factoring on any edge keeps the
// reliability, R = p R(contracted) + (1 - p) R(deleted).
template <class Net>
struct Twin;

// Twin gives the differently named functions for the two record types common names, so one typed
// test body covers both. Make takes the generator here only to match the other specialisation.
template <>
struct Twin<Graph> {
    static Graph Make(std::mt19937& rng, const Graph& g) {
        (void)rng;
        return g;
    }
    static double R(const Graph& g) { return BruteAllTerminal(g); }
    static void Delete(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& r) { DeleteEdge(g, u, v, r); }
    static void Contract(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& r) { ContractEdge(g, u, v, r); }
};

template <>
struct Twin<kGraph> {
    static kGraph Make(std::mt19937& rng, const Graph& g) {
        const int n = static_cast<int>(NodeCount(g));
        // At least two terminals are drawn, so n has to be 2 or more; with fewer terminals there
        // would be no connection to lose.
        return test::RandomTerminals(rng, g, std::uniform_int_distribution<int>(2, n)(rng));
    }
    static double R(const kGraph& g) { return BruteKTerminal(g); }
    static void Delete(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& r) { DeleteEdgeK(g, u, v, r); }
    static void Contract(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& r) {
        ContractEdgeK(g, u, v, r);
    }
};

template <class Net>
class FactoringChildren : public ::testing::Test {};
using Nets = ::testing::Types<Graph, kGraph>;
TYPED_TEST_SUITE(FactoringChildren, Nets);

TYPED_TEST(FactoringChildren, AreSimpleAndKeepTheReliability) {
    using T = Twin<TypeParam>;
    std::mt19937 rng(31004);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 2 + trial % 8;
        // Limits the brute-force work and never falls below n - 1 for the sizes used: two nodes
        // allow exactly one edge, nine nodes 8 to 14.
        const int maxEdges = std::min(n * (n - 1) / 2, 14);
        const int m = std::uniform_int_distribution<int>(n - 1, maxEdges)(rng);
        const TypeParam g = T::Make(rng, test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 4 == 0));
        // The callers' edge (node n and the end of the last arc) on even
        // trials, any edge on odd ones.
        std::uint16_t u = g.FO.back();
        std::uint16_t v = static_cast<std::uint16_t>(n);
        double p = g.Rel.back();
        if (trial % 2 == 1) {
            const std::size_t arc = std::uniform_int_distribution<std::size_t>(0, g.FO.size() - 1)(rng);
            // Finds the node whose range holds the arc: the first one whose end offset lies above
            // it. With offsets {0, 2, 5, 7, 10}, arc 7 passes nodes 1 to 3 and belongs to node 4.
            // The smaller end is then passed first, as in the other contractions here.
            std::uint16_t owner = 1;
            while (g.KAO[owner] <= arc) ++owner;
            u = std::min(owner, g.FO[arc]);
            v = std::max(owner, g.FO[arc]);
            p = g.Rel[arc];
        }
        SCOPED_TRACE(Describe(g) + " edge " + std::to_string(u) + "-" + std::to_string(v));
        TypeParam contracted, deleted;
        T::Contract(g, u, v, contracted);
        T::Delete(g, u, v, deleted);
        EXPECT_EQ(SimpleFault(contracted), "");
        EXPECT_EQ(SimpleFault(deleted), "");
        // Contraction removes exactly one node, but the number of arcs it removes depends on how
        // many links merge, so no arc count is checked for it. Deletion removes exactly two arcs.
        EXPECT_EQ(NodeCount(contracted), NodeCount(g) - 1);
        EXPECT_EQ(deleted.FO.size(), g.FO.size() - 2);
        // Splits on the state of the chosen edge: if it works, its ends act as one node, and if it
        // fails, it might as well be absent. The deleted network may be disconnected and then
        // contributes 0.
        EXPECT_NEAR(T::R(g), p * T::R(contracted) + (1 - p) * T::R(deleted), 1e-12);
    }
}

TEST(ContractEdgeK, MergedNodeIsTerminalWhenEitherEndWas) {
    const Graph g = test::Complete(4, 0.5);
    struct Case {
        std::vector<int> terminals;
        massiv term;
    } cases[] = {{{}, {0, 0, 0, 0}}, {{4}, {0, 0, 1, 0}}, {{2}, {0, 0, 1, 0}}, {{1, 3}, {0, 1, 0, 1}}};
    // Node 4 goes into node 2 while 1 and 3 keep their numbers, so terminal 4 alone and terminal 2
    // alone must leave the same marks.
    for (const Case& c : cases) {
        kGraph out;
        ContractEdgeK(test::WithTerminals(g, c.terminals), 2, 4, out);
        EXPECT_EQ(out.Term, c.term);
    }
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

TEST(ComponentLabels, NumbersComponentsByTheirLowestNode) {
    // Labels count up from 1 in the order of each component's lowest node, and entry 0 belongs to
    // no node. In the third case 2 and 5 share label 2 and the pair 3-4 gets label 3, although its
    // link has reliability 0: arcs decide, not their reliabilities.
    const struct {
        Graph g;
        massiv labels;
    } cases[] = {
        {test::MakeGraph(1, {}), {0, 1}},
        {test::MakeGraph(4, {}), {0, 1, 2, 3, 4}},
        {test::MakeGraph(5, {{2, 5, 0.9}, {3, 4, 0.0}}), {0, 1, 2, 3, 3, 2}},
        {test::MakeGraph(6, {{1, 6, 0.5}, {4, 6, 0.5}, {2, 3, 0.5}}), {0, 1, 2, 2, 1, 3, 1}},
        {test::Cycle(5, 0.9), {0, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentLabels(c.g), c.labels) << test::Describe(c.g);
}

}  // namespace
}  // namespace attainex
