#include "graphops/Layout.h"
#include "model/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Edge;
using test::MakeGraph;

// The network is held as a function, so it is built when the test asks for it and not while the
// static table is being initialised.
struct LayoutCase {
    const char* name;
    std::function<Graph()> make;
};

//  1 - 2      4 - 5     7
//   \ /        \ /
//    3          6
Graph TwoTrianglesAndALoner() {
    return MakeGraph(7, {{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {4, 5, 0.9}, {5, 6, 0.9}, {4, 6, 0.9}});
}

const LayoutCase LayoutCases[] = {
    {"no nodes", [] { return Graph{{0}, {}, {}}; }},
    {"one node", [] { return MakeGraph(1, {}); }},
    {"two linked nodes", [] { return MakeGraph(2, {{1, 2, 0.9}}); }},
    {"two lone nodes", [] { return MakeGraph(2, {}); }},
    {"path of 3", [] { return test::Path(3, 0.9); }},
    {"default network", [] { return test::DefaultNetwork(); }},
    {"cycle of 12", [] { return test::Cycle(12, 0.9); }},
    {"5 x 5 grid", [] { return test::Grid(5, 5, 0.9); }},
    {"K6", [] { return test::Complete(6, 0.9); }},
    {"two triangles and a lone node", TwoTrianglesAndALoner},
    {"five lone nodes", [] { return MakeGraph(5, {}); }},
    {"geometric backbone of 300", [] { return test::Geometric(7, 300, 0.1); }},
    {"geometric backbone of 1200, past the spring method", [] { return test::Geometric(3, 1200, 0.05); }},
};

// The components of g, found by a walk of their own: component[i - 1] for node i.
std::vector<int> Components(const Graph& g) {
    const std::size_t n = NodeCount(g);
    // -1 means not reached yet. For the two triangles and a lone node the result is 0 0 0 1 1 1 2.
    std::vector<int> component(n, -1);
    int count = 0;
    for (std::size_t start = 1; start <= n; ++start) {
        if (component[start - 1] >= 0) continue;
        std::vector<std::size_t> stack{start};
        component[start - 1] = count;
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
                if (component[g.FO[a] - 1] < 0) {
                    // Labelling on push, not on pop, puts each node on the stack at most once,
                    // even when several neighbours lead to it.
                    component[g.FO[a] - 1] = count;
                    stack.push_back(g.FO[a]);
                }
        }
        ++count;
    }
    return component;
}

// The box starts inside out, so the first point sets all four sides through min and max. Overlaps
// counts touching sides as overlap, which also catches two single-node components at the same
// spot.
struct Box {
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    bool Overlaps(const Box& o) const {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
};

TEST(LayoutNetwork, EveryNetworkGetsFiniteSeparatePlacesTheSameEachTime) {
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.name);
        const Graph g = c.make();
        const std::size_t n = NodeCount(g);
        const std::vector<NodePlace> places = LayoutNetwork(g);
        ASSERT_EQ(places.size(), n);
        EXPECT_EQ(LayoutNetwork(g), places) << "the same network must get the same drawing";
        for (const NodePlace& p : places) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_GE(p.x, 0.0);
            EXPECT_GE(p.y, 0.0);
        }

        // Links are about one unit long on average within each component:
        // parting nodes that came too close lengthens them a little.
        const std::vector<int> component = Components(g);
        const int count = n ? *std::max_element(component.begin(), component.end()) + 1 : 0;
        std::vector<double> length(count, 0.0);
        std::vector<int> links(count, 0);
        for (const test::Edge& e : test::EdgesOf(g)) {
            const NodePlace& a = places[e.u - 1];
            const NodePlace& b = places[e.v - 1];
            length[component[e.u - 1]] += std::hypot(a.x - b.x, a.y - b.y);
            ++links[component[e.u - 1]];
        }
        for (int k = 0; k < count; ++k)
            if (links[k]) {
                EXPECT_NEAR(length[k] / links[k], 1.0, 0.25) << "component " << k;
            }

        // Components keep apart, and no two nodes of a small network coincide.
        std::vector<Box> boxes(count);
        for (std::size_t i = 0; i < n; ++i) {
            Box& b = boxes[component[i]];
            b.left = std::min(b.left, places[i].x);
            b.right = std::max(b.right, places[i].x);
            b.top = std::min(b.top, places[i].y);
            b.bottom = std::max(b.bottom, places[i].y);
        }
        for (int a = 0; a < count; ++a)
            for (int b = a + 1; b < count; ++b)
                EXPECT_FALSE(boxes[a].Overlaps(boxes[b])) << "components " << a << " and " << b << " overlap";
        // No node is drawn on another.
        double closest = INFINITY;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                closest = std::min(closest, std::hypot(places[i].x - places[j].x, places[i].y - places[j].y));
        if (n > 1) {
            EXPECT_GT(closest, 0.9 * LeastNodeDistance);
        }
    }
}

// The spring method keeps graph distances as drawn ones: an 8 x 8 grid is
// drawn flat, its opposite corners about 7 sqrt 2 link lengths apart, not
// folded onto itself.
TEST(LayoutNetwork, GridsAreDrawnFlat) {
    const std::vector<NodePlace> places = LayoutNetwork(test::Grid(8, 8, 0.9));
    const auto apart = [&](int a, int b) {
        return std::hypot(places[a - 1].x - places[b - 1].x, places[a - 1].y - places[b - 1].y);
    };
    EXPECT_GT(apart(1, 64), 0.85 * 7.0 * std::sqrt(2.0));
    EXPECT_GT(apart(8, 57), 0.85 * 7.0 * std::sqrt(2.0));
}

// On the map: east is right and north up, links one unit long on average,
// and two nodes at the same place (a town with two sites) drawn apart.
TEST(PlaceOnMap, NodesStandWhereTheyAreOnTheEarth) {
    // Oslo, Stockholm, Helsinki.
    const Graph g = MakeGraph(3, {{1, 2, 0.9}, {2, 3, 0.9}});
    const std::vector<GeoPoint> earth = {{59.91, 10.75}, {59.33, 18.07}, {60.17, 24.94}};
    const std::vector<NodePlace> places = PlaceOnMap(g, earth);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_LT(places[0].x, places[1].x);
    EXPECT_LT(places[1].x, places[2].x);
    EXPECT_LT(places[2].y, places[1].y);  // Helsinki lies north of Stockholm
    for (const NodePlace& p : places) {
        EXPECT_GE(p.x, 0.0);
        EXPECT_GE(p.y, 0.0);
    }
    // The scale: links one unit on average, Oslo to Stockholm against
    // Stockholm to Helsinki as on the map (the cosine of the mean latitude
    // squeezes distances east to west).
    const double squeeze = std::cos((59.91 + 59.33 + 60.17) / 3.0 * M_PI / 180.0);
    const double os = std::hypot((18.07 - 10.75) * squeeze, 59.91 - 59.33);
    const double sh = std::hypot((24.94 - 18.07) * squeeze, 60.17 - 59.33);
    const auto apart = [&](const std::vector<NodePlace>& at, int a, int b) {
        return std::hypot(at[a].x - at[b].x, at[a].y - at[b].y);
    };
    EXPECT_NEAR(apart(places, 0, 1) / apart(places, 1, 2), os / sh, 1e-9);
    EXPECT_NEAR(apart(places, 0, 1) + apart(places, 1, 2), 2.0, 1e-9);
    // A second site in Stockholm is drawn apart from the first.
    const Graph h = MakeGraph(4, {{1, 2, 0.9}, {2, 3, 0.9}, {2, 4, 0.9}});
    const std::vector<NodePlace> twice = PlaceOnMap(h, {earth[0], earth[1], earth[2], earth[1]});
    EXPECT_GE(apart(twice, 1, 3), 0.99 * LeastNodeDistance);
    EXPECT_THROW(PlaceOnMap(h, earth), Error);
}

TEST(LayoutNetwork, TheSmallestNetworksHaveFixedPlaces) {
    EXPECT_EQ(LayoutNetwork(MakeGraph(1, {})), (std::vector<NodePlace>{{0.0, 0.0}}));
    EXPECT_EQ(LayoutNetwork(MakeGraph(2, {{1, 2, 0.9}})), (std::vector<NodePlace>{{0.0, 0.0}, {1.0, 0.0}}));
}

// The layout draws the structure: in a grid, linked nodes lie closer to each
// other than the other pairs do on average.
TEST(LayoutNetwork, NeighboursLieCloserThanOtherPairs) {
    const Graph g = test::Grid(6, 6, 0.9);
    const std::vector<NodePlace> places = LayoutNetwork(g);
    // Filled in both directions, so the loop over i < j finds a link whichever end was listed
    // first.
    std::vector<std::vector<bool>> linked(36, std::vector<bool>(36, false));
    for (const test::Edge& e : test::EdgesOf(g)) linked[e.u - 1][e.v - 1] = linked[e.v - 1][e.u - 1] = true;
    double far = 0.0;
    int pairs = 0;
    double longestLink = 0.0;
    for (int i = 0; i < 36; ++i)
        for (int j = i + 1; j < 36; ++j) {
            const double d = std::hypot(places[i].x - places[j].x, places[i].y - places[j].y);
            // The comma keeps both the sum and the count in the else branch. The 6 x 6 grid has
            // 630 pairs, 60 of them links, so 570 distances enter the mean.
            if (linked[i][j]) longestLink = std::max(longestLink, d);
            else far += d, ++pairs;
        }
    // Stricter than a comparison of means: even the longest link must be shorter than half the
    // mean distance of the unlinked pairs.
    EXPECT_LT(longestLink, far / pairs / 2);
}

}  // namespace
}  // namespace attainex
