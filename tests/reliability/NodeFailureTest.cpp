#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "generate/InfrastructureNetwork.h"
#include "model/LinkList.h"
#include "reliability/Curve.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Compose.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/frontier/Plan.h"
#include "reliability/sample/Sample.h"
#include "support/ExactBruteForce.h"
#include "support/SameBits.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

// A random network that need not be connected: isolated nodes, pendant
// nodes, bridges and separate components all come up. Link reliabilities
// in [0.05, 0.95], with about one in eight exactly 0 or 1.
Graph RandomNetwork(std::mt19937& rng, int n, int m) {
    std::vector<test::Edge> all;
    for (int u = 1; u <= n; ++u)
        for (int v = u + 1; v <= n; ++v) all.push_back({u, v, 0.0});
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(m)));
    std::uniform_real_distribution<double> p(0.05, 0.95);
    for (test::Edge& e : all) {
        const unsigned pick = rng() % 16;
        e.p = pick == 0 ? 0.0 : pick == 1 ? 1.0 : p(rng);
    }
    return test::MakeGraph(n, all);
}

// Each node's reliability: about a third at 1, a few at 0, the rest in [0.05, 0.95].
std::vector<double> RandomNodes(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> r(0.05, 0.95);
    std::vector<double> works(static_cast<std::size_t>(n));
    for (double& w : works) {
        const unsigned pick = rng() % 12;
        w = pick < 4 ? 1.0 : pick == 4 ? 0.0 : r(rng);
    }
    return works;
}

Request Ask(const Graph& g, Measure measure, Engine engine, const std::vector<double>& nodeRel) {
    Request r;
    r.network = g;
    r.measure = measure;
    r.engine = engine;
    r.nodeReliability = nodeRel;
    return r;
}

massiv Marked(const kGraph& k) {
    massiv nodes;
    for (std::size_t i = 1; i < k.Term.size(); ++i)
        if (k.Term[i]) nodes.push_back(static_cast<std::uint16_t>(i));
    return nodes;
}

double ValueOf(const test::NodeFailureValues& v, Measure m) {
    switch (m) {
    case Measure::AllTerminal: return v.allTerminal.get_d();
    case Measure::KTerminal: return v.kTerminal.get_d();
    case Measure::Residual: return v.residual.get_d();
    case Measure::MeanPairwise:
    case Measure::EachPair: break;
    }
    return v.meanPairwise.get_d();
}

constexpr Measure Measures[] = {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise, Measure::Residual};

// Every measure by every engine that takes failing nodes, against the
// enumeration of node and link states: exact values from the exact sweeps,
// sound bounds from the bounded sweep within so little memory that it sets
// states aside.
TEST(NodeFailures, EveryMeasureAndEngineMatchesTheOracle) {
    std::mt19937 rng(28);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 1 + trial % 8;
        const int m = static_cast<int>(rng() % static_cast<unsigned>(std::max(1, std::min(n * (n - 1) / 2, 18 - n) + 1)));
        const Graph g = RandomNetwork(rng, n, m);
        const std::vector<double> nodes = RandomNodes(rng, n);
        const kGraph k = test::RandomTerminals(rng, g, 1 + static_cast<int>(rng() % static_cast<unsigned>(n)));
        SCOPED_TRACE(test::Describe(k));
        const test::NodeFailureValues exact = test::ExactWithNodes(k, nodes);
        for (const Measure measure : Measures) {
            if (measure == Measure::MeanPairwise && n < 2) continue;
            const double want = ValueOf(exact, measure);
            // The subset recursion takes every measure but the residual one
            // where nodes fail.
            for (const Engine engine : {Engine::Frontier, Engine::Auto, Engine::Subset}) {
                SCOPED_TRACE(std::string(NameOf(measure)) + " by " + std::string(NameOf(engine)));
                Request rq = Ask(g, measure, engine, nodes);
                rq.terminals = Marked(k);
                Answer a;
                try {
                    a = Compute(rq);
                } catch (const Error&) {
                    // The recursion refuses only what the residual sweep has left.
                    EXPECT_TRUE(engine == Engine::Subset && measure == Measure::Residual);
                    continue;
                }
                ASSERT_TRUE(a.value.has_value());
                EXPECT_NEAR(*a.value, want, 1e-12);
                if (a.unreliability && measure != Measure::MeanPairwise) {
                    EXPECT_NEAR(*a.unreliability, 1.0 - want, 1e-12);
                }
            }
            SCOPED_TRACE(std::string(NameOf(measure)) + " bounded");
            Request rq = Ask(g, measure, Engine::Bounded, nodes);
            rq.terminals = Marked(k);
            rq.maxMemoryBytes = 2048;
            const Answer a = Compute(rq);
            EXPECT_LE(a.lower, want + 1e-12);
            EXPECT_GE(a.upper, want - 1e-12);
        }
    }
}

// A wider network than the oracle takes, where the bounded sweep must set
// states aside (within 16 or 64 KB it keeps a few dozen): its bounds hold the
// exact sweep's value.
TEST(NodeFailures, BoundedSweepBoundsTheExactValue) {
    const Graph g = test::Grid(4, 5, 0.8);
    std::vector<double> nodes(20, 0.9);
    nodes[7] = 0.5;
    int inexact = 0;
    for (const Measure measure : Measures) {
        SCOPED_TRACE(std::string(NameOf(measure)));
        Request rq = Ask(g, measure, Engine::Frontier, nodes);
        rq.terminals = {1, 8, 20};
        const Answer exact = Compute(rq);
        ASSERT_TRUE(exact.value.has_value());
        rq.engine = Engine::Bounded;
        rq.maxMemoryBytes = measure == Measure::MeanPairwise ? 1 << 14 : 1 << 16;
        const Answer bounded = Compute(rq);
        EXPECT_LE(bounded.lower, *exact.value * (1 + 1e-12));
        EXPECT_GE(bounded.upper, *exact.value * (1 - 1e-12));
        EXPECT_EQ(bounded.stop, StopReason::Finished);
        inexact += bounded.value ? 0 : 1;
    }
    EXPECT_EQ(inexact, 4);  // every sweep had to set states aside
}

// A state makes up to three outcomes at a link where a node that may fail
// opens, not two: the bounded sweep keeps room for them, so that within 4 MB
// it sets states aside and finishes, where it used to run into the bound
// with a lower bound of 0.
TEST(NodeFailures, BoundedSweepFinishesWithinItsBound) {
    const Graph g = test::Grid(10, 10, 0.9);
    const std::vector<double> nodes(100, 0.9);
    for (const Measure measure : {Measure::KTerminal, Measure::Residual}) {
        SCOPED_TRACE(std::string(NameOf(measure)));
        Request rq = Ask(g, measure, Engine::Frontier, nodes);
        rq.terminals = {1, 100};
        const Answer exact = Compute(rq);
        ASSERT_TRUE(exact.value.has_value());
        rq.engine = Engine::Bounded;
        rq.maxMemoryBytes = 4 << 20;
        const Answer bounded = Compute(rq);
        EXPECT_EQ(bounded.stop, StopReason::Finished);
        EXPECT_LE(bounded.work.peakBytes, rq.maxMemoryBytes);
        EXPECT_LE(bounded.lower, *exact.value);
        EXPECT_GE(bounded.upper, *exact.value);
        EXPECT_LT(bounded.upper - bounded.lower, 0.2);
    }
}

// Past the oracle's size: the sweep, which merges the states in which a node
// with one link left failed or works alone, and which orders grids row by
// row when nodes fail, against the subset recursion, which does neither.
// Grids and ladders make many such nodes, each left alone in its component
// once its neighbours close, or alone all along.
TEST(NodeFailures, SweepAgreesWithTheSubsetRecursionOnGrids) {
    std::mt19937 rng(2803);
    std::uniform_real_distribution<double> r(0.3, 0.99);
    const Graph nets[] = {test::Grid(4, 4, 0.8), test::Grid(3, 6, 0.9), test::Ladder(7, 0.7),
                          test::RandomConnected(rng, 14, 24)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(test::Describe(g));
        std::vector<double> nodes(NodeCount(g));
        for (double& w : nodes) w = rng() % 5 == 0 ? 1.0 : r(rng);
        for (const Measure measure : {Measure::KTerminal, Measure::MeanPairwise}) {
            SCOPED_TRACE(std::string(NameOf(measure)));
            Request rq = Ask(g, measure, Engine::Frontier, nodes);
            rq.terminals = {1, 6, static_cast<std::uint16_t>(NodeCount(g))};
            const Answer sweep = Compute(rq);
            rq.engine = Engine::Subset;
            const Answer subset = Compute(rq);
            ASSERT_TRUE(sweep.value && subset.value);
            EXPECT_NEAR(*sweep.value, *subset.value, 1e-12 * *subset.value);
        }
    }
}

// The pairwise and residual plans split the network into its blocks, the
// cut nodes weighing what hangs below them; swept whole as one block, the
// network must give the same values. Infrastructure-like networks: meshed
// regions in a tree of blocks, runs of series nodes, pendant trees; some
// nodes perfect and some never working.
TEST(NodeFailures, BlocksAgreeWithTheNetworkSweptWhole) {
    std::mt19937 rng(2807);
    std::uniform_real_distribution<double> r(0.5, 0.999);
    InfrastructureShape shape;
    shape.nodes = 90;
    shape.regionLoops = 6;
    shape.reliabilityLow = 0.8;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const Graph g = GenerateInfrastructure(shape, seed);
        const std::size_t n = NodeCount(g);
        std::vector<double> nodes(n);
        for (double& w : nodes) {
            const unsigned pick = rng() % 10;
            w = pick == 0 ? 1.0 : pick == 1 && seed == 3 ? 0.0 : r(rng);
        }
        SCOPED_TRACE(seed);
        const FrontierPlan residual = PrepareResidual(g, nodes);
        ASSERT_GT(residual->tree.blocks.size(), 10u);
        frontier::Plan whole;
        whole.measure = frontier::SweepMeasure::Residual;
        whole.nodeCount = residual->whole.nodeCount;
        whole.factor = residual->factor;
        whole.logFactor = residual->logFactor;
        whole.shift = residual->shift;
        whole.tasks.push_back(frontier::TaskOf(residual->whole.nodeCount, residual->whole.edges, {},
                                               residual->whole.nodeRel, false));
        const double byBlocks = ExactValue(SweepPlan(residual, {}));
        EXPECT_NEAR(byBlocks, ExactValue(SweepPlan(std::make_shared<const frontier::Plan>(whole), {})), 1e-11 * byBlocks);

        frontier::Plan one;
        one.measure = frontier::SweepMeasure::Pairwise;
        one.nodeCount = n;
        one.nodeRel = nodes;
        frontier::SweepBlock block;
        for (std::uint32_t v = 0; v < n; ++v) block.nodes.push_back(v);
        block.edges = frontier::LinksOf(g);
        one.tree.nodeCount = n;
        one.tree.blocksOf.assign(n, {0});
        one.tasks.push_back(frontier::TaskOf(n, block.edges, {}, nodes, true));
        one.tree.blocks.push_back(std::move(block));
        one.taskOf.assign(1, 0);
        const double pairs = ExactValue(SweepPlan(PreparePairwise(g, nodes), {}));
        EXPECT_NEAR(pairs, ExactValue(SweepPlan(std::make_shared<const frontier::Plan>(one), {})), 1e-12);
    }
}

// With perfect links and every node at 1/2, the residual measure of an
// m x n grid is the number of its connected non-empty node sets over
// 2^(m n) (OEIS A287151).
TEST(NodeFailures, ResidualCountsTheConnectedNodeSetsOfGrids) {
    struct GridCase {
        int rows, cols;
        double sets;
    } cases[] = {{1, 1, 1}, {2, 2, 13}, {3, 3, 218}, {4, 4, 11506}, {5, 5, 2301877}, {2, 3, 40}};
    for (const GridCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        const int nodes = c.rows * c.cols;
        const Answer a = Compute(Ask(test::Grid(c.rows, c.cols, 1.0), Measure::Residual, Engine::Auto,
                                     std::vector<double>(static_cast<std::size_t>(nodes), 0.5)));
        ASSERT_TRUE(a.value.has_value());
        EXPECT_DOUBLE_EQ(std::ldexp(*a.value, nodes), c.sets);
    }
}

// Nodes at 1 change nothing: every measure's value is today's, bit for bit,
// by every engine; the residual measure is then the all-terminal one.
TEST(NodeFailures, PerfectNodesGiveTheValuesOfPerfectNodes) {
    std::mt19937 rng(2801);
    const Graph nets[] = {test::DefaultNetwork(), test::Grid(3, 4, 0.9), test::Complete(5, 0.7),
                          test::RandomConnected(rng, 9, 14), test::Path(4, 0.95)};
    for (const Graph& g : nets) {
        SCOPED_TRACE(test::Describe(g));
        const std::vector<double> ones(NodeCount(g), 1.0);
        for (const Measure measure : {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise, Measure::EachPair})
            for (const Engine engine : {Engine::Factoring, Engine::Frontier, Engine::Bounded, Engine::Auto}) {
                if (measure == Measure::EachPair && engine == Engine::Bounded) continue;
                SCOPED_TRACE(std::string(NameOf(measure)) + " by " + std::string(NameOf(engine)));
                Request perfect = Ask(g, measure, engine, {});
                perfect.terminals = {1, 3};
                Request ones1 = perfect;
                ones1.nodeReliability = ones;
                const Answer a = Compute(perfect), b = Compute(ones1);
                ASSERT_TRUE(a.value && b.value);
                EXPECT_TRUE(test::SameBits(*a.value, *b.value));
            }
        for (const Engine engine : {Engine::Factoring, Engine::Frontier, Engine::Auto}) {
            const Answer all = Compute(Ask(g, Measure::AllTerminal, engine, {}));
            const Answer residual = Compute(Ask(g, Measure::Residual, engine, ones));
            ASSERT_TRUE(all.value && residual.value);
            EXPECT_TRUE(test::SameBits(*all.value, *residual.value));
            EXPECT_EQ(residual.measure, Measure::Residual);
        }
    }
}

// Node and link importance: what the exact value gains when the element
// surely works over when it surely fails, by the oracle.
TEST(NodeFailures, ImportanceOfNodesAndLinksMatchesTheOracle) {
    std::mt19937 rng(2802);
    for (int trial = 0; trial < 24; ++trial) {
        const int n = 2 + trial % 6;
        const int m = n - 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(n * (n - 1) / 2, 15 - n) - (n - 1) + 1));
        const Graph g = test::RandomConnected(rng, n, m);
        std::vector<double> nodes = RandomNodes(rng, n);
        nodes[0] = 0.6;  // at least one node may fail
        const kGraph k = test::RandomTerminals(rng, g, 2);
        SCOPED_TRACE(test::Describe(k));
        for (const Measure measure : Measures) {
            SCOPED_TRACE(std::string(NameOf(measure)));
            Request rq = Ask(g, measure, Engine::Auto, nodes);
            rq.terminals = Marked(k);
            const ImportanceAnswer a = ComputeImportance(rq);
            ASSERT_TRUE(a.value.has_value());
            EXPECT_NEAR(*a.value, ValueOf(test::ExactWithNodes(k, nodes), measure), 1e-12);
            if (trial % 6 == 5) {
                // The elements' values run on several threads at once, and
                // each gives the bits it gives on its own.
                Request one = rq;
                one.threads = 1;
                const ImportanceAnswer alone = ComputeImportance(one);
                ASSERT_EQ(alone.links.size(), a.links.size());
                ASSERT_EQ(alone.nodes.size(), a.nodes.size());
                for (std::size_t i = 0; i < a.links.size(); ++i) EXPECT_EQ(alone.links[i].birnbaum, a.links[i].birnbaum);
                for (std::size_t i = 0; i < a.nodes.size(); ++i) EXPECT_EQ(alone.nodes[i].birnbaum, a.nodes[i].birnbaum);
            }
            ASSERT_EQ(a.nodes.size(), static_cast<std::size_t>(n));
            for (const NodeImportance& node : a.nodes) {
                std::vector<double> up = nodes, down = nodes;
                up[node.node - 1] = 1.0;
                down[node.node - 1] = 0.0;
                const double want = ValueOf(test::ExactWithNodes(k, up), measure) - ValueOf(test::ExactWithNodes(k, down), measure);
                EXPECT_NEAR(node.birnbaum, want, 1e-11) << "node " << node.node;
                EXPECT_NEAR(node.improvement, (1.0 - node.r) * want, 1e-11);
            }
            ASSERT_EQ(a.links.size(), static_cast<std::size_t>(m));
            for (const LinkImportance& link : a.links) {
                kGraph up = k, down = k;
                for (kGraph* net : {&up, &down})
                    for (std::size_t i = 1; i <= NodeCount(*net); ++i)
                        for (std::size_t arc = net->KAO[i - 1]; arc < net->KAO[i]; ++arc)
                            if ((i == link.u && net->FO[arc] == link.v) || (i == link.v && net->FO[arc] == link.u))
                                net->Rel[arc] = net == &up ? 1.0 : 0.0;
                const double want = ValueOf(test::ExactWithNodes(up, nodes), measure) - ValueOf(test::ExactWithNodes(down, nodes), measure);
                EXPECT_NEAR(link.birnbaum, want, 1e-11) << "link " << link.u << "-" << link.v;
            }
        }
    }
}

// What keeps every node working refuses failing nodes in words; a request
// whose reliabilities make no sense is refused too.
TEST(NodeFailures, RefusesWhatKeepsNodesWorking) {
    const Graph g = test::DefaultNetwork();
    const std::vector<double> nodes{1.0, 0.9, 1.0, 0.8, 1.0};
    const auto kindOf = [](const auto& run) {
        try {
            run();
        } catch (const Error& e) {
            return e.Info().kind;
        }
        return ErrorKind::General;
    };
    EXPECT_EQ(kindOf([&] { Compute(Ask(g, Measure::AllTerminal, Engine::Factoring, nodes)); }), ErrorKind::NodesFail);
    EXPECT_EQ(kindOf([&] { Compute(Ask(g, Measure::EachPair, Engine::Auto, nodes)); }), ErrorKind::NodesFail);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {0.9, 0.9})), Error);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {1.0, 1.0, 1.5, 1.0, 1.0})), Error);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {1.0, 1.0, std::nan(""), 1.0, 1.0})), Error);
    // The automatic choice never takes the factoring for them.
    Request k = Ask(g, Measure::KTerminal, Engine::Auto, nodes);
    k.terminals = {1, 3};
    EXPECT_NE(Compute(k).engine, Engine::Factoring);
}

// A connected random network of n nodes and m links (links in [0.5, 0.95])
// and `alone` more nodes without links; every node in [0.6, 0.98] but the
// first, which works, or with nodes without links every node in [0.3, 0.8]
// (the histories where one of those works alone then weigh).
struct NodeNet {
    Graph g;
    std::vector<double> nodes;
};
NodeNet RandomNodeNet(std::mt19937& rng, int n, int m, int alone) {
    const Graph linked = test::RandomConnected(rng, n, m, 0.5, 0.95);
    std::vector<test::Edge> edges;
    for (std::size_t i = 1; i <= NodeCount(linked); ++i)
        for (std::size_t arc = linked.KAO[i - 1]; arc < linked.KAO[i]; ++arc)
            if (i < linked.FO[arc])
                edges.push_back({static_cast<int>(i), static_cast<int>(linked.FO[arc]), linked.Rel[arc]});
    NodeNet net{test::MakeGraph(n + alone, edges), {}};
    std::uniform_real_distribution<double> r(alone == 0 ? 0.6 : 0.3, alone == 0 ? 0.98 : 0.8);
    for (int v = 0; v < n + alone; ++v) net.nodes.push_back(v == 0 && alone == 0 ? 1.0 : r(rng));
    return net;
}

SampleOptions NodeDraws(std::uint64_t samples, std::uint64_t seed, unsigned threads) {
    SampleOptions o;
    o.samples = samples;
    o.seed = seed;
    o.threads = threads;
    return o;
}

// The draws of node and link states against the enumeration: on random
// networks (one with nodes that have no links, where the residual measure
// adds the histories in which one of them is the only node working), 95 %
// intervals hold the exact value in at least 90 of 100 seeded runs for each
// measure, and the mean of the runs is near it. Where every node must work,
// the nodes are a factor and the permutation draws stay; elsewhere the
// method says the draws are plain.
TEST(NodeFailures, DrawsCoverTheOracle) {
    std::mt19937 rng(2803);
    const NodeNet nets[] = {RandomNodeNet(rng, 6, 9, 0), RandomNodeNet(rng, 5, 6, 2), RandomNodeNet(rng, 7, 10, 0)};
    for (const NodeNet& net : nets) {
        // Terminals among the nodes with links, the one that works among them.
        kGraph k = WithoutTerminals(net.g);
        k.Term[1] = k.Term[3] = k.Term[5] = 1;
        SCOPED_TRACE(test::Describe(k));
        const test::NodeFailureValues exact = test::ExactWithNodes(k, net.nodes);
        const FrontierPlan all = PrepareAllTerminal(net.g, net.nodes), terminals = PrepareKTerminal(k, net.nodes),
                           residual = PrepareResidual(net.g, net.nodes);
        const LinkList list = ToLinkList(net.g);
        // The k-terminal plan's reductions may leave no node that may fail:
        // its terminals must work, a factor.
        bool failing = false;
        for (const frontier::SweepTask& t : terminals->tasks)
            for (const double r : t.nodeRel) failing = failing || r < 1.0;
        struct Case {
            Measure measure;
            const char* method;
            std::function<SampleEstimate(const SampleOptions&)> run;
        };
        const Case cases[] = {
            {Measure::AllTerminal, "permutation", [&](const SampleOptions& o) { return EstimateReliability(*all, o); }},
            {Measure::KTerminal, failing ? "plain" : "permutation",
             [&](const SampleOptions& o) { return EstimateReliability(*terminals, o); }},
            {Measure::MeanPairwise, "plain",
             [&](const SampleOptions& o) { return EstimateMeanPairwise(list, o, {}, net.nodes); }},
            {Measure::Residual, "plain", [&](const SampleOptions& o) { return EstimateReliability(*residual, o); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(c.measure)));
            const double want = ValueOf(exact, c.measure);
            int covered = 0;
            double mean = 0.0;
            for (std::uint64_t seed = 1; seed <= 100; ++seed) {
                const SampleEstimate e = c.run(NodeDraws(400, seed, 2));
                if (e.exact) {
                    // Nodes without links: not every node is joined, surely.
                    ASSERT_EQ(c.measure, Measure::AllTerminal);
                    ASSERT_EQ(e.estimate, 0.0);
                    ASSERT_EQ(want, 0.0);
                    break;
                }
                ASSERT_EQ(e.samples, 400u);
                ASSERT_EQ(e.method, c.method);
                EXPECT_LE(e.lower, want + 1e-12);
                EXPECT_GE(e.upper, want - 1e-12);
                covered += e.low <= want && want <= e.high;
                mean += e.estimate / 100.0;
            }
            if (want == 0.0 && c.measure == Measure::AllTerminal) continue;
            EXPECT_GE(covered, 90);
            EXPECT_NEAR(mean, want, 0.01);
        }
    }
}

// A seed gives the same estimate on any number of threads with nodes that
// may fail, and a target relative error ends the run at the same draw.
TEST(NodeFailures, DrawsAreTheSameOnAnyThreads) {
    const Graph g = test::Grid(5, 5, 0.9);
    std::vector<double> nodes(25, 0.97);
    nodes[12] = 0.7;
    kGraph k = WithoutTerminals(g);
    k.Term[1] = k.Term[13] = k.Term[25] = 1;
    const FrontierPlan terminals = PrepareKTerminal(k, nodes), residual = PrepareResidual(g, nodes);
    const LinkList list = ToLinkList(g);
    for (const bool target : {false, true}) {
        SampleOptions o = NodeDraws(target ? 0 : 3000, 11, 1);
        o.relativeError = 0.05;
        const auto run = [&](const SampleOptions& x) {
            return std::vector<SampleEstimate>{EstimateReliability(*terminals, x), EstimateReliability(*residual, x),
                                               EstimateMeanPairwise(list, x, {}, nodes)};
        };
        const std::vector<SampleEstimate> one = run(o);
        for (const unsigned threads : {2u, 4u}) {
            o.threads = threads;
            const std::vector<SampleEstimate> many = run(o);
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_EQ(many[i].samples, one[i].samples);
                EXPECT_EQ(many[i].estimate, one[i].estimate);
                EXPECT_EQ(many[i].halfWidth, one[i].halfWidth);
            }
        }
    }
}

// Through the entry point: the sampling engine takes nodes that may fail
// for every measure but every pair's, its estimate is labelled as one and
// lies within the run's sound bounds near the exact sweep's value; within a
// time limit where the exact sweep does not fit, the automatic choice
// estimates what the bounded sweep leaves open.
TEST(NodeFailures, TheSamplingEngineTakesThem) {
    const Graph g = test::Grid(6, 6, 0.9);
    std::vector<double> nodes(36, 0.97);
    nodes[14] = 0.6;
    for (const Measure measure : Measures) {
        SCOPED_TRACE(std::string(NameOf(measure)));
        Request rq = Ask(g, measure, Engine::Frontier, nodes);
        rq.terminals = {1, 15, 36};
        const Answer exact = Compute(rq);
        ASSERT_TRUE(exact.value);
        rq.engine = Engine::Sample;
        rq.maxMemoryBytes = 16 << 10;  // the bounded sweep cannot keep every state
        rq.sampling.samples = 4000;
        const Answer a = Compute(rq);
        EXPECT_EQ(a.engine, Engine::Sample);
        ASSERT_TRUE(a.estimate);
        EXPECT_FALSE(a.value);
        EXPECT_LE(a.lower, a.estimate->low);
        EXPECT_LE(a.estimate->low, a.estimate->estimate);
        EXPECT_LE(a.estimate->estimate, a.estimate->high);
        EXPECT_LE(a.estimate->high, a.upper);
        EXPECT_EQ(a.estimate->samples, 4000u);
        EXPECT_NEAR(a.estimate->estimate, *exact.value, 4.0 * a.estimate->halfWidth);

        rq.engine = Engine::Auto;
        rq.timeLimit = std::chrono::seconds(20);
        rq.sampling.samples = 20000;
        const Answer then = Compute(rq);
        ASSERT_TRUE(then.plan);
        EXPECT_TRUE(then.plan->thenSample);
        EXPECT_LE(then.lower, *exact.value * (1 + 1e-12));
        EXPECT_GE(then.upper, *exact.value * (1 - 1e-12));
        if (then.estimate) {
            EXPECT_EQ(then.engine, Engine::Sample);
            EXPECT_LE(then.lower, then.estimate->low);
            EXPECT_LE(then.estimate->high, then.upper);
            EXPECT_NEAR(then.estimate->estimate, *exact.value, 4.0 * then.estimate->halfWidth);
        }
    }
    Request each = Ask(g, Measure::EachPair, Engine::Sample, nodes);
    EXPECT_THROW(Compute(each), Error);
}

// Curves with nodes that keep their own reliabilities while the links
// follow p (some keep their own, some stand for two parallel links), against
// the enumeration at each p, on random networks with isolated and pendant
// nodes, bridges and components; through the entry point too, with the
// reach of a threshold.
TEST(NodeFailures, CurvesMatchTheOracle) {
    std::mt19937 rng(2804);
    const std::vector<double> ps{0.0, 0.35, 0.8, 1.0};
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 7;
        const int m = static_cast<int>(rng() % static_cast<unsigned>(std::max(1, std::min(n * (n - 1) / 2, 17 - n) + 1)));
        const Graph g = RandomNetwork(rng, n, m);
        std::vector<double> nodes = RandomNodes(rng, n);
        nodes[static_cast<std::size_t>(trial) % nodes.size()] = 0.7;  // at least one node may fail
        kGraph k = test::RandomTerminals(rng, g, 2 + static_cast<int>(rng() % static_cast<unsigned>(n - 1)));
        SCOPED_TRACE(test::Describe(k));
        const std::vector<SweepEdge> links = frontier::LinksOf(g);
        LinkFollows follows;
        for (std::size_t i = 0; i < links.size(); ++i) follows.push_back(static_cast<std::uint16_t>(rng() % 3));
        std::vector<test::NodeFailureValues> exact;
        for (const double p : ps) {
            kGraph at = k;
            for (std::size_t i = 0; i < links.size(); ++i) {
                if (follows[i] == 0) continue;
                const double r = ParallelReliability(p, follows[i]);
                for (const auto& [from, to] : {std::pair{links[i].u, links[i].v}, std::pair{links[i].v, links[i].u}})
                    for (std::size_t a = at.KAO[from]; a < at.KAO[from + 1]; ++a)
                        if (at.FO[a] == to + 1) at.Rel[a] = r;
            }
            exact.push_back(test::ExactWithNodes(at, nodes));
        }
        for (const Measure measure : Measures) {
            SCOPED_TRACE(std::string(NameOf(measure)));
            CurveResult curve;
            switch (measure) {
            case Measure::AllTerminal: curve = AllTerminalCurve(g, follows, ps, {}, nodes); break;
            case Measure::KTerminal: curve = KTerminalCurve(k, follows, ps, {}, nodes); break;
            case Measure::MeanPairwise: curve = MeanPairwiseCurve(g, follows, ps, {}, nodes); break;
            default: curve = ResidualCurve(g, follows, ps, {}, nodes); break;
            }
            ASSERT_TRUE(curve.exact);
            ASSERT_EQ(curve.values.size(), ps.size());
            for (std::size_t i = 0; i < ps.size(); ++i)
                EXPECT_NEAR(curve.values[i], ValueOf(exact[i], measure), 1e-12) << "p = " << ps[i];
        }
    }
    // The entry point: every link follows p; the reach is where the oracle
    // crosses the threshold.
    const Graph g = test::Grid(2, 3, 0.9);
    const std::vector<double> nodes{0.9, 0.8, 1.0, 0.95, 0.6, 0.9};
    for (const Measure measure : Measures) {
        SCOPED_TRACE(std::string(NameOf(measure)));
        Request rq = Ask(g, measure, Engine::Auto, nodes);
        rq.terminals = {1, 6};
        kGraph k = WithoutTerminals(g);
        k.Term[1] = k.Term[6] = 1;
        const auto oracle = [&](double p) {
            kGraph at = k;
            for (double& r : at.Rel) r = p;
            return ValueOf(test::ExactWithNodes(at, nodes), measure);
        };
        rq.threshold = 0.5 * oracle(1.0);
        const CurveAnswer a = ComputeCurve(rq, {0.2, 0.9});
        ASSERT_EQ(a.points.size(), 2u);
        EXPECT_NEAR(a.points[0].value, oracle(0.2), 1e-12);
        EXPECT_NEAR(a.points[1].value, oracle(0.9), 1e-12);
        ASSERT_TRUE(a.reach);
        ASSERT_EQ(*a.reach, ReachKind::Reached);
        EXPECT_NEAR(oracle(a.reachP), *rq.threshold, 1e-9);
    }
}

}  // namespace
}  // namespace attainex
