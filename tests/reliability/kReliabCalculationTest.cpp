/*
 * Checks terminal reliability at three levels: the function for networks of up to five nodes, the
 * factoring recursion, and the full entry that also meets pendant edges, components and chains of
 * blocks, with the table of node pairs on top. Expected values are worked constants, closed forms
 * for cycles and chains, or sums from the oracle that enumerates edge states. Random networks come
 * from fixed seeds and stay at 18 edges or fewer, so that the oracle remains affordable. Some
 * tests also hold the code to leaving its input unchanged and to an exact number of calls.
 */
#include "reliability/factoring/kReliabCalculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "model/LargeStack.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Edge;
using test::MakeKGraph;
using test::WithTerminals;

// All terminal sets of two or more of the nodes 1..n.
std::vector<std::vector<int>> TerminalSets(int n) {
    std::vector<std::vector<int>> sets;
    // Bit i of the mask stands for node i + 1, so mask 5 (binary 101) gives {1, 3}. Five nodes
    // give 32 masks less the empty set and five singles, 26 sets.
    for (int mask = 0; mask < 1 << n; ++mask) {
        std::vector<int> set;
        for (int i = 0; i < n; ++i)
            if (mask >> i & 1) set.push_back(i + 1);
        if (set.size() >= 2) sets.push_back(set);
    }
    return sets;
}

// ---------------------------------------------------------------------------
// TerminalCount and kReliabSmall

TEST(TerminalCount, CountsOnlyTheMarkOne) {
    kGraph g = WithTerminals(test::Cycle(5, 0.9), {1, 4, 5});
    EXPECT_EQ(TerminalCount(g), 3u);
    // Neither another mark on a node nor a 1 in slot 0 may raise the count, since nodes start at
    // 1.
    g.Term[2] = 2;
    g.Term[0] = 1;
    EXPECT_EQ(TerminalCount(g), 3u);
}

TEST(kReliabSmall, CompleteNetworks) {
    // The expected values hold at edge reliability 0.9 and 0.5. For three nodes and terminals 1
    // and 2 the direct edge or the detour gives p + p^2 - p^3: 0.9 + 0.81 - 0.729 = 0.981, and 0.5
    // + 0.25 - 0.125 = 0.625.
    struct Case {
        int n;
        std::vector<int> terminals;
        double at09;
        double at05;
    };
    const Case cases[] = {
        {3, {1, 2}, 0.981, 0.625},
        {3, {1, 2, 3}, 0.972, 0.5},
        {4, {1, 2}, 0.997848, 0.75},
        {4, {1, 2, 3}, 0.996786, 0.65625},
        {4, {1, 2, 3, 4}, 0.995814, 0.59375},
        {5, {1, 2}, 0.9997948026, 0.853515625},
        {5, {1, 2, 3}, 0.9996923772, 0.79296875},
        {5, {1, 2, 3, 4}, 0.9995918238, 0.748046875},
        {5, {1, 2, 3, 4, 5}, 0.9994922424, 0.7109375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Describe(WithTerminals(test::Complete(c.n, 0.9), c.terminals)));
        EXPECT_NEAR(kReliabSmall(WithTerminals(test::Complete(c.n, 0.9), c.terminals), 1.0), c.at09, 1e-10);
        // The values at 0.5 are binary fractions written in full, such as 728/1024 = 0.7109375, so
        // they allow a tighter tolerance than the one used at 0.9.
        EXPECT_NEAR(kReliabSmall(WithTerminals(test::Complete(c.n, 0.5), c.terminals), 1.0), c.at05, 1e-12);
        // The factor of the reduction multiplies the result.
        EXPECT_NEAR(kReliabSmall(WithTerminals(test::Complete(c.n, 0.5), c.terminals), 0.25), c.at05 / 4, 1e-12);
    }
}

TEST(kReliabSmall, EveryPairOfTheCompleteFiveNodeNetwork) {
    for (int s = 1; s <= 5; ++s)
        for (int t = s + 1; t <= 5; ++t) {
            SCOPED_TRACE(testing::Message() << s << "," << t);
            EXPECT_NEAR(kReliabSmall(WithTerminals(test::Complete(5, 0.9), {s, t}), 1.0), 0.9997948026, 1e-10);
        }
}

TEST(kReliabSmall, AbsentEdgesAndTrivialCases) {
    // Path 1-2-3-4-5 with terminals at its ends: only the path itself connects them.
    const kGraph path = MakeKGraph(5, {{1, 2, 0.9}, {2, 3, 0.8}, {3, 4, 0.7}, {4, 5, 0.6}}, {1, 5});
    EXPECT_NEAR(kReliabSmall(path, 0.5), 0.9 * 0.8 * 0.7 * 0.6 * 0.5, 1e-15);

    for (int n = 2; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // With fewer than two terminals nothing has to be connected: the reliability is 1 and the
        // factor must come back untouched, hence the exact comparison.
        EXPECT_EQ(kReliabSmall(WithTerminals(test::Complete(n, 0.3), {n}), 0.7), 0.7) << "one terminal";
        EXPECT_EQ(kReliabSmall(WithTerminals(test::Complete(n, 0.3), {}), 0.7), 0.7) << "no terminal";
    }
    // One node without arcs, then a network of no nodes at all, where KAO holds just its leading
    // 0.
    EXPECT_EQ(kReliabSmall(kGraph{{0, 0}, {}, {}, {0, 1}}, 0.4), 0.4);
    EXPECT_EQ(kReliabSmall(kGraph{{0}, {}, {}, {0}}, 0.4), 0.4);
    EXPECT_DOUBLE_EQ(kReliabSmall(WithTerminals(test::Path(2, 0.3), {1, 2}), 0.5), 0.15);
    EXPECT_EQ(kReliabSmall(WithTerminals(test::Path(2, 0.3), {2}), 0.5), 0.5);
    // Two terminals without an edge between them are never connected.
    EXPECT_EQ(kReliabSmall(kGraph{{0, 0, 0}, {}, {}, {0, 1, 1}}, 0.5), 0.0);
}

// Every simple network of two to five nodes (every subset of the possible
// edges), every terminal set, distinct reliabilities.
TEST(kReliabSmall, AgreesWithBruteForceOnEverySmallNetwork) {
    std::mt19937 rng(72001);
    std::uniform_real_distribution<double> rel(0.05, 0.95);
    for (int n = 2; n <= 5; ++n) {
        std::vector<Edge> all;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) all.push_back({i, j, 0.0});
        const auto sets = TerminalSets(n);
        // Each mask picks a subset of the possible edges, mask 0 being the network without edges.
        // Five nodes have 10 possible edges, so they alone give 1024 networks times 26 terminal
        // sets.
        for (int mask = 0; mask < 1 << all.size(); ++mask) {
            std::vector<Edge> edges;
            for (std::size_t e = 0; e < all.size(); ++e)
                if (mask >> e & 1) edges.push_back({all[e].u, all[e].v, rel(rng)});
            std::shuffle(edges.begin(), edges.end(), rng);
            const Graph g = test::MakeGraph(n, edges);
            for (const auto& terminals : sets) {
                const kGraph k = WithTerminals(g, terminals);
                const double expected = test::BruteKTerminal(k);
                const double got = kReliabSmall(k, 0.75);
                // A plain comparison builds the description only on failure, and the first failure
                // ends the test instead of flooding the output with others.
                if (std::abs(got - 0.75 * expected) > 1e-12) {
                    ADD_FAILURE() << test::Describe(k) << ": " << got << " vs " << 0.75 * expected;
                    return;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// kReliabFactoring

TEST(kReliabFactoring, WorkedValues) {
    struct Case {
        Graph g;
        std::vector<int> terminals;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {test::Complete(6, 0.9), {1, 2}, 0.999979923413016, "K6 at 0.9, terminals 1, 2"},
        {test::Complete(6, 0.9), {1, 6}, 0.999979923413016, "K6 at 0.9, terminals 1, 6"},
        {test::Complete(6, 0.9), {1, 2, 3}, 0.999969886700172, "K6 at 0.9, terminals 1, 2, 3"},
        {test::Complete(6, 0.5), {1, 2}, 0.923583984375, "K6 at 0.5, terminals 1, 2"},
        {test::Complete(6, 0.5), {1, 6}, 0.923583984375, "K6 at 0.5, terminals 1, 6"},
        {test::Complete(6, 0.5), {1, 2, 3}, 0.8895263671875, "K6 at 0.5, terminals 1, 2, 3"},
        {test::CompleteBipartite(3, 3, 0.9), {1, 2}, 0.997431894, "K3,3, terminals on one side"},
        {test::CompleteBipartite(3, 3, 0.9), {1, 4}, 0.997624035, "K3,3, terminals on both sides"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The K3,3 values are known to nine decimals.
        EXPECT_NEAR(kReliabFactoring(WithTerminals(c.g, c.terminals), false), c.expected, 5e-10);
    }
}

TEST(kReliabFactoring, TrivialOutcomesAndCallCounts) {
    std::uint64_t calls = 0;
    // Nodes 3 and 4 share no edge, so terminals 1 and 7 lie in different components and a single
    // call has to settle the answer as 0.
    const kGraph apart = MakeKGraph(7, {{1, 2, 0.9}, {2, 3, 0.9}, {4, 5, 0.9}, {5, 6, 0.9}, {6, 7, 0.9}}, {1, 7});
    EXPECT_EQ(kReliabFactoring(apart, false, &calls), 0.0);
    EXPECT_EQ(calls, 1u);

    calls = 0;
    EXPECT_EQ(kReliabFactoring(WithTerminals(test::Complete(7, 0.5), {3}), false, &calls), 1.0);
    EXPECT_EQ(calls, 1u);

    // A cycle of eight reduces to a handful of nodes and is settled by one formula.
    calls = 0;
    const double r = kReliabFactoring(WithTerminals(test::Cycle(8, 0.9), {1, 5}), false, &calls);
    // Terminals 1 and 5 are joined by two disjoint paths of four edges, each working with 0.9^4 =
    // 0.6561: 2 * 0.6561 - 0.6561^2 = 0.88173279.
    EXPECT_NEAR(r, 2 * std::pow(0.9, 4) - std::pow(0.9, 8), 1e-15);
    EXPECT_EQ(calls, 1u);

    // K6 needs a factoring step; the counter adds to what it held.
    calls = 10;
    kReliabFactoring(WithTerminals(test::Complete(6, 0.9), {1, 2}), false, &calls);
    EXPECT_GT(calls, 11u);
}

TEST(kReliabFactoring, LeavesTheCallersNetworkAlone) {
    const kGraph g = WithTerminals(test::Grid(3, 3, 0.8), {1, 9});
    const kGraph copy = g;
    const double first = kReliabFactoring(g, false);
    EXPECT_EQ(g, copy);
    EXPECT_EQ(kReliabFactoring(g, false), first);
}

TEST(kReliabFactoring, AgreesWithBruteForceOnRandomNetworks) {
    std::mt19937 rng(71001);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 4 + trial % 6;
        // The cap of 18 keeps the oracle at 2^18 = 262,144 states or fewer, and n * (n - 1) / 2 is
        // the most a simple network can hold. Trial 0 has n = 4 and gets 6 edges, the complete
        // network.
        const int m = std::min({n * (n - 1) / 2, 18, n + 2 + trial % 7});
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 4 == 0);
        // The number of terminals runs from 2 to n, since trial % (n - 1) is at most n - 2.
        const kGraph k = test::RandomTerminals(rng, g, 2 + trial % (n - 1));
        SCOPED_TRACE(test::Describe(k));
        const double r = kReliabFactoring(k, false);
        EXPECT_FALSE(std::isnan(r));
        EXPECT_NEAR(r, test::BruteKTerminal(k), 1e-12);
    }
}

// A terminal of degree two whose two edges never work: the reduction's 0/0
// must end as a clean 0, for the factoring and for the full entry.
TEST(kReliabFactoring, TerminalBehindEdgesThatNeverWork) {
    //   7 ==0== 1 ==0== 2        node 1 is a terminal of degree two between the
    //   |               |        terminals 7 and 2, both its edges have reliability 0;
    //   6 - 5 - 4 - 3 --+        chords 2-5, 3-6, 4-7 leave no other node of degree two.
    const kGraph g = MakeKGraph(7,
                                {{1, 2, 0.0}, {1, 7, 0.0}, {2, 3, 0.9}, {3, 4, 0.8}, {4, 5, 0.7}, {5, 6, 0.6},
                                 {6, 7, 0.5}, {2, 5, 0.4}, {3, 6, 0.3}, {4, 7, 0.2}},
                                {1, 2, 7});
    // Terminal 1 cannot be reached, so the answer is 0, and exact equality also rejects a NaN,
    // which equals nothing.
    EXPECT_EQ(kReliabFactoring(g, false), 0.0);
    EXPECT_EQ(kReliab(g), 0.0);
    kGraph other = g;
    other.Term = {0, 0, 1, 0, 0, 1, 0, 0};
    EXPECT_NEAR(kReliab(other), test::BruteKTerminal(other), 1e-12);
}

// Three hubs joined to every leaf: each level contracts one leaf into a hub,
// so the levels stack up a thousand deep. The caller runs on a 64 KiB
// stack, far too small for them; the factoring must bring its own.
TEST(kReliabFactoring, DeepRecursionDoesNotUseTheCallersStack) {
    // With every edge at 1.0 the products and complements stay exactly 0 or 1, so the result can
    // be compared without a tolerance even after a thousand levels.
    const kGraph net = WithTerminals(test::CompleteBipartite(3, 1000, 1.0), {1, 2});
    double r = 0.0;
    RunWithLargeStack([&] { r = kReliabFactoring(net, false); }, 64 * 1024);
    EXPECT_EQ(r, 1.0);
    RunWithLargeStack([&] { r = kReliab(net); }, 64 * 1024);
    EXPECT_EQ(r, 1.0);
}

TEST(kReliabFactoring, LongCycle) {
    const double p = 0.999;
    const kGraph cycle = WithTerminals(test::Cycle(1500, p), {1, 751});
    // Node 751 lies 750 edges from node 1 either way round, so two equal paths run in parallel:
    // half is about 0.4722 and the result about 0.7214.
    const double half = std::pow(p, 750);
    EXPECT_NEAR(kReliabFactoring(cycle, false), 2 * half - half * half, 1e-12);
}

// ---------------------------------------------------------------------------
// kReliab

TEST(kReliab, WorkedValues) {
    struct Case {
        Graph g;
        std::vector<int> terminals;
        double expected;
        const char* why;
    };
    // A triangle 1-2-3 with the tail 3-4-5. From 1 to 3 the triangle gives 0.981, so terminals 1
    // and 5 get 0.981 * 0.8 * 0.7 = 0.54936.
    const Graph tail = test::MakeGraph(5, {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.8}, {4, 5, 0.7}});
    const Case cases[] = {
        {test::DefaultNetwork(), {2, 3}, 0.81, "default network, the two pendant edges"},
        {test::DefaultNetwork(), {1, 5}, 0.981, "default network, direct edge or path through 4"},
        {test::DefaultNetwork(), {1, 2}, 0.8829, "default network, edge 2-4 times 0.981"},
        {test::DefaultNetwork(), {2, 3, 5}, 0.79461, "default network, three terminals"},
        {test::Cycle(6, 0.9), {1, 4}, 0.926559, "cycle of six"},
        {test::Complete(6, 0.9), {1, 2}, 0.999979923413016, "K6, two terminals"},
        {test::Complete(6, 0.9), {1, 2, 3}, 0.999969886700172, "K6, three terminals"},
        {test::CompleteBipartite(3, 3, 0.9), {1, 2}, 0.997431894, "K3,3, one side"},
        {test::CompleteBipartite(3, 3, 0.9), {1, 4}, 0.997624035, "K3,3, both sides"},
        {test::Path(6, 0.9), {2, 5}, 0.729, "tree: the edges between the terminals"},
        {tail, {4, 5}, 0.7, "the marks meet in the tail before it ends"},
        {tail, {1, 5}, 0.7 * 0.8 * 0.981, "the tail's mark travels to the triangle"},
        {test::Complete(4, 0.9), {3}, 1.0, "a single terminal"},
        {test::MakeGraph(4, {{1, 2, 0.9}, {3, 4, 0.9}}), {1, 4}, 0.0, "terminals in different components"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // With every edge at 0.9, a network of m edges has a value of at most m decimals, so those
        // constants are exact: nine decimals for the nine edges of K3,3, fifteen for K6. That
        // allows 1e-12 here.
        EXPECT_NEAR(kReliab(WithTerminals(c.g, c.terminals)), c.expected, 1e-12);
    }
}

TEST(kReliab, LeavesTheCallersNetworkAlone) {
    // Pendant removal, a cut to the component and an articulation mark all
    // happen inside; none may reach the caller.
    const kGraph g = MakeKGraph(8,
                                {{1, 2, 0.9}, {2, 3, 0.8}, {1, 3, 0.7}, {3, 4, 0.6}, {4, 5, 0.5}, {5, 6, 0.4},
                                 {4, 6, 0.3}, {6, 7, 0.2}},
                                {1, 7});
    // The network has two triangles joined by edge 3-4, a pendant node 7 and an isolated node 8,
    // so each of the steps named above has something to work on.
    const kGraph copy = g;
    const double first = kReliab(g);
    EXPECT_EQ(g, copy);
    // A run with other terminals in between would disturb the next result if anything were kept
    // from one call to the next.
    kReliab(WithTerminals(WithoutMarks(g), {2, 5}));
    EXPECT_EQ(kReliab(g), first);
    EXPECT_NEAR(first, test::BruteKTerminal(g), 1e-12);
}

TEST(kReliab, AgreesWithBruteForceOnRandomNetworks) {
    std::mt19937 rng(73001);
    for (int trial = 0; trial < 600; ++trial) {
        // From trees to dense networks: pendant trees, several blocks, or one big block.
        const int n = 2 + trial % 11;
        // Every third trial adds 0, 3 or 6 edges to the n - 1 of a tree, the others 1 or 2. Trial
        // 3 has n = 5 and extra = 3, so m = min(10, 18, 7) = 7.
        const int extra = trial % 3 == 0 ? trial % 9 : trial % 3;
        const int m = std::min({n * (n - 1) / 2, 18, n - 1 + extra});
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 5 == 0);
        const kGraph k = test::RandomTerminals(rng, g, 2 + trial % (n - 1));
        SCOPED_TRACE(test::Describe(k));
        std::uint64_t calls = 0;
        EXPECT_NEAR(kReliab(k, &calls), test::BruteKTerminal(k), 1e-12);
    }
}

// A necklace of 10,900 triangles, 65,400 arcs, terminals at its two ends:
// every triangle is a needed block between two articulation nodes.
TEST(kReliab, LongestChainOfBlocks) {
    const int triangles = 10900;
    const double p = 0.99999;
    std::vector<Edge> edges;
    for (int t = 0; t < triangles; ++t) {
        // Triangle t spans nodes 2t + 1 to 2t + 3 and shares its last node with the next one: t =
        // 0 has 1, 2, 3 and t = 1 has 3, 4, 5. The last triangle ends at node 21,801, which is n.
        const int a = 2 * t + 1;
        edges.push_back({a, a + 1, p});
        edges.push_back({a + 1, a + 2, p});
        edges.push_back({a, a + 2, p});
    }
    const int n = 2 * triangles + 1;
    std::uint64_t calls = 0;
    const double r = kReliab(MakeKGraph(n, edges, {1, n}), &calls);
    // Ten thousand products, each rounded: a few ulps apiece.
    EXPECT_NEAR(r, std::pow(p + p * p - p * p * p, triangles), 1e-10);
    // One call per triangle: the blocks are to be settled one by one and multiplied, so the count
    // grows linearly along the chain.
    EXPECT_EQ(calls, static_cast<std::uint64_t>(triangles));
}

// ---------------------------------------------------------------------------
// AllPairReliabilities

TEST(AllPairReliabilities, EveryPairOfRandomNetworks) {
    std::mt19937 rng(74001);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 9;
        const int m = std::min({n * (n - 1) / 2, 16, n - 1 + trial % 6});
        const Graph g = test::RandomConnected(rng, n, m);
        SCOPED_TRACE(test::Describe(g));
        const PairReliabilities all = AllPairReliabilities(g);
        const auto brute = test::BrutePairReliabilities(g);
        ASSERT_EQ(all.pairs.size(), static_cast<std::size_t>(n * (n - 1) / 2));
        std::size_t k = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j, ++k) {
                EXPECT_EQ(all.pairs[k].i, i);
                EXPECT_EQ(all.pairs[k].j, j);
                EXPECT_NEAR(all.pairs[k].r, brute[i][j], 1e-12);
            }
        EXPECT_NEAR(all.mean, test::BruteMeanPairwise(g), 1e-12);
    }
}

TEST(AllPairReliabilities, DisconnectedNetworkAndTooFewNodes) {
    // Pairs across the two parts are never connected.
    const Graph g = test::MakeGraph(4, {{1, 2, 0.5}, {3, 4, 0.8}});
    const PairReliabilities all = AllPairReliabilities(g);
    const std::vector<PairReliability> expected = {{1, 2, 0.5}, {1, 3, 0.0}, {1, 4, 0.0},
                                                   {2, 3, 0.0}, {2, 4, 0.0}, {3, 4, 0.8}};
    EXPECT_EQ(all.pairs, expected);
    // The four pairs across the parts count as 0 in the mean: (0.5 + 0.8) / 6.
    EXPECT_DOUBLE_EQ(all.mean, 1.3 / 6);
    // Each part is a single edge, so no pair may cost a factoring call.
    EXPECT_EQ(all.factoringCalls, 0u);

    // One node leaves no pair to average over, so the call must throw instead of returning a mean.
    EXPECT_THROW(AllPairReliabilities(Graph{{0, 0}, {}, {}}), Error);
}

}  // namespace
}  // namespace attainex
