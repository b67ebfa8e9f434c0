#include "graphops/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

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

// Components of at most this many nodes are laid out by Kamada and Kawai's
// method; its cost grows with the square of the nodes.
constexpr std::size_t SpringNodes = 300;

// Force-directed (or, up to SpringNodes, spring) places of a component of
// three nodes or more.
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
    if (c.nodes.size() <= SpringNodes)
        // From a circle, so with no random numbers at all.
        Check(igraph_layout_kamada_kawai(&graph.g, &result.m, /*use_seed=*/false,
                                         /*maxiter=*/static_cast<igraph_integer_t>(50 * c.nodes.size()),
                                         /*epsilon=*/0.0, /*kkconst=*/n, /*weights=*/nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              session);
    else
        Check(igraph_layout_fruchterman_reingold(&graph.g, &result.m, /*use_seed=*/false,
                                                 Iterations(c.nodes.size()),
                                                 /*start_temp=*/std::sqrt(n) / 10.0, IGRAPH_LAYOUT_AUTOGRID,
                                                 /*weight=*/nullptr, nullptr, nullptr, nullptr, nullptr),
              session);
    c.places.resize(c.nodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
        const auto row = static_cast<igraph_integer_t>(i);
        c.places[i] = {MATRIX(result.m, row, 0), MATRIX(result.m, row, 1)};
    }
}

// Pushes apart, a few times over, every two places closer than
// LeastNodeDistance: each moves half of what is missing, away from the other
// (two on the same spot part along a direction of their own).
void Separate(std::vector<NodePlace>& places) {
    const std::size_t n = places.size();
    const double least = LeastNodeDistance;
    for (int pass = 0; pass < 300; ++pass) {
        // Places by cells as wide as the least distance: only neighbouring
        // cells can hold places too close.
        std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
        const auto cellOf = [&](const NodePlace& p) {
            return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(std::floor(p.x / least)),
                                                         static_cast<std::int64_t>(std::floor(p.y / least))};
        };
        const auto key = [](std::int64_t cx, std::int64_t cy) { return cx * 4000037 + cy; };
        for (std::size_t i = 0; i < n; ++i) {
            const auto [cx, cy] = cellOf(places[i]);
            cells[key(cx, cy)].push_back(i);
        }
        bool moved = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [cx, cy] = cellOf(places[i]);
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const auto found = cells.find(key(cx + dx, cy + dy));
                    if (found == cells.end()) continue;
                    for (const std::size_t j : found->second) {
                        if (j <= i) continue;
                        double vx = places[j].x - places[i].x, vy = places[j].y - places[i].y;
                        double d = std::hypot(vx, vy);
                        if (d >= least * 0.999) continue;
                        if (d < 1e-9) {
                            const double angle = 2.399963 * static_cast<double>(i + j);  // the golden angle
                            vx = std::cos(angle), vy = std::sin(angle), d = 0.0;
                        } else {
                            vx /= d, vy /= d;
                        }
                        const double push = 0.5 * (least - d) + 1e-6;
                        places[i].x -= vx * push, places[i].y -= vy * push;
                        places[j].x += vx * push, places[j].y += vy * push;
                        moved = true;
                    }
                }
        }
        if (!moved) break;
    }
}

// The top left corner at (0, 0); the width and height.
void ToCorner(std::vector<NodePlace>& places, double* width = nullptr, double* height = nullptr) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const NodePlace& p : places) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    for (NodePlace& p : places) p = {p.x - minX, p.y - minY};
    if (width) *width = places.empty() ? 0.0 : maxX - minX;
    if (height) *height = places.empty() ? 0.0 : maxY - minY;
}

// The mean length of the links between the places.
double MeanLength(const std::vector<NodePlace>& places, const std::vector<std::pair<std::size_t, std::size_t>>& links) {
    double total = 0.0;
    for (const auto& [a, b] : links) total += std::hypot(places[a].x - places[b].x, places[a].y - places[b].y);
    return links.empty() ? 0.0 : total / static_cast<double>(links.size());
}

// Links one unit long on average, no two places too close, the top left
// corner at (0, 0).
void Normalise(Component& c) {
    // Parting the nodes lengthens the links a little; scaled back, they may
    // come too close again, so the last step parts them once more.
    for (int round = 0; round < 2; ++round) {
        const double mean = MeanLength(c.places, c.links);
        const double scale = std::isfinite(mean) && mean > 1e-9 ? 1.0 / mean : 1.0;
        for (NodePlace& p : c.places) p = {p.x * scale, p.y * scale};
        Separate(c.places);
    }
    ToCorner(c.places, &c.width, &c.height);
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

std::vector<NodePlace> PlaceOnMap(const Graph& g, const std::vector<GeoPoint>& places) {
    const std::size_t n = NodeCount(g);
    if (places.size() != n)
        throw Error("The places of the nodes are " + std::to_string(places.size()) + "; the network has " +
                    std::to_string(n) + " nodes");
    std::vector<NodePlace> out(n);
    if (n == 0) return out;
    double meanLatitude = 0.0;
    for (const GeoPoint& p : places) meanLatitude += p.latitude / static_cast<double>(n);
    const double squeeze = std::cos(meanLatitude * M_PI / 180.0);
    for (std::size_t i = 0; i < n; ++i) out[i] = {places[i].longitude * squeeze, -places[i].latitude};
    std::vector<std::pair<std::size_t, std::size_t>> links;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::uint16_t w : Neighbours(g, static_cast<std::uint16_t>(i)))
            if (i < w) links.emplace_back(i - 1, std::size_t{w} - 1);
    double mean = MeanLength(out, links);
    if (!(std::isfinite(mean) && mean > 1e-9)) {
        double width = 0.0;
        ToCorner(out, &width);
        mean = width > 1e-9 ? width : 1.0;
    }
    for (NodePlace& p : out) p = {p.x / mean, p.y / mean};
    Separate(out);
    ToCorner(out);
    return out;
}

}  // namespace attainex
