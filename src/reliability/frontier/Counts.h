#pragma once
// The exact sweep of one task: the weighted count of its histories that join
// what the measure asks, modulo primes, lanes of them at a time.

#include <cstdint>
#include <vector>

#include "reliability/frontier/Residues.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/Types.h"

namespace attainex::frontier {

// The primes of the sweeps' lanes below 2^62 (set 0) or below 2^61 (set 1),
// the largest first: two sets share no prime, so that a count found through
// each is checked by the other.
std::vector<std::uint64_t> LanePrimes(std::size_t count, unsigned set = 0);

// For each lane, the sum over the histories of `task` that join every node
// (all-terminal) or every terminal (k-terminal) of the product of their
// links' weights, link t of task.edges weighing weights[t].worked when it
// works and .failed when it fails, modulo the lane's prime, into `residues`.
// Sweeps every link once per eight lanes, or per two or one when a sweep of
// more stops at the memory bound (it is swept again then); never sets states
// aside. False when the memory bound, even with one lane, the flag or the
// deadline stopped it (control records why). With options.taskCount every
// sweep runs through it. The control's total is to count
// the links of CountSweeps(lanes.size()) sweeps; a sweep again adds its own.
bool CountModulo(const SweepTask& task, SweepMeasure measure, const std::vector<CountLane>& lanes,
                 SweepControl& control, const FrontierOptions& options, std::vector<std::uint64_t>& residues);

// The sweeps CountModulo makes of `lanes` lanes when the memory allows.
std::size_t CountSweeps(std::size_t lanes);

}  // namespace attainex::frontier
