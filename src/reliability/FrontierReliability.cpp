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
#include "reliability/FrontierMomentLayer.h"
#include "reliability/FrontierMoments.h"
#include "reliability/FrontierOrder.h"
#include "reliability/FrontierPairs.h"
#include "reliability/FrontierSetAside.h"
#include "reliability/FrontierState.h"
#include "reliability/FrontierSweep.h"
#include "reliability/FrontierTable.h"

namespace attainex {
namespace {

using frontier::Codec;
using frontier::FoldTarget;
using frontier::Fate;
using frontier::Key;
using frontier::Layout;
using frontier::MemoryGuard;
using frontier::StatesWithin;
using frontier::Step;
using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::SweepTask;
using frontier::TaskBounds;

// ---------------------------------------------------------------------------
// Reliability sweeps (all-terminal and k-terminal): the value of a state is
// its probability. The sweep answers with the probability won so far and, as
// the upper bound, that plus the probability of the states still open.
//
// A bounded sweep that has to set states aside either counts their
// probability as lost for the lower bound and as won for the upper one, or
// folds it into a worse and a better state (frontier::Fold), so that the
// histories set aside still count for what they surely win or at most win.
// Folding, each state carries two probabilities (TwinMass): the one folding
// down gives the lower bound, the one folding up the upper bound. Until the
// first states are set aside the two are equal, so the sweep carries one
// probability per state up to there, and most sweeps never carry two.

using frontier::Fold;
using frontier::TwinMass;

// The running totals of a sweep: won, the probability of the histories that
// joined what they must; lost, of those that cannot any more; alive, of the
// states kept; aside, of the states set aside, which may still win, or, when
// folded, of the states whose probability moved to another.
template <class Mass>
struct SweepTotals {
    Mass won{}, lost{}, alive{}, aside{};
};

template <std::size_t N, SweepMeasure M>
TaskBounds SweepReliability(const SweepTask& task, SweepControl& control, const FrontierOptions& options) {
    using frontier::Aggregator;
    using frontier::Item;
    using frontier::Layer;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, M == SweepMeasure::KTerminal);
    const Codec<N> c{layout};
    MemoryGuard guard(options.maxMemoryBytes, task.width);
    const bool bounded = options.bounded && (options.maxMemoryBytes != 0 || options.maxStates != 0);
    const bool folding = bounded && options.foldSetAside;
    std::size_t keep = options.maxStates != 0 ? options.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && options.maxMemoryBytes != 0)
        keep = std::min(keep, folding ? StatesWithin<N, TwinMass>(options.maxMemoryBytes)
                                      : StatesWithin<N, double>(options.maxMemoryBytes));
    // The k-terminal sweep folding down keeps room for the states of the
    // flags of the states set aside, at most `spread` of them.
    const std::size_t spread = std::max<std::size_t>(1, keep / 64);
    if (folding && M == SweepMeasure::KTerminal) keep -= keep / 64;
    // One probability per state until folding starts (`twin` is set then).
    SweepTotals<double> one;
    one.alive = 1.0;
    SweepTotals<TwinMass> two;
    bool twin = false;
    std::size_t setAside = 0;
    // The open slots after each step, and whether a terminal has been seen.
    std::uint64_t open = 0;
    bool terminalSeen = false;
    const auto reached = [&] {
        if (twin) return TaskBounds{two.won.down, two.won.up + two.alive.up, false, false};
        return TaskBounds{one.won, one.won + one.alive + one.aside, false, false};
    };
    frontier::Workers workers(frontier::SweepThreads(options.threads));
    try {
        std::optional<Layer<N>> layer1(std::in_place, guard, workers.Count());
        std::optional<Aggregator<N>> sums1(std::in_place, guard);
        Layer<N, TwinMass> layer2(guard, workers.Count());
        Aggregator<N, TwinMass> sums2(guard);
        layer1->Segment(0).PushBack({Key<N>{}, 1.0});
        // Sweeps one link over `layer`; false when the sweep was stopped.
        const auto sweepLink = [&]<class Mass>(const Step& step, Layer<N, Mass>& layer, Aggregator<N, Mass>& sums,
                                               SweepTotals<Mass>& totals) {
            // What a block of states won and lost at a link, summed in the layer's order
            // after the link, so that no running total depends on the threads.
            struct Tally {
                Mass won{};
                Mass lost{};
            };
            std::vector<Tally> tallies;
            const auto expand = [&](unsigned way, const Item<N, Mass>& item, Tally& tally) {
                frontier::NoHooks hooks;
                frontier::ExpandState<N, M>(c, step, item.key, hooks, [&](Key<N> k, double weight) {
                    const Mass m = item.mass * weight;
                    if (m == Mass{}) return;
                    const Fate fate = frontier::CloseEnds<N, M>(c, step, k, [](unsigned, unsigned) {});
                    if (fate == Fate::Won) tally.won += m;
                    else if (fate == Fate::Open) sums.Add(way, k, m);
                    else tally.lost += m;
                });
            };
            if (!frontier::ExpandLayer(workers, layer, sums, control, tallies, expand)) return false;
            // The old layer is spent: its segments take the new one.
            totals.alive = frontier::SumLayer(workers, sums, layer);
            Mass wonHere{}, lostHere{};
            for (const Tally& t : tallies) {
                wonHere += t.won;
                lostHere += t.lost;
            }
            totals.won += wonHere;
            totals.lost += lostHere;
            return true;
        };
        for (const Step& step : steps) {
            const bool swept = twin ? sweepLink(step, layer2, sums2, two) : sweepLink(step, *layer1, *sums1, one);
            if (!swept) {
                control.NotePeakBytes(guard.Peak());
                return reached();
            }
            if (step.openA) open |= std::uint64_t{1} << step.slotA;
            if (step.openB) open |= std::uint64_t{1} << step.slotB;
            if (step.closeA) open &= ~(std::uint64_t{1} << step.slotA);
            if (step.closeB) open &= ~(std::uint64_t{1} << step.slotB);
            terminalSeen = terminalSeen || (step.openA && step.terminalA) || (step.openB && step.terminalB);
            const std::size_t size = twin ? layer2.Size() : layer1->Size();
            if (bounded && size > keep) {
                setAside += size - keep;
                control.NoteSetAside(size - keep);
                if (!folding) {
                    const double lighter = frontier::SetAsideLightest(workers, *layer1, keep, guard);
                    one.aside += lighter;
                    one.alive -= lighter;
                } else {
                    if (!twin) {
                        // From here on each state carries two probabilities, equal so far.
                        sums1.reset();
                        for (unsigned s = 0; s < layer1->Segments(); ++s) {
                            const frontier::Buffer<Item<N>>& from = layer1->Segment(s);
                            frontier::Buffer<Item<N, TwinMass>>& to = layer2.Segment(s);
                            to.Reserve(from.Size());
                            for (std::size_t i = 0; i < from.Size(); ++i)
                                to.PushBack({from.Data()[i].key, TwinMass{from.Data()[i].mass, from.Data()[i].mass}});
                        }
                        layer1.reset();
                        two.won = {one.won, one.won};
                        two.lost = {one.lost, one.lost};
                        two.alive = {one.alive, one.alive};
                        twin = true;
                    }
                    const bool flagged = M == SweepMeasure::KTerminal;
                    TwinMass lighter, worse;
                    if (!flagged) {
                        lighter = frontier::SetAsideLightest(workers, layer2, keep, guard);
                        worse = lighter;
                    } else {
                        // Folding down, each state set aside goes to the state of
                        // its flags (frontier::Splinter), of which there are few:
                        // a handful per block of the layer, summed in the layer's
                        // order, and at most `spread` in all. The rest go to the
                        // layer's worst state.
                        struct Splinters {
                            std::vector<Item<N>> made;
                            double rest = 0.0;
                            void Add(const Key<N>& k, double mass, std::size_t most) {
                                for (Item<N>& item : made)
                                    if (frontier::SameKey(item.key, k)) {
                                        item.mass += mass;
                                        return;
                                    }
                                if (made.size() < most) made.push_back({k, mass});
                                else rest += mass;
                            }
                        };
                        constexpr std::size_t PerBlock = 16;
                        std::vector<Splinters> blocks((size + frontier::BlockStates - 1) / frontier::BlockStates);
                        lighter = frontier::SetAsideLightest(workers, layer2, keep, guard,
                                                             [&](std::size_t b, const Item<N, TwinMass>& item) {
                                                                 blocks[b].Add(frontier::Splinter(c, item.key),
                                                                               item.mass.down, PerBlock);
                                                             });
                        Splinters all;
                        for (const Splinters& block : blocks) {
                            for (const Item<N>& item : block.made) all.Add(item.key, item.mass, spread);
                            all.rest += block.rest;
                        }
                        worse = TwinMass{all.rest, 0.0};
                        frontier::Buffer<Item<N, TwinMass>>& end = layer2.Segment(layer2.Segments() - 1);
                        for (const Item<N>& item : all.made) end.PushBack({item.key, TwinMass{item.mass, 0.0}});
                    }
                    two.aside += lighter;
                    frontier::FoldInto(layer2, FoldTarget(c, open, Fold::Down, flagged, terminalSeen), TwinMass{worse.down, 0.0});
                    frontier::FoldInto(layer2, FoldTarget(c, open, Fold::Up, flagged, terminalSeen), TwinMass{0.0, lighter.up});
                }
            }
            control.LinkDone(twin ? layer2.Size() : layer1->Size(), reached);
            if (control.Interrupted() || control.Decided(reached())) break;
        }
    } catch (const MemoryBoundError& e) {
        control.StopForMemory(e.what());
    }
    control.NotePeakBytes(guard.Peak());
    if (control.Stop() != FrontierStop::Finished) return reached();
    if (twin) {
        // Folding down loses no history: what did not win failed, at worst.
        // The histories set aside at most all win, beside those that did.
        TaskBounds done{two.won.down, std::min(two.won.up, two.won.down + two.aside.down), true, false, two.lost.down};
        done.failedAtMost = two.lost.down;
        return done;
    }
    return TaskBounds{one.won, one.won + one.aside, true, setAside == 0, one.lost};
}

// ---------------------------------------------------------------------------
// Mean pairwise sweep, with a weight on every node: it counts the pairs of
// joined nodes, each pair by the product of its nodes' weights. The value of a
// state is a block of moments (frontier::Moments).

using frontier::Moments;

// The weights and squared weights of the nodes opened up to each step.
struct OpenedWeight {
    double weight = 0.0;
    double squares = 0.0;
};

// States a bounded moment sweep keeps per layer under the memory bound. Per
// state kept, its key and block of moments three times over: the layer holds
// them, the next at most twice as many, and the storage of each never grows
// past that (the states kept are copied back to the storage of the layer
// before); the outcomes of a layer, two per state, and their tables; and the
// mass, place and mark of each state while the heaviest are chosen. An eighth
// more covers the rest. Nothing here depends on the number of threads, so
// neither do the states kept.
template <std::size_t N>
std::size_t MomentStatesWithin(std::size_t maxMemoryBytes, std::size_t stride) {
    const std::size_t state = sizeof(Key<N>) + stride * sizeof(double);
    const std::size_t perState = 3 * state + 2 * frontier::MomentOutcomes<N>::BytesPerOutcome +
                                 2 * (sizeof(std::pair<double, std::uint64_t>) + 1);
    return std::max<std::size_t>(1, maxMemoryBytes / (perState + perState / 8));
}

// A bounded sweep may fold what it sets aside, as the reliability sweep does:
// a node that leaves its component for one of its own, or a component that
// joins another, is a linear map of the moments too, and a state's pairs can
// only grow as its components merge. The sweep folding down (`fold`) gives a
// lower bound, the one folding up an upper bound; `floor` is a lower bound
// already known, reported by the sweep folding up.
template <std::size_t N>
TaskBounds SweepMoments(const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                        const FrontierOptions& options, std::optional<Fold> fold = std::nullopt, double floor = 0.0) {
    using frontier::BlockStates;
    using frontier::GuardedArray;
    using frontier::MomentLayer;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, SweepMeasure::Pairwise, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, false);
    const Codec<N> c{layout};
    const Moments mo{slotCount};
    const std::size_t stride = mo.Stride();
    // The weight of each slot's node, set when the node opens.
    std::vector<double> slotWeight(slotCount, 0.0);
    double allWeight = 0.0, allSquares = 0.0;
    for (std::size_t v = 0; v < task.nodeCount; ++v) {
        allWeight += weight[v];
        allSquares += weight[v] * weight[v];
    }
    const double allPairs = 0.5 * (allWeight * allWeight - allSquares);
    // Of the nodes open or closed in the current layer's states, and with
    // those the link being swept opens.
    OpenedWeight opened, openedNext;

    MemoryGuard guard(options.maxMemoryBytes, task.width);
    frontier::Workers workers(frontier::SweepThreads(options.threads));
    const bool bounded = options.bounded && (options.maxMemoryBytes != 0 || options.maxStates != 0);
    std::size_t keep = options.maxStates != 0 ? options.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && options.maxMemoryBytes != 0)
        keep = std::min(keep, MomentStatesWithin<N>(options.maxMemoryBytes, stride));

    // Bounds on the pairs the histories of one state count in the end.
    const auto boundsOf = [&](const double* v, TaskBounds& b) {
        mo.AddPairBounds(v, opened.weight, opened.squares, allWeight, allPairs, b.lower, b.upper);
    };
    // What the states set aside by the bounded sweep add to the bounds.
    TaskBounds aside{0.0, 0.0, false, false};
    std::size_t setAside = 0;

    MomentLayer<N> layer(guard, stride), next(guard, stride);
    frontier::MomentOutcomes<N> outcomes(guard, stride);
    // The most states the next layer's storage holds: a bounded sweep makes
    // at most two from each state kept.
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const std::size_t nextLimit = !bounded ? unlimited : keep > unlimited / 2 ? unlimited : 2 * keep;

    // The bounds of the states of the layer that `counts` accepts (by place),
    // summed per block of states and then in the layer's order, so that the
    // sum does not depend on the number of workers.
    const auto boundsWhere = [&](auto&& counts) {
        const std::size_t size = layer.Size();
        std::vector<TaskBounds> blocks((size + BlockStates - 1) / BlockStates, TaskBounds{0.0, 0.0, false, false});
        frontier::ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
            layer.Visit(b * BlockStates, std::min(size, (b + 1) * BlockStates),
                        [&](const Key<N>&, const double* v, std::size_t i) {
                            if (counts(i)) boundsOf(v, blocks[b]);
                        });
        });
        TaskBounds sum{0.0, 0.0, false, false};
        for (const TaskBounds& b : blocks) {
            sum.lower += b.lower;
            sum.upper += b.upper;
        }
        return sum;
    };
    // Bounds from the moments of the current layer and the states set aside.
    const auto reached = [&]() {
        TaskBounds b = boundsWhere([](std::size_t) { return true; });
        b.lower = std::max(0.0, b.lower + aside.lower);
        b.upper = std::clamp(b.upper + aside.upper, b.lower, allPairs);
        if (fold == Fold::Up) b.lower = std::min(floor, b.upper);
        return b;
    };
    // The moments of a state set aside, moved to the layer's worst state
    // (each open node alone) or to its best (all open nodes joined).
    const auto foldMoments = [&](const Key<N>& key, double* v) {
        if (fold == Fold::Down) {
            for (unsigned i = 0; i < layout.slots; ++i)
                if (const unsigned label = c.Get(key, i); label != 0 && label != i + 1)
                    mo.Split(v, label - 1, i, slotWeight[i]);
            return;
        }
        unsigned lowest = layout.slots;
        for (unsigned i = 0; i < layout.slots; ++i)
            if (c.Get(key, i) == i + 1) {
                if (lowest == layout.slots) lowest = i;
                else mo.Merge(v, lowest, i);
            }
    };

    // The block of moments each worker works on.
    std::vector<std::vector<double>> scratch(workers.Count(), std::vector<double>(stride));

    // Keeps the `keep` heaviest states of the layer (all when there are no
    // more); the bounds of the others go to `aside`, or they are folded. Of
    // equal masses the first in the layer's order stay, so the choice depends
    // on nothing but the layer. The states kept are copied, block by block,
    // to the storage of `next`, which thus never holds more than `keep`
    // states (and the one folded into), and which then becomes the layer: the
    // storage of the two layers holds at most three times `keep` states
    // (MomentStatesWithin). Until the copy is made the layer stays whole,
    // should the memory guard refuse.
    const auto keepHeaviest = [&]() {
        const std::size_t size = layer.Size();
        const std::size_t kept = std::min(size, keep);
        GuardedArray<char> marks(guard);
        if (kept < size) {
            marks.Reserve(size);
            GuardedArray<std::pair<double, std::uint64_t>> byMass(guard);
            byMass.Reserve(size);
            auto* first = byMass.Data();
            layer.Visit(0, size, [&](const Key<N>&, const double* v, std::size_t i) { first[i] = {v[0], i}; });
            std::nth_element(first, first + keep, first + size, [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            std::fill(marks.Data(), marks.Data() + size, 0);
            for (std::size_t i = 0; i < keep; ++i) marks.Data()[first[i].second] = 1;
        }
        const auto stays = [&](std::size_t i) { return kept == size || marks.Data()[i] != 0; };
        // The states kept before each block.
        const std::size_t blocks = (size + BlockStates - 1) / BlockStates;
        std::vector<std::size_t> before(blocks + 1, 0);
        frontier::ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
            for (std::size_t i = b * BlockStates, end = std::min(size, (b + 1) * BlockStates); i < end; ++i)
                before[b + 1] += stays(i) ? 1 : 0;
        });
        for (std::size_t b = 0; b < blocks; ++b) before[b + 1] += before[b];
        // Room for the state that takes what is folded, should it be new.
        next.Resize(fold && kept < size ? kept + 1 : kept, keep + 1);
        frontier::ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
            std::size_t to = before[b];
            for (std::size_t i = b * BlockStates, end = std::min(size, (b + 1) * BlockStates); i < end; ++i) {
                if (!stays(i)) continue;
                next.Keys()[to] = layer.KeyAt(i);
                std::copy_n(layer.MomentsAt(i), stride, next.Moments() + to * stride);
                ++to;
            }
        });
        if (kept < size) {
            const TaskBounds lighter = boundsWhere([&](std::size_t i) { return !stays(i); });
            // Folding down, the states set aside still bound the pairs from
            // above; folding up, nothing else is needed.
            if (!fold) aside.lower += lighter.lower;
            if (fold != Fold::Up) aside.upper += lighter.upper;
            control.NoteSetAside(size - kept);
            setAside += size - kept;
        }
        if (fold && kept < size) {
            // The moments folded, summed per block and then in the layer's order.
            GuardedArray<double> sums(guard);
            sums.Reserve(blocks * stride);
            std::fill_n(sums.Data(), blocks * stride, 0.0);
            frontier::ForEachBlock(workers, size, nullptr, [&](unsigned w, std::size_t b) {
                double* v = scratch[w].data();
                double* sum = sums.Data() + b * stride;
                for (std::size_t i = b * BlockStates, end = std::min(size, (b + 1) * BlockStates); i < end; ++i) {
                    if (stays(i)) continue;
                    std::copy_n(layer.MomentsAt(i), stride, v);
                    foldMoments(layer.KeyAt(i), v);
                    for (std::size_t j = 0; j < stride; ++j) sum[j] += v[j];
                }
            });
            Key<N> target = layer.KeyAt(0);
            std::uint64_t open = 0;
            for (unsigned i = 0; i < layout.slots; ++i)
                if (c.Get(target, i) != 0) open |= std::uint64_t{1} << i;
            target = FoldTarget(c, open, *fold, false, false);
            std::size_t at = 0;
            while (at < kept && !frontier::SameKey(next.KeyAt(at), target)) ++at;
            double* to = next.Moments() + at * stride;
            if (at == kept) {
                next.Keys()[at] = target;
                std::fill_n(to, stride, 0.0);
            } else {
                next.Resize(kept, keep + 1);
            }
            for (std::size_t b = 0; b < blocks; ++b)
                for (std::size_t j = 0; j < stride; ++j) to[j] += sums.Data()[b * stride + j];
        }
        layer.Swap(next);
    };

    try {
        layer.Resize(1, 1);
        layer.Keys()[0] = Key<N>{};
        std::fill_n(layer.Moments(), stride, 0.0);
        layer.Moments()[0] = 1.0;

        for (const Step& step : steps) {
            auto openNode = [&](bool opens, unsigned slot, std::uint32_t node) {
                if (!opens) return;
                slotWeight[slot] = weight[node];
                openedNext.weight += weight[node];
                openedNext.squares += weight[node] * weight[node];
            };
            const std::size_t at = static_cast<std::size_t>(&step - steps.data());
            openNode(step.openA, step.slotA, task.edges[at].u);
            openNode(step.openB, step.slotB, task.edges[at].v);
            // The outcomes of a state: their keys, numbered in the order made.
            const auto expand = [&](const Key<N>& key, const double* v, auto&& emit) {
                if (v[0] == 0.0) return;
                frontier::NoHooks hooks;
                unsigned made = 0;
                frontier::ExpandState<N, SweepMeasure::Pairwise>(c, step, key, hooks, [&](Key<N> k, double scale) {
                    const unsigned which = made++;
                    if (scale == 0.0) return;
                    frontier::CloseEnds<N, SweepMeasure::Pairwise>(c, step, k, [](unsigned, unsigned) {});
                    emit(k, which);
                });
            };
            // The moments of one of them, from those of its state again.
            const auto apply = [&](unsigned w, const Key<N>& key, const double* v, unsigned which, bool fresh,
                                   double* to) {
                double* base = scratch[w].data();
                std::copy_n(v, stride, base);
                frontier::MomentHooks hooks{mo, base, slotWeight};
                unsigned made = 0;
                frontier::ExpandState<N, SweepMeasure::Pairwise>(c, step, key, hooks, [&](Key<N> k, double scale) {
                    if (made++ != which) return;
                    frontier::CloseEnds<N, SweepMeasure::Pairwise>(c, step, k, [&](unsigned s, unsigned held) {
                        if (held == layout.slots) mo.Close(base, s);
                        else if (held != s) mo.Move(base, s, held);
                    });
                    if (fresh) {
                        for (std::size_t j = 0; j < stride; ++j) to[j] = scale * base[j];
                    } else {
                        for (std::size_t j = 0; j < stride; ++j) to[j] += scale * base[j];
                    }
                });
            };
            if (!frontier::NextMomentLayer(workers, layer, next, nextLimit, outcomes, control, expand, apply)) break;
            // The layer before is spent: its storage takes the next layer.
            layer.Swap(next);
            opened = openedNext;
            if (bounded) keepHeaviest();
            control.LinkDone(layer.Size(), reached);
            if (control.Interrupted() || (options.threshold && control.Decided(reached()))) break;
        }
    } catch (const MemoryBoundError& e) {
        control.StopForMemory(e.what());
    }
    control.NotePeakBytes(guard.Peak());
    if (control.Stop() != FrontierStop::Finished) return reached();
    // Every node has closed, so what is left (the empty frontier) holds all
    // pairs of the histories kept.
    double pairs = 0.0, kept = 0.0;
    layer.Visit(0, layer.Size(), [&](const Key<N>&, const double* v, std::size_t) {
        kept += v[0];
        pairs += v[1];
    });
    if (setAside == 0) {
        pairs = std::max(0.0, pairs - 0.5 * allSquares);
        return TaskBounds{pairs, pairs, true, true};
    }
    pairs -= 0.5 * allSquares * kept;
    if (fold == Fold::Up) return TaskBounds{std::min(floor, pairs), std::clamp(pairs, 0.0, allPairs), true, false};
    const double lower = std::max(0.0, pairs + aside.lower);
    return TaskBounds{lower, std::clamp(pairs + aside.upper, lower, allPairs), true, false};
}

// The bounded moment sweep folding down and, when that does not settle the
// question, folding up; any other sweep as it is.
template <std::size_t N>
TaskBounds SweepMomentsBounds(const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                              const FrontierOptions& options) {
    if (!options.bounded || !options.foldSetAside || (options.maxMemoryBytes == 0 && options.maxStates == 0))
        return SweepMoments<N>(task, weight, control, options);
    const TaskBounds low = SweepMoments<N>(task, weight, control, options, Fold::Down);
    if (!low.finished || low.exact) return low;
    control.AddLinks(task.edges.size());
    TaskBounds high = SweepMoments<N>(task, weight, control, options, Fold::Up, low.lower);
    high.upper = std::min(high.upper, low.upper);
    if (high.finished) high.lower = low.lower;
    return high;
}

// ---------------------------------------------------------------------------
// Dispatch on the key size.

template <SweepMeasure M>
TaskBounds Sweep(const SweepTask& task, SweepControl& control, const FrontierOptions& options,
                 const std::vector<double>& weight = {}) {
    // Without links no two nodes are joined: no pair, and (callers settle fewer
    // than two terminals first) no connected terminal set.
    if (task.edges.empty()) return TaskBounds{0.0, 0.0, true, true, 1.0};
    frontier::CheckWidth(task);
    if (options.taskSweep) return options.taskSweep(task, M, weight, control, options);
    const std::size_t words = frontier::MakeLayout(task.width, M == SweepMeasure::KTerminal).Words();
    return frontier::WithKeyWords(words, [&]<std::size_t N>() {
        if constexpr (M == SweepMeasure::Pairwise) return SweepMomentsBounds<N>(task, weight, control, options);
        else return SweepReliability<N, M>(task, control, options);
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
