// Networks as link lists: the plans of every sweep measure built from them
// (tree of blocks, bridges as factors or in closed form), checked against the
// oracle, against the plans of the same network as a record, and, past the
// records, against closed forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdint>
#include <random>
#include <vector>

#include "model/Errors.h"
#include "model/LinkList.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Blocks.h"
#include "reliability/frontier/Compose.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;
using test::Edge;

// A random connected core of `coreNodes` nodes and `coreLinks` links, with
// trees and chains hung from it: each further node links to a random earlier
// one, to the node just before it (a chain) one time in two.
Graph CoreWithTrees(std::mt19937& rng, int coreNodes, int coreLinks, int treeNodes) {
    const Graph core = test::RandomConnected(rng, coreNodes, coreLinks, 0.3, 0.95);
    std::vector<Edge> edges;
    for (std::size_t i = 1; i <= NodeCount(core); ++i)
        for (std::size_t a = core.KAO[i - 1]; a < core.KAO[i]; ++a)
            if (i < core.FO[a]) edges.push_back({static_cast<int>(i), core.FO[a], core.Rel[a]});
    std::uniform_real_distribution<double> rel(0.3, 0.99);
    for (int v = coreNodes + 1; v <= coreNodes + treeNodes; ++v) {
        const int up = rng() % 2 == 0 ? v - 1 : 1 + static_cast<int>(rng() % static_cast<unsigned>(v - 1));
        edges.push_back({up, v, rel(rng)});
    }
    return test::MakeGraph(coreNodes + treeNodes, edges);
}

// The same network with its nodes numbered at random.
LinkList Renumbered(LinkList g, std::mt19937& rng) {
    std::vector<std::uint32_t> number(g.nodeCount);
    for (std::uint32_t v = 0; v < number.size(); ++v) number[v] = v;
    std::shuffle(number.begin(), number.end(), rng);
    for (Link& l : g.links) l = {number[l.u], number[l.v], l.p};
    return g;
}

double ListPairwise(const LinkList& g) { return ExactValue(SweepPlan(PreparePairwise(g), {})); }
double ListAllTerminal(const LinkList& g) { return ExactValue(SweepPlan(PrepareAllTerminal(g), {})); }
double ListKTerminal(const LinkList& g, const std::vector<char>& marks) {
    return ExactValue(SweepPlan(PrepareKTerminal(g, marks), {}));
}

std::vector<char> MarksOf(const kGraph& g) { return std::vector<char>(g.Term.begin() + 1, g.Term.end()); }

TEST(LinkListPlans, MatchBruteForceOnCoresWithTrees) {
    std::mt19937 rng(20261217);
    for (int trial = 0; trial < 60; ++trial) {
        const int coreNodes = 3 + trial % 4;
        const int coreLinks = std::min(coreNodes + trial % 3, coreNodes * (coreNodes - 1) / 2);
        const Graph g = CoreWithTrees(rng, coreNodes, coreLinks, 2 + trial % 7);
        SCOPED_TRACE(Describe(g));
        // Numbered at random: the list's search may start anywhere.
        const LinkList list = Renumbered(ToLinkList(g), rng);
        EXPECT_NEAR(ListPairwise(list), test::BruteMeanPairwise(g), 1e-12);
        EXPECT_NEAR(FrontierMeanPairwise(g).value, test::BruteMeanPairwise(g), 1e-12);
        EXPECT_NEAR(ListAllTerminal(list), test::BruteAllTerminal(g), 1e-12);
        const kGraph k = test::RandomTerminals(rng, g, 2 + trial % 3);
        SCOPED_TRACE(Describe(k));
        EXPECT_NEAR(ListKTerminal(ToLinkList(g), MarksOf(k)), test::BruteKTerminal(k), 1e-12);
    }
}

// Hundreds of nodes in trees and chains around cores of every width the
// sweep holds at once: the link list's plans against the record's.
TEST(LinkListPlans, MatchTheRecordsPlansOnMediumNetworks) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 12; ++trial) {
        const Graph g = CoreWithTrees(rng, 12, 20 + trial, 300 + 50 * trial);
        const LinkList list = ToLinkList(g);
        const double pairs = FrontierMeanPairwise(g).value;
        EXPECT_NEAR(ListPairwise(list), pairs, 1e-13 * pairs);
        const double all = FrontierAllTerminal(g).value;
        EXPECT_NEAR(ListAllTerminal(list), all, 1e-13 * all);
        const kGraph k = test::RandomTerminals(rng, g, 4);
        const double kt = FrontierKTerminal(k).value;
        EXPECT_NEAR(ListKTerminal(list, MarksOf(k)), kt, 1e-13 * kt);
    }
}

// Disconnected networks and networks without a pair: the answers the record's
// plans give.
TEST(LinkListPlans, PiecesApartAndIsolatedNodes) {
    //  1 - 2 - 3    4 - 5      6
    const Graph g = test::MakeGraph(6, {{1, 2, 0.9}, {2, 3, 0.8}, {4, 5, 0.7}});
    const LinkList list = ToLinkList(g);
    EXPECT_NEAR(ListPairwise(list), test::BruteMeanPairwise(g), 1e-15);
    EXPECT_EQ(ListAllTerminal(list), 0.0);
    EXPECT_EQ(ListKTerminal(list, {1, 0, 1, 0, 0, 0}), 0.9 * 0.8);
    EXPECT_EQ(ListKTerminal(list, {1, 0, 0, 1, 0, 0}), 0.0);
    EXPECT_EQ(ListKTerminal(list, {0, 0, 0, 0, 0, 1}), 1.0);
    EXPECT_EQ(ListKTerminal(list, {1, 0, 0, 0, 0, 1}), 0.0);
}

// Every link in one block, each block after its parent's, the parent node
// of a block in the block before it, and each component rooted at a block
// with its most links. The nodes are numbered at random, so that the search
// may start in a pendant tree and the tree must turn around on its way up to
// the core; and the value is the record's.
TEST(LinkListBlocks, EveryLinkOnceAndEveryBlockAfterItsParent) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 8; ++trial) {
        const Graph a = CoreWithTrees(rng, 10, 16, 400);
        const Graph b = CoreWithTrees(rng, 5, 7, 30);
        LinkList list = ToLinkList(a);
        for (const Link& l : ToLinkList(b).links)
            list.links.push_back({l.u + static_cast<std::uint32_t>(NodeCount(a)),
                                  l.v + static_cast<std::uint32_t>(NodeCount(a)), l.p});
        list.nodeCount = NodeCount(a) + NodeCount(b);
        if (trial > 0) list = Renumbered(list, rng);
        std::shuffle(list.links.begin(), list.links.end(), rng);

        const frontier::BlockTree tree = frontier::SplitIntoSweepBlocks(list);
        std::size_t links = 0, roots = 0, rootLinks = 0;
        std::vector<char> seen(tree.nodeCount, 0);
        for (const frontier::SweepBlock& block : tree.blocks) {
            links += block.edges.size();
            if (block.parent == frontier::NoNode) {
                ++roots;
                rootLinks = block.edges.size();
                for (const std::uint32_t v : block.nodes) EXPECT_FALSE(seen[v]);
            } else {
                EXPECT_LE(block.edges.size(), rootLinks);
                EXPECT_TRUE(seen[block.nodes[block.parent]]);
                for (std::size_t i = 0; i < block.nodes.size(); ++i)
                    EXPECT_TRUE(i == block.parent || !seen[block.nodes[i]]);
            }
            for (const std::uint32_t v : block.nodes) seen[v] = 1;
        }
        EXPECT_EQ(links, list.links.size());
        EXPECT_EQ(roots, 2u);
        // The pairs of each piece, as the record's plans count them; none across.
        const auto pairsIn = [](const Graph& g) {
            return FrontierMeanPairwise(g).value * (NodeCount(g) * (NodeCount(g) - 1) / 2.0);
        };
        const double apart = (pairsIn(a) + pairsIn(b)) / (list.nodeCount * (list.nodeCount - 1) / 2.0);
        EXPECT_NEAR(ListPairwise(list), apart, 1e-13) << "trial " << trial;
    }
}

// A run stopped before its first sweep has counted every bridge below the
// blocks it did not sweep: the bounds hold the value, and the pairs those
// bridges settled keep the upper bound below 1 (it was 1 when a block below
// the root stopped).
//
//   4x4 grid - 2-link chain - 3x3 grid - a random tree of 40 nodes below it
TEST(LinkListPlans, AStoppedMeanPairwiseRunBoundsTheValue) {
    LinkList g;
    const auto grid = [&](std::uint32_t first, std::uint32_t rows, std::uint32_t cols) {
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < cols; ++c) {
                const std::uint32_t v = first + r * cols + c;
                if (c + 1 < cols) g.links.push_back({v, v + 1, 0.9});
                if (r + 1 < rows) g.links.push_back({v, v + cols, 0.9});
            }
    };
    grid(0, 4, 4);
    g.links.push_back({15, 16, 0.95});
    g.links.push_back({16, 17, 0.95});
    grid(17, 3, 3);
    std::mt19937 rng(3);
    for (std::uint32_t v = 26; v < 66; ++v) g.links.push_back({17 + static_cast<std::uint32_t>(rng() % (v - 17)), v, 0.8});
    g.nodeCount = 66;
    const double exact = ListPairwise(g);
    FrontierOptions stopped;
    stopped.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const FrontierResult r = SweepPlan(PreparePairwise(g), stopped);
    EXPECT_FALSE(r.exact);
    EXPECT_LE(r.lower, exact);
    EXPECT_GE(r.upper, exact);
    EXPECT_LT(r.upper, 1.0);
}

// ---------------------------------------------------------------------------
// Past the records.

// A path of n nodes, every link p: a pair d apart is joined with p^d.
LinkList LongPath(std::size_t n, double p) {
    LinkList g;
    g.nodeCount = n;
    for (std::size_t i = 0; i + 1 < n; ++i)
        g.links.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1), p});
    return g;
}

double PathMeanPairwise(std::size_t n, double p) {
    double sum = 0.0, power = 1.0;
    for (std::size_t d = 1; d < n; ++d) {
        power *= p;
        sum += static_cast<double>(n - d) * power;
    }
    return sum / (0.5 * static_cast<double>(n) * static_cast<double>(n - 1));
}

Request LargeRequest(const LinkList& g, Measure measure, Engine engine = Engine::Auto) {
    Request rq;
    rq.large = std::make_shared<const LinkList>(g);
    rq.measure = measure;
    rq.engine = engine;
    return rq;
}

TEST(ComputeLarge, PathPastTheRecordsMatchesClosedForms) {
    const std::size_t n = 70000;
    const double p = 0.99999;
    const LinkList path = LongPath(n, p);
    for (const Engine engine : {Engine::Auto, Engine::Frontier, Engine::Bounded}) {
        SCOPED_TRACE(NameOf(engine));
        const Answer pairs = Compute(LargeRequest(path, Measure::MeanPairwise, engine));
        ASSERT_TRUE(pairs.value);
        EXPECT_NEAR(*pairs.value, PathMeanPairwise(n, p), 1e-11);
        const Answer all = Compute(LargeRequest(path, Measure::AllTerminal, engine));
        ASSERT_TRUE(all.value);
        EXPECT_NEAR(*all.value, std::pow(p, n - 1), 1e-12);
        Request k = LargeRequest(path, Measure::KTerminal, engine);
        k.largeTerminals = {5, 10, 68000};
        const Answer kt = Compute(k);
        ASSERT_TRUE(kt.value);
        EXPECT_NEAR(*kt.value, std::pow(p, 68000 - 5), 1e-12);
    }
}

// A star past the records: the centre with each leaf p, two leaves p^2.
TEST(ComputeLarge, StarPastTheRecordsMatchesItsClosedForm) {
    const std::size_t leaves = 80000;
    LinkList star;
    star.nodeCount = leaves + 1;
    for (std::size_t i = 1; i <= leaves; ++i) star.links.push_back({0, static_cast<std::uint32_t>(i), 0.9});
    const double l = static_cast<double>(leaves);
    const double want = (l * 0.9 + 0.5 * l * (l - 1) * 0.81) / (0.5 * (l + 1) * l);
    const Answer a = Compute(LargeRequest(star, Measure::MeanPairwise));
    ASSERT_TRUE(a.value);
    EXPECT_NEAR(*a.value, want, 1e-11);
}

// A random tree of 300,000 nodes with reliable links, numbered at random:
// a term per block, most of the pairs far apart. The oracle walks the tree
// from the leaves up in long double: each node's expected number of nodes
// joined to it below, and the pairs whose path turns at it.
TEST(ComputeLarge, RandomTreePastTheRecordsToTheLastDigits) {
    const std::uint32_t n = 300000;
    std::mt19937 rng(20270102);
    std::uniform_real_distribution<double> rel(0.99, 1.0);
    std::vector<std::uint32_t> above(n, 0);
    std::vector<double> p(n, 0.0);
    LinkList tree;
    tree.nodeCount = n;
    for (std::uint32_t v = 1; v < n; ++v) {
        // A recent node half the time: deep chains as well as bushes.
        above[v] = rng() % 2 == 0 ? v - 1 - static_cast<std::uint32_t>(rng() % std::min(v, 8u))
                                  : static_cast<std::uint32_t>(rng() % v);
        p[v] = rel(rng);
        tree.links.push_back({above[v], v, p[v]});
    }
    std::vector<long double> reach(n, 0.0L), squares(n, 0.0L);
    long double pairs = 0.0L;
    for (std::uint32_t v = n; v-- > 0;) {
        pairs += reach[v] + (reach[v] * reach[v] - squares[v]) / 2;
        if (v == 0) break;
        const long double t = p[v] * (1.0L + reach[v]);
        reach[above[v]] += t;
        squares[above[v]] += t * t;
    }
    const double want = static_cast<double>(pairs / (0.5L * n * (n - 1.0L)));
    const Answer a = Compute(LargeRequest(Renumbered(tree, rng), Measure::MeanPairwise));
    ASSERT_TRUE(a.value);
    EXPECT_NEAR(*a.value, want, 1e-15 * want);
}

TEST(ComputeLarge, RefusesWhatNeedsTheRecords) {
    const LinkList path = LongPath(70000, 0.9);
    const auto kindOf = [](const Request& rq, auto compute) {
        try {
            compute(rq);
        } catch (const Error& e) {
            return e.Info().kind;
        }
        return ErrorKind::General;
    };
    const auto compute = [](const Request& rq) { Compute(rq); };
    EXPECT_EQ(kindOf(LargeRequest(path, Measure::AllTerminal, Engine::Factoring), compute), ErrorKind::PastRecords);
    EXPECT_EQ(kindOf(LargeRequest(path, Measure::EachPair), compute), ErrorKind::PastRecords);
    EXPECT_EQ(kindOf(LargeRequest(path, Measure::AllTerminal), [](const Request& rq) { ComputeImportance(rq); }),
              ErrorKind::PastRecords);
    Request outside = LargeRequest(path, Measure::KTerminal);
    outside.largeTerminals = {1, 70001};
    EXPECT_THROW(Compute(outside), Error);
}

}  // namespace
}  // namespace attainex
