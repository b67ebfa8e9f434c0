#include "reliability/frontier/Compose.h"
#include "reliability/frontier/State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/factoring/ThresholdTests.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/BruteForce.h"
#include "support/ExactBruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::BruteAllTerminal;
using test::BruteKTerminal;
using test::BruteMeanPairwise;
using test::Describe;
using test::Edge;
using test::EdgesOf;
using test::MakeGraph;
using test::MakeKGraph;

// g with node i renamed perm[i - 1] (a permutation of 1..n); the terminal
// marks travel with their nodes.
kGraph Renumbered(const kGraph& g, const std::vector<int>& perm) {
    std::vector<Edge> edges;
    for (const Edge& e : EdgesOf(g)) edges.push_back({perm[e.u - 1], perm[e.v - 1], e.p});
    std::vector<int> terminals;
    for (std::size_t i = 1; i < g.Term.size(); ++i)
        if (g.Term[i] == 1) terminals.push_back(perm[i - 1]);
    return MakeKGraph(static_cast<int>(NodeCount(g)), edges, terminals);
}

std::vector<int> AllNodes(const Graph& g) {
    std::vector<int> nodes(NodeCount(g));
    std::iota(nodes.begin(), nodes.end(), 1);
    return nodes;
}

// ---------------------------------------------------------------------------
// Agreement with the enumeration of all link states.

TEST(FrontierReliability, MatchesBruteForceOnRandomNetworksForEveryTerminalCount) {
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 2 + trial % 8;
        const int maxEdges = std::min(n * (n - 1) / 2, 15);
        const int m = std::uniform_int_distribution<int>(n - 1, maxEdges)(rng);
        const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, /*zeroOne=*/trial % 3 == 0);
        SCOPED_TRACE(Describe(g));
        EXPECT_NEAR(FrontierAllTerminal(g).value, BruteAllTerminal(g), 1e-12);
        EXPECT_NEAR(FrontierMeanPairwise(g).value, BruteMeanPairwise(g), 1e-12);
        for (int k = 0; k <= n; ++k) {
            const kGraph kg = test::RandomTerminals(rng, g, k);
            SCOPED_TRACE(Describe(kg));
            EXPECT_NEAR(FrontierKTerminal(kg).value, BruteKTerminal(kg), 1e-12);
        }
    }
}

// Every network on five nodes (every subset of the ten links of K5), each
// with its own reliabilities and terminals: all shapes of small frontier.
TEST(FrontierReliability, MatchesBruteForceOnEveryNetworkOfFiveNodes) {
    std::mt19937 rng(5);
    std::vector<Edge> all;
    for (int i = 1; i <= 5; ++i)
        for (int j = i + 1; j <= 5; ++j) all.push_back({i, j, 0.0});
    std::uniform_real_distribution<double> rel(0.05, 0.95);
    for (unsigned mask = 0; mask < (1u << all.size()); ++mask) {
        std::vector<Edge> edges;
        for (std::size_t e = 0; e < all.size(); ++e)
            if (mask >> e & 1) edges.push_back({all[e].u, all[e].v, mask % 7 == e ? 1.0 : rel(rng)});
        const Graph g = MakeGraph(5, edges);
        SCOPED_TRACE(Describe(g));
        EXPECT_NEAR(FrontierAllTerminal(g).value, BruteAllTerminal(g), 1e-12);
        EXPECT_NEAR(FrontierMeanPairwise(g).value, BruteMeanPairwise(g), 1e-12);
        const kGraph kg = test::RandomTerminals(rng, g, 2 + static_cast<int>(mask % 3));
        EXPECT_NEAR(FrontierKTerminal(kg).value, BruteKTerminal(kg), 1e-12);
    }
}

// Two pieces and an isolated node:
//   1 - 2 - 3      4 - 5       7
//    \ /           |  /
//     6            8
TEST(FrontierReliability, DisconnectedNetworks) {
    const std::vector<Edge> edges = {{1, 2, 0.9}, {2, 3, 0.8}, {1, 6, 0.7}, {2, 6, 0.6},
                                     {4, 5, 0.95}, {4, 8, 0.5}, {5, 8, 0.85}};
    const Graph g = MakeGraph(8, edges);
    EXPECT_EQ(FrontierAllTerminal(g).value, 0.0);
    EXPECT_NEAR(FrontierMeanPairwise(g).value, BruteMeanPairwise(g), 1e-12);
    struct Case {
        std::vector<int> terminals;
        const char* why;
    };
    const Case cases[] = {
        {{1, 3}, "both in the first piece"},
        {{1, 3, 6}, "three in the first piece"},
        {{4, 8}, "both in the second piece"},
        {{1, 4}, "one in each piece"},
        {{3, 7}, "one isolated"},
        {{7}, "only the isolated node"},
        {{}, "no terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const kGraph kg = test::WithTerminals(g, c.terminals);
        EXPECT_NEAR(FrontierKTerminal(kg).value, BruteKTerminal(kg), 1e-12);
    }
}

TEST(FrontierReliability, MatchesTheWorkedValues) {
    const Graph net = test::DefaultNetwork(0.9);
    struct Case {
        std::vector<int> terminals;
        double value;
    };
    const Case cases[] = {{{2, 3}, 0.81}, {{1, 5}, 0.981}, {{1, 2}, 0.8829}, {{2, 3, 5}, 0.79461}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.terminals));
        EXPECT_NEAR(FrontierKTerminal(test::WithTerminals(net, c.terminals)).value, c.value, 1e-12);
    }
    EXPECT_NEAR(FrontierKTerminal(test::WithTerminals(test::Cycle(6, 0.9), {1, 4})).value, 0.926559, 1e-12);
    // 1 - 2 0.9, 2 - 3 0.8, 3 - 4 0.7, 4 - 1 0.6
    const Graph square = MakeGraph(4, {{1, 2, 0.9}, {2, 3, 0.8}, {3, 4, 0.7}, {1, 4, 0.6}});
    EXPECT_NEAR(FrontierAllTerminal(square).value, 0.7428, 1e-12);
}

TEST(FrontierReliability, TrivialAnswers) {
    const Graph single = MakeGraph(1, {});
    EXPECT_EQ(FrontierAllTerminal(single).value, 1.0);
    EXPECT_EQ(FrontierAllTerminal(Graph{}).value, 1.0);
    EXPECT_EQ(FrontierAllTerminal(MakeGraph(2, {})).value, 0.0);
    EXPECT_EQ(FrontierKTerminal(test::WithTerminals(MakeGraph(3, {}), {1, 3})).value, 0.0);
    EXPECT_EQ(FrontierKTerminal(test::WithTerminals(test::Grid(3, 3, 0.5), {5})).value, 1.0);
    EXPECT_EQ(FrontierMeanPairwise(MakeGraph(3, {})).value, 0.0);
    EXPECT_THROW(FrontierMeanPairwise(single), Error);
    // Links that always work or always fail are exact: a spanning tree of
    // sure links and a cut of failed ones.
    const Graph sure = MakeGraph(4, {{1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}, {1, 3, 0.3}});
    EXPECT_EQ(FrontierAllTerminal(sure).value, 1.0);
    EXPECT_EQ(FrontierMeanPairwise(sure).value, 1.0);
    const Graph cut = MakeGraph(4, {{1, 2, 0.9}, {2, 3, 0.0}, {3, 4, 0.9}, {1, 3, 0.0}});
    EXPECT_EQ(FrontierAllTerminal(cut).value, 0.0);
    EXPECT_EQ(FrontierKTerminal(test::WithTerminals(cut, {1, 4})).value, 0.0);
}

// Reliable networks are judged by their unreliability 1 - R: the sweep sums
// the chances of failing apart and keeps it to 1e-12 relative, against exact
// rationals, however close R comes to 1 (links near 1, some certain or dead).
TEST(FrontierReliability, UnreliabilityKeepsItsDigits) {
    std::mt19937 rng(20261216);
    struct Band {
        double lo, hi;
    };
    const Band bands[] = {{1 - 1e-4, 1 - 1e-6}, {1 - 1e-6, 1 - 1e-9}, {0.05, 0.95}, {0.5, 1 - 1e-12}};
    for (int trial = 0; trial < 48; ++trial) {
        const int n = 3 + trial % 6;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 14))(rng);
        const Band band = bands[trial % 4];
        const Graph g = test::RandomConnected(rng, n, m, band.lo, band.hi, /*zeroOne=*/trial % 5 == 0);
        SCOPED_TRACE(Describe(g));
        const auto check = [](const FrontierResult& r, const test::ExactValues& exact) {
            ASSERT_TRUE(r.unreliability);
            EXPECT_LE(test::RelativeError(*r.unreliability, exact.unreliability), 1e-12);
            EXPECT_LE(test::RelativeError(r.value, exact.reliability), 1e-13);
        };
        check(FrontierAllTerminal(g), test::ExactAllTerminal(g));
        const kGraph kg = test::RandomTerminals(rng, g, 2 + trial % (n - 1));
        SCOPED_TRACE(Describe(kg));
        check(FrontierKTerminal(kg), test::ExactKTerminal(kg));
    }
    // No unreliability where the value is not that of a reliability, or not exact.
    EXPECT_FALSE(FrontierMeanPairwise(test::Cycle(5, 0.9)).unreliability);
    FrontierOptions tight;
    tight.maxMemoryBytes = 1;
    EXPECT_FALSE(FrontierAllTerminal(test::Grid(4, 4, 0.9), tight).unreliability);
}

TEST(FrontierReliability, UnreliabilityOfTrivialNetworks) {
    struct Case {
        const char* what;
        Graph g;
        double unreliability;
    };
    const Case cases[] = {
        {"one node", MakeGraph(1, {}), 0.0},
        {"two nodes apart", MakeGraph(2, {}), 1.0},
        {"a dead link", MakeGraph(2, {{1, 2, 0.0}}), 1.0},
        {"a sure link", MakeGraph(2, {{1, 2, 1.0}}), 0.0},
        {"a tree of sure links", MakeGraph(4, {{1, 2, 1.0}, {2, 3, 1.0}, {2, 4, 1.0}}), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrontierResult r = FrontierAllTerminal(c.g);
        ASSERT_TRUE(r.unreliability);
        EXPECT_EQ(*r.unreliability, c.unreliability);
    }
}

// The complete networks K5 to K8, every link 0.999999 (as its double is,
// exactly): too many links to enumerate, so the exact value comes from the
// size of node 1's component, an oracle checked first against the
// enumeration on K4 and K5.
TEST(FrontierReliability, UnreliabilityOfCompleteNetworksNearCertainty) {
    const double p = 0.999999;
    for (const int n : {4, 5})
        ASSERT_EQ(test::ExactCompleteUnreliability(n, p), test::ExactAllTerminal(test::Complete(n, p)).unreliability);
    for (int n = 5; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const FrontierResult r = FrontierAllTerminal(test::Complete(n, p));
        ASSERT_TRUE(r.unreliability);
        EXPECT_LE(test::RelativeError(*r.unreliability, test::ExactCompleteUnreliability(n, p)), 1e-12);
    }
}

TEST(FrontierReliability, InvariantUnderRenumbering) {
    std::mt19937 rng(77);
    const Graph nets[] = {test::Grid(4, 5, 0.9), test::RandomConnected(rng, 14, 24), test::Complete(7, 0.6)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        const kGraph kg = test::RandomTerminals(rng, g, 4);
        const FrontierResult all = FrontierAllTerminal(g);
        const FrontierResult k = FrontierKTerminal(kg);
        const FrontierResult pairs = FrontierMeanPairwise(g);
        for (int round = 0; round < 5; ++round) {
            std::vector<int> perm = AllNodes(g);
            std::shuffle(perm.begin(), perm.end(), rng);
            const kGraph renamed = Renumbered(kg, perm);
            EXPECT_NEAR(FrontierAllTerminal(WithoutMarks(renamed)).value, all.value, 1e-12);
            EXPECT_NEAR(FrontierKTerminal(renamed).value, k.value, 1e-12);
            EXPECT_NEAR(FrontierMeanPairwise(WithoutMarks(renamed)).value, pairs.value, 1e-12);
        }
    }
}

// Wide networks whose links mostly work or fail for sure: the sweep keeps many
// nodes open (states span several machine words) but few states, and the
// oracle enumerates the uncertain links only.
struct SureLinkOracle {
    double allTerminal = 0.0;
    double kTerminal = 0.0;
    double meanPairwise = 0.0;
};

SureLinkOracle EnumerateUncertain(const kGraph& g) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<Edge> sure, uncertain;
    for (const Edge& e : EdgesOf(g)) {
        if (e.p == 1.0) sure.push_back(e);
        else if (e.p != 0.0) uncertain.push_back(e);
    }
    SureLinkOracle r;
    for (std::size_t s = 0; s < (std::size_t{1} << uncertain.size()); ++s) {
        std::vector<int> parent(n + 1);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](int x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        double prob = 1.0;
        for (const Edge& e : sure) parent[find(e.u)] = find(e.v);
        for (std::size_t i = 0; i < uncertain.size(); ++i) {
            if (s >> i & 1) {
                prob *= uncertain[i].p;
                parent[find(uncertain[i].u)] = find(uncertain[i].v);
            } else {
                prob *= 1.0 - uncertain[i].p;
            }
        }
        std::vector<int> size(n + 1, 0);
        for (int v = 1; v <= n; ++v) ++size[find(v)];
        if (size[find(1)] == n) r.allTerminal += prob;
        int root = 0;
        bool joined = true;
        for (int v = 1; v <= n; ++v)
            if (g.Term[v] == 1) {
                if (root == 0) root = find(v);
                joined = joined && find(v) == root;
            }
        if (joined) r.kTerminal += prob;
        double pairs = 0.0;
        for (int v = 1; v <= n; ++v) pairs += 0.5 * size[v] * (size[v] - 1);
        r.meanPairwise += prob * pairs / (0.5 * n * (n - 1));
    }
    return r;
}

TEST(FrontierReliability, WideNetworksWithFewStates) {
    std::mt19937 rng(909);
    // Each row's frontier reaches at least `width` slots: up to 15 they fit
    // in one word of the key in fields of one width, up to 18 in narrower
    // fields, and from 19 on they spill into a second word.
    struct Row {
        int n;
        std::size_t width;
    };
    for (const Row row : {Row{20, 19}, Row{30, 19}, Row{52, 19}, Row{16, 15}, Row{17, 16}, Row{18, 17}, Row{19, 18}}) {
        const int n = row.n;
        std::vector<Edge> edges;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) edges.push_back({i, j, rng() % 3 == 0 ? 1.0 : 0.0});
        std::shuffle(edges.begin(), edges.end(), rng);
        for (int i = 0; i < 12; ++i) edges[i].p = std::uniform_real_distribution<double>(0.1, 0.9)(rng);
        const kGraph g = test::RandomTerminals(rng, MakeGraph(n, edges), n / 3);
        SCOPED_TRACE(::testing::Message() << "complete network of " << n << " nodes");
        ASSERT_GE(EstimatePairwiseWidth(WithoutMarks(g)), row.width);
        const SureLinkOracle want = EnumerateUncertain(g);
        EXPECT_NEAR(FrontierAllTerminal(WithoutMarks(g)).value, want.allTerminal, 1e-12);
        EXPECT_NEAR(FrontierKTerminal(g).value, want.kTerminal, 1e-12);
        EXPECT_NEAR(FrontierMeanPairwise(WithoutMarks(g)).value, want.meanPairwise, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Agreement with the factoring engines on networks too large to enumerate.

TEST(FrontierReliability, MatchesFactoringOnMediumNetworks) {
    std::mt19937 rng(4242);
    struct Case {
        Graph g;
        bool kTerminal;  // the k-terminal factoring of the 5 x 6 grid takes too long for a unit test
    };
    std::vector<Case> cases = {{test::Grid(5, 6, 0.9), false},         {test::Grid(4, 5, 0.7), true},
                               {test::Complete(8, 0.5), true},         {test::Complete(10, 0.3), true},
                               {test::CompleteBipartite(4, 5, 0.8), true}, {test::Ladder(12, 0.6), true}};
    for (int trial = 0; trial < 6; ++trial)
        cases.push_back({test::RandomConnected(rng, 12 + trial, 20 + 2 * trial, 0.05, 0.95, trial % 2 == 1), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g));
        EXPECT_NEAR(FrontierAllTerminal(c.g).value, AllTerminalReliability(c.g), 1e-12);
        if (!c.kTerminal) continue;
        for (int k : {2, 3, 5}) {
            const kGraph kg = test::RandomTerminals(rng, c.g, k);
            SCOPED_TRACE(Describe(kg));
            EXPECT_NEAR(FrontierKTerminal(kg).value, kReliab(kg), 1e-12);
        }
    }
}

TEST(FrontierReliability, MeanPairwiseMatchesPairByPairFactoring) {
    std::mt19937 rng(31);
    const Graph nets[] = {test::Grid(4, 4, 0.8), test::Complete(6, 0.4), test::RandomConnected(rng, 14, 22, 0.05, 0.95, true),
                          MakeGraph(9, {{1, 2, 0.9}, {2, 3, 0.5}, {3, 1, 0.7}, {4, 5, 0.6}, {5, 6, 0.8}, {7, 8, 0.3}})};
    for (const Graph& g : nets) {
        SCOPED_TRACE(Describe(g));
        EXPECT_NEAR(FrontierMeanPairwise(g).value, AllPairReliabilities(g).mean, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Options.

TEST(FrontierReliability, ReportsProgressOnceAtTheEndOfAQuickSweep) {
    const Graph g = test::Grid(4, 4, 0.9);
    std::vector<FrontierProgress> reports;
    FrontierOptions options;
    options.progress = [&](const FrontierProgress& p) { reports.push_back(p); };
    const FrontierResult r = FrontierAllTerminal(g, options);
    // Reports come at most five times a second: a sweep of milliseconds
    // makes only the final one, with every link swept and the exact value.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().linksDone, reports.back().linksTotal);
    EXPECT_EQ(reports.back().linksDone, r.linksSwept);
    EXPECT_EQ(reports.back().states, 0u);  // after the last link every history is decided
    EXPECT_EQ(reports.back().lower, r.value);
    EXPECT_EQ(reports.back().upper, r.value);
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.stop, StopReason::Finished);
    EXPECT_EQ(r.lower, r.value);
    EXPECT_EQ(r.upper, r.value);

    // An exception thrown by the callback reaches the caller.
    struct Stop {};
    options.progress = [](const FrontierProgress&) { throw Stop{}; };
    EXPECT_THROW(FrontierMeanPairwise(g, options), Stop);
}

// The three measures on networks whose sweeps stop early: every stopped run
// returns bounds around the exact value, and says why it stopped.
struct StoppedCase {
    const char* what;
    std::function<FrontierResult(const FrontierOptions&)> run;
    double exact;  // by the same run without a stop
};

std::vector<StoppedCase> StoppedCases() {
    const Graph grid = test::Grid(7, 7, 0.9);
    const Graph pairGrid = test::Grid(5, 5, 0.8);
    const kGraph corners = test::WithTerminals(grid, {1, 49});
    std::vector<StoppedCase> cases = {
        {"all-terminal", [=](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, 0.0},
        {"two-terminal", [=](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }, 0.0},
        {"mean pairwise", [=](const FrontierOptions& o) { return FrontierMeanPairwise(pairGrid, o); }, 0.0},
        {"every pair", [=](const FrontierOptions& o) { return FrontierEachPair(pairGrid, o); }, 0.0},
    };
    for (StoppedCase& c : cases) c.exact = ExactValue(c.run({}));
    return cases;
}

void ExpectSoundStop(const FrontierResult& r, StopReason why, double exact) {
    EXPECT_EQ(r.stop, why);
    EXPECT_FALSE(r.exact);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_FALSE(r.message.empty());
    EXPECT_LE(r.lower, exact + 1e-12);
    EXPECT_GE(r.upper, exact - 1e-12);
    EXPECT_LE(r.lower, r.upper);
    EXPECT_THROW(ExactValue(r), Error);
}

TEST(FrontierReliability, MemoryBoundStopsWithSoundBounds) {
    for (const StoppedCase& c : StoppedCases()) {
        SCOPED_TRACE(c.what);
        FrontierOptions tight;
        tight.maxMemoryBytes = 16 * 1024;
        const FrontierResult r = c.run(tight);
        ExpectSoundStop(r, StopReason::MemoryBound, c.exact);
        EXPECT_LE(r.peakBytes, tight.maxMemoryBytes);
    }
    // Far too wide for any sweep: refused at once, not after filling memory.
    EXPECT_THROW(FrontierAllTerminal(test::Complete(static_cast<int>(frontier::MaxSlots) + 1, 0.9)), Error);
    FrontierOptions roomy;
    roomy.maxMemoryBytes = 64 * 1024 * 1024;
    const FrontierResult r = FrontierAllTerminal(test::Grid(3, 4, 0.9), roomy);
    EXPECT_NEAR(ExactValue(r), BruteAllTerminal(test::Grid(3, 4, 0.9)), 1e-12);
    EXPECT_GT(r.peakBytes, 0u);
    EXPECT_LE(r.peakBytes, roomy.maxMemoryBytes);
}

TEST(FrontierReliability, AFlagSetBeforehandOrAPassedDeadlineStopsTheSweep) {
    for (const StoppedCase& c : StoppedCases()) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> cancel{true};
        FrontierOptions flagged;
        flagged.cancel = &cancel;
        ExpectSoundStop(c.run(flagged), StopReason::Cancelled, c.exact);
        FrontierOptions late;
        late.deadline = std::chrono::steady_clock::now();
        ExpectSoundStop(c.run(late), StopReason::TimeLimit, c.exact);
    }
}

// A sweep long enough for many reports (the 14 x 14 grid takes seconds),
// cancelled from its own progress callback: it stops at once, and the bounds
// of all reports and of the answer never loosen and hold the value.
TEST(FrontierReliability, CancelledFromTheProgressCallback) {
    const Graph g = test::Grid(14, 14, 0.9);
    const double exact = 0.891099;  // to 6 digits, from a full sweep
    std::atomic<bool> cancel{false};
    std::vector<FrontierProgress> reports;
    std::chrono::steady_clock::time_point cancelled;
    FrontierOptions options;
    options.cancel = &cancel;
    options.progress = [&](const FrontierProgress& p) {
        reports.push_back(p);
        if (reports.size() == 2) {
            cancel = true;
            cancelled = std::chrono::steady_clock::now();
        }
    };
    const FrontierResult r = FrontierAllTerminal(g, options);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(r.stop, StopReason::Cancelled);
    ASSERT_EQ(reports.size(), 3u);  // the two, and the one at the end
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].lower, reports[i - 1].lower);
        EXPECT_LE(reports[i].upper, reports[i - 1].upper);
        EXPECT_GE(reports[i].linksDone, reports[i - 1].linksDone);
    }
    EXPECT_LT(reports.back().linksDone, reports.back().linksTotal);
    EXPECT_EQ(reports.back().lower, r.lower);
    EXPECT_EQ(reports.back().upper, r.upper);
    EXPECT_LE(r.lower, exact + 1e-6);
    EXPECT_GE(r.upper, exact - 1e-6);
    EXPECT_LT(r.upper, 1.0);  // the mass lost so far already tells something
}

}  // namespace
}  // namespace attainex
