// Every engine on small networks, against each other and against the
// enumeration of all edge states. The bytes give a network of at most 8 nodes
// and 12 links (isolated nodes and links of reliability exactly 0 or 1
// included), a terminal set and a threshold.
//
// Each engine must answer every measure within 1e-9 of the enumeration; with
// a threshold its bounds must hold the value, and unless the value lies within
// 1e-9 of the threshold it must decide, with the verdict [value >= threshold].

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "reliability/Engine.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

using namespace attainex;
using attainex::fuzz::Require;

namespace {

constexpr double Tolerance = 1e-9;

double LinkReliability(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return in.ConsumeIntegralInRange(1, 9) / 10.0;
    case 3: return 1.0 - std::ldexp(1.0, -in.ConsumeIntegralInRange(10, 52));
    case 4: return std::ldexp(1.0, -in.ConsumeIntegralInRange(10, 60));
    default: return in.ConsumeProbability<double>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange(2, 8);
    std::vector<std::pair<int, int>> candidates;
    for (int u = 1; u <= n; ++u)
        for (int v = u + 1; v <= n; ++v) candidates.push_back({u, v});
    const int m = in.ConsumeIntegralInRange(1, std::min<int>(12, static_cast<int>(candidates.size())));
    std::vector<test::Edge> edges;
    for (int k = 0; k < m; ++k) {
        // Draw without repetition; the list order decides the arc order.
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, candidates.size() - 1);
        auto [u, v] = candidates[at];
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
        if (in.ConsumeBool()) std::swap(u, v);
        edges.push_back({u, v, LinkReliability(in)});
    }
    const Graph g = test::MakeGraph(n, edges);
    Require(CheckGraph(g), "the decoder built an invalid network");

    massiv terminals;
    const unsigned mask = in.ConsumeIntegral<std::uint8_t>() | 1u << in.ConsumeIntegralInRange(0, n - 1);
    for (int i = 1; i <= n; ++i)
        if (mask & 1u << (i - 1)) terminals.push_back(static_cast<std::uint16_t>(i));

    const double allTerminal = test::BruteAllTerminal(g);
    const kGraph marked = test::WithTerminals(g, std::vector<int>(terminals.begin(), terminals.end()));
    const double kTerminal = test::BruteKTerminal(marked);
    const auto pairs = test::BrutePairReliabilities(g);
    const double meanPairwise = test::BruteMeanPairwise(g);

    // A threshold anywhere, or right at one of the values.
    const double exacts[] = {allTerminal, kTerminal, meanPairwise};
    double threshold = in.ConsumeProbability<double>();
    if (in.ConsumeBool()) threshold = exacts[in.ConsumeIntegralInRange(0, 2)] + in.ConsumeIntegralInRange(-2, 2) * 1e-12;

    const struct {
        Measure measure;
        double exact;
    } cases[] = {{Measure::AllTerminal, allTerminal},
                 {Measure::KTerminal, kTerminal},
                 {Measure::MeanPairwise, meanPairwise},
                 {Measure::EachPair, meanPairwise}};
    for (const auto& c : cases)
        for (const Engine engine : {Engine::Factoring, Engine::Frontier, Engine::Auto}) {
            const std::string what = std::string(NameOf(c.measure)) + " by " + std::string(NameOf(engine)) + " on " +
                                     test::Describe(marked) + ", threshold " + FormatExact(threshold);
            Request request;
            request.network = g;
            request.measure = c.measure;
            request.terminals = terminals;
            request.engine = engine;
            request.threads = 1;
            Answer a;
            try {
                a = Compute(request);
            } catch (const Error& e) {
                fuzz::Finding(what + ": " + e.what());
            }
            Require(a.value.has_value() && a.stop == StopReason::Finished, what + ": no exact value");
            Require(std::fabs(*a.value - c.exact) <= Tolerance,
                    what + ": " + FormatExact(*a.value) + " against " + FormatExact(c.exact));
            if (c.measure == Measure::EachPair) {
                Require(a.pairs.size() == static_cast<std::size_t>(n * (n - 1) / 2), what + ": pairs missing");
                for (const PairReliability& p : a.pairs)
                    Require(std::fabs(p.r - pairs[p.i][p.j]) <= Tolerance,
                            what + ": pair " + std::to_string(p.i) + "," + std::to_string(p.j));
            }

            request.threshold = threshold;
            try {
                a = Compute(request);
            } catch (const Error& e) {
                fuzz::Finding(what + " with a threshold: " + e.what());
            }
            Require(a.lower <= c.exact + Tolerance && a.upper >= c.exact - Tolerance,
                    what + ": bounds " + FormatExact(a.lower) + ".." + FormatExact(a.upper) + " miss the value");
            // Within rounding of the threshold either verdict, or none, is fair.
            if (std::fabs(c.exact - threshold) > Tolerance) {
                Require(a.decided, what + ": undecided without a limit");
                Require(a.reliable == (c.exact >= threshold), what + ": wrong verdict");
            }
        }
    return 0;
}
