// Infrastructure-like networks of thousands of nodes (generate/InfrastructureNetwork):
// how fast they are made, and what the entry point answers on them within a
// minute and a memory bound, all-terminal and mean pairwise, with the engine
// it chooses and with the bounded sweep. The Compute runs measure; they never
// fail: a run the time limit stops reports the bounds it reached.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "generate/InfrastructureNetwork.h"
#include "reliability/Engine.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

constexpr std::uint64_t Seed = 20261217;

InfrastructureShape ShapeOf(std::int64_t nodes) {
    InfrastructureShape shape;
    shape.nodes = static_cast<std::size_t>(nodes);
    return shape;
}

void BM_Generate(benchmark::State& state) {
    const InfrastructureShape shape = ShapeOf(state.range(0));
    std::uint64_t seed = Seed;
    Graph g;
    for (auto _ : state) benchmark::DoNotOptimize(g = GenerateInfrastructure(shape, seed++));
    state.counters["links"] = static_cast<double>(g.FO.size() / 2);
}
BENCHMARK(BM_Generate)->ArgName("nodes")->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// state.range: nodes, measure (0 all-terminal, 1 mean pairwise), engine
// (0 Auto, 1 Bounded). The label names the engine that ran and why it stopped.
void BM_Compute(benchmark::State& state) {
    Request request;
    request.network = GenerateInfrastructure(ShapeOf(state.range(0)), Seed);
    request.measure = state.range(1) == 0 ? Measure::AllTerminal : Measure::MeanPairwise;
    request.engine = state.range(2) == 0 ? Engine::Auto : Engine::Bounded;
    request.timeLimit = std::chrono::seconds(60);
    request.maxMemoryBytes = std::size_t{2} << 30;
    Answer answer;
    for (auto _ : state) answer = Compute(request);
    state.counters["lower"] = answer.lower;
    state.counters["upper"] = answer.upper;
    state.counters["rel_width"] = answer.upper > 0.0 ? (answer.upper - answer.lower) / answer.upper : 0.0;
    state.counters["exact"] = answer.value ? 1.0 : 0.0;
    state.counters["engine"] = static_cast<double>(answer.engine);  // Engine's order: 1 factoring, 2 frontier, 3 bounded
    state.counters["width"] = static_cast<double>(answer.work.frontierWidth);
    state.counters["peak_states"] = static_cast<double>(answer.work.peakStates);
    state.SetLabel(std::string(NameOf(answer.engine)) + ", " + std::string(NameOf(answer.stop)));
}
BENCHMARK(BM_Compute)
    ->ArgNames({"nodes", "pairs", "bounded"})
    ->ArgsProduct({{2000, 10000}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Square grids wider than the narrow keys (a 100 x 100 grid is 101 open
// nodes wide): what a minute gives for each measure, with three terminals:
// two opposite corners and the centre (5050 of the 100 x 100 grid). state.range: side, measure (0 all-terminal, 1
// k-terminal, 2 mean pairwise), link reliability in thousandths.
void BM_WideGrid(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Request request;
    request.network = test::Grid(side, side, static_cast<double>(state.range(2)) / 1000.0);
    const Measure measures[] = {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise};
    request.measure = measures[state.range(1)];
    const int n = side * side;
    request.terminals = {1, static_cast<std::uint16_t>(side * (side / 2) + side / 2), static_cast<std::uint16_t>(n)};
    request.timeLimit = std::chrono::seconds(60);
    Answer answer;
    for (auto _ : state) answer = Compute(request);
    state.counters["lower"] = answer.lower;
    state.counters["upper"] = answer.upper;
    state.counters["rel_width"] = answer.upper > 0.0 ? (answer.upper - answer.lower) / answer.upper : 0.0;
    state.counters["width"] = static_cast<double>(answer.work.frontierWidth);
    state.SetLabel(std::string(NameOf(answer.engine)) + ", " + std::string(NameOf(answer.stop)));
}
BENCHMARK(BM_WideGrid)
    ->ArgNames({"side", "measure", "p_permille"})
    ->ArgsProduct({{100}, {0, 1, 2}, {990, 900}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace attainex
