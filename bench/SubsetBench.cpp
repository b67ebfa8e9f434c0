// The recursion over vertex subsets through the entry point: complete
// networks of 16 to 24 nodes and a random network of 24 nodes and 150 links,
// every link's reliability drawn from [0.8, 0.999], for each measure; the
// importance of K20's links; and what the automatic choice takes for the
// same networks.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "reliability/Engine.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

Graph RandomComplete(int n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> p(0.8, 0.999);
    std::vector<test::Edge> edges;
    for (int u = 1; u <= n; ++u)
        for (int v = u + 1; v <= n; ++v) edges.push_back({u, v, p(rng)});
    return test::MakeGraph(n, edges);
}

Graph Random24() {
    std::mt19937 rng(24150);
    return test::RandomConnected(rng, 24, 150, 0.8, 0.999);
}

void Run(benchmark::State& state, const Graph& g, Measure measure, Engine engine, std::vector<std::uint16_t> terminals = {}) {
    Request r;
    r.network = g;
    r.measure = measure;
    r.engine = engine;
    r.terminals = std::move(terminals);
    Answer a;
    for (auto _ : state) benchmark::DoNotOptimize(a = Compute(r));
    state.counters["exact"] = a.value ? 1.0 : 0.0;
    state.counters["subset"] = a.engine == Engine::Subset ? 1.0 : 0.0;
    state.counters["MB"] = static_cast<double>(a.work.peakBytes) / (1 << 20);
    if (a.unreliability) state.counters["unreliability"] = *a.unreliability;
}

// range(0): nodes; range(1): the measure (0 all, 1 three terminals, 2 mean
// pairwise, 3 every pair).
void BM_SubsetComplete(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Measure measures[] = {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise, Measure::EachPair};
    Run(state, RandomComplete(n), measures[state.range(1)], Engine::Subset,
        {1, static_cast<std::uint16_t>(n / 2), static_cast<std::uint16_t>(n)});
}
BENCHMARK(BM_SubsetComplete)
    ->ArgsProduct({{16, 20}, {0, 1, 2, 3}})
    ->Args({22, 0})
    ->Args({24, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The record's case: two terminals of K17.
void BM_SubsetTwoTerminalK17(benchmark::State& state) {
    Run(state, RandomComplete(17), Measure::KTerminal, Engine::Subset, {1, 17});
}
BENCHMARK(BM_SubsetTwoTerminalK17)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SubsetRandom24(benchmark::State& state) { Run(state, Random24(), Measure::AllTerminal, Engine::Subset); }
BENCHMARK(BM_SubsetRandom24)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every link's importance of K20 (range(0): the measure, as above), to set
// beside BM_SubsetComplete/20/m: one gradient per block, not one run per link.
void BM_SubsetImportanceK20(benchmark::State& state) {
    const Measure measures[] = {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise};
    Request r;
    r.network = RandomComplete(20);
    r.measure = measures[state.range(0)];
    r.engine = Engine::Subset;
    r.terminals = {1, 10, 20};
    ImportanceAnswer a;
    for (auto _ : state) benchmark::DoNotOptimize(a = ComputeImportance(r));
    state.counters["links"] = static_cast<double>(a.links.size());
    state.counters["subset"] = a.engine == Engine::Subset ? 1.0 : 0.0;
}
BENCHMARK(BM_SubsetImportanceK20)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The automatic choice on the same networks (counter subset: it took the recursion).
void BM_AutoComplete(benchmark::State& state) {
    Run(state, RandomComplete(static_cast<int>(state.range(0))), Measure::AllTerminal, Engine::Auto);
}
BENCHMARK(BM_AutoComplete)->Arg(16)->Arg(18)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
