/*
 * Checks the small-network formulas for all-terminal reliability and the pair tables that feed
 * them. AllTReliabSmall is held first to listed values, then to the brute-force oracle on networks
 * of two to five nodes. The later tests go one level down: they read table entries directly, then
 * call the formulas on a table whose node order has been permuted. Random networks come from fixed
 * seeds and are traced, so a failure can be replayed.
 */
#include "reliability/factoring/AllTReliabCalculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::BruteAllTerminal;
using test::Describe;
using test::MakeGraph;

struct ValueCase {
    Graph g;
    double r;
    const char* why;
};

TEST(AllTReliabSmall, WorkedValues) {
    // KAO has one entry more than there are nodes, so {0, 0} is one node and {0, 0, 0} is two
    // nodes without arcs. A cycle stays connected with at most one edge down: for four edges at
    // 0.9 that is 0.9^4 + 4 * 0.9^3 * 0.1 = 0.6561 + 0.2916 = 0.9477.
    const ValueCase cases[] = {
        {Graph{{0, 0}, {}, {}}, 1.0, "one node"},
        {Graph{{0}, {}, {}}, 1.0, "KAO of length 1"},
        {Graph{{}, {}, {}}, 1.0, "KAO of length 0"},
        {test::Complete(6, 0.1), 1.0, "six nodes are not handled: 1"},
        {test::Cycle(7, 0.5), 1.0, "seven nodes are not handled: 1"},
        {MakeGraph(2, {{1, 2, 0.37}}), 0.37, "two nodes, one edge"},
        {Graph{{0, 0, 0}, {}, {}}, 0.0, "two nodes without an edge"},
        {test::Path(3, 0.8), 0.64, "path a*b; the absent pair 1-3 is p = 0"},
        {MakeGraph(3, {{1, 2, 0.7}, {2, 3, 0.6}}), 0.42, "path with different values"},
        {test::Complete(3, 0.9), 0.972, "triangle"},
        {test::Complete(4, 0.5), 0.59375, "K4 at 0.5 (38/64)"},
        {test::Complete(4, 0.9), 0.995814, "K4 at 0.9"},
        {test::Complete(5, 0.5), 0.7109375, "K5 at 0.5 (728/1024)"},
        {test::Complete(5, 0.9), 0.9994922424, "K5 at 0.9"},
        {test::DefaultNetwork(0.9), 0.78732, "the window's default network"},
        {test::Cycle(4, 0.9), 0.9477, "cycle of four"},
        {test::Cycle(5, 0.9), 0.91854, "cycle of five"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(AllTReliabSmall(c.g), c.r, 1e-10);
    }
}

// Every simple network on two to five nodes: every subset of the edges of the
// complete network, each with fresh random values in which 0 and 1 are common.
TEST(AllTReliabSmall, MatchesTheOracleOnEveryNetworkUpToFiveNodes) {
    std::mt19937 rng(41001);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 4);
    int checked = 0;
    for (int n = 2; n <= 5; ++n) {
        std::vector<test::Edge> all;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) all.push_back({i, j, 0.0});
        // One bit for each possible edge, so n = 5 with ten edges gives 1024 masks. Masks that
        // leave the network disconnected are included.
        const unsigned subsets = 1u << all.size();
        for (unsigned mask = 0; mask < subsets; ++mask) {
            for (int draw = 0; draw < 2; ++draw) {
                std::vector<test::Edge> edges;
                for (std::size_t e = 0; e < all.size(); ++e) {
                    if (!(mask >> e & 1)) continue;
                    const int k = kind(rng);
                    // An edge drawn as 0 stays in the graph as an arc, unlike one the mask leaves
                    // out, so both forms of a dead pair are tested.
                    const double p = k == 0 ? 0.0 : k == 1 ? 1.0 : uniform(rng);
                    edges.push_back({all[e].u, all[e].v, p});
                }
                // The arc order within a node does not matter to the value;
                // shuffle it so that the table lookups see mixed orders.
                std::shuffle(edges.begin(), edges.end(), rng);
                const Graph g = MakeGraph(n, edges);
                SCOPED_TRACE(Describe(g));
                EXPECT_NEAR(AllTReliabSmall(g), BruteAllTerminal(g), 1e-12);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2 * (2 + 8 + 64 + 1024));
}

TEST(PairTable, FillsQOrPValuesRowByRow) {
    //  1 -0.9- 2 -0.8- 3 -0.6- 4     pairs 1-3, 1-4 and 2-4 absent
    const Graph g = MakeGraph(4, {{1, 2, 0.9}, {2, 3, 0.8}, {3, 4, 0.6}});
    // With true the table holds q = 1 - p and an absent pair is 1; with false it holds p and an
    // absent pair is 0. Either way an absent pair acts as an edge that never works.
    const PairTable q = FillPairTable(g, true);
    const PairTable p = FillPairTable(WithoutTerminals(g), false);
    ASSERT_EQ(q.n, 4u);
    ASSERT_EQ(p.n, 4u);
    EXPECT_NEAR(q.at(1, 2), 0.1, 1e-15);
    EXPECT_NEAR(q.at(2, 1), 0.1, 1e-15);
    EXPECT_EQ(q.at(1, 3), 1.0);
    EXPECT_NEAR(q.at(3, 4), 0.4, 1e-15);
    EXPECT_EQ(p.at(1, 2), 0.9);
    EXPECT_EQ(p.at(2, 4), 0.0);
    EXPECT_EQ(FillPairTable(test::Complete(6, 0.5), true).n, 0u);
}

// All-terminal reliability does not depend on the numbering, so any relabelling
// through nodeAt must leave the formulas' values unchanged; this is what the
// k-terminal formulas rely on when they move the terminals to the front.
TEST(PairTable, RelabellingLeavesAllTerminalFormulasUnchanged) {
    std::mt19937 rng(41002);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 3 + trial % 3;
        const int m = std::uniform_int_distribution<int>(n - 1, n * (n - 1) / 2)(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.0, 1.0, true);
        SCOPED_TRACE(Describe(g));
        // The formulas for four and five nodes read q values and give the unreliability, hence the
        // 1 - below; the one for three nodes reads p values and gives the reliability itself.
        const bool useQ = n >= 4;
        PairTable t = FillPairTable(g, useQ);
        const auto value = [n](const PairTable& table) {
            return n == 5 ? 1 - AllTerminalU5(table) : n == 4 ? 1 - AllTerminalU4(table) : AllTerminalR3(table);
        };
        const double plain = value(t);
        EXPECT_NEAR(plain, BruteAllTerminal(g), 1e-12);
        std::array<std::uint16_t, 5> order{1, 2, 3, 4, 5};
        std::shuffle(order.begin(), order.begin() + n, rng);
        // Only the first n entries of order were shuffled, so nodeAt[1..n] stays a permutation of
        // 1..n and names no node outside the network.
        for (int k = 1; k <= n; ++k) t.nodeAt[k] = order[k - 1];
        EXPECT_NEAR(value(t), plain, 1e-12);
    }
}

}  // namespace
}  // namespace attainex
