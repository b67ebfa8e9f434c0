// The mean pairwise sweep on several threads: layers large enough are shared
// out, and the answer, exact or bounded, must not depend on how many threads
// shared them, not even in the last bit. (Runs stopped inside a shared layer:
// FrontierThreadsTest.)

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reliability/Curve.h"
#include "reliability/frontier/Compose.h"
#include "support/BruteForce.h"
#include "support/SameBits.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::On;

struct Case {
    std::string what;
    Graph g;
    double oracle = -1.0;  // the brute force's value where the network is small enough
    bool bounded = false;  // also bounded, with states set aside in shared layers
};

// Networks whose layers pass the size at which the sweep shares them: a grid,
// the grid with a triangle hanging off it (a node of the grid then weighs
// more than 1), and a random network; and small ones the brute force checks.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    const Graph grid = test::Grid(10, 10, 0.9);
    cases.push_back({"grid", grid, -1.0, true});
    std::vector<test::Edge> edges = test::EdgesOf(grid);
    for (const auto& [u, v] : {std::pair{100, 101}, std::pair{101, 102}, std::pair{102, 103}, std::pair{103, 101}})
        edges.push_back({u, v, 0.8});
    cases.push_back({"grid with a triangle", test::MakeGraph(103, edges)});
    std::mt19937 rng(31);
    // A dense random network of 18 nodes and 70 links is wide enough; the
    // seed is fixed, so it is always the same one.
    cases.push_back({"random", test::RandomConnected(rng, 18, 70, 0.5, 0.99), -1.0, true});
    for (int trial = 0; trial < 6; ++trial) {
        const Graph g = test::RandomConnected(rng, 6 + trial, 12 + trial, 0.1, 0.95, trial % 2 == 1);
        cases.push_back({test::Describe(g), g, test::BruteMeanPairwise(g)});
    }
    return cases;
}

// Exact, and bounded: the bounded sweep sets states aside in layers that the
// threads share, the same states on any number of threads, and its bounds
// hold the exact value.
TEST(FrontierMomentThreads, SameValueToTheBitOnAnyNumberOfThreads) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const auto pairs = [&](const FrontierOptions& o) { return FrontierMeanPairwise(c.g, o); };
        const FrontierResult one = pairs(On(1));
        ASSERT_TRUE(one.exact) << one.message;
        if (c.oracle >= 0.0) {
            EXPECT_NEAR(one.value, c.oracle, 1e-12);
        } else {
            EXPECT_GT(one.peakStates, 16384u);  // the largest layers were shared
        }
        test::ExpectSameOnMoreThreads(one, pairs);
        if (!c.bounded) continue;
        SCOPED_TRACE("bounded");
        FrontierOptions bounded;
        bounded.bounded = true;
        bounded.maxStates = 12000;  // layers of up to twice as many are shared
        const FrontierResult oneBounded = pairs(On(1, bounded));
        EXPECT_EQ(oneBounded.stop, StopReason::Finished);
        EXPECT_GT(oneBounded.statesSetAside, 0u);
        EXPECT_LE(oneBounded.lower, one.value);
        EXPECT_GE(oneBounded.upper, one.value);
        test::ExpectSameOnMoreThreads(oneBounded, pairs, bounded);
    }
}

// The curve's sweep (one set of moments per value of p) is another one: at
// the grid's own p it gives the same value, and the layers of this grid are
// spread over many partitions.
TEST(FrontierMomentThreads, AgreesWithTheCurvesSweep) {
    const Graph grid = test::Grid(9, 9, 0.9);
    const CurveResult curve = MeanPairwiseCurve(grid, {}, {0.9});
    ASSERT_EQ(curve.values.size(), 1u);
    EXPECT_NEAR(ExactValue(FrontierMeanPairwise(grid, On(2))), curve.values[0], 1e-12);
}

// Under a memory bound the bounded sweep keeps as many states as fit: it
// stays within the bound and makes good use of it, and the states it keeps do
// not depend on the number of threads.
TEST(FrontierMomentThreads, BoundedSweepStaysWithinItsMemoryBound) {
    const Graph grid = test::Grid(9, 9, 0.9);
    const auto pairs = [&](const FrontierOptions& o) { return FrontierMeanPairwise(grid, o); };
    const double exact = ExactValue(pairs(On(2)));
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = 2 << 20;
    const FrontierResult one = pairs(On(1, o));
    EXPECT_EQ(one.stop, StopReason::Finished) << one.message;
    EXPECT_GT(one.statesSetAside, 0u);
    EXPECT_LE(one.peakBytes, o.maxMemoryBytes);
    EXPECT_GT(one.peakBytes, o.maxMemoryBytes / 2);
    EXPECT_LE(one.lower, exact);
    EXPECT_GE(one.upper, exact);
    EXPECT_LT(one.upper - one.lower, 1e-3);
    test::ExpectSameOnMoreThreads(one, pairs, o);
}

// Growing layers take room to spare, but only where the memory bound allows:
// an exact sweep bounded a little below what it takes unbounded still ends.
TEST(FrontierMomentThreads, RoomToSpareGivesWayToTheMemoryBound) {
    const Graph grid = test::Grid(9, 9, 0.9);
    const FrontierResult roomy = FrontierMeanPairwise(grid, On(2));
    FrontierOptions o = On(2);
    o.maxMemoryBytes = roomy.peakBytes / 10 * 9;
    const FrontierResult tight = FrontierMeanPairwise(grid, o);
    EXPECT_EQ(tight.stop, StopReason::Finished) << tight.message;
    EXPECT_LE(tight.peakBytes, o.maxMemoryBytes);
    test::ExpectSameBits(roomy, tight);
}

}  // namespace
}  // namespace attainex
