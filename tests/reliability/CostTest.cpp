#include "reliability/Cost.h"
#include "reliability/frontier/Plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reliability/Engine.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

struct ForecastCase {
    std::string name;
    Graph g;
};

std::vector<ForecastCase> ForecastCases() {
    std::vector<ForecastCase> cases;
    for (int w = 4; w <= 8; ++w) cases.push_back({"grid " + std::to_string(w), test::Grid(w, w, 0.9)});
    for (int n = 6; n <= 9; ++n) cases.push_back({"K" + std::to_string(n), test::Complete(n, 0.9)});
    std::mt19937 rng(20261217);  // fixed seed: a failure replays
    for (const auto& [n, m] : {std::pair{14, 28}, std::pair{18, 34}, std::pair{22, 40}, std::pair{12, 30}})
        cases.push_back({"random " + std::to_string(n) + "/" + std::to_string(m), test::RandomConnected(rng, n, m, 0.8, 0.99)});
    cases.push_back({"ladder 12", test::Ladder(12, 0.9)});
    return cases;
}

// The trial cut off early, after layers of 60 states, so that the peak is
// extrapolated; its time is long enough never to end it.
ForecastLimits ShortTrial() {
    ForecastLimits limits;
    limits.maxMemoryBytes = std::size_t{1} << 30;
    limits.trialStates = 60;
    limits.trialTime = std::chrono::milliseconds(20000);
    return limits;
}

TEST(CostForecast, PeakStatesWithinAFewTimesTheSweeps) {
    // Nodes that may fail add the states in which they failed: the residual
    // measure's states are the joinings of every subset of the open nodes,
    // several times those of perfect nodes. The smaller networks the peak is
    // grown from once swept their nodes as perfect, and the forecast of a 12 x
    // 12 grid's residual sweep fell 20 times short.
    enum Kind { All, Pairs, PairsFailing, ResidualFailing };
    const auto kindName = [](Kind k) {
        return k == All            ? ", all-terminal"
               : k == Pairs        ? ", mean pairwise"
               : k == PairsFailing ? ", mean pairwise, nodes 0.9"
                                   : ", residual, nodes 0.9";
    };
    for (const ForecastCase& c : ForecastCases()) {
        for (const Kind kind : {All, Pairs, PairsFailing, ResidualFailing}) {
            const std::vector<double> nodeRel(NodeCount(c.g), 0.9);
            // The moment sweeps of the larger networks with failing nodes take
            // long under the sanitizers.
            if (kind == PairsFailing && c.g.FO.size() > 2 * 40) continue;
            SCOPED_TRACE(c.name + kindName(kind));
            const FrontierPlan plan = kind == All              ? PrepareAllTerminal(c.g)
                                      : kind == Pairs          ? PreparePairwise(c.g)
                                      : kind == PairsFailing   ? PreparePairwise(c.g, nodeRel)
                                                               : PrepareResidual(c.g, nodeRel);
            const FrontierResult actual = SweepPlan(plan, {});
            const SweepForecast cut = ForecastSweep(plan, ShortTrial());
            const double peak = static_cast<double>(actual.peakStates);
            if (peak > 60.0) {
                EXPECT_FALSE(cut.measured);
            }
            // Where nodes may fail the smaller copies of an irregular network
            // grow less evenly (a random network's fell 3.5 times short).
            const double within = kind == All || kind == Pairs ? 3.0 : 4.0;
            EXPECT_LE(cut.peakStates, within * peak);
            EXPECT_GE(cut.peakStates, peak / within);
            EXPECT_GT(cut.peakBytes, 0.0);
            // A trial that sweeps everything gives the sweep's own peak (its
            // time long enough for a slow build, under the sanitizers).
            ForecastLimits unhurried;
            unhurried.trialTime = std::chrono::milliseconds(20000);
            const SweepForecast whole = ForecastSweep(plan, unhurried);
            EXPECT_TRUE(whole.measured);
            EXPECT_EQ(whole.peakStates, peak);
        }
    }
}

// A task whose trial stopped is grown from the peaks of smaller networks,
// which may be those of a wider task: the growth across a negative number
// of open nodes once wrapped around, and the forecast said "more states than
// can be counted" for a block of five nodes.
TEST(CostForecast, LayersPastATrialFromTheSmallerNetworksPeaks) {
    const std::vector<std::size_t> width{1, 2, 3, 4, 5, 4, 3, 2};
    const std::vector<std::pair<std::size_t, double>> peaks{{7, 130.0}, {8, 400.0}, {9, 1250.0}};
    struct Case {
        std::size_t taskWidth;
        double least, most;  // the peak forecast
    };
    for (const Case c : {Case{5, 1.0, 130.0}, Case{12, 1250.0, 1e6}}) {
        SCOPED_TRACE(c.taskWidth);
        const std::vector<double> states = LayersPast({1, 2}, width, c.taskWidth, peaks);
        ASSERT_EQ(states.size(), width.size());
        EXPECT_EQ(states[1], 2.0);  // the trial's own
        const double peak = *std::max_element(states.begin(), states.end());
        EXPECT_GE(peak, c.least);
        EXPECT_LE(peak, c.most);
    }
}

// The states the bounded sweep keeps within a memory bound, forecast as the
// sweep sizes them: where nodes may fail a state makes up to five outcomes
// at a link (two failing nodes opening at once, as at a grid's first link),
// and the sweep keeps room for them, so it keeps fewer states than where
// every node works; the forecast keeps within twice the sweep's own count
// either way, and does not count on two outcomes where there are five.
TEST(CostForecast, TheBoundedSweepsStatesAsItCountsThem) {
    const Graph g = test::Grid(10, 10, 0.9);
    const std::vector<double> nodeRel(100, 0.95);
    struct Case {
        const char* name;
        FrontierPlan plan;
    };
    const Case cases[] = {{"all-terminal", PrepareAllTerminal(g)},
                          {"mean pairwise", PreparePairwise(g)},
                          {"residual, nodes that may fail", PrepareResidual(g, nodeRel)},
                          {"mean pairwise, nodes that may fail", PreparePairwise(g, nodeRel)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForecastLimits limits;
        limits.maxMemoryBytes = std::size_t{1} << 20;
        limits.threads = 2;
        const SweepForecast f = ForecastSweep(c.plan, limits);
        FrontierOptions o;
        o.bounded = true;
        o.maxMemoryBytes = limits.maxMemoryBytes;
        o.threads = limits.threads;
        const FrontierResult r = SweepPlan(c.plan, o);
        ASSERT_GT(r.statesSetAside, 0u);  // the bound binds
        const double kept = static_cast<double>(r.peakStates);
        EXPECT_LE(f.boundedStates, 2.0 * kept);
        EXPECT_GE(f.boundedStates, kept / 2.0);
    }
}

// A tree leaves nothing to sweep for the all-terminal measure, and the
// pairwise plan's blocks are single links.
TEST(CostForecast, ATreeCostsNothingToSpeakOf) {
    const Graph tree = test::Path(30, 0.9);
    const SweepForecast all = ForecastSweep(PrepareAllTerminal(tree), ShortTrial());
    EXPECT_TRUE(all.measured);
    EXPECT_EQ(all.peakStates, 0.0);
    const SweepForecast pairs = ForecastSweep(PreparePairwise(tree), ShortTrial());
    EXPECT_TRUE(pairs.measured);
    EXPECT_LE(pairs.peakStates, 2.0);
}

TEST(CostForecast, TheFactoringIsTinyOnlyOnFewLinks) {
    EXPECT_TRUE(FactoringIsTiny(test::Complete(5, 0.9), PrepareAllTerminal(test::Complete(5, 0.9))));
    EXPECT_FALSE(FactoringIsTiny(test::Grid(6, 6, 0.9), PrepareAllTerminal(test::Grid(6, 6, 0.9))));
    EXPECT_TRUE(FactoringIsTiny(test::Cycle(8, 0.9), PreparePairwise(test::Cycle(8, 0.9))));
    EXPECT_FALSE(FactoringIsTiny(test::Grid(5, 5, 0.9), PreparePairwise(test::Grid(5, 5, 0.9))));
}

TEST(CostForecast, TextsForMessages) {
    EXPECT_EQ(BytesText(512), "512 bytes");
    EXPECT_EQ(BytesText(500.0 * 1024 * 1024), "500 MB");
    EXPECT_EQ(BytesText(9.1 * 1024 * 1024 * 1024), "9.1 GB");
    EXPECT_EQ(CountText(120e6), "120 million");
    EXPECT_EQ(CountText(35357670), "35 million");
    EXPECT_EQ(CountText(4862), "4862");
    // A forecast past every number is said in words, not as a wrapped integer.
    EXPECT_EQ(BytesText(std::numeric_limits<double>::infinity()), "more than can be counted");
    EXPECT_EQ(CountText(std::numeric_limits<double>::quiet_NaN()), "an unknown number of");
    // Finite but past a 64-bit integer (a dense network's forecast): in powers of ten.
    EXPECT_EQ(BytesText(3e40), "2.7e+25 PB");
    EXPECT_EQ(CountText(6.1e30), "6.1e+21 billion");
}

Request Ask(const Graph& g, Measure measure, Engine engine, std::size_t bytes = 0) {
    Request r;
    r.network = g;
    r.measure = measure;
    r.engine = engine;
    r.maxMemoryBytes = bytes;
    return r;
}

// Where the forecast fits the exact sweep in the memory bound, the automatic
// choice runs it and answers with the exact value; where it does not, the
// bounded sweep answers with bounds that hold the value.
TEST(EngineChoice, AutoRunsTheExactSweepWhereTheForecastFitsIt) {
    struct Case {
        std::string name;
        Graph g;
        Measure measure;
        std::size_t bytes;
        Engine expected;
    };
    std::mt19937 rng(7);
    const Case cases[] = {
        {"grid 4, all", test::Grid(4, 4, 0.9), Measure::AllTerminal, 0, Engine::Frontier},
        {"K6, pairs", test::Complete(6, 0.8), Measure::MeanPairwise, 0, Engine::Frontier},
        {"random, all", test::RandomConnected(rng, 9, 16, 0.5, 0.95), Measure::AllTerminal, 0, Engine::Frontier},
        {"grid 9, all, 256 KB", test::Grid(9, 9, 0.9), Measure::AllTerminal, 256 * 1024, Engine::Bounded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = Compute(Ask(c.g, c.measure, Engine::Auto, c.bytes));
        ASSERT_TRUE(a.plan.has_value());
        EXPECT_EQ(a.plan->chosen, c.expected) << a.plan->reason;
        EXPECT_FALSE(a.plan->refused);
        EXPECT_EQ(a.stop, StopReason::Finished);
        // A second engine: the factoring, or on the grid, too large for it,
        // the exact sweep without a memory bound.
        const double oracle = c.expected == Engine::Frontier
                                  ? Compute(Ask(c.g, c.measure, Engine::Factoring)).value.value()
                                  : ExactValue(SweepPlan(PrepareAllTerminal(c.g), {}));
        if (c.expected == Engine::Frontier) {
            ASSERT_TRUE(a.value.has_value());
            EXPECT_NEAR(*a.value, oracle, 1e-12);
        }
        EXPECT_LE(a.lower, oracle + 1e-12);
        EXPECT_GE(a.upper, oracle - 1e-12);
        // Every candidate is listed once, the chosen one fitting.
        bool chosenFits = false;
        for (const EngineCandidate& e : a.plan->candidates)
            if (e.engine == c.expected) chosenFits = e.fits;
        EXPECT_TRUE(chosenFits);
    }
}

// An exact run whose forecast is far over the memory bound is refused before
// it sweeps a link; one near the bound runs, and the memory bound stops it.
TEST(EngineChoice, AnExactRunFarOverTheBoundIsRefusedBeforeItStarts) {
    const Graph g = test::Grid(10, 10, 0.9);  // about 17 thousand states, some MB
    for (const Measure m : {Measure::AllTerminal, Measure::MeanPairwise, Measure::EachPair}) {
        SCOPED_TRACE(std::string(NameOf(m)));
        const Answer a = Compute(Ask(g, m, Engine::Frontier, 64 * 1024));
        ASSERT_TRUE(a.plan.has_value());
        EXPECT_TRUE(a.plan->refused);
        EXPECT_NE(a.plan->reason.find("the exact sweep needs about"), std::string::npos) << a.plan->reason;
        EXPECT_NE(a.plan->reason.find("memory bound is 64 KB"), std::string::npos) << a.plan->reason;
        EXPECT_EQ(a.stop, StopReason::MemoryBound);
        EXPECT_EQ(a.work.linksSwept, 0u);
        EXPECT_FALSE(a.value.has_value());
        EXPECT_EQ(a.lower, 0.0);
        EXPECT_EQ(a.upper, 1.0);
    }
    // The bounded engine is never refused: it answers within the bound.
    const Answer bounded = Compute(Ask(g, Measure::AllTerminal, Engine::Bounded, 1 << 20));
    EXPECT_FALSE(bounded.plan->refused);
    EXPECT_EQ(bounded.stop, StopReason::Finished);
    // Just under what the sweep takes: the run starts, and the memory bound
    // ends it. (The bound is the sweep's own peak, not a forecast, whose
    // trials a slow build or a loaded machine cuts short; a forecast within
    // twice the peak is not refused there.)
    const std::size_t peak = FrontierAllTerminal(g).peakBytes;
    const Answer near = Compute(Ask(g, Measure::AllTerminal, Engine::Frontier, 2 * peak / 3));
    EXPECT_FALSE(near.plan->refused);
    EXPECT_EQ(near.stop, StopReason::MemoryBound);
    EXPECT_GT(near.work.linksSwept, 0u);
}

}  // namespace
}  // namespace attainex
