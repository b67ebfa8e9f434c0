#include "support/TestNets.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace attainex::test {

Graph MakeGraph(int n, const std::vector<Edge>& edges) {
    // The records count in 16 bits; a wrapped offset would be a corrupt fixture.
    if (n > static_cast<int>(MaxNodes) || 2 * edges.size() > MaxArcs)
        throw std::invalid_argument("MakeGraph: more nodes or arcs than the records hold");
    std::vector<std::vector<std::pair<int, double>>> adj(n + 1);
    for (const Edge& e : edges) {
        adj[e.u].push_back({e.v, e.p});
        adj[e.v].push_back({e.u, e.p});
    }
    Graph g;
    g.KAO.push_back(0);
    for (int i = 1; i <= n; ++i) {
        for (auto [w, p] : adj[i]) {
            g.FO.push_back(static_cast<std::uint16_t>(w));
            g.Rel.push_back(p);
        }
        g.KAO.push_back(static_cast<std::uint16_t>(g.FO.size()));
    }
    return g;
}

kGraph MakeKGraph(int n, const std::vector<Edge>& edges, const std::vector<int>& terminals) {
    return WithTerminals(MakeGraph(n, edges), terminals);
}

Graph DefaultNetwork(double p) {
    Graph g;
    g.KAO = {0, 2, 3, 4, 8, 10};
    g.FO = {4, 5, 4, 4, 1, 2, 3, 5, 1, 4};
    g.Rel.assign(10, p);
    return g;
}

Graph Complete(int n, double p) {
    std::vector<Edge> edges;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) edges.push_back({i, j, p});
    return MakeGraph(n, edges);
}

Graph Cycle(int n, double p) {
    std::vector<Edge> edges;
    for (int i = 1; i < n; ++i) edges.push_back({i, i + 1, p});
    edges.push_back({1, n, p});
    return MakeGraph(n, edges);
}

Graph Path(int n, double p) {
    std::vector<Edge> edges;
    for (int i = 1; i < n; ++i) edges.push_back({i, i + 1, p});
    return MakeGraph(n, edges);
}

Graph Grid(int rows, int cols, double p) {
    std::vector<Edge> edges;
    auto id = [cols](int r, int c) { return r * cols + c + 1; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols) edges.push_back({id(r, c), id(r, c + 1), p});
            if (r + 1 < rows) edges.push_back({id(r, c), id(r + 1, c), p});
        }
    return MakeGraph(rows * cols, edges);
}

Graph Ladder(int rungs, double p) { return Grid(2, rungs, p); }

Graph CompleteBipartite(int a, int b, double p) {
    std::vector<Edge> edges;
    for (int i = 1; i <= a; ++i)
        for (int j = a + 1; j <= a + b; ++j) edges.push_back({i, j, p});
    return MakeGraph(a + b, edges);
}

Graph RandomConnected(std::mt19937& rng, int n, int m, double lo, double hi, bool zeroOne) {
    if (n < 1 || m < n - 1 || m > n * (n - 1) / 2) throw std::invalid_argument("RandomConnected: bad counts");
    std::vector<int> label(n);
    for (int i = 0; i < n; ++i) label[i] = i + 1;
    std::shuffle(label.begin(), label.end(), rng);
    std::uniform_real_distribution<double> rel(lo, hi);
    std::uniform_int_distribution<int> six(0, 5);
    auto draw = [&] {
        if (zeroOne) {
            const int k = six(rng);
            if (k == 0) return 0.0;
            if (k == 1) return 1.0;
        }
        return rel(rng);
    };
    std::set<std::pair<int, int>> used;
    std::vector<Edge> edges;
    for (int i = 1; i < n; ++i) {
        const int j = std::uniform_int_distribution<int>(0, i - 1)(rng);
        used.insert({std::min(label[i], label[j]), std::max(label[i], label[j])});
        edges.push_back({label[i], label[j], draw()});
    }
    std::uniform_int_distribution<int> node(1, n);
    while (static_cast<int>(edges.size()) < m) {
        const int u = node(rng), v = node(rng);
        if (u == v || !used.insert({std::min(u, v), std::max(u, v)}).second) continue;
        edges.push_back({u, v, draw()});
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return MakeGraph(n, edges);
}

kGraph WithTerminals(const Graph& g, const std::vector<int>& terminals) {
    kGraph k = WithoutTerminals(g);
    for (int t : terminals) k.Term[t] = 1;
    return k;
}

kGraph RandomTerminals(std::mt19937& rng, const Graph& g, int count) {
    std::vector<int> nodes(NodeCount(g));
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = static_cast<int>(i + 1);
    std::shuffle(nodes.begin(), nodes.end(), rng);
    nodes.resize(count);
    return WithTerminals(g, nodes);
}

std::string Describe(const Graph& g) {
    std::ostringstream out;
    out << "n=" << NodeCount(g) << ":";
    for (const Edge& e : EdgesOf(g)) out << " " << e.u << "-" << e.v << " " << e.p << ",";
    return out.str();
}

std::string Describe(const kGraph& g) {
    std::ostringstream out;
    out << Describe(WithoutMarks(g)) << " terminals:";
    for (std::size_t i = 1; i < g.Term.size(); ++i)
        if (g.Term[i] == 1) out << " " << i;
    return out.str();
}

}  // namespace attainex::test
