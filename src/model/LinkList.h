#pragma once
// A network as a plain list of links with 32-bit ends: the form of a network
// past the records' limits (65535 nodes, 65535 arcs), which the sweeps of the
// all-terminal, k-terminal and mean pairwise measures take as it is.
//
// Nodes count from 0 here, as in every list of links the sweeps take; the
// texts and answers number them from 1, as everywhere else. A link list is
// simple when no two links join the same two nodes and no link joins a node
// to itself; the importers give nothing else.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/TypesUnit.h"

namespace attainex {

struct Link {
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    double p = 0.0;
    bool operator==(const Link&) const = default;
};

struct LinkList {
    std::size_t nodeCount = 0;
    std::vector<Link> links;
    bool operator==(const LinkList&) const = default;
};

// The most nodes a link list holds: node numbers are 32-bit.
constexpr std::size_t MaxListNodes = 0xFFFFFFFEu;

// True when the network fits the records: at most MaxNodes nodes and MaxArcs arcs.
inline bool FitsRecords(std::size_t nodeCount, std::size_t linkCount) {
    return nodeCount <= MaxNodes && 2 * linkCount <= MaxArcs;
}
inline bool FitsRecords(const LinkList& g) { return FitsRecords(g.nodeCount, g.links.size()); }

// The links of a record, each once, in the order of its arcs (by the smaller
// end, then by the arc), as GraphToEdgeList numbers them.
inline LinkList ToLinkList(const Graph& g) {
    LinkList out;
    out.nodeCount = NodeCount(g);
    for (std::size_t i = 1; i <= out.nodeCount; ++i)
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a])
                out.links.push_back({static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(g.FO[a] - 1u), g.Rel[a]});
    return out;
}

}  // namespace attainex
