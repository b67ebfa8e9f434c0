/*
 * Checks all-terminal reliability by factoring, both run to the end and stopped early by a
 * threshold. Two oracles are used: BruteAllTerminal supplies the value on small networks, and
 * PlainRun repeats the course of the computation, so that bounds, step counts and decisions can be
 * compared as well. A run splits the network on one edge, into a contracted and a deleted child,
 * and carries the probability of each branch as its weight. Settled branches move a lower and an
 * upper bound towards each other until one of them reaches the threshold. The remaining tests
 * cover ties, time limits, dead edges, disconnected networks, deep recursion and very large
 * records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphops/GraphOperations.h"
#include "model/LargeStack.h"
#include "reliability/factoring/AllTReliabCalculation.h"
#include "reliability/factoring/ThresholdTests.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::BruteAllTerminal;
using test::Describe;
using test::MakeGraph;

// The factoring written the plain way, from the public transformations, with
// fresh records at every step: the oracle for the course of the computation
// (which bounds a run reaches and how many steps it takes). Valid for
// connected networks whose reliabilities lie strictly between 0 and 1.
struct PlainRun {
    // Apart from rounding, the reliability stays between these two bounds: lower gathers the
    // probability of branches known to work, and upper loses the probability of branches known to
    // fail. When no branch is left, they meet.
    double lower = 0.0;
    double upper = 1.0;
    double threshold = 0.0;
    // When this is false neither test below can hold, so every branch is followed and lower ends
    // as the reliability.
    bool bounded = true;
    bool decided = false;
    std::uint64_t steps = 0;

    // A tie decides on both sides: upper equal to the threshold means not reliable, lower equal to
    // it means reliable. At threshold 1 the starting upper of 1 is already enough, whatever the
    // network.
    bool UpperDecides() const { return bounded && !(upper > threshold); }
    bool LowerDecides() const { return bounded && lower >= threshold; }

    void Factor(const Graph& in, double w) {
        // The step is counted before the check, because a sibling still waiting when the run is
        // decided is entered once more and returns here. Counting after the check would give
        // smaller totals than the run being compared.
        ++steps;
        if (decided) return;
        double f = 1.0;
        Graph g;
        ReduceGraph(in, f, g);
        // The reliability of the input is f times that of the reduced graph, so the share (1 - f)
        // of this branch's weight is lost for good. The weight is scaled by f only afterwards; the
        // subtraction needs the old one.
        upper = upper - (1 - f) * w;
        if (UpperDecides()) {
            decided = true;
            return;
        }
        w = w * f;
        const std::uint16_t n = static_cast<std::uint16_t>(NodeCount(g));
        // The last arc in the record belongs to the highest node n, so u is its neighbour and the
        // split is on edge u-n. This needs at least one arc to be left after the reduction.
        const std::uint16_t u = g.FO.back();
        const double p = g.Rel.back();
        Graph gc, gd;
        ContractEdge(g, u, n, gc);
        DeleteEdge(g, u, n, gd);
        const bool connected = IsConnected(gd);
        // If deleting the edge cuts the network, the deleted child has reliability 0 and its whole
        // weight leaves upper. With w = 1 and p = 0.75 upper falls from 1 to 0.75, which settles a
        // threshold of 0.75 as not reliable before the contracted child is looked at.
        if (!connected) upper = upper - (1 - p) * w;
        if (connected || !UpperDecides()) {
            // More than six entries in KAO means more than five nodes, where AllTReliabSmall has
            // no formula and would just return 1. The contracted child goes first; the order
            // matters, since it determines which bounds an early stop leaves behind.
            if (gc.KAO.size() > 6) {
                Factor(gc, w * p);
                if (connected) Factor(gd, (1 - p) * w);
                return;
            }
            // A small contracted child is settled at once: its weight q is divided into q * r for
            // lower and q * (1 - r) taken from upper.
            const double r = AllTReliabSmall(gc);
            const double q = w * p;
            lower = lower + q * r;
            upper = upper - (1 - r) * q;
        }
        if (LowerDecides() || UpperDecides()) {
            decided = true;
            return;
        }
        if (connected) Factor(gd, (1 - p) * w);
    }
};

// maxEdges must be at least maxNodes - 1, or the range for m could turn out empty. With 10 and 15,
// a ten-node network gets 9 to 15 edges, which keeps it within reach of the brute-force oracle.
Graph RandomNet(std::mt19937& rng, int maxNodes, int maxEdges, bool zeroOne) {
    const int n = std::uniform_int_distribution<int>(2, maxNodes)(rng);
    const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, maxEdges))(rng);
    return test::RandomConnected(rng, n, m, 0.02, 0.98, zeroOne);
}

TEST(AllTerminalReliability, MatchesTheOracle) {
    std::mt19937 rng(51001);
    for (int trial = 0; trial < 300; ++trial) {
        const Graph g = RandomNet(rng, 10, 15, trial % 2 == 1);
        SCOPED_TRACE(Describe(g));
        std::uint64_t steps = 0;
        const double r = AllTerminalReliability(g, &steps);
        EXPECT_NEAR(r, BruteAllTerminal(g), 1e-12);
        EXPECT_GE(steps, 1u);
    }
}

TEST(AllTerminalReliability, WorkedNetworks) {
    const struct {
        Graph g;
        double r;
        const char* why;
    } cases[] = {
        {test::Complete(6, 0.9), BruteAllTerminal(test::Complete(6, 0.9)), "K6"},
        {test::Grid(3, 4, 0.9), BruteAllTerminal(test::Grid(3, 4, 0.9)), "3x4 grid"},
        {test::Complete(5, 0.9), 0.9994922424, "K5: one formula after one contraction"},
        {test::DefaultNetwork(0.9), 0.78732, "the default network"},
        {MakeGraph(2, {{1, 2, 0.3}}), 0.3, "two nodes"},
        {Graph{{0, 0}, {}, {}}, 1.0, "one node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(AllTerminalReliability(c.g), c.r, 1e-10);
    }
}

TEST(RunAllTFactoring, FollowsThePlainFactoringStepForStep) {
    std::mt19937 rng(51002);
    for (int trial = 0; trial < 150; ++trial) {
        const int n = std::uniform_int_distribution<int>(6, 11)(rng);
        // At least n edges on a connected network means at least one cycle, so the input is never
        // a plain tree.
        const int m = std::uniform_int_distribution<int>(n, std::min(n * (n - 1) / 2, 3 * n))(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95);
        const double r = AllTerminalReliability(g);
        // The value r only serves to place the thresholds. Those 1e-6 away force a run to narrow
        // its bounds almost completely, while those 0.05 away can stop it sooner.
        const double thresholds[] = {r - 0.05, r - 1e-6, r + 1e-6, r + 0.05,
                                     std::uniform_real_distribution<double>(0.0, 1.0)(rng)};
        for (double t : thresholds) {
            SCOPED_TRACE(Describe(g) + " threshold " + std::to_string(t));
            PlainRun plain;
            plain.threshold = t;
            plain.Factor(g, 1.0);
            const AllTRun run = RunAllTFactoring(g, t);
            EXPECT_EQ(run.steps, plain.steps);
            EXPECT_EQ(run.decided, plain.decided);
            // The bounds are compared bit for bit, which works only while PlainRun does the same
            // floating-point operations in the same order as the run under test. Regrouping a
            // formula in Factor can break this without changing the mathematics.
            EXPECT_EQ(run.lower, plain.lower);
            EXPECT_EQ(run.upper, plain.upper);
        }
        SCOPED_TRACE(Describe(g) + " to the end");
        PlainRun plain;
        plain.bounded = false;
        plain.Factor(g, 1.0);
        std::uint64_t steps = 0;
        EXPECT_EQ(AllTerminalReliability(g, &steps), plain.lower);
        EXPECT_EQ(steps, plain.steps);
    }
}

TEST(RunAllTFactoring, FollowsThePlainFactoringOnRegularNetworks) {
    const Graph nets[] = {test::Grid(4, 5, 0.9), test::Complete(7, 0.8), test::Grid(3, 7, 0.95),
                          test::CompleteBipartite(3, 5, 0.7), test::Complete(8, 0.9)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        PlainRun plain;
        plain.bounded = false;
        plain.Factor(g, 1.0);
        std::uint64_t steps = 0;
        EXPECT_EQ(AllTerminalReliability(g, &steps), plain.lower);
        EXPECT_EQ(steps, plain.steps);
    }
}

TEST(PorogAllT, VerdictIsWhetherTheReliabilityReachesTheThreshold) {
    std::mt19937 rng(51003);
    for (int trial = 0; trial < 200; ++trial) {
        const Graph g = RandomNet(rng, 10, 15, trial % 3 == 0);
        const double r = BruteAllTerminal(g);
        // The threshold is never r itself, because rounding in the sums could then tip the verdict
        // either way. Thresholds below 0 or above 1 can occur here and still have a definite
        // answer.
        const double thresholds[] = {r - 1e-9, r + 1e-9, r - 0.01, r + 0.01, r - 0.3, r + 0.3};
        for (double t : thresholds) {
            SCOPED_TRACE(Describe(g) + " threshold " + std::to_string(t) + " R " + std::to_string(r));
            const bool reliable = r >= t;
            EXPECT_EQ(PorogAllT(g, t), reliable);
            double lower = -1, upper = -1;
            bool decided = false;
            const bool verdict = PorogAllTLimited(g, 600, upper, t, lower, decided);
            EXPECT_TRUE(decided);
            EXPECT_EQ(verdict, reliable);
            // Sound bounds, and on the side of the threshold that the verdict names.
            EXPECT_LE(lower, r + 1e-12);
            EXPECT_GE(upper, r - 1e-12);
            if (reliable) EXPECT_GE(lower, t);
            else EXPECT_LE(upper, t);
        }
    }
}

TEST(PorogAllT, DecisiveEdgeCases) {
    const Graph certain = test::Complete(6, 1.0);  // R = 1 exactly
    const Graph k6 = test::Complete(6, 0.9);
    const struct {
        Graph g;
        double threshold;
        bool verdict;
        const char* why;
    } cases[] = {
        {certain, 1.0, false, "threshold 1: the upper bound is never above it, even for R = 1"},
        {k6, 1.0, false, "threshold 1"},
        {k6, 1.5, false, "threshold above 1"},
        {k6, 0.0, true, "threshold 0: the lower bound is never below it"},
        {k6, -2.0, true, "negative threshold"},
        {MakeGraph(2, {{1, 2, 0.75}}), 0.75, false, "two nodes, p equal to the threshold: upper falls to it first"},
        {MakeGraph(2, {{1, 2, 0.75}}), 0.7, true, "two nodes, p above the threshold"},
        {MakeGraph(2, {{1, 2, 0.75}}), 0.8, false, "two nodes, p below the threshold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PorogAllT(c.g, c.threshold), c.verdict);
        double lower = -1, upper = -1;
        bool decided = false;
        EXPECT_EQ(PorogAllTLimited(c.g, 600, upper, c.threshold, lower, decided), c.verdict);
        EXPECT_TRUE(decided);
    }
    // The two-node case settles within its one step.
    EXPECT_EQ(RunAllTFactoring(MakeGraph(2, {{1, 2, 0.75}}), 0.7).steps, 1u);
}

TEST(PorogAllTLimited, TimeLimitZeroGivesTheInitialBounds) {
    const Graph nets[] = {test::Grid(5, 6, 0.9), MakeGraph(2, {{1, 2, 0.5}}), test::Complete(8, 0.9)};
    for (const Graph& g : nets) {
        double lower = -1, upper = -1;
        // Starts as true, so that false afterwards proves the call wrote it. The returned verdict
        // is ignored, since nothing has been decided.
        bool decided = true;
        PorogAllTLimited(g, 0, upper, 0.5, lower, decided);
        EXPECT_EQ(lower, 0.0);
        EXPECT_EQ(upper, 1.0);
        EXPECT_FALSE(decided);
    }
    const AllTRun run = RunAllTFactoring(test::Complete(8, 0.9), 0.5, std::chrono::steady_clock::now());
    EXPECT_EQ(run.steps, 1u);  // the first step returns at its entry
    EXPECT_FALSE(run.decided);
}

TEST(PorogAllT, DeadNodeOfDegreeTwoIsAZeroBranch) {
    // K4 with 1-2 and 1-3 never working and 1-4 at 0.5: node 1 hangs on 1-4.
    const Graph g = MakeGraph(4, {{1, 2, 0.0}, {1, 3, 0.0}, {1, 4, 0.5}, {2, 3, 0.9}, {2, 4, 0.9}, {3, 4, 0.9}});
    const double r = AllTerminalReliability(g);
    // Node 1 hangs on one edge at 0.5, and the other three nodes form a triangle at 0.9: 0.5 *
    // 0.972 = 0.486.
    EXPECT_NEAR(r, 0.486, 1e-12);
    EXPECT_NEAR(r, BruteAllTerminal(g), 1e-12);
    EXPECT_FALSE(PorogAllT(g, 0.6));
    EXPECT_TRUE(PorogAllT(g, 0.4));

    // Node 8 joined to all of K7 by edges that never work: the deletions of
    // them are factored (node 8 at degree 7, 6, 5, 4, 3), each contraction
    // over one has weight 0 and is settled at its entry (five steps), and at
    // degree two the reduction settles the rest (one step).
    std::vector<test::Edge> edges;
    for (int i = 1; i <= 7; ++i)
        for (int j = i + 1; j <= 7; ++j) edges.push_back({i, j, 0.9});
    for (int i = 1; i <= 7; ++i) edges.push_back({i, 8, 0.0});
    const Graph dead = MakeGraph(8, edges);
    std::uint64_t steps = 0;
    EXPECT_EQ(AllTerminalReliability(dead, &steps), 0.0);
    EXPECT_EQ(steps, 11u);
    const AllTRun run = RunAllTFactoring(dead, 0.5);
    EXPECT_TRUE(run.decided);
    EXPECT_FALSE(run.verdict);
    // Each deletion of a dead edge passes on the full weight 1, so upper stays at 1 until the last
    // reduction takes all of it away. That is why it ends at exactly 0 and not merely below 0.5.
    EXPECT_EQ(run.upper, 0.0);
}

TEST(PorogAllT, DisconnectedNetworksHaveReliabilityZero) {
    std::vector<test::Edge> k6;
    for (int i = 1; i <= 6; ++i)
        for (int j = i + 1; j <= 6; ++j) k6.push_back({i, j, 0.9});
    std::vector<test::Edge> k6Plus78 = k6;
    k6Plus78.push_back({7, 8, 0.9});
    std::vector<test::Edge> shifted;  // K6 on nodes 2..7, node 1 alone
    for (const test::Edge& e : k6) shifted.push_back({e.u + 1, e.v + 1, e.p});
    std::vector<test::Edge> twoK6 = k6;
    for (const test::Edge& e : k6) twoK6.push_back({e.u + 6, e.v + 6, e.p});
    const struct {
        Graph g;
        const char* why;
    } cases[] = {
        {MakeGraph(8, k6Plus78), "K6 and a separate edge 7-8"},
        {MakeGraph(7, k6), "K6 and node 7 without arcs (the highest node)"},
        {MakeGraph(7, shifted), "node 1 without arcs"},
        {MakeGraph(12, twoK6), "two separate K6"},
        {MakeGraph(4, {{1, 2, 0.9}, {3, 4, 0.9}}), "two separate edges"},
        {Graph{{0, 0, 0}, {}, {}}, "two nodes, no edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(AllTerminalReliability(c.g), 0.0);
        EXPECT_FALSE(PorogAllT(c.g, 0.1));
        EXPECT_TRUE(PorogAllT(c.g, 0.0));
        double lower = -1, upper = -1;
        bool decided = false;
        EXPECT_FALSE(PorogAllTLimited(c.g, 600, upper, 1e-6, lower, decided));
        EXPECT_TRUE(decided);
        EXPECT_EQ(lower, 0.0);
        // The run may stop as soon as upper is down to the threshold, so upper need not reach 0.
        EXPECT_GE(upper, 0.0);
        EXPECT_LE(upper, 1e-6);
    }
}

// A star is factored one leaf per level: the deleted child loses its leaf and
// is dropped, the contracted child is the star with one leaf fewer.
Graph Star(int leaves, double p) {
    std::vector<test::Edge> edges;
    for (int i = 2; i <= leaves + 1; ++i) edges.push_back({1, i, p});
    return MakeGraph(leaves + 1, edges);
}

TEST(PorogAllT, DeepRecursionDoesNotUseTheCallersStack) {
    // Three hubs joined to every leaf: each level contracts one leaf into a
    // hub and still has the deleted child to visit afterwards, so the levels
    // stack up. The caller runs on a 64 KiB stack, far too small for them.
    const Graph net = test::CompleteBipartite(3, 2000, 1.0);
    double r = 0.0;
    // The lambda writes r by reference, and starting from 0 makes the result 1 proof that it ran.
    RunWithLargeStack([&] { r = AllTerminalReliability(net); }, 64 * 1024);
    EXPECT_EQ(r, 1.0);
}

TEST(PorogAllT, LargestRecordsTheNetworksCanHold) {
    // The hub and its leaves make 32768 nodes, with two arcs for each edge. One more leaf would
    // bring 65536 arcs, the first count that sixteen bits cannot hold.
    const Graph star = Star(32767, 0.9);  // 65534 arcs
    const AllTRun run = RunAllTFactoring(star, 0.5);
    EXPECT_TRUE(run.decided);
    EXPECT_FALSE(run.verdict);  // R = 0.9^32767
    EXPECT_LE(run.upper, 0.5);
    // Each level cuts off one leaf and multiplies upper by 0.9, so it passes 0.5 at the seventh:
    // 0.9^6 = 0.531, 0.9^7 = 0.478. A much lower value would mean that the run went on after it
    // was decided.
    EXPECT_GT(run.upper, 0.4);
}

}  // namespace
}  // namespace attainex
