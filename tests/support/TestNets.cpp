/*
 * Builds test networks, mostly by listing undirected edges on nodes numbered from 1 and passing
 * them to MakeGraph, which stores each edge as two arcs, one at either end. Terminal marks are
 * laid over a finished network by WithTerminals. The random builders take all their chance from a
 * generator or seed given by the caller, so the order of the draws is part of the result: moving
 * one changes the networks that follow.
 */
#include "support/TestNets.h"

#include <algorithm>
#include <cmath>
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
    // Node i owns the FO entries from KAO[i-1] up to but not including KAO[i]. The path 1-2-3
    // gives KAO 0,1,3,4 and FO 2,1,3,2.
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
    // This edge comes last, so node 1 lists 2 before n. With n = 2 it repeats edge 1-2, giving two
    // parallel edges.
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
    // Turns a zero-based row and column into a node number: with 3 columns, row 1, column 0 is
    // node 4.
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
    // Fewer than n - 1 edges cannot connect n nodes, and with more than n(n-1)/2 the loop that
    // adds edges would never find enough unused pairs to end.
    if (n < 1 || m < n - 1 || m > n * (n - 1) / 2) throw std::invalid_argument("RandomConnected: bad counts");
    std::vector<int> label(n);
    for (int i = 0; i < n; ++i) label[i] = i + 1;
    std::shuffle(label.begin(), label.end(), rng);
    std::uniform_real_distribution<double> rel(lo, hi);
    std::uniform_int_distribution<int> six(0, 5);
    // With zeroOne, a draw of 0 or 1 out of 0 to 5 fixes the reliability at exactly that number;
    // other draws fall through to the uniform range.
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
    // Each label is tied to one placed earlier, which yields a spanning tree: the network is
    // connected before the extra edges come.
    for (int i = 1; i < n; ++i) {
        const int j = std::uniform_int_distribution<int>(0, i - 1)(rng);
        used.insert({std::min(label[i], label[j]), std::max(label[i], label[j])});
        edges.push_back({label[i], label[j], draw()});
    }
    std::uniform_int_distribution<int> node(1, n);
    while (static_cast<int>(edges.size()) < m) {
        const int u = node(rng), v = node(rng);
        // Pairs are stored smaller node first, so 3-5 and 5-3 count as one edge. Rejected pairs
        // draw no reliability.
        if (u == v || !used.insert({std::min(u, v), std::max(u, v)}).second) continue;
        edges.push_back({u, v, draw()});
    }
    // Mixes the tree edges with the extra ones, since this order decides the arc order at every
    // node.
    std::shuffle(edges.begin(), edges.end(), rng);
    return MakeGraph(n, edges);
}

Graph Geometric(unsigned seed, int nodes, double radius) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(0.0, 1.0), rel(0.9, 0.99);
    std::vector<double> x(nodes), y(nodes);
    for (int i = 0; i < nodes; ++i) {
        x[i] = coord(rng);
        y[i] = coord(rng);
    }
    std::vector<Edge> edges;
    // Nodes count from 0 here and get their final numbers, from 1, only once the component is
    // chosen.
    for (int i = 0; i < nodes; ++i)
        for (int j = i + 1; j < nodes; ++j)
            if (std::hypot(x[i] - x[j], y[i] - y[j]) < radius) edges.push_back({i, j, rel(rng)});
    // Largest component by repeated labelling (small networks: clarity over speed).
    std::vector<int> comp(nodes);
    for (int i = 0; i < nodes; ++i) comp[i] = i;
    // Labels only ever fall, so the passes end, with each component labelled by its smallest node.
    // For edges 0-3, 1-2, 2-3 the first pass brings 2 and 3 to label 0, the second brings 1, and
    // the third changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (const Edge& e : edges) {
            const int m = std::min(comp[e.u], comp[e.v]);
            if (comp[e.u] != m || comp[e.v] != m) {
                comp[e.u] = comp[e.v] = m;
                changed = true;
            }
        }
    }
    std::vector<int> size(nodes, 0);
    for (int c : comp) ++size[c];
    // On a tie max_element takes the first, so the component holding the lowest node wins.
    const int best = static_cast<int>(std::max_element(size.begin(), size.end()) - size.begin());
    std::vector<int> number(nodes, 0);
    int kept = 0;
    // Kept nodes 1, 3 and 4 become 1, 2 and 3, without gaps as MakeGraph needs.
    for (int i = 0; i < nodes; ++i)
        if (comp[i] == best) number[i] = ++kept;
    std::vector<Edge> keptEdges;
    for (const Edge& e : edges)
        if (comp[e.u] == best) keptEdges.push_back({number[e.u], number[e.v], e.p});
    return test::MakeGraph(kept, keptEdges);
}

kGraph WithTerminals(const Graph& g, const std::vector<int>& terminals) {
    kGraph k = WithoutTerminals(g);
    // Term is indexed by node number, and a terminal listed twice is simply marked twice.
    for (int t : terminals) k.Term[t] = 1;
    return k;
}

kGraph RandomTerminals(std::mt19937& rng, const Graph& g, int count) {
    std::vector<int> nodes(NodeCount(g));
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = static_cast<int>(i + 1);
    // Taking the front of a shuffled list makes the terminals distinct; count must not exceed the
    // number of nodes.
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
