#include "reliability/factoring/ThresholdTests.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "graphops/GraphOperations.h"
#include "model/LargeStack.h"
#include "model/Errors.h"
#include "reliability/factoring/AllTReliabCalculation.h"
#include "reliability/factoring/RunControl.h"
#include "reliability/factoring/kReliabCalculation.h"

namespace attainex {
namespace {

using Clock = std::chrono::steady_clock;

// The state of one factoring run, shared by all its steps. With bounded ==
// false the decision checks are off and the run goes to the end, where both
// bounds meet at the reliability.
struct FactoringState {
    double lowerBound = 0.0;
    double upperBound = 1.0;
    double threshold = 0.0;
    bool decided = false;
    bool bounded = true;
    std::optional<Clock::time_point> deadline;
    std::uint64_t steps = 0;
    bool timedOut = false;
    bool cancelled = false;
    const FactoringWatch* watch = nullptr;
    Throttle throttle;

    // Read at the entry of every step. Neither the flag nor the report changes
    // anything in the course of a run that is not stopped.
    bool StopRequested() {
        if (deadline && Clock::now() >= *deadline) timedOut = true;
        else if (watch->cancel && watch->cancel->load(std::memory_order_relaxed)) cancelled = true;
        if (watch->progress && throttle.Due()) watch->progress({lowerBound, upperBound, steps, 0, 0});
        return timedOut || cancelled;
    }

    // Working networks, reused so that a step allocates nothing once the run
    // is warm. A step's reduced network and its contracted child are needed
    // only until the next level has reduced its own input, so two contracted
    // buffers (by depth parity) and one reduced buffer serve the whole run;
    // a connected deleted child waits for the contracted subtree and so has a
    // buffer per depth (a deque: growing it keeps the older ones in place).
    Graph reduced;
    Graph contracted[2];
    std::deque<Graph> deleted;

    bool LowerDecides() const { return bounded && lowerBound >= threshold; }
    bool UpperDecides() const { return bounded && !(upperBound > threshold); }

    // The decision check that follows a settled contracted child.
    bool CheckBoth() {
        if (LowerDecides() || UpperDecides()) decided = true;
        return decided;
    }
};

// One factoring step on `in` with branch weight w: reduce, factor on the edge
// between node n and the end of the last arc, contracted child first, and test
// the bounds after every change. The same routine serves the plain, the
// limited and the exact run.
void FactorAllT(FactoringState& st, const Graph& in, double w, std::size_t depth) {
    ++st.steps;
    if (st.StopRequested()) return;
    if (st.decided) return;
    // A branch of weight 0 (an edge that never or always works, a node whose
    // two edges never work, an underflow) adds nothing to either bound: it is
    // settled as it stands, never factored, and like every settled branch it
    // ends with the decision check.
    if (!(w > 0)) {
        st.CheckBoth();
        return;
    }

    double f = 1.0;
    const Graph* reduced = &in;
    if (ReduceGraphInto(in, f, st.reduced)) reduced = &st.reduced;
    const Graph& g = *reduced;
    st.upperBound = st.upperBound - (1 - f) * w;
    if (st.UpperDecides()) {
        st.decided = true;
        return;
    }
    w = w * f;
    if (!(w > 0)) {
        st.CheckBoth();
        return;
    }

    const std::size_t n = NodeCount(g);
    if (n <= 1) {
        // A reduction never leaves fewer than two of two or more nodes; this
        // is a one-node input, connected by definition.
        st.lowerBound = st.lowerBound + w;
        st.CheckBoth();
        return;
    }
    if (g.KAO[n] == g.KAO[n - 1]) {
        // Node n has no arc: the network is disconnected, so the whole weight
        // is lost. (The factoring edge would not exist.)
        st.upperBound = st.upperBound - w;
        st.CheckBoth();
        return;
    }

    // The last arc belongs to node n, so its end u is a neighbour of n, u < n.
    const std::uint16_t v = static_cast<std::uint16_t>(n);
    const std::uint16_t u = g.FO.back();
    const double p = g.Rel.back();
    Graph& gc = st.contracted[depth % 2];
    ContractEdge(g, u, v, gc);
    const bool gdConnected = IsConnectedWithout(g, u, v);
    if (st.deleted.size() <= depth) st.deleted.resize(depth + 1);
    Graph& gd = st.deleted[depth];
    if (gdConnected) DeleteEdge(g, u, v, gd);
    const double wc = w * p;
    const double wd = (1 - p) * w;

    if (!gdConnected) {
        st.upperBound = st.upperBound - wd;
        if (st.UpperDecides()) {
            st.CheckBoth();
            return;
        }
    }
    if (gc.KAO.size() > 6) {
        // No check here: each child tests the flag (and the clock) on entry.
        FactorAllT(st, gc, wc, depth + 1);
        if (gdConnected) FactorAllT(st, gd, wd, depth + 1);
        return;
    }
    const double r = AllTReliabSmall(gc);
    st.lowerBound = st.lowerBound + wc * r;
    st.upperBound = st.upperBound - (1 - r) * wc;
    if (st.CheckBoth()) return;
    if (gdConnected) FactorAllT(st, gd, wd, depth + 1);
}

AllTRun Run(const Graph& g, FactoringState& st) {
    RunWithLargeStack([&] { FactorAllT(st, g, 1.0, 0); });
    AllTRun run;
    run.decided = st.decided;
    run.lower = st.lowerBound;
    run.upper = st.upperBound;
    run.steps = st.steps;
    run.timedOut = st.timedOut;
    run.cancelled = st.cancelled;
    if (st.watch->progress) st.watch->progress({run.lower, run.upper, run.steps, 0, 0});
    // "Upper bound not above the threshold: not reliable; lower bound at or
    // above it: reliable, and that wins" comes down to the lower bound alone.
    // Undecided runs answer the same way; their callers look at the bounds.
    run.verdict = st.lowerBound >= st.threshold;
    return run;
}

}  // namespace

AllTRun RunAllTFactoring(const Graph& g, double threshold, std::optional<Clock::time_point> deadline,
                         const FactoringWatch& watch) {
    FactoringState st;
    st.threshold = threshold;
    st.deadline = deadline;
    st.watch = &watch;
    return Run(g, st);
}

AllTRun RunAllTExact(const Graph& g, std::optional<Clock::time_point> deadline, const FactoringWatch& watch) {
    FactoringState st;
    st.bounded = false;
    st.deadline = deadline;
    st.watch = &watch;
    return Run(g, st);
}

bool PorogAllT(const Graph& g, double threshold) { return RunAllTFactoring(g, threshold).verdict; }

bool PorogAllTLimited(const Graph& g, std::uint16_t timeLimit, double& upperBound, double threshold,
                      double& lowerBound, bool& decided) {
    const Clock::time_point start = Clock::now();
    const AllTRun run = RunAllTFactoring(g, threshold, start + std::chrono::seconds(timeLimit));
    upperBound = run.upper;
    lowerBound = run.lower;
    decided = run.decided;
    return run.verdict;
}

double AllTerminalReliability(const Graph& g, std::uint64_t* steps) {
    const AllTRun run = RunAllTExact(g);
    if (steps) *steps = run.steps;
    return run.lower;
}

PairsRun RunAvgPairs(const Graph& g, double threshold, std::optional<Clock::time_point> deadline,
                     const FactoringWatch& watch) {
    PairsRun run;
    double sum = 0.0;
    // Known from the start, so that the first reports already count the pairs.
    const std::uint64_t nodes = NodeCount(g);
    std::uint64_t total = nodes * (nodes - 1) / 2;
    RunControl control{watch.cancel, deadline, nullptr};
    Throttle throttle(std::chrono::milliseconds(200), 1);
    if (watch.progress)
        control.heartbeat = [&](std::uint64_t) {
            if (throttle.Due()) watch.progress({run.lower, run.upper, 0, run.pairsComputed, total});
        };
    // The lower bound decides "reliable" when it reaches the threshold, the
    // upper one "not reliable" only when strictly below it.
    const auto visit = [&](const PairReliability& pair, std::uint64_t pairsTotal) {
        total = pairsTotal;
        sum = pair.r + sum;
        ++run.pairsComputed;
        run.lower = sum / static_cast<double>(total);
        run.upper = (sum + static_cast<double>(total - run.pairsComputed)) / static_cast<double>(total);
        if (watch.progress && throttle.Due())
            watch.progress({run.lower, run.upper, 0, run.pairsComputed, total});
        return !(run.lower >= threshold || run.upper < threshold);
    };
    // A run of pairs in different components, each of reliability 0: the
    // same bounds, and the same pair to stop at, as visiting them one by one.
    // Only the upper bound moves, downwards as pairs are taken, so the first
    // pair at which the bounds decide is found by bisection.
    const auto apart = [&](std::uint64_t& count, std::uint64_t pairsTotal) {
        total = pairsTotal;
        const double t = static_cast<double>(total);
        const auto upperAfter = [&](std::uint64_t taken) {
            return (sum + static_cast<double>(total - (run.pairsComputed + taken))) / t;
        };
        const auto decides = [&](std::uint64_t taken) {
            return sum / t >= threshold || upperAfter(taken) < threshold;
        };
        const bool stops = decides(count);
        if (stops) {
            std::uint64_t lo = 1, hi = count;
            while (lo < hi) {
                const std::uint64_t mid = lo + (hi - lo) / 2;
                if (decides(mid)) hi = mid;
                else lo = mid + 1;
            }
            count = lo;
        }
        run.upper = upperAfter(count);
        run.pairsComputed += count;
        run.lower = sum / t;
        if (watch.progress && throttle.Due())
            watch.progress({run.lower, run.upper, 0, run.pairsComputed, total});
        return !stops;
    };
    try {
        VisitPairReliabilities(g, visit, nullptr, &control, apart);
    } catch (const Interrupted&) {
        run.cancelled = control.CancelRequested();
        run.timedOut = !run.cancelled;
    }
    run.verdict = run.lower >= threshold;
    if (watch.progress) watch.progress({run.lower, run.upper, 0, run.pairsComputed, total});
    return run;
}

bool PorogAvgPairs(const Graph& g, double threshold) { return RunAvgPairs(g, threshold).verdict; }

}  // namespace attainex
