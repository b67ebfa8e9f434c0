// The validity check against a literal reading of its ten rules, and the
// fault it names against the check, on records
// decoded from the bytes: small node numbers and offsets so that near-valid
// networks are common, reliabilities that sit on and just off the bounds, and
// NaN.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "model/GraphWork.h"

using namespace attainex;

namespace {

// The rules in their order, each as plainly as it is stated; quadratic on purpose.
bool LiteralCheck(const Graph& g) {
    const massiv& kao = g.KAO;
    const massiv& fo = g.FO;
    if (kao.size() < 2 || fo.size() < 2 || g.Rel.size() < 2) return false;   // 1
    if (kao[0] != 0) return false;                                            // 2
    const std::size_t n = kao.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        if (kao[i] < kao[i - 1]) return false;                                // 3
    if (fo.size() != kao[n]) return false;                                    // 4
    for (auto v : fo)
        if (v < 1 || v > n) return false;                                     // 5
    for (std::size_t j = 1; j <= n; ++j)                                      // 6
        for (std::size_t a = kao[j - 1]; a < kao[j]; ++a) {
            const std::size_t v = fo[a];
            if (v == j) return false;
            bool reverse = false;
            for (std::size_t b = kao[v - 1]; b < kao[v]; ++b) reverse = reverse || fo[b] == j;
            if (!reverse) return false;
        }
    std::vector<bool> mark(n + 1, false);                                     // 7
    for (std::size_t j = 1; j <= n; ++j) {
        for (std::size_t a = kao[j - 1]; a < kao[j]; ++a) {
            if (mark[fo[a]]) return false;
            mark[fo[a]] = true;
        }
        for (std::size_t a = kao[j - 1]; a < kao[j]; ++a) mark[fo[a]] = false;
    }
    if (g.Rel.size() != kao[n]) return false;                                 // 8
    for (double r : g.Rel)
        if (!(r >= 0.0 && r <= 1.0)) return false;                            // 9
    for (std::size_t j = 1; j <= n; ++j)                                      // 10
        for (std::size_t a = kao[j - 1]; a < kao[j]; ++a) {
            const std::size_t v = fo[a];
            for (std::size_t b = kao[v - 1]; b < kao[v]; ++b)
                if (fo[b] == j && g.Rel[b] != g.Rel[a]) return false;
        }
    return true;
}

double Reliability(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return 1.0000001;
    case 3: return -0.0000001;
    case 4: return std::numeric_limits<double>::quiet_NaN();
    case 5: return -0.0;
    case 6: return in.ConsumeFloatingPoint<double>();
    default: return in.ConsumeProbability<double>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Graph g;
    // Mostly a well-formed start: offsets from degrees, ends within the nodes.
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 12);
    const bool wild = in.ConsumeBool();
    g.KAO.push_back(wild ? in.ConsumeIntegral<std::uint16_t>() : 0);
    for (std::size_t i = 1; i <= n; ++i)
        g.KAO.push_back(wild ? in.ConsumeIntegral<std::uint16_t>()
                             : static_cast<std::uint16_t>(g.KAO.back() + in.ConsumeIntegralInRange(0, 4)));
    std::size_t arcs = g.KAO.empty() ? 0 : g.KAO.back();
    if (arcs > 64 || in.ConsumeIntegralInRange(0, 15) == 0) arcs = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    for (std::size_t a = 0; a < arcs; ++a)
        g.FO.push_back(in.ConsumeIntegralInRange<std::uint16_t>(0, static_cast<std::uint16_t>(n + 1)));
    // Mostly one value for an arc and its reverse, as a reader would give.
    const double uniform = Reliability(in);
    std::size_t rels = arcs;
    if (in.ConsumeIntegralInRange(0, 15) == 0) rels = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    g.Rel.assign(rels, uniform);
    while (in.remaining_bytes() > 0 && !g.Rel.empty()) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, g.Rel.size() - 1);
        g.Rel[at] = Reliability(in);
    }
    const Graph before = g;
    const bool valid = CheckGraph(g);
    fuzz::Require(valid == LiteralCheck(g), valid ? "the check accepts a network the rules refuse"
                                                  : "the check refuses a network the rules accept");
    const std::string fault = GraphFault(g);
    fuzz::Require(fault.empty() == valid, "the fault disagrees with the check: " + fault);
    fuzz::Require(fuzz::IsUtf8(fault), "a fault that is not UTF-8");
    fuzz::Require(g.KAO == before.KAO && g.FO == before.FO && g.Rel.size() == before.Rel.size(),
                  "the check changed the network");
    return 0;
}
