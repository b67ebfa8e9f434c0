// The exact sweep in integers: the reliability polynomial of grids, the
// fraction of the 14 x 14 grid beside the double sweep, and the counts of
// connected spanning subgraphs of n x n grids, checked against the
// published terms where there are some.

#include <benchmark/benchmark.h>

#include <string>

#include "model/LinkList.h"
#include "reliability/Exact.h"
#include "reliability/frontier/Compose.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

void BM_GridPolynomial(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const LinkList g = ToLinkList(test::Grid(n, n, 0.9));
    PolynomialCounts r;
    for (auto _ : state) r = ReliabilityPolynomial(g, {}, {});
    state.counters["links"] = static_cast<double>(g.links.size());
    state.counters["finished"] = r.finished ? 1.0 : 0.0;
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
}
// The targets: 10 x 10 within a minute, 12 x 12 within ten.
BENCHMARK(BM_GridPolynomial)->Arg(6)->Arg(8)->Arg(10)->Arg(12)->Unit(benchmark::kSecond)->Iterations(1);

void BM_GridFraction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const LinkList g = ToLinkList(test::Grid(n, n, 0.9));
    ExactFraction r;
    for (auto _ : state) r = ExactReliability(g, {}, {});
    state.counters["finished"] = r.finished ? 1.0 : 0.0;
}
void BM_GridDouble(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Graph g = test::Grid(n, n, 0.9);
    FrontierResult r;
    for (auto _ : state) r = FrontierAllTerminal(g);
    state.counters["exact"] = r.exact ? 1.0 : 0.0;
}
// The fraction within ten times the double sweep's time.
BENCHMARK(BM_GridFraction)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridDouble)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond)->Iterations(3);

// Connected spanning subgraphs of the n x n grid (the main diagonal of the
// table of P_m x P_n grids, A359993).
const char* const Published[] = {
    "1", "5", "431", "555195", "10286937043", "2692324030864335", "9852929684161379901975",
    "501079193080617800221189943995", "352690403996687922642590703716802346343",
    "3426297680513758764075706102615040790667832304415",
    "458508006189588425325361635000918336126387961057365005349963",
};

void BM_GridCount(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const LinkList g = ToLinkList(test::Grid(n, n, 0.5));
    PolynomialCounts r;
    for (auto _ : state) r = ReliabilityPolynomial(g, {}, {}, true);
    if (n <= 11 && r.count != Published[n - 1]) state.SkipWithError(("not the published term: " + r.count).c_str());
    state.counters["peak_states"] = static_cast<double>(r.peakStates);
}
BENCHMARK(BM_GridCount)->DenseRange(9, 14)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace attainex
