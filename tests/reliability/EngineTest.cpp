#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/factoring/ThresholdTests.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Compose.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/BruteForce.h"
#include "support/ExactBruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

Request Ask(const Graph& g, Measure measure, Engine engine, std::optional<double> threshold = std::nullopt) {
    Request r;
    r.network = g;
    r.measure = measure;
    r.engine = engine;
    r.threshold = threshold;
    return r;
}

massiv MarkedNodes(const kGraph& k) {
    massiv nodes;
    for (std::size_t i = 1; i < k.Term.size(); ++i)
        if (k.Term[i]) nodes.push_back(static_cast<std::uint16_t>(i));
    return nodes;
}

// Every measure by every engine against the brute-force oracle, with and
// without a threshold; thresholds sit on both sides of the value, close and far.
TEST(Compute, EveryMeasureAndEngineMatchesTheOracle) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 7;
        const int most = std::min(n * (n - 1) / 2, 14);
        const int m = n - 1 + static_cast<int>(rng() % (most - (n - 1) + 1));
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 4 == 0);
        const kGraph k = test::RandomTerminals(rng, g, 1 + static_cast<int>(rng() % n));
        SCOPED_TRACE(test::Describe(k));
        const auto pairs = test::BrutePairReliabilities(g);
        struct Case {
            Measure measure;
            double exact;
        } cases[] = {{Measure::AllTerminal, test::BruteAllTerminal(g)},
                     {Measure::KTerminal, test::BruteKTerminal(k)},
                     {Measure::MeanPairwise, test::BruteMeanPairwise(g)},
                     {Measure::EachPair, test::BruteMeanPairwise(g)}};
        for (const Case& c : cases)
            for (const Engine e : {Engine::Factoring, Engine::Frontier, Engine::Subset, Engine::Auto}) {
                SCOPED_TRACE(std::string(NameOf(c.measure)) + " by " + std::string(NameOf(e)));
                Request rq = Ask(g, c.measure, e);
                rq.terminals = MarkedNodes(k);
                const Answer a = Compute(rq);
                ASSERT_TRUE(a.value.has_value());
                EXPECT_NEAR(*a.value, c.exact, 1e-12);
                EXPECT_EQ(a.lower, *a.value);
                EXPECT_EQ(a.upper, *a.value);
                EXPECT_EQ(a.stop, StopReason::Finished);
                EXPECT_NE(a.engine, Engine::Auto);
                if (c.measure == Measure::EachPair) {
                    ASSERT_EQ(a.pairs.size(), static_cast<std::size_t>(n * (n - 1) / 2));
                    for (const PairReliability& p : a.pairs) EXPECT_NEAR(p.r, pairs[p.i][p.j], 1e-12);
                }
                for (const double delta : {-0.3, -1e-6, 1e-6, 0.3}) {
                    rq.threshold = c.exact + delta;
                    const Answer t = Compute(rq);
                    EXPECT_TRUE(t.decided);
                    EXPECT_EQ(t.reliable, delta < 0) << "threshold " << *rq.threshold;
                    EXPECT_LE(t.lower, c.exact + 1e-12);
                    EXPECT_GE(t.upper, c.exact - 1e-12);
                }
            }
    }
}

// The factoring through the entry point is the window's own test, step for step.
TEST(Compute, FactoringKeepsTheCourseOfTheThresholdTests) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const Graph g = test::RandomConnected(rng, 9, 16);
        const double exact = AllTerminalReliability(g);
        for (const double t : {exact - 0.05, exact, exact + 0.05}) {
            const AllTRun run = RunAllTFactoring(g, t);
            const Answer a = Compute(Ask(g, Measure::AllTerminal, Engine::Factoring, t));
            EXPECT_EQ(a.lower, run.lower);
            EXPECT_EQ(a.upper, run.upper);
            EXPECT_EQ(a.reliable, run.verdict);
            EXPECT_EQ(a.decided, run.decided);
            EXPECT_EQ(a.work.factoringSteps, run.steps);
            EXPECT_EQ(a.stop, StopReason::Decided);

            const PairsRun pairs = RunAvgPairs(g, t);
            const Answer b = Compute(Ask(g, Measure::MeanPairwise, Engine::Factoring, t));
            EXPECT_EQ(b.lower, pairs.lower);
            EXPECT_EQ(b.upper, pairs.upper);
            EXPECT_EQ(b.reliable, pairs.verdict);
            EXPECT_EQ(b.work.pairsComputed, pairs.pairsComputed);
        }
        std::uint64_t steps = 0;
        const double r = AllTerminalReliability(g, &steps);
        const Answer exactAnswer = Compute(Ask(g, Measure::AllTerminal, Engine::Factoring));
        // The steps are the factoring's; the exact value, to keep the digits
        // of its unreliability, the sweep's.
        EXPECT_EQ(*exactAnswer.value, FrontierAllTerminal(g).value);
        EXPECT_NEAR(*exactAnswer.value, r, 1e-13);
        EXPECT_EQ(exactAnswer.work.factoringSteps, steps);
    }
}

TEST(Compute, WorkedValues) {
    // The window's default network and K6, both at 0.9. Every pair of K6 is
    // alike, so its mean is the value of one pair.
    const struct {
        Graph g;
        Measure measure;
        massiv terminals;
        double value;
    } cases[] = {{test::DefaultNetwork(), Measure::KTerminal, {2, 3}, 0.81},
                 {test::DefaultNetwork(), Measure::KTerminal, {1, 5}, 0.981},
                 {test::DefaultNetwork(), Measure::KTerminal, {1, 2}, 0.8829},
                 {test::DefaultNetwork(), Measure::KTerminal, {2, 3, 5}, 0.79461},
                 {test::Complete(6, 0.9), Measure::KTerminal, {1, 2, 3}, 0.999969886700172},
                 {test::Complete(6, 0.9), Measure::MeanPairwise, {}, 0.999979923413016}};
    for (const auto& c : cases)
        for (const Engine e : {Engine::Factoring, Engine::Frontier}) {
            Request rq = Ask(c.g, c.measure, e);
            rq.terminals = c.terminals;
            EXPECT_NEAR(*Compute(rq).value, c.value, 1e-12);
        }
}

// Sets the flag from the progress callback and records every report.
struct Canceller {
    std::atomic<bool> flag{false};
    std::vector<ProgressReport> reports;
    std::size_t after = 1;  // reports before the flag is set

    void Attach(Request& rq) {
        rq.cancel = &flag;
        rq.progress = [this](const ProgressReport& r) {
            reports.push_back(r);
            if (reports.size() >= after) flag = true;
        };
    }
};

void ExpectMonotone(const std::vector<ProgressReport>& reports) {
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].lower, reports[i - 1].lower);
        EXPECT_LE(reports[i].upper, reports[i - 1].upper);
    }
}

// Long runs of every engine, stopped from their own progress callback: they
// answer with bounds that hold the exact value, computed by the sweep.
TEST(Compute, CancelledRunsAnswerWithSoundBounds) {
    const Graph grid8 = test::Grid(8, 8, 0.9);
    const Graph grid56 = test::Grid(5, 6, 0.9);
    const double all8 = FrontierAllTerminal(grid8).value;
    const double mean56 = FrontierMeanPairwise(grid56).value;
    const struct {
        Graph g;
        Measure measure;
        std::optional<double> threshold;
        double exact;
    } cases[] = {
        {grid8, Measure::AllTerminal, std::nullopt, all8},
        {grid8, Measure::AllTerminal, all8, all8},
        {grid56, Measure::MeanPairwise, mean56, mean56},
        {grid56, Measure::MeanPairwise, std::nullopt, mean56},
        {grid56, Measure::EachPair, std::nullopt, mean56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.measure)));
        Request rq = Ask(c.g, c.measure, Engine::Factoring, c.threshold);
        Canceller canceller;
        canceller.after = 3;
        canceller.Attach(rq);
        const Answer a = Compute(rq);
        EXPECT_EQ(a.stop, StopReason::Cancelled);
        EXPECT_FALSE(a.value.has_value());
        EXPECT_FALSE(a.decided);
        EXPECT_TRUE(a.pairs.empty());
        EXPECT_LE(a.lower, c.exact + 1e-12);
        EXPECT_GE(a.upper, c.exact - 1e-12);
        ASSERT_GE(canceller.reports.size(), 3u);
        ExpectMonotone(canceller.reports);
        EXPECT_GE(canceller.reports.back().lower, canceller.reports.front().lower);
    }
}

// Two triangles apart: R = 0, and a threshold of 0 is reached. Whatever the
// rounding of the formulas, a run that was not stopped settles the question.
TEST(Compute, FactoringSettlesAThresholdOfZeroOnADisconnectedNetwork) {
    const Graph apart = test::MakeGraph(
        6, {{1, 2, 0.3}, {2, 3, 0.7}, {1, 3, 0.9}, {4, 5, 0.1}, {5, 6, 0.6}, {4, 6, 0.35}});
    const Answer a = Compute(Ask(apart, Measure::AllTerminal, Engine::Factoring, 0.0));
    EXPECT_TRUE(a.decided);
    EXPECT_TRUE(a.reliable);
    EXPECT_GE(a.lower, 0.0);
    EXPECT_LE(a.upper, 1.0);
}

// One link 1-n and n - 2 isolated nodes, up to the largest network there is:
// every measure by every engine, with and without a threshold, answers at
// once (the isolated nodes and the pairs across components cost nothing).
// The values: all nodes never connected; the link's ends with p; any other
// pair never; the mean p over the n(n - 1)/2 pairs. The small one checks these
// against the enumeration.
TEST(Compute, OneLinkAmongIsolatedNodes) {
    const double p = 0.9;
    for (const int n : {7, 65535}) {
        SCOPED_TRACE(n);
        const Graph g = test::MakeGraph(n, {{1, n, p}});
        const double mean = p / (0.5 * n * (n - 1.0));
        if (n < 10) {
            ASSERT_NEAR(test::BruteMeanPairwise(g), mean, 1e-15);
            ASSERT_EQ(test::BruteAllTerminal(g), 0.0);
        }
        struct Case {
            Measure measure;
            massiv terminals;
            double value;
        } const cases[] = {{Measure::AllTerminal, {}, 0.0},
                           {Measure::KTerminal, {1, static_cast<std::uint16_t>(n)}, p},
                           {Measure::KTerminal, {1, 2}, 0.0},
                           {Measure::MeanPairwise, {}, mean}};
        for (const Case& c : cases)
            for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded})
                for (const std::optional<double> t : {std::optional<double>{}, std::optional<double>{0.5}}) {
                    SCOPED_TRACE(std::string(NameOf(c.measure)) + " by " + std::string(NameOf(e)));
                    Request rq = Ask(g, c.measure, e, t);
                    rq.terminals = c.terminals;
                    const Answer a = Compute(rq);
                    EXPECT_LE(a.lower, c.value * (1 + 1e-14));
                    EXPECT_GE(a.upper, c.value * (1 - 1e-14));
                    if (t) {
                        EXPECT_TRUE(a.decided);
                        EXPECT_EQ(a.reliable, c.value >= *t);
                    } else {
                        ASSERT_TRUE(a.value);
                        EXPECT_NEAR(*a.value, c.value, c.value * 1e-14);
                    }
                }
    }
    // Every pair's value of so large a network is more than memory holds: the
    // run stops before it starts, as the sweep's does.
    Request each = Ask(test::MakeGraph(65535, {{1, 65535, p}}), Measure::EachPair, Engine::Factoring);
    each.maxMemoryBytes = std::size_t{1} << 30;
    const Answer a = Compute(each);
    EXPECT_EQ(a.stop, StopReason::MemoryBound);
    EXPECT_FALSE(a.value);
    EXPECT_TRUE(a.pairs.empty());
}

// The unreliability of reliable networks, whichever engine runs: K5 to K8
// at 0.999999 against exact rationals, to 1e-12 relative. The factoring's own
// sum of values near 1 would keep only a few digits of it; its exact value
// comes from the sweep then, with the factoring's steps as they were.
TEST(Compute, UnreliabilityOfReliableNetworksByEveryEngine) {
    const double p = 0.999999;
    for (int n = 5; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const Graph g = test::Complete(n, p);
        const mpq_class exact = test::ExactCompleteUnreliability(n, p);
        for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded, Engine::Subset}) {
            SCOPED_TRACE(NameOf(e));
            const Answer a = Compute(Ask(g, Measure::AllTerminal, e));
            ASSERT_TRUE(a.unreliability);
            EXPECT_LE(test::RelativeError(*a.unreliability, exact), 1e-12);
            ASSERT_TRUE(a.value);
            EXPECT_EQ(a.lower, *a.value);
            EXPECT_EQ(a.upper, *a.value);
        }
        std::uint64_t steps = 0;
        AllTerminalReliability(g, &steps);
        EXPECT_EQ(Compute(Ask(g, Measure::AllTerminal, Engine::Factoring)).work.factoringSteps, steps);
    }
    // Two terminals of K7 by the k-terminal factoring.
    Request k = Ask(test::Complete(7, p), Measure::KTerminal, Engine::Factoring);
    k.terminals = {2, 6};
    const kGraph marked = test::WithTerminals(test::Complete(7, p), {2, 6});
    const Answer a = Compute(k);
    ASSERT_TRUE(a.unreliability);
    EXPECT_LE(test::RelativeError(*a.unreliability, mpq_class(*FrontierKTerminal(marked).unreliability)), 1e-12);
    EXPECT_GT(a.work.factoringSteps, 0u);
    // The factoring's threshold test gives a verdict, not the value.
    const Answer verdict = Compute(Ask(test::Complete(6, p), Measure::AllTerminal, Engine::Factoring, 0.5));
    EXPECT_FALSE(verdict.value);
    EXPECT_FALSE(verdict.unreliability);
    // Nor is there one for the mean pairwise connectivity.
    EXPECT_FALSE(Compute(Ask(test::Complete(5, p), Measure::MeanPairwise, Engine::Frontier)).unreliability);
}

// The factoring of K11 at 0.9 sums some 10^5 branches to a value 1 - 1.1e-9:
// through Compute its unreliability is the sweep's to 1e-12.
TEST(Compute, FactoringOfACompleteNetworkGivesTheSweepsUnreliability) {
    const Graph g = test::Complete(11, 0.9);
    const Answer factoring = Compute(Ask(g, Measure::AllTerminal, Engine::Factoring));
    const Answer sweep = Compute(Ask(g, Measure::AllTerminal, Engine::Frontier));
    ASSERT_TRUE(factoring.unreliability && sweep.unreliability);
    EXPECT_LE(test::RelativeError(*factoring.unreliability, mpq_class(*sweep.unreliability)), 1e-12);
    EXPECT_LE(test::RelativeError(*sweep.unreliability, test::ExactCompleteUnreliability(11, 0.9)), 1e-12);
}

// A triangle of very unreliable links: R = 3p^2 - 2p^3 keeps its digits
// through the series and parallel merges (not 7 digits at 1e-10, not 0 at
// 1e-100), whichever engine runs.
TEST(Compute, TinyReliabilitiesKeepTheirDigits) {
    for (const double p : {1e-10, 1e-100}) {
        SCOPED_TRACE(p);
        const Graph g = test::Complete(3, p);
        const mpq_class exact = test::ExactAllTerminal(g).reliability;
        for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier}) {
            SCOPED_TRACE(NameOf(e));
            const Answer a = Compute(Ask(g, Measure::AllTerminal, e));
            ASSERT_TRUE(a.value);
            EXPECT_LE(test::RelativeError(*a.value, exact), 1e-12);
        }
        std::uint64_t steps = 0;
        EXPECT_LE(test::RelativeError(AllTerminalReliability(g, &steps), exact), 1e-12);
    }
}

TEST(Compute, TimeLimitOfZeroGivesTheWidestBounds) {
    Request rq = Ask(test::Grid(8, 8, 0.9), Measure::AllTerminal, Engine::Factoring, 0.5);
    rq.timeLimit = std::chrono::milliseconds(0);
    const Answer a = Compute(rq);
    EXPECT_EQ(a.stop, StopReason::TimeLimit);
    EXPECT_FALSE(a.decided);
    EXPECT_EQ(a.lower, 0.0);
    EXPECT_EQ(a.upper, 1.0);
}

TEST(Compute, RefusesRequestsWithoutMeaning) {
    Request empty = Ask(test::Cycle(5, 0.9), Measure::KTerminal, Engine::Frontier);
    EXPECT_THROW(Compute(empty), Error);
    Request outside = empty;
    outside.terminals = {1, 6};
    EXPECT_THROW(Compute(outside), Error);
    EXPECT_THROW(Compute(Ask(test::MakeGraph(1, {}), Measure::MeanPairwise, Engine::Factoring)), Error);
}

TEST(EngineNames, ReadBackTheirEngine) {
    for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded, Engine::Sample, Engine::Subset})
        EXPECT_EQ(EngineNamed(NameOf(e)), e);
    EXPECT_FALSE(EngineNamed("fast").has_value());
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// The automatic choice sweeps every measure the sweep can hold, with the
// bounded sweep where the exact one would not fit; only every pair's value,
// whose per-pair layers are all kept, falls back to the factoring on wide
// networks. A wide network's mean pairwise measure then answers within its
// time limit with bounds that hold the value.
TEST(EngineChoice, WideNetworksAreSweptWithinTheirTimeLimit) {
    const Graph wide = test::Grid(18, 18, 0.9);
    const auto choice = [&](Measure m) {
        Request r = Ask(wide, m, Engine::Auto);
        r.maxMemoryBytes = std::size_t{1} << 30;
        return ChooseEngine(r);
    };
    for (const Measure m : {Measure::AllTerminal, Measure::MeanPairwise})
        EXPECT_EQ(choice(m), Engine::Bounded) << NameOf(m);
    EXPECT_EQ(choice(Measure::EachPair), Engine::Factoring);

    const Graph g = test::Grid(6, 6, 0.9);
    const double exact = Compute(Ask(g, Measure::MeanPairwise, Engine::Frontier)).value.value();
    Request limited = Ask(g, Measure::MeanPairwise, Engine::Auto);
    limited.timeLimit = std::chrono::milliseconds(0);
    const Answer a = Compute(limited);
    EXPECT_EQ(a.stop, StopReason::TimeLimit);
    EXPECT_LE(a.lower, exact);
    EXPECT_GE(a.upper, exact);
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// With a threshold the automatic choice grows the memory only while the
// bounds leave the question open: a small network still gets its exact value,
// a large one a verdict from sound bounds within a few megabytes.
TEST(EngineChoice, AThresholdIsDecidedWithinLittleMemory) {
    const Answer small = Compute(Ask(test::Grid(4, 4, 0.9), Measure::AllTerminal, Engine::Auto, 0.5));
    ASSERT_TRUE(small.value.has_value());
    EXPECT_EQ(*small.value, Compute(Ask(test::Grid(4, 4, 0.9), Measure::AllTerminal, Engine::Frontier)).value);
    EXPECT_TRUE(small.decided);

    const Graph g = test::Grid(11, 11, 0.95);
    for (const Measure m : {Measure::AllTerminal, Measure::MeanPairwise}) {
        SCOPED_TRACE(NameOf(m));
        const double exact = Compute(Ask(g, m, Engine::Frontier)).value.value();
        for (const double t : {exact / 2, 0.5 * (1 + exact)}) {
            const Answer a = Compute(Ask(g, m, Engine::Auto, t));
            EXPECT_TRUE(a.decided);
            EXPECT_EQ(a.reliable, exact >= t);
            EXPECT_LE(a.lower, exact);
            EXPECT_GE(a.upper, exact);
            EXPECT_LE(a.work.peakBytes, std::size_t{16} << 20);
            EXPECT_FALSE(a.value.has_value());  // the exact sweep takes more
        }
    }
}

// Dense networks go to the recursion over vertex subsets, where the sweep's
// partitions of its frontier outgrow it; grids, whose frontier stays narrow
// and whose blocks are too large for the recursion, stay with the sweep.
TEST(EngineChoice, DenseNetworksTakeTheSubsetRecursion) {
    std::mt19937 rng(20290105);
    for (const Graph& g : {test::Complete(18, 0.9), test::RandomConnected(rng, 20, 150, 0.8, 0.999)}) {
        SCOPED_TRACE(test::Describe(g));
        for (const Measure m : {Measure::AllTerminal, Measure::MeanPairwise}) {
            const RunPlan plan = PlanRun(Ask(g, m, Engine::Auto));
            EXPECT_EQ(plan.chosen, Engine::Subset) << plan.reason;
        }
    }
    const RunPlan grid = PlanRun(Ask(test::Grid(16, 16, 0.9), Measure::AllTerminal, Engine::Auto));
    EXPECT_TRUE(grid.chosen == Engine::Frontier || grid.chosen == Engine::Bounded) << grid.reason;
    // A small network is swept as before: its sweep ends within the trial.
    EXPECT_EQ(PlanRun(Ask(test::Complete(8, 0.9), Measure::AllTerminal, Engine::Auto)).chosen, Engine::Frontier);
}

// A dense block beside a large meshed one: the recursion takes the one and
// the sweep the other, where the sweep of both would not fit. The measure is
// the product of the two blocks' values, each found alone.
TEST(EngineChoice, ADenseBlockBesideALargeSparseOneIsMixed) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> p(0.8, 0.999);
    std::vector<test::Edge> dense, sparse, both;
    for (int u = 1; u <= 18; ++u)
        for (int v = u + 1; v <= 18; ++v) dense.push_back({u, v, p(rng)});
    // The 8 x 8 grid on nodes 18..81: it shares node 18 with the dense block.
    const auto at = [](int r, int c) { return 18 + r * 8 + c; };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            if (c + 1 < 8) sparse.push_back({at(r, c), at(r, c + 1), p(rng)});
            if (r + 1 < 8) sparse.push_back({at(r, c), at(r + 1, c), p(rng)});
        }
    both = dense;
    both.insert(both.end(), sparse.begin(), sparse.end());
    std::vector<test::Edge> grid = sparse;
    for (test::Edge& e : grid) {
        e.u -= 17;
        e.v -= 17;
    }
    const Answer whole = Compute(Ask(test::MakeGraph(81, both), Measure::AllTerminal, Engine::Auto));
    ASSERT_TRUE(whole.plan);
    EXPECT_EQ(whole.engine, Engine::Subset) << whole.plan->reason;
    ASSERT_TRUE(whole.value.has_value()) << whole.plan->reason;
    const Answer k18 = Compute(Ask(test::MakeGraph(18, dense), Measure::AllTerminal, Engine::Subset));
    const Answer mesh = Compute(Ask(test::MakeGraph(64, grid), Measure::AllTerminal, Engine::Frontier));
    ASSERT_TRUE(k18.value && mesh.value);
    EXPECT_NEAR(*whole.value, *k18.value * *mesh.value, 1e-13);
}

// Asked for by name, the recursion's memory is checked before it starts and
// the refusal gives the figure; a block too large for it is an error.
TEST(EngineChoice, TheSubsetRecursionIsRefusedPastTheMemoryBound) {
    Request r = Ask(test::Complete(24, 0.9), Measure::AllTerminal, Engine::Subset);
    r.maxMemoryBytes = std::size_t{64} << 20;
    const Answer a = Compute(r);
    EXPECT_EQ(a.stop, StopReason::MemoryBound);
    ASSERT_TRUE(a.plan);
    EXPECT_TRUE(a.plan->refused);
    EXPECT_NE(a.plan->reason.find("needs 195 MB"), std::string::npos) << a.plan->reason;
    EXPECT_NE(a.plan->reason.find("64 MB"), std::string::npos) << a.plan->reason;
    EXPECT_EQ(a.work.linksSwept, 0u);
    EXPECT_THROW(Compute(Ask(test::Grid(6, 6, 0.9), Measure::AllTerminal, Engine::Subset)), Error);
}

}  // namespace
}  // namespace attainex
