// The cost forecast against the sweep it forecasts: for the all-terminal
// measure of square grids and complete networks (p = 0.9), the forecast's
// peak states next to those of the exact sweep, and its time next to the
// sweep's. The counters: predicted and actual peak states, their ratio
// (goal: between 1/3 and 3), and the forecast's and the sweep's seconds.
// Heavy: the 16 x 16 grid's sweep takes about a minute and 4 GB; run a
// filter such as --benchmark_filter='/1[0-4]/' for the smaller ones.

#include <benchmark/benchmark.h>

#include <chrono>

#include "reliability/Cost.h"
#include "reliability/frontier/Compose.h"
#include "support/TestNets.h"

namespace {

using namespace attainex;

void Compare(benchmark::State& state, const Graph& g) {
    const FrontierPlan plan = PrepareAllTerminal(g);
    ForecastLimits limits;
    limits.maxMemoryBytes = std::size_t{8} << 30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SweepForecast f = ForecastSweep(plan, limits);
        const double forecastSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto sweepStart = std::chrono::steady_clock::now();
        const FrontierResult r = SweepPlan(plan, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sweepStart).count();
        state.counters["predicted"] = f.peakStates;
        state.counters["actual"] = static_cast<double>(r.peakStates);
        state.counters["ratio"] = f.peakStates / static_cast<double>(r.peakStates);
        state.counters["predicted_s"] = f.seconds;
        state.counters["actual_s"] = seconds;
        state.counters["predicted_MB"] = f.peakBytes / (1 << 20);
        state.counters["actual_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
        state.counters["forecast_s"] = forecastSeconds;
    }
}

void BM_GridForecast(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    Compare(state, test::Grid(w, w, 0.9));
}
BENCHMARK(BM_GridForecast)->DenseRange(10, 16)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CompleteForecast(benchmark::State& state) {
    Compare(state, test::Complete(static_cast<int>(state.range(0)), 0.9));
}
BENCHMARK(BM_CompleteForecast)->DenseRange(10, 16)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
