#pragma once
// The two threshold questions of the window, answered by running bounds.

#include <cstdint>
#include <optional>
#include <chrono>

#include "model/TypesUnit.h"

namespace attainex {

// Outcome of a bounded all-terminal factoring run.
struct AllTRun {
    bool verdict = false;     // lower >= threshold; meaningful only when decided
    bool decided = false;     // the bounds settled the question
    double lower = 0.0;       // lower bound of R reached
    double upper = 1.0;       // upper bound of R reached
    std::uint64_t steps = 0;  // calls of the recursive factoring step
};

// Bounded factoring with an optional deadline on the monotonic clock; the
// clock is read once per step, at its entry, so a run ends shortly after the
// deadline with the bounds of every branch settled so far. A disconnected
// network has reliability 0; branches of weight 0 are settled without being
// factored. Runs on a thread with a large stack (deep networks).
AllTRun RunAllTFactoring(const Graph& g, double threshold,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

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
};

PairsRun RunAvgPairs(const Graph& g, double threshold);

// True when the mean over all node pairs of the probability that the pair is
// connected reaches the threshold.
bool PorogAvgPairs(const Graph& g, double threshold);

}  // namespace attainex
