// The order of the links for the frontier sweep: on dense networks it must
// keep the states few, and whatever order is chosen, the values stay those of
// the enumeration.

#include "reliability/frontier/Order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "reliability/frontier/Compose.h"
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

TEST(FrontierOrder, KeepsTheLinksAndReportsTheirWidth) {
    std::mt19937 rng(5);
    std::vector<Graph> nets = {test::Path(9, 0.9), test::Cycle(9, 0.9), test::Ladder(10, 0.9), test::Grid(6, 7, 0.9),
                               test::Complete(6, 0.9), test::RandomConnected(rng, 30, 45)};
    for (const Graph& g : DenseNetworks()) nets.push_back(g);
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        const std::vector<SweepEdge> edges = SweepEdgesOf(g);
        std::vector<SweepEdge> ordered = edges, again = edges;
        const std::size_t width = OrderForSweep(NodeCount(g), ordered);
        EXPECT_EQ(width, SweepWidth(NodeCount(g), ordered));
        // Deterministic, and the same for other reliabilities (the order
        // found is remembered by the links' ends), each link keeping its own.
        EXPECT_EQ(OrderForSweep(NodeCount(g), again), width);
        EXPECT_EQ(again, ordered);
        std::vector<SweepEdge> other = edges;
        for (SweepEdge& e : other) e.p = 0.5 * e.p;
        EXPECT_EQ(OrderForSweep(NodeCount(g), other), width);
        ASSERT_EQ(other.size(), ordered.size());
        for (std::size_t i = 0; i < other.size(); ++i) {
            EXPECT_EQ(std::tie(other[i].u, other[i].v), std::tie(ordered[i].u, ordered[i].v)) << "link " << i;
            EXPECT_EQ(other[i].p, 0.5 * ordered[i].p) << "link " << i;
        }
        auto byEnds = [](const SweepEdge& a, const SweepEdge& b) { return std::tie(a.u, a.v) < std::tie(b.u, b.v); };
        std::vector<SweepEdge> sorted = edges;
        std::sort(sorted.begin(), sorted.end(), byEnds);
        std::sort(ordered.begin(), ordered.end(), byEnds);
        EXPECT_EQ(ordered, sorted);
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

TEST(FrontierOrder, ThinNetworksStayThin) {
    struct Case {
        Graph g;
        std::size_t wholeWidth;    // swept by blocks (mean pairwise)
        std::size_t reducedWidth;  // after the all-terminal preprocessing
        const char* why;
    };
    const Case cases[] = {
        {test::Path(20, 0.9), 0, 0, "a path: a tree leaves nothing to sweep (its bridges count in closed form)"},
        {test::Cycle(20, 0.9), 3, 2, "a cycle: reduces to one link"},
        {test::Ladder(20, 0.9), 3, 2, "a ladder: series-parallel"},
        {test::Grid(6, 20, 0.9), 7, 7, "a long grid, swept across"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(EstimatePairwiseWidth(c.g), c.wholeWidth);
        EXPECT_EQ(EstimateFrontierWidth(c.g), c.reducedWidth);
    }
}

}  // namespace
}  // namespace attainex
