// Trivial networks stay cheap: one link 1-65535 among 65,533 isolated nodes,
// the largest network the records hold, through Compute for every measure and
// engine. The isolated nodes and the pairs across components must cost next
// to nothing; as a reference, the same measure on one link of two nodes. The
// counter "bound_ok" is 1 while a run stays under a generous second (a bound
// reported here, not a timed test); "peak_KiB" is the process's peak resident
// memory so far (VmHWM).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "reliability/Engine.h"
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

constexpr double GenerousBoundMs = 1000.0;

void Run(benchmark::State& state, int nodes, Measure measure, Engine engine) {
    Request rq;
    rq.network = test::MakeGraph(nodes, {{1, nodes, 0.9}});
    rq.measure = measure;
    rq.engine = engine;
    if (measure == Measure::KTerminal) rq.terminals = {1, static_cast<std::uint16_t>(nodes)};
    double value = 0.0, slowestMs = 0.0;
    for (auto _ : state) {
        const Answer a = Compute(rq);
        value = a.value.value_or(-1.0);
        slowestMs = std::max(slowestMs, a.elapsedMs);
        benchmark::DoNotOptimize(value);
    }
    state.counters["value"] = value;
    state.counters["slowest_ms"] = slowestMs;
    state.counters["bound_ok"] = slowestMs < GenerousBoundMs ? 1.0 : 0.0;
    state.counters["peak_KiB"] = PeakResidentKiB();
}

// Argument: the node count, 65535 or 2 (the reference).
void BM_PairsAuto(benchmark::State& s) { Run(s, static_cast<int>(s.range(0)), Measure::MeanPairwise, Engine::Auto); }
void BM_PairsFactoring(benchmark::State& s) {
    Run(s, static_cast<int>(s.range(0)), Measure::MeanPairwise, Engine::Factoring);
}
void BM_PairsFrontier(benchmark::State& s) {
    Run(s, static_cast<int>(s.range(0)), Measure::MeanPairwise, Engine::Frontier);
}
void BM_AllAuto(benchmark::State& s) { Run(s, static_cast<int>(s.range(0)), Measure::AllTerminal, Engine::Auto); }
void BM_AllFactoring(benchmark::State& s) {
    Run(s, static_cast<int>(s.range(0)), Measure::AllTerminal, Engine::Factoring);
}
void BM_AllFrontier(benchmark::State& s) { Run(s, static_cast<int>(s.range(0)), Measure::AllTerminal, Engine::Frontier); }
void BM_TerminalsFactoring(benchmark::State& s) {
    Run(s, static_cast<int>(s.range(0)), Measure::KTerminal, Engine::Factoring);
}
void BM_TerminalsFrontier(benchmark::State& s) {
    Run(s, static_cast<int>(s.range(0)), Measure::KTerminal, Engine::Frontier);
}

BENCHMARK(BM_PairsAuto)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairsFactoring)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairsFrontier)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllAuto)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllFactoring)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllFrontier)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalsFactoring)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalsFrontier)->Arg(2)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace attainex
