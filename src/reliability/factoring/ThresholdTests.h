#pragma once
// The two threshold questions of the window, answered by running bounds.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "model/TypesUnit.h"
#include "reliability/RunAccount.h"

namespace attainex {

// What a factoring run knows so far: sound bounds on its measure (for the
// pairwise test, on the mean), never loosening from one report to the next.
struct FactoringProgress : ProgressBounds, FactoringCounts {};

// Watches a factoring run from outside. The cancellation flag is read on every
// step and changes nothing in the course of the run until it is set; progress
// is called at most about five times a second, from the computing thread.
struct FactoringWatch {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const FactoringProgress&)> progress;
};

// Outcome of a bounded all-terminal factoring run.
struct AllTRun {
    bool verdict = false;     // lower >= threshold; meaningful only when decided
    bool decided = false;     // the bounds settled the question
    double lower = 0.0;       // lower bound of R reached
    double upper = 1.0;       // upper bound of R reached
    std::uint64_t steps = 0;  // calls of the recursive factoring step
    bool timedOut = false;    // the deadline passed before the run ended
    bool cancelled = false;   // the watch's flag stopped the run
};

// Bounded factoring with an optional deadline on the monotonic clock; the
// clock is read once per step, at its entry, so a run ends shortly after the
// deadline with the bounds of every branch settled so far. A disconnected
// network has reliability 0; branches of weight 0 are settled without being
// factored. Runs on a thread with a large stack (deep networks).
AllTRun RunAllTFactoring(const Graph& g, double threshold,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                         const FactoringWatch& watch = {});

// The same factoring without a threshold, run to the end unless the deadline
// or the watch stops it: the bounds then meet at the reliability. A stopped
// run keeps the bounds of every branch settled so far.
AllTRun RunAllTExact(const Graph& g, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                     const FactoringWatch& watch = {});

// True when the all-terminal reliability of g reaches the threshold.
bool PorogAllT(const Graph& g, double threshold);

// The same test limited to timeLimit seconds. Sets decided, and the bounds
// reached; the verdict is meaningful only when decided is true. A limit of 0
// gives lower 0, upper 1, decided false.
bool PorogAllTLimited(const Graph& g, std::uint16_t timeLimit, double& upperBound, double threshold,
                      double& lowerBound, bool& decided);

// Exact all-terminal reliability by the same factoring run to the end, with
// no threshold. `steps`, when given, receives the number of factoring steps.
double AllTerminalReliability(const Graph& g, std::uint64_t* steps = nullptr);

// Outcome of the mean pairwise connectivity test.
struct PairsRun {
    bool verdict = false;
    double lower = 0.0;                // bound of the mean after the last pair computed
    double upper = 1.0;
    std::uint64_t pairsComputed = 0;
    bool timedOut = false;   // the deadline passed before the question was settled
    bool cancelled = false;  // the watch's flag stopped the run
};

// The pairwise test: pairs in lexicographic order, each by kReliab with
// exactly its own two marks, stopping as soon as the bounds of the mean
// decide. The deadline and the watch, when given, may stop it earlier, with
// the bounds of the pairs finished; the verdict is then not settled.
PairsRun RunAvgPairs(const Graph& g, double threshold,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                     const FactoringWatch& watch = {});

// True when the mean over all node pairs of the probability that the pair is
// connected reaches the threshold.
bool PorogAvgPairs(const Graph& g, double threshold);

}  // namespace attainex
