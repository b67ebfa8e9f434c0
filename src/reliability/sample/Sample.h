#pragma once
// Estimates by sampling, for networks beyond exact reach: an unbiased
// estimate with a confidence interval, never presented as a bound.
//  - All-terminal and k-terminal: the plan's bridges and reductions stay
//    exact factors, and each block left is drawn by permutation Monte Carlo
//    with merging (reliability/sample/Turnip.h), whose relative error stays
//    bounded as the unreliability shrinks; a block too large for it is
//    drawn plainly (each link works or fails, and the terminals are joined
//    or not).
//  - Mean pairwise: each draw takes every link's state and counts the pairs
//    joined.
//  - Nodes that may fail: a draw takes every node's state too, and a failed
//    node takes its links with it. Where nodes must all work (all-terminal,
//    the terminals) their chances are exact factors; a block whose nodes
//    may fail is drawn plainly ("plain" in the method). The residual
//    measure's value is the plan's factor times its block's plus its shift.
// Draw i depends only on the seed and i, and the draws are summed in the
// order of i, so a given seed gives the same result on any number of
// threads, unless the time limit or the cancellation flag ends the run.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/LinkList.h"
#include "reliability/frontier/Compose.h"
#include "reliability/RunAccount.h"

namespace attainex {
namespace frontier {
struct Plan;
}  // namespace frontier

// Where a running estimate is: the draws so far and their interval.
struct SampleProgress {
    std::uint64_t samples = 0;
    double estimate = 0.0;
    double low = 0.0;
    double high = 1.0;
    // Before the draws, the bounded sweep's links swept so far (samples 0).
    std::size_t linksDone = 0;
    std::size_t linksTotal = 0;
};

struct SampleOptions {
    std::uint64_t seed = 1;
    double confidence = 0.95;
    // The run ends after `samples` draws, or, when that is 0, once the
    // interval's half-width is at most relativeError times the smaller of
    // the estimate and its complement (and at least MinSamples were drawn).
    std::uint64_t samples = 0;
    double relativeError = 0.01;
    unsigned threads = 0;  // 0: every core
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* cancel = nullptr;
    // Called from the calling thread at most about five times a second.
    std::function<void(const SampleProgress&)> progress;
    // All-terminal and k-terminal: each block is first swept by the bounded
    // sweep within this memory (0: not at all). A block it sweeps exactly
    // needs no draws; for the others the histories it kept are exact, and
    // only the completions of the states it set aside are drawn, from
    // `representatives` of them drawn in proportion to their probability.
    std::size_t stratifyMemoryBytes = 0;
    std::uint64_t representatives = 4096;
    // Mean pairwise within a time limit: the moment sweeps grow their memory
    // up to this bound (at least stratifyMemoryBytes).
    std::size_t boundsMemoryBytes = 0;
    // Sound bounds on the measure already known (a bounded sweep of the whole
    // network ran before): the estimate and its interval are kept within
    // them, and the mean pairwise measure runs no sweeps of its own.
    struct Bounds {
        double lower = 0.0, upper = 1.0;
    };
    std::optional<Bounds> known;
};

// The fewest draws on which a target relative error is judged met.
constexpr std::uint64_t MinSamples = 1000;

struct SampleEstimate {
    double estimate = 0.0;       // of the measure
    double complement = 1.0;     // of 1 - the measure, with its own digits
    double low = 0.0, high = 1.0;  // the confidence interval, within [0, 1]
    double confidence = 0.95;
    std::uint64_t samples = 0;
    double halfWidth = 0.0;
    // The half-width over the smaller of the estimate and its complement
    // (for a reliable network: over the unreliability).
    double relativeHalfWidth = 0.0;
    bool exact = false;  // nothing was left to draw: the estimate is the value
    // Sound bounds that the draws rest on (the bounded sweeps' where they
    // ran); the estimate always lies within them.
    double lower = 0.0, upper = 1.0;
    // The probability set aside by the bounded sweeps, of all blocks' (0: none ran).
    double setAside = 0.0;
    StopReason stop = StopReason::Finished;
    // "permutation", "plain", mixed over blocks "permutation+plain", and
    // "+stratified" where the draws complete the states a bounded sweep set aside.
    std::string method;
};

// The all-terminal or k-terminal measure of a plan (factor times its tasks).
SampleEstimate EstimateReliability(const frontier::Plan& plan, const SampleOptions& options);
// The mean pairwise connectivity of a network (nodes from 0), at least 2
// nodes. With its pairwise plan and stratifyMemoryBytes, the bounded moment
// sweep runs first within that memory: the estimate and its interval stay
// within its sound bounds ("plain+bounds"), and a sweep that keeps every
// state gives the value. nodeRel: each node's chance of working (empty:
// every node works); the plan, where given, is the one of those nodes.
SampleEstimate EstimateMeanPairwise(const LinkList& g, const SampleOptions& options, const FrontierPlan& plan = {},
                                    const std::vector<double>& nodeRel = {});

// Every link's Birnbaum importance estimated from plain draws, for networks
// beyond the exact sweep: in each draw a link counts what its state changes,
// which does not depend on that state (1 when the terminals are joined with
// it working and apart with it failed; for the mean pairwise measure, the
// share of pairs joined with it and apart without it), and the mean over
// the draws is unbiased. The draws end as the measure's estimate does, and
// each link's interval (`low`, `high`) is at the same confidence: Wilson's
// score interval, honest when a link mattered in few draws or none, or for
// the mean pairwise measure the normal one once a link mattered in ten.
// Plain draws: where failures are rare, so is a link's mattering, and the
// intervals stay wide relative to it. `terminal`: one mark per node (empty:
// every node), read by the k-terminal measure only.
// Nodes that may fail (`nodeRel`, each node's chance of working; empty:
// every node works): each draw takes every node's state first, and a failed
// node takes its links with it and joins nothing. Every node then counts
// what its state changes as a link does (the measure with it working less
// with it failed, the rest of the draw as it is), and its importance comes
// with the same kind of interval. For the residual measure alone a node's
// change may be negative (a working node joined to nothing keeps the rest
// from being the whole): its interval is then the difference of the score
// intervals of its gains and its losses, each at half the error allowed.
struct ImportanceEstimates {
    SampleEstimate measure;  // the measure, from the same draws
    std::vector<double> birnbaum, low, high;  // per link of g, in its order
    std::vector<double> nodeBirnbaum, nodeLow, nodeHigh;  // per node, with nodeRel given
};
ImportanceEstimates EstimateImportance(const LinkList& g, frontier::SweepMeasure measure,
                                       const std::vector<char>& terminal, const std::vector<double>& nodeRel,
                                       const SampleOptions& options);

// The two-sided normal quantile for a confidence in (0, 1): 1.96 for 0.95.
double NormalQuantile(double confidence);

}  // namespace attainex
