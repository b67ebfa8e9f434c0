#pragma once
// The network records shared by every computation.
//
// A network of n nodes (numbered 1..n) is stored in successor-array form:
// KAO has n + 1 entries, KAO[0] = 0, and the arcs of node i are the positions
// KAO[i - 1] .. KAO[i] - 1 of FO (far end) and Rel (reliability). Every
// undirected edge is two arcs, one at each end, with the same reliability.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace attainex {

using massiv = std::vector<std::uint16_t>;  // node numbers, arc offsets, marks, labels
using massiv2 = std::vector<double>;        // reliabilities, parallel to FO

// Node numbers, offsets and counts are 16-bit: at most 65535 nodes and arcs.
constexpr std::size_t MaxNodes = 65535;
constexpr std::size_t MaxArcs = 65535;

struct Graph {
    massiv KAO;
    massiv FO;
    massiv2 Rel;
    bool operator==(const Graph&) const = default;
};

// A Graph with terminal marks: Term has n + 1 entries, Term[i] = 1 marks node i,
// Term[0] belongs to no node.
struct kGraph {
    massiv KAO;
    massiv FO;
    massiv2 Rel;
    massiv Term;
    bool operator==(const kGraph&) const = default;
};

// Number of nodes: length(KAO) - 1, and 0 for an empty KAO.
template <class Net>
inline std::size_t NodeCount(const Net& g) {
    return g.KAO.empty() ? 0 : g.KAO.size() - 1;
}

// Far ends of the arcs of node i (nodes count from 1): a view, no copy.
template <class Net>
inline std::span<const std::uint16_t> Neighbours(const Net& g, std::uint16_t i) {
    return std::span<const std::uint16_t>(g.FO).subspan(g.KAO[i - 1], g.KAO[i] - g.KAO[i - 1]);
}

// The same network with every terminal mark cleared.
inline kGraph WithoutTerminals(const Graph& g) {
    return kGraph{g.KAO, g.FO, g.Rel, massiv(g.KAO.size(), 0)};
}

inline Graph WithoutMarks(const kGraph& g) { return Graph{g.KAO, g.FO, g.Rel}; }

}  // namespace attainex
