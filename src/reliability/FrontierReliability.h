#pragma once
// Exact reliability by a frontier sweep: the links are taken one at a time in
// an order that keeps few nodes open at once (reliability/FrontierOrder.h), and
// for every way the open nodes can be joined by the links swept so far the
// sweep keeps the probability of getting there. The time is linear in the
// number of links and exponential only in the number of open nodes, so thin
// networks of hundreds of links are in reach where factoring is not.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/TypesUnit.h"
#include "reliability/kReliabCalculation.h"

namespace attainex {

namespace frontier {
struct SweepTask;
struct TaskBounds;
class SweepControl;
enum class SweepMeasure;
}  // namespace frontier

struct FrontierOptions;

// A sweep of one task (a network left after the reductions, one block) done
// elsewhere than in this process, as the sweep here would do it: by the
// processes of a cluster, each holding a share of the states. weight is the
// pairwise sweep's node weights (empty otherwise).
using TaskSweeper = std::function<frontier::TaskBounds(const frontier::SweepTask& task, frontier::SweepMeasure measure,
                                                       const std::vector<double>& weight,
                                                       frontier::SweepControl& control, const FrontierOptions& options)>;

// What a running sweep knows so far. lower and upper are sound bounds on the
// measure (for every pair: on their mean); across the reports of one run lower
// never falls and upper never rises.
struct FrontierProgress {
    std::size_t linksDone = 0;   // links swept so far, over all sweeps of the computation
    std::size_t linksTotal = 0;  // links of the whole computation
    std::size_t states = 0;      // states now kept
    double lower = 0.0;
    double upper = 1.0;
};

// Why a computation ended.
enum class FrontierStop {
    Finished,     // the exact value is known
    Cancelled,    // the cancellation flag was set
    TimeLimit,    // the deadline passed
    MemoryBound,  // the states would have passed the memory bound
    Decided,      // the bounds settled the threshold question before the end
};

struct FrontierOptions {
    // Bound on the memory of the states kept (tables and buffers, the bulk of
    // what a sweep uses), in bytes; 0 means no bound. A sweep that would pass
    // it stops before it allocates, with the bounds reached.
    std::size_t maxMemoryBytes = 0;
    // The bounded sweep (all-terminal, k-terminal and mean pairwise): when a
    // layer would hold more states than the memory bound allows, the lightest
    // are set aside and what they could still add widens the bounds instead of
    // stopping the sweep. The answer is exact whenever nothing had to be set
    // aside. The mean pairwise measure sets aside only in the blocks at the
    // root of the tree of blocks; the others are swept exactly.
    bool bounded = false;
    // The states a bounded sweep keeps per layer; 0: as many as the memory
    // bound allows.
    std::size_t maxStates = 0;
    // A bounded reliability sweep (all-terminal, k-terminal) moves what it
    // sets aside into the layer's worst state and, in a second sweep when the
    // first did not decide, into its best one, so that the states set aside
    // still count. The bounds come out far narrower, on dense networks by
    // orders of magnitude, for about twice the time. Without it the states
    // set aside count as lost for one bound and as won for the other.
    bool foldSetAside = true;
    // With a threshold the sweep ends as soon as its bounds fall on one side
    // of it (stop Decided).
    std::optional<double> threshold;
    // Threads that share the work; 0 means one per core. The values do not
    // depend on it.
    unsigned threads = 0;
    // Called from the computing thread at most about five times a second, and
    // once at the end. It may set the cancellation flag; an exception it
    // throws reaches the caller.
    std::function<void(const FrontierProgress&)> progress;
    // Set from any thread to stop the computation within about 100 ms.
    const std::atomic<bool>* cancel = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // When set, every sweep of a task runs through it instead of here.
    TaskSweeper taskSweep;
};

struct FrontierResult {
    // The exact value when `exact`; otherwise NaN, and the answer is the bounds
    // (also after a bounded sweep that finished, stop Finished, but had to
    // set states aside).
    double value = 0.0;
    double lower = 0.0;  // sound bounds on the value; both equal the value when exact
    double upper = 0.0;
    bool exact = true;
    // All-terminal and k-terminal runs that are exact: 1 - value, summed from
    // the chances of failing, so that it keeps its relative precision however
    // close the value comes to 1.
    std::optional<double> unreliability;
    FrontierStop stop = FrontierStop::Finished;
    std::string message;             // why the computation stopped early, for the user
    std::size_t linksSwept = 0;      // links swept, over all sweeps
    std::size_t frontierWidth = 0;   // largest number of nodes open at once, over all sweeps
    std::size_t peakStates = 0;      // largest number of states kept at once
    std::size_t peakBytes = 0;       // largest memory held by states at once (what the bound limits)
    std::size_t statesSetAside = 0;  // states the bounded sweep set aside
    std::vector<PairReliability> pairs;  // FrontierEachPair: (1,2), (1,3), ..., (n-1,n)
};

// The exact value of r; throws Error with r.message when the computation
// stopped before reaching it.
double ExactValue(const FrontierResult& r);

// The probability that all terminals of g (Term[i] == 1) are joined by working
// links. Fewer than two terminals give 1 (no terminal at all included: nothing
// is required). g need not be connected. Every routine here throws Error when
// the sweep would keep more than 56 nodes open at once; a computation stopped
// by the memory bound, the flag or the deadline returns its bounds instead.
FrontierResult FrontierKTerminal(const kGraph& g, const FrontierOptions& options = {});

// The probability that all nodes of g are joined; 1 for fewer than two nodes.
FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options = {});

// The mean over all unordered pairs of distinct nodes of the probability that
// the two are joined. Throws Error for fewer than two nodes, which have no pair.
FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options = {});

// Every pair's probability of being joined, in `pairs`, and their mean as the
// value. Throws Error for fewer than two nodes.
FrontierResult FrontierEachPair(const Graph& g, const FrontierOptions& options = {});

// The frontier width the all-terminal sweep of g would have (after its
// preprocessing), found without sweeping and cheap next to any sweep: a guide
// for choosing the engine. 0 when nothing is left to sweep.
std::size_t EstimateFrontierWidth(const Graph& g);

// The same for the k-terminal sweep of g with its terminal marks.
std::size_t EstimateFrontierWidthK(const kGraph& g);

// The same for the mean pairwise sweep, which sweeps g whole.
std::size_t EstimatePairwiseWidth(const Graph& g);

}  // namespace attainex
