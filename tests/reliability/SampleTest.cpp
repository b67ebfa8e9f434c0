// The sampling engine: the closed form of a draw against a second way of
// computing it, the estimates against exact values (brute force on small
// networks, the sweep on larger ones), their intervals' coverage, the same
// result on any number of threads, and a relative error that stays put as
// failures become rarer.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Plan.h"
#include "reliability/frontier/State.h"
#include "reliability/sample/Sample.h"
#include "reliability/sample/Turnip.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using sample::SumOfExponentialsAtOne;

// Both ways of computing the chance that a sum of exponentials passes 1: the
// closed form where it keeps its digits, uniformization where it would not;
// they agree where both hold, and the simplest cases have their formulas.
TEST(SumOfExponentials, TheClosedFormAndUniformizationAgree) {
    EXPECT_NEAR(SumOfExponentialsAtOne({3.0}).apart, std::exp(-3.0), 1e-16);
    const double a = 5.0, b = 2.0;  // P(S > 1) = (a e^-b - b e^-a) / (a - b)
    EXPECT_NEAR(SumOfExponentialsAtOne({a, b}).apart, (a * std::exp(-b) - b * std::exp(-a)) / (a - b), 1e-15);
    EXPECT_EQ(SumOfExponentialsAtOne({}).joined, 1.0);

    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        // Rates falling by at least `gap` from a top of `top`.
        const double gap = trial < 20 ? 2.0 : 0.05;
        std::vector<double> rates;
        double r = 1.0 + std::uniform_real_distribution<double>(0.0, 3.0)(rng);
        for (int j = 0; j < 3 + trial % 25; ++j) {
            rates.insert(rates.begin(), r);
            r += gap + std::uniform_real_distribution<double>(0.0, 4.0)(rng);
        }
        double condition = 0.0;
        const sample::Draw closed = SumOfExponentialsAtOne(rates, &condition, 0.0);
        const sample::Draw uniform = SumOfExponentialsAtOne(rates, nullptr, 1e12);  // uniformization wherever doubtful
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", condition " << condition);
        if (condition < 1e6 && closed.apart < 0.5) {
            EXPECT_NEAR(uniform.apart, closed.apart, 1e-12 * closed.apart);
        }
        EXPECT_NEAR(uniform.apart + uniform.joined, 1.0, 1e-14);
        EXPECT_GE(uniform.apart, 0.0);
        EXPECT_GE(uniform.joined, 0.0);
    }
}

SampleOptions Draws(std::uint64_t samples, std::uint64_t seed = 7, unsigned threads = 0) {
    SampleOptions o;
    o.samples = samples;
    o.seed = seed;
    o.threads = threads;
    return o;
}

// On small random networks with exact values, 95 % intervals hold the value
// in at least 90 of 100 seeded runs, for each measure; the estimates are
// unbiased, so the mean of the runs is near the value too.
TEST(Sampling, IntervalsCoverTheExactValue) {
    std::mt19937 rng(20270103);
    const Graph g = test::RandomConnected(rng, 7, 11, 0.5, 0.95);
    const kGraph k = test::RandomTerminals(rng, g, 3);
    SCOPED_TRACE(test::Describe(k));
    struct Case {
        const char* name;
        double exact;
        std::function<SampleEstimate(const SampleOptions&)> run;
    };
    const auto planAll = PrepareAllTerminal(g);
    const auto planK = PrepareKTerminal(k);
    const LinkList list = ToLinkList(g);
    const Case cases[] = {
        {"all", test::BruteAllTerminal(g), [&](const SampleOptions& o) { return EstimateReliability(*planAll, o); }},
        {"terminals", test::BruteKTerminal(k), [&](const SampleOptions& o) { return EstimateReliability(*planK, o); }},
        {"pairs", test::BruteMeanPairwise(g), [&](const SampleOptions& o) { return EstimateMeanPairwise(list, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int covered = 0;
        double mean = 0.0;
        for (std::uint64_t seed = 1; seed <= 100; ++seed) {
            const SampleEstimate e = c.run(Draws(400, seed, 2));
            ASSERT_EQ(e.samples, 400u);
            covered += e.low <= c.exact && c.exact <= e.high;
            mean += e.estimate / 100.0;
        }
        EXPECT_GE(covered, 90);
        EXPECT_NEAR(mean, c.exact, 0.01);
    }
}

// The same seed gives the same estimate on any number of threads, and a
// target relative error ends the run at the same draw.
TEST(Sampling, TheSameSeedGivesTheSameResultOnAnyThreads) {
    const Graph g = test::Grid(5, 5, 0.9);
    const auto plan = PrepareAllTerminal(g);
    const LinkList list = ToLinkList(g);
    for (const bool target : {false, true}) {
        SampleOptions o = Draws(target ? 0 : 3000, 11, 1);
        o.relativeError = 0.05;
        const SampleEstimate one = EstimateReliability(*plan, o);
        const SampleEstimate pairsOne = EstimateMeanPairwise(list, o);
        for (const unsigned threads : {2u, 4u}) {
            o.threads = threads;
            const SampleEstimate many = EstimateReliability(*plan, o);
            EXPECT_EQ(many.samples, one.samples);
            EXPECT_EQ(many.estimate, one.estimate);
            EXPECT_EQ(many.halfWidth, one.halfWidth);
            EXPECT_EQ(EstimateMeanPairwise(list, o).estimate, pairsOne.estimate);
        }
        if (target) {
            EXPECT_LE(one.relativeHalfWidth, 0.05);
        }
    }
}

// Permutation draws keep their relative error as the unreliability falls
// from about 1e-3 to 1e-9 (a 4x4 grid, links from 0.98 to 0.99998); the
// exact unreliability comes from the sweep.
TEST(Sampling, TheRelativeErrorStaysAsFailuresBecomeRarer) {
    std::vector<double> relative;
    for (const double q : {2e-2, 2e-3, 2e-4, 2e-5}) {
        const Graph g = test::Grid(4, 4, 1.0 - q);
        const double exact = *FrontierAllTerminal(g).unreliability;
        const SampleEstimate e = EstimateReliability(*PrepareAllTerminal(g), Draws(4000, 3));
        SCOPED_TRACE(::testing::Message() << "q " << q << ", unreliability " << exact);
        EXPECT_EQ(e.method, "permutation");
        EXPECT_NEAR(e.complement, exact, 4.0 * e.halfWidth);
        relative.push_back(e.relativeHalfWidth);
    }
    EXPECT_LT(relative.back(), 2.0 * relative.front());
    EXPECT_LT(relative.back(), 0.2);
}

// A value far below what a squared deviation keeps (a 4x4 grid behind 1,500
// bridges, about 1e-232): its interval still has a width, and holds the value.
TEST(Sampling, TinyValuesKeepTheirInterval) {
    std::vector<test::Edge> edges;
    const Graph grid = test::Grid(4, 4, 0.9);
    for (const test::Edge& e : test::EdgesOf(grid)) edges.push_back(e);
    for (int v = 16; v < 16 + 1500; ++v) edges.push_back({v, v + 1, 0.7});
    const Graph g = test::MakeGraph(16 + 1500, edges);
    const double exact = FrontierAllTerminal(g).value;
    ASSERT_GT(exact, 0.0);
    ASSERT_LT(exact, 1e-200);
    const SampleEstimate e = EstimateReliability(*PrepareAllTerminal(g), Draws(4000, 2));
    EXPECT_GT(e.halfWidth, 0.0);
    EXPECT_LT(e.relativeHalfWidth, 0.05);
    EXPECT_NEAR(e.estimate, exact, 4.0 * e.halfWidth);
}

// Draws that all come out alike (no pair ever apart) show no variance; the
// interval still holds the value, as wide as Wilson's for what none of them
// met, never a point.
TEST(Sampling, DrawsThatAllAgreeStillGiveAnInterval) {
    const Graph g = test::Grid(3, 3, 0.9999);
    const double exact = test::BruteMeanPairwise(g);
    const SampleEstimate e = EstimateMeanPairwise(ToLinkList(g), Draws(200, 3));
    EXPECT_EQ(e.estimate, 1.0);  // no draw fails at this reliability
    EXPECT_GT(e.halfWidth, 0.0);
    EXPECT_LE(e.low, exact);
    EXPECT_GE(e.high, exact);
    EXPECT_NEAR(e.high - e.low, 1.96 * 1.96 / (200 + 1.96 * 1.96), 1e-3);
}

// Through the entry point: the estimate lies within the run's sound bounds,
// it is labelled as an estimate and never as the value, and what is swept
// exactly within the memory answers exactly.
TEST(Sampling, TheEntryPointLabelsTheEstimate) {
    Request rq;
    rq.network = test::Grid(7, 7, 0.95);
    rq.engine = Engine::Sample;
    rq.sampling.samples = 2000;
    rq.threshold = 0.5;
    rq.maxMemoryBytes = 64 << 10;  // the bounded sweep sets states aside: draws complete them
    for (const Measure m : {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise}) {
        rq.measure = m;
        rq.terminals = {1, 25, 49};
        const Answer a = Compute(rq);
        SCOPED_TRACE(NameOf(m));
        EXPECT_EQ(a.engine, Engine::Sample);
        ASSERT_TRUE(a.estimate);
        EXPECT_FALSE(a.value);
        // Only the sound bounds decide, and the estimate verdict is apart.
        EXPECT_EQ(a.decided, a.lower >= *rq.threshold);
        EXPECT_LE(a.lower, a.estimate->low);
        EXPECT_LE(a.estimate->low, a.estimate->estimate);
        EXPECT_LE(a.estimate->estimate, a.estimate->high);
        EXPECT_LE(a.estimate->high, a.upper);
        EXPECT_EQ(a.estimate->samples, 2000u);
        if (m != Measure::MeanPairwise) {
            EXPECT_NE(a.estimate->method.find("stratified"), std::string::npos) << a.estimate->method;
            EXPECT_GT(a.lower, 0.0);
        }
        ASSERT_TRUE(a.estimateVerdict);
        EXPECT_TRUE(*a.estimateVerdict);
    }
    // Small enough for the bounded sweep to keep every state: the value.
    rq.maxMemoryBytes = 0;
    rq.network = test::Grid(4, 5, 0.95);
    rq.measure = Measure::AllTerminal;
    const Answer small = Compute(rq);
    ASSERT_TRUE(small.value);
    EXPECT_NEAR(*small.value, FrontierAllTerminal(rq.network).value, 1e-14);
    rq.network = test::Path(6, 0.9);  // bridges only: the plan's factor is the value
    const Answer path = Compute(rq);
    ASSERT_TRUE(path.value);
    EXPECT_NEAR(*path.value, std::pow(0.9, 5), 1e-15);
    rq.measure = Measure::EachPair;
    EXPECT_THROW(Compute(rq), Error);
}

// Draws that complete the states a bounded sweep set aside (the 8x8 grid
// within 256 KB sets aside 7e-8 of it): unbiased (the exact value within a
// 99.9 % interval over seeds), within the sweep's bounds, and for as many
// draws over ten times surer than the draws of the whole network, which is
// a hundred times fewer draws for the same interval.
TEST(Sampling, CompletingWhatTheSweepSetAside) {
    const Graph g = test::Grid(8, 8, 0.9);
    const double exact = FrontierAllTerminal(g).value;
    const auto plan = PrepareAllTerminal(g);
    const SampleEstimate whole = EstimateReliability(*plan, Draws(4000, 9));
    // 4000 draws completing what a sweep within 256 KB set aside, at 99.9 %.
    const auto completing = [](std::uint64_t seed) {
        SampleOptions o = Draws(4000, seed);
        o.stratifyMemoryBytes = 256 << 10;
        o.confidence = 0.999;
        return o;
    };
    int covered = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const SampleEstimate e = EstimateReliability(*plan, completing(seed));
        ASSERT_EQ(e.method, "stratified");
        EXPECT_GT(e.setAside, 0.0);
        EXPECT_LE(e.lower, e.low);
        EXPECT_LE(e.high, e.upper);
        EXPECT_LE(e.lower, exact);
        EXPECT_GE(e.upper, exact);
        EXPECT_LT(e.halfWidth, whole.halfWidth / 10.0);
        covered += e.low <= exact && exact <= e.high;
    }
    EXPECT_GE(covered, 19);
    // The k-terminal measure's states carry which components must reach the
    // terminals: their completions keep that (four corners and a middle node).
    const kGraph k = test::WithTerminals(g, {1, 8, 57, 64, 30});
    const double exactK = FrontierKTerminal(k).value;
    const auto planK = PrepareKTerminal(k);
    int coveredK = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const SampleEstimate e = EstimateReliability(*planK, completing(seed));
        ASSERT_EQ(e.method, "stratified");
        EXPECT_LE(e.lower, exactK);
        EXPECT_GE(e.upper, exactK);
        coveredK += e.low <= exactK && exactK <= e.high;
    }
    EXPECT_GE(coveredK, 19);
    // The sweep's draws of what it set aside do not depend on the threads either.
    SampleOptions o = Draws(3000, 5, 1);
    o.stratifyMemoryBytes = 256 << 10;
    const SampleEstimate one = EstimateReliability(*plan, o);
    o.threads = 4;
    EXPECT_EQ(EstimateReliability(*plan, o).estimate, one.estimate);
}

// The automatic choice within a time limit, where the exact sweep does not
// fit the memory: the bounded sweep, then draws kept within its bounds, the
// answer the sampling engine's when their interval is the narrower. Without
// a time limit, or where the bounds settle the question, no draw is made.
TEST(Sampling, TheAutomaticChoiceEstimatesWhatTheBoundsLeaveOpen) {
    Request rq;
    rq.network = test::Grid(10, 10, 0.9);
    rq.maxMemoryBytes = 64 << 10;
    rq.timeLimit = std::chrono::seconds(20);
    rq.sampling.samples = 20000;
    const double exactAll = FrontierAllTerminal(rq.network).value;
    const double exactPairs = FrontierMeanPairwise(rq.network).value;
    for (const Measure m : {Measure::AllTerminal, Measure::MeanPairwise}) {
        rq.measure = m;
        SCOPED_TRACE(NameOf(m));
        const double exact = m == Measure::AllTerminal ? exactAll : exactPairs;
        const Answer a = Compute(rq);
        ASSERT_TRUE(a.plan);
        EXPECT_TRUE(a.plan->thenSample);
        EXPECT_FALSE(a.value);
        EXPECT_LE(a.lower, exact);
        EXPECT_GE(a.upper, exact);
        EXPECT_GT(a.work.linksSwept, 0u);  // the bounded sweep ran first
        ASSERT_TRUE(a.estimate);
        EXPECT_EQ(a.engine, Engine::Sample);
        EXPECT_LT(a.estimate->high - a.estimate->low, a.upper - a.lower);
        EXPECT_LE(a.lower, a.estimate->low);
        EXPECT_LE(a.estimate->high, a.upper);
        EXPECT_NEAR(a.estimate->estimate, exact, 4.0 * a.estimate->halfWidth);
    }
    rq.measure = Measure::AllTerminal;
    rq.threshold = 0.99;  // above the upper bound: the bounds settle it
    const Answer settled = Compute(rq);
    EXPECT_TRUE(settled.decided);
    EXPECT_EQ(settled.engine, Engine::Bounded);
    EXPECT_FALSE(settled.estimate);
    rq.threshold.reset();
    rq.timeLimit.reset();
    const Answer unlimited = Compute(rq);
    EXPECT_FALSE(unlimited.plan->thenSample);
    EXPECT_EQ(unlimited.engine, Engine::Bounded);
    EXPECT_FALSE(unlimited.estimate);
}

// Every link's importance from the draws, against the exact sweep's on
// random networks (with pendant links, bridges and links at 0 or 1) and a
// grid: the intervals cover the exact values about as often as their
// confidence says, the estimate keeps the exact ones' order of magnitude, a
// seed gives the same figures on any number of threads, and the automatic
// choice estimates where the exact sweeps do not fit the memory bound.
TEST(Sampling, LinkImportanceFromTheDraws) {
    struct Case {
        Measure measure;
        const char* name;
    };
    std::mt19937 rng(20270103);
    std::vector<Graph> nets = {test::Grid(4, 4, 0.8)};
    for (int i = 0; i < 6; ++i) nets.push_back(test::RandomConnected(rng, 5 + i, 8 + 2 * i, 0.3, 0.95, i % 3 == 0));
    for (const Case c : {Case{Measure::AllTerminal, "all"}, Case{Measure::KTerminal, "terminals"},
                         Case{Measure::MeanPairwise, "pairs"}}) {
        SCOPED_TRACE(c.name);
        int links = 0, covered = 0;
        for (std::size_t k = 0; k < nets.size(); ++k) {
            Request rq;
            rq.network = nets[k];
            rq.measure = c.measure;
            rq.terminals = {1, 3, 5};
            const ImportanceAnswer exact = ComputeImportance(rq);
            rq.engine = Engine::Sample;
            rq.sampling.samples = 20000;
            rq.sampling.seed = 3 + k;
            const ImportanceAnswer drawn = ComputeImportance(rq);
            ASSERT_TRUE(exact.value);
            EXPECT_FALSE(drawn.value);
            ASSERT_TRUE(drawn.estimate);
            EXPECT_EQ(drawn.engine, Engine::Sample);
            EXPECT_NEAR(drawn.estimate->estimate, *exact.value, 4.0 * drawn.estimate->halfWidth + 1e-12);
            ASSERT_EQ(drawn.links.size(), exact.links.size());
            for (std::size_t i = 0; i < exact.links.size(); ++i) {
                const LinkImportance &x = exact.links[i], &d = drawn.links[i];
                EXPECT_EQ(d.u, x.u);
                EXPECT_EQ(d.v, x.v);
                EXPECT_LE(d.birnbaumLow, d.birnbaum);
                EXPECT_LE(d.birnbaum, d.birnbaumHigh);
                EXPECT_NEAR(d.birnbaum, x.birnbaum, 3.0 * (d.birnbaumHigh - d.birnbaumLow) + 1e-12);
                EXPECT_DOUBLE_EQ(d.improvement, (1.0 - d.p) * d.birnbaum);
                ++links;
                covered += d.birnbaumLow <= x.birnbaum + 1e-15 && x.birnbaum <= d.birnbaumHigh + 1e-15;
            }
        }
        EXPECT_GE(covered, 0.9 * links) << covered << " of " << links;
    }
    // The same seed on 1 and 4 threads.
    Request rq;
    rq.network = test::Grid(5, 5, 0.9);
    rq.engine = Engine::Sample;
    rq.sampling.samples = 3000;
    rq.threads = 1;
    const ImportanceAnswer one = ComputeImportance(rq);
    rq.threads = 4;
    const ImportanceAnswer four = ComputeImportance(rq);
    ASSERT_EQ(one.links.size(), four.links.size());
    for (std::size_t i = 0; i < one.links.size(); ++i) {
        EXPECT_EQ(one.links[i].birnbaum, four.links[i].birnbaum);
        EXPECT_EQ(one.links[i].birnbaumHigh, four.links[i].birnbaumHigh);
    }
    // Past the memory bound the automatic choice estimates; asked for
    // exactly, it stops without links.
    rq.engine = Engine::Auto;
    rq.maxMemoryBytes = 16 << 10;
    rq.network = test::Grid(7, 7, 0.9);
    const ImportanceAnswer estimated = ComputeImportance(rq);
    EXPECT_EQ(estimated.engine, Engine::Sample);
    ASSERT_TRUE(estimated.estimate);
    EXPECT_EQ(estimated.links.size(), 84u);
    rq.engine = Engine::Frontier;
    const ImportanceAnswer refused = ComputeImportance(rq);
    EXPECT_EQ(refused.stop, StopReason::MemoryBound);
    EXPECT_TRUE(refused.links.empty());
    // A run stopped before its draws: no links, no estimate.
    std::atomic<bool> cancel{true};
    rq.engine = Engine::Sample;
    rq.cancel = &cancel;
    const ImportanceAnswer cancelled = ComputeImportance(rq);
    EXPECT_EQ(cancelled.stop, StopReason::Cancelled);
    EXPECT_TRUE(cancelled.links.empty());
    EXPECT_FALSE(cancelled.estimate);
}

// With nodes that may fail: the four measures, with each node's chance of
// working as the requests carry it.
struct NodeMeasureCase {
    Measure measure;
    const char* name;
};
constexpr NodeMeasureCase NodeMeasures[] = {{Measure::AllTerminal, "all"},
                                            {Measure::KTerminal, "terminals"},
                                            {Measure::MeanPairwise, "pairs"},
                                            {Measure::Residual, "residual"}};

Request WithNodes(const Graph& g, Measure measure, std::vector<double> nodeRel) {
    Request rq;
    rq.network = g;
    rq.measure = measure;
    rq.terminals = {1, 3, 5};
    rq.nodeReliability = std::move(nodeRel);
    return rq;
}

// Every node and link at 0 or 1: each draw is the one state there is, so
// what each element changes in it is its Birnbaum importance itself. The
// draws' figures are then the exact values (each element failed and
// working, by the exact sweep): on states made to hold a cycle hanging at a
// cut node, a working node joined to nothing (for the residual measure the
// rest is whole only without it) and a failed node between two pieces, and
// on random networks and states.
TEST(Sampling, NodeAndLinkChangesOfASureState) {
    struct Sure {
        Graph g;
        std::vector<double> nodeRel;
    };
    std::vector<Sure> states = {
        {test::MakeGraph(5, {{1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}, {4, 2, 1.0}, {1, 5, 1.0}}), {1, 1, 1, 1, 0}},
        {test::MakeGraph(6, {{1, 2, 1.0}, {2, 3, 1.0}, {3, 5, 1.0}, {4, 1, 0.0}, {6, 2, 1.0}}), {1, 1, 1, 1, 1, 0}},
        {test::MakeGraph(5, {{1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}, {4, 5, 1.0}, {1, 5, 0.0}}), {1, 1, 0, 1, 1}},
    };
    std::mt19937 rng(20270104);
    std::bernoulli_distribution linkWorks(0.7), nodeFails(0.25);
    for (int net = 0; net < 24; ++net) {
        const int n = 5 + net % 5;
        std::vector<test::Edge> edges =
            test::EdgesOf(test::RandomConnected(rng, n, std::min(n * (n - 1) / 2, n + 1 + net % 6)));
        for (test::Edge& e : edges) e.p = linkWorks(rng) ? 1.0 : 0.0;
        std::vector<double> nodeRel(n);
        for (double& r : nodeRel) r = nodeFails(rng) ? 0.0 : 1.0;
        nodeRel[net % n] = 0.0;  // some node fails
        states.push_back({test::MakeGraph(n, edges), nodeRel});
    }
    for (const Sure& state : states)
        for (const NodeMeasureCase& c : NodeMeasures) {
            Request rq = WithNodes(state.g, c.measure, state.nodeRel);
            SCOPED_TRACE(::testing::Message() << c.name << " on " << test::Describe(state.g));
            const ImportanceAnswer exact = ComputeImportance(rq);
            rq.engine = Engine::Sample;
            rq.sampling.samples = 20;
            const ImportanceAnswer drawn = ComputeImportance(rq);
            ASSERT_TRUE(exact.value);
            ASSERT_TRUE(drawn.estimate);
            EXPECT_NEAR(drawn.estimate->estimate, *exact.value, 1e-12);
            ASSERT_EQ(drawn.links.size(), exact.links.size());
            ASSERT_EQ(drawn.nodes.size(), exact.nodes.size());
            for (std::size_t i = 0; i < exact.links.size(); ++i)
                EXPECT_NEAR(drawn.links[i].birnbaum, exact.links[i].birnbaum, 1e-12) << "link " << i + 1;
            for (std::size_t v = 0; v < exact.nodes.size(); ++v)
                EXPECT_NEAR(drawn.nodes[v].birnbaum, exact.nodes[v].birnbaum, 1e-12) << "node " << v + 1;
        }
    // The residual measure: the node joined to nothing loses it all.
    const ImportanceAnswer isolated = ComputeImportance(WithNodes(states[1].g, Measure::Residual, states[1].nodeRel));
    ASSERT_EQ(isolated.nodes.size(), 6u);
    EXPECT_EQ(isolated.nodes[3].birnbaum, -1.0);
}

// Every node's and link's importance from draws of the nodes' states too,
// against the exact values on small random networks, for each measure: the
// intervals cover the exact values about as often as their confidence says,
// the estimates keep near them, the estimate is labelled as one, and a seed
// gives the same figures on any number of threads.
TEST(Sampling, NodeImportanceFromTheDraws) {
    std::mt19937 rng(20270105);
    std::uniform_real_distribution<double> works(0.5, 0.98);
    std::vector<std::pair<Graph, std::vector<double>>> nets;
    for (int i = 0; i < 12; ++i) {
        const int n = 6 + i % 3;
        std::vector<double> nodeRel(n);
        for (double& r : nodeRel) r = works(rng);
        if (i % 2 == 0) nodeRel[i % n] = 1.0;  // a node that never fails still matters
        nets.emplace_back(test::RandomConnected(rng, n, n + 3 + i % 3, 0.4, 0.95, i == 3), std::move(nodeRel));
    }
    for (const NodeMeasureCase& c : NodeMeasures) {
        SCOPED_TRACE(c.name);
        int links = 0, linksCovered = 0, nodes = 0, nodesCovered = 0;
        for (std::size_t k = 0; k < nets.size(); ++k) {
            Request rq = WithNodes(nets[k].first, c.measure, nets[k].second);
            SCOPED_TRACE(test::Describe(rq.network));
            const ImportanceAnswer exact = ComputeImportance(rq);
            rq.engine = Engine::Sample;
            rq.sampling.samples = 20000;
            rq.sampling.seed = 5 + k;
            const ImportanceAnswer drawn = ComputeImportance(rq);
            ASSERT_TRUE(exact.value);
            EXPECT_FALSE(drawn.value);
            ASSERT_TRUE(drawn.estimate);
            EXPECT_EQ(drawn.engine, Engine::Sample);
            EXPECT_EQ(drawn.estimate->samples, 20000u);
            EXPECT_NEAR(drawn.estimate->estimate, *exact.value, 4.0 * drawn.estimate->halfWidth + 1e-12);
            ASSERT_EQ(drawn.links.size(), exact.links.size());
            ASSERT_EQ(drawn.nodes.size(), exact.nodes.size());
            const auto check = [](double x, double estimate, double low, double high, int& count, int& covered) {
                EXPECT_LE(low, estimate);
                EXPECT_LE(estimate, high);
                EXPECT_NEAR(estimate, x, 3.0 * (high - low) + 1e-12);
                ++count;
                covered += low <= x + 1e-15 && x <= high + 1e-15;
            };
            for (std::size_t i = 0; i < exact.links.size(); ++i) {
                const LinkImportance &x = exact.links[i], &d = drawn.links[i];
                EXPECT_EQ(d.u, x.u);
                EXPECT_EQ(d.v, x.v);
                EXPECT_DOUBLE_EQ(d.improvement, (1.0 - d.p) * d.birnbaum);
                check(x.birnbaum, d.birnbaum, d.birnbaumLow, d.birnbaumHigh, links, linksCovered);
            }
            for (std::size_t v = 0; v < exact.nodes.size(); ++v) {
                const NodeImportance &x = exact.nodes[v], &d = drawn.nodes[v];
                EXPECT_EQ(d.node, v + 1);
                EXPECT_EQ(d.r, x.r);
                EXPECT_DOUBLE_EQ(d.improvement, (1.0 - d.r) * d.birnbaum);
                check(x.birnbaum, d.birnbaum, d.birnbaumLow, d.birnbaumHigh, nodes, nodesCovered);
            }
        }
        EXPECT_GE(linksCovered, 0.9 * links) << linksCovered << " of " << links;
        EXPECT_GE(nodesCovered, 0.9 * nodes) << nodesCovered << " of " << nodes;
    }
    // The same seed on 1 and 4 threads.
    Request rq = WithNodes(test::Grid(5, 5, 0.9), Measure::Residual, std::vector<double>(25, 0.95));
    rq.engine = Engine::Sample;
    rq.sampling.samples = 3000;
    rq.threads = 1;
    const ImportanceAnswer one = ComputeImportance(rq);
    rq.threads = 4;
    const ImportanceAnswer four = ComputeImportance(rq);
    ASSERT_EQ(one.nodes.size(), 25u);
    ASSERT_EQ(four.nodes.size(), 25u);
    for (std::size_t v = 0; v < one.nodes.size(); ++v) {
        EXPECT_EQ(one.nodes[v].birnbaum, four.nodes[v].birnbaum);
        EXPECT_EQ(one.nodes[v].birnbaumLow, four.nodes[v].birnbaumLow);
        EXPECT_EQ(one.nodes[v].birnbaumHigh, four.nodes[v].birnbaumHigh);
    }
    ASSERT_EQ(one.links.size(), four.links.size());
    for (std::size_t i = 0; i < one.links.size(); ++i) EXPECT_EQ(one.links[i].birnbaum, four.links[i].birnbaum);
}

// With nodes that may fail, the automatic choice estimates where the exact
// values cannot be had: past the memory bound, and for a network wider than
// any sweep holds and larger than the subset recursion takes.
TEST(Sampling, NodeImportanceBeyondTheExactEngines) {
    struct Case {
        const char* name;
        Graph g;
        std::size_t maxMemoryBytes;
    };
    const Case cases[] = {{"past the memory bound", test::Grid(7, 7, 0.9), 16 << 10},
                          {"too wide", test::Complete(static_cast<int>(frontier::MaxSlots) + 2, 0.9), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = NodeCount(c.g);
        Request rq = WithNodes(c.g, Measure::KTerminal, std::vector<double>(n, 0.99));
        rq.maxMemoryBytes = c.maxMemoryBytes;
        rq.sampling.samples = 2000;
        const ImportanceAnswer estimated = ComputeImportance(rq);
        EXPECT_EQ(estimated.engine, Engine::Sample);
        EXPECT_FALSE(estimated.value);
        ASSERT_TRUE(estimated.estimate);
        EXPECT_EQ(estimated.estimate->samples, 2000u);
        EXPECT_EQ(estimated.stop, StopReason::Finished);
        EXPECT_EQ(estimated.links.size(), c.g.FO.size() / 2);
        ASSERT_EQ(estimated.nodes.size(), n);
        // A terminal matters in every draw that joins the terminals: at least
        // as much as a node that is none.
        EXPECT_GT(estimated.nodes[0].birnbaum, 0.5);
        EXPECT_GE(estimated.nodes[0].birnbaum, estimated.nodes[1].birnbaum);
        EXPECT_LT(estimated.nodes[0].birnbaumLow, estimated.nodes[0].birnbaumHigh);
        // Asked for exactly: past the memory bound no value and no links, and
        // too wide a refusal, by the sweep or by the automatic choice that
        // the bounded sweep's request takes.
        for (const Engine engine : {Engine::Frontier, Engine::Bounded}) {
            rq.engine = engine;
            if (c.maxMemoryBytes == 0) {
                EXPECT_THROW(ComputeImportance(rq), Error);
                continue;
            }
            const ImportanceAnswer refused = ComputeImportance(rq);
            EXPECT_EQ(refused.stop, StopReason::MemoryBound);
            EXPECT_TRUE(refused.links.empty());
            EXPECT_TRUE(refused.nodes.empty());
            EXPECT_FALSE(refused.estimate);
        }
    }
}

}  // namespace
}  // namespace attainex
