// Speed of the all-terminal factoring: the exact value (the whole tree) on
// complete networks, grids, ladders and random connected networks, all at
// p = 0.9, and threshold runs. Counters: factoring steps, steps per second
// and the peak resident memory of the process so far (VmHWM). The factoring
// runs on a thread of its own, so times are wall-clock.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "reliability/factoring/ThresholdTests.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

double PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    return 0.0;
}

void Exact(benchmark::State& state, const Graph& g) {
    std::uint64_t steps = 0;
    double r = 0.0;
    for (auto _ : state) {
        r = AllTerminalReliability(g, &steps);
        benchmark::DoNotOptimize(r);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nodes"] = static_cast<double>(NodeCount(g));
    state.counters["edges"] = static_cast<double>(g.FO.size() / 2);
    state.counters["R"] = r;
    state.counters["peak_KiB"] = PeakResidentKiB();
}

void BM_Complete(benchmark::State& state) { Exact(state, test::Complete(static_cast<int>(state.range(0)), 0.9)); }
BENCHMARK(BM_Complete)->DenseRange(6, 10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grid(benchmark::State& state) {
    Exact(state, test::Grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0.9));
}
BENCHMARK(BM_Grid)
    ->Args({3, 4})
    ->Args({3, 6})
    ->Args({3, 8})
    ->Args({3, 10})
    ->Args({4, 4})
    ->Args({4, 5})
    ->Args({4, 6})
    ->Args({5, 5})
    ->Args({5, 6})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ladder(benchmark::State& state) { Exact(state, test::Ladder(static_cast<int>(state.range(0)), 0.9)); }
BENCHMARK(BM_Ladder)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Random connected networks of n nodes and m edges, fixed seed per size.
void BM_RandomConnected(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    std::mt19937 rng(20261215u + static_cast<unsigned>(n * 1000 + m));
    Exact(state, test::RandomConnected(rng, n, m, 0.9, 0.9));
}
BENCHMARK(BM_RandomConnected)
    ->Args({15, 30})
    ->Args({20, 35})
    ->Args({25, 45})
    ->Args({30, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Threshold runs on the 5x6 grid (R = 0.93748), far from and close to R.
void BM_Grid5x6Threshold(benchmark::State& state) {
    const Graph g = test::Grid(5, 6, 0.9);
    const double threshold = static_cast<double>(state.range(0)) / 1000.0;
    AllTRun run;
    for (auto _ : state) {
        run = RunAllTFactoring(g, threshold);
        benchmark::DoNotOptimize(run);
    }
    state.counters["steps"] = static_cast<double>(run.steps);
    state.counters["verdict"] = run.verdict ? 1 : 0;
}
BENCHMARK(BM_Grid5x6Threshold)->Arg(900)->Arg(937)->Arg(938)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace attainex
