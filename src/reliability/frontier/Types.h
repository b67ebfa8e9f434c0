#pragma once
// What the frontier computations take and give: their options, their progress
// and their result, shared by the sweeps below them and the composition
// above them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reliability/RunAccount.h"
#include "reliability/factoring/kReliabCalculation.h"

namespace attainex {

namespace frontier {
struct SweepTask;
struct TaskBounds;
class SweepControl;
enum class SweepMeasure;

// The integer weights of one link in an exact count: when it works and when
// it fails; their sum stays below 2^61.
struct LinkWeights {
    std::uint64_t worked = 1;
    std::uint64_t failed = 1;
};

// One lane of an exact count: its prime, below 2^62, and the weights of the
// task's links in it.
struct CountLane {
    std::uint64_t prime = 0;
    const std::vector<LinkWeights>* weights = nullptr;
};
}  // namespace frontier

struct FrontierOptions;

// A sweep of one task (a network left after the reductions, one block) done
// elsewhere than in this process, as the sweep here would do it: by the
// processes of a cluster, each holding a share of the states. weight is the
// pairwise sweep's node weights (empty otherwise).
using TaskSweeper = std::function<frontier::TaskBounds(const frontier::SweepTask& task, frontier::SweepMeasure measure,
                                                       const std::vector<double>& weight,
                                                       frontier::SweepControl& control, const FrontierOptions& options)>;
// One sweep of an exact count of one task (frontier/Counts.h, CountModulo)
// done elsewhere than in this process, as the sweep here would do it: the
// lanes (at most perState) carried perState to a state (8, 2 or 1), lane j's
// count into residues[j]. False when stopped (control records why).
using TaskCounter = std::function<bool(const frontier::SweepTask& task, frontier::SweepMeasure measure,
                                       const std::vector<frontier::CountLane>& lanes, std::size_t perState,
                                       frontier::SweepControl& control, const FrontierOptions& options,
                                       std::vector<std::uint64_t>& residues)>;
// Every pair's probability of being joined within one task, done otherwise
// than by the pair sweeps here (frontier/Pairs.h, PairsWithin, whose
// contract it keeps).
using TaskPairs = std::function<bool(const frontier::SweepTask& task, frontier::SweepControl& control,
                                     const FrontierOptions& options, std::vector<double>& r)>;

// The measure of one task and its derivatives: by the reliability of each of
// the task's links (in the order of task.edges, which the sweep takes as its
// steps), and for the pairwise measure by the weight of each node.
struct TaskGradient {
    double value = 0.0;
    std::vector<double> byLink;
    std::vector<double> byNode;
};
// One task's gradient done otherwise than by the importance sweeps here
// (reliability/Importance.cpp), which keep their contract: false when the run
// stopped, the control then knowing why.
using TaskGradients = std::function<bool(const frontier::SweepTask& task, frontier::SweepMeasure measure,
                                         const std::vector<double>& weight, frontier::SweepControl& control,
                                         const FrontierOptions& options, TaskGradient& out)>;

// What a running sweep knows so far. lower and upper are sound bounds on the
// measure (for every pair: on their mean); across the reports of one run lower
// never falls and upper never rises.
struct FrontierProgress : ProgressBounds, SweepCounts {};

// States a bounded sweep set aside after the link of `step` (a place in its
// task's link order), drawn in proportion to their probability: `mass` is
// the probability of all it set aside there, and draw j holds the label of
// each of the slotCount slots (0: no open node there) at labels[j * slotCount
// + s], and its flag (the k-terminal measure: the component must reach the
// terminals) at flags[j * slotCount + s].
struct SetAsideDraws {
    std::size_t step = 0;
    double mass = 0.0;
    unsigned slotCount = 0;  // not `slots`, a word Qt takes for itself
    std::vector<std::uint8_t> labels;
    std::vector<std::uint8_t> flags;
};

// True when the options hand the task elsewhere (taskSweep and the others).
struct FrontierOptions;
bool HandsOff(const FrontierOptions& options, const frontier::SweepTask& task);

struct FrontierOptions {
    // Bound on the memory of the states kept (tables and buffers, the bulk of
    // what a sweep uses), in bytes; 0 means no bound. A sweep that would pass
    // it stops before it allocates, with the bounds reached.
    std::size_t maxMemoryBytes = 0;
    // The memory bound of the whole run, where a sweep's states are given a
    // smaller maxMemoryBytes (the automatic choice's first, quick bounded
    // sweeps): it says how many threads have room for their own buffers.
    // 0: maxMemoryBytes.
    std::size_t runMemoryBytes = 0;
    // The bounded sweep (all-terminal, k-terminal and mean pairwise): when a
    // layer would hold more states than the memory bound allows, the lightest
    // are set aside and what they could still add widens the bounds instead of
    // stopping the sweep. The answer is exact whenever nothing had to be set
    // aside. In the mean pairwise measure, the bounds of a block below the
    // root weigh the node it hangs from as a lower and an upper weight.
    bool bounded = false;
    // The states a bounded sweep keeps per layer; 0: as many as the memory
    // bound allows.
    std::size_t maxStates = 0;
    // A bounded sweep moves what it sets aside into a state surely no better
    // (for the lower bound) and into one surely no worse (for the upper
    // bound), so that the states set aside still count: the reliability
    // sweeps carry both probabilities in one sweep, the moment sweep folds
    // down and then, when that did not decide, up in a second sweep. The
    // bounds come out far narrower, on dense networks by orders of
    // magnitude. Without it the states set aside count as lost for one bound
    // and as won for the other.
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
    // When set, every sweep of a task runs through it instead of here; every
    // pair's value within a task through taskPairs; and every task's
    // importance through taskGradient.
    TaskSweeper taskSweep;
    TaskPairs taskPairs;
    TaskGradients taskGradient;
    // When set, the three above take only the tasks it accepts, and the
    // others are swept here: a plan's dense blocks by one engine, its large
    // sparse ones by the sweep.
    std::function<bool(const frontier::SweepTask&)> taskTaken;
    // When set, every sweep of an exact count runs through it instead of here.
    TaskCounter taskCount;
    // When set, called with the states kept after each link swept, from the
    // computing thread: the layer sizes the cost forecast learns from.
    std::function<void(std::size_t states)> layerStates;
    // When set, a bounded reliability sweep that does not fold
    // (foldSetAside false) asks it, each time it sets states aside after a
    // link, how many of them to draw, given the link's place and the
    // probability set aside there; draws that many at random in proportion
    // to their probability, with replacement; and hands them to onSetAside:
    // the estimator that samples their completions (reliability/sample). The
    // draws depend on setAsideSeed and the link only, not on the threads.
    std::function<std::size_t(std::size_t step, double mass)> setAsideCount;
    std::function<void(const SetAsideDraws&)> onSetAside;
    std::uint64_t setAsideSeed = 0;
};

struct FrontierResult : RunAccount {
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
    std::vector<PairReliability> pairs;  // FrontierEachPair: (1,2), (1,3), ..., (n-1,n)
};

inline bool HandsOff(const FrontierOptions& options, const frontier::SweepTask& task) {
    return !options.taskTaken || options.taskTaken(task);
}

}  // namespace attainex
