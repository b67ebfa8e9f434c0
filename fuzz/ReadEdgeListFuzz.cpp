// The edge-list reader with its reliability texts. Input: the first ends, the
// second ends, the uniform reliability and the per-edge list, one per line.
//
// Either a conversion error with a clean message, or a record with one arc at
// each end of every edge, both carrying the same reliability, that is valid
// exactly when the lists name a simple network and every reliability lies in
// 0..1.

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
        ReadGraphEdgeList(g, texts[0], texts[1], texts[2], texts[3]);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return 0;
    }
    // The lists read on their own as they did inside the reader.
    const massiv p = ReadNumberList(texts[0], "first");
    const massiv q = ReadNumberList(texts[1], "second");
    Require(p.size() == q.size(), "lists of different lengths accepted");
    std::uint16_t largest = 0;
    for (auto v : p) largest = std::max(largest, v);
    for (auto v : q) largest = std::max(largest, v);
    Require(NodeCount(g) == largest, "the node count is not the largest node number");
    Require(g.FO.size() == 2 * p.size() && g.Rel.size() == g.FO.size(), "not two arcs per edge");

    bool simple = false;
    const auto listed = fuzz::EdgeSet(p, q, simple);
    bool inRange = true;
    for (double r : g.Rel) inRange = inRange && r >= 0.0 && r <= 1.0;
    Require(CheckGraph(g) == (simple && inRange), "the check disagrees with the lists");
    if (simple) {
        Require(fuzz::EdgeSet(g.KAO, g.FO) == listed, "the record holds other edges than the lists");
        // Both arcs of an edge carry the same value.
        for (std::size_t i = 1; i < g.KAO.size(); ++i)
            for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a) {
                const std::uint16_t w = g.FO[a];
                for (std::size_t b = g.KAO[w - 1]; b < g.KAO[w]; ++b)
                    if (g.FO[b] == i) Require(g.Rel[a] == g.Rel[b], "the two arcs of an edge differ");
            }
    }
    return 0;
}
