#pragma once
// Exact all-terminal reliability of networks of at most five nodes by closed formulas.
//
// Each formula is written for the complete network on its nodes; an absent
// edge enters as an edge that never works (p = 0, q = 1), so one formula
// serves every simple network of that size. The formulas for three, four and
// five nodes are also the "every node is a terminal" case of the k-terminal
// closed formulas, which is why the pair table and the formulas are public.

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/TypesUnit.h"

namespace attainex {

// Pair values of a network of at most five nodes: value[i][j] for nodes
// 1 <= i < j <= n (row i, column j; other cells unused). Holds either
// q = 1 - Rel (1.0 for an absent edge) or p = Rel (0.0 for an absent edge),
// as the filling routine was asked. nodeAt[k] is the node that stands at
// position k (1..5); it is the identity unless the caller relabels, and the
// formulas read every pair through it: at(1, 2) is the value of the pair of
// the nodes at positions 1 and 2.
struct PairTable {
    std::size_t n = 0;
    std::array<std::array<double, 6>, 6> value{};
    std::array<std::uint16_t, 6> nodeAt{0, 1, 2, 3, 4, 5};

    // Value of the pair at positions i != j (either order).
    double at(int i, int j) const {
        const std::uint16_t a = nodeAt[i];
        const std::uint16_t b = nodeAt[j];
        return a < b ? value[a][b] : value[b][a];
    }
};

// The pair values of a five-node table at positions 1..5, q as stored and p
// as 1 - q (absent edges: q = 1, p = 0).
struct Pairs5 {
    double q12, q13, q14, q15, q23, q24, q25, q34, q35, q45;
    double p12, p13, p14, p15, p23, p24, p25, p34, p35, p45;
    explicit Pairs5(const PairTable& t)
        : q12(t.at(1, 2)), q13(t.at(1, 3)), q14(t.at(1, 4)), q15(t.at(1, 5)), q23(t.at(2, 3)),
          q24(t.at(2, 4)), q25(t.at(2, 5)), q34(t.at(3, 4)), q35(t.at(3, 5)), q45(t.at(4, 5)),
          p12(1 - q12), p13(1 - q13), p14(1 - q14), p15(1 - q15), p23(1 - q23), p24(1 - q24),
          p25(1 - q25), p34(1 - q34), p35(1 - q35), p45(1 - q45) {}
};

// The same for a four-node table at positions 1..4.
struct Pairs4 {
    double q12, q13, q14, q23, q24, q34;
    double p12, p13, p14, p23, p24, p34;
    explicit Pairs4(const PairTable& t)
        : q12(t.at(1, 2)), q13(t.at(1, 3)), q14(t.at(1, 4)), q23(t.at(2, 3)), q24(t.at(2, 4)),
          q34(t.at(3, 4)), p12(1 - q12), p13(1 - q13), p14(1 - q14), p23(1 - q23), p24(1 - q24),
          p34(1 - q34) {}
};

// Fills the table of a network of at most five nodes row by row (i = 1..n-1,
// j = i+1..n), one ArcIndex scan of node i per pair. qValues: q = 1 - Rel and
// 1.0 for an absent pair; otherwise p = Rel and 0.0 for an absent pair.
// nodeAt is left at the identity. A network of more than five nodes gets n = 0.
PairTable FillPairTable(const Graph& g, bool qValues);
PairTable FillPairTable(const kGraph& g, bool qValues);

// Probability that the five nodes at positions 1..5 are NOT all connected
// (table of q values).
double AllTerminalU5(const PairTable& q);

// Probability that the four nodes at positions 1..4 are NOT all connected
// (table of q values).
double AllTerminalU4(const PairTable& q);

// Probability that the three nodes at positions 1..3 ARE all connected
// (table of p values).
double AllTerminalR3(const PairTable& p);

// The probability that all nodes of g are connected, for a simple network of
// at most five nodes. Any other size gives 1.0 (no nodes, one node, six or
// more). Two nodes without an edge give 0.
double AllTReliabSmall(const Graph& g);

}  // namespace attainex
