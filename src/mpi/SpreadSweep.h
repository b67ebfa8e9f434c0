#pragma once
// The frontier sweep spread over the processes of an MPI job. Rank 0 runs the
// computation as attainex-cli would (reductions, blocks, the combination of
// their values) and hands each task's sweep to all ranks: every rank owns the
// states whose hash falls to it, expands them link by link and sends each new
// state to its owner, which sums what arrives. The ranks' probabilities (or
// moments) are combined at the end of every link, in rank order.

#include <mpi.h>

#include <cstddef>
#include <cstdint>

#include "reliability/FrontierReliability.h"

namespace attainex::mpi {

// What one rank did over all the sweeps it took part in.
struct SpreadStats {
    std::size_t peakBytes = 0;    // largest memory held by its states at once
    std::uint64_t bytesSent = 0;  // states sent to other ranks
    std::size_t links = 0;        // links swept
};

// Rank 0: the sweeper to put into Request::taskSweep. Every call is a
// collective operation of comm; the other ranks must be in ServeSweeps.
TaskSweeper SpreadSweeper(MPI_Comm comm, SpreadStats* stats = nullptr);

// The other ranks: take part in every sweep rank 0 starts, until EndSweeps.
void ServeSweeps(MPI_Comm comm, SpreadStats* stats = nullptr);

// Rank 0: lets the other ranks leave ServeSweeps.
void EndSweeps(MPI_Comm comm);

}  // namespace attainex::mpi
