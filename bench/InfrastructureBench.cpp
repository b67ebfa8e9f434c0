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

}  // namespace
}  // namespace attainex
