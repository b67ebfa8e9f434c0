#pragma once
// Which links matter. For a measure M of the network (all-terminal, k-terminal
// or mean pairwise connectivity) and every link e with reliability p_e:
//  - the Birnbaum importance dM/dp_e = M(e always works) - M(e always fails);
//  - the improvement potential M(e always works) - M = (1 - p_e) dM/dp_e,
//    since M is linear in each p_e.
// Each block of the network is swept once forward, keeping its layers, and
// once backward, which gives every link of the block at once; the blocks are
// put together by the product rule (reliability) or through the weights of
// what hangs off each node (mean pairwise). No series, parallel or pendant
// step removes a link, so every link gets its exact value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/TypesUnit.h"
#include "reliability/frontier/Types.h"

namespace attainex {

struct LinkImportance {
    std::uint16_t u = 0;  // the link's ends (nodes from 1), u < v
    std::uint16_t v = 0;
    double p = 0.0;       // its reliability
    double birnbaum = 0.0;
    double improvement = 0.0;
    // An estimate's confidence interval on birnbaum (exact: both equal it).
    double birnbaumLow = 0.0;
    double birnbaumHigh = 0.0;
};

// A node's importance: what its reliability r is worth to the measure, as a
// link's is.
struct NodeImportance {
    std::uint16_t node = 0;  // from 1
    double r = 1.0;
    double birnbaum = 0.0;
    double improvement = 0.0;  // (1 - r) birnbaum
    // An estimate's confidence interval on birnbaum (exact: both equal it).
    double birnbaumLow = 0.0;
    double birnbaumHigh = 0.0;
};

struct ImportanceResult : RunAccount {
    double value = 0.0;  // the measure itself
    // Every link, numbered as the edge-list form of the network numbers them
    // (KAOFOToEdgeArrays); empty when the computation stopped early.
    std::vector<LinkImportance> links;
    bool exact = true;
};

// The importance of every link for the probability that all nodes of g are joined.
ImportanceResult AllTerminalImportance(const Graph& g, const FrontierOptions& options = {});

// The same for the probability that all terminals of g (Term[i] == 1) are joined.
ImportanceResult KTerminalImportance(const kGraph& g, const FrontierOptions& options = {});

// The same for the mean pairwise connectivity; throws Error for fewer than two nodes.
ImportanceResult MeanPairwiseImportance(const Graph& g, const FrontierOptions& options = {});

}  // namespace attainex
