/*
 * Evaluates the all-terminal reliability of a tiny network directly from a table of pair values,
 * with no factoring. The dispatcher picks a formula by node count, has the table filled in the
 * form that formula expects, and turns the result into a probability of being connected. For four
 * and five nodes the table holds failure probabilities and the formula yields the chance of being
 * split, hence the subtraction from 1. For three nodes it holds working probabilities and the
 * answer is direct.
 */
#include "reliability/factoring/AllTReliabCalculation.h"

#include "graphops/GraphOperations.h"

namespace attainex {
namespace {

// One body serves both network types because it reads only nodes, arcs and reliabilities; the
// terminals of a kGraph play no part in the table.
template <class Net>
PairTable FillTable(const Net& g, bool qValues) {
    PairTable t;
    const std::size_t n = NodeCount(g);
    // The 6 by 6 array has room for nodes 1 to 5 only. A larger network leaves with n = 0 and zero
    // cells, which read as q values would mean edges that never fail, so n has to be looked at
    // first.
    if (n > 5) return t;
    t.n = n;
    const std::size_t none = g.FO.size();
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i + 1; j <= n; ++j) {
            // ArcIndex reports a missing arc as the size of FO, one past the last valid index, so
            // Rel must not be read in that case.
            const std::size_t arc =
                ArcIndex(g, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j));
            if (qValues) t.value[i][j] = arc == none ? 1.0 : 1.0 - g.Rel[arc];
            else t.value[i][j] = arc == none ? 0.0 : g.Rel[arc];
        }
    }
    return t;
}

}  // namespace

PairTable FillPairTable(const Graph& g, bool qValues) { return FillTable(g, qValues); }
PairTable FillPairTable(const kGraph& g, bool qValues) { return FillTable(g, qValues); }

double AllTerminalU5(const PairTable& q) {
    // The names bind by position, so their order must match the member order of Pairs5.
    const auto& [q12, q13, q14, q15, q23, q24, q25, q34, q35, q45,
                 p12, p13, p14, p15, p23, p24, p25, p34, p35, p45] = Pairs5(q);

    const double a1 = 1 - (q24 * q25 + q34 * q35) * q23;
    const double a2 = 1 - (q13 * q35 + q14 * q45) * q34;
    const double a3 = 1 - (q14 * q24 + q15 * q25) * q45;
    const double a4 = 1 - (q12 * q13 + q25 * q35) * q15;
    const double a5 = 1 - (q13 * q14 + q23 * q24) * q12;
    // B1 alone carries (1 - 4 q45): the formula is exact only with it.
    const double b1 = p12 * p34 * p35 + p12 * p45 * (p34 * q35 + p35 * q34) + q12 * q34 * q35 * (1 - 4 * q45);
    const double b2 = p14 * p15 * p23 + p23 * p45 * (p14 * q15 + p15 * q14) + q15 * q23 * q45;
    const double b3 = p12 * p15 * p34 + p25 * p34 * (p12 * q15 + p15 * q12) + q12 * q34 * q25;
    const double b4 = p12 * p13 * p45 + p23 * p45 * (p12 * q13 + p13 * q12) + q12 * q23 * q45;
    const double b5 = p23 * p15 * p24 + p15 * p34 * (p23 * q24 + p24 * q23) + q15 * q24 * q34;
    const double b6 = p13 * p24 * p25 + p13 * p45 * (p24 * q25 + p25 * q24) + q13 * q25 * q45;
    const double b7 = p14 * p23 * p25 + p14 * p35 * (p23 * q25 + p25 * q23) + q14 * q23 * q35;
    const double b8 = p13 * p15 * p24 + p24 * p35 * (p13 * q15 + p15 * q13) + q13 * q15 * q24;
    const double b9 = p13 * p14 * p25 + p25 * p34 * (p13 * q14 + p14 * q13) + q13 * q14 * q25;
    const double b10 = p12 * p14 * p35 + p24 * p35 * (p12 * q14 + p14 * q12) + q14 * q24 * q35;

    // Check with no working edge: every q is 1 and every p is 0, so each a is -1, b1 is -3 and the
    // other b are 1. The five groups give -3 + 1 + 1 + 1 + 1 = 1, certain disconnection.
    return q13 * q14 * (q12 * q15 * a1 + q24 * q23 * (q15 * q25 * b1 + q35 * q45 * b3)) +
           q24 * q25 * (q12 * q23 * a2 + q34 * q35 * (q12 * q13 * b2 + q14 * q15 * b4)) +
           q13 * q34 * (q23 * q35 * a3 + q15 * q45 * (q12 * q24 * b7 + q23 * q25 * b10)) +
           q14 * q45 * (q24 * q34 * a4 + q12 * q25 * (q13 * q35 * b5 + q23 * q34 * b8)) +
           q15 * q35 * (q25 * q45 * a5 + q12 * q23 * (q14 * q34 * b6 + q24 * q45 * b9));
}

double AllTerminalU4(const PairTable& q) {
    const auto& [q12, q13, q14, q23, q24, q34, p12, p13, p14, p23, p24, p34] = Pairs4(q);
    // The last four products: node 2, 1, 3 or 4 loses all three of its edges.
    return 6 * q12 * q23 * q34 * q14 * q24 * q13 -
           (q23 * q14 * q24 * q13 * (q12 + q34 - 0.5) + q12 * q34 * q24 * q13 * (q23 + q14 - 0.5) +
            q12 * q23 * q34 * q14 * (q24 + q13 - 0.5)) *
               2 +
           q12 * q23 * q24 + q12 * q14 * q13 + q23 * q34 * q13 + q34 * q14 * q24;
}

double AllTerminalR3(const PairTable& p) {
    const double p12 = p.at(1, 2), p13 = p.at(1, 3), p23 = p.at(2, 3);
    // Connected exactly when at least two of the three edges work.
    return p12 * p13 * p23 + (1 - p12) * p13 * p23 + (1 - p13) * p12 * p23 + p12 * p13 * (1 - p23);
}

double AllTReliabSmall(const Graph& g) {
    // KAO has one entry more than there are nodes, so case 6 means five nodes.
    switch (g.KAO.size()) {
    case 6:
        return 1 - AllTerminalU5(FillPairTable(g, true));
    case 5:
        return 1 - AllTerminalU4(FillPairTable(g, true));
    case 4:
        return AllTerminalR3(FillPairTable(g, false));
    case 3:
        // Node 1's first arc is the one edge; without it the two nodes are apart.
        return g.KAO[1] == 0 ? 0.0 : g.Rel[0];
    // Six or more nodes also land here and get 1.0, so a caller must test the size first, as
    // FactorAllT does.
    default:
        return 1.0;
    }
}

}  // namespace attainex
