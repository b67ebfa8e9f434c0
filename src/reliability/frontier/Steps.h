#pragma once
// The sweep itself, shared by every frontier computation: the plan of a sweep
// (which slot each link's ends use, when nodes open and close), the one copy of
// the transitions a link makes on a state, and the control of a running sweep
// (progress, cancellation, deadline and the bounds reached).
//
// A transition works on the state's key and tells the measure's payload what
// happened through hooks, so that the reliability sweep (a probability per
// state), the moment sweep (sizes of components) and the pair sweep (a source
// node's component) all follow the same steps.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "reliability/frontier/Order.h"
#include "reliability/frontier/Types.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/StateStorage.h"

namespace attainex::frontier {

// What a sweep decides: every node joined, the terminals joined, the pairs
// joined (which needs no decision, only counting), or the working nodes,
// at least one, joined into one network (nodes that may fail).
enum class SweepMeasure { AllTerminal, KTerminal, Pairwise, Residual };

// The packing of a sweep's states of `slots` slots: the k-terminal sweep
// flags the components that hold a terminal; the residual sweep marks the
// state whose working nodes have formed their one network already, in a bit
// the labels leave free, so that its keys are as short as the all-terminal
// sweep's.
inline Layout LayoutFor(SweepMeasure m, std::size_t slots) {
    return MakeLayout(slots, m == SweepMeasure::KTerminal, m == SweepMeasure::Residual);
}

// One network to sweep: nodes 0..n-1, links in sweep order.
struct SweepTask {
    std::size_t nodeCount = 0;
    std::vector<SweepEdge> edges;
    std::vector<char> terminal;  // k-terminal only
    std::size_t width = 0;
    // Each link's unreliability, in the order of edges, where it is known
    // better than as 1 - p (a link merged from others); empty: 1 - p.
    std::vector<double> unrel;
    // Each node's chance of working, by node; empty: every node works.
    std::vector<double> nodeRel;
};

// The sweep of one link.
struct Step {
    std::uint8_t slotA = 0;
    std::uint8_t slotB = 0;
    bool openA = false;  // the node opens just before this link
    bool openB = false;
    bool terminalA = false;
    bool terminalB = false;
    bool closeA = false;  // the node closes just after this link
    bool closeB = false;
    bool allSeen = false;  // every node (all-terminal) or every terminal (k-terminal) is open or closed by now
    double p = 0.0;
    double q = 1.0;  // the chance that the link fails: 1 - p, or known better
    // The chance that the node opening just before this link works (1 when
    // no node opens there).
    double workA = 1.0;
    double workB = 1.0;
    // The node may fail and has one link left after this one: it can no
    // longer join two components, so a state in which it failed and one in
    // which it works alone lead to the same ends (SettlePendant). Set for
    // the k-terminal measure, where the node is no terminal, and the pairwise
    // one.
    bool pendantA = false;
    bool pendantB = false;
    // k-terminal: the open slots after this link whose nodes may fail and
    // have one link left, where a component that a closing node leaves
    // alone is settled too.
    SlotSet pendants;
};

// The steps of the task's links; slotCount receives the number of slots used.
std::vector<Step> PlanSteps(const SweepTask& task, SweepMeasure measure, std::size_t& slotCount);

// The task with its links ordered for the sweep and its width set.
SweepTask TaskOf(std::size_t nodeCount, std::vector<SweepEdge> edges, std::vector<char> terminal = {});
// The same with nodes that may fail (nodeRel: each node's chance of
// working), for the sweeps that settle such nodes once they have one link
// left (`settles`: k-terminal and pairwise), whose order takes that into
// account (OrderForSweep). With `tryGiven` the order the links come in is
// a candidate too.
SweepTask TaskOf(std::size_t nodeCount, std::vector<SweepEdge> edges, std::vector<char> terminal,
                 std::vector<double> nodeRel, bool settles, bool tryGiven = false);

// Throws Error when the task would keep more nodes open than a state can hold.
void CheckWidth(const SweepTask& task, std::size_t mostSlots = MaxSlots);

// The most outcomes a link of these steps makes of one state (ExpandState):
// two; three where a node that may fail opens (failed, the link joins
// nothing), five where two such nodes open at once.
inline std::size_t OutcomesAtMost(const std::vector<Step>& steps) {
    std::size_t most = 2;
    for (const Step& s : steps) {
        const int failing = (s.openA && s.workA < 1.0 ? 1 : 0) + (s.openB && s.workB < 1.0 ? 1 : 0);
        most = std::max<std::size_t>(most, failing == 2 ? 5 : failing == 1 ? 3 : 2);
    }
    return most;
}

// What becomes of a state once a link's closing ends are freed.
enum class Fate { Open, Lost, Won };

// The hooks of a payload that follows nothing but the state's probability.
struct NoHooks {
    void Open(unsigned) {}
    void Merge(unsigned, unsigned) {}
};

// Which outcome of a link a state takes, beside its chance: payloads that
// weigh outcomes by figures of their own (the exact sweep) read `outcome`,
// the others only the chance, to which it converts.
enum class LinkOutcome : std::uint8_t { Unchanged, Failed, Worked };
struct OutcomeWeight {
    double value = 1.0;
    LinkOutcome outcome = LinkOutcome::Unchanged;
    operator double() const { return value; }
};

// The link's part of ExpandState, once the node states are chosen: the nodes
// opening (openA, openB) open working, weight is the chance of those node
// states. A link with an end that failed (an empty slot) joins nothing.
// A node that may fail and has one link left (Step::pendantA) makes states
// that differ only in whether it failed or works alone; one of them stands
// for both. k-terminal: alone and holding no terminal, it can only hang from
// a component by its last link, which changes nothing, so it counts as
// failed and its slot is emptied. Pairwise: failed, it counts as a component
// of its own of weight 0, which its last link may join to another without
// adding a pair; its moments are those of an empty slot, all 0.
template <std::size_t N, SweepMeasure M>
void SettlePendant(const Codec<N>& c, unsigned s, Key<N>& k) {
    if constexpr (M == SweepMeasure::KTerminal) {
        if (c.Get(k, s) == s + 1 && !c.Flag(k, s) && c.Alone(k, s)) c.Put(k, s, 0);
    } else if constexpr (M == SweepMeasure::Pairwise) {
        if (c.Get(k, s) == 0) c.Put(k, s, s + 1);
    }
}

template <std::size_t N, SweepMeasure M, class Hooks, class Outcome>
void ExpandLink(const Codec<N>& c, const Step& step, Key<N> k, Hooks& hooks, Outcome&& outcome, double weight,
                bool openA, bool openB) {
    if (openA) {
        c.Put(k, step.slotA, step.slotA + 1u);
        if constexpr (M == SweepMeasure::KTerminal)
            if (step.terminalA) c.SetFlag(k, step.slotA);
        hooks.Open(step.slotA);
    }
    if (openB) {
        c.Put(k, step.slotB, step.slotB + 1u);
        if constexpr (M == SweepMeasure::KTerminal)
            if (step.terminalB) c.SetFlag(k, step.slotB);
        hooks.Open(step.slotB);
    }
    const unsigned la = c.Get(k, step.slotA);
    const unsigned lb = c.Get(k, step.slotB);
    const bool settle = step.pendantA || step.pendantB;
    // The outcome with its pendant ends settled.
    const auto settled = [&](Key<N> key) {
        if (step.pendantA) SettlePendant<N, M>(c, step.slotA, key);
        if (step.pendantB) SettlePendant<N, M>(c, step.slotB, key);
        return key;
    };
    if (la == lb || la == 0 || lb == 0) {
        outcome(settle ? settled(k) : k, OutcomeWeight{weight, LinkOutcome::Unchanged});
        return;
    }
    outcome(settle ? settled(k) : k, OutcomeWeight{weight * step.q, LinkOutcome::Failed});
    const unsigned lo = std::min(la, lb);
    const unsigned hi = std::max(la, lb);
    c.Relabel(k, hi, lo);
    if constexpr (M == SweepMeasure::KTerminal) {
        if (c.Flag(k, hi - 1)) {
            c.ClearFlag(k, hi - 1);
            c.SetFlag(k, lo - 1);
        }
    }
    hooks.Merge(lo - 1, hi - 1);
    outcome(k, OutcomeWeight{weight * step.p, LinkOutcome::Worked});
}

// Applies a link to the state k: opens the link's new nodes (hooks.Open with
// the slot), then calls outcome(key, weight) for each outcome, the key before
// any node closes: the link failed (weight q), then the link worked
// (weight p, after hooks.Merge(lo, hi): the component of lowest slot hi joins
// that of lowest slot lo). When both ends already share a component the link
// changes nothing and one outcome of weight 1 is made.
//
// A node that may fail is decided here, as it opens: failed, its slot stays
// empty, so that it joins nothing, not even itself, and its links change
// nothing; working, it opens as every node does. The ways of the nodes
// opening at this link are expanded in turn (failed before working, node A's
// way before node B's), each weighted by its chance; before each,
// hooks.Branch() (where the hooks have it) puts back what an earlier way
// changed.
// True when a node opening at the link may fail.
inline bool OpensFailing(const Step& step) {
    return (step.openA && step.workA < 1.0) || (step.openB && step.workB < 1.0);
}

// The ways of the nodes opening at a link, failed before working, node A's
// way before node B's: way(openA, openB, chance), with the ends that open
// working and the chance of those node states, until way returns false.
template <class Way>
void ForEachNodeWay(const Step& step, Way&& way) {
    const bool mayFailA = step.openA && step.workA < 1.0;
    const bool mayFailB = step.openB && step.workB < 1.0;
    for (int a = mayFailA ? 0 : 1; a < 2; ++a)
        for (int b = mayFailB ? 0 : 1; b < 2; ++b) {
            const double chanceA = !mayFailA ? 1.0 : a == 1 ? step.workA : 1.0 - step.workA;
            const double chanceB = !mayFailB ? 1.0 : b == 1 ? step.workB : 1.0 - step.workB;
            if (!way(step.openA && a == 1, step.openB && b == 1, chanceA * chanceB)) return;
        }
}

template <std::size_t N, SweepMeasure M, class Hooks, class Outcome>
void ExpandState(const Codec<N>& c, const Step& step, Key<N> k, Hooks& hooks, Outcome&& outcome) {
    if (!OpensFailing(step)) [[likely]] {
        ExpandLink<N, M>(c, step, k, hooks, outcome, 1.0, step.openA, step.openB);
        return;
    }
    ForEachNodeWay(step, [&](bool openA, bool openB, double chance) {
        if constexpr (requires { hooks.Branch(); }) hooks.Branch();
        ExpandLink<N, M>(c, step, k, hooks, outcome, chance, openA, openB);
        return true;
    });
}

// Makes only outcome `which` of ExpandState (numbered in the order made),
// with the hooks run for its way of the nodes alone: the ways before it are
// counted without hooks, so that the hooks start from the state's own
// payload and need no Branch. For payloads whose hooks cost far more than
// the key (blocks of moments), when each outcome is made on its own.
template <std::size_t N, SweepMeasure M, class Hooks, class Outcome>
void ExpandOutcome(const Codec<N>& c, const Step& step, const Key<N>& k, Hooks& hooks, unsigned which,
                   Outcome&& outcome) {
    unsigned made = 0;
    const auto pick = [&](Key<N> key, const OutcomeWeight& w) {
        if (made++ == which) outcome(key, w);
    };
    if (!OpensFailing(step)) [[likely]] {
        ExpandLink<N, M>(c, step, k, hooks, pick, 1.0, step.openA, step.openB);
        return;
    }
    ForEachNodeWay(step, [&](bool openA, bool openB, double chance) {
        unsigned count = 0;
        NoHooks none;
        ExpandLink<N, M>(c, step, k, none, [&](Key<N>, const OutcomeWeight&) { ++count; }, 1.0, openA, openB);
        if (which >= made + count) {
            made += count;
            return true;
        }
        ExpandLink<N, M>(c, step, k, hooks, pick, chance, openA, openB);
        return false;
    });
}

// Frees the slots of the link's ends that close after it, calling
// onClose(slot, held) with what Codec::Free returned, and tells what becomes
// of the state. A component without open nodes is lost unless it ends the
// question: it then holds every terminal, and nothing later can change that.
// For the pairwise measure nothing is decided: every state stays open.
//
// Residual (every node may fail): the working nodes must end as one network.
// A component that closes while another is open has lost; one that closes
// alone is that network, and the state, marked as done, wins once every
// node has been seen, provided that every node opening later fails. A state
// still without a working node when every node has been seen has lost too.
// A failed node's slot is empty: freeing it changes nothing.
template <std::size_t N, SweepMeasure M, class OnClose>
Fate CloseEnds(const Codec<N>& c, const Step& step, Key<N>& k, OnClose&& onClose) {
    if constexpr (M == SweepMeasure::Residual) {
        // A node that worked after the one network closed.
        const bool done = c.Marked(k);
        if (done && !c.FrontierEmpty(k)) return Fate::Lost;
        const auto closeResidual = [&](unsigned s) -> Fate {
            const unsigned held = c.Free(k, s);
            onClose(s, held);
            if (held != c.l.slots) return Fate::Open;
            if (!c.FrontierEmpty(k)) return Fate::Lost;
            c.Mark(k);
            return Fate::Open;
        };
        Fate fate = Fate::Open;
        if (step.closeA) fate = closeResidual(step.slotA);
        if (fate == Fate::Open && step.closeB) fate = closeResidual(step.slotB);
        if (fate == Fate::Open && step.allSeen && c.FrontierEmpty(k)) return c.Marked(k) ? Fate::Won : Fate::Lost;
        return fate;
    }
    auto close = [&](unsigned s) -> Fate {
        // The label before the node is freed, which the k-terminal measure settles by.
        [[maybe_unused]] const unsigned label = M == SweepMeasure::KTerminal ? c.Get(k, s) : 0;
        const unsigned held = c.Free(k, s);
        onClose(s, held);
        if constexpr (M == SweepMeasure::KTerminal) {
            // The component may be left with one open node, which may be
            // settled as it would have been on its own (SettlePendant).
            const auto settle = [&](unsigned t) {
                if (step.pendants.Has(t)) SettlePendant<N, M>(c, t, k);
            };
            if (held == s) {
                if (label != 0) settle(label - 1);
                return Fate::Open;
            }
            if (held == c.l.slots) {
                if (!c.Flag(k, s)) return Fate::Open;  // no terminal in it: it just leaves
                c.ClearFlag(k, s);
                return step.allSeen && !c.AnyFlag(k) ? Fate::Won : Fate::Lost;
            }
            if (c.Flag(k, s)) {
                c.ClearFlag(k, s);
                c.SetFlag(k, held);
            }
            settle(held);
            return Fate::Open;
        } else if constexpr (M == SweepMeasure::AllTerminal) {
            if (held != c.l.slots) return Fate::Open;
            return step.allSeen && c.FrontierEmpty(k) ? Fate::Won : Fate::Lost;
        } else {
            return Fate::Open;
        }
    };
    Fate fate = Fate::Open;
    if (step.closeA) fate = close(step.slotA);
    if (fate == Fate::Open && step.closeB) fate = close(step.slotB);
    return fate;
}

// Calls go.template operator()<W>() with the instantiated key size for
// `words`: at most 8 words (NarrowSlots slots), or with Wide at most 16
// (MaxSlots). The caller has checked the task's width against that.
template <bool Wide = false, class Go>
decltype(auto) WithKeyWords(std::size_t words, Go&& go) {
    const std::size_t key = KeyWordsFor(words);
    switch (key) {
    case 1: return go.template operator()<1>();
    case 2: return go.template operator()<2>();
    case 3: return go.template operator()<3>();
    case 4: return go.template operator()<4>();
    case 6: return go.template operator()<6>();
    default: break;
    }
    if constexpr (Wide) {
        if (key == 12) return go.template operator()<12>();
        if (key == 16) return go.template operator()<16>();
    }
    assert(key == 8);
    return go.template operator()<8>();
}

// The bounds a sweep of one task reached, in the task's own terms, whether it
// swept every link, and whether its answer is exact (lower == upper then).
struct TaskBounds {
    double lower = 0.0;
    double upper = 1.0;
    bool finished = false;
    bool exact = false;
    // Reliability sweeps that are exact: 1 - lower, summed from the histories
    // that failed, so that it keeps its digits when lower is close to 1.
    double lost = 0.0;
    // When known, at most the probability that the histories fail, summed
    // with the digits it keeps when it is tiny (the sweep that folds down);
    // negative when unknown. 1 - failedAtMost is then a lower bound.
    double failedAtMost = -1.0;
};

// The control of one computation, over all its sweeps: counts the links swept
// and the peaks, watches the cancellation flag and the deadline, and reports
// progress at most about five times a second with bounds that never loosen.
class SweepControl {
public:
    using Clock = std::chrono::steady_clock;

    SweepControl(const FrontierOptions& options, std::size_t linksTotal);

    // True when the run must stop now (the flag is set or the deadline passed);
    // the stop reason is recorded.
    bool Interrupted();
    // For the other threads of a sweep, which leave the control to the calling
    // thread: why the run must stop now, Finished when it need not. Records
    // nothing; the calling thread passes what they saw to Interrupt.
    StopReason StopAsked() const;
    // Records a stop seen by StopAsked, unless a stop is recorded already.
    void Interrupt(StopReason why);
    // Records a stop decided elsewhere, by the process that leads a sweep
    // spread over several, unless a stop is recorded already.
    void Follow(StopReason why) {
        if (stop_ == StopReason::Finished) stop_ = why;
    }
    // For inner loops over the states of a layer: looks at the flag and the
    // clock for every 4096th state, so that the loop stays cheap.
    bool Poll(std::size_t state) { return (state & 4095) == 4095 && Interrupted(); }

    // The bounds of the task now running map to bounds on the whole measure as
    // lower * lowerScale + lowerShift and upper * upperScale + upperShift.
    void SetScale(double lowerScale, double lowerShift, double upperScale, double upperShift);
    // A task is swept once more: its links count again in the progress.
    void AddLinks(std::size_t links) { linksTotal_ += links; }

    // One link is swept and `states` are kept. When a report is due, `bounds`
    // (a callable giving the task's TaskBounds) is asked and progress reported.
    template <class Bounds>
    void LinkDone(std::size_t states, Bounds&& bounds) {
        CountLink(states);
        if (ReportWanted()) ReportBounds(bounds());
    }
    // LinkDone in its parts, for a sweep whose bounds take work from several
    // places: counts the link, tells whether a report is due now, reports.
    void CountLink(std::size_t states) {
        ++linksDone_;
        peakStates_ = std::max(peakStates_, states);
        states_ = states;
        if (options_.layerStates) options_.layerStates(states);
    }
    bool ReportWanted() { return options_.progress && ReportDue(); }
    void ReportBounds(const TaskBounds& bounds) { Report(bounds.lower, bounds.upper); }
    // Whether Decided can ever be true: a threshold was asked.
    bool HasThreshold() const { return options_.threshold.has_value(); }

    // With a threshold: true, and the stop recorded, once the task's bounds,
    // mapped, fall on one side of it.
    bool Decided(const TaskBounds& bounds);

    // The sweep stopped at the memory bound; `message` says why.
    void StopForMemory(std::string message);
    // Forgets a stop at the memory bound, for a sweep that is tried again
    // with less memory per state.
    void ClearMemoryStop();
    void NotePeakBytes(std::size_t bytes) { peakBytes_ = std::max(peakBytes_, bytes); }
    void NoteSetAside(std::size_t states) { setAside_ += states; }

    // Fills the result's bounds (exact when `exact`, else tightened by those
    // reported), stop and counters, and reports once at the end.
    // `lowerByFailures`, when positive, is a lower bound reached through the
    // probability of failing, sound already; the larger lower bound is taken.
    void Finish(FrontierResult& result, double lower, double upper, bool exact, double lowerByFailures = 0.0);

    StopReason Stop() const { return stop_; }
    // Why the run stopped, for the user; empty while it goes on.
    const std::string& Message() const { return message_; }

private:
    bool ReportDue();
    void Report(double taskLower, double taskUpper);
    void Send() const;  // the current counts and bounds to the callback

    const FrontierOptions& options_;
    std::size_t linksDone_ = 0;
    std::size_t linksTotal_ = 0;
    std::size_t states_ = 0;
    std::size_t peakStates_ = 0;
    std::size_t peakBytes_ = 0;
    std::size_t setAside_ = 0;
    double lowerScale_ = 0.0, lowerShift_ = 0.0, upperScale_ = 1.0, upperShift_ = 0.0;
    double lower_ = 0.0;
    double upper_ = 1.0;
    Clock::time_point lastReport_;
    StopReason stop_ = StopReason::Finished;
    std::string message_;
};

// ---------------------------------------------------------------------------
// Several threads on one sweep.

// The threads a sweep uses: `requested`, or one per core for 0.
unsigned SweepThreads(unsigned requested);
// The threads of a sweep within maxMemoryBytes (0: no bound): each thread
// sums its share of a layer's outcomes in a table of its own, a partition's
// worth, and holds buffers of its own; a bound without room for them (32 MB
// per thread) takes fewer threads, so that the states it keeps, which do not
// depend on the threads, still fit. The values do not depend on them either.
unsigned SweepThreadsWithin(unsigned requested, std::size_t maxMemoryBytes);

// The threads of a sweep, kept from layer to layer: each job runs on several
// at once, the calling thread being worker 0. The others start with the first
// job that needs them, so that a sweep of small layers never starts any.
class Workers {
public:
    explicit Workers(unsigned count);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    unsigned Count() const { return count_; }
    // Runs job(w) for every worker w < used (at most Count()), job(0) on the
    // calling thread, and returns once all have returned. Then an exception
    // that a job threw is thrown here, that of the lowest worker.
    void Run(unsigned used, const std::function<void(unsigned)>& job);

private:
    void Serve(unsigned w, std::uint64_t seen);

    unsigned count_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    unsigned used_ = 0;
    unsigned pending_ = 0;
    std::uint64_t round_ = 0;
    bool quit_ = false;
    std::vector<std::exception_ptr> failures_;
};

// States per block: the unit in which a layer is shared out among workers, and
// in which figures per state are summed, block by block in the layer's order,
// so that no sum depends on the number of workers.
constexpr std::size_t BlockStates = 4096;
// Smaller layers are worked on by the calling thread alone: threads would cost
// more than they save.
constexpr std::size_t ParallelStates = 4 * BlockStates;

// The workers a layer of `states` states is shared among.
inline unsigned WorkersFor(const Workers& workers, std::size_t states) {
    if (states < ParallelStates) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(workers.Count(), states / BlockStates));
}

// Expands the states of `layer`: worker w takes a contiguous run of whole
// blocks, worker 0 the first, and adds what it makes to way w of `sums`.
// expand(way, item, tally) handles one state, with the Tally of its block;
// `tallies` receives them in the layer's order, for the caller to sum. Only the
// calling thread asks the control whether to stop; the others look at the flag
// and the deadline themselves, and the first to see a stop ends the layer for
// all. Returns false when the layer was stopped: its outcomes are dropped and
// the stop is recorded.
template <class Tally, std::size_t N, class Mass, class Expand>
bool ExpandLayer(Workers& workers, const Layer<N, Mass>& layer, Aggregator<N, Mass>& sums, SweepControl& control,
                 std::vector<Tally>& tallies, Expand&& expand) {
    const std::size_t size = layer.Size();
    const unsigned used = WorkersFor(workers, size);
    const std::size_t blocks = (size + BlockStates - 1) / BlockStates;
    tallies.assign(blocks, Tally{});
    sums.Begin(2 * size, used);
    std::atomic<bool> stop{false};
    std::atomic<StopReason> seen{StopReason::Finished};
    workers.Run(used, [&](unsigned w) {
        try {
            for (std::size_t b = blocks * w / used, end = blocks * (w + 1) / used; b < end; ++b) {
                if (stop.load(std::memory_order_relaxed)) return;
                if (w == 0) {
                    if (control.Interrupted()) stop = true;
                } else if (const StopReason why = control.StopAsked(); why != StopReason::Finished) {
                    seen = why;
                    stop = true;
                }
                if (stop.load(std::memory_order_relaxed)) return;
                Tally& tally = tallies[b];
                layer.Visit(b * BlockStates, std::min(size, (b + 1) * BlockStates),
                            [&](const Item<N, Mass>& item) { expand(w, item, tally); });
            }
        } catch (...) {
            stop = true;
            throw;
        }
    });
    if (!stop) return true;
    control.Interrupt(seen);
    sums.Discard();
    return false;
}

// Sums the outcomes waiting in `sums` into `layer`: worker w sums a contiguous
// run of partitions, worker 0 the first, into segment w, the runs balanced by
// the outcomes waiting. The layer's order is thus the partitions' order, and
// the total probability, returned, is summed per partition and then in that
// order: neither depends on the number of workers.
template <std::size_t N, class Mass>
Mass SumLayer(Workers& workers, Aggregator<N, Mass>& sums, Layer<N, Mass>& layer) {
    const std::size_t parts = sums.Partitions();
    std::vector<std::size_t> before(parts + 1, 0);
    for (std::size_t p = 0; p < parts; ++p) before[p + 1] = before[p] + sums.Waiting(p);
    const std::size_t waiting = before[parts];
    const unsigned used = std::min(WorkersFor(workers, waiting), layer.Segments());
    sums.Prepare(used);
    std::vector<Mass> totals(parts, Mass{});
    const auto firstAt = [&](std::size_t share) {
        return static_cast<std::size_t>(std::lower_bound(before.begin(), before.end() - 1, share) - before.begin());
    };
    workers.Run(used, [&](unsigned w) {
        Buffer<Item<N, Mass>>& out = layer.Segment(w);
        out.Clear();
        const std::size_t from = firstAt(waiting * w / used);
        const std::size_t to = w + 1 == used ? parts : firstAt(waiting * (w + 1) / used);
        for (std::size_t p = from; p < to; ++p) totals[p] = sums.SumPartition(p, w, out);
    });
    // Segments left idle give their memory back: kept, what all segments
    // hold would grow with the number of workers.
    for (unsigned s = used; s < layer.Segments(); ++s) layer.Segment(s).Release();
    Mass total{};
    for (const Mass& t : totals) total += t;
    return total;
}

// Keeps the `keep` heaviest states of the layer (by RankOf their mass) and
// returns the probability of the others. States lighter than the keep-th
// heaviest go; of those exactly as heavy, the first in the layer's order stay.
// So the choice depends on nothing but the layer, and the probability set
// aside is summed block by block in the layer's order.
//
// The keep-th heaviest rank is found without sorting: positive doubles order
// as their bit patterns do, so a count of the states by the top 16 bits of
// their ranks tells which range of ranks it falls in, and only the states in
// that range are gathered and searched.
//
// onAside(b, item) is called for every state set aside, of block b of
// BlockStates states of the layer as it was; the calls for one block come
// from one thread, first for the states lighter than the keep-th heaviest,
// then for those as heavy, each in the layer's order.
struct NoAside {
    template <class Item>
    void operator()(std::size_t, const Item&) const {}
};

template <std::size_t N, class Mass, class OnAside = NoAside>
Mass SetAsideLightest(Workers& workers, Layer<N, Mass>& layer, std::size_t keep, MemoryGuard& guard,
                      OnAside&& onAside = {}) {
    const std::size_t size = layer.Size();
    if (size <= keep) return Mass{};
    const unsigned used = WorkersFor(workers, size);
    const unsigned segments = layer.Segments();
    constexpr unsigned RangeShift = 48;
    const auto rangeOf = [](double rank) { return static_cast<std::size_t>(std::bit_cast<std::uint64_t>(rank) >> RangeShift); };
    // Each worker takes the segments w, w + used, ...
    const auto bySegment = [&](auto&& visit) {
        workers.Run(used, [&](unsigned w) {
            for (unsigned s = w; s < segments; s += used) visit(w, s);
        });
    };

    // A layer smaller than the count itself is searched whole: clearing the
    // count would cost more than the search, on every layer of a sweep that
    // keeps few states.
    constexpr std::size_t Ranges = std::size_t{1} << (64 - RangeShift);
    const bool whole = size <= Ranges;
    std::size_t range = Ranges, heavier = 0;
    if (!whole) {
        std::vector<std::vector<std::size_t>> counts(used, std::vector<std::size_t>(Ranges, 0));
        bySegment([&](unsigned w, unsigned s) {
            const Buffer<Item<N, Mass>>& segment = layer.Segment(s);
            for (std::size_t i = 0; i < segment.Size(); ++i) ++counts[w][rangeOf(RankOf(segment.Data()[i].mass))];
        });
        // The range of the keep-th heaviest, and how many states lie above it.
        for (;;) {
            --range;
            std::size_t here = 0;
            for (const std::vector<std::size_t>& c : counts) here += c[range];
            if (heavier + here >= keep) break;
            heavier += here;
        }
    }

    std::vector<Buffer<double>> gathered;
    for (unsigned w = 0; w < used; ++w) gathered.emplace_back(guard);
    bySegment([&](unsigned w, unsigned s) {
        const Buffer<Item<N, Mass>>& segment = layer.Segment(s);
        for (std::size_t i = 0; i < segment.Size(); ++i)
            if (const double rank = RankOf(segment.Data()[i].mass); whole || rangeOf(rank) == range)
                gathered[w].PushBack(rank);
    });
    Buffer<double>& ranks = gathered[0];
    for (unsigned w = 1; w < used; ++w) {
        for (std::size_t i = 0; i < gathered[w].Size(); ++i) ranks.PushBack(gathered[w].Data()[i]);
        gathered[w].Clear();
    }
    const std::size_t place = keep - heavier - 1;
    std::nth_element(ranks.Data(), ranks.Data() + place, ranks.Data() + ranks.Size(), std::greater<double>());
    const double edge = ranks.Data()[place];
    const std::size_t above = heavier + static_cast<std::size_t>(std::count_if(
                                            ranks.Data(), ranks.Data() + ranks.Size(), [&](double r) { return r > edge; }));
    // States as heavy as the edge that stay: the first ones, in the layer's order.
    const std::size_t tiesKept = keep - above;
    const auto isTie = [&](const Item<N, Mass>& item) { return RankOf(item.mass) == edge; };

    // The probability set aside, per block: of the lighter states, then of the
    // ties past the first tiesKept, counted in the layer's order.
    const std::size_t blocks = (size + BlockStates - 1) / BlockStates;
    std::vector<Mass> lighter(blocks, Mass{});
    std::vector<std::size_t> blockTies(blocks + 1, 0);
    workers.Run(used, [&](unsigned w) {
        for (std::size_t b = blocks * w / used, end = blocks * (w + 1) / used; b < end; ++b)
            layer.Visit(b * BlockStates, std::min(size, (b + 1) * BlockStates), [&](const Item<N, Mass>& item) {
                const double rank = RankOf(item.mass);
                if (rank < edge) {
                    lighter[b] += item.mass;
                    onAside(b, item);
                } else if (rank == edge) {
                    ++blockTies[b + 1];
                }
            });
    });
    for (std::size_t b = 0; b < blocks; ++b) blockTies[b + 1] += blockTies[b];
    workers.Run(used, [&](unsigned w) {
        for (std::size_t b = blocks * w / used, end = blocks * (w + 1) / used; b < end; ++b) {
            if (blockTies[b + 1] <= tiesKept) continue;
            std::size_t tie = blockTies[b];
            layer.Visit(b * BlockStates, std::min(size, (b + 1) * BlockStates), [&](const Item<N, Mass>& item) {
                if (isTie(item) && tie++ >= tiesKept) {
                    lighter[b] += item.mass;
                    onAside(b, item);
                }
            });
        }
    });

    // The ties before each segment, which tell the compaction below which ties
    // stay. When every tie stays, as when the edge is one state, no count is
    // needed: no segment can pass tiesKept.
    std::vector<std::size_t> ties(segments + 1, 0);
    if (blockTies[blocks] > tiesKept) {
        bySegment([&](unsigned, unsigned s) {
            const Buffer<Item<N, Mass>>& segment = layer.Segment(s);
            ties[s + 1] = static_cast<std::size_t>(std::count_if(segment.Data(), segment.Data() + segment.Size(), isTie));
        });
        for (unsigned s = 0; s < segments; ++s) ties[s + 1] += ties[s];
    }
    bySegment([&](unsigned, unsigned s) {
        Buffer<Item<N, Mass>>& segment = layer.Segment(s);
        Item<N, Mass>* items = segment.Data();
        std::size_t tie = ties[s], kept = 0;
        for (std::size_t i = 0; i < segment.Size(); ++i) {
            const double rank = RankOf(items[i].mass);
            if (rank > edge || (rank == edge && tie++ < tiesKept)) items[kept++] = items[i];
        }
        segment.Resize(kept);
    });
    Mass aside{};
    for (const Mass& l : lighter) aside += l;
    return aside;
}

}  // namespace attainex::frontier
