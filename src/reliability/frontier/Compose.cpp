#include "reliability/frontier/Compose.h"

#include <algorithm>
#include <array>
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
#include "reliability/frontier/Blocks.h"
#include "reliability/frontier/Pairs.h"
#include "reliability/frontier/Plan.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/Sweeps.h"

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
    // The residual measure, which only nodes that may fail ask for, goes only
    // to a sweeper that takes every task (the sweep spread over processes):
    // one that takes some (the recursion over subsets) has no residual rule.
    if (options.taskSweep && (M != SweepMeasure::Residual || !options.taskTaken) && HandsOff(options, task))
        return options.taskSweep(task, M, weight, control, options);
    return frontier::SweepWith<M>(task, weight, control, options, [&]<std::size_t N>() {
        return frontier::LocalPlacement<N>(control, frontier::SweepThreadsWithin(
            options.threads, options.runMemoryBytes != 0 ? options.runMemoryBytes : options.maxMemoryBytes));
    });
}


// The relative error allowed to a sum of the probabilities of failing.
constexpr double FailureMargin = 1e-12;
// Below this unreliability the value is 1 - unreliability.
constexpr double NearOne = 1.0 / 16.0;

template <SweepMeasure M>
FrontierResult RunReliability(const frontier::Plan& plan, const FrontierOptions& options) {
    const std::vector<SweepTask>& tasks = plan.tasks;
    const double factor = plan.factor;
    const double shift = plan.shift;
    // The logarithm of the value, from the chances of failing, for 1 - R.
    double logValue = plan.logFactor;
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
    double logByFailures = plan.logFactor;
    bool byFailures = true;
    for (std::size_t i = 0; i < tasks.size() && upper != 0.0; ++i) {
        const bool last = i + 1 == tasks.size();
        control.SetScale(last ? lower : 0.0, shift, upper, shift);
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
    if (!exact && byFailures && control.Stop() == StopReason::Finished) {
        const double failing = std::min(1.0, -std::expm1(logByFailures) * (1.0 + FailureMargin));
        lowerByFailures = std::nextafter(1.0 - failing, 0.0);
    }
    if (shift != 0.0) {
        // The residual measure's histories of one node without links working
        // alone: a sum, which the failures above no longer bound.
        control.Finish(result, lower + shift, upper + shift, exact);
        if (result.exact) result.unreliability = (upper == 0.0 ? 1.0 : -std::expm1(logValue)) - shift;
        return result;
    }
    const double unreliability = upper == 0.0 ? 1.0 : -std::expm1(logValue);
    // Summed directly, a value near 1 keeps in its last digits the rounding
    // of every term, while the error of 1 - unreliability, rounded once, is
    // that of the small unreliability, far below the value's last digit when
    // the unreliability is below 1/16.
    if (exact && control.Stop() == StopReason::Finished && unreliability < NearOne)
        lower = upper = 1.0 - unreliability;
    control.Finish(result, lower, upper, exact, lowerByFailures);
    if (result.exact) result.unreliability = unreliability;
    return result;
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
    return SweepPlan(PrepareKTerminal(g), options);
}

FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options) {
    return SweepPlan(PrepareAllTerminal(g), options);
}

// A sum of many terms with the error of each addition carried along
// (Neumaier's form of Kahan's summation).
class CompensatedSum {
public:
    void Add(double x) {
        const double t = sum_ + x;
        carry_ += std::abs(sum_) >= std::abs(x) ? (sum_ - t) + x : (x - t) + sum_;
        sum_ = t;
    }
    double Value() const { return sum_ + carry_; }

private:
    double sum_ = 0.0;
    double carry_ = 0.0;
};

// A product of many chances, kept as a fraction and a power of two so that
// it neither underflows nor loses a factor of 0: a factor 0 is counted
// apart, so that a product can be divided by one of its parts.
class ChanceProduct {
public:
    void Times(double x) {
        if (x == 0.0) {
            ++zeros_;
            return;
        }
        int e = 0;
        fraction_ = std::frexp(fraction_ * x, &e);
        exponent_ += e;
    }
    void Times(const ChanceProduct& o) {
        zeros_ += o.zeros_;
        Times(o.fraction_);
        exponent_ += o.exponent_;
    }
    double Value() const { return zeros_ != 0 ? 0.0 : std::ldexp(fraction_, static_cast<int>(std::clamp<long>(exponent_, -2000, 2000))); }
    // This product without the factors of `part`, which must be among them.
    double Without(const ChanceProduct& part) const {
        if (zeros_ != part.zeros_) return 0.0;
        return std::ldexp(fraction_ / part.fraction_, static_cast<int>(std::clamp<long>(exponent_ - part.exponent_, -2000, 2000)));
    }

private:
    double fraction_ = 1.0;
    long exponent_ = 0;
    std::size_t zeros_ = 0;
};

// The residual measure through the tree of blocks of the nodes with links.
// Each node x carries a weight for working, work(x), and one for failing,
// fail(x), over what hangs below it: work(x) = r_x times, for each child
// block B, the chance C(B) that every working node of B and below is
// joined to x given that x works; fail(x) = (1 - r_x) times the chance that
// every node below fails, the product of 1 - r over them. A block is swept
// with these weights (a node opening working with the chance
// work / (work + fail), the sum a factor):
//  - with its parent node x working: C(B);
//  - without x: S(B), the chance that the working nodes of B and below, x
//    aside, are one network that meets B.
// The working nodes' one network either meets a root block, and the root's
// sweep with the weights counts it, every other component failing whole;
// or its highest block is some B with x aside, and every node but those of
// B and below fails: S(B) times the product of 1 - r over them. A bridge
// (x, u) is counted in closed form: C = fail(u) + work(u) p, S = work(u).
//
// The value is multilinear in the weights with no negative coefficient, so
// sweeps that end with bounds carry a lower and an upper weight per node,
// a block being swept with each where they differ.
FrontierResult ResidualByBlocks(const frontier::Plan& plan, const FrontierOptions& options) {
    const frontier::BlockTree& tree = plan.tree;
    const std::vector<frontier::SweepBlock>& blocks = tree.blocks;
    const std::size_t n = plan.nodeCount;
    FrontierResult result;
    std::size_t linksTotal = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (const std::uint32_t t : {plan.taskOf[b], plan.restOf[b]})
            if (t != frontier::NoNode) {
                linksTotal += plan.tasks[t].edges.size();
                result.frontierWidth = std::max(result.frontierWidth, plan.tasks[t].width);
            }
    SweepControl control(options, linksTotal);
    std::vector<double> workLo(n), workHi(n);
    std::vector<ChanceProduct> fails(n);
    ChanceProduct allFail;  // every node with links
    std::vector<char> linked(n, 0);
    for (const frontier::SweepBlock& block : blocks)
        for (const std::uint32_t v : block.nodes) linked[v] = 1;
    for (std::size_t v = 0; v < n; ++v) {
        workLo[v] = workHi[v] = plan.nodeRel[v];
        fails[v].Times(1.0 - plan.nodeRel[v]);
        if (linked[v]) allFail.Times(1.0 - plan.nodeRel[v]);
    }
    // The terms of the value, at least and at most.
    CompensatedSum termsLo, termsHi;
    bool finished = true, exact = true;
    const auto value = [&](double sum) { return std::clamp(plan.factor * sum + plan.shift, 0.0, 1.0); };
    // The chance, at least and at most, that task t of block b gives with
    // the nodes' weights: with the parent node working, or (`rest`) without
    // it. Each other node opens working with the chance work / (work +
    // fail), and the sums are a factor.
    struct Swept {
        double lo = 0.0, hi = 1.0;
        bool finished = false, exact = false;
    };
    const auto sweep = [&](std::size_t b, std::uint32_t t, bool rest) {
        const frontier::SweepBlock& block = blocks[b];
        const auto withWeights = [&](const std::vector<double>& work, double& factor) {
            SweepTask task = plan.tasks[t];
            factor = 1.0;
            std::size_t i = 0;
            for (std::size_t k = 0; k < block.nodes.size(); ++k) {
                if (k == block.parent) {
                    if (!rest) task.nodeRel[i++] = 1.0;
                    continue;
                }
                const std::uint32_t v = block.nodes[k];
                const double fail = fails[v].Value(), total = work[v] + fail;
                factor *= total;
                task.nodeRel[i++] = total > 0.0 ? work[v] / total : 1.0;
            }
            control.SetScale(0.0, value(termsLo.Value()), 0.0, 1.0);
            return Sweep<SweepMeasure::Residual>(task, control, options);
        };
        bool same = true;
        for (const std::uint32_t v : block.nodes) same = same && workLo[v] == workHi[v];
        double factorLo = 1.0, factorHi = 1.0;
        const TaskBounds lo = withWeights(workLo, factorLo);
        Swept out{factorLo * lo.lower, factorLo * lo.upper, lo.finished, lo.exact};
        if (!lo.finished || same) return out;
        // Neither sweep alone bounds the chance from both sides.
        control.AddLinks(plan.tasks[t].edges.size());
        const TaskBounds hi = withWeights(workHi, factorHi);
        out.hi = factorHi * hi.upper;
        out.finished = hi.finished;
        out.exact = out.exact && hi.exact;
        return out;
    };
    for (std::size_t b = blocks.size(); b-- > 0 && finished;) {
        const frontier::SweepBlock& block = blocks[b];
        const bool root = block.parent == frontier::NoNode;
        ChanceProduct below;  // every node of the block and below fails, the parent aside
        for (std::size_t k = 0; k < block.nodes.size(); ++k)
            if (k != block.parent) below.Times(fails[block.nodes[k]]);
        Swept joined, alone;  // C(B) and S(B); for a root, its value
        if (frontier::IsBridge(block)) {
            const double p = block.edges.front().p;
            const std::uint32_t u = block.nodes[root ? 0 : 1 - block.parent], x = block.nodes[root ? 1 : block.parent];
            const double fu = fails[u].Value();
            if (root) {
                const double fx = fails[x].Value();
                joined.lo = workLo[u] * fx + fu * workLo[x] + workLo[u] * workLo[x] * p;
                joined.hi = workHi[u] * fx + fu * workHi[x] + workHi[u] * workHi[x] * p;
            } else {
                joined.lo = fu + workLo[u] * p;
                joined.hi = fu + workHi[u] * p;
                alone.lo = workLo[u];
                alone.hi = workHi[u];
            }
            joined.finished = joined.exact = alone.finished = alone.exact = true;
        } else {
            joined = sweep(b, plan.taskOf[b], false);
            if (joined.finished && !root) alone = sweep(b, plan.restOf[b], true);
            else alone.finished = alone.exact = true;
        }
        if (!joined.finished || !alone.finished) {
            finished = false;
            break;
        }
        exact = exact && joined.exact && alone.exact;
        // The histories whose one network has this block highest, every node
        // outside the block and below failing: a root's value (every other
        // component failing), else S(B).
        const Swept& highest = root ? joined : alone;
        const double outside = allFail.Without(below);
        termsLo.Add(highest.lo * outside);
        termsHi.Add(highest.hi * outside);
        if (root) continue;
        const std::uint32_t x = block.nodes[block.parent];
        workLo[x] *= joined.lo;
        workHi[x] *= joined.hi;
        fails[x].Times(below);
    }
    const double lower = value(termsLo.Value());
    const double upper = finished ? std::max(lower, value(termsHi.Value())) : 1.0;
    control.Finish(result, lower, exact && finished ? lower : upper, exact && finished);
    if (result.exact) result.unreliability = 1.0 - result.value;
    return result;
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
// Where nodes may fail, a pair counts when both its nodes work, and the sides
// of a cut node x fail independently given that x works: down(x) and A(B)
// are then given that x works, the pairs at x are weighed by its chance r_x,
// and the sweeps with x weighing w and 0 differ by w r_x A(B).
namespace {

FrontierResult MeanPairwise(const frontier::Plan& plan, const FrontierOptions& options) {
    const std::size_t n = plan.nodeCount;
    RequirePairs(n);
    const frontier::BlockTree& tree = plan.tree;
    const std::vector<SweepTask>& tasks = plan.tasks;
    FrontierResult result;
    std::size_t linksTotal = 0;
    for (std::size_t b = 0; b < tree.blocks.size(); ++b) {
        if (frontier::IsBridge(tree.blocks[b])) continue;
        const SweepTask& task = tasks[plan.taskOf[b]];
        linksTotal += task.edges.size() * (tree.blocks[b].parent == frontier::NoNode ? 1 : 2);
        result.frontierWidth = std::max(result.frontierWidth, task.width);
    }
    SweepControl control(options, linksTotal);
    const double total = PairCount(n);
    // A bounded sweep answers with bounds, and those of a block below weigh
    // the nodes of the blocks above: each node carries a lower and an upper
    // weight, equal while every sweep below was exact. The pairs a block
    // counts grow with its weights, so a block whose weights differ is swept
    // with each: the lower weights give its lower bound, the upper ones its
    // upper bound.
    std::vector<double> downLo(n, 1.0), downHi(n, 1.0), childLo(n, 0.0), childHi(n, 0.0);
    // The nodes below each node, itself included: no weight can pass it, and
    // it caps the upper weights, which a loose bound below would otherwise
    // drive past every node there is.
    std::vector<double> nodesBelow(n, 1.0);
    // Pairs counted so far, at least and at most: sums of a term per block,
    // a million of them on a large tree, compensated so that their order
    // does not show in the last digits.
    CompensatedSum countedLo, countedHi;
    bool finished = true, exact = true;
    double lower = 0.0, upper = 1.0;
    // The sweeps of block b with the lower and the upper weights, its parent
    // node weighing `parentWeight`; one sweep when the weights agree.
    // `scale`: the control's scale for a single sweep.
    struct Swept {
        TaskBounds lo, hi;
        bool finished() const { return lo.finished && hi.finished; }
        bool exact() const { return lo.exact && hi.exact; }
    };
    const auto sweepBlock = [&](std::size_t b, double parentWeight, const std::array<double, 4>& scale) {
        const frontier::SweepBlock& block = tree.blocks[b];
        if (frontier::IsBridge(block)) {
            // One pair, joined exactly when the link works: p w_x w_y, as the
            // sweep of the link would count it, without the sweep.
            const auto weight = [&](std::size_t i, const std::vector<double>& down) {
                return i == block.parent ? parentWeight : down[block.nodes[i]];
            };
            double p = block.edges.empty() ? 0.0 : block.edges.front().p;
            // Nodes that may fail: the pair is joined when both work too.
            if (!plan.nodeRel.empty()) p *= plan.nodeRel[block.nodes[0]] * plan.nodeRel[block.nodes[1]];
            const double lo = p * (weight(0, downLo) * weight(1, downLo));
            const double hi = p * (weight(0, downHi) * weight(1, downHi));
            return Swept{TaskBounds{lo, lo, true, true}, TaskBounds{hi, hi, true, true}};
        }
        const SweepTask& task = tasks[plan.taskOf[b]];
        std::vector<double> lo(block.nodes.size()), hi(block.nodes.size());
        for (std::size_t i = 0; i < lo.size(); ++i) {
            lo[i] = downLo[block.nodes[i]];
            hi[i] = downHi[block.nodes[i]];
        }
        if (block.parent != frontier::NoNode) lo[block.parent] = hi[block.parent] = parentWeight;
        if (lo == hi) {
            control.SetScale(scale[0], scale[1], scale[2], scale[3]);
            const TaskBounds once = Sweep<SweepMeasure::Pairwise>(task, control, options, lo);
            return Swept{once, once};
        }
        // Neither sweep alone bounds the measure from both sides.
        control.AddLinks(task.edges.size());
        control.SetScale(0.0, countedLo.Value() / total, 0.0, 1.0);
        Swept both{Sweep<SweepMeasure::Pairwise>(task, control, options, lo), TaskBounds{0.0, total, false, false}};
        if (both.lo.finished) both.hi = Sweep<SweepMeasure::Pairwise>(task, control, options, hi);
        return both;
    };
    // The upper bound when the sweeps stop at block b, before it counted
    // anything: the blocks after b form whole subtrees, and every pair they
    // counted (at most countedHi) lies within the nodes below one node x
    // whose own block is not done (x included), or within a component all
    // done; every other pair may still be joined.
    const auto stoppedUpper = [&](std::size_t b, double countedAtMost) {
        double considered = 0.0;
        const auto pairsOf = [](double k) { return 0.5 * k * (k - 1.0); };
        for (std::size_t c = 0; c < tree.blocks.size(); ++c) {
            const frontier::SweepBlock& block = tree.blocks[c];
            if (c <= b) {
                for (std::size_t i = 0; i < block.nodes.size(); ++i)
                    if (i != block.parent) considered += pairsOf(nodesBelow[block.nodes[i]]);
            } else if (block.parent == frontier::NoNode) {
                double component = 0.0;
                for (const std::uint32_t v : block.nodes) component += nodesBelow[v];
                considered += pairsOf(component);
            }
        }
        return std::clamp((countedAtMost + std::max(0.0, total - considered)) / total, 0.0, 1.0);
    };
    for (std::size_t b = tree.blocks.size(); b-- > 0 && finished;) {
        const frontier::SweepBlock& block = tree.blocks[b];
        const bool root = block.parent == frontier::NoNode;
        // The last sweep of all leaves nothing else uncounted: its own bounds
        // bound the mean from above too.
        const Swept below = sweepBlock(b, 0.0,
                                       b == 0 ? std::array{1.0 / total, countedLo.Value() / total, 1.0 / total, countedHi.Value() / total}
                                              : std::array{1.0 / total, countedLo.Value() / total, 0.0, 1.0});
        if (!below.finished()) {
            lower = (countedLo.Value() + below.lo.lower) / total;
            // A stopped sweep's bounds hold too; an upper weighting not
            // swept bounds nothing (its upper bound is all pairs).
            upper = b == 0 ? std::min(1.0, (countedHi.Value() + below.hi.upper) / total) : stoppedUpper(b, countedHi.Value());
            finished = false;
            break;
        }
        const double countedHiBefore = countedHi.Value();
        countedLo.Add(below.lo.lower);
        countedHi.Add(below.hi.upper);
        exact = exact && below.exact();
        if (root) continue;
        const std::uint32_t x = block.nodes[block.parent];
        // Where x may fail, what hangs below it counts only when it works:
        // down(x) and the reach A below are given that it works, and the
        // pairs through x are weighed by its chance.
        const double works = plan.nodeRel.empty() ? 1.0 : plan.nodeRel[x];
        double hanging = 0.0;  // the nodes below x through this block
        for (const std::uint32_t y : block.nodes)
            if (y != x) hanging += nodesBelow[y];
        nodesBelow[x] += hanging;
        // The pairs counted grow linearly with the parent's weight w, by w
        // times its weighted reach A. Weighing it about as much as all the
        // nodes below, a power of two, A's bounds come out as narrow,
        // relative to A, as those of the pairs are relative to their count;
        // a weight of 1 would leave A to the difference of two bounds on a
        // count that can be thousands of times larger.
        if (works == 0.0) continue;  // nothing is ever joined through x
        const double w = std::exp2(std::ceil(std::log2(std::max(1.0, hanging))));
        const Swept with = sweepBlock(b, w, {0.0, countedLo.Value() / total, 0.0, 1.0});
        if (!with.finished()) {
            lower = countedLo.Value() / total;
            // As if block b had counted nothing.
            nodesBelow[x] -= hanging;
            upper = stoppedUpper(b, countedHiBefore);
            finished = false;
            break;
        }
        exact = exact && with.exact();
        // The weighted reach of the parent node, at least and at most: the
        // sweeps differ by w times its chance of working times A.
        const double aLo = std::max(0.0, (with.lo.lower - below.lo.upper) / (w * works));
        const double aHi = std::clamp((with.hi.upper - below.hi.lower) / (w * works), aLo, std::max(aLo, hanging));
        countedLo.Add(works * (aLo + aLo * childLo[x]));
        countedHi.Add(works * (aHi + aHi * childHi[x]));
        childLo[x] += aLo;
        childHi[x] += aHi;
        downLo[x] += aLo;
        downHi[x] += aHi;
    }
    if (finished) {
        lower = std::min(1.0, countedLo.Value() / total);
        upper = exact ? lower : std::clamp(countedHi.Value() / total, lower, 1.0);
    }
    control.Finish(result, lower, upper, finished && exact);
    return result;
}

// Every block's pairs first; then from each node the products along the tree
// of blocks reach every other node of its component.
FrontierResult EachPair(const frontier::Plan& plan, const FrontierOptions& options) {
    const std::size_t n = plan.nodeCount;
    RequirePairs(n);
    if (!plan.nodeRel.empty())
        throw Error("Every pair's value is computed for networks whose nodes all work; "
                    "ask for the mean pairwise measure");
    FrontierResult result;
    const std::size_t pairCount = n * (n - 1) / 2;
    if (options.maxMemoryBytes != 0 && pairCount * sizeof(PairReliability) > options.maxMemoryBytes) {
        SweepControl control(options, 0);
        control.StopForMemory("Every pair's value of a network of " + std::to_string(n) +
                              " nodes needs more memory than the bound: raise the memory bound");
        control.Finish(result, 0.0, 1.0, false);
        return result;
    }
    const frontier::BlockTree& tree = plan.tree;
    const std::vector<SweepTask>& tasks = plan.tasks;
    std::size_t linksTotal = 0;
    const std::size_t blockCount = tree.blocks.size();
    for (std::size_t b = 0; b < blockCount; ++b) {
        if (frontier::IsBridge(tree.blocks[b])) continue;
        const SweepTask& task = tasks[plan.taskOf[b]];
        linksTotal += task.edges.size() * (tree.blocks[b].nodes.size() - 1);
        result.frontierWidth = std::max(result.frontierWidth, task.width);
    }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 0.0, 1.0);
    std::vector<std::vector<double>> within(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        if (frontier::IsBridge(tree.blocks[b])) {
            const double p = tree.blocks[b].edges.front().p;
            within[b] = {1.0, p, p, 1.0};
            continue;
        }
        const SweepTask& task = tasks[plan.taskOf[b]];
        if (!(options.taskPairs && HandsOff(options, task) ? options.taskPairs(task, control, options, within[b])
                                : frontier::PairsWithin(task, control, options, within[b]))) {
            control.Finish(result, 0.0, 1.0, false);
            return result;
        }
    }

    result.pairs.reserve(pairCount);
    std::vector<double> joined(n);
    std::vector<std::size_t> seenBlock(blockCount, n);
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

}  // namespace

FrontierPlan PrepareAllTerminal(const Graph& g) {
    return std::make_shared<const frontier::Plan>(frontier::PlanAllTerminal(g));
}

FrontierPlan PrepareKTerminal(const kGraph& g) {
    return std::make_shared<const frontier::Plan>(frontier::PlanKTerminal(g));
}

FrontierPlan PreparePairwise(const Graph& g) {
    return std::make_shared<const frontier::Plan>(frontier::PlanPairwise(g));
}

namespace {

bool SomeNodeFails(const std::vector<double>& nodeRel) {
    return std::any_of(nodeRel.begin(), nodeRel.end(), [](double r) { return r < 1.0; });
}

}  // namespace

FrontierPlan PrepareAllTerminal(const Graph& g, const std::vector<double>& nodeRel) {
    if (!SomeNodeFails(nodeRel)) return PrepareAllTerminal(g);
    return std::make_shared<const frontier::Plan>(frontier::PlanAllTerminal(g, nodeRel));
}

FrontierPlan PrepareKTerminal(const kGraph& g, const std::vector<double>& nodeRel) {
    if (!SomeNodeFails(nodeRel)) return PrepareKTerminal(g);
    return std::make_shared<const frontier::Plan>(frontier::PlanKTerminal(g, nodeRel));
}

FrontierPlan PreparePairwise(const Graph& g, const std::vector<double>& nodeRel) {
    if (!SomeNodeFails(nodeRel)) return PreparePairwise(g);
    return std::make_shared<const frontier::Plan>(frontier::PlanPairwise(g, nodeRel));
}

FrontierPlan PrepareResidual(const Graph& g, const std::vector<double>& nodeRel) {
    // Every node working: the survivors are all nodes.
    if (!SomeNodeFails(nodeRel)) return PrepareAllTerminal(g);
    return std::make_shared<const frontier::Plan>(frontier::PlanResidual(g, nodeRel));
}

FrontierPlan PrepareAllTerminal(const LinkList& g) {
    return std::make_shared<const frontier::Plan>(frontier::PlanAllTerminal(g));
}

FrontierPlan PrepareKTerminal(const LinkList& g, const std::vector<char>& terminal) {
    return std::make_shared<const frontier::Plan>(frontier::PlanKTerminal(g, terminal));
}

FrontierPlan PreparePairwise(const LinkList& g) {
    return std::make_shared<const frontier::Plan>(frontier::PlanPairwise(g));
}

std::size_t PlanWidth(const FrontierPlan& plan) { return plan->Width(); }

FrontierResult SweepPlan(const FrontierPlan& plan, const FrontierOptions& options, bool eachPair) {
    switch (plan->measure) {
    case SweepMeasure::AllTerminal: return RunReliability<SweepMeasure::AllTerminal>(*plan, options);
    case SweepMeasure::KTerminal: return RunReliability<SweepMeasure::KTerminal>(*plan, options);
    case SweepMeasure::Residual:
        return plan->tree.blocks.empty() ? RunReliability<SweepMeasure::Residual>(*plan, options)
                                         : ResidualByBlocks(*plan, options);
    case SweepMeasure::Pairwise: break;
    }
    return eachPair ? EachPair(*plan, options) : MeanPairwise(*plan, options);
}

FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options) {
    RequirePairs(NodeCount(g));
    return SweepPlan(PreparePairwise(g), options);
}

FrontierResult FrontierEachPair(const Graph& g, const FrontierOptions& options) {
    RequirePairs(NodeCount(g));
    return SweepPlan(PreparePairwise(g), options, true);
}

std::size_t EstimateFrontierWidth(const Graph& g) { return PlanWidth(PrepareAllTerminal(g)); }

std::size_t EstimateFrontierWidthK(const kGraph& g) { return PlanWidth(PrepareKTerminal(g)); }

std::size_t EstimatePairwiseWidth(const Graph& g) { return PlanWidth(PreparePairwise(g)); }

}  // namespace attainex
