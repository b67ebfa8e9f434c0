#pragma once
// Networks for tests and benchmarks, built directly as records (independent of
// the text readers under test).

#include <random>
#include <string>
#include <vector>

#include "model/TypesUnit.h"
#include "support/BruteForce.h"

namespace attainex::test {

// n nodes; node i lists its edges in the order given (as u or as v).
Graph MakeGraph(int n, const std::vector<Edge>& edges);
kGraph MakeKGraph(int n, const std::vector<Edge>& edges, const std::vector<int>& terminals);

// The window's default network: edges {1,4}, {1,5}, {2,4}, {3,4}, {4,5}, in the
// arc order of the texts "0,2,3,4,8,10" / "4,5,4,4,1,2,3,5,1,4".
Graph DefaultNetwork(double p = 0.9);

Graph Complete(int n, double p);
Graph Cycle(int n, double p);
Graph Path(int n, double p);
// rows x cols grid, nodes numbered row by row, edges listed row by row
// (each node's right edge, then its down edge).
Graph Grid(int rows, int cols, double p);
// Two paths of `rungs` nodes joined by a rung at every position.
Graph Ladder(int rungs, double p);
Graph CompleteBipartite(int a, int b, double p);

// A random connected simple network of n nodes and m edges (n - 1 <= m <= n(n-1)/2),
// node numbers shuffled, reliabilities uniform in [lo, hi]; with zeroOne, about
// one edge in six gets exactly 0 or 1.
Graph RandomConnected(std::mt19937& rng, int n, int m, double lo = 0.05, double hi = 0.95,
                      bool zeroOne = false);

// Nodes uniform in the unit square, linked when closer than `radius`; the
// largest component is kept, renumbered in the old order. Link reliabilities
// are uniform in [0.9, 0.99]. The backbone-like networks of the benchmarks.
Graph Geometric(unsigned seed, int nodes, double radius);

// Marks the given terminals on g.
kGraph WithTerminals(const Graph& g, const std::vector<int>& terminals);

// `count` distinct random terminals of g.
kGraph RandomTerminals(std::mt19937& rng, const Graph& g, int count);

// "n=5: 1-4 0.9, 1-5 0.9, ..." for SCOPED_TRACE.
std::string Describe(const Graph& g);
std::string Describe(const kGraph& g);

}  // namespace attainex::test
