// The bounded sweep: when a layer holds too many states the lightest are set
// aside, and the answer is a pair of bounds that must hold the exact value.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "generate/InfrastructureNetwork.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Moments.h"
#include "reliability/frontier/Compose.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;

FrontierOptions Bounded(std::size_t states, bool fold = true) {
    FrontierOptions o;
    o.bounded = true;
    o.maxStates = states;
    o.foldSetAside = fold;
    return o;
}

void ExpectHolds(const FrontierResult& r, double exact) {
    EXPECT_EQ(r.stop, StopReason::Finished);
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

TEST(FrontierBounded, BoundsHoldTheExactValueOnRandomNetworks) {
    std::mt19937 rng(1101);
    std::size_t inexact = 0, inexactPairs = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 5 + trial % 6;
        const int m = std::uniform_int_distribution<int>(n + 2, std::min(n * (n - 1) / 2, 15))(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 5 == 0);
        const kGraph kg = test::RandomTerminals(rng, g, 2 + trial % 3);
        SCOPED_TRACE(Describe(kg));
        const double all = test::BruteAllTerminal(g), k = test::BruteKTerminal(kg), pairs = test::BruteMeanPairwise(g);
        for (const std::size_t states : {1u, 2u, 3u, 5u, 8u}) {
            SCOPED_TRACE(::testing::Message() << states << " states kept");
            const FrontierResult a = FrontierAllTerminal(g, Bounded(states));
            ExpectHolds(a, all);
            ExpectHolds(FrontierKTerminal(kg, Bounded(states)), k);
            // The states set aside count as lost or won instead of being folded.
            ExpectHolds(FrontierAllTerminal(g, Bounded(states, false)), all);
            ExpectHolds(FrontierKTerminal(kg, Bounded(states, false)), k);
            const FrontierResult m = FrontierMeanPairwise(g, Bounded(states));
            ExpectHolds(m, pairs);
            ExpectHolds(FrontierMeanPairwise(g, Bounded(states, false)), pairs);
            inexact += a.exact ? 0 : 1;
            inexactPairs += m.exact ? 0 : 1;
        }
    }
    EXPECT_GT(inexact, 60u);  // the bound did bite
    EXPECT_GT(inexactPairs, 60u);
}

// The mean pairwise measure sets states aside in the root blocks of the tree
// of blocks only: networks of several blocks, in pieces, with links that
// always or never work.
TEST(FrontierBounded, PairwiseBoundsHoldOnNetworksOfManyBlocks) {
    std::mt19937 rng(2211);
    std::size_t inexact = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int n = 6 + trial % 6;
        const int m = std::uniform_int_distribution<int>(n - 1, n + 3)(rng);
        std::vector<test::Edge> edges = test::EdgesOf(test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 3 == 0));
        // A triangle beside it, or hanging off it.
        const int at = trial % 2 == 0 ? n + 1 : 1;
        for (const auto& [u, v] : {std::pair{at, n + 2}, std::pair{n + 2, n + 3}, std::pair{at, n + 3}})
            edges.push_back({u, v, 0.7});
        const Graph g = test::MakeGraph(n + 3, edges);
        SCOPED_TRACE(Describe(g));
        const double exact = test::BruteMeanPairwise(g);
        for (const std::size_t states : {1u, 2u, 4u}) {
            const FrontierResult r = FrontierMeanPairwise(g, Bounded(states));
            ExpectHolds(r, exact);
            inexact += r.exact ? 0 : 1;
        }
    }
    EXPECT_GT(inexact, 20u);
}

// Larger networks against the exact sweep: the bounds narrow (or at least do
// not widen) as more states are kept, and end exact once all fit.
TEST(FrontierBounded, MoreStatesNeverLoosenTheBounds) {
    const Graph grid = test::Grid(7, 7, 0.9);
    const kGraph corners = test::WithTerminals(grid, {1, 49});
    const Graph evenGrid = test::Grid(5, 8, 0.5);
    struct Case {
        const char* what;
        std::function<FrontierResult(const FrontierOptions&)> run;
    };
    const Case cases[] = {
        {"all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }},
        {"two-terminal", [&](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }},
        {"mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(grid, o); }},
        {"mean pairwise, p = 0.5", [&](const FrontierOptions& o) { return FrontierMeanPairwise(evenGrid, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double exact = ExactValue(c.run({}));
        double width = 1.0;
        for (const std::size_t states : {4u, 16u, 64u, 256u, 1024u, 100000u}) {
            SCOPED_TRACE(::testing::Message() << states << " states kept");
            const FrontierResult r = c.run(Bounded(states));
            ExpectHolds(r, exact);
            EXPECT_LE(r.upper - r.lower, width + 1e-15);
            width = r.upper - r.lower;
        }
        EXPECT_EQ(width, 0.0);
    }
    // At p = 0.9 the heaviest states carry nearly all the probability.
    for (const FrontierResult& tight : {FrontierAllTerminal(grid, Bounded(256)), FrontierMeanPairwise(grid, Bounded(256))})
        EXPECT_LT(tight.upper - tight.lower, 1e-3);
}

// Folding the states set aside into a layer's worst and best states keeps
// their probability in the count; on dense networks, where the worst state is
// nearly as good as any, the bounds narrow by orders of magnitude. Between
// two corners a state set aside goes to one where a single node must reach
// the far corner, not every node: on the 10x10 grid that alone counts for
// more than twice as narrow.
TEST(FrontierBounded, FoldingNarrowsTheBounds) {
    const Graph k8 = test::Complete(8, 0.9);
    const Graph k7 = test::Complete(7, 0.6);
    const Graph grid = test::Grid(7, 7, 0.9);
    const Graph wide = test::Grid(10, 10, 0.9);
    struct Case {
        const char* what;
        std::function<FrontierResult(const FrontierOptions&)> run;
        std::size_t states;
        double narrower;  // at least this many times narrower
    };
    const Case cases[] = {
        {"K8, all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(k8, o); }, 8, 10.0},
        {"K8, three terminals", [&](const FrontierOptions& o) { return FrontierKTerminal(test::WithTerminals(k8, {1, 4, 8}), o); }, 8, 10.0},
        {"K7 at p = 0.6, all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(k7, o); }, 4, 1.3},
        {"7x7 grid, all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, 64, 1.5},
        {"7x7 grid, corners", [&](const FrontierOptions& o) { return FrontierKTerminal(test::WithTerminals(grid, {1, 49}), o); }, 64, 1.5},
        {"10x10 grid, corners", [&](const FrontierOptions& o) { return FrontierKTerminal(test::WithTerminals(wide, {1, 100}), o); }, 256, 5.0},
        {"K8, mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(k8, o); }, 8, 10.0},
        {"K7 at p = 0.6, mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(k7, o); }, 4, 1.3},
        {"7x7 grid, mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(grid, o); }, 64, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double exact = ExactValue(c.run({}));
        const FrontierResult folded = c.run(Bounded(c.states));
        const FrontierResult dropped = c.run(Bounded(c.states, false));
        ExpectHolds(folded, exact);
        ExpectHolds(dropped, exact);
        EXPECT_LT(c.narrower * (folded.upper - folded.lower), dropped.upper - dropped.lower);
    }
}

// A node that leaves its component for one of its own undoes its opening and
// its merge: the moments of a few components built at random, one node split
// off again, against the same components built without that merge.
TEST(FrontierBounded, SplittingANodeOffUndoesItsMerge) {
    const frontier::Moments mo{5};
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> real(0.1, 2.0);
    for (int trial = 0; trial < 20; ++trial) {
        const double w[5] = {real(rng), real(rng), real(rng), real(rng), real(rng)};
        const double mass = real(rng);
        // Slots 0..4 open; 1 joins 0, 3 joins 2; then node 4 joins 0 or 2.
        const auto build = [&](bool mergeLast) {
            std::vector<double> v(mo.Stride(), 0.0);
            v[0] = mass;
            v[1] = real(rng);
            for (std::size_t s = 0; s < 5; ++s) mo.Open(v.data(), s, w[s]);
            mo.Merge(v.data(), 0, 1);
            mo.Merge(v.data(), 2, 3);
            if (mergeLast) mo.Merge(v.data(), trial % 2 == 0 ? 0 : 2, 4);
            return v;
        };
        std::mt19937 again = rng;
        std::vector<double> split = build(true);
        rng = again;
        const std::vector<double> apart = build(false);
        mo.Split(split.data(), trial % 2 == 0 ? 0 : 2, 4, w[4]);
        for (std::size_t j = 0; j < mo.Stride(); ++j) EXPECT_NEAR(split[j], apart[j], 1e-12) << "moment " << j;
    }
}

// Near 1 the lower bound comes from the probability of failing, which keeps
// its digits: it must still hold the exact value's unreliability, and it
// is no longer held 1e-12 away by the margin left for rounding.
TEST(FrontierBounded, LowerBoundsNearOneKeepTheirDigits) {
    struct Case {
        int n;
        double p;
        std::size_t states;
        std::vector<int> terminals;  // none: all-terminal
        bool tight;  // so little is set aside that 1 - lower is within twice 1 - R
    };
    const Case cases[] = {
        {8, 0.999, 8, {}, false},  {9, 0.9999, 64, {}, true},       {9, 0.99, 16, {1, 5, 9}, false},
        {10, 0.999999, 256, {}, true}, {8, 0.9999, 4, {2, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "K" << c.n << " at p = " << c.p << ", " << c.states << " states, "
                                          << c.terminals.size() << " terminals");
        const Graph g = test::Complete(c.n, c.p);
        const auto run = [&](const FrontierOptions& o) {
            return c.terminals.empty() ? FrontierAllTerminal(g, o) : FrontierKTerminal(test::WithTerminals(g, c.terminals), o);
        };
        const FrontierResult exact = run({});
        ASSERT_TRUE(exact.exact);
        const FrontierResult r = run(Bounded(c.states));
        ASSERT_FALSE(r.exact);
        EXPECT_GT(r.statesSetAside, 0u);
        // 1 - lower is exact in floating point here, and bounds 1 - R from above.
        ASSERT_TRUE(exact.unreliability);
        EXPECT_GE(1.0 - r.lower, *exact.unreliability);
        EXPECT_GE(r.upper, exact.value - 1e-15);
        if (c.tight) {
            EXPECT_LT(1.0 - r.lower, 2.0 * *exact.unreliability + 1e-15);
        }
    }
}

TEST(FrontierBounded, TheMemoryBoundSetsTheStatesKept) {
    const Graph g = test::Grid(9, 9, 0.9);
    const Graph small = test::Grid(8, 8, 0.9);
    struct Case {
        const char* what;
        std::function<FrontierResult(const FrontierOptions&)> run;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(g, o); }, 256 * 1024},
        {"mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(small, o); }, 2 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrontierOptions o;
        o.bounded = true;
        o.maxMemoryBytes = c.bytes;
        const FrontierResult r = c.run(o);
        EXPECT_EQ(r.stop, StopReason::Finished);
        EXPECT_FALSE(r.exact);
        EXPECT_LE(r.peakBytes, o.maxMemoryBytes);
        ExpectHolds(r, ExactValue(c.run({})));
        EXPECT_LT(r.upper - r.lower, 1e-4);
    }
}

// The states kept do not depend on the threads, so neither may the memory
// the threads take beside them: on many threads, a bounded sweep still ends
// within its bound, with the bounds of one thread. (Each thread's partitions,
// once grown for a layer it had to itself, used to stay so, and its table came
// on top: the 14 x 14 grid within 16 MB stopped at the bound on 8 threads.)
TEST(FrontierBounded, TheThreadsKeepTheMemoryBound) {
    const Graph g = test::Grid(14, 14, 0.9);
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = 16 << 20;
    o.threads = 1;
    const FrontierResult one = FrontierAllTerminal(g, o);
    ASSERT_EQ(one.stop, StopReason::Finished);
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        o.threads = threads;
        const FrontierResult r = FrontierAllTerminal(g, o);
        EXPECT_EQ(r.stop, StopReason::Finished);
        EXPECT_LE(r.peakBytes, o.maxMemoryBytes);
        EXPECT_EQ(r.lower, one.lower);
        EXPECT_EQ(r.upper, one.upper);
    }
}

// A bounded sweep within a small memory on a long, wide block keeps to it:
// its partitions once grown stay so from layer to layer, instead of giving
// their memory back and growing again, copies and all, past the bound (the
// 40,000-node infrastructure network within 1 MB stopped at link 18,611 of
// its core with [0, 8e-98]). A time limit keeps the test short: the sweep
// may stop for time, never for memory.
TEST(FrontierBounded, ASmallMemoryBoundHoldsOnALongWideBlock) {
    InfrastructureShape shape;
    shape.nodes = 40000;
    const FrontierPlan plan = PrepareAllTerminal(GenerateInfrastructureList(shape, 1));
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = 1 << 20;
    o.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    const FrontierResult r = SweepPlan(plan, o);
    EXPECT_NE(r.stop, StopReason::MemoryBound);
    EXPECT_LE(r.peakBytes, o.maxMemoryBytes);
}

// A threshold ends the run once the bounds fall on one side of it; the
// verdict they give is the exact one.
TEST(FrontierBounded, ThresholdDecisionsAgreeWithTheExactValue) {
    std::mt19937 rng(5);
    const Graph g = test::Grid(6, 6, 0.9);
    const kGraph kg = test::WithTerminals(g, {1, 36});
    // The grid with a path hanging off it: the path's blocks are swept
    // before the grid, and weigh the node they hang from.
    std::vector<test::Edge> edges = test::EdgesOf(g);
    for (int i = 36; i < 40; ++i) edges.push_back({i, i + 1, 0.8});
    const Graph tail = test::MakeGraph(40, edges);
    const double all = ExactValue(FrontierAllTerminal(g)), two = ExactValue(FrontierKTerminal(kg));
    const double pairs = ExactValue(FrontierMeanPairwise(g)), tailPairs = ExactValue(FrontierMeanPairwise(tail));
    std::size_t decided = 0;
    for (int trial = 0; trial < 40; ++trial) {
        FrontierOptions o = Bounded(1u << (trial % 8));
        o.threshold = std::uniform_real_distribution<double>(0.8, 1.0)(rng);
        if (trial % 10 == 0) o.threshold = all;  // exactly at the value: never decided early on the wrong side
        if (trial % 10 == 5) o.threshold = pairs;
        for (const auto& [r, exact] : {std::pair{FrontierAllTerminal(g, o), all}, std::pair{FrontierKTerminal(kg, o), two},
                                       std::pair{FrontierMeanPairwise(g, o), pairs},
                                       std::pair{FrontierMeanPairwise(tail, o), tailPairs}}) {
            SCOPED_TRACE(::testing::Message() << "threshold " << *o.threshold << ", exact " << exact);
            EXPECT_LE(r.lower, exact + 1e-12);
            EXPECT_GE(r.upper, exact - 1e-12);
            if (r.stop == StopReason::Decided) {
                ++decided;
                EXPECT_EQ(r.lower >= *o.threshold, exact >= *o.threshold);
                EXPECT_EQ(r.upper < *o.threshold, exact < *o.threshold);
                EXPECT_LT(r.linksSwept, g.FO.size());  // it ended early: fewer links than both sweeps' total
            }
        }
    }
    EXPECT_GT(decided, 40u);
}

// Through the entry point: the bounded engine, and the automatic choice that
// turns to it only when the exact sweep does not fit.
TEST(FrontierBounded, TheEntryPointAnswersWithItsBounds) {
    struct Case {
        Measure measure;
        Graph g;
        std::size_t bytes;  // a memory bound the exact sweep does not fit
        std::function<FrontierResult(const Graph&)> exact;
    };
    const Case cases[] = {
        {Measure::AllTerminal, test::Grid(9, 9, 0.9), 256 * 1024, [](const Graph& g) { return FrontierAllTerminal(g); }},
        {Measure::MeanPairwise, test::Grid(8, 8, 0.9), 1 << 20, [](const Graph& g) { return FrontierMeanPairwise(g); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.measure)));
        const double exact = ExactValue(c.exact(c.g));
        Request request;
        request.network = c.g;
        request.measure = c.measure;
        request.maxMemoryBytes = c.bytes;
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
}

TEST(FrontierThreads, EveryPairIsTheSameOnAnyNumberOfThreads) {
    std::mt19937 rng(8);
    const Graph g = test::RandomConnected(rng, 30, 50);
    FrontierOptions one;
    one.threads = 1;
    const FrontierResult want = FrontierEachPair(g, one);
    for (const unsigned threads : {2u, 4u}) {
        FrontierOptions o;
        o.threads = threads;
        const FrontierResult r = FrontierEachPair(g, o);
        EXPECT_EQ(r.pairs, want.pairs);
        EXPECT_EQ(r.value, want.value);
    }
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// Meshed regions in a tree, as in a grid of grids: the blocks below the root
// are swept bounded too, their bounds carried up as a lower and an upper
// weight of the node they hang from. The bounds hold the exact value, on
// both sides of every weighting, and narrow as the sweeps keep more.
TEST(FrontierBounded, BlocksBelowTheRootCarryTheirBoundsUp) {
    // Three 5 x 5 grids, the second and third hanging by tie lines (and a
    // short chain) off the first; link reliabilities differ per link.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> p(0.8, 0.99);
    std::vector<test::Edge> edges;
    for (int g = 0; g < 3; ++g)
        for (const test::Edge& e : test::EdgesOf(test::Grid(5, 5, 0.9)))
            edges.push_back({e.u + 25 * g, e.v + 25 * g, p(rng)});
    edges.push_back({13, 26, p(rng)});
    edges.push_back({25, 76, p(rng)});
    edges.push_back({76, 51, p(rng)});
    const Graph g = test::MakeGraph(76, edges);
    const double exact = ExactValue(FrontierMeanPairwise(g));
    double width = 1.0;
    for (const std::size_t states : {4u, 12u, 40u}) {
        SCOPED_TRACE(states);
        const FrontierResult r = FrontierMeanPairwise(g, Bounded(states));
        EXPECT_EQ(r.stop, StopReason::Finished);
        EXPECT_FALSE(r.exact);
        ExpectHolds(r, exact);
        EXPECT_LT(r.upper - r.lower, width);
        width = r.upper - r.lower;
    }
    EXPECT_LT(width, 1e-2);
}

TEST(FrontierBounded, AHeavyBlockBelowTheRootKeepsItsBoundsNarrow) {
    // A 5 x 5 grid hanging by a tie line off a 6 x 6 grid, the root, with a
    // tree of 300 nodes below it: the pairs it joins to the nodes above weigh
    // little next to those within it, and their bounds must not take the
    // looseness of the latter.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> p(0.9, 0.99);
    std::vector<test::Edge> edges;
    for (const test::Edge& e : test::EdgesOf(test::Grid(6, 6, 0.9))) edges.push_back({e.u, e.v, p(rng)});
    for (const test::Edge& e : test::EdgesOf(test::Grid(5, 5, 0.9))) edges.push_back({e.u + 36, e.v + 36, p(rng)});
    edges.push_back({18, 37, p(rng)});
    for (int v = 62; v <= 361; ++v)
        edges.push_back({v, v < 72 ? 37 + (v - 62) % 25 : 62 + static_cast<int>(rng() % static_cast<unsigned>(v - 62)),
                         p(rng)});
    const Graph g = test::MakeGraph(361, edges);
    const double exact = ExactValue(FrontierMeanPairwise(g));
    const FrontierResult r = FrontierMeanPairwise(g, Bounded(12));
    EXPECT_FALSE(r.exact);
    ExpectHolds(r, exact);
    // Taken as the difference of two bounds on all pairs, its reach came out
    // 0.013 wide here.
    EXPECT_LT(r.upper - r.lower, 2e-3) << r.lower << " " << r.upper;
}


// Frontiers wider than a word has bits take the wide keys, up to 16 words.
// Complete networks are as wide as they have nodes, and their values follow
// from Gilbert's recursion over the component of one node: R(K_n) =
// 1 - sum over k < n of C(n-1, k-1) R(K_k) q^(k(n-k)). The same sum over the
// components that hold every terminal gives the k-terminal value, and over
// those that hold two given nodes the mean pairwise one.
TEST(FrontierBounded, WideFrontiersHoldTheExactValueOfCompleteNetworks) {
    const double p = 0.1, q = 1.0 - p;
    for (const int n : {66, 90}) {
        SCOPED_TRACE(::testing::Message() << "K" << n);
        std::vector<long double> all(n + 1, 1.0L);
        const auto choose = [](int a, int b) {
            long double c = 1.0L;
            for (int i = 1; i <= b; ++i) c = c * (a - b + i) / i;
            return c;
        };
        const auto alone = [&](int k, int m) { return std::pow(static_cast<long double>(q), k * (m - k)); };
        for (int m = 2; m <= n; ++m) {
            long double failed = 0.0L;
            for (int k = 1; k < m; ++k) failed += choose(m - 1, k - 1) * all[k] * alone(k, m);
            all[m] = 1.0L - failed;
        }
        // The component of the first node holds these t given nodes.
        const auto holding = [&](int t) {
            long double sum = 0.0L;
            for (int k = t; k <= n; ++k) sum += choose(n - t, k - t) * all[k] * alone(k, n);
            return static_cast<double>(sum);
        };
        const Graph g = test::Complete(n, p);
        const FrontierOptions o = Bounded(300);
        const FrontierResult r = FrontierAllTerminal(g, o);
        EXPECT_EQ(r.frontierWidth, static_cast<std::size_t>(n));
        ExpectHolds(r, static_cast<double>(all[n]));
        std::vector<int> terminals{1, n / 2, n};
        ExpectHolds(FrontierKTerminal(test::WithTerminals(g, terminals), o), holding(3));
        // A state of the moment sweep holds a moment per pair of slots.
        if (n < 80) ExpectHolds(FrontierMeanPairwise(g, Bounded(8)), holding(2));
    }
}

}  // namespace
}  // namespace attainex
