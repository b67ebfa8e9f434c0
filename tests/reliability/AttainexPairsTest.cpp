#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "reliability/factoring/ThresholdTests.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

TEST(PorogAvgPairs, VerdictMatchesTheMeanAwayFromTheThreshold) {
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 2 + trial % 7;
        const int most = std::min(n * (n - 1) / 2, 14);  // keeps the oracle quick
        const int m = n - 1 + static_cast<int>(rng() % (most - (n - 1) + 1));
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 3 == 0);
        SCOPED_TRACE(test::Describe(g));
        const double mean = test::BruteMeanPairwise(g);
        for (double delta : {-0.3, -0.01, -1e-9, 1e-9, 0.01, 0.3}) {
            const double t = mean + delta;
            const PairsRun run = RunAvgPairs(g, t);
            EXPECT_EQ(run.verdict, delta < 0) << "threshold " << t;
            EXPECT_EQ(PorogAvgPairs(g, t), run.verdict);
            EXPECT_LE(run.lower, mean + 1e-12);
            EXPECT_GE(run.upper, mean - 1e-12);
        }
    }
}

TEST(PorogAvgPairs, StopRules) {
    //  K4 at 0.5: every pair is connected with probability 0.75, N = 6 pairs.
    const Graph k4 = test::Complete(4, 0.5);
    struct Case {
        double threshold;
        bool verdict;
        std::uint64_t pairs;
        const char* why;
    };
    const Case cases[] = {
        {0.0, true, 1, "threshold 0: the first lower bound decides"},
        {-1.0, true, 1, "negative threshold"},
        {1.5, false, 1, "threshold above 1: the first upper bound is below it"},
        {1.0, false, 1, "threshold 1 stops at the first pair below 1"},
        {0.9, false, 3, "(k r + N - k)/N falls below 0.9 at the third pair"},
        {0.75, true, 6, "mean exactly at the threshold: all pairs, then L >= T"},
        {0.5, true, 4, "lower bound 4 * 0.75 / 6 = 0.5 reaches the threshold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const PairsRun run = RunAvgPairs(k4, c.threshold);
        EXPECT_EQ(run.verdict, c.verdict);
        EXPECT_EQ(run.pairsComputed, c.pairs);
    }
}

TEST(PorogAvgPairs, TwoNodesAndCertainLinks) {
    const Graph two = test::Path(2, 0.7);
    EXPECT_TRUE(PorogAvgPairs(two, 0.7));
    EXPECT_FALSE(PorogAvgPairs(two, 0.7000001));
    // Threshold 1 holds only when every pair is certain.
    EXPECT_TRUE(PorogAvgPairs(test::Cycle(5, 1.0), 1.0));
    EXPECT_EQ(RunAvgPairs(test::Cycle(5, 1.0), 1.0).pairsComputed, 10u);
}

TEST(PorogAvgPairs, DisconnectedAndZeroBranchesGiveVerdicts) {
    // K4 plus a separate edge 5-6: pairs across the two parts are never connected.
    std::vector<test::Edge> edges;
    for (int i = 1; i <= 4; ++i)
        for (int j = i + 1; j <= 4; ++j) edges.push_back({i, j, 0.9});
    edges.push_back({5, 6, 0.9});
    const Graph g = test::MakeGraph(6, edges);
    const double mean = test::BruteMeanPairwise(g);
    EXPECT_TRUE(PorogAvgPairs(g, mean - 1e-6));
    EXPECT_FALSE(PorogAvgPairs(g, mean + 1e-6));
    // A terminal of degree two whose links both have reliability 0.
    const Graph zero = test::MakeGraph(4, {{1, 2, 0.0}, {2, 3, 0.0}, {1, 3, 0.9}, {3, 4, 0.8}, {1, 4, 0.7}});
    const double zeroMean = test::BruteMeanPairwise(zero);
    EXPECT_TRUE(PorogAvgPairs(zero, zeroMean - 1e-6));
    EXPECT_FALSE(PorogAvgPairs(zero, zeroMean + 1e-6));
}

// Pairs in different components are taken in runs, not one by one; the test
// must still stop at the very pair, with the very bounds, that a plain walk
// over the pairs in their order gives.
TEST(PorogAvgPairs, RunsOfDisconnectedPairsKeepTheCourse) {
    struct Net {
        const char* what;
        Graph g;
    };
    const Net nets[] = {
        {"isolated nodes around one link", test::MakeGraph(9, {{3, 7, 0.9}})},
        {"two interleaved triangles and isolated nodes",
         test::MakeGraph(9, {{1, 3, 0.8}, {3, 5, 0.7}, {1, 5, 0.9}, {2, 4, 0.6}, {4, 8, 0.95}, {2, 8, 0.5}})},
        {"connected path", test::Path(5, 0.9)},
    };
    for (const Net& net : nets) {
        SCOPED_TRACE(net.what);
        const auto r = test::BrutePairReliabilities(net.g);
        const std::size_t n = NodeCount(net.g);
        const double total = static_cast<double>(n * (n - 1) / 2);
        for (const double t : {-1.0, 0.0, 1e-3, 0.02, 0.05, 0.1, 0.3, 0.5, 0.85, 0.9, 1.0, 1.5}) {
            SCOPED_TRACE(t);
            // The walk as the test is defined: pairs in order, the bounds after each.
            double sum = 0.0, lower = 0.0, upper = 1.0;
            std::uint64_t taken = 0;
            for (std::size_t i = 1; i < n && !(taken > 0 && (lower >= t || upper < t)); ++i)
                for (std::size_t j = i + 1; j <= n; ++j) {
                    sum = r[i][j] + sum;
                    ++taken;
                    lower = sum / total;
                    upper = (sum + (total - static_cast<double>(taken))) / total;
                    if (lower >= t || upper < t) break;
                }
            const PairsRun run = RunAvgPairs(net.g, t);
            EXPECT_EQ(run.pairsComputed, taken);
            EXPECT_NEAR(run.lower, lower, 1e-15);
            EXPECT_NEAR(run.upper, upper, 1e-15);
            EXPECT_EQ(run.verdict, lower >= t);
        }
    }
}

TEST(PorogAvgPairs, MoreThan362NodesCountPairsInFull) {
    // 370 nodes: 68265 pairs, which a 16-bit count would wrap to 2729. With
    // threshold 1 on certain links every pair must be computed.
    const Graph star = [] {
        std::vector<test::Edge> edges;
        for (int i = 2; i <= 370; ++i) edges.push_back({1, i, 1.0});
        return test::MakeGraph(370, edges);
    }();
    const PairsRun run = RunAvgPairs(star, 1.0);
    EXPECT_TRUE(run.verdict);
    EXPECT_EQ(run.pairsComputed, 68265u);
}

}  // namespace
}  // namespace attainex
