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

// Every state of a lane sweep carries `lanes` values side by side (one
// probability, or one set of moments, per value of p). The transitions are
// those of the sweep; the probability of each outcome is taken per lane from
// `laneP` (lanes values per step): an outcome made of a failed and a worked
// link, in that order, gets 1 - p and p.
template <std::size_t N, SweepMeasure M, class Payload>
bool LaneSweep(const SweepTask& task, std::size_t lanes, const std::vector<double>& laneP, Payload& payload,
               SweepControl& control, std::size_t maxMemoryBytes) {
    std::size_t slotCount = 0;
    std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, M == SweepMeasure::KTerminal);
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
            // Both outcomes of every link are made, whatever its reliability.
            steps[t].p = 0.5;
            const Step& step = steps[t];
            const double* p = laneP.data() + t * lanes;
            unsigned outcomes = 0;
            auto hooks = payload.Hooks(base.data(), lanes, task.edges[t], step);
            const auto outcome = [&](Key<N> k, double) {
                const bool worked = hooks.Merged();
                std::copy(base.begin(), base.end(), out.begin());
                const Fate fate = frontier::CloseEnds<N, M>(c, step, k, [&](unsigned s, unsigned held) {
                    payload.Closed(out.data(), lanes, s, held);
                });
                const bool single = outcomes++ == 0 && !hooks.TwoOutcomes();
                if (fate == Fate::Lost) return;
                if (fate == Fate::Won) {
                    payload.Won(out.data(), lanes, single ? nullptr : p, worked);
                    return;
                }
                auto& e = next->Find(k, fresh);
                if (fresh) {
                    e.payload = nextBlocks.Size();
                    nextBlocks.Append(stride, 0.0);
                }
                payload.Add(nextBlocks.Data() + e.payload, out.data(), lanes, single ? nullptr : p, worked);
            };
            next->Clear(cur->Size());
            nextBlocks.Clear();
            std::size_t i = 0;
            bool stopped = false;
            cur->ForEach([&](const typename Table::Entry& e) {
                if (stopped || (stopped = control.Poll(i++))) return;
                const double* v = curBlocks.Data() + e.payload;
                std::copy(v, v + stride, base.begin());
                outcomes = 0;
                hooks.Reset(c, step, e.key);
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

// Tells whether the state about to be expanded has two outcomes (its link's
// ends lie in different components) and, during the expansion, whether the
// link has worked yet.
template <class Inner>
struct OutcomeHooks {
    Inner inner;
    bool merged = false;
    bool two = false;
    template <class C, class S, class K>
    void Reset(const C& c, const S& step, const K& key) {
        merged = false;
        // Ends that open now are components of their own, so they differ.
        two = step.openA || step.openB || c.Get(key, step.slotA) != c.Get(key, step.slotB);
        inner.Reset();
    }
    void Open(unsigned s) { inner.Open(s); }
    void Merge(unsigned a, unsigned b) {
        merged = true;
        inner.Merge(a, b);
    }
    bool Merged() const { return merged; }
    bool TwoOutcomes() const { return two; }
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
    static double Factor(const double* p, std::size_t l, bool worked) {
        return p == nullptr ? 1.0 : worked ? p[l] : 1.0 - p[l];
    }
    void Add(double* to, const double* from, std::size_t lanes, const double* p, bool worked) {
        for (std::size_t l = 0; l < lanes; ++l) to[l] += Factor(p, l, worked) * from[l];
    }
    void Won(const double* from, std::size_t lanes, const double* p, bool worked) {
        for (std::size_t l = 0; l < lanes; ++l) won[l] += Factor(p, l, worked) * from[l];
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
    void Add(double* to, const double* from, std::size_t lanes, const double* p, bool worked) {
        const std::size_t stride = Stride();
        for (std::size_t l = 0; l < lanes; ++l) {
            const double f = Probabilities::Factor(p, l, worked);
            for (std::size_t j = 0; j < stride; ++j) to[l * stride + j] += f * from[l * stride + j];
        }
    }
    void Won(const double*, std::size_t, const double*, bool) {}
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
    const std::size_t words = frontier::MakeLayout(task.width, measure == SweepMeasure::KTerminal).Words();
    return frontier::WithKeyWords(words, [&]<std::size_t N>() {
        switch (measure) {
        case SweepMeasure::AllTerminal:
            return LaneSweep<N, SweepMeasure::AllTerminal>(task, lanes, laneP, payload, control, maxMemoryBytes);
        case SweepMeasure::KTerminal:
            return LaneSweep<N, SweepMeasure::KTerminal>(task, lanes, laneP, payload, control, maxMemoryBytes);
        case SweepMeasure::Pairwise:
        case SweepMeasure::Residual: break;  // curves keep every node working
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
    if (options.taskSweep) {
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

}  // namespace

CurveResult AllTerminalCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                             const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    if (n < 2) return ConstantCurve(ps, 1.0);
    if (!IsConnected(g)) return ConstantCurve(ps, 0.0);
    return ReliabilityCurve(g, std::vector<char>(n, 1), follows, ps, options);
}

CurveResult KTerminalCurve(const kGraph& g, const LinkFollows& follows, const std::vector<double>& ps,
                           const FrontierOptions& options) {
    if (TerminalCount(g) < 2) return ConstantCurve(ps, 1.0);
    kGraph work = g;
    if (!TerminalsConnected(work)) return ConstantCurve(ps, 0.0);
    std::vector<char> terminal(NodeCount(g), 0);
    for (std::size_t i = 1; i <= NodeCount(g); ++i) terminal[i - 1] = g.Term[i] == 1 ? 1 : 0;
    return ReliabilityCurve(WithoutMarks(g), terminal, follows, ps, options);
}

// Per lane, as the mean pairwise sweep does it through the tree of blocks
// (frontier::SplitIntoSweepBlocks), leaves first: the pairs below two
// different nodes of a block with its parent node weighing 0, then the
// weighted reach of its parent node (weighing 1, less weighing 0), which
// joins the pairs through that node and its weight.
CurveResult MeanPairwiseCurve(const Graph& g, const LinkFollows& follows, const std::vector<double>& ps,
                              const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    FormatGeneral(static_cast<double>(n)));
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
    for (std::size_t i = 0; i < count; ++i)
        ps[i] = i + 1 == count ? 1.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    return ps;
}

ReachResult FindReach(double threshold, const std::function<CurveResult(const std::vector<double>&)>& measureAt) {
    ReachResult reach;
    // The work of all sweeps is summed in reach.curve.
    const auto ask = [&](const std::vector<double>& ps) {
        CurveResult before = std::move(reach.curve);
        reach.curve = measureAt(ps);
        reach.curve.linksSwept += before.linksSwept;
        reach.curve.peakStates = std::max(reach.curve.peakStates, before.peakStates);
        reach.curve.peakBytes = std::max(reach.curve.peakBytes, before.peakBytes);
        reach.exact = reach.curve.exact;
        return reach.exact;
    };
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
    double lo = 0.0, hi = 1.0;
    while (hi - lo > Tolerance) {
        std::vector<double> ps;
        for (std::size_t k = 1; k <= Lanes; ++k) {
            const double p = lo + (hi - lo) * static_cast<double>(k) / static_cast<double>(Lanes + 1);
            if (p > lo && p < hi && (ps.empty() || p > ps.back())) ps.push_back(p);
        }
        if (ps.empty()) break;  // no double left between the two
        if (!ask(ps)) return reach;
        const std::size_t first = static_cast<std::size_t>(
            std::find_if(reach.curve.values.begin(), reach.curve.values.end(), [&](double m) { return m >= threshold; }) -
            reach.curve.values.begin());
        if (first > 0) lo = ps[first - 1];
        if (first < ps.size()) hi = ps[first];
    }
    // Within the tolerance of 1, the answer is 1: near it the measure may round
    // to its value at 1 before it gets there.
    reach.kind = 1.0 - hi <= Tolerance ? ReachKind::OnlyAtOne : ReachKind::Reached;
    reach.p = reach.kind == ReachKind::OnlyAtOne ? 1.0 : hi;
    return reach;
}

}  // namespace attainex
