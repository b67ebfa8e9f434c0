// Speed of the frontier engine: grids, backbone-like geometric networks and
// the mean pairwise connectivity, next to the factoring where it can keep up.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "reliability/FrontierReliability.h"
#include "reliability/kReliabCalculation.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

// Nodes uniform in the unit square, linked when closer than `radius`; the
// largest component is kept, renumbered in the old order. Link reliabilities
// are uniform in [0.9, 0.99].
Graph Geometric(unsigned seed, int nodes, double radius) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(0.0, 1.0), rel(0.9, 0.99);
    std::vector<double> x(nodes), y(nodes);
    for (int i = 0; i < nodes; ++i) {
        x[i] = coord(rng);
        y[i] = coord(rng);
    }
    std::vector<test::Edge> edges;
    for (int i = 0; i < nodes; ++i)
        for (int j = i + 1; j < nodes; ++j)
            if (std::hypot(x[i] - x[j], y[i] - y[j]) < radius) edges.push_back({i, j, rel(rng)});
    // Largest component by repeated labelling (small networks: clarity over speed).
    std::vector<int> comp(nodes);
    for (int i = 0; i < nodes; ++i) comp[i] = i;
    for (bool changed = true; changed;) {
        changed = false;
        for (const test::Edge& e : edges) {
            const int m = std::min(comp[e.u], comp[e.v]);
            if (comp[e.u] != m || comp[e.v] != m) {
                comp[e.u] = comp[e.v] = m;
                changed = true;
            }
        }
    }
    std::vector<int> size(nodes, 0);
    for (int c : comp) ++size[c];
    const int best = static_cast<int>(std::max_element(size.begin(), size.end()) - size.begin());
    std::vector<int> number(nodes, 0);
    int kept = 0;
    for (int i = 0; i < nodes; ++i)
        if (comp[i] == best) number[i] = ++kept;
    std::vector<test::Edge> keptEdges;
    for (const test::Edge& e : edges)
        if (comp[e.u] == best) keptEdges.push_back({number[e.u], number[e.v], e.p});
    return test::MakeGraph(kept, keptEdges);
}

void Report(benchmark::State& state, const FrontierResult& r, const Graph& g) {
    state.counters["width"] = static_cast<double>(r.frontierWidth);
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
    state.counters["state_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
    state.counters["nodes"] = static_cast<double>(NodeCount(g));
    state.counters["links"] = static_cast<double>(g.FO.size() / 2);
    state.counters["value"] = r.value;
}

void BM_GridAllTerminal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g));
    Report(state, r, g);
}
BENCHMARK(BM_GridAllTerminal)->Arg(8)->Arg(10)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GeometricAllTerminal(benchmark::State& state) {
    const Graph g = Geometric(static_cast<unsigned>(state.range(0)), 100, 0.15);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g));
    Report(state, r, g);
}
BENCHMARK(BM_GeometricAllTerminal)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GeometricTwoTerminal(benchmark::State& state) {
    const Graph g = Geometric(static_cast<unsigned>(state.range(0)), 100, 0.15);
    // The first and the last node are about as far apart as two nodes get on average.
    const kGraph kg = test::WithTerminals(g, {1, static_cast<int>(NodeCount(g))});
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierKTerminal(kg));
    Report(state, r, g);
}
BENCHMARK(BM_GeometricTwoTerminal)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GridMeanPairwise(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierMeanPairwise(g));
    Report(state, r, g);
}
BENCHMARK(BM_GridMeanPairwise)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);

// The same measure by one k-terminal factoring per pair.
void BM_GridMeanPairwiseFactoring(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    const int nodes = n * n;
    double mean = 0.0;
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 1; i <= nodes; ++i)
            for (int j = i + 1; j <= nodes; ++j) sum += kReliab(test::WithTerminals(g, {i, j}));
        benchmark::DoNotOptimize(mean = sum / (nodes * (nodes - 1) / 2.0));
    }
    state.counters["value"] = mean;
}
BENCHMARK(BM_GridMeanPairwiseFactoring)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GeometricMeanPairwise(benchmark::State& state) {
    const Graph g = Geometric(static_cast<unsigned>(state.range(0)), 100, 0.15);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierMeanPairwise(g));
    Report(state, r, g);
}
BENCHMARK(BM_GeometricMeanPairwise)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
