#pragma once
// The frontier sweep spread over the processes of an MPI job. Rank 0 runs the
// computation as attainex-cli would (reductions, blocks, the combination of
// their values) and hands each task's sweep to all ranks: every rank owns the
// states whose hash falls to it, expands them link by link on its threads and
// sends each new state to its owner, which sums what arrives. The ranks'
// probabilities (or moments) are combined at the end of every link, in rank
// order, so that the value does not depend on the threads of any rank.

#include <mpi.h>

#include <cstddef>
#include <cstdint>

#include "reliability/frontier/Types.h"

namespace attainex::mpi {

// What one rank did over all the sweeps it took part in.
struct SpreadStats {
    std::size_t peakBytes = 0;    // largest memory held by its states at once
    std::uint64_t bytesSent = 0;  // states sent to other ranks
    std::size_t links = 0;        // links swept
};

// The ranks of comm on this rank's machine. A collective operation of comm.
int RanksOnNode(MPI_Comm comm);

// The threads of a rank: `requested`, or for 0 the machine's cores shared
// among its ranks (and no more than the cores the rank may run on), at least 1.
unsigned RankThreads(unsigned requested, int ranksOnNode);

// The memory bound of a rank when none is given: the share of one rank on its
// machine of the bound one process takes there.
std::size_t RankMemoryBound(int ranksOnNode);

// Rank 0: the counter to put into Request::taskCount, for the exact sweeps,
// as SpreadSweeper for the others.
TaskCounter SpreadCounter(MPI_Comm comm, SpreadStats* stats = nullptr, int ranksOnNode = 1);

// Rank 0: the sweeper to put into Request::taskSweep. Every call is a
// collective operation of comm; the other ranks must be in ServeSweeps.
// The threads asked for in the sweep's options go to every rank; with none
// asked each rank takes RankThreads(0, ranksOnNode) on its own machine.
TaskSweeper SpreadSweeper(MPI_Comm comm, SpreadStats* stats = nullptr, int ranksOnNode = 1);

// The other ranks: take part in every sweep rank 0 starts, until EndSweeps.
void ServeSweeps(MPI_Comm comm, SpreadStats* stats = nullptr, int ranksOnNode = 1);

// Rank 0: lets the other ranks leave ServeSweeps.
void EndSweeps(MPI_Comm comm);

}  // namespace attainex::mpi
