// Dense networks and bounded sweeps: complete networks, exact and within a
// memory bound, and the mean pairwise measure of a grid within 100 MB.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "reliability/frontier/Compose.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

void Report(benchmark::State& state, const FrontierResult& r) {
    state.counters["width"] = static_cast<double>(r.frontierWidth);
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
    state.counters["state_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
    state.counters["exact"] = r.exact ? 1.0 : 0.0;
    state.counters["lower"] = r.lower;
    state.counters["upper"] = r.upper;
    state.counters["bounds_width"] = r.upper - r.lower;
    state.counters["set_aside"] = static_cast<double>(r.statesSetAside);
}

// The exact sweep of the complete network of n nodes at p = 0.9.
void BM_CompleteAllTerminal(benchmark::State& state) {
    const Graph g = test::Complete(static_cast<int>(state.range(0)), 0.9);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g));
    Report(state, r);
}
BENCHMARK(BM_CompleteAllTerminal)->Arg(10)->Arg(12)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bounded sweep within a memory bound of state.range(1) MB.
template <class Sweep>
void RunBounded(benchmark::State& state, Sweep&& sweep) {
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = static_cast<std::size_t>(state.range(1)) << 20;
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = sweep(o));
    Report(state, r);
}

// A complete network too large for the exact sweep.
void BM_CompleteAllTerminalBounded(benchmark::State& state) {
    const Graph g = test::Complete(static_cast<int>(state.range(0)), 0.9);
    RunBounded(state, [&](const FrontierOptions& o) { return FrontierAllTerminal(g, o); });
}
BENCHMARK(BM_CompleteAllTerminalBounded)->Args({20, 1024})->Args({20, 4096})->Unit(benchmark::kMillisecond)->Iterations(1);

// The mean pairwise measure of the n x n grid.
void BM_GridMeanPairwiseBounded(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    RunBounded(state, [&](const FrontierOptions& o) { return FrontierMeanPairwise(g, o); });
}
BENCHMARK(BM_GridMeanPairwiseBounded)->Args({10, 100})->Args({12, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
