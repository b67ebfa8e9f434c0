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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reliability/FrontierOrder.h"
#include "reliability/FrontierReliability.h"
#include "reliability/FrontierState.h"

namespace attainex::frontier {

// What a sweep decides: every node joined, the terminals joined, or the
// pairs joined (which needs no decision, only counting).
enum class SweepMeasure { AllTerminal, KTerminal, Pairwise };

// One network to sweep: nodes 0..n-1, links in sweep order.
struct SweepTask {
    std::size_t nodeCount = 0;
    std::vector<SweepEdge> edges;
    std::vector<char> terminal;  // k-terminal only
    std::size_t width = 0;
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
};

// The steps of the task's links; slotCount receives the number of slots used.
std::vector<Step> PlanSteps(const SweepTask& task, SweepMeasure measure, std::size_t& slotCount);

// The task with its links ordered for the sweep and its width set.
SweepTask TaskOf(std::size_t nodeCount, std::vector<SweepEdge> edges, std::vector<char> terminal = {});

// Throws Error when the task would keep more nodes open than a state can hold.
void CheckWidth(const SweepTask& task);

// What becomes of a state once a link's closing ends are freed.
enum class Fate { Open, Lost, Won };

// The hooks of a payload that follows nothing but the state's probability.
struct NoHooks {
    void Open(unsigned) {}
    void Merge(unsigned, unsigned) {}
};

// Applies a link to the state k: opens the link's new nodes (hooks.Open with
// the slot), then calls outcome(key, weight) for each outcome, the key before
// any node closes: the link failed (weight 1 - p), then the link worked
// (weight p, after hooks.Merge(lo, hi): the component of lowest slot hi joins
// that of lowest slot lo). When both ends already share a component the link
// changes nothing and one outcome of weight 1 is made.
template <std::size_t N, SweepMeasure M, class Hooks, class Outcome>
void ExpandState(const Codec<N>& c, const Step& step, Key<N> k, Hooks& hooks, Outcome&& outcome) {
    if (step.openA) {
        c.Put(k, step.slotA, step.slotA + 1u);
        if constexpr (M == SweepMeasure::KTerminal)
            if (step.terminalA) c.SetFlag(k, step.slotA);
        hooks.Open(step.slotA);
    }
    if (step.openB) {
        c.Put(k, step.slotB, step.slotB + 1u);
        if constexpr (M == SweepMeasure::KTerminal)
            if (step.terminalB) c.SetFlag(k, step.slotB);
        hooks.Open(step.slotB);
    }
    const unsigned la = c.Get(k, step.slotA);
    const unsigned lb = c.Get(k, step.slotB);
    if (la == lb) {
        outcome(k, 1.0);
        return;
    }
    outcome(k, 1.0 - step.p);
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
    outcome(k, step.p);
}

// Frees the slots of the link's ends that close after it, calling
// onClose(slot, held) with what Codec::Free returned, and tells what becomes
// of the state. A component without open nodes is lost unless it ends the
// question: it then holds every terminal, and nothing later can change that.
// For the pairwise measure nothing is decided: every state stays open.
template <std::size_t N, SweepMeasure M, class OnClose>
Fate CloseEnds(const Codec<N>& c, const Step& step, Key<N>& k, OnClose&& onClose) {
    auto close = [&](unsigned s) -> Fate {
        const unsigned held = c.Free(k, s);
        onClose(s, held);
        if constexpr (M == SweepMeasure::KTerminal) {
            if (held == s) return Fate::Open;
            if (held == c.l.slots) {
                if (!c.Flag(k, s)) return Fate::Open;  // no terminal in it: it just leaves
                c.ClearFlag(k, s);
                return step.allSeen && !c.AnyFlag(k) ? Fate::Won : Fate::Lost;
            }
            if (c.Flag(k, s)) {
                c.ClearFlag(k, s);
                c.SetFlag(k, held);
            }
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

// Calls go.template operator()<W>() with the instantiated key size for `words`.
template <class Go>
decltype(auto) WithKeyWords(std::size_t words, Go&& go) {
    switch (KeyWordsFor(words)) {
    case 1: return go.template operator()<1>();
    case 2: return go.template operator()<2>();
    case 3: return go.template operator()<3>();
    case 4: return go.template operator()<4>();
    case 6: return go.template operator()<6>();
    default: return go.template operator()<8>();
    }
}

// The bounds a sweep of one task reached, in the task's own terms, whether it
// swept every link, and whether its answer is exact (lower == upper then).
struct TaskBounds {
    double lower = 0.0;
    double upper = 1.0;
    bool finished = false;
    bool exact = false;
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
    // For inner loops over the states of a layer: looks at the flag and the
    // clock for every 4096th state, so that the loop stays cheap.
    bool Poll(std::size_t state) { return (state & 4095) == 4095 && Interrupted(); }

    // The bounds of the task now running map to bounds on the whole measure as
    // lower * lowerScale + lowerShift and upper * upperScale + upperShift.
    void SetScale(double lowerScale, double lowerShift, double upperScale, double upperShift);

    // One link is swept and `states` are kept. When a report is due, `bounds`
    // (a callable giving the task's TaskBounds) is asked and progress reported.
    template <class Bounds>
    void LinkDone(std::size_t states, Bounds&& bounds) {
        ++linksDone_;
        peakStates_ = std::max(peakStates_, states);
        states_ = states;
        if (options_.progress && ReportDue()) {
            const TaskBounds b = bounds();
            Report(b.lower, b.upper);
        }
    }

    // With a threshold: true, and the stop recorded, once the task's bounds,
    // mapped, fall on one side of it.
    bool Decided(const TaskBounds& bounds);

    // The sweep stopped at the memory bound; `message` says why.
    void StopForMemory(std::string message);
    void NotePeakBytes(std::size_t bytes) { peakBytes_ = std::max(peakBytes_, bytes); }
    void NoteSetAside(std::size_t states) { setAside_ += states; }

    // Fills the result's bounds (exact when `exact`, else tightened by those
    // reported), stop and counters, and reports once at the end.
    void Finish(FrontierResult& result, double lower, double upper, bool exact);

    FrontierStop Stop() const { return stop_; }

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
    FrontierStop stop_ = FrontierStop::Finished;
    std::string message_;
};

}  // namespace attainex::frontier
