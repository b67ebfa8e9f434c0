#pragma once
// Transformations of networks with and without terminal marks: the
// connectivity test, the series-parallel reduction, and the deletion and
// contraction of factoring. The Graph routines and their kGraph twins share one
// body each (graphops/detail/). Every routine keeps a simple network simple, and
// the numbering of nodes and the order of arcs in its result are part of its
// contract: the factoring takes its next edge from the last arc.

#include <cstddef>
#include <cstdint>

#include "model/TypesUnit.h"

namespace attainex {

// True when every node is reached from node 1; also true for a network with no nodes.
bool IsConnected(const Graph& g);

// The connected component of every node: label[i] for node i = 1..n, the
// components numbered 1, 2, ... in the order of their lowest node; label[0] is 0.
massiv ComponentLabels(const Graph& g);

// True when g stays connected without its edge u-v: the answer IsConnected
// would give on the network with that edge deleted, without building it.
bool IsConnectedWithout(const Graph& g, std::uint16_t u, std::uint16_t v);

// Index of the last arc of node a whose far end is b, or length(FO) when none.
std::size_t ArcIndex(const Graph& g, std::uint16_t a, std::uint16_t b);
std::size_t ArcIndex(const kGraph& g, std::uint16_t a, std::uint16_t b);

// Series-parallel reduction for the all-terminal measure. Multiplies f by the
// factor F of the reductions made (the caller sets f = 1 first), so that
// R(g) = F * R(reduced). Two edges of reliability 0 at a node of degree two
// give F = 0 and a clean result, never 0/0.
void ReduceGraph(const Graph& g, double& f, Graph& reduced);

// The same reduction for callers that keep a buffer per depth: returns false,
// leaving `reduced` as it was, when nothing could be reduced (g is then its own
// reduced network). g and reduced must be different records.
bool ReduceGraphInto(const Graph& g, double& f, Graph& reduced);

// Reduction for the k-terminal measure, in place: up to two pendant nodes, then
// series-parallel steps on eligible nodes of degree two. Sets f, so that
// R_K(g before) = f * R_K(g after). Needs a connected network that does not
// have exactly one terminal.
void ReduceKGraph(kGraph& g, double& f);

// The same reductions for callers that need 1 - R to its full relative
// precision when R is close to 1 (the frontier sweep). The arcs of g count as
// exact, with unreliability 1 - p; a link that a series or parallel step makes
// takes its unreliability from those of its parts, never as 1 - p. `unrel`
// receives the unreliability of every arc of the result, and logF is
// increased by the natural logarithm of the factor, summed over the single
// reductions from the chances that they fail, so that -expm1(logF) keeps the
// digits of 1 - F. f as in ReduceGraph and ReduceKGraph.
void ReduceGraphCarrying(const Graph& g, double& f, double& logF, Graph& reduced, massiv2& unrel);
void ReduceKGraphCarrying(kGraph& g, double& f, double& logF, massiv2& unrel);

// g without the edge u-v, same nodes. When u and v are not joined, result keeps
// what it held (the kGraph twin still copies Term).
void DeleteEdge(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& result);
void DeleteEdgeK(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& result);

// g with node v merged into node u (u < v, u and v joined): n - 1 nodes,
// parallel edges merged at once. The merged node is a terminal when u or v was.
void ContractEdge(const Graph& g, std::uint16_t u, std::uint16_t v, Graph& result);
void ContractEdgeK(const kGraph& g, std::uint16_t u, std::uint16_t v, kGraph& result);

}  // namespace attainex
