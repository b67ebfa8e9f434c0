#pragma once
// k-terminal reliability: the probability that all marked nodes are connected.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/TypesUnit.h"

namespace attainex {

struct RunControl;

// Number of nodes i in 1..n with Term[i] = 1.
std::size_t TerminalCount(const kGraph& g);

// f times the k-terminal reliability of a reduced simple network of at most five nodes.
double kReliabSmall(const kGraph& g, double f);

// Exact k-terminal reliability by recursive factoring. afterContraction skips
// the terminal connectivity test (the network is a contracted child).
// `calls`, when given, is increased by the number of calls made.
// `control`, when given, is consulted on every call; when it asks to stop, the
// factoring throws Interrupted (reliability/factoring/RunControl.h).
double kReliabFactoring(const kGraph& g, bool afterContraction, std::uint64_t* calls = nullptr,
                        const RunControl* control = nullptr);

// The k-terminal reliability of g with the full preprocessing (component,
// pendant nodes, blocks). g, terminal marks included, is unchanged.
double kReliab(const kGraph& g, std::uint64_t* factoringCalls = nullptr, const RunControl* control = nullptr);

// The probability r that nodes i < j are connected.
struct PairReliability {
    std::uint16_t i = 0;
    std::uint16_t j = 0;
    double r = 0.0;
    bool operator==(const PairReliability&) const = default;
};

// Every pair's two-terminal reliability in lexicographic order (1,2), (1,3),
// ..., (n-1,n), their exact mean, and the factoring calls that all pairs took.
struct PairReliabilities {
    double mean = 0.0;
    std::vector<PairReliability> pairs;
    std::uint64_t factoringCalls = 0;
};

// Computes each pair on its own with kReliab, with no early stop. Throws
// Error for a network of fewer than two nodes, which has no pair.
PairReliabilities AllPairReliabilities(const Graph& g);

// The one loop over node pairs: visit(pair, pairsTotal) is called for every
// pair (1,2), (1,3), ..., (n-1,n) with its two-terminal reliability, computed
// by kReliab with exactly the pair's two marks, until it returns false.
// Returns the pairs visited. `control` stops it between pairs and within one
// (Interrupted propagates). Throws Error for fewer than two nodes.
//
// Two nodes of different components are never connected. When `apart` is
// given, each run of such pairs that follow one another in the loop's order is
// handed to it at once, as apart(count, pairsTotal), instead of one visit per
// pair: the callback may lower count to the pairs it took, and returns false
// to stop. Isolated nodes and small components then cost next to nothing.
using ApartPairs = std::function<bool(std::uint64_t& count, std::uint64_t pairsTotal)>;
std::uint64_t VisitPairReliabilities(const Graph& g,
                                     const std::function<bool(const PairReliability&, std::uint64_t)>& visit,
                                     std::uint64_t* factoringCalls = nullptr, const RunControl* control = nullptr,
                                     const ApartPairs& apart = {});

}  // namespace attainex
