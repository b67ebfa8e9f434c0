// The order of the links for the frontier sweep: on dense networks it must
// keep the states few, and whatever order is chosen, the values stay those of
// the enumeration.

#include "reliability/FrontierOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "reliability/FrontierReliability.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;

std::vector<SweepEdge> SweepEdgesOf(const Graph& g) {
    std::vector<SweepEdge> edges;
    for (const test::Edge& e : test::EdgesOf(g))
        edges.push_back({static_cast<std::uint32_t>(e.u - 1), static_cast<std::uint32_t>(e.v - 1), e.p});
    return edges;
}

// Complete networks with links of different reliabilities (so that a wrong
// order of ends or links would show), and random dense networks.
std::vector<Graph> DenseNetworks() {
    std::mt19937 rng(1234);
    std::vector<Graph> nets;
    for (int n = 5; n <= 7; ++n) {
        std::vector<test::Edge> edges;
        for (int u = 1; u <= n; ++u)
            for (int v = u + 1; v <= n; ++v) edges.push_back({u, v, std::uniform_real_distribution<double>(0.3, 0.95)(rng)});
        nets.push_back(test::MakeGraph(n, edges));
    }
    for (int trial = 0; trial < 9; ++trial) {
        const int n = 6 + trial % 2;
        nets.push_back(test::RandomConnected(rng, n, 15 - trial % 3, 0.3, 0.95));
    }
    return nets;
}

TEST(FrontierOrder, DenseNetworksKeepTheValuesOfTheEnumeration) {
    for (const Graph& g : DenseNetworks()) {
        SCOPED_TRACE(Describe(g));
        EXPECT_NEAR(ExactValue(FrontierAllTerminal(g)), test::BruteAllTerminal(g), 1e-12);
        // The enumeration of K7's 21 links once is enough.
        if (g.FO.size() > 2 * 16) continue;
        EXPECT_NEAR(ExactValue(FrontierMeanPairwise(g)), test::BruteMeanPairwise(g), 1e-12);
        const kGraph kg = test::WithTerminals(g, {1, 2, static_cast<int>(NodeCount(g))});
        EXPECT_NEAR(ExactValue(FrontierKTerminal(kg)), test::BruteKTerminal(kg), 1e-12);
    }
}

TEST(FrontierOrder, IsAPermutationOfTheLinksAndDeterministic) {
    for (const Graph& g : DenseNetworks()) {
        SCOPED_TRACE(Describe(g));
        const std::vector<SweepEdge> edges = SweepEdgesOf(g);
        std::vector<SweepEdge> once = edges, twice = edges;
        const std::size_t width = OrderForSweep(NodeCount(g), once);
        EXPECT_EQ(OrderForSweep(NodeCount(g), twice), width);
        EXPECT_EQ(once, twice);
        EXPECT_EQ(width, SweepWidth(NodeCount(g), once));
        auto byEnds = [](const SweepEdge& a, const SweepEdge& b) { return std::tie(a.u, a.v) < std::tie(b.u, b.v); };
        std::vector<SweepEdge> sorted = edges;
        std::sort(sorted.begin(), sorted.end(), byEnds);
        std::sort(once.begin(), once.end(), byEnds);
        EXPECT_EQ(once, sorted);
    }
}

// Taking a complete network's links node by node towards the nodes still to
// come keeps at most one component of several nodes per node done: far fewer
// states than every way of joining n - 1 open nodes (the Bell number), which
// the same links in the opposite order reach.
TEST(FrontierOrder, CompleteNetworksKeepFewStates) {
    struct Case {
        int n;
        std::size_t bell;  // ways of joining n - 1 nodes
    };
    const Case cases[] = {{9, 4140}, {10, 21147}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const FrontierResult r = FrontierMeanPairwise(test::Complete(c.n, 0.9));
        EXPECT_LT(r.peakStates, c.bell / 3);
        const FrontierResult all = FrontierAllTerminal(test::Complete(c.n, 0.9));
        EXPECT_LT(all.peakStates, c.bell / 3);
    }
}

}  // namespace
}  // namespace attainex
