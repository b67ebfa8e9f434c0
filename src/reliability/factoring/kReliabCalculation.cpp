#include "reliability/factoring/kReliabCalculation.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>
#include <utility>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/Errors.h"
#include "model/LargeStack.h"
#include "reliability/factoring/RunControl.h"
#include "reliability/factoring/AllTReliabCalculation.h"

namespace attainex {
namespace {

// Probability that the nodes at positions 1 and 2 are not connected.
double TwoTerminalU5(const Pairs5& v) {
    const auto& [q12, q13, q14, q15, q23, q24, q25, q34, q35, q45,
                 p12, p13, p14, p15, p23, p24, p25, p34, p35, p45] = v;
    return q12 * q13 *
               (p23 * q25 * (p15 * q14 * q35 * (q24 * q34 * p45 + q45) + p14 * q24 * q34 * (q15 * q45 * p35 + q35)) +
                q14 * q15 * (1 - q23 * q24 * q25)) +
           q12 * q24 *
               (p25 * q15 * (p14 * q13 * q45 * (q23 * q35 * p34 + q34) + p13 * q23 * q35 * (q14 * q34 * p45 + q45)) +
                q23 * q25) +
           p24 * q12 * q14 * q23 *
               (p13 * q15 * q34 * (q25 * q45 * p35 + q35) + p15 * q25 * q45 * (q13 * q35 * p34 + q34));
}

// Probability that the nodes at positions 1, 2 and 3 are not all connected.
double ThreeTerminalU5(const Pairs5& v) {
    const auto& [q12, q13, q14, q15, q23, q24, q25, q34, q35, q45,
                 p12, p13, p14, p15, p23, p24, p25, p34, p35, p45] = v;
    return q12 * q13 * q14 * q15 * (q25 * q24 * q23 * (q35 * q34 - 1) + 1 - q23 * q35 * q34) +
           q12 * q25 * q24 * q23 * (1 - q13 * q35 * q34) + q23 * q13 * q35 * q34 +
           q35 * q24 *
               (p23 * q12 * q13 * (q25 * q34 * (1 - q14 * q15) + (p25 * p14 * q34 * q15 + p34 * p15 * q25 * q14) * q45) +
                p25 * p34 * q23 * q45 * (q14 * q13 * (1 - q12 * q15) + q12 * q15 * (1 - q13 * q14))) +
           q15 * q34 *
               (p13 * q12 * q23 * (q14 * q35 * (1 - q24 * q25) + (p14 * p25 * q35 * q24 + p35 * p24 * q14 * q25) * q45) +
                p14 * p35 * q13 * q45 * (q25 * q23 * (1 - q12 * q24) + q12 * q24 * (1 - q23 * q25))) +
           q14 * q25 *
               (p12 * q13 * q23 * (q15 * q24 * (1 - q35 * q34) + (p15 * p34 * q35 * q24 + p35 * p24 * q15 * q34) * q45) +
                p15 * p24 * q12 * q45 * (q23 * q34 * (1 - q13 * q35) + q13 * q35 * (1 - q23 * q34)));
}

// Probability that the nodes at positions 1 to 4 are not all connected.
double FourTerminalU5(const Pairs5& v) {
    const auto& [q12, q13, q14, q15, q23, q24, q25, q34, q35, q45,
                 p12, p13, p14, p15, p23, p24, p25, p34, p35, p45] = v;
    const double e1 = q25 * q24 * q23 * ((q35 + q45 - q35 * q45) * q34 - 1) + 1 + q23 * q35 * q34 * (q45 * q24 - 1) -
                      q45 * q24 * q34;
    const double e2 = q13 * q35 * q34 * (q45 * q14 - 1) + 1 - q45 * q14 * q34;
    const double e3 = 1 - q45 * q14 * q24;
    const double e4 = p15 * p25 * q12 * q35 * q45 + p12 * (q35 * q45 + q15 * q25 * (p45 + p35 * q45));
    const double e5 = p15 * p35 * q45 * q25 * q13 + p13 * (q45 * q25 + q35 * q15 * (p45 + p25 * q45));
    const double e6 = p15 * p45 * q25 * q35 * q14 + p14 * (q25 * q35 + q15 * q45 * (p25 + p35 * q25));
    const double e7 = p12 * q25 * (p23 + p13 * q23) + p13 * q12 * (p23 * q25 + p25 * q23);
    const double e8 = p24 * q45 * (p12 + p14 * q12) + p12 * q24 * (p14 * q45 + p45 * q14);
    const double e9 = p34 * q35 * (p14 + p13 * q14) + p14 * q34 * (p13 * q35 + p35 * q13);
    const double e10 = p23 * p24 + p34 * (p23 * q24 + p24 * q23);
    return q12 * q13 * (q14 * q15 * e1 + p23 * q24 * q34 * e6 + p15 * q14 * q25 * q35 * q45 * e10) +
           q24 * q23 * (q12 * q25 * e2 + p34 * q13 * q14 * e4 + p25 * q12 * q15 * q45 * e9) +
           q23 * q34 * (q13 * q35 * e3 + p24 * q12 * q14 * e5 + p35 * q13 * q15 * q25 * e8) +
           q14 * q24 * q34 * (p45 * q15 * q35 * e7 + q45);
}

// The three-terminal formula is written for terminals at positions 1..3; each
// row places the three terminals there (nodes at positions 1..5).
struct ThreeTerminalPlacement {
    std::array<std::uint16_t, 3> terminals;
    std::array<std::uint16_t, 5> nodeAt;
};
constexpr ThreeTerminalPlacement ThreeTerminalPlacements[] = {
    {{1, 2, 3}, {1, 2, 3, 4, 5}}, {{1, 2, 4}, {1, 2, 4, 3, 5}}, {{1, 2, 5}, {1, 2, 5, 4, 3}},
    {{1, 3, 4}, {1, 4, 3, 2, 5}}, {{1, 3, 5}, {1, 5, 3, 4, 2}}, {{1, 4, 5}, {1, 4, 5, 2, 3}},
    {{2, 3, 4}, {4, 2, 3, 1, 5}}, {{2, 3, 5}, {5, 2, 3, 4, 1}}, {{2, 4, 5}, {5, 2, 4, 3, 1}},
    {{3, 4, 5}, {5, 4, 3, 2, 1}},
};

// Puts the k terminals of a five-node network at positions 1..k.
void PlaceTerminalsFirst(const kGraph& g, std::size_t k, PairTable& t) {
    std::array<std::uint16_t, 5> terminals{};
    std::array<std::uint16_t, 5> others{};
    std::size_t nt = 0, no = 0;
    for (std::uint16_t i = 1; i <= 5; ++i) {
        if (g.Term[i] == 1) terminals[nt++] = i;
        else others[no++] = i;
    }
    switch (k) {
    case 2:
        t.nodeAt = {0, terminals[0], terminals[1], others[0], others[1], others[2]};
        break;
    case 3:
        for (const ThreeTerminalPlacement& row : ThreeTerminalPlacements) {
            if (row.terminals[0] != terminals[0] || row.terminals[1] != terminals[1] ||
                row.terminals[2] != terminals[2])
                continue;
            for (std::size_t pos = 1; pos <= 5; ++pos) t.nodeAt[pos] = row.nodeAt[pos - 1];
        }
        break;
    case 4:
        // The one non-terminal trades places with node 5.
        t.nodeAt = {0, 1, 2, 3, 4, 5};
        t.nodeAt[others[0]] = 5;
        t.nodeAt[5] = others[0];
        break;
    default:
        break;
    }
}

double FiveNodeU(const kGraph& g) {
    PairTable t = FillPairTable(g, true);
    const std::size_t k = TerminalCount(g);
    if (k < 2 || k > 5) return 0.0;
    PlaceTerminalsFirst(g, k, t);
    switch (k) {
    case 2:
        return TwoTerminalU5(Pairs5(t));
    case 3:
        return ThreeTerminalU5(Pairs5(t));
    case 4:
        return FourTerminalU5(Pairs5(t));
    default:
        return AllTerminalU5(t);
    }
}

double FourNodeTwoTerminalU(const kGraph& g, const Pairs4& v) {
    const auto& [q12, q13, q14, q23, q24, q34, p12, p13, p14, p23, p24, p34] = v;
    if (g.Term[1] == 1) {
        if (g.Term[2] == 1)
            return ((q24 - q14 * q24 * q13 + q34 * q14 * p24 * p13) * q23 + (p23 * q34 * p14 * q24 + q14) * q13) * q12;
        if (g.Term[3] == 1)
            return ((q12 - q12 * q23 * q34 + p12 * q23 * p34 * q24) * q14 + (p23 * q12 * p14 * q24 + q23) * q34) * q13;
        return ((q12 - q12 * q34 * q24 + p12 * q23 * p34 * q24) * q13 + (q12 * q23 * p24 * p13 + q24) * q34) * q14;
    }
    if (g.Term[2] == 1) {
        if (g.Term[3] == 1)
            return ((q24 - q34 * q24 * q13 + q34 * q14 * p24 * p13) * q12 + (p12 * p34 * q14 * q24 + q34) * q13) * q23;
        return ((q23 - q23 * q34 * q14 + p23 * q34 * p14 * q13) * q12 + (p12 * q23 * p34 * q13 + q34) * q14) * q24;
    }
    return ((q13 - q14 * q24 * q13 + q12 * q14 * p24 * p13) * q23 + (p23 * q12 * p14 * q13 + q14) * q24) * q34;
}

double FourNodeThreeTerminalU(const kGraph& g, const Pairs4& v) {
    const auto& [q12, q13, q14, q23, q24, q34, p12, p13, p14, p23, p24, p34] = v;
    std::uint16_t outside = 1;
    while (outside < 4 && g.Term[outside] == 1) ++outside;
    switch (outside) {
    case 4:
        return -q12 * q23 * q13 * (q14 * q24 + (q14 + q24 - q24 * q14) * q34) +
               q14 * q13 * (p12 * q23 * p34 * q24 + q12) + q12 * q24 * (p23 * q34 * p14 * q13 + q23) +
               q23 * q34 * (q12 * q14 * p24 * p13 + q13);
    case 3:
        return -q12 * q14 * q24 * (q23 * q13 + (q13 + q23 - q13 * q23) * q34) +
               q14 * q13 * (p12 * q23 * p34 * q24 + q12) + q12 * q24 * (p23 * q34 * p14 * q13 + q23) +
               q34 * q14 * (q12 * q23 * p24 * p13 + q24);
    case 2:
        return -q34 * q14 * q13 * (q12 * q23 + (q12 + q23 - q12 * q23) * q24) +
               q14 * q13 * (p12 * q23 * p34 * q24 + q12) + q34 * q13 * (p23 * q12 * p14 * q24 + q23) +
               q34 * q14 * (q12 * q23 * p24 * p13 + q24);
    default:
        return -q23 * q34 * q24 * (q12 * q13 + (q12 + q13 - q12 * q13) * q14) +
               q23 * q24 * (p12 * p34 * q14 * q13 + q12) + q34 * q13 * (p23 * q12 * p14 * q24 + q23) +
               q34 * q14 * (q12 * q23 * p24 * p13 + q24);
    }
}

double FourNodeU(const kGraph& g) {
    const PairTable t = FillPairTable(g, true);
    switch (TerminalCount(g)) {
    case 2:
        return FourNodeTwoTerminalU(g, Pairs4(t));
    case 3:
        return FourNodeThreeTerminalU(g, Pairs4(t));
    case 4:
        return AllTerminalU4(t);
    default:
        return 0.0;
    }
}

double ThreeNodeR(const kGraph& g) {
    const PairTable t = FillPairTable(g, false);
    const double p12 = t.at(1, 2), p13 = t.at(1, 3), p23 = t.at(2, 3);
    switch (TerminalCount(g)) {
    case 2:
        // The terminal pair is joined by its own edge or by the path through the third node.
        if (g.Term[1] != 1) return p12 * p13 + p23 - p12 * p23 * p13;
        if (g.Term[2] != 1) return p12 * p23 + p13 - p12 * p23 * p13;
        return p23 * p13 + p12 - p12 * p23 * p13;
    case 3:
        return AllTerminalR3(t);
    default:
        return 1.0;
    }
}

// Depth-first factoring, contracted child first. A step keeps only the
// network it still needs: its own until the deleted child is built, and
// nothing while that child runs, so memory stays within depth times size.
struct Factoring {
    std::uint64_t calls = 0;
    const RunControl* control = nullptr;

    double Run(kGraph g, bool afterContraction) {
        ++calls;
        // The flag on every call, the clock on every 256th.
        if (control) {
            if (control->CancelRequested() || ((calls & 0xFF) == 0 && control->DeadlinePassed()))
                throw Interrupted{};
            if ((calls & 0xFFF) == 0 && control->heartbeat) control->heartbeat(calls);
        }
        if (!afterContraction && !TerminalsConnected(g)) return 0.0;
        if (TerminalCount(g) == 1) return 1.0;
        double f = 1.0;
        ReduceKGraph(g, f);
        // A terminal whose edges never work: the formulas and the children
        // could only multiply this 0 by something finite.
        if (f == 0.0) return 0.0;
        if (g.KAO.size() <= 6) return kReliabSmall(g, f);

        const auto n = static_cast<std::uint16_t>(g.KAO.size() - 1);
        // The network is connected, so node n owns the last arc and u is its neighbour.
        assert(g.KAO[n] > g.KAO[n - 1]);
        const std::uint16_t u = g.FO.back();
        const double p = g.Rel.back();

        // A child of weight 0 adds exactly nothing; it is not built.
        double rc = 0.0;
        if (p != 0.0) {
            kGraph gc;
            ContractEdgeK(g, u, n, gc);
            rc = Run(std::move(gc), true);
        }
        double rd = 0.0;
        if (p != 1.0) {
            kGraph gd;
            DeleteEdgeK(g, u, n, gd);
            g = kGraph{};
            rd = Run(std::move(gd), false);
        }
        return (p * rc + (1 - p) * rd) * f;
    }
};

// Up to this many edges the recursion (at most one level per edge) fits any
// ordinary thread stack; beyond it the factoring runs on a stack of its own.
constexpr std::size_t MaxEdgesOnCallerStack = 1000;

}  // namespace

std::size_t TerminalCount(const kGraph& g) {
    const std::size_t n = NodeCount(g);
    std::size_t k = 0;
    for (std::size_t i = 1; i <= n; ++i)
        if (g.Term[i] == 1) ++k;
    return k;
}

double kReliabSmall(const kGraph& g, double f) {
    switch (g.KAO.size()) {
    case 6:
        return (1 - FiveNodeU(g)) * f;
    case 5:
        return (1 - FourNodeU(g)) * f;
    case 4:
        return ThreeNodeR(g) * f;
    case 3:
        if (g.Term[1] == 1 && g.Term[2] == 1) {
            // Two terminals without an edge between them are never connected.
            return g.KAO[1] == 0 ? 0.0 : g.Rel[0] * f;
        }
        return f;
    default:
        return f;
    }
}

double kReliabFactoring(const kGraph& g, bool afterContraction, std::uint64_t* calls, const RunControl* control) {
    Factoring factoring;
    factoring.control = control;
    double r;
    if (g.FO.size() / 2 <= MaxEdgesOnCallerStack) {
        r = factoring.Run(g, afterContraction);
    } else {
        r = RunWithLargeStack([&] { return factoring.Run(g, afterContraction); });
    }
    if (calls) *calls += factoring.calls;
    return r;
}

double kReliab(const kGraph& g, std::uint64_t* factoringCalls, const RunControl* control) {
    kGraph work = g;
    if (!TerminalsConnected(work)) return 0.0;
    double factor = 1.0;
    RemovePendant(work, factor);
    double r = factor;
    // All marks have met in one node: whatever is left cannot disconnect them.
    if (TerminalCount(work) <= 1) return r;

    const massiv labels = SplitIntoBlocks(work);
    // In block order 1..B, all extracted in one pass over the arcs.
    for (const kGraph& block : ExtractBlocks(work, labels)) r = kReliabFactoring(block, false, factoringCalls, control) * r;
    return r;
}

std::uint64_t VisitPairReliabilities(const Graph& g,
                                     const std::function<bool(const PairReliability&, std::uint64_t)>& visit,
                                     std::uint64_t* factoringCalls, const RunControl* control, const ApartPairs& apart) {
    const std::size_t n = NodeCount(g);
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " + std::to_string(n));
    // Counted in 64 bits: beyond 362 nodes the pairs no longer fit in 16.
    const std::uint64_t total = static_cast<std::uint64_t>(n) * (n - 1) / 2;
    kGraph pairNet = WithoutTerminals(g);
    // Two nodes of different components are never connected: kReliab would
    // answer 0 after a search of the whole network, and it is not asked.
    const massiv component = ComponentLabels(g);
    // sameNext[v]: the next node above v in v's component, n + 1 when none.
    std::vector<std::size_t> sameNext(n + 1, n + 1);
    {
        std::vector<std::size_t> above(n + 1, n + 1);
        for (std::size_t v = n; v >= 1; --v) {
            sameNext[v] = above[component[v]];
            above[component[v]] = v;
        }
    }
    std::uint64_t visited = 0;
    const auto visitPair = [&](std::size_t i, std::size_t j) {
        if (control && (visited & 0xFFF) == 0 && control->StopRequested()) throw Interrupted{};
        double r = 0.0;
        if (component[i] == component[j]) {
            if (control && control->StopRequested()) throw Interrupted{};
            pairNet.Term[j] = 1;
            r = kReliab(pairNet, factoringCalls, control);
            pairNet.Term[j] = 0;
        }
        ++visited;
        return visit({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), r}, total);
    };
    for (std::size_t i = 1; i < n; ++i) {
        pairNet.Term[i] = 1;
        if (!apart) {
            for (std::size_t j = i + 1; j <= n; ++j)
                if (!visitPair(i, j)) return visited;
        } else {
            // The pairs (i, j) with j in i's component, and between them the
            // runs of pairs whose j lies elsewhere.
            std::size_t j = i + 1;
            for (std::size_t same = sameNext[i];; same = sameNext[same]) {
                if (same > j) {
                    if (control && control->StopRequested()) throw Interrupted{};
                    std::uint64_t count = same - j;
                    const bool more = apart(count, total);
                    visited += count;
                    if (!more) return visited;
                }
                if (same > n) break;
                if (!visitPair(i, same)) return visited;
                j = same + 1;
            }
        }
        pairNet.Term[i] = 0;
    }
    return visited;
}

PairReliabilities AllPairReliabilities(const Graph& g) {
    PairReliabilities result;
    double sum = 0.0;
    VisitPairReliabilities(
        g,
        [&](const PairReliability& pair, std::uint64_t total) {
            if (result.pairs.empty()) result.pairs.reserve(std::min<std::uint64_t>(total, 1u << 20));
            result.pairs.push_back(pair);
            sum = pair.r + sum;
            return true;
        },
        &result.factoringCalls);
    result.mean = sum / static_cast<double>(result.pairs.size());
    return result;
}

}  // namespace attainex
