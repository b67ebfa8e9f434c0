#include "reliability/Importance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "reliability/Engine.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/subset/Subset.h"
#include "support/BruteForce.h"
#include "support/SameBits.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;
using test::Edge;
using test::MakeGraph;

// Picks the measure in Brute and Importance alike; the terminals passed along are read only for
// Terminals.
enum class Kind { All, Terminals, Pairs };

// The measure by enumeration, the terminals (for Terminals) marked on g.
double Brute(Kind kind, const Graph& g, const std::vector<int>& terminals) {
    switch (kind) {
    case Kind::All: return test::BruteAllTerminal(g);
    case Kind::Terminals: return test::BruteKTerminal(test::WithTerminals(g, terminals));
    case Kind::Pairs: break;
    }
    // Pairs leaves the switch for this return, so every path ends in a value without a default
    // label.
    return test::BruteMeanPairwise(g);
}

ImportanceResult Importance(Kind kind, const Graph& g, const std::vector<int>& terminals,
                            const FrontierOptions& options = {}) {
    switch (kind) {
    case Kind::All: return AllTerminalImportance(g, options);
    case Kind::Terminals: return KTerminalImportance(test::WithTerminals(g, terminals), options);
    case Kind::Pairs: break;
    }
    return MeanPairwiseImportance(g, options);
}

// Every block by the recursion over vertex subsets.
FrontierOptions BySubsets(FrontierOptions o = {}) {
    subset::UseFor(o);
    return o;
}

// The links of g as the edge-list form numbers them, as test edges.
std::vector<Edge> Links(const Graph& g) {
    std::vector<Edge> links;
    // LinksOf counts nodes from 0 and the test edges from 1, hence the + 1. The order is kept, so
    // position i here is also position i in the result's links, which the checks by index rely on.
    for (const SweepEdge& e : frontier::LinksOf(g))
        links.push_back({static_cast<int>(e.u) + 1, static_cast<int>(e.v) + 1, e.p});
    return links;
}

// g with link i at reliability p.
Graph WithLinkAt(const Graph& g, std::size_t i, double p) {
    std::vector<Edge> links = Links(g);
    links[i].p = p;
    // The node count comes from g and not from the links, so a node without links stays in the
    // network and still counts in the measure.
    return MakeGraph(static_cast<int>(NodeCount(g)), links);
}

// Every link's importance against the measure with the link fixed at 1 and at 0.
void ExpectMatchesBruteForce(Kind kind, const Graph& g, const std::vector<int>& terminals,
                             std::vector<std::size_t> only = {}, const FrontierOptions& options = {}) {
    SCOPED_TRACE(Describe(g));
    const ImportanceResult r = Importance(kind, g, terminals, options);
    const double value = Brute(kind, g, terminals);
    ASSERT_TRUE(r.exact);
    EXPECT_NEAR(r.value, value, 1e-12);
    const std::vector<Edge> links = Links(g);
    ASSERT_EQ(r.links.size(), links.size());
    if (only.empty()) {
        only.resize(links.size());
        std::iota(only.begin(), only.end(), std::size_t{0});
    }
    for (const std::size_t i : only) {
        SCOPED_TRACE("link " + std::to_string(i + 1));
        EXPECT_EQ(r.links[i].u, links[i].u);
        EXPECT_EQ(r.links[i].v, links[i].v);
        EXPECT_EQ(r.links[i].p, links[i].p);
        const double works = Brute(kind, WithLinkAt(g, i, 1.0), terminals);
        const double fails = Brute(kind, WithLinkAt(g, i, 0.0), terminals);
        EXPECT_NEAR(r.links[i].birnbaum, works - fails, 1e-12);
        EXPECT_NEAR(r.links[i].improvement, works - value, 1e-12);
    }
}

struct KindCase {
    Kind kind;
    const char* name;
};
const KindCase Kinds[] = {{Kind::All, "all-terminal"}, {Kind::Terminals, "k-terminal"}, {Kind::Pairs, "pairwise"}};

TEST(Importance, MatchesBruteForceOnRandomNetworks) {
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        // Seeded anew for each kind, so all three measures meet the same networks. The terminals
        // are drawn even where they are ignored, which keeps the sequences in step.
        std::mt19937 rng(20261216);
        for (int trial = 0; trial < 60; ++trial) {
            const int n = 2 + trial % 7;
            // From a tree, n - 1 links, up to the complete graph, but at most 12 to keep the
            // enumeration short: n = 2 always gives 1 link, n = 8 gives 7 to 12.
            const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 12))(rng);
            // Every third network has links at exactly 0 or 1.
            const Graph g = test::RandomConnected(rng, n, m, 0.05, 0.95, trial % 3 == 0);
            std::vector<int> terminals(n);
            std::iota(terminals.begin(), terminals.end(), 1);
            std::shuffle(terminals.begin(), terminals.end(), rng);
            // The front of a shuffled list is a random set of distinct nodes; at least one is
            // kept.
            terminals.resize(std::uniform_int_distribution<int>(1, n)(rng));
            ExpectMatchesBruteForce(k.kind, g, terminals);
        }
    }
}

// Eighteen links: two links checked, the enumeration being slow.
TEST(Importance, MatchesBruteForceOnEighteenLinks) {
    std::mt19937 rng(20);
    const Graph g = test::RandomConnected(rng, 10, 18, 0.5, 0.99);
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        // Positions count from 0, so these are the first and the last link. Each takes two
        // enumerations besides the one for the value: 5 per measure, where all 18 links would take
        // 37.
        ExpectMatchesBruteForce(k.kind, g, {2, 5, 9}, {0, 17});
    }
}

// Links that the reductions of the value computations remove: a pendant path
// (7 - 8 - 9), a series chain (3 - 5 - 6 - 4), a parallel pair (1 - 2 twice)
// and a bridge (2 - 7), around a cycle with a chord.
//
//   1 = 2 - 7 - 8 - 9
//   |   |
//   3 - 4
//   |   |
//   5 - 6
TEST(Importance, LinksThatReductionsRemove) {
    // The parallel pair works with 1 - 0.1 * 0.4 = 0.96, yet each of its links needs its own
    // answer: fixing the 0.9 link moves the pair between 1 and 0.6, fixing the 0.6 link between 1
    // and 0.9.
    const Graph g = MakeGraph(9, {{1, 2, 0.9},
                                  {1, 2, 0.6},
                                  {1, 3, 0.8},
                                  {2, 4, 0.7},
                                  {3, 4, 0.95},
                                  {3, 5, 0.85},
                                  {5, 6, 0.75},
                                  {6, 4, 0.65},
                                  {2, 7, 0.9},
                                  {7, 8, 0.8},
                                  {8, 9, 0.7}});
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        for (const std::vector<int>& terminals : std::vector<std::vector<int>>{{1, 9}, {3, 4}, {5, 8}, {1, 2, 6}}) {
            ExpectMatchesBruteForce(k.kind, g, terminals);
            // The other kinds ignore the terminals, so further sets would repeat the same check.
            if (k.kind != Kind::Terminals) break;
        }
    }
}

// Pieces apart, an isolated node, too few terminals: nothing a link can change.
TEST(Importance, NetworksWhereNoLinkMatters) {
    const Graph g = MakeGraph(6, {{1, 2, 0.9}, {2, 3, 0.8}, {1, 3, 0.7}, {4, 5, 0.6}});
    struct Case {
        Kind kind;
        std::vector<int> terminals;
        double value;
        const char* why;
    };
    const Case cases[] = {
        {Kind::All, {}, 0.0, "the network is in pieces"},
        {Kind::Terminals, {1, 4}, 0.0, "terminals in different pieces"},
        {Kind::Terminals, {6}, 1.0, "a single terminal"},
        {Kind::Terminals, {}, 1.0, "no terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ImportanceResult r = Importance(c.kind, g, c.terminals);
        // Exact on purpose: these values are certain, and no rounding may creep in.
        EXPECT_EQ(r.value, c.value);
        ASSERT_EQ(r.links.size(), 4u);
        for (const LinkImportance& link : r.links) EXPECT_EQ(link.birnbaum, 0.0);
    }
    // Links outside the path between two terminals do not matter either.
    const ImportanceResult r = Importance(Kind::Terminals, g, {1, 2});
    // Position 3 is the link 4 - 5, in another piece than both terminals; position 0 joins them
    // directly.
    EXPECT_EQ(r.links[3].birnbaum, 0.0);
    EXPECT_GT(r.links[0].birnbaum, 0.0);
    // A single node is connected by itself, but it has no pair to average over.
    EXPECT_EQ(AllTerminalImportance(MakeGraph(1, {})).value, 1.0);
    EXPECT_THROW(MeanPairwiseImportance(MakeGraph(1, {})), Error);
}

// Renaming the nodes renames the links' ends and changes no number.
TEST(Importance, RenumberingTheNodesPermutesTheLinks) {
    std::mt19937 rng(77);
    const Graph g = test::Grid(3, 4, 0.9);
    std::vector<int> perm(NodeCount(g));
    std::iota(perm.begin(), perm.end(), 1);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<Edge> renamed;
    // Both lists scale by the old number of the end, so a link keeps its reliability under its new
    // name. The factor also makes links differ: 0.9 * 0.91 = 0.819 at node 1, 0.9 * 1.01 = 0.909
    // at node 11. Equal links could hide a mix-up.
    for (const Edge& e : Links(g)) renamed.push_back({perm[e.u - 1], perm[e.v - 1], e.p * (0.9 + 0.01 * e.u)});
    std::vector<Edge> original;
    for (const Edge& e : Links(g)) original.push_back({e.u, e.v, e.p * (0.9 + 0.01 * e.u)});
    const Graph a = MakeGraph(static_cast<int>(NodeCount(g)), original);
    const Graph b = MakeGraph(static_cast<int>(NodeCount(g)), renamed);
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        const ImportanceResult ra = Importance(k.kind, a, {1, 12});
        const ImportanceResult rb = Importance(k.kind, b, {perm[0], perm[11]});
        EXPECT_NEAR(ra.value, rb.value, 1e-13);
        ASSERT_EQ(ra.links.size(), rb.links.size());
        for (const LinkImportance& la : ra.links) {
            const int u = perm[la.u - 1], v = perm[la.v - 1];
            // Renaming may change the order of the links and swap their ends, so the partner is
            // looked up by its ends, lower first. The grid has no parallel links, so at most one
            // fits.
            const auto lb = std::find_if(rb.links.begin(), rb.links.end(), [&](const LinkImportance& l) {
                return l.u == std::min(u, v) && l.v == std::max(u, v);
            });
            ASSERT_NE(lb, rb.links.end());
            EXPECT_EQ(lb->p, la.p);
            EXPECT_NEAR(lb->birnbaum, la.birnbaum, 1e-13);
            EXPECT_NEAR(lb->improvement, la.improvement, 1e-13);
        }
    }
}

// Beyond the enumeration: the value agrees with the sweep, and on the
// symmetric grid symmetric links agree.
TEST(Importance, GridAgreesWithTheSweepAndItsSymmetry) {
    const Graph g = test::Grid(5, 5, 0.9);
    const ImportanceResult r = AllTerminalImportance(g);
    EXPECT_NEAR(r.value, FrontierAllTerminal(g).value, 1e-13);
    // The ends must be given lower first; -1 marks a pair without a link.
    const auto at = [&](int u, int v) {
        for (const LinkImportance& l : r.links)
            if (l.u == u && l.v == v) return l.birnbaum;
        return -1.0;
    };
    // The half turn takes node i to 26 - i, so 1 - 2 lands on 25 - 24; the mirror keeps 1 and
    // takes 2 to 6.
    EXPECT_NEAR(at(1, 2), at(24, 25), 1e-13);  // corner links, by the half turn
    EXPECT_NEAR(at(1, 2), at(1, 6), 1e-13);    // by the diagonal mirror
    EXPECT_GT(at(1, 2), at(12, 13));           // a corner link matters more than a central one
    const ImportanceResult pairs = MeanPairwiseImportance(g);
    EXPECT_NEAR(pairs.value, FrontierMeanPairwise(g).value, 1e-13);
}

// The forward sweep shares its large layers among threads; no digit may
// depend on how many.
TEST(Importance, TheThreadsChangeNoDigit) {
    std::mt19937 rng(4);
    const Graph g = test::RandomConnected(rng, 24, 70, 0.5, 0.99);
    FrontierOptions one, three;
    one.threads = 1;
    three.threads = 3;
    for (const Kind kind : {Kind::All, Kind::Pairs}) {
        SCOPED_TRACE(kind == Kind::All ? "all" : "pairs");
        const auto run = [&](const FrontierOptions& o) {
            return kind == Kind::All ? AllTerminalImportance(g, o) : MeanPairwiseImportance(g, o);
        };
        const ImportanceResult a = run(one);
        const ImportanceResult b = run(three);
        ASSERT_TRUE(a.exact);
        EXPECT_GT(a.peakStates, 20000u);  // enough for several threads
        // Compared without tolerance, since adding the same masses in another order could already
        // change the last bits.
        EXPECT_EQ(a.value, b.value);
        ASSERT_EQ(a.links.size(), b.links.size());
        for (std::size_t i = 0; i < a.links.size(); ++i) EXPECT_EQ(a.links[i].birnbaum, b.links[i].birnbaum);
    }
}

TEST(Importance, StopsOnTheFlagAndTheMemoryBound) {
    const Graph g = test::Grid(6, 6, 0.9);
    // Set before the run starts, so the outcome does not hang on timing.
    std::atomic<bool> cancel{true};
    FrontierOptions options;
    options.cancel = &cancel;
    const ImportanceResult stopped = MeanPairwiseImportance(g, options);
    EXPECT_FALSE(stopped.exact);
    EXPECT_EQ(stopped.stop, StopReason::Cancelled);
    // A cancelled run hands out no links at all, not a partial list.
    EXPECT_TRUE(stopped.links.empty());
    FrontierOptions small;
    small.maxMemoryBytes = 64 << 10;
    const ImportanceResult full = AllTerminalImportance(g, small);
    EXPECT_EQ(full.stop, StopReason::MemoryBound);
    EXPECT_FALSE(full.message.empty());
}

// The recursion over vertex subsets gives every block's links at once: all-terminal
// by the splits in two parts, the others by a reverse pass. Links at exactly 0
// and 1 (a link that never fails takes a run of its own), parallel links,
// pendant paths, and blocks with and without terminals.
TEST(Importance, BySubsetsMatchesBruteForce) {
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(20290201);
        for (int trial = 0; trial < 60; ++trial) {
            const int n = 2 + trial % 8;
            const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2 + 2, 14))(rng);
            const Graph g = test::RandomConnected(rng, n, std::min(m, n * (n - 1) / 2), 0.05, 0.95, trial % 3 == 0);
            std::vector<int> terminals(n);
            std::iota(terminals.begin(), terminals.end(), 1);
            std::shuffle(terminals.begin(), terminals.end(), rng);
            terminals.resize(std::uniform_int_distribution<int>(1, n)(rng));
            ExpectMatchesBruteForce(k.kind, g, terminals, {}, BySubsets());
        }
        const Graph chain = MakeGraph(9, {{1, 2, 0.9}, {1, 2, 1.0}, {1, 3, 0.8}, {2, 4, 0.7}, {3, 4, 1.0}, {3, 5, 0.85},
                                          {5, 6, 0.0}, {6, 4, 0.65}, {2, 7, 0.9}, {7, 8, 0.8}, {8, 9, 0.7}});
        ExpectMatchesBruteForce(k.kind, chain, {1, 5, 9}, {}, BySubsets());
    }
    std::mt19937 rng(21);
    const Graph g = test::RandomConnected(rng, 9, 18, 0.5, 0.99);
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        ExpectMatchesBruteForce(k.kind, g, {2, 5, 9}, {0, 9, 17}, BySubsets());
    }
}

// Beyond the enumeration, against the sweep's importance: 10 to 16 nodes,
// sparse and dense.
TEST(Importance, BySubsetsAgreesWithTheSweep) {
    std::mt19937 rng(20290202);
    struct Case {
        int n, m;
    };
    for (const Case c : {Case{10, 40}, Case{12, 20}, Case{12, 45}, Case{14, 30}, Case{16, 24}, Case{16, 36}}) {
        const Graph g = test::RandomConnected(rng, c.n, c.m, 0.6, 0.99);
        SCOPED_TRACE(Describe(g));
        for (const KindCase& k : Kinds) {
            SCOPED_TRACE(k.name);
            const std::vector<int> terminals{1, c.n / 2, c.n};
            const ImportanceResult a = Importance(k.kind, g, terminals, BySubsets());
            const ImportanceResult b = Importance(k.kind, g, terminals);
            ASSERT_TRUE(a.exact);
            ASSERT_TRUE(b.exact);
            EXPECT_NEAR(a.value, b.value, 1e-12);
            ASSERT_EQ(a.links.size(), b.links.size());
            for (std::size_t i = 0; i < a.links.size(); ++i)
                EXPECT_NEAR(a.links[i].birnbaum, b.links[i].birnbaum, 1e-12) << "link " << i + 1;
        }
    }
}

// In K_n every link is alike: it matters when the network falls into exactly
// two complete parts, one end in each, which by the component of one end is
//     I = sum over k of C(n-2, k-1) R(K_k) R(K_(n-k)) q^(k(n-k) - 1),
// R(K_k) by Gilbert's recursion. The sum is of positive terms: at p =
// 0.999999, where I is about 1e-108, it keeps its digits.
TEST(Importance, BySubsetsOnCompleteNetworksKeepsItsDigits) {
    const auto expected = [](int n, double p) {
        const long double q = 1.0L - p;
        std::vector<long double> all(n + 1, 1.0L), choose(n + 1, 1.0L);
        const auto binomial = [](int a, int b) {
            long double c = 1.0L;
            for (int i = 1; i <= b; ++i) c = c * (a - b + i) / i;
            return c;
        };
        for (int m = 2; m <= n; ++m) {
            long double failed = 0.0L;
            for (int k = 1; k < m; ++k) failed += binomial(m - 1, k - 1) * all[k] * std::pow(q, static_cast<long double>(k) * (m - k));
            all[m] = 1.0L - failed;
        }
        long double sum = 0.0L;
        for (int k = 1; k < n; ++k)
            sum += binomial(n - 2, k - 1) * all[k] * all[n - k] * std::pow(q, static_cast<long double>(k) * (n - k) - 1);
        return static_cast<double>(sum);
    };
    struct Case {
        int n;
        double p;
    };
    for (const Case c : {Case{5, 0.5}, Case{12, 0.9}, Case{20, 0.9}, Case{14, 0.999999}}) {
        SCOPED_TRACE(::testing::Message() << "K" << c.n << " at " << c.p);
        const ImportanceResult r = AllTerminalImportance(test::Complete(c.n, c.p), BySubsets());
        ASSERT_TRUE(r.exact);
        const double want = expected(c.n, c.p);
        for (const LinkImportance& l : r.links) ASSERT_NEAR(l.birnbaum / want, 1.0, 1e-12) << l.birnbaum;
    }
}

TEST(Importance, BySubsetsSameBitsOnAnyThreadsAndStops) {
    std::mt19937 rng(20290203);
    const Graph g = test::RandomConnected(rng, 15, 70, 0.7, 0.99);
    for (const KindCase& k : Kinds) {
        SCOPED_TRACE(k.name);
        const ImportanceResult one = Importance(k.kind, g, {2, 7, 15}, BySubsets(test::On(1)));
        for (const unsigned threads : {3u, 8u}) {
            const ImportanceResult more = Importance(k.kind, g, {2, 7, 15}, BySubsets(test::On(threads)));
            EXPECT_TRUE(test::SameBits(one.value, more.value));
            ASSERT_EQ(one.links.size(), more.links.size());
            for (std::size_t i = 0; i < one.links.size(); ++i)
                EXPECT_TRUE(test::SameBits(one.links[i].birnbaum, more.links[i].birnbaum)) << threads << " threads";
        }
    }
    std::atomic<bool> cancel{true};
    FrontierOptions o = BySubsets();
    o.cancel = &cancel;
    const ImportanceResult stopped = MeanPairwiseImportance(g, o);
    EXPECT_EQ(stopped.stop, StopReason::Cancelled);
    EXPECT_TRUE(stopped.links.empty());
    FrontierOptions small = BySubsets();
    small.maxMemoryBytes = std::size_t{2} << 20;
    const ImportanceResult refused = AllTerminalImportance(test::Complete(20, 0.9), small);
    EXPECT_EQ(refused.stop, StopReason::MemoryBound);
    EXPECT_EQ(refused.linksSwept, 0u);
    EXPECT_NE(refused.message.find("needs 17 MB"), std::string::npos) << refused.message;
}

// Through the entry point: the request's measure and terminals.
TEST(Importance, ThroughTheEntryPoint) {
    Request request;
    request.network = test::Grid(3, 3, 0.8);
    request.measure = Measure::KTerminal;
    request.terminals = {1, 9};
    const ImportanceAnswer answer = ComputeImportance(request);
    const ImportanceResult direct = KTerminalImportance(test::WithTerminals(request.network, {1, 9}));
    ASSERT_TRUE(answer.value.has_value());
    EXPECT_EQ(*answer.value, direct.value);
    ASSERT_EQ(answer.links.size(), direct.links.size());
    for (std::size_t i = 0; i < direct.links.size(); ++i) EXPECT_EQ(answer.links[i].birnbaum, direct.links[i].birnbaum);
    EXPECT_EQ(answer.stop, StopReason::Finished);
    EXPECT_GT(answer.work.linksSwept, 0u);
    EXPECT_EQ(answer.engine, Engine::Frontier);
    // Asked for, the recursion gives the same links.
    request.engine = Engine::Subset;
    const ImportanceAnswer bySubsets = ComputeImportance(request);
    EXPECT_EQ(bySubsets.engine, Engine::Subset);
    ASSERT_EQ(bySubsets.links.size(), direct.links.size());
    for (std::size_t i = 0; i < direct.links.size(); ++i)
        EXPECT_NEAR(bySubsets.links[i].birnbaum, direct.links[i].birnbaum, 1e-13);
    request.engine = Engine::Auto;
    request.measure = Measure::EachPair;
    EXPECT_THROW(ComputeImportance(request), Error);
    request.measure = Measure::KTerminal;
    request.terminals = {10};
    EXPECT_THROW(ComputeImportance(request), Error);
}

// The automatic choice takes the recursion for a dense network, as it does
// for the value, and the sweep for a sparse one.
TEST(Importance, TheAutomaticChoiceTakesTheSubsetRecursionWhereTheValueWould) {
    Request request;
    request.network = test::Complete(18, 0.9);
    ASSERT_EQ(ChooseEngine(request), Engine::Subset);
    const ImportanceAnswer dense = ComputeImportance(request);
    EXPECT_EQ(dense.engine, Engine::Subset);
    ASSERT_TRUE(dense.value.has_value());
    EXPECT_NEAR(*dense.value, *Compute(request).value, 1e-14);
    ASSERT_EQ(dense.links.size(), 153u);
    for (const LinkImportance& l : dense.links) EXPECT_NEAR(l.birnbaum / dense.links[0].birnbaum, 1.0, 1e-12);
    request.network = test::Grid(4, 4, 0.9);
    EXPECT_EQ(ComputeImportance(request).engine, Engine::Frontier);
}

}  // namespace
}  // namespace attainex
