#include "reliability/frontier/Counts.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <gmp.h>

#include "reliability/frontier/Placement.h"
#include "reliability/frontier/Sweeps.h"

namespace attainex::frontier {
namespace {

// Primes per sweep, as many as the memory bound allows: a state with eight
// residues and its key makes about 80 bytes, which streams through the
// layer's partitions as well as fewer would, and eight hold the 16 x 16
// grid's count (480 bits) in one sweep but for a prime. A sweep stopped at
// the bound is run again with fewer lanes per state (two: about 32 bytes,
// one: 24), the same states over more sweeps.
constexpr std::size_t LaneChoices[] = {8, 2, 1};

template <std::size_t K, SweepMeasure M>
bool CountLanes(const SweepTask& task, const PrimeLanes<K>& lanes,
                const std::array<const std::vector<LinkWeights>*, K>& weights, SweepControl& control,
                const FrontierOptions& options, Residues<K>& won) {
    FrontierOptions exact = options;
    exact.bounded = false;
    exact.maxStates = 0;
    exact.threshold.reset();
    const std::size_t words = LayoutFor(M, task.width).Words();
    return WithKeyWords<true>(words, [&]<std::size_t N>() {
        LocalPlacement<N> place(control, SweepThreadsWithin(options.threads, options.maxMemoryBytes));
        CountPayload<K> payload(lanes, weights);
        const TaskBounds b = SweepReliability<N, M>(place, task, control, exact, payload);
        won = payload.won;
        return b.finished;
    });
}

// One sweep of K lanes from lanes[from] on, their residues into `residues`;
// a last sweep of fewer lanes fills the others with its last lane again.
template <std::size_t K>
bool SweepLanes(const SweepTask& task, SweepMeasure measure, const std::vector<CountLane>& lanes, std::size_t from,
                SweepControl& control, const FrontierOptions& options, std::vector<std::uint64_t>& residues) {
    PrimeLanes<K> primes;
    std::array<const std::vector<LinkWeights>*, K> weights{};
    for (std::size_t j = 0; j < K; ++j) {
        const CountLane& lane = lanes[std::min(from + j, lanes.size() - 1)];
        primes.p[j] = lane.prime;
        weights[j] = lane.weights;
    }
    Residues<K> won;
    const bool done = measure == SweepMeasure::KTerminal
                          ? CountLanes<K, SweepMeasure::KTerminal>(task, primes, weights, control, options, won)
                          : CountLanes<K, SweepMeasure::AllTerminal>(task, primes, weights, control, options, won);
    if (!done) return false;
    for (std::size_t j = 0; j < K && from + j < lanes.size(); ++j) residues[from + j] = won.r[j];
    return true;
}

}  // namespace

std::vector<std::uint64_t> LanePrimes(std::size_t count, unsigned set) {
    std::vector<std::uint64_t> primes;
    mpz_t candidate;
    mpz_init(candidate);
    // Odd numbers downward from 2^62 - 1 (or 2^61 - 1). Below 2^64 the test
    // GMP runs (Baillie-PSW) is known to make no mistake.
    std::uint64_t n = (std::uint64_t{1} << (62 - set)) - 1;
    while (primes.size() < count) {
        mpz_set_ui(candidate, n);
        if (mpz_probab_prime_p(candidate, 30) != 0) primes.push_back(n);
        n -= 2;
    }
    mpz_clear(candidate);
    return primes;
}

namespace {

std::size_t FirstChoice(std::size_t lanes) {
    // Fewer lanes than eight need no more than one sweep of as many.
    std::size_t choice = 0;
    while (choice + 1 < std::size(LaneChoices) && LaneChoices[choice + 1] >= lanes) ++choice;
    return choice;
}

std::size_t SweepsOf(std::size_t lanes, std::size_t perSweep) { return (lanes + perSweep - 1) / perSweep; }

}  // namespace

std::size_t CountSweeps(std::size_t lanes) { return SweepsOf(lanes, LaneChoices[FirstChoice(lanes)]); }

bool CountModulo(const SweepTask& task, SweepMeasure measure, const std::vector<CountLane>& lanes,
                 SweepControl& control, const FrontierOptions& options, std::vector<std::uint64_t>& residues) {
    CheckWidth(task);
    residues.assign(lanes.size(), 0);
    const std::size_t m = task.edges.size();
    for (std::size_t from = 0, choice = FirstChoice(lanes.size()); from < lanes.size();) {
        const std::size_t k = LaneChoices[choice];
        bool done = false;
        if (options.taskCount) {
            const std::vector<CountLane> some(lanes.begin() + from, lanes.begin() + std::min(lanes.size(), from + k));
            std::vector<std::uint64_t> counts;
            done = options.taskCount(task, measure, some, k, control, options, counts);
            if (done) std::copy(counts.begin(), counts.begin() + some.size(), residues.begin() + from);
        } else {
            done = k == 8   ? SweepLanes<8>(task, measure, lanes, from, control, options, residues)
                   : k == 2 ? SweepLanes<2>(task, measure, lanes, from, control, options, residues)
                            : SweepLanes<1>(task, measure, lanes, from, control, options, residues);
        }
        if (done) {
            from += k;
            continue;
        }
        // The states are the same whatever the lanes: fewer per state may
        // fit where these did not. The progress counts the sweep again, and
        // the sweeps that are now more.
        if (control.Stop() != StopReason::MemoryBound || choice + 1 == std::size(LaneChoices)) return false;
        control.ClearMemoryStop();
        ++choice;
        const std::size_t left = lanes.size() - from;
        control.AddLinks(m * (1 + SweepsOf(left, LaneChoices[choice]) - SweepsOf(left, k)));
    }
    return true;
}

}  // namespace attainex::frontier
