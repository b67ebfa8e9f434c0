#pragma once
// Bodies shared by the Graph routines and their kGraph twins. Net is Graph or
// kGraph; the terminal marks are handled under `if constexpr (HasTerm<Net>)`.
//
// The scratch arrays are per thread and keep their capacity between calls, so
// that the factoring, which calls these routines hundreds of thousands of
// times on small networks, allocates nothing after its first steps.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/TypesUnit.h"

namespace attainex::detail {

template <class Net>
constexpr bool HasTerm = requires(const Net& g) { g.Term; };

constexpr std::uint32_t NoArc = 0xFFFFFFFFu;

template <class Net>
std::size_t ArcIndexIn(const Net& g, std::uint16_t a, std::uint16_t b) {
    const std::size_t none = g.FO.size();
    if (a == 0 || a >= g.KAO.size()) return none;
    for (std::size_t j = g.KAO[a]; j > g.KAO[a - 1]; --j)
        if (g.FO[j - 1] == b) return j - 1;
    return none;
}

// Per-node marks that are all NoArc between calls: a caller sets the entries
// it needs and clears exactly those before it returns.
inline std::vector<std::uint32_t>& NodeMarks(std::size_t nodes) {
    thread_local std::vector<std::uint32_t> marks;
    if (marks.size() < nodes + 1) marks.resize(nodes + 1, NoArc);
    return marks;
}

// True when every node is reached from node 1, leaving out the edge
// skipU-skipV when one is given (node 0 names no node).
inline bool IsConnectedIn(const massiv& kao, const massiv& fo, std::uint16_t skipU = 0, std::uint16_t skipV = 0) {
    const std::size_t n = kao.empty() ? 0 : kao.size() - 1;
    if (n == 0) return true;
    thread_local std::vector<std::uint8_t> visited;
    thread_local std::vector<std::uint16_t> queue;
    visited.assign(n + 1, 0);
    queue.resize(n);
    // One queue visits the nodes in the same order as a level-by-level search;
    // only the count of reached nodes matters here.
    std::size_t headPos = 0;
    std::size_t reached = 1;
    visited[1] = 1;
    queue[0] = 1;
    while (headPos < reached) {
        const std::uint16_t node = queue[headPos++];
        for (std::size_t j = kao[node - 1]; j < kao[node]; ++j) {
            const std::uint16_t w = fo[j];
            if (visited[w] || (node == skipU && w == skipV) || (node == skipV && w == skipU)) continue;
            visited[w] = 1;
            queue[reached++] = w;
        }
    }
    return reached == n;
}

// Two parallel links of reliabilities r1 and r2 as one: r1 + r2 - r1 r2, in
// the form that does not cancel when both are small.
inline double ParallelMerge(double r1, double r2) { return r1 + r2 * (1 - r1); }

// A link as the series-parallel steps see it: its reliability p and its
// unreliability u = 1 - p, each held on its own. The one that is small keeps
// its digits, where computing it from the other would lose them.
struct LinkValue {
    double p = 0.0;
    double u = 1.0;
};

// Copies the arcs [from, to) of g to the end of result.
template <class Net>
void AppendArcs(const Net& g, std::size_t from, std::size_t to, Net& result) {
    result.FO.insert(result.FO.end(), g.FO.begin() + from, g.FO.begin() + to);
    result.Rel.insert(result.Rel.end(), g.Rel.begin() + from, g.Rel.begin() + to);
}

// g without the edge u-v. When u and v are not joined, result keeps what it
// held (apart from Term, which the kGraph twin always copies).
template <class Net>
void DeleteEdgeIn(const Net& g, std::uint16_t u, std::uint16_t v, Net& result) {
    assert(&g != &result);
    const std::size_t none = g.FO.size();
    const std::size_t i = ArcIndexIn(g, u, v);
    const std::size_t k = ArcIndexIn(g, v, u);
    if constexpr (HasTerm<Net>) result.Term = g.Term;
    if (i == none || k == none) return;
    const std::uint16_t lo = std::min(u, v);
    const std::uint16_t hi = std::max(u, v);
    const std::size_t n = g.KAO.size() - 1;
    result.KAO.resize(n + 1);
    result.KAO[0] = g.KAO[0];
    for (std::size_t node = 1; node <= n; ++node)
        result.KAO[node] = static_cast<std::uint16_t>(g.KAO[node] - (node < lo ? 0 : node < hi ? 1 : 2));
    const std::size_t first = std::min(i, k);
    const std::size_t second = std::max(i, k);
    result.FO.clear();
    result.Rel.clear();
    result.FO.reserve(none - 2);
    result.Rel.reserve(none - 2);
    AppendArcs(g, 0, first, result);
    AppendArcs(g, first + 1, second, result);
    AppendArcs(g, second + 1, none, result);
}

// g with node v merged into node u (u < v, joined); parallel edges that the
// merge creates are merged at once, so the result is simple.
template <class Net>
void ContractEdgeIn(const Net& g, std::uint16_t u, std::uint16_t v, Net& result) {
    assert(&g != &result);
    assert(u < v && v < g.KAO.size());
    const std::size_t n = g.KAO.size() - 1;
    // arcOfU[w] / arcOfV[w]: the last arc of u / v to w, as ArcIndex finds it.
    std::vector<std::uint32_t>& marks = NodeMarks(2 * n + 1);
    std::uint32_t* arcOfU = marks.data();
    std::uint32_t* arcOfV = marks.data() + n + 1;
    for (std::size_t j = g.KAO[u - 1]; j < g.KAO[u]; ++j) arcOfU[g.FO[j]] = static_cast<std::uint32_t>(j);
    for (std::size_t l = g.KAO[v - 1]; l < g.KAO[v]; ++l) arcOfV[g.FO[l]] = static_cast<std::uint32_t>(l);
    const auto renumber = [u, v](std::uint16_t x) -> std::uint16_t {
        return x == v ? u : x > v ? static_cast<std::uint16_t>(x - 1) : x;
    };

    result.KAO.clear();
    result.FO.clear();
    result.Rel.clear();
    result.KAO.reserve(n);
    result.FO.reserve(g.FO.size());
    result.Rel.reserve(g.FO.size());
    result.KAO.push_back(0);
    // A 16-bit counter would never pass n = 65535.
    for (std::size_t node = 1; node <= n; ++node) {
        if (node == v) continue;
        const std::size_t begin = g.KAO[node - 1];
        const std::size_t end = g.KAO[node];
        if (node == u) {
            for (std::size_t j = begin; j < end; ++j) {
                const std::uint16_t w = g.FO[j];
                if (w == v) continue;
                const std::uint32_t m = arcOfV[w];
                const double r = m == NoArc ? g.Rel[j] : ParallelMerge(g.Rel[j], g.Rel[m]);
                result.FO.push_back(renumber(w));
                result.Rel.push_back(r);
            }
            for (std::size_t l = g.KAO[v - 1]; l < g.KAO[v]; ++l) {
                const std::uint16_t e = g.FO[l];
                if (e == u || arcOfU[e] != NoArc) continue;
                result.FO.push_back(renumber(e));
                result.Rel.push_back(g.Rel[l]);
            }
        } else if (arcOfU[node] != NoArc && arcOfV[node] != NoArc) {
            // A common neighbour: its two arcs to u and v become one arc to u.
            std::size_t toV = begin;
            while (g.FO[toV] != v) ++toV;
            const double r2 = g.Rel[toV];
            for (std::size_t j = begin; j < end; ++j) {
                const std::uint16_t w = g.FO[j];
                if (w == v) continue;
                const double r1 = g.Rel[j];
                result.FO.push_back(renumber(w));
                result.Rel.push_back(w == u ? ParallelMerge(r1, r2) : r1);
            }
        } else {
            for (std::size_t j = begin; j < end; ++j) result.FO.push_back(renumber(g.FO[j]));
            result.Rel.insert(result.Rel.end(), g.Rel.begin() + begin, g.Rel.begin() + end);
        }
        result.KAO.push_back(static_cast<std::uint16_t>(result.FO.size()));
    }
    for (std::size_t j = g.KAO[u - 1]; j < g.KAO[u]; ++j) arcOfU[g.FO[j]] = NoArc;
    for (std::size_t l = g.KAO[v - 1]; l < g.KAO[v]; ++l) arcOfV[g.FO[l]] = NoArc;

    if constexpr (HasTerm<Net>) {
        result.Term.assign(g.Term.begin(), g.Term.begin() + v);
        result.Term.insert(result.Term.end(), g.Term.begin() + v + 1, g.Term.end());
        result.Term[0] = 0;
        if (g.Term[u] == 1 || g.Term[v] == 1) result.Term[u] = 1;
    }
}

// Series-parallel steps on a copy of the arcs held as one linked list per
// node. A step changes only the lists of the two neighbours (drop the arc to
// the removed node, and either prepend the new edge or merge into the edge
// already there), and node numbers keep their order when a node disappears,
// so the lowest-numbered eligible node of the current network is the lowest
// original number among the live ones. Writing the records once at the end
// gives exactly the network that rewriting them after every step would give.
struct SeriesWork {
    std::vector<std::uint32_t> head;  // per node: first arc, NoArc when none
    std::vector<std::uint16_t> degree;
    std::vector<std::uint8_t> alive;
    std::vector<std::uint32_t> next;  // per arc: next arc of the same node
    std::vector<std::uint16_t> to;    // per arc: far end, original number
    std::vector<double> rel;
    std::vector<double> unrel;        // per arc: 1 - rel, carried on its own
    std::vector<std::uint16_t> newNumber;
    std::vector<std::uint16_t> candidates;  // a min-heap; stale entries are skipped when popped

    void Push(std::uint16_t node) {
        candidates.push_back(node);
        std::push_heap(candidates.begin(), candidates.end(), std::greater<>());
    }

    std::uint16_t Pop() {
        std::pop_heap(candidates.begin(), candidates.end(), std::greater<>());
        const std::uint16_t node = candidates.back();
        candidates.pop_back();
        return node;
    }

    template <class Net>
    void Load(const Net& g) {
        const std::size_t n = g.KAO.size() - 1;
        const std::size_t arcs = g.FO.size();
        head.assign(n + 1, NoArc);
        degree.assign(n + 1, 0);
        alive.assign(n + 1, 1);
        next.resize(arcs);
        to.assign(g.FO.begin(), g.FO.end());
        rel.assign(g.Rel.begin(), g.Rel.end());
        unrel.resize(arcs);
        for (std::size_t j = 0; j < arcs; ++j) unrel[j] = 1 - rel[j];
        for (std::size_t node = 1; node <= n; ++node) {
            const std::size_t begin = g.KAO[node - 1];
            const std::size_t end = g.KAO[node];
            degree[node] = static_cast<std::uint16_t>(end - begin);
            if (begin == end) continue;
            head[node] = static_cast<std::uint32_t>(begin);
            for (std::size_t j = begin; j + 1 < end; ++j) next[j] = static_cast<std::uint32_t>(j + 1);
            next[end - 1] = NoArc;
        }
    }

    // The last arc of x that leads to y, or NoArc.
    std::uint32_t Find(std::uint16_t x, std::uint16_t y) const {
        std::uint32_t found = NoArc;
        for (std::uint32_t j = head[x]; j != NoArc; j = next[j])
            if (to[j] == y) found = j;
        return found;
    }

    void Unlink(std::uint16_t x, std::uint16_t y) {
        std::uint32_t* link = &head[x];
        while (to[*link] != y) link = &next[*link];
        *link = next[*link];
    }

    void Prepend(std::uint16_t x, std::uint16_t y, LinkValue r) {
        next.push_back(head[x]);
        to.push_back(y);
        rel.push_back(r.p);
        unrel.push_back(r.u);
        head[x] = static_cast<std::uint32_t>(to.size() - 1);
    }

    // Removes node v of degree 2 and joins its neighbours a, b by an edge of
    // value q, merged into the edge a-b when there is one: the merged edge
    // fails when both fail.
    void SeriesStep(std::uint16_t v, std::uint16_t a, std::uint16_t b, LinkValue q) {
        Unlink(a, v);
        Unlink(b, v);
        const std::uint32_t x = Find(a, b);
        if (x != NoArc) {
            // Rounding must not take p past 1 where u is carried apart.
            q = {std::min(1.0, rel[x] + q.p * unrel[x]), unrel[x] * q.u};
            const std::uint32_t back = Find(b, a);
            rel[x] = rel[back] = q.p;
            unrel[x] = unrel[back] = q.u;
            --degree[a];
            --degree[b];
        } else {
            Prepend(a, b, q);
            Prepend(b, a, q);
        }
        alive[v] = 0;
        head[v] = NoArc;
        degree[v] = 0;
    }

    // Writes the live nodes into out, numbered afresh in their old order, and
    // when asked the unreliability of every arc of out into outUnrel.
    template <class Net>
    void Store(const Net& g, Net& out, massiv2* outUnrel = nullptr) {
        const std::size_t n = g.KAO.size() - 1;
        newNumber.assign(n + 1, 0);
        std::size_t live = 0;
        std::size_t arcs = 0;
        for (std::size_t node = 1; node <= n; ++node) {
            if (!alive[node]) continue;
            newNumber[node] = static_cast<std::uint16_t>(++live);
            arcs += degree[node];
        }
        if constexpr (HasTerm<Net>) {
            // Compacting forwards is safe when out is g: a node never moves up.
            const std::uint16_t term0 = g.Term[0];
            out.Term.resize(g.Term.size());
            for (std::size_t node = 1; node <= n; ++node)
                if (alive[node]) out.Term[newNumber[node]] = g.Term[node];
            out.Term[0] = term0;
            out.Term.resize(live + 1);
        }
        out.KAO.resize(live + 1);
        out.FO.resize(arcs);
        out.Rel.resize(arcs);
        if (outUnrel) outUnrel->resize(arcs);
        out.KAO[0] = 0;
        std::size_t pos = 0;
        for (std::size_t node = 1; node <= n; ++node) {
            if (!alive[node]) continue;
            for (std::uint32_t j = head[node]; j != NoArc; j = next[j]) {
                out.FO[pos] = newNumber[to[j]];
                out.Rel[pos] = rel[j];
                if (outUnrel) (*outUnrel)[pos] = unrel[j];
                ++pos;
            }
            out.KAO[newNumber[node]] = static_cast<std::uint16_t>(pos);
        }
    }
};

inline SeriesWork& SeriesScratch() {
    thread_local SeriesWork work;
    return work;
}

// Runs the series-parallel steps on g, always on the lowest-numbered eligible
// node of degree 2. eligible(work, v) sees the current lists; newEdge(v, e1,
// e2) gives the LinkValue of the new edge from those of v's two edges (and
// updates the caller's factor, which it captures). Returns false, leaving out
// (and outUnrel) untouched, when no node was eligible at the start; otherwise
// outUnrel, when given, receives the unreliability of every arc of out.
template <class Net, class Eligible, class NewEdge>
bool SeriesReduce(const Net& g, Net& out, Eligible eligible, NewEdge newEdge, massiv2* outUnrel = nullptr) {
    const std::size_t n = g.KAO.size() - 1;
    SeriesWork& work = SeriesScratch();
    bool loaded = false;
    for (std::size_t node = 1; node <= n; ++node) {
        if (g.KAO[node] - g.KAO[node - 1] != 2) continue;
        if (!loaded) {
            work.Load(g);
            work.candidates.clear();
            loaded = true;
        }
        if (eligible(work, static_cast<std::uint16_t>(node))) work.Push(static_cast<std::uint16_t>(node));
    }
    if (!loaded || work.candidates.empty()) return false;
    while (!work.candidates.empty()) {
        const std::uint16_t v = work.Pop();
        if (!work.alive[v] || work.degree[v] != 2 || !eligible(work, v)) continue;
        const std::uint32_t e1 = work.head[v];
        const std::uint32_t e2 = work.next[e1];
        const std::uint16_t a = work.to[e1];
        const std::uint16_t b = work.to[e2];
        const LinkValue q = newEdge(v, LinkValue{work.rel[e1], work.unrel[e1]}, LinkValue{work.rel[e2], work.unrel[e2]});
        work.SeriesStep(v, a, b, q);
        // Only the two neighbours changed their degree or their neighbours.
        if (work.degree[a] == 2 && eligible(work, a)) work.Push(a);
        if (work.degree[b] == 2 && eligible(work, b)) work.Push(b);
    }
    work.Store(g, out, outUnrel);
    return true;
}

// The new edge of a series step at a node that must stay joined to the rest
// (every node for the all-terminal measure, a terminal between terminals for
// the k-terminal one): the factor is s, the chance that at least one of the
// two edges works, and the new edge works when both do, given that one does.
// Multiplies f by s and adds log(s) to *logF when asked, from the chance that
// both fail, so that the sum keeps its digits when s is close to 1.
inline LinkValue JoinedSeries(LinkValue e1, LinkValue e2, double& f, double* logF) {
    const double bothFail = e1.u * e2.u;
    const double s = e1.p + e2.p * e1.u;
    f = s * f;
    if (logF) *logF += std::log1p(-bothFail);
    // Both edges dead: the branch has reliability 0 and f says so; the new
    // edge only needs to be a valid reliability.
    if (s == 0.0) return {0.0, 1.0};
    return {e1.p * e2.p / s, std::min(1.0, (e1.p * e2.u + e2.p * e1.u) / s)};
}

// All-terminal reduction: every node of degree 2 goes. Multiplies f by the
// factor; returns false (out untouched) when there was nothing to reduce.
// With logF and outUnrel the log of the factor and the arcs' unreliabilities
// too (see JoinedSeries and SeriesReduce).
template <class Net>
bool ReduceAllTerminalIn(const Net& g, double& f, Net& out, double* logF = nullptr, massiv2* outUnrel = nullptr) {
    if (g.KAO.size() < 2) return false;
    return SeriesReduce(
        g, out, [](const SeriesWork& w, std::uint16_t v) { return w.degree[v] == 2; },
        [&f, logF](std::uint16_t, LinkValue e1, LinkValue e2) { return JoinedSeries(e1, e2, f, logF); }, outUnrel);
}

}  // namespace attainex::detail
