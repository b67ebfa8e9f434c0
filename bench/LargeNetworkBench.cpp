// Networks past the records, as link lists: reading a million-line edge list,
// the exact mean pairwise connectivity of a path and of a random tree of a
// million nodes (a million bridges, each counted in closed form), and the
// plans of a 100,000-node infrastructure-like network.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "generate/InfrastructureNetwork.h"
#include "io/NetworkImport.h"
#include "model/LinkList.h"
#include "reliability/frontier/Compose.h"

namespace attainex {
namespace {

LinkList Path(std::size_t n) {
    LinkList g;
    g.nodeCount = n;
    for (std::size_t i = 0; i + 1 < n; ++i)
        g.links.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1), 0.999999});
    return g;
}

// Each node after the first hangs from a random earlier one.
LinkList RandomTree(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    LinkList g;
    g.nodeCount = n;
    for (std::size_t v = 1; v < n; ++v)
        g.links.push_back({static_cast<std::uint32_t>(rng() % v), static_cast<std::uint32_t>(v), 0.999999});
    return g;
}

void RunMeanPairwise(benchmark::State& state, const LinkList& g) {
    double value = 0.0;
    for (auto _ : state) {
        value = ExactValue(SweepPlan(PreparePairwise(g), {}));
        benchmark::DoNotOptimize(value);
    }
    state.counters["value"] = value;
}

void BM_PathMeanPairwise(benchmark::State& state) {
    RunMeanPairwise(state, Path(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PathMeanPairwise)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TreeMeanPairwise(benchmark::State& state) {
    RunMeanPairwise(state, RandomTree(static_cast<std::size_t>(state.range(0)), 5));
}
BENCHMARK(BM_TreeMeanPairwise)->Arg(1000000)->Unit(benchmark::kMillisecond);

// "u v p" lines of a random tree, read as a link list.
void BM_ReadEdgeList(benchmark::State& state) {
    const LinkList tree = RandomTree(static_cast<std::size_t>(state.range(0)), 9);
    std::string text;
    for (const Link& l : tree.links) text += std::to_string(l.u + 1) + " " + std::to_string(l.v + 1) + " 0.999\n";
    ImportOptions options;
    options.beyondRecords = true;
    for (auto _ : state) {
        const ImportedNetwork net = ImportNetworkText(text, "bench", "", options);
        benchmark::DoNotOptimize(net.large);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadEdgeList)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The plans of the three measures: tree of blocks, bridges, reductions.
void BM_InfrastructurePlans(benchmark::State& state) {
    InfrastructureShape shape;
    shape.nodes = static_cast<std::size_t>(state.range(0));
    const LinkList g = GenerateInfrastructureList(shape, 20261217);
    std::vector<char> terminals(g.nodeCount, 0);
    terminals[0] = terminals[g.nodeCount / 2] = terminals[g.nodeCount - 1] = 1;
    std::size_t width = 0;
    for (auto _ : state) {
        width = PlanWidth(PrepareAllTerminal(g));
        width = std::max(width, PlanWidth(PrepareKTerminal(g, terminals)));
        width = std::max(width, PlanWidth(PreparePairwise(g)));
    }
    state.counters["width"] = static_cast<double>(width);
}
BENCHMARK(BM_InfrastructurePlans)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace attainex
