// Speed of the measures with nodes that may fail, each beside the same
// measure with perfect nodes. Speed figures come from farm-bench --vs on two
// filters of this program, e.g.
//   farm-bench --vs 'build/bench/NodeFailureBench --benchmark_filter=Grid12/all/perfect' --
//              build/bench/NodeFailureBench --benchmark_filter=Grid12/all/failing
// Targets: the 12 x 12 grid (links 0.9, nodes 0.99) within 3 times the cost
// of perfect nodes for every measure; Zoo-sized networks within 10 ms. A
// failing node adds the frontier states in which its slot is empty: for a
// frontier of w nodes, the joinings of every subset of them rather than of
// all, several times as many states on the wide grids.
//
// Beside them, the same pairs for the draws (Sample12/: 200000 draws of the
// 12 x 12 grid, the bounded sweep first within 4 KB, so that the draws do
// the work) and for curves (Curve8/: 101 points on the 8 x 8 grid).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "io/NetworkImport.h"
#include "reliability/Curve.h"
#include "reliability/Engine.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

struct MeasureCase {
    const char* name;
    Measure measure;
};
constexpr MeasureCase Cases[] = {{"all", Measure::AllTerminal},
                                 {"terminals", Measure::KTerminal},
                                 {"pairs", Measure::MeanPairwise},
                                 {"residual", Measure::Residual}};

void Run(benchmark::State& state, const Graph& g, Measure measure, double nodeRel) {
    Request rq;
    rq.network = g;
    rq.measure = measure;
    rq.engine = Engine::Frontier;
    rq.terminals = {1, static_cast<std::uint16_t>(NodeCount(g))};
    if (nodeRel < 1.0) rq.nodeReliability.assign(NodeCount(g), nodeRel);
    Answer a;
    for (auto _ : state) benchmark::DoNotOptimize(a = Compute(rq));
    state.counters["value"] = a.value ? *a.value : -1.0;
    state.counters["peak_states"] = static_cast<double>(a.work.peakStates);
    state.counters["peak_MB"] = static_cast<double>(a.work.peakBytes) / (1 << 20);
    if (!a.value) state.SkipWithError(("no exact value: " + std::string(NameOf(a.stop))).c_str());
}

// The draws: a fixed number, so that a draw's cost is compared; the time to
// a relative error depends on the measure's unreliability, which failing
// nodes raise.
void RunSample(benchmark::State& state, const Graph& g, Measure measure, double nodeRel) {
    Request rq;
    rq.network = g;
    rq.measure = measure;
    rq.engine = Engine::Sample;
    rq.maxMemoryBytes = 4 << 10;
    rq.sampling.samples = 200000;
    rq.terminals = {1, static_cast<std::uint16_t>(NodeCount(g))};
    if (nodeRel < 1.0) rq.nodeReliability.assign(NodeCount(g), nodeRel);
    Answer a;
    for (auto _ : state) benchmark::DoNotOptimize(a = Compute(rq));
    if (!a.estimate) {
        state.SkipWithError("no estimate");
        return;
    }
    state.counters["estimate"] = a.estimate->estimate;
    state.counters["half_width"] = a.estimate->halfWidth;
}

void RunCurve(benchmark::State& state, const Graph& g, Measure measure, double nodeRel) {
    Request rq;
    rq.network = g;
    rq.measure = measure;
    rq.terminals = {1, static_cast<std::uint16_t>(NodeCount(g))};
    if (nodeRel < 1.0) rq.nodeReliability.assign(NodeCount(g), nodeRel);
    const std::vector<double> ps = EvenlySpaced(101);
    CurveAnswer a;
    for (auto _ : state) benchmark::DoNotOptimize(a = ComputeCurve(rq, ps));
    if (a.points.size() != ps.size()) state.SkipWithError("the curve stopped");
}

const Graph& Grid12() {
    static const Graph g = test::Grid(12, 12, 0.9);
    return g;
}

// Where the exact moment sweep of the 12 x 12 grid with failing nodes passes
// the memory, the 8 x 8 grid still compares the mean pairwise measure.
const Graph& Grid8() {
    static const Graph g = test::Grid(8, 8, 0.9);
    return g;
}

// The Topology Zoo networks shipped with the tests, links at 0.99, read
// when first run (igraph is not ready while benchmarks register).
const Graph& Zoo(const std::string& file) {
    static std::map<std::string, Graph> read;
    auto [at, fresh] = read.try_emplace(file);
    if (fresh) {
        ImportOptions options;
        options.rel = 0.99;
        at->second = ImportNetwork(std::string(ATTAINEX_BENCH_DATA) + "/" + file, options).graph;
    }
    return at->second;
}

// Each measure of the grid with perfect nodes and with nodes at 0.99, one
// run each: run(state, grid, measure, node reliability).
template <class RunOn, class Grid>
void RegisterOnGrid(const std::string& prefix, RunOn run, Grid grid) {
    for (const MeasureCase& c : Cases)
        for (const auto& [kind, r] : {std::pair{"perfect", 1.0}, std::pair{"failing", 0.99}}) {
            const Measure measure = c.measure;
            const double nodeRel = r;
            benchmark::RegisterBenchmark((prefix + "/" + c.name + "/" + kind).c_str(),
                                         [run, grid, measure, nodeRel](benchmark::State& s) {
                                             run(s, grid(), measure, nodeRel);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
}

const int Registered = [] {
    RegisterOnGrid("Grid12", Run, Grid12);
    RegisterOnGrid("Grid8", Run, Grid8);
    RegisterOnGrid("Sample12", RunSample, Grid12);
    RegisterOnGrid("Curve8", RunCurve, Grid8);
    for (const char* file : {"Abilene.graphml", "Heanet.graphml", "Nsfcnet.gml"})
        for (const MeasureCase& c : Cases)
            for (const auto& [kind, r] : {std::pair{"perfect", 1.0}, std::pair{"failing", 0.999}}) {
                const Measure measure = c.measure;
                const double nodeRel = r;
                const std::string name = file;
                benchmark::RegisterBenchmark((std::string("Zoo/") + file + "/" + c.name + "/" + kind).c_str(),
                                             [name, measure, nodeRel](benchmark::State& s) { Run(s, Zoo(name), measure, nodeRel); })
                    ->Unit(benchmark::kMillisecond);
            }
    return 0;
}();

}  // namespace
}  // namespace attainex
