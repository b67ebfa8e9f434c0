#include "reliability/frontier/Plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "reliability/frontier/Order.h"

namespace attainex::frontier {
namespace {

// ---------------------------------------------------------------------------
// From records to sweep tasks.

// The sweep task of g, its links carrying the unreliabilities of its arcs.
template <class Net>
SweepTask TaskOfNet(const Net& g, const massiv2& unrel) {
    std::vector<SweepEdge> edges;
    std::vector<std::size_t> arcOf;
    const std::size_t n = NodeCount(g);
    // The order depends on the ends alone: each link's arc rides along in p
    // and is swapped back for its reliability afterwards.
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) {
                edges.push_back({static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(g.FO[a] - 1),
                                 static_cast<double>(arcOf.size())});
                arcOf.push_back(a);
            }
    std::vector<char> terminal;
    if constexpr (requires { g.Term; }) {
        terminal.assign(n, 0);
        for (std::size_t i = 1; i <= n; ++i) terminal[i - 1] = g.Term[i] == 1;
    }
    SweepTask task = TaskOf(n, std::move(edges), std::move(terminal));
    task.unrel.reserve(task.edges.size());
    for (SweepEdge& e : task.edges) {
        const std::size_t a = arcOf[static_cast<std::size_t>(e.p)];
        e.p = g.Rel[a];
        task.unrel.push_back(unrel[a]);
    }
    return task;
}

}  // namespace

// The sound preprocessing of the k-terminal measure, with every block the
// terminals need as a task of its own; factor 0 settles it (terminals apart).
Plan PlanKTerminal(const kGraph& g) {
    Plan plan;
    plan.measure = SweepMeasure::KTerminal;
    plan.nodeCount = NodeCount(g);
    if (TerminalCount(g) < 2) return plan;
    kGraph work = g;
    if (!TerminalsConnected(work)) {
        plan.SetZero();
        return plan;
    }
    RemovePendant(work, plan.factor, &plan.logFactor);
    if (TerminalCount(work) < 2) return plan;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (kGraph& block : ExtractBlocks(work, labels)) {
        // A needed block with one terminal is one the terminals pass through
        // nowhere else; it joins nothing and contributes 1.
        if (TerminalCount(block) < 2) continue;
        double f = 1.0;
        ReduceKGraphCarrying(block, f, plan.logFactor, unrel);
        plan.factor *= f;
        if (TerminalCount(block) < 2 || plan.factor == 0.0) continue;
        plan.tasks.push_back(TaskOfNet(block, unrel));
    }
    return plan;
}

// The same for the all-terminal measure: every block is needed, and the
// series-parallel reduction of the all-terminal measure shrinks each one.
Plan PlanAllTerminal(const Graph& g) {
    Plan plan;
    plan.measure = SweepMeasure::AllTerminal;
    plan.nodeCount = NodeCount(g);
    if (NodeCount(g) < 2) return plan;
    if (!IsConnected(g)) {
        plan.SetZero();
        return plan;
    }
    kGraph work = WithoutTerminals(g);
    std::fill(work.Term.begin() + 1, work.Term.end(), 1);
    RemovePendant(work, plan.factor, &plan.logFactor);
    if (NodeCount(work) < 2) return plan;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (const kGraph& block : ExtractBlocks(work, labels)) {
        double f = 1.0;
        Graph reduced;
        ReduceGraphCarrying(WithoutMarks(block), f, plan.logFactor, reduced, unrel);
        plan.factor *= f;
        if (NodeCount(reduced) < 2 || plan.factor == 0.0) continue;
        plan.tasks.push_back(TaskOfNet(reduced, unrel));
    }
    return plan;
}

void Plan::SetZero() {
    factor = 0.0;
    logFactor = -std::numeric_limits<double>::infinity();
}

std::size_t Plan::Width() const {
    std::size_t width = 0;
    for (const SweepTask& t : tasks) width = std::max(width, t.width);
    return width;
}

Plan PlanPairwise(const Graph& g) {
    Plan plan;
    plan.measure = SweepMeasure::Pairwise;
    plan.nodeCount = NodeCount(g);
    if (plan.nodeCount < 2) return plan;
    plan.tree = SplitIntoSweepBlocks(g);
    for (const SweepBlock& block : plan.tree.blocks) plan.tasks.push_back(TaskOf(block.nodes.size(), block.edges));
    return plan;
}

}  // namespace attainex::frontier
