#include "reliability/frontier/Counts.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <gmp.h>

#include "reliability/frontier/Placement.h"
#include "reliability/frontier/Sweeps.h"

namespace attainex::frontier {
namespace {

// Primes per sweep: a state's residues and key make about 80 bytes, which
// streams through the layer's partitions as well as fewer would. One lane
// set of the 16 x 16 grid's count (480 bits).
constexpr std::size_t Lanes = 8;

template <SweepMeasure M>
bool CountLanes(const SweepTask& task, const PrimeLanes<Lanes>& lanes,
                const std::array<const std::vector<LinkWeights>*, Lanes>& weights, SweepControl& control,
                const FrontierOptions& options, Residues<Lanes>& won) {
    FrontierOptions exact = options;
    exact.bounded = false;
    exact.maxStates = 0;
    exact.threshold.reset();
    const std::size_t words = MakeLayout(task.width, M == SweepMeasure::KTerminal).Words();
    return WithKeyWords<true>(words, [&]<std::size_t N>() {
        LocalPlacement<N> place(control, SweepThreadsWithin(options.threads, options.maxMemoryBytes));
        CountPayload<Lanes> payload(lanes, weights);
        const TaskBounds b = SweepReliability<N, M>(place, task, control, exact, payload);
        won = payload.won;
        return b.finished;
    });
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

bool CountModulo(const SweepTask& task, SweepMeasure measure, const std::vector<CountLane>& lanes,
                 SweepControl& control, const FrontierOptions& options, std::vector<std::uint64_t>& residues) {
    CheckWidth(task);
    residues.assign(lanes.size(), 0);
    for (std::size_t from = 0; from < lanes.size(); from += Lanes) {
        // A last sweep of fewer lanes fills the others with its last lane again.
        PrimeLanes<Lanes> primes;
        std::array<const std::vector<LinkWeights>*, Lanes> weights{};
        for (std::size_t j = 0; j < Lanes; ++j) {
            const CountLane& lane = lanes[std::min(from + j, lanes.size() - 1)];
            primes.p[j] = lane.prime;
            weights[j] = lane.weights;
        }
        Residues<Lanes> won;
        const bool done = measure == SweepMeasure::KTerminal
                              ? CountLanes<SweepMeasure::KTerminal>(task, primes, weights, control, options, won)
                              : CountLanes<SweepMeasure::AllTerminal>(task, primes, weights, control, options, won);
        if (!done) return false;
        for (std::size_t j = 0; j < Lanes && from + j < lanes.size(); ++j) residues[from + j] = won.r[j];
        if (from + Lanes < lanes.size()) control.AddLinks(task.edges.size());
    }
    return true;
}

}  // namespace attainex::frontier
