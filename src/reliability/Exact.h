#pragma once
// Exact answers of the all-terminal and k-terminal measures, in integers:
// the reliability as a fraction when every link's reliability is read as the
// decimal it was typed as, and the reliability polynomial. Both come from the
// exact sweep (reliability/frontier/Counts.h) of each needed block, as it is
// (the reductions would change the links' reliabilities), modulo enough
// primes to give the integers back by Chinese remainders. Integers travel as
// decimal text: they pass any machine word.

#include <cstddef>
#include <string>
#include <vector>

#include "model/LinkList.h"
#include "reliability/RunAccount.h"
#include "reliability/frontier/Types.h"

namespace attainex {

struct ExactFraction : RunAccount {
    bool finished = false;  // false: stopped (stop, message), nothing below is set
    // The reliability in lowest terms: 0 is "0" / "1", 1 is "1" / "1".
    std::string numerator;
    std::string denominator;
    // The nearest doubles to the reliability and to 1 minus it, each rounded once.
    double value = 0.0;
    double unreliability = 0.0;
};

// The probability that all nodes of g (terminal empty) or all its terminals
// (terminal: one mark per node, 1 for a terminal) are joined, with every
// link's reliability the shortest decimal that reads back as its double
// (0.9 is 9/10). Fewer than two terminals give 1. Throws Error for a
// reliability of more than 18 decimal places, or a block wider than the
// sweep holds.
ExactFraction ExactReliability(const LinkList& g, const std::vector<char>& terminal, const FrontierOptions& options);

struct ExactPairFractions : RunAccount {
    bool finished = false;  // false: stopped, nothing below is set
    // Each pair's two-terminal reliability in lowest terms and its nearest
    // double, pairs in the order (1,2), (1,3), ..., (n-1,n).
    std::vector<std::string> numerators, denominators;
    std::vector<double> values;
    // Their mean over the n(n-1)/2 pairs, in lowest terms, and its nearest double.
    std::string meanNumerator, meanDenominator;
    double mean = 0.0;
};

// Every pair's probability of being joined, the reliabilities read as
// ExactReliability reads them: one exact sweep per pair, so practical where
// the nodes are few (the pairs grow as n^2); the deadline and the flag stop
// it between sweeps or within one. Needs at least two nodes.
ExactPairFractions ExactPairs(const LinkList& g, const FrontierOptions& options);

struct PolynomialCounts : RunAccount {
    bool finished = false;
    std::size_t links = 0;  // m
    // N_0 .. N_m: N_i subsets of i links join what the measure asks, so
    // that R(p) = sum N_i p^i (1 - p)^(m - i) with every link p. Empty when
    // only the count was asked.
    std::vector<std::string> coefficients;
    // c_0 .. c_m with R(p) = sum c_k p^k (signed). Empty with the coefficients.
    std::vector<std::string> powers;
    // The sum of the N_i: the subsets of links that join what the measure
    // asks (for all nodes: the connected spanning subgraphs), 2^m R(1/2).
    std::string count;
};

// The reliability polynomial of g for all nodes (terminal empty) or its
// terminals, whatever the links' reliabilities; with countOnly, just the
// count, which takes a single sweep per block and lane set. primeSet 0 or 1
// chooses the primes (LanePrimes), so that two runs check each other.
PolynomialCounts ReliabilityPolynomial(const LinkList& g, const std::vector<char>& terminal,
                                       const FrontierOptions& options, bool countOnly = false, unsigned primeSet = 0);

// The sweeps of ReliabilityPolynomial on g were it one block and the memory
// bound roomy enough: at least as many as it makes there.
std::size_t PolynomialSweeps(const LinkList& g, const std::vector<char>& terminal);

// R(p) = sum N_i p^i (1 - p)^(m - i) at each p of ps (0 <= p <= 1), from
// N_0 .. N_m (PolynomialCounts::coefficients, not empty), each the nearest
// double to the exact value: p is read as the shortest decimal that reads
// back as it (0.07 is 7/100) where that has at most 18 places, else as the
// double's own value.
std::vector<double> PolynomialValues(const std::vector<std::string>& coefficients, const std::vector<double>& ps);

}  // namespace attainex
