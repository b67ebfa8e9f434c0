// The conversions between the two forms. Input: two texts, one per line,
// taken once as an edge list and once as KAO and FO texts.
//
// Either a conversion error with a clean message, or texts that read back; a
// simple edge list becomes a valid KAO/FO network with the same edges, and a
// valid KAO/FO network becomes an edge list of the same edges (trailing nodes
// without edges are the one thing the edge-list form cannot hold).

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "model/GraphWork.h"

using namespace attainex;
using attainex::fuzz::Require;

namespace {

void FromEdgeList(std::string first, std::string second) {
    bool simple = false;
    std::vector<std::pair<int, int>> listed;
    try {
        listed = fuzz::EdgeSet(ReadNumberList(first, "first"), ReadNumberList(second, "second"), simple);
        EdgeListToKAOFO(first, second);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return;
    }
    Graph g;
    ReadGraphKAOFO(g, first, second, "0,5", "");
    if (!simple) return;
    Require(CheckGraph(g), "a simple edge list converts to an invalid network");
    Require(fuzz::EdgeSet(g.KAO, g.FO) == listed, "the conversion changed the edges");
    int largest = 0;
    for (const auto& [u, v] : listed) largest = std::max(largest, v);
    Require(NodeCount(g) == static_cast<std::size_t>(largest), "the node count is not the largest node number");
}

void FromKAOFO(std::string kao, std::string fo) {
    Graph g;
    try {
        ReadGraphKAOFO(g, kao, fo, "0,5", "");
        KAOFOToEdgeList(kao, fo);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return;
    }
    Require(ListEntryCount(kao) == ListEntryCount(fo), "edge lists of different lengths");
    Graph back;
    ReadGraphEdgeList(back, kao, fo, "0,5", "");
    if (!CheckGraph(g)) return;
    Require(CheckGraph(back), "a valid network converts to an invalid edge list");
    Require(fuzz::EdgeSet(back.KAO, back.FO) == fuzz::EdgeSet(g.KAO, g.FO), "the conversion changed the edges");
    // And back again: the same edges in the KAO/FO form.
    EdgeListToKAOFO(kao, fo);
    Graph again;
    ReadGraphKAOFO(again, kao, fo, "0,5", "");
    Require(CheckGraph(again) && fuzz::EdgeSet(again.KAO, again.FO) == fuzz::EdgeSet(g.KAO, g.FO),
            "the round trip changed the network");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = fuzz::SplitTexts(data, size, 2);
    FromEdgeList(std::string(texts[0]), std::string(texts[1]));
    FromKAOFO(std::string(texts[0]), std::string(texts[1]));
    return 0;
}
