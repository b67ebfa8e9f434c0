// The bounded sweep of the mean pairwise measure: states set aside widen the
// bounds by the pairs they could still join, and the bounds must hold the
// exact value.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reliability/Engine.h"
#include "reliability/FrontierReliability.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;

FrontierOptions Bounded(std::size_t states) {
    FrontierOptions o;
    o.bounded = true;
    o.maxStates = states;
    return o;
}

void ExpectHolds(const FrontierResult& r, double exact) {
    EXPECT_EQ(r.stop, FrontierStop::Finished);
    EXPECT_LE(r.lower, exact + 1e-12);
    EXPECT_GE(r.upper, exact - 1e-12);
    EXPECT_LE(r.lower, r.upper);
    EXPECT_GE(r.lower, 0.0);
    EXPECT_LE(r.upper, 1.0);
    if (r.exact) {
        EXPECT_NEAR(r.value, exact, 1e-12);
        EXPECT_EQ(r.statesSetAside, 0u);
    } else {
        EXPECT_GT(r.statesSetAside, 0u);
    }
}

// Random networks against the enumeration: connected ones (one block or a
// tree of blocks), networks in pieces, some links that always or never work.
TEST(FrontierBoundedPairwise, BoundsHoldTheExactValueOnRandomNetworks) {
    std::mt19937 rng(2211);
    std::size_t inexact = 0;
    for (int trial = 0; trial < 48; ++trial) {
        const int n = 5 + trial % 7;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 15))(rng);
        Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 5 == 0);
        if (trial % 4 == 3) {
            // Two pieces: a random network and a triangle beside it.
            std::vector<test::Edge> edges = test::EdgesOf(g);
            for (const auto& [u, v] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{1, 3}})
                edges.push_back({n + u, n + v, 0.7});
            g = test::MakeGraph(n + 3, edges);
        }
        SCOPED_TRACE(Describe(g));
        const double exact = test::BruteMeanPairwise(g);
        for (const std::size_t states : {1u, 2u, 3u, 5u, 8u}) {
            SCOPED_TRACE(::testing::Message() << states << " states kept");
            const FrontierResult r = FrontierMeanPairwise(g, Bounded(states));
            ExpectHolds(r, exact);
            inexact += r.exact ? 0 : 1;
        }
    }
    EXPECT_GT(inexact, 100u);  // the bound did bite
}

// Against the exact sweep on grids: the bounds narrow (or at least do not
// widen) as more states are kept, and end exact once all fit.
TEST(FrontierBoundedPairwise, MoreStatesNeverLoosenTheBounds) {
    struct Case {
        Graph g;
        double tightAt256;  // the width the bounds reach keeping 256 states
    };
    const Case cases[] = {
        {test::Grid(6, 6, 0.9), 1e-3},
        {test::Grid(5, 8, 0.5), 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g));
        const double exact = ExactValue(FrontierMeanPairwise(c.g));
        double width = 1.0;
        for (const std::size_t states : {1u, 4u, 16u, 64u, 256u, 1024u, 100000u}) {
            SCOPED_TRACE(::testing::Message() << states << " states kept");
            const FrontierResult r = FrontierMeanPairwise(c.g, Bounded(states));
            ExpectHolds(r, exact);
            EXPECT_LE(r.upper - r.lower, width + 1e-15);
            width = r.upper - r.lower;
            if (states == 256) {
                EXPECT_LT(width, c.tightAt256);
            }
        }
        EXPECT_EQ(width, 0.0);
    }
}

TEST(FrontierBoundedPairwise, TheMemoryBoundSetsTheStatesKept) {
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = 2 << 20;
    const Graph g = test::Grid(8, 8, 0.9);
    const FrontierResult r = FrontierMeanPairwise(g, o);
    EXPECT_EQ(r.stop, FrontierStop::Finished);
    EXPECT_FALSE(r.exact);
    EXPECT_LE(r.peakBytes, o.maxMemoryBytes);
    ExpectHolds(r, ExactValue(FrontierMeanPairwise(g)));
    EXPECT_LT(r.upper - r.lower, 1e-4);
}

// A threshold ends the run once the bounds fall on one side of it; the
// verdict they give is the exact one.
TEST(FrontierBoundedPairwise, ThresholdDecisionsAgreeWithTheExactValue) {
    std::mt19937 rng(7);
    // A grid, and a grid with a path hanging off it (blocks swept exactly
    // before the bounded one).
    const Graph grid = test::Grid(6, 6, 0.9);
    std::vector<test::Edge> edges = test::EdgesOf(grid);
    for (int i = 36; i < 40; ++i) edges.push_back({i, i + 1, 0.8});
    const Graph nets[] = {grid, test::MakeGraph(40, edges)};
    std::size_t decided = 0;
    for (const Graph& g : nets) {
        const double exact = ExactValue(FrontierMeanPairwise(g));
        for (int trial = 0; trial < 16; ++trial) {
            FrontierOptions o = Bounded(1u << (trial % 8));
            o.threshold = std::uniform_real_distribution<double>(exact - 0.1, exact + 0.05)(rng);
            if (trial % 8 == 0) o.threshold = exact;  // exactly at the value: never decided on the wrong side
            const FrontierResult r = FrontierMeanPairwise(g, o);
            SCOPED_TRACE(::testing::Message() << "threshold " << *o.threshold << ", exact " << exact);
            EXPECT_LE(r.lower, exact + 1e-12);
            EXPECT_GE(r.upper, exact - 1e-12);
            if (r.stop == FrontierStop::Decided) {
                ++decided;
                EXPECT_EQ(r.lower >= *o.threshold, exact >= *o.threshold);
                EXPECT_EQ(r.upper < *o.threshold, exact < *o.threshold);
            }
        }
    }
    EXPECT_GT(decided, 10u);
}

// Through the entry point: the bounded engine, and the automatic choice that
// turns to it only when the exact sweep does not fit.
TEST(FrontierBoundedPairwise, TheEntryPointAnswersWithItsBounds) {
    const Graph g = test::Grid(8, 8, 0.9);
    const double exact = ExactValue(FrontierMeanPairwise(g));
    Request request;
    request.network = g;
    request.measure = Measure::MeanPairwise;
    request.maxMemoryBytes = 2 << 20;
    for (const Engine engine : {Engine::Bounded, Engine::Auto}) {
        request.engine = engine;
        const Answer a = Compute(request);
        EXPECT_EQ(a.engine, Engine::Bounded);
        EXPECT_EQ(a.stop, StopReason::Finished);
        EXPECT_FALSE(a.value.has_value());
        EXPECT_LE(a.lower, exact);
        EXPECT_GE(a.upper, exact);
    }
    request.maxMemoryBytes = 64 << 20;
    const Answer roomy = Compute(request);
    EXPECT_EQ(roomy.engine, Engine::Frontier);
    ASSERT_TRUE(roomy.value.has_value());
    EXPECT_NEAR(*roomy.value, exact, 1e-12);
    // A threshold far from the value is settled long before the end.
    request.engine = Engine::Bounded;
    request.threshold = 0.5;
    const Answer decided = Compute(request);
    EXPECT_EQ(decided.stop, StopReason::Decided);
    EXPECT_TRUE(decided.decided);
    EXPECT_TRUE(decided.reliable);
}

}  // namespace
}  // namespace attainex
