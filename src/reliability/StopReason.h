#pragma once
// Why a computation ended: the one account of every engine and every level,
// from a sweep of one block to the answer of the entry point.

namespace attainex {

enum class StopReason {
    Finished,     // the computation ran to its end
    Decided,      // the bounds settled the threshold question before the end
    TimeLimit,    // the time limit ran out
    Cancelled,    // the cancellation flag was set
    MemoryBound,  // the states would have passed the memory bound
};

}  // namespace attainex
