// Speed of the frontier engine: grids, backbone-like geometric networks and
// the mean pairwise connectivity, next to the factoring where it can keep up.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "reliability/frontier/Compose.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Geometric;

void Report(benchmark::State& state, const FrontierResult& r, const Graph& g) {
    state.counters["width"] = static_cast<double>(r.frontierWidth);
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
    state.counters["state_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
    state.counters["nodes"] = static_cast<double>(NodeCount(g));
    state.counters["links"] = static_cast<double>(g.FO.size() / 2);
    state.counters["value"] = r.value;
    state.counters["exact"] = r.exact ? 1.0 : 0.0;
}

void BM_GridAllTerminal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g));
    Report(state, r, g);
}
// 15 and 16 take the narrow label fields of one-word keys (16 and 17 slots);
// 16 needs about 4.3 GB.
BENCHMARK(BM_GridAllTerminal)
    ->Arg(8)
    ->Arg(10)
    ->Arg(12)
    ->Arg(14)
    ->Arg(15)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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

// The bounded sweep under a memory bound (MB, second argument): bounds and
// their width where the exact sweep does not fit.
void BM_GridBounded(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierOptions options;
    options.bounded = true;
    options.maxMemoryBytes = static_cast<std::size_t>(state.range(1)) << 20;
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g, options));
    Report(state, r, g);
    state.counters["lower"] = r.lower;
    state.counters["upper"] = r.upper;
    state.counters["bounds_width"] = r.upper - r.lower;
}
BENCHMARK(BM_GridBounded)->Args({12, 4})->Args({14, 16})->Args({16, 64})->Args({20, 64})->Unit(benchmark::kMillisecond)->Iterations(1);

// The sweep shared among threads (second argument), timed on the wall clock:
// the ratio of the one-thread time to the others' is the speed-up.
void BM_GridAllTerminalThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierOptions options;
    options.threads = static_cast<unsigned>(state.range(1));
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g, options));
    Report(state, r, g);
}
BENCHMARK(BM_GridAllTerminalThreads)->Args({12, 1})->Args({12, 2})->Args({14, 1})->Args({14, 2})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The largest memory the process has held, in MB.
double MaxResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The 16x16 grid exact, on every core, once: time and peak memory.
void BM_Grid16Exact(benchmark::State& state) {
    const Graph g = test::Grid(16, 16, 0.9);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierAllTerminal(g));
    Report(state, r, g);
    state.counters["max_rss_MB"] = MaxResidentMB();
}
BENCHMARK(BM_Grid16Exact)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The 20x20 grid bounded within 4 GB on every core: all-terminal (first
// argument 0) or between opposite corners (1). The second argument caps the
// states kept per layer, in thousands (0: as many as the memory bound
// allows), which trades the bounds' width for time.
void BM_Grid20Bounded(benchmark::State& state) {
    const Graph g = test::Grid(20, 20, 0.9);
    const kGraph corners = test::WithTerminals(g, {1, 400});
    FrontierOptions options;
    options.bounded = true;
    options.maxMemoryBytes = std::size_t{4} << 30;
    options.maxStates = static_cast<std::size_t>(state.range(1)) * 1000;
    FrontierResult r;
    for (auto _ : state)
        benchmark::DoNotOptimize(r = state.range(0) == 1 ? FrontierKTerminal(corners, options) : FrontierAllTerminal(g, options));
    Report(state, r, g);
    state.counters["lower"] = r.lower;
    state.counters["upper"] = r.upper;
    state.counters["bounds_width"] = r.upper - r.lower;
    state.counters["max_rss_MB"] = MaxResidentMB();
}
BENCHMARK(BM_Grid20Bounded)->Args({0, 250})->Args({0, 1000})->Args({1, 250})->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Every pair's value at once, from per-block sweeps.
void BM_GridEachPair(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierOptions options;
    options.threads = static_cast<unsigned>(state.range(1));
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierEachPair(g, options));
    Report(state, r, g);
    state.counters["pairs"] = static_cast<double>(r.pairs.size());
}
// Second argument: threads.
BENCHMARK(BM_GridEachPair)->Args({5, 1})->Args({8, 1})->Args({8, 2})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_GeometricEachPair(benchmark::State& state) {
    const Graph g = Geometric(static_cast<unsigned>(state.range(0)), 100, 0.15);
    FrontierOptions options;
    options.threads = static_cast<unsigned>(state.range(1));
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierEachPair(g, options));
    Report(state, r, g);
    state.counters["pairs"] = static_cast<double>(r.pairs.size());
}
BENCHMARK(BM_GeometricEachPair)->Args({1, 1})->Args({1, 2})->Args({2, 2})->Args({3, 2})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A sparse backbone the size of the largest zoo network (754 nodes, 895
// links): the Euclidean minimum spanning tree of random points, plus the
// shortest other links, which close small rings.
Graph Backbone(unsigned seed, int nodes, int links) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(0.0, 1.0), rel(0.9, 0.99);
    std::vector<double> x(nodes), y(nodes);
    for (int i = 0; i < nodes; ++i) {
        x[i] = coord(rng);
        y[i] = coord(rng);
    }
    auto dist = [&](int a, int b) { return std::hypot(x[a] - x[b], y[a] - y[b]); };
    // Prim's tree.
    std::vector<char> inTree(nodes, 0);
    std::vector<double> best(nodes, 1e9);
    std::vector<int> via(nodes, 0);
    std::vector<std::vector<char>> linked(nodes, std::vector<char>(nodes, 0));
    std::vector<test::Edge> edges;
    best[0] = 0.0;
    for (int step = 0; step < nodes; ++step) {
        int v = -1;
        for (int i = 0; i < nodes; ++i)
            if (!inTree[i] && (v < 0 || best[i] < best[v])) v = i;
        inTree[v] = 1;
        if (step > 0) {
            edges.push_back({via[v] + 1, v + 1, rel(rng)});
            linked[v][via[v]] = linked[via[v]][v] = 1;
        }
        for (int i = 0; i < nodes; ++i)
            if (!inTree[i] && dist(v, i) < best[i]) {
                best[i] = dist(v, i);
                via[i] = v;
            }
    }
    std::vector<std::pair<double, std::pair<int, int>>> others;
    for (int i = 0; i < nodes; ++i)
        for (int j = i + 1; j < nodes; ++j)
            if (!linked[i][j]) others.push_back({dist(i, j), {i, j}});
    std::sort(others.begin(), others.end());
    for (std::size_t k = 0; static_cast<int>(edges.size()) < links; ++k)
        edges.push_back({others[k].second.first + 1, others[k].second.second + 1, rel(rng)});
    return test::MakeGraph(nodes, edges);
}

void BM_BackboneMeanPairwise(benchmark::State& state) {
    const Graph g = Backbone(static_cast<unsigned>(state.range(0)), 754, 895);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierMeanPairwise(g));
    Report(state, r, g);
}
BENCHMARK(BM_BackboneMeanPairwise)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BackboneEachPair(benchmark::State& state) {
    const Graph g = Backbone(static_cast<unsigned>(state.range(0)), 754, 895);
    FrontierResult r;
    for (auto _ : state) benchmark::DoNotOptimize(r = FrontierEachPair(g));
    Report(state, r, g);
    state.counters["pairs"] = static_cast<double>(r.pairs.size());
}
BENCHMARK(BM_BackboneEachPair)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
