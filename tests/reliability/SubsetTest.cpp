// The recursion over vertex subsets, against enumeration of node and link
// states, the frontier sweep, the closed recursion of complete networks and
// exact arithmetic.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "reliability/frontier/Compose.h"
#include "reliability/frontier/Plan.h"
#include "reliability/subset/Subset.h"
#include "support/BruteForce.h"
#include "support/ExactBruteForce.h"
#include "support/SameBits.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using frontier::SweepMeasure;
using test::Describe;

frontier::SweepTask TaskOfGraph(const Graph& g, std::vector<char> terminal = {}) {
    std::vector<SweepEdge> edges;
    for (const test::Edge& e : test::EdgesOf(g))
        edges.push_back({static_cast<std::uint32_t>(e.u - 1), static_cast<std::uint32_t>(e.v - 1), e.p});
    return frontier::TaskOf(NodeCount(g), std::move(edges), std::move(terminal));
}

frontier::TaskBounds Recurse(const frontier::SweepTask& task, SweepMeasure m, const std::vector<double>& weight = {},
                             const std::vector<double>& nodeRel = {}, const FrontierOptions& options = {}) {
    frontier::SweepControl control(options, task.edges.size());
    return subset::SweepTask(task, m, weight, nodeRel, control, options);
}

// What an enumeration of every node and link state gives, node v working
// with nodeRel[v] (all 1 when empty).
struct Brute {
    double all = 0.0, allFails = 0.0;  // every node works and all are joined; the rest
    double terminals = 0.0, terminalsFail = 0.0;
    double weighted = 0.0;             // sum over pairs of w_u w_v P(both work and joined)
    std::vector<double> pairs;         // n * n: both work and are joined
};

Brute Enumerate(const frontier::SweepTask& task, const std::vector<double>& nodeRel, const std::vector<char>& terminal,
                const std::vector<double>& weight) {
    const std::size_t n = task.nodeCount, m = task.edges.size();
    Brute b;
    b.pairs.assign(n * n, 0.0);
    std::vector<std::size_t> parent(n);
    const auto find = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::uint64_t nodes = 0; nodes < (std::uint64_t{1} << n); ++nodes) {
        if (nodeRel.empty() && nodes + 1 != (std::uint64_t{1} << n)) continue;
        double pn = 1.0;
        for (std::size_t v = 0; v < n && !nodeRel.empty(); ++v) pn *= nodes >> v & 1 ? nodeRel[v] : 1.0 - nodeRel[v];
        for (std::uint64_t links = 0; links < (std::uint64_t{1} << m); ++links) {
            double pr = pn;
            std::iota(parent.begin(), parent.end(), 0);
            for (std::size_t i = 0; i < m; ++i) {
                const SweepEdge& e = task.edges[i];
                const bool works = links >> i & 1;
                pr *= works ? e.p : 1.0 - e.p;
                if (works && (nodes >> e.u & 1) && (nodes >> e.v & 1)) parent[find(e.u)] = find(e.v);
            }
            if (pr == 0.0) continue;
            bool all = true, terms = true;
            std::size_t terminalRoot = n;
            for (std::size_t v = 0; v < n; ++v) {
                const bool up = nodes >> v & 1;
                if (!up || find(v) != find(0)) all = false;
                if (terminal[v]) {
                    if (!up) terms = false;
                    else if (terminalRoot == n) terminalRoot = find(v);
                    else if (find(v) != terminalRoot) terms = false;
                }
                for (std::size_t u = 0; u < n; ++u)
                    if (up && (nodes >> u & 1) && find(u) == find(v)) {
                        b.pairs[v * n + u] += pr;
                        if (u < v) b.weighted += pr * weight[u] * weight[v];
                    }
            }
            (all ? b.all : b.allFails) += pr;
            (terms ? b.terminals : b.terminalsFail) += pr;
        }
    }
    return b;
}

// Random networks of up to 6 nodes and 10 links, some nodes perfect, some
// links perfect or dead; every measure and every pair at once.
TEST(SubsetRecursion, MatchesEnumerationOfNodeAndLinkStates) {
    std::mt19937 rng(20290101);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 2 + trial % 5;
        const int most = std::min(n * (n - 1) / 2, 10);
        const int m = std::uniform_int_distribution<int>(n - 1, most)(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 3 == 0);
        const bool nodesFail = trial % 2 == 1;
        std::vector<double> nodeRel;
        if (nodesFail)
            for (int v = 0; v < n; ++v) nodeRel.push_back(unit(rng) < 0.3 ? 1.0 : 0.5 + 0.5 * unit(rng));
        std::vector<char> terminal(n, 0);
        int marked = 0;
        for (int v = 0; v < n; ++v) marked += terminal[v] = unit(rng) < 0.5;
        if (marked < 2) terminal[0] = terminal[n - 1] = 1;
        std::vector<double> weight;
        for (int v = 0; v < n; ++v) weight.push_back(0.5 + 3.0 * unit(rng));
        frontier::SweepTask task = TaskOfGraph(g);
        SCOPED_TRACE(Describe(g) + (nodesFail ? " with failing nodes" : ""));
        const Brute want = Enumerate(task, nodeRel, terminal, weight);

        const frontier::TaskBounds all = Recurse(task, SweepMeasure::AllTerminal, {}, nodeRel);
        ASSERT_TRUE(all.exact);
        EXPECT_NEAR(all.lower, want.all, 1e-13);
        EXPECT_NEAR(all.lost, want.allFails, 1e-13);
        frontier::SweepTask marks = TaskOfGraph(g, terminal);
        const frontier::TaskBounds k = Recurse(marks, SweepMeasure::KTerminal, {}, nodeRel);
        EXPECT_NEAR(k.lower, want.terminals, 1e-13);
        EXPECT_NEAR(k.lost, want.terminalsFail, 1e-13);
        EXPECT_NEAR(Recurse(task, SweepMeasure::Pairwise, weight, nodeRel).lower, want.weighted, 1e-12);
        std::vector<double> pairs;
        FrontierOptions options;
        frontier::SweepControl control(options, 0);
        ASSERT_TRUE(subset::PairsWithin(task, nodeRel, control, options, pairs));
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v)
                if (u != v) {
                    EXPECT_NEAR(pairs[u * n + v], want.pairs[u * n + v], 1e-13) << u << "-" << v;
                }
    }
}

FrontierOptions BySubsets(FrontierOptions o = {}) {
    subset::UseFor(o);
    return o;
}

// Through the plans of the measures: the reductions and the tree of blocks
// first, each block left by the recursion.
TEST(SubsetRecursion, MatchesBruteForceThroughThePlans) {
    std::mt19937 rng(20290102);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 4 + trial % 8;
        const int m = std::min(n * (n - 1) / 2, std::uniform_int_distribution<int>(n - 1, 20)(rng));
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 4 == 0);
        SCOPED_TRACE(Describe(g));
        const FrontierOptions o = BySubsets();
        EXPECT_NEAR(ExactValue(SweepPlan(PrepareAllTerminal(g), o)), test::BruteAllTerminal(g), 1e-12);
        const kGraph k = test::RandomTerminals(rng, g, 2 + trial % 3);
        EXPECT_NEAR(ExactValue(SweepPlan(PrepareKTerminal(k), o)), test::BruteKTerminal(k), 1e-12);
        EXPECT_NEAR(ExactValue(SweepPlan(PreparePairwise(g), o)), test::BruteMeanPairwise(g), 1e-12);
        const FrontierResult each = SweepPlan(PreparePairwise(g), o, true);
        const auto want = test::BrutePairReliabilities(g);
        std::size_t at = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) EXPECT_NEAR(each.pairs[at++].r, want[i][j], 1e-12) << i << "-" << j;
    }
}

// Networks of 10 to 16 nodes, sparse and dense, where the sweep is the oracle.
TEST(SubsetRecursion, AgreesWithTheSweep) {
    std::mt19937 rng(20290103);
    struct Case {
        int n, m;
    };
    for (const Case c : {Case{10, 12}, Case{10, 40}, Case{12, 20}, Case{12, 50}, Case{14, 22}, Case{14, 40},
                         Case{16, 24}, Case{16, 32}, Case{16, 60}}) {
        const Graph g = test::RandomConnected(rng, c.n, c.m, 0.6, 0.99);
        SCOPED_TRACE(Describe(g));
        const FrontierOptions o = BySubsets();
        const auto same = [&](const FrontierPlan& plan, bool each = false) {
            const FrontierResult a = SweepPlan(plan, o, each), b = SweepPlan(plan, {}, each);
            ASSERT_TRUE(a.exact);
            EXPECT_NEAR(a.value, b.value, 1e-12);
            if (b.unreliability) {
                EXPECT_NEAR(*a.unreliability / *b.unreliability, 1.0, 1e-10);
            }
            for (std::size_t i = 0; i < b.pairs.size(); ++i) EXPECT_NEAR(a.pairs[i].r, b.pairs[i].r, 1e-12);
        };
        same(PrepareAllTerminal(g));
        same(PrepareKTerminal(test::RandomTerminals(rng, g, 3)));
        same(PreparePairwise(g));
        if (c.m <= 24) same(PreparePairwise(g), true);
    }
}

// Gilbert's recursion over the component of node 1 in K_n, every link p:
// R(K_n) = 1 - sum over k < n of C(n-1, k-1) R(K_k) q^(k(n-k)); the same sum
// over the components that hold t given nodes gives their k-terminal value.
struct Complete {
    explicit Complete(int n, double p) : n(n), q(1.0L - p), all(n + 1, 1.0L) {
        for (int m = 2; m <= n; ++m) {
            long double failed = 0.0L;
            for (int k = 1; k < m; ++k) failed += Choose(m - 1, k - 1) * all[k] * Alone(k, m);
            all[m] = 1.0L - failed;
        }
    }
    static long double Choose(int a, int b) {
        long double c = 1.0L;
        for (int i = 1; i <= b; ++i) c = c * (a - b + i) / i;
        return c;
    }
    long double Alone(int k, int m) const { return std::pow(q, static_cast<long double>(k) * (m - k)); }
    // With every node working with probability r, the k nodes of the
    // component work and each other node fails or has no working link into it.
    double Holding(int t, long double r = 1.0L) const {
        long double sum = 0.0L;
        for (int k = t; k <= n; ++k)
            sum += Choose(n - t, k - t) * all[k] * std::pow(r, k) *
                   std::pow(1.0L - r + r * std::pow(q, static_cast<long double>(k)), n - k);
        return static_cast<double>(sum);
    }
    int n;
    long double q;
    std::vector<long double> all;
};

TEST(SubsetRecursion, CompleteNetworksFollowTheirRecursion) {
    for (const int n : {3, 8, 13, 16, 20}) {
        for (const double p : {0.3, 0.9}) {
            if (n == 20 && p != 0.9) continue;
            SCOPED_TRACE(::testing::Message() << "K" << n << " at " << p);
            const Complete want(n, p);
            const frontier::SweepTask task = TaskOfGraph(test::Complete(n, p));
            EXPECT_NEAR(Recurse(task, SweepMeasure::AllTerminal).lower, static_cast<double>(want.all[n]), 1e-13);
            if (n > 16) continue;
            std::vector<char> terminal(n, 0);
            terminal[0] = terminal[n / 2] = terminal[n - 1] = 1;
            frontier::SweepTask marked = TaskOfGraph(test::Complete(n, p), terminal);
            EXPECT_NEAR(Recurse(marked, SweepMeasure::KTerminal).lower, want.Holding(3), 1e-13);
            EXPECT_NEAR(Recurse(task, SweepMeasure::Pairwise).lower / (0.5 * n * (n - 1)), want.Holding(2), 1e-13);
        }
    }
}

// Nodes that fail: the component's chance needs C(S) of every set, also
// where the scaled values leave a double's range (p = 1 - 1e-12 on 16 nodes)
// and where links never fail.
TEST(SubsetRecursion, CompleteNetworksWithFailingNodes) {
    struct Case {
        int n;
        double p, r;
    };
    // Links that never fail (p = 1): a set they cut off is the working
    // component only when the nodes at their other ends fail.
    for (const Case c : {Case{9, 0.7, 0.8}, Case{13, 0.95, 0.99}, Case{16, 1.0 - 1e-12, 0.9}, Case{12, 1.0, 0.7}}) {
        SCOPED_TRACE(::testing::Message() << "K" << c.n << " at " << c.p << ", nodes at " << c.r);
        const Complete want(c.n, c.p);
        const std::vector<double> nodeRel(c.n, c.r);
        const frontier::SweepTask task = TaskOfGraph(test::Complete(c.n, c.p));
        const frontier::TaskBounds all = Recurse(task, SweepMeasure::AllTerminal, {}, nodeRel);
        EXPECT_NEAR(all.lower, static_cast<double>(want.all[c.n] * std::pow(static_cast<long double>(c.r), c.n)), 1e-14);
        std::vector<char> terminal(c.n, 0);
        terminal[1] = terminal[c.n - 2] = 1;
        const frontier::TaskBounds k = Recurse(TaskOfGraph(test::Complete(c.n, c.p), terminal), SweepMeasure::KTerminal, {}, nodeRel);
        EXPECT_NEAR(k.lower, want.Holding(2, c.r), 1e-14);
        EXPECT_NEAR(k.lost, 1.0 - want.Holding(2, c.r), 1e-14);
        EXPECT_NEAR(Recurse(task, SweepMeasure::Pairwise, {}, nodeRel).lower / (0.5 * c.n * (c.n - 1)),
                    want.Holding(2, c.r), 1e-14);
    }
}

// The chance of failing, summed from positive terms, keeps its digits: at
// p = 0.999999, and where the scaled values leave a double's range
// (p = 1 - 1e-12 on 16 nodes, 1 - 1e-9 on 18), which the long double recursion then holds.
TEST(SubsetRecursion, UnreliabilityKeepsItsDigitsAtTinyFailures) {
    struct Case {
        int n;
        double p;
    };
    for (const Case c : {Case{6, 0.999999}, Case{11, 0.999999}, Case{15, 0.999999}, Case{16, 1.0 - 1e-12},
                         Case{18, 1.0 - 1e-9}}) {
        SCOPED_TRACE(::testing::Message() << "K" << c.n << " at 1 - " << 1.0 - c.p);
        const frontier::TaskBounds r = Recurse(TaskOfGraph(test::Complete(c.n, c.p)), SweepMeasure::AllTerminal);
        ASSERT_TRUE(r.exact);
        EXPECT_GT(r.lost, 0.0);
        EXPECT_LT(test::RelativeError(r.lost, test::ExactCompleteUnreliability(c.n, c.p)), 1e-12) << r.lost;
    }
}

// Shared among threads, every value comes out the same to the last bit.
TEST(SubsetRecursion, SameBitsOnAnyThreads) {
    std::mt19937 rng(20290104);
    const Graph nets[] = {test::Complete(15, 0.9), test::RandomConnected(rng, 16, 60, 0.8, 0.999),
                          test::RandomConnected(rng, 14, 30, 0.5, 0.99)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        const kGraph k = test::RandomTerminals(rng, g, 4);
        const auto runs = [&](unsigned threads) {
            const FrontierOptions o = BySubsets(test::On(threads));
            return std::vector<FrontierResult>{SweepPlan(PrepareAllTerminal(g), o), SweepPlan(PrepareKTerminal(k), o),
                                               SweepPlan(PreparePairwise(g), o), SweepPlan(PreparePairwise(g), o, true)};
        };
        const std::vector<FrontierResult> one = runs(1);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            const std::vector<FrontierResult> more = runs(threads);
            for (std::size_t i = 0; i < one.size(); ++i) {
                test::ExpectSameBits(one[i], more[i]);
                if (one[i].unreliability) {
                    EXPECT_TRUE(test::SameBits(*one[i].unreliability, *more[i].unreliability));
                }
                for (std::size_t j = 0; j < one[i].pairs.size(); ++j)
                    EXPECT_TRUE(test::SameBits(one[i].pairs[j].r, more[i].pairs[j].r));
            }
        }
    }
}

// The arrays' size is known before the first term: past the memory bound
// the run is refused at once, with the figure.
TEST(SubsetRecursion, RefusesPastTheMemoryBoundBeforeAnyWork) {
    FrontierOptions o = BySubsets();
    o.maxMemoryBytes = std::size_t{4} << 20;
    const FrontierResult r = SweepPlan(PrepareAllTerminal(test::Complete(22, 0.9)), o);
    EXPECT_EQ(r.stop, StopReason::MemoryBound);
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.linksSwept, 0u);
    EXPECT_NE(r.message.find("needs 49 MB"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("4 MB"), std::string::npos) << r.message;
}

TEST(SubsetRecursion, StopsOnTheFlagWithSoundBounds) {
    std::atomic<bool> cancel{true};
    FrontierOptions o = BySubsets();
    o.cancel = &cancel;
    const FrontierResult r = SweepPlan(PrepareAllTerminal(test::Complete(18, 0.9)), o);
    EXPECT_EQ(r.stop, StopReason::Cancelled);
    EXPECT_LE(r.lower, static_cast<double>(Complete(18, 0.9).all[18]));
    EXPECT_GE(r.upper, static_cast<double>(Complete(18, 0.9).all[18]));
}

}  // namespace
}  // namespace attainex
