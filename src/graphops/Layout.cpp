#include "graphops/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

#include "graphops/GraphOperations.h"
#include "io/IgraphSession.h"
#include "model/Errors.h"

namespace attainex {
namespace {

// Any fixed number does; this one makes the drawing of a network the same on
// every run.
constexpr igraph_uint_t LayoutSeed = 20261216;
// Free space between two components, in link lengths.
constexpr double ComponentGap = 1.5;

struct Component {
    std::vector<std::uint16_t> nodes;  // in increasing order
    std::vector<std::pair<std::size_t, std::size_t>> links;  // positions in `nodes`, each link once
    std::vector<NodePlace> places;     // parallel to `nodes`
    double width = 0.0;
    double height = 0.0;
};

// The iterations of the layout: plenty for a small network, fewer for a large
// one, where each costs more and the picture settles early anyway.
igraph_integer_t Iterations(std::size_t nodes) {
    return static_cast<igraph_integer_t>(std::clamp<std::size_t>(120000 / std::max<std::size_t>(nodes, 1), 150, 500));
}

struct IgraphGraph {
    igraph_t g;
    ~IgraphGraph() { igraph_destroy(&g); }
};

struct IgraphMatrix {
    igraph_matrix_t m;
    ~IgraphMatrix() { igraph_matrix_destroy(&m); }
};

void Check(igraph_error_t rc, const IgraphSession& session) {
    if (rc != IGRAPH_SUCCESS) throw Error("The layout of the network failed: " + session.Reason(rc));
}

// Force-directed places of a component of three nodes or more.
void PlaceByForces(Component& c) {
    IgraphSession session;
    igraph_vector_int_t ends;
    Check(igraph_vector_int_init(&ends, static_cast<igraph_integer_t>(2 * c.links.size())), session);
    for (std::size_t i = 0; i < c.links.size(); ++i) {
        VECTOR(ends)[2 * i] = static_cast<igraph_integer_t>(c.links[i].first);
        VECTOR(ends)[2 * i + 1] = static_cast<igraph_integer_t>(c.links[i].second);
    }
    IgraphGraph graph;
    const igraph_error_t created =
        igraph_create(&graph.g, &ends, static_cast<igraph_integer_t>(c.nodes.size()), IGRAPH_UNDIRECTED);
    igraph_vector_int_destroy(&ends);
    Check(created, session);

    IgraphMatrix result;
    Check(igraph_matrix_init(&result.m, 0, 0), session);
    igraph_rng_seed(igraph_rng_default(), LayoutSeed);
    const double n = static_cast<double>(c.nodes.size());
    Check(igraph_layout_fruchterman_reingold(&graph.g, &result.m, /*use_seed=*/false, Iterations(c.nodes.size()),
                                             /*start_temp=*/std::sqrt(n) / 10.0, IGRAPH_LAYOUT_AUTOGRID,
                                             /*weight=*/nullptr, nullptr, nullptr, nullptr, nullptr),
          session);
    c.places.resize(c.nodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
        const auto row = static_cast<igraph_integer_t>(i);
        c.places[i] = {MATRIX(result.m, row, 0), MATRIX(result.m, row, 1)};
    }
}

// Links one unit long on average, the top left corner at (0, 0).
void Normalise(Component& c) {
    double total = 0.0;
    for (const auto& [a, b] : c.links)
        total += std::hypot(c.places[a].x - c.places[b].x, c.places[a].y - c.places[b].y);
    const double mean = c.links.empty() ? 0.0 : total / static_cast<double>(c.links.size());
    const double scale = std::isfinite(mean) && mean > 1e-9 ? 1.0 / mean : 1.0;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const NodePlace& p : c.places) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    for (NodePlace& p : c.places) p = {(p.x - minX) * scale, (p.y - minY) * scale};
    c.width = (maxX - minX) * scale;
    c.height = (maxY - minY) * scale;
}

std::vector<Component> Components(const Graph& g) {
    const std::size_t n = NodeCount(g);
    const massiv label = ComponentLabels(g);
    std::size_t count = 0;
    for (std::size_t i = 1; i <= n; ++i) count = std::max<std::size_t>(count, label[i]);
    std::vector<Component> out(count);
    std::vector<std::size_t> position(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        Component& c = out[label[i] - 1];
        position[i] = c.nodes.size();
        c.nodes.push_back(static_cast<std::uint16_t>(i));
    }
    for (std::size_t i = 1; i <= n; ++i)
        for (std::uint16_t w : Neighbours(g, static_cast<std::uint16_t>(i)))
            if (i < w) out[label[i] - 1].links.emplace_back(position[i], position[w]);
    return out;
}

}  // namespace

std::vector<NodePlace> LayoutNetwork(const Graph& g) {
    const std::size_t n = NodeCount(g);
    std::vector<NodePlace> places(n);
    if (n == 0) return places;

    std::vector<Component> components = Components(g);
    for (Component& c : components) {
        if (c.nodes.size() == 1) c.places = {{0.0, 0.0}};
        else if (c.nodes.size() == 2) c.places = {{0.0, 0.0}, {1.0, 0.0}};
        else PlaceByForces(c);
        Normalise(c);
    }

    // Rows about as wide as the whole drawing is tall, so that it stays
    // roughly square; the largest component opens the first row.
    std::vector<std::size_t> order(components.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return components[a].nodes.size() > components[b].nodes.size();
    });
    double area = 0.0, widest = 0.0;
    for (const Component& c : components) {
        area += (c.width + ComponentGap) * (c.height + ComponentGap);
        widest = std::max(widest, c.width);
    }
    const double rowWidth = std::max(widest, std::sqrt(area));
    double x = 0.0, y = 0.0, rowHeight = 0.0;
    for (std::size_t index : order) {
        const Component& c = components[index];
        if (x > 0.0 && x + c.width > rowWidth) {
            x = 0.0;
            y += rowHeight + ComponentGap;
            rowHeight = 0.0;
        }
        for (std::size_t i = 0; i < c.nodes.size(); ++i)
            places[c.nodes[i] - 1] = {x + c.places[i].x, y + c.places[i].y};
        x += c.width + ComponentGap;
        rowHeight = std::max(rowHeight, c.height);
    }
    return places;
}

}  // namespace attainex
