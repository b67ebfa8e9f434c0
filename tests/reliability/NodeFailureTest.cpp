#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "reliability/Engine.h"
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
    EXPECT_EQ(kindOf([&] { Compute(Ask(g, Measure::MeanPairwise, Engine::Sample, nodes)); }), ErrorKind::NodesFail);
    EXPECT_EQ(kindOf([&] { Compute(Ask(g, Measure::EachPair, Engine::Auto, nodes)); }), ErrorKind::NodesFail);
    EXPECT_EQ(kindOf([&] { ComputeCurve(Ask(g, Measure::AllTerminal, Engine::Auto, nodes), {0.5, 0.9}); }),
              ErrorKind::NodesFail);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {0.9, 0.9})), Error);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {1.0, 1.0, 1.5, 1.0, 1.0})), Error);
    EXPECT_THROW(Compute(Ask(g, Measure::AllTerminal, Engine::Auto, {1.0, 1.0, std::nan(""), 1.0, 1.0})), Error);
    // The automatic choice never takes the factoring for them.
    Request k = Ask(g, Measure::KTerminal, Engine::Auto, nodes);
    k.terminals = {1, 3};
    EXPECT_NE(Compute(k).engine, Engine::Factoring);
}

}  // namespace
}  // namespace attainex
