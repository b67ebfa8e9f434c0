#pragma once
// The sweeps, written once: the reliability sweep (all-terminal and
// k-terminal, a probability per state) and the moment sweep (the mean
// pairwise measure, a block of moments per state), each layer by layer over a
// placement (Placement.h) that keeps the states where they live, in
// this process or spread over the processes of a cluster.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "reliability/frontier/MomentLayer.h"
#include "reliability/frontier/Moments.h"
#include "reliability/frontier/Placement.h"
#include "reliability/frontier/Residues.h"
#include "reliability/frontier/SetAside.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/StateStorage.h"
#include "reliability/sample/Random.h"

namespace attainex::frontier {

// Keeps the `keep` heaviest states of a layer that folds and folds the others:
// down into the layer's worst state, up into its best (FoldTarget), the open
// slots being those in `open`. Folding down, the k-terminal measure moves
// each state set aside to the state of its flags (Splinter) instead, of which
// there are few: a handful per block of the layer, summed in the layer's
// order, and at most `spread` in all; the rest go to the worst state.
// Returns the probability set aside.
template <std::size_t N, SweepMeasure M>
TwinMass SetAsideFolding(const Codec<N>& c, Workers& workers, Layer<N, TwinMass>& layer, std::size_t keep,
                         std::size_t spread, const SlotSet& open, bool terminalSeen, MemoryGuard& guard) {
    constexpr bool flagged = M == SweepMeasure::KTerminal;
    TwinMass lighter, worse;
    if constexpr (!flagged) {
        lighter = SetAsideLightest(workers, layer, keep, guard);
        worse = lighter;
    } else {
        struct Splinters {
            std::vector<Item<N>> made;
            double rest = 0.0;
            void Add(const Key<N>& k, double mass, std::size_t most) {
                for (Item<N>& item : made)
                    if (SameKey(item.key, k)) {
                        item.mass += mass;
                        return;
                    }
                if (made.size() < most) made.push_back({k, mass});
                else rest += mass;
            }
        };
        constexpr std::size_t PerBlock = 16;
        std::vector<Splinters> blocks((layer.Size() + BlockStates - 1) / BlockStates);
        lighter = SetAsideLightest(workers, layer, keep, guard, [&](std::size_t b, const Item<N, TwinMass>& item) {
            blocks[b].Add(Splinter(c, item.key), item.mass.down, PerBlock);
        });
        Splinters all;
        for (const Splinters& block : blocks) {
            for (const Item<N>& item : block.made) all.Add(item.key, item.mass, spread);
            all.rest += block.rest;
        }
        worse = TwinMass{all.rest, 0.0};
        Buffer<Item<N, TwinMass>>& end = layer.Segment(layer.Segments() - 1);
        for (const Item<N>& item : all.made) end.PushBack({item.key, TwinMass{item.mass, 0.0}});
    }
    FoldInto(layer, FoldTarget(c, open, Fold::Down, flagged, terminalSeen), TwinMass{worse.down, 0.0});
    FoldInto(layer, FoldTarget(c, open, Fold::Up, flagged, terminalSeen), TwinMass{0.0, lighter.up});
    return lighter;
}

// ---------------------------------------------------------------------------
// Reliability sweeps (all-terminal and k-terminal): the value of a state is
// its probability. The sweep answers with the probability won so far and, as
// the upper bound, that plus the probability of the states still open.
//
// A bounded sweep that has to set states aside either counts their
// probability as lost for the lower bound and as won for the upper one, or
// folds it into a worse and a better state (Fold), so that the histories set
// aside still count for what they surely win or at most win. Folding, each
// state carries two probabilities (TwinMass): the one folding down gives the
// lower bound, the one folding up the upper bound. Until the first states are
// set aside the two are equal, so the sweep carries one probability per state
// up to there, and most sweeps never carry two.
//
// Each place sets aside its own lightest states and folds them into its own
// copy of the worst and the best state: probability is additive, so a state
// held at two places counts as one, summed, from the next link on.

// The running totals of a sweep: won, the probability of the histories that
// joined what they must; lost, of those that cannot any more; alive, of the
// states kept; aside, of the states set aside, which may still win, or, when
// folded, of the states whose probability moved to another.
template <class Mass>
struct SweepTotals {
    Mass won{}, lost{}, alive{}, aside{};
};

// A probability as the two halves of a TwinMass, for the sums the places agree on.
inline double DownOf(double m) { return m; }
inline double UpOf(double m) { return m; }
inline double DownOf(const TwinMass& m) { return m.down; }
inline double UpOf(const TwinMass& m) { return m.up; }
template <class Mass>
Mass MassOf(double down, double up) {
    if constexpr (std::is_same_v<Mass, double>) return down;
    else return TwinMass{down, up};
}

// The open slots after a step, given those before, and whether a terminal
// has been seen.
inline void PassStep(const Step& step, SlotSet& open, bool& terminalSeen) {
    if (step.openA) open.Add(step.slotA);
    if (step.openB) open.Add(step.slotB);
    if (step.closeA) open.Remove(step.slotA);
    if (step.closeB) open.Remove(step.slotB);
    terminalSeen = terminalSeen || (step.openA && step.terminalA) || (step.openB && step.terminalB);
}

// The draws of the states set aside after the link of `step`, for
// options.onSetAside: as many as options.setAsideCount asks, with replacement, each state in
// proportion to its probability, walked in the layer's order (the blocks of
// `aside` in turn), so that the draws do not depend on the threads.
template <std::size_t N>
void DrawSetAside(const Codec<N>& c, const std::vector<std::vector<Item<N>>>& aside, std::size_t step, double mass,
                  const FrontierOptions& options) {
    double total = 0.0;
    for (const std::vector<Item<N>>& block : aside)
        for (const Item<N>& item : block) total += item.mass;
    const std::size_t k = options.setAsideCount(step, mass);
    if (!(total > 0.0) || k == 0 || !options.onSetAside) return;
    SetAsideDraws d;
    d.step = step;
    d.mass = mass;
    d.slotCount = c.l.slots;
    sample::Random random(options.setAsideSeed, step);
    std::vector<double> at(k);
    for (double& u : at) u = random.Uniform() * total;
    std::sort(at.begin(), at.end());
    const auto put = [&](const Key<N>& key) {
        for (unsigned s = 0; s < c.l.slots; ++s) {
            d.labels.push_back(static_cast<std::uint8_t>(c.Get(key, s)));
            d.flags.push_back(c.l.flagWords != 0 && c.Flag(key, s) ? 1 : 0);
        }
    };
    double sum = 0.0;
    std::size_t j = 0;
    const Item<N>* last = nullptr;
    for (const std::vector<Item<N>>& block : aside)
        for (const Item<N>& item : block) {
            sum += item.mass;
            last = &item;
            for (; j < k && at[j] <= sum; ++j) put(item.key);
        }
    for (; j < k; ++j) put(last->key);  // the last few, past the rounding of the sum
    options.onSetAside(d);
}

//
// The exact payload (CountPayload) carries residues instead, over the same
// steps; it never sets states aside, and its count of the histories won is
// left in payload.won: at a place that holds a share of the states, the
// count of the histories won there.
template <std::size_t N, SweepMeasure M, class Place, class Payload = ProbabilityPayload>
TaskBounds SweepReliability(Place& place, const SweepTask& task, SweepControl& control, const FrontierOptions& options,
                            Payload&& payload = {}) {
    using Payload1 = std::remove_cvref_t<Payload>;
    using Mass1 = typename Payload1::Mass;
    constexpr bool exactCount = Payload1::Exact;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = PlanSteps(task, M, slotCount);
    const Layout layout = LayoutFor(M, slotCount);
    const Codec<N> c{layout};
    MemoryGuard own(options.maxMemoryBytes, task.width);
    MemoryGuard& guard = place.Guard(own);
    const std::size_t outcomes = OutcomesAtMost(steps);
    place.Start(guard, outcomes);
    const bool bounded = !exactCount && options.bounded && (options.maxMemoryBytes != 0 || options.maxStates != 0);
    // Folding needs a worst and a best state of the layer; nodes that may
    // fail order no states so (a working node can make the residual measure
    // worse), so their states set aside count as lost for one bound and as
    // won for the other.
    const bool folding = bounded && options.foldSetAside && task.nodeRel.empty();
    std::size_t keep = options.maxStates != 0 ? options.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && options.maxMemoryBytes != 0)
        keep = std::min(keep, folding ? StatesWithin<N, TwinMass>(place.Budget(options.maxMemoryBytes, N + 2))
                                      : StatesWithin<N, double>(place.Budget(options.maxMemoryBytes, N + 1),
                                                                outcomes));
    // The k-terminal sweep folding down keeps room for the states of the
    // flags of the states set aside, at most `spread` of them.
    const std::size_t spread = std::max<std::size_t>(1, keep / 64);
    if (folding && M == SweepMeasure::KTerminal) keep -= keep / 64;
    // One probability per state until folding starts (`twin` is set then).
    SweepTotals<Mass1> one;
    if constexpr (!exactCount) one.alive = 1.0;
    SweepTotals<TwinMass> two;
    bool twin = false;
    bool setAside = false;  // at any place
    // The open slots after each step, and whether a terminal has been seen.
    SlotSet open;
    bool terminalSeen = false;
    const auto reached = [&] {
        if constexpr (exactCount) {
            return TaskBounds{0.0, 1.0, false, false};
        } else {
            if (twin) return TaskBounds{two.won.down, two.won.up + two.alive.up, false, false};
            return TaskBounds{one.won, one.won + one.alive + one.aside, false, false};
        }
    };
    Workers& workers = place.Threads();
    try {
        std::optional<Layer<N, Mass1>> layer1(std::in_place, guard, workers.Count());
        std::optional<Aggregator<N, Mass1>> sums1(std::in_place, guard);
        Layer<N, TwinMass> layer2(guard, exactCount ? 1 : workers.Count());
        Aggregator<N, TwinMass> sums2(guard);
        if constexpr (exactCount) {
            static_assert(!Place::KeepsUnreached, "the exact payload is swept once, forward");
            place.Local([&] {
                if (place.HoldsStart()) layer1->Segment(0).PushBack({Key<N>{}, payload.One()});
            });
        } else {
            place.Local([&] { place.Seed(layer1->Segment(0)); });
        }
        // Sweeps one link over `layer` and adds what it won, lost and kept,
        // over all places, to `totals`. Also tells whether the states kept
        // pass `keep` at any place. False when the sweep was stopped.
        const auto sweepLink = [&]<class Mass>(const Step& step, Layer<N, Mass>& layer, Aggregator<N, Mass>& sums,
                                               SweepTotals<Mass>& totals, bool& over) {
            // What a block of states won and lost at a link, summed in the layer's order
            // after the link, so that no running total depends on the threads.
            struct Tally {
                Mass won{};
                Mass lost{};
            };
            std::vector<Tally> tallies;
            const std::size_t at = static_cast<std::size_t>(&step - steps.data());
            const auto expand = [&](const Item<N, Mass>& item, Tally& tally, auto&& emit) {
                NoHooks hooks;
                ExpandState<N, M>(c, step, item.key, hooks, [&](Key<N> k, const OutcomeWeight& weight) {
                    const Mass m = payload.Weigh(item.mass, at, weight);
                    if (m == Mass{} && !Place::KeepsUnreached) return;
                    const Fate fate = CloseEnds<N, M>(c, step, k, [](unsigned, unsigned) {});
                    if (fate == Fate::Won) tally.won += payload.Won(m, at);
                    else if (fate == Fate::Open) emit(k, m);
                    else tally.lost += m;
                });
            };
            Mass alive{};
            if (!place.Advance(layer, sums, tallies, alive, expand)) return false;
            Mass wonHere{}, lostHere{};
            for (const Tally& t : tallies) {
                wonHere += t.won;
                lostHere += t.lost;
            }
            if constexpr (std::is_same_v<Mass, Mass1> && exactCount) {
                totals.won += wonHere;
                return true;
            } else {
            double agreed[7] = {DownOf(wonHere), UpOf(wonHere),   DownOf(lostHere),
                                UpOf(lostHere),  DownOf(alive),   UpOf(alive),
                                bounded && layer.Size() > keep ? 1.0 : 0.0};
            place.Sum(agreed, 7);
            totals.alive = MassOf<Mass>(agreed[4], agreed[5]);
            totals.won += MassOf<Mass>(agreed[0], agreed[1]);
            totals.lost += MassOf<Mass>(agreed[2], agreed[3]);
            over = agreed[6] != 0.0;
            return true;
            }
        };
        for (std::size_t t = 0; t < steps.size(); ++t) {
            const Step& step = steps[t];
            bool over = false;
            if (t < place.FirstStep()) {
                // Swept elsewhere: only the slots it opened and closed count.
                PassStep(step, open, terminalSeen);
                continue;
            }
            bool swept = false;
            if constexpr (exactCount) swept = sweepLink(step, *layer1, *sums1, one, over);
            else swept = twin ? sweepLink(step, layer2, sums2, two, over) : sweepLink(step, *layer1, *sums1, one, over);
            if (!swept) break;
            PassStep(step, open, terminalSeen);
            if constexpr (!exactCount) if (over) {
                setAside = true;
                const std::size_t size = twin ? layer2.Size() : layer1->Size();
                if (size > keep) place.NoteSetAside(size - keep);
                TwinMass lighter;
                if (!folding && options.setAsideCount && size > keep) {
                    std::vector<std::vector<Item<N>>> aside((size + BlockStates - 1) / BlockStates);
                    place.Local([&] {
                        lighter.down = SetAsideLightest(workers, *layer1, keep, guard,
                                                        [&](std::size_t b, const Item<N>& item) { aside[b].push_back(item); });
                    });
                    DrawSetAside(c, aside, t, lighter.down, options);
                    double agreed[1] = {lighter.down};
                    place.Sum(agreed, 1);
                    one.aside += agreed[0];
                    one.alive -= agreed[0];
                } else if (!folding) {
                    place.Local([&] { lighter.down = SetAsideLightest(workers, *layer1, keep, guard); });
                    double agreed[1] = {lighter.down};
                    place.Sum(agreed, 1);
                    one.aside += agreed[0];
                    one.alive -= agreed[0];
                } else {
                    if (!twin) {
                        // From here on each state carries two probabilities, equal so far.
                        place.Local([&] {
                            sums1.reset();
                            for (unsigned s = 0; s < layer1->Segments(); ++s) {
                                const Buffer<Item<N>>& from = layer1->Segment(s);
                                Buffer<Item<N, TwinMass>>& to = layer2.Segment(s);
                                to.Reserve(from.Size());
                                for (std::size_t i = 0; i < from.Size(); ++i)
                                    to.PushBack({from.Data()[i].key, TwinMass{from.Data()[i].mass, from.Data()[i].mass}});
                            }
                            layer1.reset();
                        });
                        two.won = {one.won, one.won};
                        two.lost = {one.lost, one.lost};
                        two.alive = {one.alive, one.alive};
                        twin = true;
                    }
                    if (size > keep) place.Local([&] { lighter = SetAsideFolding<N, M>(c, workers, layer2, keep, spread, open, terminalSeen, guard); });
                    double agreed[2] = {lighter.down, lighter.up};
                    place.Sum(agreed, 2);
                    two.aside += TwinMass{agreed[0], agreed[1]};
                }
            }
            if (place.LinkDone(twin ? layer2.Size() : layer1->Size(), reached)) break;
        }
    } catch (const MemoryBoundError& e) {
        control.StopForMemory(e.what());
    }
    place.Finish(guard);
    if (control.Stop() != StopReason::Finished) return reached();
    if constexpr (exactCount) {
        payload.won = one.won;
        return TaskBounds{0.0, 1.0, true, false};
    } else {
    if (twin) {
        // Folding down loses no history: what did not win failed, at worst.
        // The histories set aside at most all win, beside those that did.
        TaskBounds done{two.won.down, std::min(two.won.up, two.won.down + two.aside.down), true, false, two.lost.down};
        done.failedAtMost = two.lost.down;
        return done;
    }
    return TaskBounds{one.won, one.won + one.aside, true, !setAside, one.lost};
    }
}
// The exact reliability sweep on `threads` threads from the record's first
// layer on, adding every later layer to `record` for a pass backward; states
// of probability 0 are kept when Unreached. The record's guard counts the
// sweep's memory. False, and control knows why, when it was stopped.
template <std::size_t N, SweepMeasure M, bool Unreached>
bool RecordLayers(const SweepTask& task, SweepControl& control, const FrontierOptions& options, unsigned threads,
                  LayerRecord<N>& record, MemoryGuard& guard) {
    FrontierOptions exact = options;
    exact.bounded = false;
    exact.maxStates = 0;
    RecordingPlacement<N, Unreached> place(control, threads, record, guard);
    SweepReliability<N, M>(place, task, control, exact);
    return control.Stop() == StopReason::Finished;
}

// ---------------------------------------------------------------------------
// Mean pairwise sweep, with a weight on every node: it counts the pairs of
// joined nodes, each pair by the product of its nodes' weights. The value of a
// state is a block of moments (Moments).

// The weights and squared weights of the nodes opened up to each step.
struct OpenedWeight {
    double weight = 0.0;
    double squares = 0.0;
};

// States a bounded moment sweep keeps per layer under the memory bound. Per
// state kept, its key and block of moments 1 + `outcomes` times over: the
// layer holds them, the next at most `outcomes` times as many (two, or
// OutcomesAtMost with nodes that may fail), and the storage of each never grows
// past that (the states kept are copied back to the storage of the layer
// before); what the placement takes to gather a layer's outcomes,
// `gathering` bytes per state kept; and the mass, place and mark of each
// state while the heaviest are chosen. An eighth more covers the rest.
// Nothing here depends on the number of threads, so neither do the states
// kept.
template <std::size_t N>
std::size_t MomentStatesWithin(std::size_t maxMemoryBytes, std::size_t stride, std::size_t gathering,
                               std::size_t outcomes) {
    const std::size_t state = sizeof(Key<N>) + stride * sizeof(double);
    const std::size_t perState = (1 + outcomes) * state + gathering + 2 * (sizeof(std::pair<double, std::uint64_t>) + 1);
    return std::max<std::size_t>(1, maxMemoryBytes / (perState + perState / 8));
}

// A bounded sweep may fold what it sets aside, as the reliability sweep does:
// a node that leaves its component for one of its own, or a component that
// joins another, is a linear map of the moments too, and a state's pairs can
// only grow as its components merge. The sweep folding down (`fold`) gives a
// lower bound, the one folding up an upper bound; `floor` is a lower bound
// already known, reported by the sweep folding up.
template <std::size_t N, class Place>
TaskBounds SweepMoments(Place& place, const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                        const FrontierOptions& options, std::optional<Fold> fold = std::nullopt, double floor = 0.0) {
    std::size_t slotCount = 0;
    const std::vector<Step> steps = PlanSteps(task, SweepMeasure::Pairwise, slotCount);
    const Layout layout = MakeLayout(slotCount, false);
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
    // Nodes that may fail: a component's squared weight holds the squared
    // weights of its working nodes only, which the histories sum, in the end,
    // to those of the nodes of any link times their chances of working. A
    // bound on one state knows only that they lie between 0 and all of them.
    const bool nodesFail = !task.nodeRel.empty();
    double workingSquares = 0.0;
    if (nodesFail) {
        std::vector<char> linked(task.nodeCount, 0);
        for (const SweepEdge& e : task.edges) linked[e.u] = linked[e.v] = 1;
        for (std::size_t v = 0; v < task.nodeCount; ++v)
            if (linked[v]) workingSquares += task.nodeRel[v] * weight[v] * weight[v];
    }
    // Of the nodes open or closed in the current layer's states, and with
    // those the link being swept opens.
    OpenedWeight opened, openedNext;

    MemoryGuard own(options.maxMemoryBytes, task.width);
    MemoryGuard& guard = place.Guard(own);
    // The most outcomes of a state at a link.
    const std::size_t made = OutcomesAtMost(steps);
    place.Start(guard, made);
    Workers& workers = place.Threads();
    const bool bounded = options.bounded && (options.maxMemoryBytes != 0 || options.maxStates != 0);
    std::size_t keep = options.maxStates != 0 ? options.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && options.maxMemoryBytes != 0)
        keep = std::min(keep, MomentStatesWithin<N>(place.Budget(options.maxMemoryBytes, N + stride), stride,
                                                     place.MomentBytesPerState(stride), made));

    // Bounds on the pairs the histories of one state count in the end.
    const auto boundsOf = [&](const double* v, TaskBounds& b) {
        mo.AddPairBounds(v, opened.weight, opened.squares, allWeight, allPairs, b.lower, b.upper);
        if (nodesFail) b.upper += 0.5 * opened.squares * v[0];
    };
    // What the states set aside by the bounded sweep add to the bounds, and
    // whether any place set states aside.
    TaskBounds aside{0.0, 0.0, false, false};
    bool setAside = false;

    MomentLayer<N> layer(guard, stride), next(guard, stride);
    MomentOutcomes<N> outcomes(guard, stride);
    // The most states the next layer's storage holds: a bounded sweep makes
    // at most `made` from each state kept.
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const std::size_t nextLimit = !bounded ? unlimited : keep > unlimited / made ? unlimited : made * keep;

    // The bounds of the states of the layer that `counts` accepts (by place),
    // summed per block of states and then in the layer's order, so that the
    // sum does not depend on the number of workers.
    const auto boundsWhere = [&](auto&& counts) {
        const std::size_t size = layer.Size();
        std::vector<TaskBounds> blocks((size + BlockStates - 1) / BlockStates, TaskBounds{0.0, 0.0, false, false});
        ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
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
    // Bounds from the moments of the current layer at every place and the
    // states set aside.
    const auto reached = [&]() {
        TaskBounds b = boundsWhere([](std::size_t) { return true; });
        double agreed[2] = {b.lower, b.upper};
        place.Sum(agreed, 2);
        b.lower = agreed[0];
        b.upper = agreed[1];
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
    const auto keepHeaviest = [&](TaskBounds& lighter, std::size_t& wentAside) {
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
        ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
            for (std::size_t i = b * BlockStates, end = std::min(size, (b + 1) * BlockStates); i < end; ++i)
                before[b + 1] += stays(i) ? 1 : 0;
        });
        for (std::size_t b = 0; b < blocks; ++b) before[b + 1] += before[b];
        // Room for the state that takes what is folded, should it be new.
        next.Resize(fold && kept < size ? kept + 1 : kept, keep + 1);
        ForEachBlock(workers, size, nullptr, [&](unsigned, std::size_t b) {
            std::size_t to = before[b];
            for (std::size_t i = b * BlockStates, end = std::min(size, (b + 1) * BlockStates); i < end; ++i) {
                if (!stays(i)) continue;
                next.Keys()[to] = layer.KeyAt(i);
                std::copy_n(layer.MomentsAt(i), stride, next.Moments() + to * stride);
                ++to;
            }
        });
        if (kept < size) {
            lighter = boundsWhere([&](std::size_t i) { return !stays(i); });
            place.NoteSetAside(size - kept);
            wentAside = size - kept;
        }
        if (fold && kept < size) {
            // The moments folded, summed per block and then in the layer's order.
            GuardedArray<double> sums(guard);
            sums.Reserve(blocks * stride);
            std::fill_n(sums.Data(), blocks * stride, 0.0);
            ForEachBlock(workers, size, nullptr, [&](unsigned w, std::size_t b) {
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
            SlotSet open;
            for (unsigned i = 0; i < layout.slots; ++i)
                if (c.Get(target, i) != 0) open.Add(i);
            target = FoldTarget(c, open, *fold, false, false);
            std::size_t at = 0;
            while (at < kept && !SameKey(next.KeyAt(at), target)) ++at;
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
        place.Local([&] {
            if (!place.HoldsStart()) return;
            layer.Resize(1, 1);
            layer.Keys()[0] = Key<N>{};
            std::fill_n(layer.Moments(), stride, 0.0);
            layer.Moments()[0] = 1.0;
        });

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
                if (v[0] == 0.0 && !Place::KeepsUnreached) return;
                NoHooks hooks;
                unsigned made = 0;
                ExpandState<N, SweepMeasure::Pairwise>(c, step, key, hooks, [&](Key<N> k, double scale) {
                    const unsigned which = made++;
                    if (scale == 0.0 && !Place::KeepsUnreached) return;
                    CloseEnds<N, SweepMeasure::Pairwise>(c, step, k, [](unsigned, unsigned) {});
                    emit(k, which);
                });
            };
            // The moments of one of them, from those of its state again.
            const auto apply = [&](unsigned w, const Key<N>& key, const double* v, unsigned which, bool fresh,
                                   double* to) {
                double* base = scratch[w].data();
                std::copy_n(v, stride, base);
                MomentHooks hooks{mo, base, slotWeight, v};
                ExpandOutcome<N, SweepMeasure::Pairwise>(c, step, key, hooks, which, [&](Key<N> k, double scale) {
                    CloseEnds<N, SweepMeasure::Pairwise>(c, step, k, [&](unsigned s, unsigned held) {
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
            if (!place.AdvanceMoments(layer, next, nextLimit, outcomes, expand, apply)) break;
            // The layer before is spent: its storage takes the next layer.
            layer.Swap(next);
            opened = openedNext;
            if (bounded) {
                TaskBounds lighter{0.0, 0.0, false, false};
                std::size_t wentAside = 0;
                place.Local([&] { keepHeaviest(lighter, wentAside); });
                double agreed[3] = {lighter.lower, lighter.upper, wentAside != 0 ? 1.0 : 0.0};
                place.Sum(agreed, 3);
                if (agreed[2] != 0.0) {
                    // Folding down, the states set aside still bound the pairs
                    // from above; folding up, nothing else is needed.
                    if (!fold) aside.lower += agreed[0];
                    if (fold != Fold::Up) aside.upper += agreed[1];
                    setAside = true;
                }
            }
            if (place.LinkDone(layer.Size(), reached)) break;
        }
    } catch (const MemoryBoundError& e) {
        control.StopForMemory(e.what());
    }
    place.Finish(guard);
    if (control.Stop() != StopReason::Finished) return reached();
    // Every node has closed, so what is left (the empty frontier) holds all
    // pairs of the histories kept.
    double pairs = 0.0, kept = 0.0;
    layer.Visit(0, layer.Size(), [&](const Key<N>&, const double* v, std::size_t) {
        kept += v[0];
        pairs += v[1];
    });
    double agreed[2] = {pairs, kept};
    place.Sum(agreed, 2);
    pairs = agreed[0];
    kept = agreed[1];
    if (!setAside) {
        pairs = std::max(0.0, pairs - 0.5 * (nodesFail ? workingSquares : allSquares));
        return TaskBounds{pairs, pairs, true, true};
    }
    // With nodes that may fail, the upper bound takes off none of the squared weights.
    const double pairsAtMost = nodesFail ? pairs : pairs - 0.5 * allSquares * kept;
    pairs -= 0.5 * allSquares * kept;
    if (fold == Fold::Up) return TaskBounds{std::min(floor, pairs), std::clamp(pairs, 0.0, allPairs), true, false};
    const double lower = std::max(0.0, pairs + aside.lower);
    return TaskBounds{lower, std::clamp(pairsAtMost + aside.upper, lower, allPairs), true, false};
}

// The bounded moment sweep folding down and, when that does not settle the
// question, folding up; any other sweep as it is.
template <std::size_t N, class Place>
TaskBounds SweepMomentsBounds(Place& place, const SweepTask& task, const std::vector<double>& weight,
                              SweepControl& control, const FrontierOptions& options) {
    // The folds move a state's moments to those of a worst or a best state,
    // which nodes that may fail do not have (see SweepReliability).
    if (!options.bounded || !options.foldSetAside || (options.maxMemoryBytes == 0 && options.maxStates == 0) ||
        !task.nodeRel.empty())
        return SweepMoments<N>(place, task, weight, control, options);
    const TaskBounds low = SweepMoments<N>(place, task, weight, control, options, Fold::Down);
    if (!low.finished || low.exact) return low;
    control.AddLinks(task.edges.size());
    TaskBounds high = SweepMoments<N>(place, task, weight, control, options, Fold::Up, low.lower);
    high.upper = std::min(high.upper, low.upper);
    if (high.finished) high.lower = low.lower;
    return high;
}
// The exact moment sweep, every layer recorded in `record` for a pass
// backward, states of probability 0 included. The record's guard counts the
// sweep's memory. False, and control knows why, when it was stopped.
template <std::size_t N>
bool RecordMomentLayers(const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                        const FrontierOptions& options, MomentRecord<N>& record, MemoryGuard& guard) {
    FrontierOptions exact = options;
    exact.bounded = false;
    exact.maxStates = 0;
    RecordingPlacement<N, true, MomentRecord<N>> place(control, options.threads, record, guard);
    SweepMoments<N>(place, task, weight, control, exact);
    return control.Stop() == StopReason::Finished;
}
// ---------------------------------------------------------------------------

// Sweeps one task for the measure M with the placement that make<N>() gives
// for the task's key size. weight: the pairwise sweep's node weights.
template <SweepMeasure M, class Make>
TaskBounds SweepWith(const SweepTask& task, const std::vector<double>& weight, SweepControl& control,
                     const FrontierOptions& options, Make&& make) {
    const std::size_t words = LayoutFor(M, task.width).Words();
    return WithKeyWords<true>(words, [&]<std::size_t N>() {
        auto place = make.template operator()<N>();
        if constexpr (M == SweepMeasure::Pairwise) return SweepMomentsBounds<N>(place, task, weight, control, options);
        else return SweepReliability<N, M>(place, task, control, options);
    });
}

}  // namespace attainex::frontier
