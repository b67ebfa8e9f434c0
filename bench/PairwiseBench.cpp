// Exact mean pairwise connectivity by the k-terminal factoring: every pair
// computed on its own with kReliab. Reports the factoring calls it took and
// the time per call next to the time per network.

#include <benchmark/benchmark.h>

#include <random>

#include "reliability/kReliabCalculation.h"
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

}  // namespace
}  // namespace attainex
