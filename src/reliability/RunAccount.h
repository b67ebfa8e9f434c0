#pragma once
// The account of a computation, one for every engine and every level, from a
// sweep of one block to the answer of the entry point: why it ended, and what
// its sweeps came to.

#include <cstddef>
#include <cstdint>
#include <string>

namespace attainex {

// Why a computation ended.
enum class StopReason {
    Finished,     // the computation ran to its end
    Decided,      // the bounds settled the threshold question before the end
    TimeLimit,    // the time limit ran out
    Cancelled,    // the cancellation flag was set
    MemoryBound,  // the states would have passed the memory bound
};

// What a running computation knows so far: sound bounds on its measure; across
// the reports of one run lower never falls and upper never rises.
struct ProgressBounds {
    double lower = 0.0;
    double upper = 1.0;
};

// How far the sweeps of a running computation are.
struct SweepCounts {
    std::size_t linksDone = 0;   // links swept so far, over all sweeps of the computation
    std::size_t linksTotal = 0;  // links of the whole computation
    std::size_t states = 0;      // states now kept
};

// How far a running factoring is.
struct FactoringCounts {
    std::uint64_t factoringSteps = 0;  // all-terminal factoring steps, or k-terminal factoring calls
    std::uint64_t pairsDone = 0;       // pairwise factoring: pairs finished, out of pairsTotal
    std::uint64_t pairsTotal = 0;
};

// What the sweeps of a computation did; counters an engine does not have stay 0.
struct SweepWork {
    std::size_t linksSwept = 0;     // links swept, over all sweeps
    std::size_t frontierWidth = 0;  // largest number of nodes open at once, over all sweeps
    std::size_t peakStates = 0;     // largest number of states kept at once
    std::size_t peakBytes = 0;      // largest memory held by states at once (what the bound limits)
};

// A computation's sweeps, how it ended, and, when it ended early, why, for the user.
struct RunAccount : SweepWork {
    std::size_t statesSetAside = 0;  // states the bounded sweep set aside
    StopReason stop = StopReason::Finished;
    std::string message;
};

}  // namespace attainex
