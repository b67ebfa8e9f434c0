// Speed of the layout of a drawing, on backbone-like networks of growing size.
// A network of a few thousand nodes must be laid out well within a second.

#include <benchmark/benchmark.h>

#include <cmath>

#include "graphops/Layout.h"
#include "model/TypesUnit.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

// About three links per node, as in real backbones.
Graph Backbone(int nodes) { return test::Geometric(11, nodes, std::sqrt(3.0 / (3.14159 * nodes))); }

void BM_LayoutBackbone(benchmark::State& state) {
    const Graph g = Backbone(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LayoutNetwork(g));
    state.counters["nodes"] = static_cast<double>(NodeCount(g));
    state.counters["links"] = static_cast<double>(g.FO.size() / 2);
}
BENCHMARK(BM_LayoutBackbone)->Arg(100)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace attainex
