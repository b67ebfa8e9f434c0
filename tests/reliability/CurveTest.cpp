/*
 * Checks the curves of three reliability measures as a function of one link reliability p, and the
 * search for the p at which a curve attains a threshold. Curve() sends each measure to its library
 * function, so that one test body serves them all. BruteAt() rebuilds the same network with p
 * written into its links and enumerates it, which gives a value independent of the sweeps. The
 * reach tests put the p they found back into the curve, and the last two tests go through
 * ComputeCurve, checking the engine chosen, the reach and cancellation. Random networks come from
 * fixed seeds, so a failure repeats.
 */
#include "reliability/Curve.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/Engine.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/subset/Subset.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;
using test::Edge;
using test::MakeGraph;

enum class Kind { All, Terminals, Pairs };

// The name goes into SCOPED_TRACE, so a failure inside a shared loop tells which measure it came
// from.
struct KindCase {
    Kind kind;
    const char* name;
};
const KindCase Kinds[] = {{Kind::All, "all-terminal"}, {Kind::Terminals, "k-terminal"}, {Kind::Pairs, "pairwise"}};

// Only the k-terminal measure reads `terminals`; the other two ignore it, so callers may pass the
// same list for every kind. An empty `follows` lets every link take p.
CurveResult Curve(Kind kind, const Graph& g, const std::vector<int>& terminals, const LinkFollows& follows,
                  const std::vector<double>& ps, const FrontierOptions& options = {}) {
    switch (kind) {
    case Kind::All: return AllTerminalCurve(g, follows, ps, options);
    case Kind::Terminals: return KTerminalCurve(test::WithTerminals(g, terminals), follows, ps, options);
    // Leaves the switch for the return below it, so the function ends in a return on every path.
    case Kind::Pairs: break;
    }
    return MeanPairwiseCurve(g, follows, ps, options);
}

// The measure by enumeration with the following links at p, a link that
// follows as k parallel links unmerged into k links at p.
double BruteAt(Kind kind, const Graph& g, const std::vector<int>& terminals, const LinkFollows& follows, double p) {
    std::vector<Edge> links;
    const std::vector<SweepEdge> of = frontier::LinksOf(g);
    for (std::size_t i = 0; i < of.size(); ++i) {
        // An entry of 0 still gives one copy, which keeps its own reliability; an entry k above 0
        // gives k copies at p. With k = 3 and p = 0.5 the three copies together work with
        // probability 1 - 0.5^3 = 0.875.
        const int copies = follows.empty() ? 1 : std::max<int>(follows[i], 1);
        for (int c = 0; c < copies; ++c)
            links.push_back({static_cast<int>(of[i].u) + 1, static_cast<int>(of[i].v) + 1,
                             follows.empty() || follows[i] ? p : of[i].p});
    }
    const Graph h = MakeGraph(static_cast<int>(NodeCount(g)), links);
    switch (kind) {
    case Kind::All: return test::BruteAllTerminal(h);
    case Kind::Terminals: return test::BruteKTerminal(test::WithTerminals(h, terminals));
    case Kind::Pairs: break;
    }
    return test::BruteMeanPairwise(h);
}

// Random networks of up to 8 nodes and 12 links, the curve at 0, 1 and
// three random p, by the lane sweeps or through `options`.
void ExpectMatchesBruteForceAtRandomP(const FrontierOptions& options) {
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        // Seeded anew for each measure, so all three are tried on the same networks and the same
        // values of p.
        std::mt19937 rng(1216);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int trial = 0; trial < 40; ++trial) {
            const int n = 2 + trial % 7;
            // At least n - 1 links, which a connected network needs, and no more than a simple
            // graph holds: n = 2 gives exactly 1, n = 8 between 7 and 12. The cap also keeps the
            // enumeration short, as merged links add at most 3 more.
            const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 12))(rng);
            const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 3 == 0);
            SCOPED_TRACE(Describe(g));
            // Some links keep their own reliability, and up to two stand for
            // two or three parallel links; on every fourth network all follow.
            LinkFollows follows;
            if (trial % 4 != 0) {
                for (int i = 0; i < m; ++i) follows.push_back(unit(rng) < 0.7 ? 1 : 0);
                // Writes a 2 and then a 3 at random places. The second may land on the first,
                // leaving one merged link, and either may turn a link that kept its own
                // reliability into one that follows.
                for (int merged = 0; merged < 2; ++merged)
                    follows[std::uniform_int_distribution<int>(0, m - 1)(rng)] = 2 + merged;
            }
            const std::vector<int> terminals = {1, n};
            std::vector<double> ps = {0.0, unit(rng), unit(rng), unit(rng), 1.0};
            const CurveResult r = Curve(k.kind, g, terminals, follows, ps, options);
            ASSERT_EQ(r.values.size(), ps.size());
            for (std::size_t i = 0; i < ps.size(); ++i)
                EXPECT_NEAR(r.values[i], BruteAt(k.kind, g, terminals, follows, ps[i]), 1e-12) << "p = " << ps[i];
        }
    }
}

TEST(Curve, MatchesBruteForceAtRandomP) { ExpectMatchesBruteForceAtRandomP({}); }

// Every block by the recursion over vertex subsets, one value of p at a time.
TEST(Curve, BySubsetsMatchesBruteForceAtRandomP) {
    FrontierOptions o;
    subset::UseFor(o);
    ExpectMatchesBruteForceAtRandomP(o);
}

TEST(Curve, ManyPointsAgreeWithOnePointAtATime) {
    const Graph g = test::Grid(4, 4, 0.9);
    const std::vector<double> ps = EvenlySpaced(101);
    ASSERT_EQ(ps.size(), 101u);
    EXPECT_EQ(ps.front(), 0.0);
    EXPECT_EQ(ps.back(), 1.0);
    EXPECT_DOUBLE_EQ(ps[50], 0.5);
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        const CurveResult all = Curve(k.kind, g, {1, 16}, {}, ps);
        ASSERT_EQ(all.values.size(), ps.size());
        // Every seventh point is enough to compare the batch with single evaluations; the order
        // check below covers all the points.
        for (std::size_t i = 0; i < ps.size(); i += 7)
            EXPECT_NEAR(all.values[i], Curve(k.kind, g, {1, 16}, {}, {ps[i]}).values[0], 1e-13);
        // More reliable links can't lower any of these measures, so the curve must not fall; 1e-15
        // allows for rounding.
        for (std::size_t i = 1; i < ps.size(); ++i) EXPECT_GE(all.values[i], all.values[i - 1] - 1e-15);
        EXPECT_EQ(all.values.back(), 1.0);
    }
    // A connected network at p = 0 joins nothing.
    EXPECT_EQ(Curve(Kind::All, g, {}, {}, {0.0}).values[0], 0.0);
}

TEST(Curve, ReachIsTheSmallestPThatAttainsTheThreshold) {
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(99);
        for (int trial = 0; trial < 12; ++trial) {
            const int n = 3 + trial % 5;
            const Graph g = test::RandomConnected(rng, n, std::min(n * (n - 1) / 2, n + 2), 0.5, 0.99);
            SCOPED_TRACE(Describe(g));
            // Both forms mean that every link follows p once. The curve therefore climbs from 0 at
            // p = 0 to 1 at p = 1, and each threshold, from 0.2 to 0.86, is reached in between.
            const LinkFollows follows = trial % 2 ? LinkFollows{} : LinkFollows(n + 2, 1);
            const auto at = [&](double p) { return Curve(k.kind, g, {1, n}, follows, {p}).values[0]; };
            const double threshold = 0.2 + 0.06 * trial;
            const ReachResult reach =
                FindReach(threshold, [&](const std::vector<double>& ps) { return Curve(k.kind, g, {1, n}, follows, ps); });
            ASSERT_TRUE(reach.exact);
            ASSERT_EQ(reach.kind, ReachKind::Reached);
            EXPECT_NEAR(at(reach.p), threshold, 1e-9);
            // The returned p must itself attain the threshold, not just come near it; with the
            // next check, 1e-11 lower, this pins it as the smallest such p.
            EXPECT_GE(at(reach.p), threshold);
            EXPECT_LT(at(reach.p - 1e-11), threshold);
        }
    }
}

TEST(Curve, ReachAtTheEnds) {
    const Graph g = test::Cycle(5, 0.9);
    const auto measureAt = [&](const std::vector<double>& ps) { return AllTerminalCurve(g, {}, ps); };
    struct Case {
        double threshold;
        ReachKind kind;
        // NAN marks a case with no p to compare.
        double p;
        const char* why;
    };
    const Case cases[] = {
        {0.0, ReachKind::Reached, 0.0, "attained at p = 0"},
        {1.0, ReachKind::OnlyAtOne, 1.0, "certainty needs perfect links"},
        {1.5, ReachKind::Unreachable, NAN, "beyond any probability"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ReachResult r = FindReach(c.threshold, measureAt);
        EXPECT_EQ(r.kind, c.kind);
        // NaN is unequal even to itself, so an equality check on it would fail.
        if (!std::isnan(c.p)) {
            EXPECT_EQ(r.p, c.p);
        }
    }
    // Links that keep their own reliability can put the threshold out of reach.
    const Graph path = test::Path(3, 0.5);
    // The first link follows p and the second stays at 0.5, so the path works with probability 0.5
    // p, at most 0.5 and below the threshold 0.6.
    const ReachResult capped =
        FindReach(0.6, [&](const std::vector<double>& ps) { return AllTerminalCurve(path, {1, 0}, ps); });
    EXPECT_EQ(capped.kind, ReachKind::Unreachable);
}

TEST(Curve, ThroughTheEntryPoint) {
    Request request;
    request.network = test::Grid(3, 3, 0.8);
    request.measure = Measure::MeanPairwise;
    request.threshold = 0.9;
    const CurveAnswer answer = ComputeCurve(request, EvenlySpaced(11));
    ASSERT_EQ(answer.points.size(), 11u);
    EXPECT_EQ(answer.points[10].p, 1.0);
    EXPECT_EQ(answer.points[10].value, 1.0);
    ASSERT_TRUE(answer.reach.has_value());
    EXPECT_EQ(*answer.reach, ReachKind::Reached);
    EXPECT_NEAR(MeanPairwiseCurve(request.network, {}, {answer.reachP}).values[0], 0.9, 1e-9);
    std::atomic<bool> cancel{true};
    // The flag is already set when the call begins, so the answer must hold neither points nor a
    // reach. The request keeps a pointer to it, so `cancel` has to outlive the call.
    request.cancel = &cancel;
    const CurveAnswer stopped = ComputeCurve(request, EvenlySpaced(11));
    EXPECT_EQ(stopped.stop, StopReason::Cancelled);
    EXPECT_TRUE(stopped.points.empty());
    EXPECT_FALSE(stopped.reach.has_value());
}

// For a dense network the automatic choice takes the recursion, as for the
// value: each point is the value at its p, and the reach is found by it too.
TEST(Curve, DenseNetworksTakeTheSubsetRecursion) {
    Request request;
    request.network = test::Complete(18, 0.9);
    const std::vector<double> ps{0.3, 0.6, 0.95};
    const CurveAnswer answer = ComputeCurve(request, ps);
    EXPECT_EQ(answer.engine, Engine::Subset);
    ASSERT_EQ(answer.points.size(), ps.size());
    for (const CurvePoint& point : answer.points) {
        Request at = request;
        // Builds the network with its links at the point's own p, so that the single-value entry
        // point must agree with the curve there.
        at.network = test::Complete(18, point.p);
        EXPECT_NEAR(point.value, *Compute(at).value, 1e-13) << "p = " << point.p;
    }
    // An engine that gives no exact points, asked for (the window's
    // factoring), leaves the curve to the automatic choice.
    request.engine = Engine::Factoring;
    EXPECT_EQ(ComputeCurve(request, {0.5}).engine, Engine::Subset);
    request.engine = Engine::Auto;
    request.network = test::Complete(10, 0.9);
    request.engine = Engine::Subset;
    request.measure = Measure::MeanPairwise;
    request.threshold = 0.99;
    const CurveAnswer reach = ComputeCurve(request, ps);
    EXPECT_EQ(reach.engine, Engine::Subset);
    ASSERT_TRUE(reach.reach.has_value());
    EXPECT_EQ(*reach.reach, ReachKind::Reached);
    EXPECT_NEAR(MeanPairwiseCurve(request.network, {}, {reach.reachP}).values[0], 0.99, 1e-9);
    // The measure and threshold set above still hold here; the network and the engine change. The
    // 4 x 4 grid is sparse, and the automatic choice goes to the frontier sweep.
    request.network = test::Grid(4, 4, 0.9);
    request.engine = Engine::Auto;
    EXPECT_EQ(ComputeCurve(request, ps).engine, Engine::Frontier);
}

}  // namespace
}  // namespace attainex
