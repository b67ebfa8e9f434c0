/*
 * Tests generated infrastructure networks by their statistics, since the exact result of a random
 * draw cannot be predicted from the shape. Each shape is run with several seeds and measured for
 * mean degree, share of tree nodes and reliability range. Repeatability is tested separately, by
 * generating again with the same seed and by one digest over the complete record. Shapes with
 * impossible or contradictory settings have to be refused with an Error.
 */
#include "generate/InfrastructureNetwork.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphops/GraphOperations.h"
#include "model/Errors.h"
#include "model/GraphWork.h"

namespace attainex {
namespace {

// Share of the nodes outside the 2-core: those that repeatedly stripping
// nodes of degree 1 removes, the trees hanging off the meshed part.
double PeripheryShare(const Graph& g) {
    // Works through a stack of nodes whose degree has fallen to 1. In a path 1-2-3 the stack
    // starts with 1 and 3; taking 3 lowers node 2 to degree 1 and stacks it, then 2 and 1 follow,
    // giving a share of 1. A pure cycle never has a leaf and gives 0. The network needs at least
    // one node, as the count is the divisor.
    const std::size_t n = NodeCount(g);
    std::vector<std::size_t> degree(n + 1);
    std::vector<std::uint16_t> leaves;
    for (std::uint16_t v = 1; v <= n; ++v) {
        degree[v] = g.KAO[v] - g.KAO[v - 1];
        if (degree[v] == 1) leaves.push_back(v);
    }
    std::size_t stripped = 0;
    while (!leaves.empty()) {
        const auto v = leaves.back();
        leaves.pop_back();
        ++stripped;
        degree[v] = 0;
        // A node is stacked only at the moment its degree drops to 1, so none is counted twice.
        // Stripped nodes have degree 0 and are passed over, which also keeps the unsigned count
        // from wrapping below zero.
        for (auto w : Neighbours(g, v))
            if (degree[w] > 0 && --degree[w] == 1) leaves.push_back(w);
    }
    return static_cast<double>(stripped) / static_cast<double>(n);
}

struct ShapeCase {
    std::size_t nodes;
    double meanDegree;
    double coreShare;
    // Both ends of the range are allowed values; equal ends ask for the same reliability on each
    // link.
    double reliabilityLow;
    double reliabilityHigh;
};
const ShapeCase ShapeCases[] = {
    {200, 2.6, 0.45, 0.99, 0.99},
    {2000, 2.4, 0.45, 0.99, 0.99},
    {2000, 2.8, 0.45, 0.9, 0.999},
    {2000, 2.6, 0.6, 0.95, 0.99},
    {10000, 2.6, 0.45, 0.99, 0.99},
    {10000, 2.8, 0.35, 0.99, 0.99},
};

InfrastructureShape ShapeOf(const ShapeCase& c) {
    // Settings that a case does not name, such as regionLoops and branchShare, keep their
    // defaults.
    InfrastructureShape s;
    s.nodes = c.nodes;
    s.meanDegree = c.meanDegree;
    s.coreShare = c.coreShare;
    s.reliabilityLow = c.reliabilityLow;
    s.reliabilityHigh = c.reliabilityHigh;
    return s;
}

TEST(InfrastructureNetwork, ShapesOverSeeds) {
    for (const ShapeCase& c : ShapeCases) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("nodes=" + std::to_string(c.nodes) + " degree=" + std::to_string(c.meanDegree) +
                         " core=" + std::to_string(c.coreShare) + " seed=" + std::to_string(seed));
            const Graph g = GenerateInfrastructure(ShapeOf(c), seed);
            ASSERT_TRUE(CheckGraph(g)) << GraphFault(g);
            ASSERT_EQ(NodeCount(g), c.nodes);
            EXPECT_TRUE(IsConnected(g));
            // FO counts each link twice, so its length divided by the nodes is the mean degree
            // itself, not half of it.
            EXPECT_NEAR(static_cast<double>(g.FO.size()) / static_cast<double>(c.nodes), c.meanDegree, 0.15);
            const double periphery = PeripheryShare(g);
            // These bounds hold for the whole table. The core share tightens the lower one further
            // on: 0.35 demands at least 0.65, leaving only 0.65 to 0.70.
            EXPECT_GE(periphery, 0.40);
            EXPECT_LE(periphery, 0.70);
            // Every node outside the core hangs in a tree; the core itself
            // may add a few pendant nodes, never take any away.
            EXPECT_GE(periphery, 1.0 - c.coreShare - 1e-9);
            for (const double r : g.Rel) {
                EXPECT_GE(r, c.reliabilityLow);
                EXPECT_LE(r, c.reliabilityHigh);
            }
        }
    }
}

TEST(InfrastructureNetwork, SeedDecidesTheNetwork) {
    const InfrastructureShape shape;
    std::vector<Graph> bySeed;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) bySeed.push_back(GenerateInfrastructure(shape, seed));
    for (std::size_t i = 0; i < bySeed.size(); ++i) {
        EXPECT_EQ(GenerateInfrastructure(shape, i + 1), bySeed[i]);
        // Comparing FO alone demands that the links themselves differ; different reliabilities on
        // the same links would not be enough. Index i holds the network of seed i + 1.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(bySeed[i].FO, bySeed[j].FO) << "seeds " << i + 1 << ", " << j + 1;
    }
}

// A digest of one small network, so that a change of any draw (another
// standard library's distribution, a reordered loop) shows here: the same seed
// must give the same network on every machine and in every later version.
TEST(InfrastructureNetwork, PinnedNetworkForOneSeed) {
    InfrastructureShape shape;
    shape.nodes = 300;
    shape.reliabilityLow = 0.9;
    shape.reliabilityHigh = 0.99;
    const Graph g = GenerateInfrastructure(shape, 20261217);
    std::uint64_t digest = 1469598103934665603u;  // FNV-1a over KAO, FO and the bits of Rel
    // The multiplication wraps modulo 2^64 by design, and as each value is mixed into the previous
    // result, a swap of two arcs changes the digest too.
    const auto mix = [&](std::uint64_t x) { digest = (digest ^ x) * 1099511628211u; };
    for (const auto v : g.KAO) mix(v);
    for (const auto v : g.FO) mix(v);
    for (const double r : g.Rel) mix(std::bit_cast<std::uint64_t>(r));
    EXPECT_EQ(digest, 9691312510621265469u);
}

TEST(InfrastructureNetwork, RefusesShapesOutOfRange) {
    struct BadCase {
        const char* why;
        std::function<void(InfrastructureShape&)> change;
    };
    // Each case spoils the default shape in one respect. For the core too small for its loops,
    // mean degree 2.8 means 1.4 links per node; trees use one link for each of the 0.9 n nodes
    // outside the core, which leaves 0.5 n links among 0.1 n core nodes, a mean degree of 10
    // there.
    const BadCase cases[] = {
        {"more nodes than a network holds", [](InfrastructureShape& s) { s.nodes = 70000; }},
        {"more links than a network holds", [](InfrastructureShape& s) { s.nodes = 30000; }},
        {"too few nodes for a meshed core", [](InfrastructureShape& s) { s.nodes = 8; }},
        {"no loop: mean degree below 2", [](InfrastructureShape& s) { s.meanDegree = 1.9; }},
        {"mean degree not a number", [](InfrastructureShape& s) { s.meanDegree = std::nan(""); }},
        {"no core", [](InfrastructureShape& s) { s.coreShare = 0.0; }},
        {"core share above 1", [](InfrastructureShape& s) { s.coreShare = 1.2; }},
        {"core too small for its loops", [](InfrastructureShape& s) { s.coreShare = 0.1, s.meanDegree = 2.8; }},
        {"reliability above 1", [](InfrastructureShape& s) { s.reliabilityHigh = 1.5; }},
        {"reliability range reversed", [](InfrastructureShape& s) { s.reliabilityLow = 0.99, s.reliabilityHigh = 0.9; }},
        {"too few loops per region", [](InfrastructureShape& s) { s.regionLoops = 2; }},
        {"chains shorter than one node", [](InfrastructureShape& s) { s.meanChain = 0.5; }},
        {"branch share above 1", [](InfrastructureShape& s) { s.branchShare = 1.5; }},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.why);
        InfrastructureShape shape;
        c.change(shape);
        EXPECT_THROW(GenerateInfrastructure(shape, 1), Error);
    }
}

}  // namespace
}  // namespace attainex
