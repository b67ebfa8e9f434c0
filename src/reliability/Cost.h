#pragma once
// What a computation will cost, predicted before it runs: the exact frontier
// sweep's peak states, bytes and time, the bounded sweep's time within its
// memory bound, and whether the factoring is tiny. The automatic choice, the
// refusal of exact runs that cannot fit and --explain read it.
//
// The sweep's figures come from a trial: the exact sweep of each task of the
// plan, run within a small memory and time, which counts the states of every
// layer it reaches and the time each state-link takes. A trial that finishes
// gives the run's own figures (measured). Past the trial, the peak follows
// from those of smaller networks of the same make (the task cut down to the
// first nodes it opens), by how their peaks grow with their width, and each
// layer's states from its width.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/TypesUnit.h"
#include "reliability/frontier/Compose.h"

namespace attainex {

struct SweepForecast {
    std::size_t width = 0;       // the plan's widest frontier; 0: nothing to sweep
    double peakStates = 0.0;     // the exact sweep: the most states kept at once
    double peakBytes = 0.0;      // the memory those states take
    double recordBytes = 0.0;    // every pair's value: the memory of the layers it keeps
    double seconds = 0.0;        // the exact sweep's time
    double boundedSeconds = 0.0; // the bounded sweep's time within the memory bound given
    double boundedStates = 0.0;  // the most states it keeps at once
    bool measured = false;       // the trial swept everything: the figures are the sweep's own
};

struct ForecastLimits {
    std::size_t maxMemoryBytes = 0;  // the run's memory bound (for the bounded sweep's time)
    unsigned threads = 0;            // the run's threads; 0: every core
    // The trial's own limits: it stops at whichever comes first.
    std::size_t trialBytes = std::size_t{16} << 20;
    std::chrono::milliseconds trialTime{100};  // for the trials of all tasks, and half as much again for the smaller networks
    std::size_t trialStates = 0;  // a layer of more states ends a trial; 0: no such end
    const std::atomic<bool>* cancel = nullptr;
};

// The forecast of the plan's sweeps; an empty plan costs nothing (measured).
SweepForecast ForecastSweep(const FrontierPlan& plan, const ForecastLimits& limits);

// The recursion over vertex subsets (reliability/subset) on every task of
// the plan: whether it holds them all, the most bytes one holds at once, and
// the terms and the time of all (a block below the root of a pairwise plan
// is done twice, with its parent node weighing 0 and more). Known from the
// tasks' sizes alone.
struct SubsetForecast {
    bool holds = false;
    std::size_t nodes = 0;  // the largest task's
    double bytes = 0.0;
    double terms = 0.0;
    double seconds = 0.0;
    std::string why;  // when it does not hold and the size is not the reason
    std::size_t swept = 0;  // tasks past its reach, left to the sweep (with `mixed`)
};
// With `mixed` (the all-terminal and k-terminal plans), a task of more nodes
// than the recursion takes is left to the sweep, forecast within those
// limits, and its figures join the recursion's; the plan holds when the
// recursion takes at least one task and the sweep the rest.
SubsetForecast ForecastSubset(const FrontierPlan& plan, bool eachPair, unsigned threads,
                              const ForecastLimits* mixed = nullptr);

// True when the factoring of the request's measure is sure to end in well
// under a second on g: few links are left after the reductions of the
// measure's plan (all-terminal, k-terminal), or few links and nodes for the
// pairwise factoring, which factors once per pair.
bool FactoringIsTiny(const Graph& g, const FrontierPlan& plan);

// The states after each link of a task whose trial stopped after `trial`
// layers (their states), `width[t]` nodes being open at link t: past the
// trial, grown from the peaks (width, states) of smaller networks by the
// growth per open node between them. The peaks may come from a wider task
// than this one.
std::vector<double> LayersPast(const std::vector<std::size_t>& trial, const std::vector<std::size_t>& width,
                               std::size_t taskWidth, const std::vector<std::pair<std::size_t, double>>& peaks);

// "9.1 GB", "500 MB", "64 KB" (units of 1024 bytes, as --max-memory takes
// them) and "120 million", "35 thousand", "512", for messages.
std::string BytesText(double bytes);
std::string CountText(double count);

}  // namespace attainex
