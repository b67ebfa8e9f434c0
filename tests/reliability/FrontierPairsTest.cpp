// Every pair's two-node reliability and the mean pairwise connectivity, both
// assembled from per-block work along the tree of blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/frontier/Blocks.h"
#include "reliability/frontier/Compose.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;
using test::Edge;
using test::MakeGraph;

// Every pair in order (1,2), (1,3), ..., (n-1,n), each within 1e-12 of the
// oracle's r[i][j]; the mean is theirs.
void ExpectPairs(const Graph& g, const std::vector<std::vector<double>>& want) {
    const FrontierResult r = FrontierEachPair(g);
    const std::size_t n = NodeCount(g);
    ASSERT_EQ(r.pairs.size(), n * (n - 1) / 2);
    std::size_t at = 0;
    double sum = 0.0;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = i + 1; j <= n; ++j, ++at) {
            SCOPED_TRACE(::testing::Message() << "pair " << i << "-" << j);
            EXPECT_EQ(r.pairs[at].i, i);
            EXPECT_EQ(r.pairs[at].j, j);
            EXPECT_NEAR(r.pairs[at].r, want[i][j], 1e-12);
            sum += want[i][j];
        }
    EXPECT_NEAR(r.value, sum / (0.5 * n * (n - 1)), 1e-12);
    EXPECT_NEAR(FrontierMeanPairwise(g).value, r.value, 1e-12);
}

// Blocks of every kind: bridges, cycles, a block in the middle of a chain,
// several blocks at one articulation node, and pieces apart:
//
//   1 - 2 - 3 - 4        9 - 10
//       |   |  / \        \ /
//       5 - 6 7 - 8        11      12    13 - 14
//       |                                 \  /
//      15 - 16                             17
TEST(FrontierEachPair, MatchesBruteForceOnAFixtureOfEveryBlockKind) {
    const std::vector<Edge> edges = {{1, 2, 0.9},   {2, 3, 0.8},   {3, 4, 0.7},   {2, 5, 0.95}, {3, 6, 0.6},
                                     {5, 6, 0.85},  {4, 7, 0.75},  {4, 8, 0.65},  {7, 8, 0.9},  {9, 10, 0.5},
                                     {9, 11, 0.55}, {10, 11, 0.9}, {13, 14, 0.8}, {13, 17, 0.7}, {14, 17, 0.6},
                                     {5, 15, 0.99}, {15, 16, 0.3}};
    const Graph g = MakeGraph(17, edges);
    ExpectPairs(g, test::BrutePairReliabilities(g));
}

TEST(FrontierEachPair, MatchesBruteForceOnRandomNetworks) {
    std::mt19937 rng(1512);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 11;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 16))(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 4 == 0);
        SCOPED_TRACE(Describe(g));
        ExpectPairs(g, test::BrutePairReliabilities(g));
    }
}

// Networks beyond the enumeration: against one k-terminal sweep per pair.
TEST(FrontierEachPair, MatchesThePerPairSweep) {
    std::mt19937 rng(77);
    const Graph nets[] = {test::Grid(4, 5, 0.9), test::Complete(7, 0.4), test::RandomConnected(rng, 24, 34),
                          test::Ladder(9, 0.7)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        const std::size_t n = NodeCount(g);
        std::vector<std::vector<double>> want(n + 1, std::vector<double>(n + 1, 0.0));
        for (std::size_t i = 1; i <= n; ++i)
            for (std::size_t j = i + 1; j <= n; ++j)
                want[i][j] = FrontierKTerminal(test::WithTerminals(g, {static_cast<int>(i), static_cast<int>(j)})).value;
        ExpectPairs(g, want);
    }
}

// The sources are shared out among the threads as they come free, and the
// sweep before the first source runs on all of them: neither may change a
// digit. This network's layers are large enough for several threads, and
// its sources' sweeps differ in size.
TEST(FrontierEachPair, TheValuesDoNotDependOnTheThreads) {
    std::mt19937 rng(4);
    const Graph g = test::RandomConnected(rng, 20, 56, 0.5, 0.99);
    FrontierOptions one, three;
    one.threads = 1;
    three.threads = 3;
    const FrontierResult a = FrontierEachPair(g, one);
    const FrontierResult b = FrontierEachPair(g, three);
    ASSERT_TRUE(a.exact);
    EXPECT_GT(a.peakStates, 25000u);
    ASSERT_EQ(a.pairs.size(), b.pairs.size());
    for (std::size_t i = 0; i < a.pairs.size(); ++i) EXPECT_EQ(a.pairs[i], b.pairs[i]);
    EXPECT_EQ(a.value, b.value);
}

TEST(FrontierEachPair, EdgeCases) {
    EXPECT_THROW(FrontierEachPair(MakeGraph(1, {})), Error);
    EXPECT_THROW(FrontierMeanPairwise(MakeGraph(1, {})), Error);
    const FrontierResult none = FrontierEachPair(MakeGraph(3, {}));
    ASSERT_EQ(none.pairs.size(), 3u);
    EXPECT_EQ(none.value, 0.0);
    for (const PairReliability& p : none.pairs) EXPECT_EQ(p.r, 0.0);
    const FrontierResult two = FrontierEachPair(MakeGraph(2, {{1, 2, 0.3}}));
    ASSERT_EQ(two.pairs.size(), 1u);
    EXPECT_EQ(two.pairs[0], (PairReliability{1, 2, 0.3}));
    // The pair values of the whole network take memory of their own.
    FrontierOptions tight;
    tight.maxMemoryBytes = 1024;
    const FrontierResult refused = FrontierEachPair(test::Path(40, 0.9), tight);
    EXPECT_EQ(refused.stop, StopReason::MemoryBound);
    EXPECT_TRUE(refused.pairs.empty());
}

// A long chain of small cycles (a backbone of rings), far beyond one sweep of
// the whole network and beyond the enumeration: per-pair values must be the
// products of the ring values along the chain.
TEST(FrontierEachPair, ChainOfRingsIsTheProductAlongTheChain) {
    // Ring k joins nodes 2k+1 and 2k+3 by two paths: a link, and two links
    // through 2k+2. Its two-node reliability between the joints is
    // 1 - (1 - p)(1 - p^2); the middle node reaches a joint likewise.
    const int rings = 30;
    const double p = 0.9;
    std::vector<Edge> edges;
    for (int k = 0; k < rings; ++k) {
        edges.push_back({2 * k + 1, 2 * k + 3, p});
        edges.push_back({2 * k + 1, 2 * k + 2, p});
        edges.push_back({2 * k + 2, 2 * k + 3, p});
    }
    const Graph g = MakeGraph(2 * rings + 1, edges);
    const FrontierResult r = FrontierEachPair(g);
    const double across = 1.0 - (1.0 - p) * (1.0 - p * p);
    const std::size_t n = NodeCount(g);
    auto value = [&](std::size_t i, std::size_t j) {
        return r.pairs[(i - 1) * (2 * n - i) / 2 + (j - i - 1)].r;
    };
    for (int k = 1; k <= rings; ++k) EXPECT_NEAR(value(1, 2 * k + 1), std::pow(across, k), 1e-12);
    EXPECT_NEAR(value(2, 4), across * across, 1e-12);  // middle to middle of the next ring
    EXPECT_NEAR(FrontierMeanPairwise(g).value, r.value, 1e-12);
}

TEST(FrontierBlocks, EveryLinkInOneBlockAndParentsFirst) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        const Graph g = test::RandomConnected(rng, 30, 36 + trial);
        SCOPED_TRACE(Describe(g));
        const frontier::BlockTree tree = frontier::SplitIntoSweepBlocks(g);
        std::size_t links = 0, roots = 0;
        std::vector<char> placed(NodeCount(g), 0);
        for (const frontier::SweepBlock& b : tree.blocks) {
            links += b.edges.size();
            if (b.parent == frontier::NoNode) {
                ++roots;
            } else {
                EXPECT_TRUE(placed[b.nodes[b.parent]]) << "a block before its parent node";
            }
            for (const std::uint32_t v : b.nodes) placed[v] = 1;
        }
        EXPECT_EQ(links, g.FO.size() / 2);
        EXPECT_EQ(roots, 1u);
    }
}

}  // namespace
}  // namespace attainex
