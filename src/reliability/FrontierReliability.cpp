#include "reliability/FrontierReliability.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/FrontierBlocks.h"
#include "reliability/FrontierOrder.h"
#include "reliability/FrontierPairs.h"
#include "reliability/FrontierSweep.h"
#include "reliability/FrontierSweeps.h"

namespace attainex {
namespace {

using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::SweepTask;
using frontier::TaskBounds;

// ---------------------------------------------------------------------------
// One task's sweep: here, or where the options hand it.

template <SweepMeasure M>
TaskBounds Sweep(const SweepTask& task, SweepControl& control, const FrontierOptions& options,
                 const std::vector<double>& weight = {}) {
    // Without links no two nodes are joined: no pair, and (callers settle fewer
    // than two terminals first) no connected terminal set.
    if (task.edges.empty()) return TaskBounds{0.0, 0.0, true, true, 1.0};
    frontier::CheckWidth(task);
    if (options.taskSweep) return options.taskSweep(task, M, weight, control, options);
    return frontier::SweepWith<M>(task, weight, control, options, [&]<std::size_t N>() {
        return frontier::LocalPlacement<N>(control, options.threads);
    });
}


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
    SweepTask task = frontier::TaskOf(n, std::move(edges), std::move(terminal));
    task.unrel.reserve(task.edges.size());
    for (SweepEdge& e : task.edges) {
        const std::size_t a = arcOf[static_cast<std::size_t>(e.p)];
        e.p = g.Rel[a];
        task.unrel.push_back(unrel[a]);
    }
    return task;
}

// What the preprocessing leaves to sweep: the reliability is factor times the
// product of the tasks' sweeps, and logFactor the logarithm of factor, summed
// so that 1 - factor keeps its digits (-inf when factor is 0).
struct Prepared {
    std::vector<SweepTask> tasks;
    double factor = 1.0;
    double logFactor = 0.0;

    void SetZero() {
        factor = 0.0;
        logFactor = -std::numeric_limits<double>::infinity();
    }
};

// The sound preprocessing of the k-terminal measure, with every block the
// terminals need as a task of its own; factor 0 settles it (terminals apart).
Prepared PrepareKTerminal(const kGraph& g) {
    Prepared prepared;
    kGraph work = g;
    if (!TerminalsConnected(work)) {
        prepared.SetZero();
        return prepared;
    }
    RemovePendant(work, prepared.factor, &prepared.logFactor);
    if (TerminalCount(work) < 2) return prepared;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (kGraph& block : ExtractBlocks(work, labels)) {
        // A needed block with one terminal is one the terminals pass through
        // nowhere else; it joins nothing and contributes 1.
        if (TerminalCount(block) < 2) continue;
        double f = 1.0;
        ReduceKGraphCarrying(block, f, prepared.logFactor, unrel);
        prepared.factor *= f;
        if (TerminalCount(block) < 2 || prepared.factor == 0.0) continue;
        prepared.tasks.push_back(TaskOfNet(block, unrel));
    }
    return prepared;
}

// The same for the all-terminal measure: every block is needed, and the
// series-parallel reduction of the all-terminal measure shrinks each one.
Prepared PrepareAllTerminal(const Graph& g) {
    Prepared prepared;
    if (NodeCount(g) < 2) return prepared;
    if (!IsConnected(g)) {
        prepared.SetZero();
        return prepared;
    }
    kGraph work = WithoutTerminals(g);
    std::fill(work.Term.begin() + 1, work.Term.end(), 1);
    RemovePendant(work, prepared.factor, &prepared.logFactor);
    if (NodeCount(work) < 2) return prepared;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (const kGraph& block : ExtractBlocks(work, labels)) {
        double f = 1.0;
        Graph reduced;
        ReduceGraphCarrying(WithoutMarks(block), f, prepared.logFactor, reduced, unrel);
        prepared.factor *= f;
        if (NodeCount(reduced) < 2 || prepared.factor == 0.0) continue;
        prepared.tasks.push_back(TaskOfNet(reduced, unrel));
    }
    return prepared;
}


// The relative error allowed to a sum of the probabilities of failing.
constexpr double FailureMargin = 1e-12;

template <SweepMeasure M>
FrontierResult RunReliability(const Prepared& prepared, const FrontierOptions& options) {
    const std::vector<SweepTask>& tasks = prepared.tasks;
    const double factor = prepared.factor;
    // The logarithm of the value, from the chances of failing, for 1 - R.
    double logValue = prepared.logFactor;
    FrontierResult result;
    std::size_t linksTotal = 0;
    for (const SweepTask& t : tasks) {
        linksTotal += t.edges.size();
        result.frontierWidth = std::max(result.frontierWidth, t.width);
    }
    SweepControl control(options, linksTotal);
    // The tasks' values multiply, and so do their bounds. Until the last task
    // is done nothing better than 0 is known below.
    double lower = factor, upper = factor;
    bool exact = true;
    // log(1 - R) bounded through the failures, while every task knows them;
    // each count of failures is raised by the rounding margin.
    double logByFailures = prepared.logFactor;
    bool byFailures = true;
    for (std::size_t i = 0; i < tasks.size() && upper != 0.0; ++i) {
        const bool last = i + 1 == tasks.size();
        control.SetScale(last ? lower : 0.0, 0.0, upper, 0.0);
        const TaskBounds b = Sweep<M>(tasks[i], control, options);
        if (!b.finished) {
            lower = last ? lower * b.lower : 0.0;
            upper *= b.upper;
            exact = false;
            break;
        }
        lower *= b.lower;
        upper *= b.upper;
        exact = exact && b.exact;
        logValue += std::log1p(-std::min(1.0, b.lost));
        const double failed = b.exact ? b.lost : b.failedAtMost;
        byFailures = byFailures && failed >= 0.0;
        if (byFailures) logByFailures += std::log1p(-std::min(1.0, failed * (1.0 + FailureMargin)));
    }
    // 1 - R at most, widened by the margin once more for the sums above, and
    // the lower bound from it rounded down.
    double lowerByFailures = 0.0;
    if (!exact && byFailures && control.Stop() == FrontierStop::Finished) {
        const double failing = std::min(1.0, -std::expm1(logByFailures) * (1.0 + FailureMargin));
        lowerByFailures = std::nextafter(1.0 - failing, 0.0);
    }
    control.Finish(result, lower, upper, exact, lowerByFailures);
    if (result.exact) result.unreliability = upper == 0.0 ? 1.0 : -std::expm1(logValue);
    return result;
}

std::size_t WidestTask(const std::vector<SweepTask>& tasks) {
    std::size_t width = 0;
    for (const SweepTask& t : tasks) width = std::max(width, t.width);
    return width;
}

void RequirePairs(std::size_t n) {
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    FormatGeneral(static_cast<double>(n)));
}

double PairCount(std::size_t n) { return 0.5 * static_cast<double>(n) * static_cast<double>(n - 1); }

}  // namespace

double ExactValue(const FrontierResult& r) {
    if (!r.exact) throw Error(r.message);
    return r.value;
}

FrontierResult FrontierKTerminal(const kGraph& g, const FrontierOptions& options) {
    return RunReliability<SweepMeasure::KTerminal>(TerminalCount(g) < 2 ? Prepared{} : PrepareKTerminal(g), options);
}

FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options) {
    return RunReliability<SweepMeasure::AllTerminal>(PrepareAllTerminal(g), options);
}

// Reductions do not keep the sizes of components, which this measure counts,
// but blocks do: through the tree of blocks (root blocks first in tree.blocks),
// with down(x) the expected number of nodes joined to x below it, each pair is
// counted once at the top of its tree path:
//  - at a block B, pairs below two different nodes of B other than its parent
//    node: the pairs of B weighted by down, its parent node weighing 0;
//  - at a node x, x itself with any node below it, sum of A(B) over the child
//    blocks B of x, and pairs below two different child blocks, A(B1) A(B2),
//    where A(B) is the sum over y in B of P(x joined to y) down(y): the pairs
//    of B weighted by down with x weighing 1, less those with x weighing 0.
// The blocks are swept from the leaves up, so that down is known in time.
FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    RequirePairs(n);
    const frontier::BlockTree tree = frontier::SplitIntoSweepBlocks(g);
    std::vector<SweepTask> tasks;
    FrontierResult result;
    std::size_t linksTotal = 0;
    for (const frontier::SweepBlock& block : tree.blocks) {
        tasks.push_back(frontier::TaskOf(block.nodes.size(), block.edges));
        linksTotal += block.edges.size() * (block.parent == frontier::NoNode ? 1 : 2);
        result.frontierWidth = std::max(result.frontierWidth, tasks.back().width);
    }
    SweepControl control(options, linksTotal);
    const double total = PairCount(n);
    // A bounded sweep answers with bounds, which only the root blocks can take:
    // their pairs just add up, while the values of the other blocks weigh the
    // nodes of the blocks above them. Those are swept exactly.
    FrontierOptions exactOptions = options;
    exactOptions.bounded = false;
    std::vector<double> down(n, 1.0), childSum(n, 0.0);
    double counted = 0.0;       // pairs counted so far
    double countedAbove = 0.0;  // and at most, with what bounded sweeps set aside
    bool finished = true, exact = true;
    double lower = 0.0, upper = 1.0;
    for (std::size_t b = tree.blocks.size(); b-- > 0 && finished;) {
        const frontier::SweepBlock& block = tree.blocks[b];
        std::vector<double> weight(block.nodes.size());
        for (std::size_t i = 0; i < weight.size(); ++i) weight[i] = down[block.nodes[i]];
        const bool root = block.parent == frontier::NoNode;
        if (!root) weight[block.parent] = 0.0;
        // The last sweep of all leaves nothing else uncounted: its own bounds
        // bound the mean from above too.
        if (b == 0) control.SetScale(1.0 / total, counted / total, 1.0 / total, countedAbove / total);
        else control.SetScale(1.0 / total, counted / total, 0.0, 1.0);
        const TaskBounds below = Sweep<SweepMeasure::Pairwise>(tasks[b], control, root ? options : exactOptions, weight);
        if (!below.finished) {
            lower = (counted + below.lower) / total;
            upper = b == 0 ? (countedAbove + below.upper) / total : 1.0;
            finished = false;
            break;
        }
        counted += below.lower;
        countedAbove += below.upper;
        exact = exact && below.exact;
        if (root) continue;
        weight[block.parent] = 1.0;
        control.SetScale(0.0, counted / total, 0.0, 1.0);
        const TaskBounds with = Sweep<SweepMeasure::Pairwise>(tasks[b], control, exactOptions, weight);
        if (!with.finished) {
            lower = counted / total;
            finished = false;
            break;
        }
        const double a = std::max(0.0, with.lower - below.lower);
        const std::uint32_t x = block.nodes[block.parent];
        counted += a + a * childSum[x];
        countedAbove += a + a * childSum[x];
        childSum[x] += a;
        down[x] += a;
    }
    if (finished) {
        lower = std::min(1.0, counted / total);
        upper = exact ? lower : std::clamp(countedAbove / total, lower, 1.0);
    }
    control.Finish(result, lower, upper, finished && exact);
    return result;
}

// Every block's pairs first; then from each node the products along the tree
// of blocks reach every other node of its component.
FrontierResult FrontierEachPair(const Graph& g, const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    RequirePairs(n);
    FrontierResult result;
    const std::size_t pairCount = n * (n - 1) / 2;
    if (options.maxMemoryBytes != 0 && pairCount * sizeof(PairReliability) > options.maxMemoryBytes) {
        SweepControl control(options, 0);
        control.StopForMemory("Every pair's value of a network of " + std::to_string(n) +
                              " nodes needs more memory than the bound: raise the memory bound");
        control.Finish(result, 0.0, 1.0, false);
        return result;
    }
    const frontier::BlockTree tree = frontier::SplitIntoSweepBlocks(g);
    std::vector<SweepTask> tasks;
    std::size_t linksTotal = 0;
    for (const frontier::SweepBlock& block : tree.blocks) {
        tasks.push_back(frontier::TaskOf(block.nodes.size(), block.edges));
        linksTotal += block.edges.size() * (block.nodes.size() - 1);
        result.frontierWidth = std::max(result.frontierWidth, tasks.back().width);
    }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    std::vector<std::vector<double>> within(tasks.size());
    for (std::size_t b = 0; b < tasks.size(); ++b) {
        if (!frontier::PairsWithin(tasks[b], control, options, within[b])) {
            control.Finish(result, 0.0, 1.0, false);
            return result;
        }
    }

    result.pairs.reserve(pairCount);
    std::vector<double> joined(n);
    std::vector<std::size_t> seenBlock(tasks.size(), n);
    std::vector<std::uint32_t> queue;
    double sum = 0.0;
    for (std::uint32_t u = 0; u + 1 < n; ++u) {
        std::fill(joined.begin() + u + 1, joined.end(), 0.0);
        joined[u] = 1.0;
        queue.assign(1, u);
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const std::uint32_t x = queue[at];
            for (const std::uint32_t b : tree.blocksOf[x]) {
                if (seenBlock[b] == u) continue;
                seenBlock[b] = u;
                const std::vector<std::uint32_t>& nodes = tree.blocks[b].nodes;
                const std::size_t size = nodes.size();
                const std::size_t from = static_cast<std::size_t>(std::lower_bound(nodes.begin(), nodes.end(), x) - nodes.begin());
                for (std::size_t i = 0; i < size; ++i) {
                    if (i == from) continue;
                    joined[nodes[i]] = joined[x] * within[b][from * size + i];
                    queue.push_back(nodes[i]);
                }
            }
        }
        for (std::uint32_t v = u + 1; v < n; ++v) {
            result.pairs.push_back({static_cast<std::uint16_t>(u + 1), static_cast<std::uint16_t>(v + 1), joined[v]});
            sum += joined[v];
        }
    }
    const double mean = std::min(1.0, sum / PairCount(n));
    control.Finish(result, mean, mean, true);
    return result;
}

std::size_t EstimateFrontierWidth(const Graph& g) { return WidestTask(PrepareAllTerminal(g).tasks); }

std::size_t EstimateFrontierWidthK(const kGraph& g) {
    if (TerminalCount(g) < 2) return 0;
    return WidestTask(PrepareKTerminal(g).tasks);
}

std::size_t EstimatePairwiseWidth(const Graph& g) {
    std::size_t width = 0;
    for (const frontier::SweepBlock& block : frontier::SplitIntoSweepBlocks(g).blocks)
        width = std::max(width, frontier::TaskOf(block.nodes.size(), block.edges).width);
    return width;
}

}  // namespace attainex
