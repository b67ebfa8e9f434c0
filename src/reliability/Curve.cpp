#include "reliability/Curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/frontier/Moments.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/StateStorage.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/frontier/Plan.h"
#include "reliability/factoring/kReliabCalculation.h"

namespace attainex {
namespace {

using frontier::Buffer;
using frontier::Codec;
using frontier::Fate;
using frontier::Key;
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

// An outcome's weight in each lane: the lanes' link reliabilities (null for
// a link that changes nothing, weight 1), whether the link worked, and the
// chance of the opening nodes' states.
struct LaneWeight {
    const double* p = nullptr;
    bool worked = false;
    double nodes = 1.0;

    double At(std::size_t l) const {
        const double link = p == nullptr ? 1.0 : worked ? p[l] : 1.0 - p[l];
        return nodes == 1.0 ? link : nodes * link;
    }
};

// Every state of a lane sweep carries `lanes` values side by side (one
// probability, or one set of moments, per value of p). The transitions are
// those of the sweep; the probability of each outcome is taken per lane from
// `laneP` (lanes values per step): a failed link gets 1 - p, a worked one p.
// Nodes that may fail keep their own reliabilities: the chance of the
// opening nodes' states, the same in every lane, multiplies that.
template <std::size_t N, SweepMeasure M, class Payload>
bool LaneSweep(const SweepTask& task, std::size_t lanes, const std::vector<double>& laneP, Payload& payload,
               SweepControl& control, std::size_t maxMemoryBytes) {
    std::size_t slotCount = 0;
    std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::LayoutFor(M, slotCount);
    const Codec<N> c{layout};
    payload.Begin(slotCount);
    const std::size_t stride = payload.Stride() * lanes;
    const auto noBounds = [] { return TaskBounds{}; };
    MemoryGuard guard(maxMemoryBytes, task.width);
    try {
        using Table = StateTable<N, std::uint64_t>;
        Table curTable(guard), nextTable(guard);
        Table* cur = &curTable;
        Table* next = &nextTable;
        Buffer<double> curBlocks(guard), nextBlocks(guard);
        bool fresh = false;
        cur->Clear(1);
        cur->Find(Key<N>{}, fresh).payload = 0;
        curBlocks.Append(stride, 0.0);
        payload.Initial(curBlocks.Data(), lanes);
        std::vector<double> base(stride), out(stride);
        for (std::size_t t = 0; t < steps.size(); ++t) {
            // Both outcomes of every link are made, whatever its reliability,
            // and an outcome's weight is the chance of the node states alone.
            steps[t].p = steps[t].q = 1.0;
            const Step& step = steps[t];
            const double* p = laneP.data() + t * lanes;
            auto hooks = payload.Hooks(base.data(), lanes, task.edges[t], step);
            const auto outcome = [&](Key<N> k, const frontier::OutcomeWeight& w) {
                std::copy(base.begin(), base.end(), out.begin());
                const Fate fate = frontier::CloseEnds<N, M>(c, step, k, [&](unsigned s, unsigned held) {
                    payload.Closed(out.data(), lanes, s, held);
                });
                if (fate == Fate::Lost) return;
                const LaneWeight lane{w.outcome == frontier::LinkOutcome::Unchanged ? nullptr : p,
                                      w.outcome == frontier::LinkOutcome::Worked, w.value};
                if (fate == Fate::Won) {
                    payload.Won(out.data(), lanes, lane);
                    return;
                }
                auto& e = next->Find(k, fresh);
                if (fresh) {
                    e.payload = nextBlocks.Size();
                    nextBlocks.Append(stride, 0.0);
                }
                payload.Add(nextBlocks.Data() + e.payload, out.data(), lanes, lane);
            };
            next->Clear(cur->Size());
            nextBlocks.Clear();
            std::size_t i = 0;
            bool stopped = false;
            cur->ForEach([&](const typename Table::Entry& e) {
                if (stopped || (stopped = control.Poll(i++))) return;
                const double* v = curBlocks.Data() + e.payload;
                std::copy(v, v + stride, base.begin());
                hooks.Reset(v, base.data(), stride);
                frontier::ExpandState<N, M>(c, step, e.key, hooks, outcome);
            });
            if (stopped) return false;
            std::swap(cur, next);
            curBlocks.Swap(nextBlocks);
            control.LinkDone(cur->Size(), noBounds);
            if (control.Interrupted()) return false;
        }
        cur->ForEach([&](const typename Table::Entry& e) { payload.Final(curBlocks.Data() + e.payload, lanes); });
    } catch (const MemoryBoundError& e) {
        control.NotePeakBytes(guard.Peak());
        control.StopForMemory(e.what());
        return false;
    }
    control.NotePeakBytes(guard.Peak());
    return true;
}

// The payload's hooks over the state being expanded, whose values the
// expansion changes in place (`base`): each way of the opening nodes starts
// again from the state's own values (`original`).
template <class Inner>
struct OutcomeHooks {
    Inner inner;
    const double* original = nullptr;
    double* base = nullptr;
    std::size_t count = 0;
    void Reset(const double* from, double* to, std::size_t n) {
        original = from;
        base = to;
        count = n;
        inner.Reset();
    }
    void Branch() {
        std::copy(original, original + count, base);
        inner.Reset();
    }
    void Open(unsigned s) { inner.Open(s); }
    void Merge(unsigned a, unsigned b) { inner.Merge(a, b); }
};

// The reliability payload: one probability per lane; the won probability is summed per lane.
struct Probabilities {
    std::vector<double> won;
    struct Nothing {
        void Reset() {}
        void Open(unsigned) {}
        void Merge(unsigned, unsigned) {}
    };
    std::size_t Stride() const { return 1; }
    void Begin(std::size_t) {}
    void Initial(double* v, std::size_t lanes) { std::fill(v, v + lanes, 1.0); }
    OutcomeHooks<Nothing> Hooks(double*, std::size_t, const SweepEdge&, const Step&) { return {}; }
    void Closed(double*, std::size_t, unsigned, unsigned) {}
    void Add(double* to, const double* from, std::size_t lanes, const LaneWeight& w) {
        for (std::size_t l = 0; l < lanes; ++l) to[l] += w.At(l) * from[l];
    }
    void Won(const double* from, std::size_t lanes, const LaneWeight& w) {
        for (std::size_t l = 0; l < lanes; ++l) won[l] += w.At(l) * from[l];
    }
    void Final(const double*, std::size_t) {}
};

// The moment payload: one set of frontier::Moments per lane, each lane with
// its own node weights (weight[node * lanes + lane]).
struct LaneMoments {
    const SweepTask& task;
    const std::vector<double>& weight;
    Moments mo{0};
    std::vector<double> pairs;
    struct Inner {
        const LaneMoments* self;
        double* v;
        std::size_t lanes;
        const SweepEdge* edge;
        const Step* step;
        void Reset() {}
        void Open(unsigned s) {
            // The slot tells which end of the link is opening, and so whose weight goes in.
            const std::uint32_t node = s == step->slotA ? edge->u : edge->v;
            for (std::size_t l = 0; l < lanes; ++l)
                self->mo.Open(v + l * self->mo.Stride(), s, self->weight[node * lanes + l]);
        }
        void Merge(unsigned a, unsigned b) {
            for (std::size_t l = 0; l < lanes; ++l) self->mo.Merge(v + l * self->mo.Stride(), a, b);
        }
    };
    std::size_t Stride() const { return mo.Stride(); }
    void Begin(std::size_t slots) { mo = Moments{slots}; }
    void Initial(double* v, std::size_t lanes) {
        for (std::size_t l = 0; l < lanes; ++l) v[l * Stride()] = 1.0;
    }
    OutcomeHooks<Inner> Hooks(double* v, std::size_t lanes, const SweepEdge& edge, const Step& step) {
        return {Inner{this, v, lanes, &edge, &step}};
    }
    void Closed(double* v, std::size_t lanes, unsigned s, unsigned held) {
        for (std::size_t l = 0; l < lanes; ++l) {
            double* m = v + l * Stride();
            if (held == mo.slots) mo.Close(m, s);
            else if (held != s) mo.Move(m, s, held);
        }
    }
    void Add(double* to, const double* from, std::size_t lanes, const LaneWeight& w) {
        const std::size_t stride = Stride();
        for (std::size_t l = 0; l < lanes; ++l) {
            const double f = w.At(l);
            for (std::size_t j = 0; j < stride; ++j) to[l * stride + j] += f * from[l * stride + j];
        }
    }
    void Won(const double*, std::size_t, const LaneWeight&) {}
    void Final(const double* v, std::size_t lanes) {
        for (std::size_t l = 0; l < lanes; ++l) pairs[l] += v[l * Stride() + 1];
    }
};


}  // namespace

double ParallelReliability(double p, std::uint16_t k) {
    if (k <= 1 || p <= 0.0 || p >= 1.0) return p;
    return -std::expm1(static_cast<double>(k) * std::log1p(-p));
}

namespace {

// The lanes' reliabilities of the links of an ordered block, step by step.
std::vector<double> LaneReliabilities(const OrderedBlock& block, const std::vector<std::size_t>& links,
                                      const LinkFollows& follows, const std::vector<double>& ps) {
    const std::size_t lanes = ps.size();
    std::vector<double> laneP(block.task.edges.size() * lanes);
    for (std::size_t t = 0; t < block.task.edges.size(); ++t) {
        const std::size_t link = links[block.edgeAt[t]];
        const std::uint16_t k = follows.empty() ? 1 : follows[link];
        for (std::size_t l = 0; l < lanes; ++l)
            laneP[t * lanes + l] = k != 0 ? ParallelReliability(ps[l], k) : block.task.edges[t].p;
    }
    return laneP;
}

template <class Payload>
bool SweepLanes(SweepMeasure measure, const SweepTask& task, std::size_t lanes, const std::vector<double>& laneP,
                Payload& payload, SweepControl& control, std::size_t maxMemoryBytes) {
    frontier::CheckWidth(task, frontier::NarrowSlots);
    const std::size_t words = frontier::LayoutFor(measure, task.width).Words();
    return frontier::WithKeyWords(words, [&]<std::size_t N>() {
        switch (measure) {
        case SweepMeasure::AllTerminal:
            return LaneSweep<N, SweepMeasure::AllTerminal>(task, lanes, laneP, payload, control, maxMemoryBytes);
        case SweepMeasure::KTerminal:
            return LaneSweep<N, SweepMeasure::KTerminal>(task, lanes, laneP, payload, control, maxMemoryBytes);
        case SweepMeasure::Residual:
            return LaneSweep<N, SweepMeasure::Residual>(task, lanes, laneP, payload, control, maxMemoryBytes);
        case SweepMeasure::Pairwise: break;
        }
        return LaneSweep<N, SweepMeasure::Pairwise>(task, lanes, laneP, payload, control, maxMemoryBytes);
    });
}

// The task's measure in every lane, the pairwise one as its weighted pairs
// (weight[node * lanes + lane]): by the lane sweep, or where options.taskSweep
// is set, through it one lane at a time.
bool LaneValues(SweepMeasure measure, const SweepTask& task, std::size_t lanes, const std::vector<double>& laneP,
                const std::vector<double>& weight, SweepControl& control, const FrontierOptions& options,
                std::vector<double>& values) {
    values.assign(lanes, 0.0);
    if (options.taskSweep && HandsOff(options, task)) {
        for (std::size_t l = 0; l < lanes; ++l) {
            SweepTask at = task;
            at.unrel.clear();
            for (std::size_t t = 0; t < at.edges.size(); ++t) at.edges[t].p = laneP[t * lanes + l];
            std::vector<double> w;
            if (measure == SweepMeasure::Pairwise)
                for (std::size_t i = 0; i < task.nodeCount; ++i) w.push_back(weight[i * lanes + l]);
            if (l > 0) control.AddLinks(task.edges.size());
            const TaskBounds b = options.taskSweep(at, measure, w, control, options);
            if (!b.exact) return false;
            values[l] = b.lower;
        }
        return true;
    }
    if (measure != SweepMeasure::Pairwise) {
        Probabilities payload;
        payload.won.assign(lanes, 0.0);
        if (!SweepLanes(measure, task, lanes, laneP, payload, control, options.maxMemoryBytes)) return false;
        values = std::move(payload.won);
        return true;
    }
    LaneMoments payload{task, weight, Moments{0}, std::vector<double>(lanes, 0.0)};
    if (!SweepLanes(SweepMeasure::Pairwise, task, lanes, laneP, payload, control, options.maxMemoryBytes)) return false;
    // Closing counts the squared weights too: they are no pairs.
    for (std::size_t l = 0; l < lanes; ++l) {
        double squares = 0.0;
        for (std::size_t i = 0; i < task.nodeCount; ++i) squares += weight[i * lanes + l] * weight[i * lanes + l];
        values[l] = std::max(0.0, payload.pairs[l] - 0.5 * squares);
    }
    return true;
}

void Finish(CurveResult& result, SweepControl& control, std::size_t width) {
    frontier::FinishRun(result, control, 0.0, width);
    // A stopped run leaves a product over some of the blocks, or nothing, so no values are given
    // out. The clamp after it takes off rounding that strays past 0 or 1.
    if (!result.exact) result.values.clear();
    for (double& v : result.values) v = std::clamp(v, 0.0, 1.0);
}

// The reliability measures: per lane, the product over the blocks that matter.
CurveResult ReliabilityCurve(const Graph& g, const std::vector<char>& terminal, const LinkFollows& follows,
                             const std::vector<double>& ps, const FrontierOptions& options) {
    const frontier::LinkBlockTree blocks = frontier::SplitLinksIntoBlocks(g);
    const frontier::NeededBlocks needed = frontier::OrderNeededBlocks(blocks, terminal);
    const std::vector<std::size_t>& used = needed.used;
    const std::vector<OrderedBlock>& ordered = needed.ordered;
    SweepControl control(options, needed.links);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    CurveResult result;
    result.values.assign(ps.size(), 1.0);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const SweepMeasure measure = ordered[i].task.terminal.empty() ? SweepMeasure::AllTerminal : SweepMeasure::KTerminal;
        const std::vector<double> laneP = LaneReliabilities(ordered[i], blocks.links[used[i]], follows, ps);
        std::vector<double> won;
        if (!LaneValues(measure, ordered[i].task, ps.size(), laneP, {}, control, options, won)) break;
        for (std::size_t l = 0; l < ps.size(); ++l) result.values[l] *= won[l];
    }
    Finish(result, control, needed.width);
    return result;
}

CurveResult ConstantCurve(const std::vector<double>& ps, double value) {
    CurveResult result;
    result.values.assign(ps.size(), value);
    return result;
}

bool SomeNodeFails(const std::vector<double>& nodeRel) {
    return std::any_of(nodeRel.begin(), nodeRel.end(), [](double r) { return r < 1.0; });
}

// The nodes marked in `keep` and the links among them as one block, with each
// link's place in LinksOf(g) and each node's chance of working, in the
// block's order.
struct WholeBlock {
    frontier::SweepBlock block;
    std::vector<std::size_t> links;
    std::vector<double> works;
};
WholeBlock BlockOf(const Graph& g, const std::vector<char>& keep, const std::vector<double>& nodeRel) {
    WholeBlock w;
    std::vector<std::uint32_t> place(keep.size(), frontier::NoNode);
    for (std::uint32_t v = 0; v < keep.size(); ++v)
        if (keep[v]) {
            place[v] = static_cast<std::uint32_t>(w.block.nodes.size());
            w.block.nodes.push_back(v);
            w.works.push_back(nodeRel[v]);
        }
    const std::vector<SweepEdge> all = frontier::LinksOf(g);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (keep[all[i].u] && keep[all[i].v]) {
            w.block.edges.push_back({place[all[i].u], place[all[i].v], all[i].p});
            w.links.push_back(i);
        }
    return w;
}

// Nodes that may fail: the block swept whole, its nodes decided in the sweep
// (their reductions and blocks are not taken), the value factor times what
// it won plus shift. `needed`: the k-terminal measure's marks in block order.
CurveResult NodesCurve(SweepMeasure measure, const WholeBlock& w, const std::vector<char>& needed,
                       const LinkFollows& follows, const std::vector<double>& ps, const FrontierOptions& options,
                       double factor, double shift) {
    const frontier::OrderedBlock ordered =
        frontier::OrderBlock(w.block, needed, w.works, measure != SweepMeasure::Residual);
    SweepControl control(options, ordered.task.edges.size());
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    CurveResult result;
    Probabilities payload;
    payload.won.assign(ps.size(), 0.0);
    const std::vector<double> laneP = LaneReliabilities(ordered, w.links, follows, ps);
    if (SweepLanes(measure, ordered.task, ps.size(), laneP, payload, control, options.maxMemoryBytes))
        for (const double won : payload.won) result.values.push_back(factor * won + shift);
    Finish(result, control, ordered.task.width);
    return result;
}

// The mean pairwise curve with nodes that may fail: a failing node splits
// what blocks would join through it, so the whole network is one block, each
// node weighing 1; closing counts each working node's squared weight too,
// which is no pair.
CurveResult NodesPairwiseCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                               const FrontierOptions& options, const std::vector<double>& nodeRel) {
    const std::size_t n = NodeCount(g), lanes = ps.size();
    const WholeBlock w = BlockOf(g, std::vector<char>(n, 1), nodeRel);
    const frontier::OrderedBlock ordered = frontier::OrderBlock(w.block, {}, w.works, true);
    SweepControl control(options, ordered.task.edges.size());
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    const std::vector<double> weight(n * lanes, 1.0);
    LaneMoments payload{ordered.task, weight, Moments{0}, std::vector<double>(lanes, 0.0)};
    const std::vector<double> laneP = LaneReliabilities(ordered, w.links, follows, ps);
    CurveResult result;
    if (SweepLanes(SweepMeasure::Pairwise, ordered.task, lanes, laneP, payload, control, options.maxMemoryBytes)) {
        std::vector<char> linked(n, 0);
        for (const SweepEdge& e : w.block.edges) linked[e.u] = linked[e.v] = 1;
        double squares = 0.0;
        for (std::size_t v = 0; v < n; ++v)
            if (linked[v]) squares += nodeRel[v];
        const double pairCount = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
        for (const double pairs : payload.pairs) result.values.push_back(std::max(0.0, pairs - 0.5 * squares) / pairCount);
    }
    Finish(result, control, ordered.task.width);
    return result;
}

}  // namespace

CurveResult AllTerminalCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                             const FrontierOptions& options, const std::vector<double>& nodeRel) {
    const std::size_t n = NodeCount(g);
    // Every node must work: the links' curve times their chances.
    double works = 1.0;
    for (const double r : nodeRel) works *= r;
    if (n < 2) return ConstantCurve(ps, works);
    if (!IsConnected(g) || works == 0.0) return ConstantCurve(ps, 0.0);
    CurveResult result = ReliabilityCurve(g, std::vector<char>(n, 1), follows, ps, options);
    if (works != 1.0)
        for (double& v : result.values) v *= works;
    return result;
}

CurveResult KTerminalCurve(const kGraph& g, const LinkFollows& follows, const std::vector<double>& ps,
                           const FrontierOptions& options, const std::vector<double>& nodeRel) {
    const bool nodesFail = SomeNodeFails(nodeRel);
    // The terminals must work: their chances are a factor, and in the sweep they work.
    const std::size_t n = NodeCount(g);
    double factor = 1.0;
    std::vector<char> terminal(n, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        terminal[i - 1] = g.Term[i] == 1 ? 1 : 0;
        if (nodesFail && terminal[i - 1]) factor *= nodeRel[i - 1];
    }
    if (TerminalCount(g) < 2) return ConstantCurve(ps, factor);
    kGraph work = g;
    if (!TerminalsConnected(work) || factor == 0.0) return ConstantCurve(ps, 0.0);
    if (!nodesFail) return ReliabilityCurve(WithoutMarks(g), terminal, follows, ps, options);
    // Only the terminals' component can join them; it is swept whole.
    const Graph links = WithoutMarks(g);
    std::vector<char> reached(n, 0);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t v = 0; v < n && stack.empty(); ++v)
        if (terminal[v]) {
            reached[v] = 1;
            stack.push_back(v);
        }
    while (!stack.empty()) {
        const std::uint32_t v = stack.back();
        stack.pop_back();
        for (std::size_t a = links.KAO[v]; a < links.KAO[v + 1]; ++a) {
            const std::uint32_t w = links.FO[a] - 1u;
            if (reached[w]) continue;
            reached[w] = 1;
            stack.push_back(w);
        }
    }
    std::vector<double> works = nodeRel;
    std::vector<char> needed;
    for (std::size_t v = 0; v < n; ++v) {
        if (terminal[v]) works[v] = 1.0;
        if (reached[v]) needed.push_back(terminal[v]);
    }
    return NodesCurve(SweepMeasure::KTerminal, BlockOf(links, reached, works), needed, follows, ps, options, factor,
                      0.0);
}

CurveResult ResidualCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                          const FrontierOptions& options, const std::vector<double>& nodeRel) {
    const std::size_t n = NodeCount(g);
    if (!SomeNodeFails(nodeRel)) return AllTerminalCurve(g, follows, ps, options);
    // The nodes with links are swept; those without are a factor and a shift.
    std::vector<char> linked(n, 0);
    for (const SweepEdge& e : frontier::LinksOf(g)) linked[e.u] = linked[e.v] = 1;
    const frontier::AloneNodes alone = frontier::ResidualAlone(nodeRel, linked);
    if (std::find(linked.begin(), linked.end(), 1) == linked.end() || alone.allFail == 0.0)
        return ConstantCurve(ps, alone.shift);
    return NodesCurve(SweepMeasure::Residual, BlockOf(g, linked, nodeRel), {}, follows, ps, options, alone.allFail,
                      alone.shift);
}

// Per lane, as the mean pairwise sweep does it through the tree of blocks
// (frontier::SplitIntoSweepBlocks), leaves first: the pairs below two
// different nodes of a block with its parent node weighing 0, then the
// weighted reach of its parent node (weighing 1, less weighing 0), which
// joins the pairs through that node and its weight.
CurveResult MeanPairwiseCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                              const FrontierOptions& options, const std::vector<double>& nodeRel) {
    const std::size_t n = NodeCount(g);
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    FormatGeneral(static_cast<double>(n)));
    if (SomeNodeFails(nodeRel)) return NodesPairwiseCurve(g, follows, ps, options, nodeRel);
    const frontier::LinkBlockTree blocks = frontier::SplitLinksIntoBlocks(g);
    const frontier::BlockTree& tree = blocks.tree;
    const std::size_t lanes = ps.size();
    std::vector<OrderedBlock> ordered;
    std::size_t linksTotal = 0, width = 0;
    for (const frontier::SweepBlock& block : tree.blocks) {
        ordered.push_back(frontier::OrderBlock(block));
        linksTotal += block.edges.size() * (block.parent == frontier::NoNode ? 1 : 2);
        width = std::max(width, ordered.back().task.width);
    }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    CurveResult result;
    std::vector<double> down(n * lanes, 1.0), childSum(n * lanes, 0.0), counted(lanes, 0.0);
    bool finished = true;
    for (std::size_t b = tree.blocks.size(); b-- > 0 && finished;) {
        const frontier::SweepBlock& block = tree.blocks[b];
        const SweepTask& task = ordered[b].task;
        std::vector<double> weight(block.nodes.size() * lanes);
        for (std::size_t i = 0; i < block.nodes.size(); ++i)
            for (std::size_t l = 0; l < lanes; ++l) weight[i * lanes + l] = down[block.nodes[i] * lanes + l];
        const bool root = block.parent == frontier::NoNode;
        const auto weighted = [&](double parentWeight, std::vector<double>& pairs) {
            if (!root)
                for (std::size_t l = 0; l < lanes; ++l) weight[block.parent * lanes + l] = parentWeight;
            const std::vector<double> laneP = LaneReliabilities(ordered[b], blocks.links[b], follows, ps);
            return LaneValues(SweepMeasure::Pairwise, task, lanes, laneP, weight, control, options, pairs);
        };
        std::vector<double> below(lanes), with(lanes);
        finished = weighted(0.0, below);
        if (!finished) break;
        for (std::size_t l = 0; l < lanes; ++l) counted[l] += below[l];
        if (root) continue;
        finished = weighted(1.0, with);
        if (!finished) break;
        const std::uint32_t x = block.nodes[block.parent];
        for (std::size_t l = 0; l < lanes; ++l) {
            const double a = std::max(0.0, with[l] - below[l]);
            counted[l] += a + a * childSum[x * lanes + l];
            childSum[x * lanes + l] += a;
            down[x * lanes + l] += a;
        }
    }
    if (finished) {
        const double pairCount = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
        for (const double c : counted) result.values.push_back(c / pairCount);
    }
    Finish(result, control, width);
    return result;
}

std::vector<double> EvenlySpaced(std::size_t count) {
    std::vector<double> ps(count);
    // The last point is set to 1 exactly, free of rounding, and this also keeps a count of 1 from
    // dividing by 0: it gives the single point 1. A count of 5 gives 0, 0.25, 0.5, 0.75 and 1.
    for (std::size_t i = 0; i < count; ++i)
        ps[i] = i + 1 == count ? 1.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    return ps;
}

// Needs a measure that does not fall as p grows, and values returned in the order of the points
// asked for; the search rests on both.
ReachResult FindReach(double threshold, const std::function<CurveResult(const std::vector<double>&)>& measureAt) {
    ReachResult reach;
    // The work of all sweeps is summed in reach.curve.
    const auto ask = [&](const std::vector<double>& ps) {
        // Saved before the next sweep replaces it: links swept add up over the calls, while the
        // peaks keep the largest.
        CurveResult before = std::move(reach.curve);
        reach.curve = measureAt(ps);
        reach.curve.linksSwept += before.linksSwept;
        reach.curve.peakStates = std::max(reach.curve.peakStates, before.peakStates);
        reach.curve.peakBytes = std::max(reach.curve.peakBytes, before.peakBytes);
        reach.exact = reach.curve.exact;
        return reach.exact;
    };
    // A run that was stopped has no values, so each call is checked before they are read; the
    // caller then finds exact false.
    if (!ask({0.0, 1.0})) return reach;
    if (reach.curve.values[0] >= threshold) {
        reach.kind = ReachKind::Reached;
        reach.p = 0.0;
        return reach;
    }
    if (reach.curve.values[1] < threshold) {
        reach.kind = ReachKind::Unreachable;
        reach.p = std::numeric_limits<double>::quiet_NaN();
        return reach;
    }
    // The measure is a polynomial in p; growing and not constant, it stays
    // below its value at 1 everywhere before 1, however close it rounds to it.
    if (reach.curve.values[1] == threshold) {
        reach.kind = ReachKind::OnlyAtOne;
        reach.p = 1.0;
        return reach;
    }
    constexpr double Tolerance = 1e-12;
    // measure(lo) < threshold <= measure(hi) throughout.
    constexpr std::size_t Lanes = 32;
    // Each full round asks at 32 inner points and keeps one of the 33 gaps, so the interval
    // shrinks 33 times; eight rounds take it from 1 to about 7e-13, below the tolerance.
    double lo = 0.0, hi = 1.0;
    while (hi - lo > Tolerance) {
        std::vector<double> ps;
        for (std::size_t k = 1; k <= Lanes; ++k) {
            const double p = lo + (hi - lo) * static_cast<double>(k) / static_cast<double>(Lanes + 1);
            // When lo and hi are nearly equal, rounding can make points coincide with each other
            // or with the ends; dropping those keeps ps strictly ascending.
            if (p > lo && p < hi && (ps.empty() || p > ps.back())) ps.push_back(p);
        }
        if (ps.empty()) break;  // no double left between the two
        if (!ask(ps)) return reach;
        const std::size_t first = static_cast<std::size_t>(
            std::find_if(reach.curve.values.begin(), reach.curve.values.end(), [&](double m) { return m >= threshold; }) -
            reach.curve.values.begin());
        // If the tenth point of the first round is the first to reach the threshold, lo becomes
        // 9/33 and hi 10/33. If the first point reaches it, lo stays; if none does, hi stays and
        // lo moves to the last point.
        if (first > 0) lo = ps[first - 1];
        if (first < ps.size()) hi = ps[first];
    }
    // Within the tolerance of 1, the answer is 1: near it the measure may round
    // to its value at 1 before it gets there.
    reach.kind = 1.0 - hi <= Tolerance ? ReachKind::OnlyAtOne : ReachKind::Reached;
    // hi is given rather than lo, because the measure was found to reach the threshold there.
    reach.p = reach.kind == ReachKind::OnlyAtOne ? 1.0 : hi;
    return reach;
}

}  // namespace attainex
