/*
 * Computes exact rational reference values for reliability by enumerating states, with union-find
 * deciding which nodes are joined. Network probabilities start as doubles and become GMP
 * rationals, so nothing is rounded after the input. One path branches over links alone, another
 * over nodes and then links, and a third counts link sets without using probabilities. Complete
 * networks use a recurrence instead of enumeration, which has no size limit here. The enumerations
 * throw on networks past a fixed size, since their work doubles with each element.
 */
#include "support/ExactBruteForce.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace attainex::test {
namespace {

// p and q are held separately because the caller may supply q itself, and then p + q need not be
// exactly 1.
struct ExactEdge {
    int u;
    int v;
    mpq_class p;
    mpq_class q;
};

// Shortens the path as it climbs, so it writes to parent even though callers only want the root.
int Find(std::vector<int>& parent, int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// Sums the product of the edges' chances over the states in which the
// terminals are connected, and over those in which some terminal is cut off
// from the first one: depth first over the edges, so that each state costs
// one product.
void SumStates(const std::vector<ExactEdge>& edges, std::size_t next, std::vector<int> parent, const mpq_class& prob,
               const std::vector<int>& terminals, ExactValues& sums) {
    // A perfect or dead link gives one branch probability 0, and cutting it here skips that whole
    // subtree.
    if (prob == 0) return;
    if (next == edges.size()) {
        // Needs at least one terminal; ExactKTerminal returns early when there are fewer than two.
        const int root = Find(parent, terminals[0]);
        for (const int t : terminals)
            if (Find(parent, t) != root) {
                sums.unreliability += prob;
                return;
            }
        sums.reliability += prob;
        return;
    }
    const ExactEdge& e = edges[next];
    // The failed branch must come first: it gets a copy of parent, while the line after joins the
    // ends in this frame's own copy and then gives it away.
    SumStates(edges, next + 1, parent, prob * e.q, terminals, sums);
    parent[Find(parent, e.u)] = Find(parent, e.v);
    SumStates(edges, next + 1, std::move(parent), prob * e.p, terminals, sums);
}

mpq_class Power(const mpq_class& x, int k) {
    mpq_class r = 1;
    for (int i = 0; i < k; ++i) r *= x;
    return r;
}

}  // namespace

// Fewer than two terminals count as joined for certain. When unrel is given, it is indexed by arc
// just as Rel is.
ExactValues ExactKTerminal(const kGraph& g, const massiv2* unrel) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<int> terminals;
    for (int i = 1; i <= n; ++i)
        if (g.Term[i] == 1) terminals.push_back(i);
    if (terminals.size() < 2) return {1, 0};
    std::vector<ExactEdge> edges;
    // A link appears as an arc at both ends, and taking only i < FO[a] keeps it once.
    for (int i = 1; i <= n; ++i)
        for (int a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) {
                const mpq_class p(g.Rel[a]);
                // A failure chance near zero can be passed in directly, instead of being limited
                // to what 1 - p retains once p is a double.
                const mpq_class q = unrel ? mpq_class((*unrel)[a]) : mpq_class(1 - p);
                edges.push_back({i, g.FO[a], p, q});
            }
    if (edges.size() > 22) throw std::invalid_argument("exact brute force: too many edges");
    std::vector<int> parent(n + 1);
    std::iota(parent.begin(), parent.end(), 0);
    ExactValues sums{0, 0};
    SumStates(edges, 0, parent, mpq_class(1), terminals, sums);
    return sums;
}

ExactValues ExactAllTerminal(const Graph& g, const massiv2* unrel) {
    kGraph k = WithoutTerminals(g);
    for (std::size_t i = 1; i < k.Term.size(); ++i) k.Term[i] = 1;
    return ExactKTerminal(k, unrel);
}

NodeFailureValues ExactWithNodes(const kGraph& g, const std::vector<double>& nodeRel) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<ExactEdge> edges;
    for (int i = 1; i <= n; ++i)
        for (int a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) {
                const mpq_class p(g.Rel[a]);
                edges.push_back({i, g.FO[a], p, 1 - p});
            }
    std::vector<mpq_class> works(n + 1, 1);
    // nodeRel counts from 0 and nodes from 1; an empty nodeRel leaves every node perfect.
    for (int i = 1; i <= n && !nodeRel.empty(); ++i) works[i] = mpq_class(nodeRel[i - 1]);
    std::vector<int> terminals;
    for (int i = 1; i <= n; ++i)
        if (g.Term[i] == 1) terminals.push_back(i);
    if (edges.size() + static_cast<std::size_t>(n) > 26) throw std::invalid_argument("exact brute force: too many elements");
    NodeFailureValues sums;
    const mpq_class pairs = n < 2 ? mpq_class(1) : mpq_class(n * (n - 1), 2);
    std::vector<char> up(n + 1, 0);
    // Each state of the links, given the nodes' states in `up`.
    const auto visitLinks = [&](const mpq_class& nodesProb) {
        std::vector<ExactEdge> live;
        // A link with a failed end joins nothing, and its two chances sum to 1, so leaving it out
        // changes no value and halves the states.
        for (const ExactEdge& e : edges)
            if (up[e.u] && up[e.v]) live.push_back(e);
        const std::size_t states = std::size_t{1} << live.size();
        for (std::size_t s = 0; s < states; ++s) {
            mpq_class prob = nodesProb;
            std::vector<int> parent(n + 1);
            std::iota(parent.begin(), parent.end(), 0);
            // Stopping early leaves the unions incomplete, which is harmless because a state of
            // probability 0 is skipped below.
            for (std::size_t e = 0; e < live.size() && prob != 0; ++e) {
                if (s >> e & 1) {
                    prob *= live[e].p;
                    parent[Find(parent, live[e].u)] = Find(parent, live[e].v);
                } else {
                    prob *= live[e].q;
                }
            }
            if (prob == 0) continue;
            int working = 0, components = 0, joinedPairs = 0;
            std::vector<int> size(n + 1, 0);
            for (int v = 1; v <= n; ++v)
                if (up[v]) {
                    ++working;
                    if (Find(parent, v) == v) ++components;
                    ++size[Find(parent, v)];
                }
            // Only roots of working components have a nonzero size. Components of 3 and 2 nodes
            // give 3 + 1 = 4 joined pairs.
            for (int v = 1; v <= n; ++v) joinedPairs += size[v] * (size[v] - 1) / 2;
            if (working == n && components <= 1) sums.allTerminal += prob;
            // Unlike allTerminal, this lets nodes fail, provided at least one works and the
            // working ones form a single component.
            if (working >= 1 && components == 1) sums.residual += prob;
            bool terminalsJoined = true;
            for (const int t : terminals)
                terminalsJoined = terminalsJoined && up[t] && Find(parent, t) == Find(parent, terminals[0]);
            // With no terminals the state counts as joined; with one, it counts when that node
            // works.
            if (terminals.size() < 2) terminalsJoined = terminals.empty() || up[terminals[0]];
            if (terminalsJoined) sums.kTerminal += prob;
            sums.meanPairwise += prob * joinedPairs / pairs;
        }
    };
    // Depth first over the nodes' states.
    const auto visitNodes = [&](auto&& self, int v, const mpq_class& prob) -> void {
        if (prob == 0) return;
        if (v > n) {
            visitLinks(prob);
            return;
        }
        up[v] = 1;
        self(self, v + 1, prob * works[v]);
        // A perfect node has no failed branch, so it does not double the states.
        if (works[v] != 1) {
            up[v] = 0;
            self(self, v + 1, prob * (1 - works[v]));
        }
        up[v] = 1;
    };
    visitNodes(visitNodes, 1, mpq_class(1));
    return sums;
}

// Sums over the size k of the component holding one fixed node, which fails to span when k < m.
// For n = 3 and p = 0.5, unrel[2] = 0.5 and unrel[3] = 0.25 + 2 * 0.5 * 0.25 = 0.5. All terms are
// nonnegative.
mpq_class ExactCompleteUnreliability(int n, double p) {
    const mpq_class q = 1 - mpq_class(p);
    std::vector<mpq_class> unrel(n + 1, 0);
    for (int m = 2; m <= n; ++m) {
        mpz_class choose = 1;  // C(m - 1, k - 1)
        for (int k = 1; k < m; ++k) {
            unrel[m] += choose * (1 - unrel[k]) * Power(q, k * (m - k));
            // Multiplying before dividing keeps the integer division exact: for m = 5 the values
            // run 1, 4, 6, 4.
            choose = choose * (m - k) / k;
        }
    }
    return unrel[n];
}

// Entry i is the number of sets of i working links that join the terminals. A triangle with every
// node a terminal gives 0, 0, 3, 1.
std::vector<mpz_class> BrutePolynomial(const kGraph& g) {
    const int n = static_cast<int>(NodeCount(g));
    std::vector<int> terminals;
    for (int i = 1; i <= n; ++i)
        if (g.Term[i] == 1) terminals.push_back(i);
    std::vector<std::pair<int, int>> links;
    for (int i = 1; i <= n; ++i)
        for (int a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) links.push_back({i, g.FO[a]});
    const std::size_t m = links.size();
    if (m > 24) throw std::invalid_argument("brute polynomial: too many links");
    std::vector<std::uint64_t> counts(m + 1, 0);
    std::vector<int> parent(n + 1);
    for (std::uint32_t set = 0; set < (std::uint32_t{1} << m); ++set) {
        std::iota(parent.begin(), parent.end(), 0);
        for (std::size_t e = 0; e < m; ++e)
            if (set >> e & 1) parent[Find(parent, links[e].first)] = Find(parent, links[e].second);
        bool joined = true;
        for (const int t : terminals) joined = joined && Find(parent, t) == Find(parent, terminals[0]);
        if (joined) ++counts[static_cast<std::size_t>(__builtin_popcount(set))];
    }
    std::vector<mpz_class> out;
    for (const std::uint64_t c : counts) out.push_back(mpz_class(static_cast<unsigned long>(c)));
    return out;
}

std::vector<mpz_class> BrutePolynomial(const Graph& g) {
    kGraph k = WithoutTerminals(g);
    for (std::size_t i = 1; i < k.Term.size(); ++i) k.Term[i] = 1;
    return BrutePolynomial(k);
}

// The difference is taken in rationals, so subtracting close values loses nothing. An exact value
// of 0 has no relative scale: only a computed 0 matches, and anything else is infinitely far off.
double RelativeError(double computed, const mpq_class& exact) {
    if (exact == 0) return computed == 0.0 ? 0.0 : INFINITY;
    const mpq_class diff = abs(mpq_class(computed) - exact) / abs(exact);
    return diff.get_d();
}

}  // namespace attainex::test
