#pragma once
// The measure as a function of link reliability. Links that follow the common
// value p take it; the others keep their own reliability. The measure is found
// at many values of p in one sweep per block, each state carrying one
// probability (or one set of moments) per value. The reach is the smallest p
// at which the measure attains a threshold; every measure here only grows
// with p (node states fixed, a link that works more often only joins more).

#include <cstddef>
#include <functional>
#include <string>
#include <cstdint>
#include <vector>

#include "model/TypesUnit.h"
#include "reliability/frontier/Types.h"

namespace attainex {

struct CurveResult : RunAccount {
    std::vector<double> values;  // the measure at each p asked for; empty when stopped early
    bool exact = true;
};

// How each link follows the common value p, one entry per link, numbered as
// the edge-list form of the network numbers them (KAOFOToEdgeArrays): 0 for a
// link that keeps its own reliability; k >= 1 for a link that takes
// 1 - (1 - p)^k, the reliability of k parallel links at p merged into one
// (1: p itself). Empty: every link takes p.
using LinkFollows = std::vector<std::uint16_t>;

// nodeRel: each node's chance of working (node i at i - 1; empty: every
// node works). Nodes keep their own reliabilities along the curve; where some
// may fail, the network is swept as the exact sweep takes such nodes (every
// node working is a factor; the terminals' component, or the whole network,
// swept whole with its nodes decided in the sweep).
CurveResult AllTerminalCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                             const FrontierOptions& options = {}, const std::vector<double>& nodeRel = {});
CurveResult KTerminalCurve(const kGraph& g, const LinkFollows& follows, const std::vector<double>& ps,
                           const FrontierOptions& options = {}, const std::vector<double>& nodeRel = {});
// Throws Error for fewer than two nodes.
CurveResult MeanPairwiseCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                              const FrontierOptions& options = {}, const std::vector<double>& nodeRel = {});
// The working nodes, at least one, joined; with every node working the
// all-terminal curve.
CurveResult ResidualCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                          const FrontierOptions& options = {}, const std::vector<double>& nodeRel = {});

// The reliability of k parallel links of reliability p, 1 - (1 - p)^k, to
// full precision.
double ParallelReliability(double p, std::uint16_t k);

// `count` values of p evenly spaced from 0 to 1, both included (count >= 2).
std::vector<double> EvenlySpaced(std::size_t count);

enum class ReachKind {
    Reached,      // the measure attains the threshold at p < 1
    OnlyAtOne,    // only at p = 1 (within 1e-12 of it)
    Unreachable,  // not even at p = 1
};

struct ReachResult {
    ReachKind kind = ReachKind::Unreachable;
    double p = 1.0;  // the smallest p at which the measure attains the threshold, within 1e-12
    bool exact = true;  // false: a sweep stopped early (why: in `curve`)
    CurveResult curve;  // the work of the last sweep, and why it stopped
};

// The smallest p at which measure(p) >= threshold, measure being increasing:
// `measureAt` gives the measure at a list of p (one sweep). The bracket around
// the answer shrinks by a factor of 33 per sweep.
ReachResult FindReach(double threshold, const std::function<CurveResult(const std::vector<double>&)>& measureAt);

}  // namespace attainex
