// The KAO/FO reader with its reliability texts. Input: the KAO text, the FO
// text, the uniform reliability and the per-edge list, one per line.
//
// Either a conversion error with a clean message, or a record that keeps its
// shape (Rel parallel to FO, or cut to one entry by a per-edge number that
// names no arc) and whose texts read back as the same record.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "model/GraphWork.h"

using namespace attainex;
using attainex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = fuzz::SplitTexts(data, size, 4);
    Graph g;
    try {
        ReadGraphKAOFO(g, texts[0], texts[1], texts[2], texts[3]);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return 0;
    }
    Require(g.KAO.size() <= MaxNodes + 1 && g.FO.size() <= MaxArcs, "a record larger than the limits");
    Require(g.Rel.size() == g.FO.size() || (texts[3].find(';') != std::string_view::npos && g.Rel.size() <= 1),
            "Rel is neither parallel to FO nor cut by a per-edge number");
    if (texts[3].empty()) Require(g.Rel.size() == g.FO.size(), "Rel cut without a per-edge list");

    const NetworkTexts written = GraphToKAOFO(g);
    Graph again;
    ReadGraphKAOFO(again, written.first, written.second, "0,5", "");
    Require(again.KAO == g.KAO && again.FO == g.FO, "the written texts read as another record");

    // The fault names the per-edge pair that cut Rel, and is empty exactly for a valid network.
    const std::string fault = GraphFault(g, texts[3]);
    Require(fault.empty() == CheckGraph(g), "the fault disagrees with the check: " + fault);
    if (g.Rel.size() == 1 && g.FO.size() > 1)
        Require(fault.starts_with("Per-edge reliability list, pair "), "a cut Rel without its pair: " + fault);
    if (CheckGraph(g)) {
        for (double r : g.Rel) Require(r >= 0.0 && r <= 1.0, "a valid network with a reliability outside 0..1");
        Require(CheckGraph(Graph{g.KAO, g.FO, massiv2(g.FO.size(), 0.5)}),
                "a valid network turns invalid under a uniform reliability");
    }
    return 0;
}
