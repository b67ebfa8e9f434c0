// Exact mean pairwise connectivity by the k-terminal factoring: every pair
// computed on its own with kReliab. Reports the factoring calls it took and
// the time per call next to the time per network. Then the moment sweep of a
// grid on 1 and 2 threads, exact and within a memory bound.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>

#include "reliability/frontier/Compose.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

void RunPairs(benchmark::State& state, const Graph& g) {
    PairReliabilities last;
    for (auto _ : state) {
        last = AllPairReliabilities(g);
        benchmark::DoNotOptimize(last.mean);
    }
    state.counters["pairs"] = static_cast<double>(last.pairs.size());
    state.counters["calls"] = static_cast<double>(last.factoringCalls);
    state.counters["mean"] = last.mean;
    // Seconds per factoring call, shown by the library with its own prefix (u, n).
    // A tree needs none: pendant removal settles every pair.
    if (last.factoringCalls > 0)
        state.counters["perCall"] = benchmark::Counter(static_cast<double>(last.factoringCalls) *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Graph RandomNet(int nodes, int links, unsigned seed) {
    std::mt19937 rng(seed);
    return test::RandomConnected(rng, nodes, links, 0.8, 0.99);
}

void BM_DefaultNetwork(benchmark::State& state) { RunPairs(state, test::DefaultNetwork(0.9)); }
void BM_Complete8(benchmark::State& state) { RunPairs(state, test::Complete(8, 0.9)); }
void BM_Grid4x4(benchmark::State& state) { RunPairs(state, test::Grid(4, 4, 0.9)); }
void BM_Grid5x5(benchmark::State& state) { RunPairs(state, test::Grid(5, 5, 0.9)); }
void BM_Ladder20(benchmark::State& state) { RunPairs(state, test::Ladder(20, 0.9)); }
void BM_Random30x45(benchmark::State& state) { RunPairs(state, RandomNet(30, 45, 20261215)); }
void BM_Tree200(benchmark::State& state) { RunPairs(state, RandomNet(200, 199, 20261216)); }

BENCHMARK(BM_DefaultNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Complete8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grid4x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grid5x5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ladder20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random30x45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree200)->Unit(benchmark::kMillisecond);

// The n x n grid at p = 0.9 (state.range(0)) on state.range(1) threads, within
// state.range(2) MB when that is not 0 (the bounded sweep then). Wall time:
// the threads' work is what is measured.
void BM_GridMeanPairwiseSweep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierOptions o;
    o.threads = static_cast<unsigned>(state.range(1));
    o.bounded = state.range(2) != 0;
    o.maxMemoryBytes = static_cast<std::size_t>(state.range(2)) << 20;
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierMeanPairwise(g, o));
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
    state.counters["state_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
    state.counters["exact"] = r.exact ? 1.0 : 0.0;
    state.counters["bounds_width"] = r.upper - r.lower;
    state.counters["set_aside"] = static_cast<double>(r.statesSetAside);
}
BENCHMARK(BM_GridMeanPairwiseSweep)
    ->ArgNames({"n", "threads", "MB"})
    ->Args({11, 1, 0})
    ->Args({11, 2, 0})
    ->Args({12, 1, 100})
    ->Args({12, 2, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace attainex
