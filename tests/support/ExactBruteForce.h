#pragma once
// The oracle in exact rational arithmetic, for the digits that doubles lose:
// every edge state enumerated, each reliability taken as the exact value of
// its double. Linked into the core tests only (GMP). Up to about 16 edges.

#include <gmpxx.h>

#include <vector>

#include "model/TypesUnit.h"

namespace attainex::test {

// The exact chances that all terminals (Term = 1) of g are connected, and
// that they are not: with 1 - p for a failed link these add up to 1; unrel,
// when given, holds the unreliability of every arc, which a failed link then
// weighs instead. Fewer than two terminals: reliability 1.
struct ExactValues {
    mpq_class reliability;
    mpq_class unreliability;
};
ExactValues ExactKTerminal(const kGraph& g, const massiv2* unrel = nullptr);

// The same for all nodes of g.
ExactValues ExactAllTerminal(const Graph& g, const massiv2* unrel = nullptr);

// The all-terminal unreliability of the complete network on n nodes, every
// link p, exactly: node 1's component has k nodes with chance
// C(n-1, k-1) R(K_k) q^(k(n-k)), which sums over k < n to the unreliability.
// For complete networks too large to enumerate.
mpq_class ExactCompleteUnreliability(int n, double p);

// N_0 .. N_m of g's terminals (Term = 1; all nodes for a Graph): N_i is the
// number of sets of i links that join them, every set of links enumerated.
// Fewer than two terminals: every set counts. Up to about 22 links.
std::vector<mpz_class> BrutePolynomial(const kGraph& g);
std::vector<mpz_class> BrutePolynomial(const Graph& g);
// Nodes that fail too: every state of the nodes and the links enumerated
// (up to about 20 elements together; a node of reliability 1 has one state),
// in exact rationals. nodeRel: node i's chance of working at i - 1, empty
// when every node works. A failed node takes its links with it. The four
// measures, for the terminals of g (Term = 1): every node works and all are
// joined; the terminals work and are joined; the mean over all pairs of the
// chance that both work and are joined; the working nodes, at least one,
// are joined.
struct NodeFailureValues {
    mpq_class allTerminal;
    mpq_class kTerminal;
    mpq_class meanPairwise;
    mpq_class residual;
};
NodeFailureValues ExactWithNodes(const kGraph& g, const std::vector<double>& nodeRel);

// |computed - exact| / exact, in exact arithmetic; 0 when both are 0.
double RelativeError(double computed, const mpq_class& exact);

}  // namespace attainex::test
