/*
 * Drives the random network generator from two sides. For counts that can be met it checks, over
 * many seeds, that the result is connected, passes CheckGraph and has exactly the requested nodes
 * and edges; for counts that cannot, it checks the kind and numbers in the thrown Error. The same
 * seed has to repeat a network, while calls without a seed have to differ.
 */
#include "generate/GenerateKGraphUnit.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "graphops/GraphOperations.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "support/BruteForce.h"

namespace attainex {
namespace {

TEST(GenerateKGraph, PropertyOverSeedsAndSizes) {
    struct Size {
        int n;
        int m;
    };
    // The sizes include both limits of a connected simple network: n - 1 edges, as in 20 and 19,
    // and n(n - 1) / 2 edges, as in 20 and 190.
    const Size sizes[] = {{2, 1}, {3, 2}, {3, 3}, {5, 4}, {5, 10}, {20, 30}, {20, 19}, {20, 190}, {50, 120}, {300, 1000}};
    for (const Size& s : sizes) {
        for (std::uint64_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE("n=" + std::to_string(s.n) + " m=" + std::to_string(s.m) + " seed=" + std::to_string(seed));
            Graph g;
            GenerateKGraph(static_cast<std::uint16_t>(s.n), static_cast<std::uint16_t>(s.m), g, seed);
            ASSERT_TRUE(CheckGraph(g));
            EXPECT_EQ(NodeCount(g), static_cast<std::size_t>(s.n));
            // An edge is stored as two arcs, one at each end, so 30 edges fill 60 entries of FO.
            EXPECT_EQ(g.FO.size(), 2u * s.m);
            EXPECT_TRUE(IsConnected(g));
            for (double r : g.Rel) EXPECT_EQ(r, 0.5);
        }
    }
}

TEST(GenerateKGraph, TwoNodes) {
    Graph g;
    GenerateKGraph(2, 1, g, 7);
    // Node i owns the arcs from KAO[i - 1] up to, but not including, KAO[i]: here one arc each.
    EXPECT_EQ(g.KAO, (massiv{0, 1, 2}));
    EXPECT_EQ(g.FO, (massiv{2, 1}));
}

TEST(GenerateKGraph, TreeHasNoCycle) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Graph g;
        GenerateKGraph(40, 39, g, seed);
        EXPECT_TRUE(IsConnected(g));  // connected with n - 1 edges: a tree
        EXPECT_EQ(test::EdgesOf(g).size(), 39u);
    }
}

TEST(GenerateKGraph, SeedReproducesClockDiffers) {
    Graph a, b, c, d;
    GenerateKGraph(30, 60, a, 42);
    GenerateKGraph(30, 60, b, 42);
    EXPECT_EQ(a, b);
    GenerateKGraph(30, 60, c);
    GenerateKGraph(30, 60, d);
    EXPECT_NE(c, d);  // 30 nodes, 60 edges: equal draws are astronomically unlikely
}

TEST(GenerateKGraph, CompleteNetworkAndLargeCounts) {
    Graph g;
    GenerateKGraph(40, 780, g, 3);
    EXPECT_TRUE(CheckGraph(g));
    EXPECT_EQ(test::EdgesOf(g).size(), 780u);
    // 32767 edges make 65534 arcs, which still fits an offset of 16 bits (at most 65535); one more
    // edge would not.
    GenerateKGraph(30000, 32767, g, 3);  // near the arc limit; quadratic checks would crawl
    EXPECT_TRUE(CheckGraph(g));
    EXPECT_TRUE(IsConnected(g));
}

TEST(GenerateKGraph, RefusesCountsItCannotSatisfy) {
    struct Case {
        int n;
        int m;
        ErrorKind kind;
    };
    // Five nodes need 4 to 10 edges, so 3 and 11 are refused. 300 nodes have room for 44850 edges,
    // so 40000 fails on the edge limit alone.
    const Case cases[] = {
        {0, 0, ErrorKind::TooFewNodes},          {1, 0, ErrorKind::TooFewNodes},
        {1, 1, ErrorKind::TooFewNodes},          {2, 0, ErrorKind::TooFewEdges},
        {5, 3, ErrorKind::TooFewEdges},          {5, 11, ErrorKind::TooManyEdgesForNodes},
        {4, 7, ErrorKind::TooManyEdgesForNodes}, {65535, 65534, ErrorKind::TooManyEdges},
        {300, 40000, ErrorKind::TooManyEdges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.m));
        Graph g = test::EdgesOf(Graph{}).empty() ? Graph{{0, 1, 2}, {2, 1}, {0.5, 0.5}} : Graph{};
        // Kept for the comparison after the throw: a refused call must leave the caller's graph
        // untouched.
        const Graph before = g;
        try {
            GenerateKGraph(static_cast<std::uint16_t>(c.n), static_cast<std::uint16_t>(c.m), g, 1);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Info().kind, c.kind);
            // TooManyEdges names the edges and their limit; the others the two counts.
            EXPECT_EQ(e.Info().count, c.kind == ErrorKind::TooManyEdges ? std::uint64_t(c.m) : std::uint64_t(c.n));
            EXPECT_EQ(e.Info().other, c.kind == ErrorKind::TooManyEdges ? 32767u : std::uint64_t(c.m));
        }
        EXPECT_EQ(g, before);
    }
}

}  // namespace
}  // namespace attainex
