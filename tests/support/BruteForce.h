#pragma once
// The test oracle: a plain enumeration of all 2^m edge states with union-find.
// Slow and obvious on purpose; linked into the tests only. Up to about 20 edges.

#include <string>
#include <vector>

#include "model/TypesUnit.h"

namespace attainex::test {

struct Edge {
    int u;
    int v;
    double p;
};

// The edges of a network, each once (u < v), in the order of the arcs of u.
std::vector<Edge> EdgesOf(const Graph& g);
std::vector<Edge> EdgesOf(const kGraph& g);

// Probability that all nodes are connected (1 for fewer than two nodes).
double BruteAllTerminal(const Graph& g);

// Probability that all nodes with Term = 1 are connected (1 for fewer than two terminals).
double BruteKTerminal(const kGraph& g);

// Mean over all unordered pairs of distinct nodes of the probability that they are connected.
double BruteMeanPairwise(const Graph& g);

// r[i][j] (1-based, i < j): the probability that nodes i and j are connected.
std::vector<std::vector<double>> BrutePairReliabilities(const Graph& g);

}  // namespace attainex::test
