#pragma once
// A network prepared for the frontier sweeps of one measure: reduced where the
// measure allows it, cut into blocks, and each block's links ordered for the
// sweep. A request prepares its network once; the engine's choice reads the
// plan's width and the run sweeps its tasks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/LinkList.h"
#include "model/TypesUnit.h"
#include "reliability/frontier/Blocks.h"
#include "reliability/frontier/Steps.h"

namespace attainex::frontier {

struct Plan {
    SweepMeasure measure = SweepMeasure::AllTerminal;
    std::size_t nodeCount = 0;
    // The tasks to sweep, one per block. All-terminal and k-terminal: the
    // reliability is factor times the product of their values, and logFactor
    // the logarithm of factor, summed so that 1 - factor keeps its digits
    // (-inf when factor is 0). Pairwise: tasks[taskOf[b]] sweeps
    // tree.blocks[b], and a bridge has none (taskOf[b] is NoNode).
    std::vector<SweepTask> tasks;
    std::vector<std::uint32_t> taskOf;
    double factor = 1.0;
    double logFactor = 0.0;
    // Residual: the value is factor times the product plus this (the
    // histories in which one node without links is the only one working).
    double shift = 0.0;
    BlockTree tree;
    // An unreduced plan (PlanUnreduced): the links of the network, and the
    // reliability of every needed bridge, whose product is `factor`. The
    // links of neither a task nor a bridge do not matter to the measure.
    std::size_t linkCount = 0;
    std::vector<double> bridges;
    // Pairwise and residual with nodes that may fail: each node's chance of
    // working; empty otherwise.
    std::vector<double> nodeRel;
    // Residual: the tree of blocks of the nodes with links, in `tree`, each
    // block swept with its parent node working (tasks[taskOf[b]]; the root
    // block as it is) and without it (tasks[restOf[b]]); a bridge has
    // neither (NoNode). `whole` is the network of the nodes with links
    // (node i at its place among them), unordered, for the draws.
    std::vector<std::uint32_t> restOf;
    SweepTask whole;

    void SetZero();
    // The widest task's frontier; 0 when nothing is left to sweep.
    std::size_t Width() const;
};

// The sound preprocessing of the all-terminal measure: every block is needed,
// and the series-parallel reduction shrinks each one.
Plan PlanAllTerminal(const Graph& g);
// The same for the k-terminal measure, with every block the terminals need
// as a task of its own; factor 0 settles it (terminals apart). Fewer than
// two terminals leave nothing to sweep.
Plan PlanKTerminal(const kGraph& g);
// The same two for a link list of any size: a needed bridge is a factor, a
// needed block that fits the records takes the reductions above, a larger
// one is swept as it is. terminal: one mark per node (from 0), 1 for a terminal.
Plan PlanAllTerminal(const LinkList& g);
Plan PlanKTerminal(const LinkList& g, const std::vector<char>& terminal);
// The all-terminal (terminal empty) or k-terminal plan of g without the
// reductions, which change the links' reliabilities: every needed block is
// swept as it is, for the exact counts (reliability/Exact.h).
Plan PlanUnreduced(const LinkList& g, const std::vector<char>& terminal);
// Nodes that may fail: nodeRel holds each node's chance of working (node i
// of the records at i - 1), some of them below 1.
//  - All-terminal: every node must work, so the plan above times the
//    product of the chances.
//  - K-terminal: a task per block the terminals need, as without failing
//    nodes; the terminals and the cut nodes with terminals beyond them must
//    work (a factor) and work in the tasks, whose other nodes are decided in
//    the sweep; a node no terminal needs with two links is merged in
//    series, the records' reductions, which know no failing nodes, aside.
//  - Pairwise: the tree of blocks, as without failing nodes; each block's
//    task decides its nodes, the cut nodes included.
//  - Residual: the working nodes, at least one, joined into one network:
//    those without links are a factor and a shift; those with links are
//    split into their blocks (ResidualByBlocks in Compose.cpp).
Plan PlanAllTerminal(const Graph& g, const std::vector<double>& nodeRel);
Plan PlanKTerminal(const kGraph& g, const std::vector<double>& nodeRel);
Plan PlanPairwise(const Graph& g, const std::vector<double>& nodeRel);
Plan PlanResidual(const Graph& g, const std::vector<double>& nodeRel);
// The residual measure's nodes without links (linked[v] == 0), in closed
// form: the value is allFail times the measure of the nodes with links (all
// those without fail) plus shift (one of them works, and nothing else).
struct AloneNodes {
    double allFail = 1.0;
    double shift = 0.0;
};
AloneNodes ResidualAlone(const std::vector<double>& nodeRel, const std::vector<char>& linked);

// The tree of blocks of the pairwise measures, which reductions would not
// keep; nothing for fewer than two nodes.
// A bridge (a block of two nodes) gets no task: its pair is counted in
// closed form.
Plan PlanPairwise(const Graph& g);
// The same for a link list of any size.
Plan PlanPairwise(const LinkList& g);

}  // namespace attainex::frontier
