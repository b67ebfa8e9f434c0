#include "graphops/GraphOperations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphops/detail/Transforms.h"

namespace attainex {
namespace {

// Removes node u of degree 1 and its edge in place; a terminal hands its mark
// to its neighbour, which must stay connected to the other terminals.
void RemovePendantNode(kGraph& g, std::uint16_t u) {
    const std::size_t e = g.KAO[u - 1];
    const std::uint16_t w = g.FO[e];
    if (g.Term[u] == 1) g.Term[w] = 1;
    const std::size_t back = detail::ArcIndexIn(g, w, u);
    const std::size_t n = g.KAO.size() - 1;

    std::size_t pos = 0;
    for (std::size_t j = 0; j < g.FO.size(); ++j) {
        if (j == e || j == back) continue;
        const std::uint16_t far = g.FO[j];
        g.FO[pos] = far > u ? static_cast<std::uint16_t>(far - 1) : far;
        g.Rel[pos] = g.Rel[j];
        ++pos;
    }
    g.FO.resize(pos);
    g.Rel.resize(pos);
    // Offsets: nodes below min(u, w) keep theirs, the arc back to u comes off
    // from w on, and u's own arc from u on; u's entry then leaves the array.
    for (std::size_t node = 1; node <= n; ++node) {
        std::size_t removed = 0;
        if (node >= w) ++removed;
        if (node >= u) ++removed;
        g.KAO[node] = static_cast<std::uint16_t>(g.KAO[node] - removed);
    }
    g.KAO.erase(g.KAO.begin() + u);
    g.Term.erase(g.Term.begin() + u);
}

}  // namespace

bool IsConnected(const Graph& g) { return detail::IsConnectedIn(g.KAO, g.FO); }

massiv ComponentLabels(const Graph& g) {
    const std::size_t n = NodeCount(g);
    massiv label(n + 1, 0);
    std::vector<std::uint16_t> queue;
    queue.reserve(n);
    std::uint16_t next = 0;
    for (std::size_t start = 1; start <= n; ++start) {
        if (label[start] != 0) continue;
        label[start] = ++next;
        queue.assign(1, static_cast<std::uint16_t>(start));
        for (std::size_t head = 0; head < queue.size(); ++head)
            for (const std::uint16_t w : Neighbours(g, queue[head]))
                if (label[w] == 0) {
                    label[w] = next;
                    queue.push_back(w);
                }
    }
    return label;
}

bool IsConnectedWithout(const Graph& g, std::uint16_t u, std::uint16_t v) {
    return detail::IsConnectedIn(g.KAO, g.FO, u, v);
}

bool ReduceGraphInto(const Graph& g, double& f, Graph& reduced) { return detail::ReduceAllTerminalIn(g, f, reduced); }

std::size_t ArcIndex(const Graph& g, std::uint16_t a, std::uint16_t b) { return detail::ArcIndexIn(g, a, b); }
std::size_t ArcIndex(const kGraph& g, std::uint16_t a, std::uint16_t b) { return detail::ArcIndexIn(g, a, b); }

void ReduceGraph(const Graph& g, double& f, Graph& reduced) {
    if (&g == &reduced) {
        const Graph copy = g;
        ReduceGraph(copy, f, reduced);
        return;
    }
    if (!detail::ReduceAllTerminalIn(g, f, reduced)) reduced = g;
}

namespace {

// Every arc's unreliability as 1 - p: the value of a link not yet merged.
massiv2 PlainUnreliabilities(const massiv2& rel) {
    massiv2 unrel(rel.size());
    for (std::size_t j = 0; j < rel.size(); ++j) unrel[j] = 1 - rel[j];
    return unrel;
}

// ReduceKGraph, and when logF and unrel are given, the log of the factor and
// the arcs' unreliabilities as ReduceKGraphCarrying describes them.
void ReduceKGraphIn(kGraph& g, double& f, double* logF, massiv2* unrel) {
    f = 1.0;
    const std::size_t n = NodeCount(g);
    const auto plain = [&] {
        if (unrel) *unrel = PlainUnreliabilities(g.Rel);
    };
    if (n <= 2) return plain();

    std::uint16_t pendant[2] = {0, 0};
    int found = 0;
    for (std::size_t node = 1; node <= n && found < 2; ++node)
        if (g.KAO[node] - g.KAO[node - 1] == 1) pendant[found++] = static_cast<std::uint16_t>(node);
    for (int i = 0; i < found; ++i)
        if (g.Term[pendant[i]] == 1) {
            const double p = g.Rel[g.KAO[pendant[i] - 1]];
            f = f * p;
            // p is an arc of the input, exact as it stands: so is its logarithm.
            if (logF) *logF += std::log(p);
        }
    if (found >= 1) RemovePendantNode(g, pendant[0]);
    // The first removal moved the second pendant node one number down.
    if (found == 2) {
        const std::uint16_t second = static_cast<std::uint16_t>(pendant[1] - 1);
        // Only a two-node component could have lost the second node's edge
        // with the first, and a connected network of three or more has none.
        if (g.KAO[second] - g.KAO[second - 1] == 1) RemovePendantNode(g, second);
    }

    const auto eligible = [&g](const detail::SeriesWork& w, std::uint16_t v) {
        if (g.Term[v] == 0) return true;
        const std::uint32_t e1 = w.head[v];
        return g.Term[w.to[e1]] == 1 && g.Term[w.to[w.next[e1]]] == 1;
    };
    const auto newEdge = [&g, &f, logF](std::uint16_t v, detail::LinkValue e1, detail::LinkValue e2) {
        // A non-terminal node only passes connections through: no factor.
        if (g.Term[v] == 0) return detail::LinkValue{e1.p * e2.p, std::min(1.0, e1.u + e2.u * e1.p)};
        // Both edges of a terminal dead: f is 0 and says it all.
        return detail::JoinedSeries(e1, e2, f, logF);
    };
    if (g.KAO.size() < 2 || !detail::SeriesReduce(g, g, eligible, newEdge, unrel)) plain();
}

}  // namespace

void ReduceKGraph(kGraph& g, double& f) { ReduceKGraphIn(g, f, nullptr, nullptr); }

void ReduceKGraphCarrying(kGraph& g, double& f, double& logF, massiv2& unrel) { ReduceKGraphIn(g, f, &logF, &unrel); }

void ReduceGraphCarrying(const Graph& g, double& f, double& logF, Graph& reduced, massiv2& unrel) {
    if (&g == &reduced) {
        const Graph copy = g;
        ReduceGraphCarrying(copy, f, logF, reduced, unrel);
        return;
    }
    if (!detail::ReduceAllTerminalIn(g, f, reduced, &logF, &unrel)) {
        reduced = g;
        unrel = PlainUnreliabilities(g.Rel);
    }
}

void DeleteEdge(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& result) {
    if (&g == &result) {
        const Graph copy = g;
        detail::DeleteEdgeIn(copy, u, v, result);
        return;
    }
    detail::DeleteEdgeIn(g, u, v, result);
}

void DeleteEdgeK(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& result) {
    if (&g == &result) {
        const kGraph copy = g;
        detail::DeleteEdgeIn(copy, u, v, result);
        return;
    }
    detail::DeleteEdgeIn(g, u, v, result);
}

void ContractEdge(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& result) {
    if (&g == &result) {
        const Graph copy = g;
        detail::ContractEdgeIn(copy, u, v, result);
        return;
    }
    detail::ContractEdgeIn(g, u, v, result);
}

void ContractEdgeK(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& result) {
    if (&g == &result) {
        const kGraph copy = g;
        detail::ContractEdgeIn(copy, u, v, result);
        return;
    }
    detail::ContractEdgeIn(g, u, v, result);
}

}  // namespace attainex
