/*
 * Computes reliabilities by going through all 2^m states of m edges. Each state starts a fresh
 * union-find over the nodes, joins the ends of the working edges and hands its probability to a
 * visitor, which adds it to a sum when the nodes it asks about share a root. The terminal and pair
 * functions differ in that visitor, while the all-terminal and mean values are built on top of
 * them.
 */
#include "support/BruteForce.h"

#include <cassert>
#include <numeric>
#include <stdexcept>

namespace attainex::test {
namespace {

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(n + 1) { std::iota(parent.begin(), parent.end(), 0); }
    // Shortens the path while climbing: with 1 under 2, 2 under 3 and 3 under the root 4, Find(1)
    // first hangs 1 below 3, then reaches 4.
    int Find(int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void Join(int a, int b) { parent[Find(a)] = Find(b); }
};

// Each edge is stored as two arcs, one at either end; keeping the arc from the smaller node takes
// it once.
template <class Net>
std::vector<Edge> EdgesOfNet(const Net& g) {
    std::vector<Edge> edges;
    const int n = static_cast<int>(NodeCount(g));
    for (int i = 1; i <= n; ++i)
        for (int a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) edges.push_back({i, g.FO[a], g.Rel[a]});
    return edges;
}

// Calls visit(unionFind, probability) for every state of the edges.
template <class Visit>
void ForEachState(int n, const std::vector<Edge>& edges, Visit visit) {
    if (edges.size() > 24) throw std::invalid_argument("brute force: too many edges");
    const std::size_t states = std::size_t{1} << edges.size();
    for (std::size_t s = 0; s < states; ++s) {
        UnionFind uf(n);
        double prob = 1.0;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            // Bit e of s says whether edge e works: for edges 0.9 and 0.8, s = 2 weighs 0.1 * 0.8
            // = 0.08.
            if (s >> e & 1) {
                prob *= edges[e].p;
                uf.Join(edges[e].u, edges[e].v);
            } else {
                prob *= 1.0 - edges[e].p;
            }
        }
        if (prob != 0.0) visit(uf, prob);
    }
}

}  // namespace

std::vector<Edge> EdgesOf(const Graph& g) { return EdgesOfNet(g); }
std::vector<Edge> EdgesOf(const kGraph& g) { return EdgesOfNet(g); }

double BruteKTerminal(const kGraph& g) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<int> terminals;
    for (int i = 1; i <= n; ++i)
        if (g.Term[i] == 1) terminals.push_back(i);
    if (terminals.size() < 2) return 1.0;
    double total = 0.0;
    ForEachState(n, EdgesOf(g), [&](UnionFind& uf, double prob) {
        const int root = uf.Find(terminals[0]);
        // The return ends only this visit, so the state adds nothing and the enumeration goes on.
        for (int t : terminals)
            if (uf.Find(t) != root) return;
        total += prob;
    });
    return total;
}

double BruteAllTerminal(const Graph& g) {
    kGraph k = WithoutTerminals(g);
    for (std::size_t i = 1; i < k.Term.size(); ++i) k.Term[i] = 1;
    return BruteKTerminal(k);
}

std::vector<std::vector<double>> BrutePairReliabilities(const Graph& g) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<std::vector<double>> r(n + 1, std::vector<double>(n + 1, 0.0));
    ForEachState(n, EdgesOf(g), [&](UnionFind& uf, double prob) {
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j)
                if (uf.Find(i) == uf.Find(j)) r[i][j] += prob;
    });
    return r;
}

double BruteMeanPairwise(const Graph& g) {
    const int n = static_cast<int>(NodeCount(g));
    // A single node would mean dividing by zero pairs.
    assert(n >= 2);
    const auto r = BrutePairReliabilities(g);
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) sum += r[i][j];
    return sum / (n * (n - 1) / 2.0);
}

}  // namespace attainex::test
