#include "reliability/Importance.h"

#include <algorithm>
#include <array>
#include <utility>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/frontier/Moments.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/StateStorage.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/frontier/Placement.h"
#include "reliability/frontier/Sweeps.h"

namespace attainex {
namespace {

using frontier::Aggregator;
using frontier::Buffer;
using frontier::Codec;
using frontier::Fate;
using frontier::Item;
using frontier::Key;
using frontier::LayerRecord;
using frontier::Layout;
using frontier::MemoryGuard;
using frontier::Moments;
using frontier::OrderedBlock;
using frontier::StateTable;
using frontier::Step;
using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::SweepTask;
using frontier::TaskBounds;

// ---------------------------------------------------------------------------
// Reliability (all-terminal, k-terminal) of one block and its derivative by
// the reliability of every link.
//
// Forward, the reliability sweep keeps every layer: the probability of
// reaching each state. States reached with probability 0 are kept too, so that the backward pass finds the
// states behind links at exactly 0 or 1. Backward, the value of a state is
// the probability of success from it; a link's derivative is the sum over the
// states before it of their probability times (value if it works - value if
// it fails).

template <std::size_t N, SweepMeasure M>
bool ReliabilityGradient(const SweepTask& task, SweepControl& control, const FrontierOptions& options, TaskGradient& out) {
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::LayoutFor(M, slotCount);
    const Codec<N> c{layout};
    MemoryGuard guard(options.maxMemoryBytes, task.width);
    const auto noBounds = [] { return TaskBounds{}; };
    const auto noClose = [](unsigned, unsigned) {};
    out.byLink.assign(steps.size(), 0.0);
    try {
        LayerRecord<N> layers(guard);
        const Item<N> empty{Key<N>{}, 1.0};
        layers.Start(0, &empty, 1);
        if (!frontier::RecordLayers<N, M, true>(task, control, options, options.threads, layers, guard)) return false;

        frontier::NoHooks hooks;
        StateTable<N, std::uint32_t> index(guard);
        Buffer<double> value(guard), valueNext(guard);
        valueNext.Append(layers.Size(steps.size()), 0.0);
        for (std::size_t t = steps.size(); t-- > 0;) {
            const Step& step = steps[t];
            const Item<N>* next = layers.Layer(t + 1);
            const std::size_t nextSize = layers.Size(t + 1);
            index.Clear(nextSize);
            bool fresh = false;
            for (std::size_t j = 0; j < nextSize; ++j) index.Find(next[j].key, fresh).payload = static_cast<std::uint32_t>(j);
            const Item<N>* here = layers.Layer(t);
            const std::size_t size = layers.Size(t);
            value.Clear();
            value.Append(size, 0.0);
            std::array<double, 2> weights{}, values{};
            unsigned outcomes = 0;
            const auto outcome = [&](Key<N> k, double weight) {
                const Fate fate = frontier::CloseEnds<N, M>(c, step, k, noClose);
                double v = fate == Fate::Won ? 1.0 : 0.0;
                if (fate == Fate::Open) v = valueNext.Data()[index.Lookup(k)->payload];
                weights[outcomes] = weight;
                values[outcomes++] = v;
            };
            double derivative = 0.0;
            for (std::size_t i = 0; i < size; ++i) {
                if (control.Poll(i)) return false;
                outcomes = 0;
                frontier::ExpandState<N, M>(c, step, here[i].key, hooks, outcome);
                value.Data()[i] = outcomes == 1 ? values[0] : weights[0] * values[0] + weights[1] * values[1];
                // Two outcomes: the link failed, then the link worked.
                if (outcomes == 2) derivative += here[i].mass * (values[1] - values[0]);
            }
            out.byLink[t] = derivative;
            value.Swap(valueNext);
            layers.DropLast();
            control.LinkDone(size, noBounds);
            if (control.Interrupted()) return false;
        }
        out.value = valueNext.Data()[0];
    } catch (const MemoryBoundError& e) {
        control.NotePeakBytes(guard.Peak());
        control.StopForMemory(e.what());
        return false;
    }
    control.NotePeakBytes(guard.Peak());
    return true;
}

// ---------------------------------------------------------------------------
// Weighted pairs of one block, F(w) = sum over node pairs x < y of
// w_x w_y P(x joined to y), with its derivative by every link's reliability
// and by every node's weight.
//
// Forward, the moment sweep keeps every layer. Backward,
// each state carries the linear form that maps its moments to what its
// histories add to F in the end: the moments are linear in the histories, and
// the transitions are linear maps, so the form is pulled back through each
// transition by its transpose.

template <std::size_t N>
bool PairsGradient(const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                   const FrontierOptions& options, TaskGradient& out) {
    constexpr SweepMeasure M = SweepMeasure::Pairwise;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, false);
    const Codec<N> c{layout};
    const Moments mo{slotCount};
    const std::size_t stride = mo.Stride();
    const auto noBounds = [] { return TaskBounds{}; };
    out.byLink.assign(steps.size(), 0.0);
    out.byNode.assign(task.nodeCount, 0.0);
    double squares = 0.0;
    for (const double w : weight) squares += w * w;

    MemoryGuard guard(options.maxMemoryBytes, task.width);
    try {
        frontier::MomentRecord<N> layers(guard, stride);
        if (!frontier::RecordMomentLayers<N>(task, weight, control, options, layers, guard)) return false;
        // What a link does to a state: the slots it opens, the components it joins.
        struct Hooks {
            std::array<unsigned, 2> opened{};
            std::array<double, 2> weights{};
            unsigned opens = 0;
            unsigned lo = 0, hi = 0;
            bool merged = false;
            void Open(unsigned s) { opened[opens++] = s; }
            void Merge(unsigned a, unsigned b) {
                lo = a;
                hi = b;
                merged = true;
            }
            void Reset() {
                opens = 0;
                merged = false;
            }
        };
        Hooks hooks;
        // The weights of the nodes step t opens, in the order ExpandState opens them.
        const auto setWeights = [&](std::size_t t) {
            unsigned i = 0;
            if (steps[t].openA) hooks.weights[i++] = weight[task.edges[t].u];
            if (steps[t].openB) hooks.weights[i++] = weight[task.edges[t].v];
        };

        const std::size_t last = layers.Last();
        double pairs = 0.0;
        for (std::size_t i = 0; i < layers.Size(last); ++i) pairs += layers.Moments(last)[i * stride + 1];
        out.value = std::max(0.0, pairs - 0.5 * squares);

        // Backward. After the last link every state holds its pairs in [1].
        StateTable<N, std::uint32_t> index(guard);
        Buffer<double> form(guard), formNext(guard);
        formNext.Append(layers.Size(last) * stride, 0.0);
        for (std::size_t i = 0; i < layers.Size(last); ++i) formNext.Data()[i * stride + 1] = 1.0;
        std::vector<double> sum(stride), failed(stride), worked(stride), opened(stride), once(stride);
        for (std::size_t t = steps.size(); t-- > 0;) {
            const Step& step = steps[t];
            const std::size_t nextSize = layers.Size(t + 1);
            index.Clear(nextSize);
            bool fresh = false;
            for (std::size_t j = 0; j < nextSize; ++j)
                index.Find(layers.Keys(t + 1)[j], fresh).payload = static_cast<std::uint32_t>(j);
            const std::size_t size = layers.Size(t);
            form.Clear();
            form.Append(size * stride, 0.0);
            unsigned outcomes = 0;
            const auto outcome = [&](Key<N> k, double scale) {
                std::array<std::pair<unsigned, unsigned>, 2> closed{};
                unsigned closes = 0;
                frontier::CloseEnds<N, M>(c, step, k, [&](unsigned s, unsigned held) { closed[closes++] = {s, held}; });
                const double* later = formNext.Data() + std::size_t{index.Lookup(k)->payload} * stride;
                std::vector<double>& l = outcomes == 0 ? failed : worked;
                std::copy(later, later + stride, l.begin());
                while (closes-- > 0) {
                    const auto [s, held] = closed[closes];
                    if (held == layout.slots) mo.CloseTransposed(l.data(), s);
                    else if (held != s) mo.Move(l.data(), held, s);
                }
                if (hooks.merged) mo.MergeTransposed(l.data(), hooks.lo, hooks.hi);
                for (std::size_t j = 0; j < stride; ++j) sum[j] += scale * l[j];
                ++outcomes;
            };
            double derivative = 0.0;
            setWeights(t);
            for (std::size_t i = 0; i < size; ++i) {
                if (control.Poll(i)) return false;
                const double* v = layers.Moments(t) + i * stride;
                std::fill(sum.begin(), sum.end(), 0.0);
                outcomes = 0;
                hooks.Reset();
                frontier::ExpandState<N, M>(c, step, layers.Keys(t)[i], hooks, outcome);
                // The moments once the link's new nodes are open.
                std::copy(v, v + stride, opened.begin());
                if (hooks.opens > 0) {
                    std::copy(v, v + stride, once.begin());
                    mo.Open(opened.data(), hooks.opened[0], hooks.weights[0]);
                    if (hooks.opens > 1) {
                        std::copy(opened.begin(), opened.end(), once.begin());
                        mo.Open(opened.data(), hooks.opened[1], hooks.weights[1]);
                    }
                }
                if (outcomes == 2) {
                    double d = 0.0;
                    for (std::size_t j = 0; j < stride; ++j) d += (worked[j] - failed[j]) * opened[j];
                    derivative += d;
                }
                // Weights of the nodes opened here, last opened first: each
                // against the moments just before it opened.
                for (unsigned o = hooks.opens; o-- > 0;) {
                    const double* before = o == 0 ? v : once.data();
                    const std::uint32_t node = (o == 0 && step.openA) ? task.edges[t].u : task.edges[t].v;
                    out.byNode[node] += mo.OpenDerivative(sum.data(), before, hooks.opened[o], hooks.weights[o]);
                    mo.OpenTransposed(sum.data(), hooks.opened[o], hooks.weights[o]);
                }
                std::copy(sum.begin(), sum.end(), form.Data() + i * stride);
            }
            out.byLink[t] = derivative;
            form.Swap(formNext);
            layers.DropLast();
            control.LinkDone(size, noBounds);
            if (control.Interrupted()) return false;
        }
        // The squared weights that closing adds are no pairs.
        for (std::size_t x = 0; x < task.nodeCount; ++x) out.byNode[x] -= weight[x];
    } catch (const MemoryBoundError& e) {
        control.NotePeakBytes(guard.Peak());
        control.StopForMemory(e.what());
        return false;
    }
    control.NotePeakBytes(guard.Peak());
    return true;
}

// ---------------------------------------------------------------------------

enum class Kind { AllTerminal, KTerminal, Pairwise };

bool BlockGradient(Kind kind, const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                   const FrontierOptions& options, TaskGradient& out) {
    if (options.taskGradient && HandsOff(options, task)) {
        const SweepMeasure measure = kind == Kind::AllTerminal ? SweepMeasure::AllTerminal
                                     : kind == Kind::KTerminal ? SweepMeasure::KTerminal
                                                               : SweepMeasure::Pairwise;
        return options.taskGradient(task, measure, weight, control, options, out);
    }
    frontier::CheckWidth(task, frontier::NarrowSlots);
    const std::size_t words = frontier::MakeLayout(task.width, kind == Kind::KTerminal).Words();
    return frontier::WithKeyWords(words, [&]<std::size_t N>() {
        switch (kind) {
        case Kind::AllTerminal: return ReliabilityGradient<N, SweepMeasure::AllTerminal>(task, control, options, out);
        case Kind::KTerminal: return ReliabilityGradient<N, SweepMeasure::KTerminal>(task, control, options, out);
        case Kind::Pairwise: break;
        }
        return PairsGradient<N>(task, weight, control, options, out);
    });
}

ImportanceResult Start(const std::vector<SweepEdge>& links) {
    ImportanceResult result;
    for (const SweepEdge& e : links)
        result.links.push_back({static_cast<std::uint16_t>(e.u + 1), static_cast<std::uint16_t>(e.v + 1), e.p, 0.0, 0.0, 0.0, 0.0});
    return result;
}

void Finish(ImportanceResult& result, SweepControl& control, std::size_t width) {
    frontier::FinishRun(result, control, result.value, width);
    if (!result.exact) {
        result.links.clear();
        result.value = 0.0;
    }
    for (LinkImportance& link : result.links) {
        link.improvement = (1.0 - link.p) * link.birnbaum;
        link.birnbaumLow = link.birnbaumHigh = link.birnbaum;
    }
}

// The reliability measures: the product over the blocks that matter of each
// block's reliability. A link's derivative is its block's derivative times the
// other blocks' reliabilities.
ImportanceResult ReliabilityImportance(const Graph& g, const std::vector<char>& terminal, const FrontierOptions& options) {
    const frontier::LinkBlockTree blocks = frontier::SplitLinksIntoBlocks(g);
    ImportanceResult result = Start(frontier::LinksOf(g));
    const frontier::NeededBlocks needed = frontier::OrderNeededBlocks(blocks, terminal);
    const std::vector<std::size_t>& used = needed.used;
    const std::vector<OrderedBlock>& ordered = needed.ordered;
    // Each block is swept forward and back.
    SweepControl control(options, 2 * needed.links);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    std::vector<TaskGradient> gradients(used.size());
    bool finished = true;
    for (std::size_t i = 0; i < used.size() && finished; ++i) {
        const Kind kind = ordered[i].task.terminal.empty() ? Kind::AllTerminal : Kind::KTerminal;
        finished = BlockGradient(kind, ordered[i].task, {}, control, options, gradients[i]);
    }
    if (finished) {
        // Products of the blocks' values before and after each block.
        std::vector<double> before(used.size() + 1, 1.0), after(used.size() + 1, 1.0);
        for (std::size_t i = 0; i < used.size(); ++i) before[i + 1] = before[i] * gradients[i].value;
        for (std::size_t i = used.size(); i-- > 0;) after[i] = after[i + 1] * gradients[i].value;
        result.value = before[used.size()];
        for (std::size_t i = 0; i < used.size(); ++i) {
            const double others = before[i] * after[i + 1];
            for (std::size_t t = 0; t < ordered[i].edgeAt.size(); ++t)
                result.links[blocks.links[used[i]][ordered[i].edgeAt[t]]].birnbaum = others * gradients[i].byLink[t];
        }
    }
    Finish(result, control, needed.width);
    return result;
}

ImportanceResult Constant(const Graph& g, double value) {
    ImportanceResult result = Start(frontier::LinksOf(g));
    result.value = value;
    return result;
}

}  // namespace

ImportanceResult AllTerminalImportance(const Graph& g, const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    if (n < 2) return Constant(g, 1.0);
    if (!IsConnected(g)) return Constant(g, 0.0);
    return ReliabilityImportance(g, std::vector<char>(n, 1), options);
}

ImportanceResult KTerminalImportance(const kGraph& g, const FrontierOptions& options) {
    const Graph plain = WithoutMarks(g);
    if (TerminalCount(g) < 2) return Constant(plain, 1.0);
    kGraph work = g;
    if (!TerminalsConnected(work)) return Constant(plain, 0.0);
    std::vector<char> terminal(NodeCount(g), 0);
    for (std::size_t i = 1; i <= NodeCount(g); ++i) terminal[i - 1] = g.Term[i] == 1 ? 1 : 0;
    return ReliabilityImportance(plain, terminal, options);
}

// Through the tree of blocks: a node x of block B weighs the expected number
// of nodes joined to x through what hangs off x away from B, x included. The
// pairs the links of B decide are the weighted pairs of B, so a link's
// derivative is that of its block's weighted pairs. Below an articulation node
// the weights come from the blocks under it (leaves first); above it, from
// the rest of the network (root first). A node's expected component size is
// its weight plus the weighted reach of any block that holds it.
ImportanceResult MeanPairwiseImportance(const Graph& g, const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    FormatGeneral(static_cast<double>(n)));
    const frontier::LinkBlockTree blocks = frontier::SplitLinksIntoBlocks(g);
    const frontier::BlockTree& tree = blocks.tree;
    ImportanceResult result = Start(frontier::LinksOf(g));
    const std::size_t count = tree.blocks.size();
    std::vector<OrderedBlock> ordered;
    std::size_t linksTotal = 0, width = 0;
    for (const frontier::SweepBlock& block : tree.blocks) {
        ordered.push_back(frontier::OrderBlock(block));
        linksTotal += 2 * block.edges.size() * (block.parent == frontier::NoNode ? 1 : 2);
        width = std::max(width, ordered.back().task.width);
    }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    const auto weightsOf = [&](std::size_t b, const std::vector<double>& down) {
        const frontier::SweepBlock& block = tree.blocks[b];
        std::vector<double> w(block.nodes.size());
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = down[block.nodes[i]];
        return w;
    };
    std::vector<double> down(n, 1.0), reachUp(count, 0.0);
    bool finished = true;
    for (std::size_t b = count; b-- > 0 && finished;) {
        const frontier::SweepBlock& block = tree.blocks[b];
        if (block.parent == frontier::NoNode) continue;
        TaskGradient grad;
        finished = BlockGradient(Kind::Pairwise, ordered[b].task, weightsOf(b, down), control, options, grad);
        if (!finished) break;
        reachUp[b] = grad.byNode[block.parent];
        down[block.nodes[block.parent]] += reachUp[b];
    }
    std::vector<std::vector<double>> reach(count);
    std::vector<double> component(n, 1.0);
    const double pairCount = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
    for (std::size_t b = 0; b < count && finished; ++b) {
        const frontier::SweepBlock& block = tree.blocks[b];
        std::vector<double> w = weightsOf(b, down);
        if (block.parent != frontier::NoNode) {
            const std::uint32_t x = block.nodes[block.parent];
            const std::uint32_t above = tree.blocksOf[x].front();
            const auto& nodes = tree.blocks[above].nodes;
            const std::size_t at = static_cast<std::size_t>(std::lower_bound(nodes.begin(), nodes.end(), x) - nodes.begin());
            w[block.parent] = down[x] - reachUp[b] + reach[above][at];
        }
        TaskGradient grad;
        finished = BlockGradient(Kind::Pairwise, ordered[b].task, w, control, options, grad);
        if (!finished) break;
        reach[b] = grad.byNode;
        for (std::size_t i = 0; i < block.nodes.size(); ++i)
            if (tree.blocksOf[block.nodes[i]].front() == b) component[block.nodes[i]] = w[i] + reach[b][i];
        for (std::size_t t = 0; t < ordered[b].edgeAt.size(); ++t)
            result.links[blocks.links[b][ordered[b].edgeAt[t]]].birnbaum = grad.byLink[t] / pairCount;
    }
    if (finished) {
        double pairs = 0.0;
        for (const double size : component) pairs += size - 1.0;
        result.value = std::clamp(0.5 * pairs / pairCount, 0.0, 1.0);
    }
    Finish(result, control, width);
    return result;
}

}  // namespace attainex
