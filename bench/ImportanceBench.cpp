// Speed of link importance and of curves, each next to the value alone in the
// same run: the counters give the ratios.

#include <benchmark/benchmark.h>

#include <chrono>

#include "reliability/Curve.h"
#include "reliability/frontier/Compose.h"
#include "reliability/Importance.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

template <class F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value's time, the importance's, and their ratio.
template <class Value, class Importance>
void Compare(benchmark::State& state, Value&& value, Importance&& importance) {
    double v = 0.0, i = 0.0;
    ImportanceResult r;
    for (auto _ : state) {
        v = Seconds([&] { benchmark::DoNotOptimize(value()); });
        i = Seconds([&] { benchmark::DoNotOptimize(r = importance()); });
    }
    state.counters["value_s"] = v;
    state.counters["importance_s"] = i;
    state.counters["ratio"] = i / v;
    state.counters["links"] = static_cast<double>(r.links.size());
    state.counters["width"] = static_cast<double>(r.frontierWidth);
    state.counters["state_MB"] = static_cast<double>(r.peakBytes) / (1 << 20);
}

// Target: every link of the 12 x 12 grid within 10 times the value's time.
void BM_GridAllTerminalImportance(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    Compare(state, [&] { return FrontierAllTerminal(g).value; }, [&] { return AllTerminalImportance(g); });
}
BENCHMARK(BM_GridAllTerminalImportance)->Arg(8)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1);

// Target: every link of the 100-node geometric networks within 5 s per measure.
// Measures: 0 all-terminal, 1 two-terminal between the first and the last
// node, 2 mean pairwise.
void BM_GeometricImportance(benchmark::State& state) {
    const Graph g = test::Geometric(static_cast<unsigned>(state.range(0)), 100, 0.15);
    const kGraph k = test::WithTerminals(g, {1, static_cast<int>(NodeCount(g))});
    switch (state.range(1)) {
    case 0: Compare(state, [&] { return FrontierAllTerminal(g).value; }, [&] { return AllTerminalImportance(g); }); break;
    case 1: Compare(state, [&] { return FrontierKTerminal(k).value; }, [&] { return KTerminalImportance(k); }); break;
    default: Compare(state, [&] { return FrontierMeanPairwise(g).value; }, [&] { return MeanPairwiseImportance(g); });
    }
}
BENCHMARK(BM_GeometricImportance)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1, 2}})
    ->ArgNames({"seed", "measure"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The curve at 101 points against the value at one point, and the reach of 0.99.
void BM_GridCurve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    const bool pairs = state.range(1) != 0;
    const auto at = [&](const std::vector<double>& ps) {
        return pairs ? MeanPairwiseCurve(g, {}, ps) : AllTerminalCurve(g, {}, ps);
    };
    double one = 0.0, many = 0.0, reach = 0.0;
    for (auto _ : state) {
        one = Seconds([&] { benchmark::DoNotOptimize(at({0.9})); });
        many = Seconds([&] { benchmark::DoNotOptimize(at(EvenlySpaced(101))); });
        reach = Seconds([&] { benchmark::DoNotOptimize(FindReach(0.99, at)); });
    }
    state.counters["one_point_s"] = one;
    state.counters["points_101_s"] = many;
    state.counters["per_point_ratio"] = many / one / 101.0;
    state.counters["reach_s"] = reach;
}
BENCHMARK(BM_GridCurve)->ArgsProduct({{6, 8}, {0, 1}})->ArgNames({"n", "pairs"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
