#include "reliability/Cost.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>

#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/frontier/Moments.h"
#include "reliability/frontier/Plan.h"
#include "reliability/frontier/Steps.h"
#include "reliability/subset/Subset.h"

namespace attainex {
namespace {

using Clock = std::chrono::steady_clock;
using frontier::SweepMeasure;
using frontier::SweepTask;

// What the trial of one task saw.
struct TaskTrial {
    std::vector<std::size_t> states;  // after each link reached
    bool finished = false;
    double peakBytes = 0.0;
    double peakStates = 0.0;
    double seconds = 0.0;
};

// What the trials took: the time a state takes through a link grows with the
// bytes of the state (its key, or its block of moments), so the time is
// counted per byte of the states swept through each link.
struct Rate {
    double seconds = 0.0;
    double byteLinks = 0.0;
};

double BytesPerState(std::size_t width, bool pairwise, bool kTerminal);

// The plan of `task` alone, for a sweep of it by itself: a pairwise task is
// its own root block, its node weights all 1, which changes none of its
// states.
FrontierPlan PlanOfTask(const frontier::Plan& plan, const SweepTask& task) {
    auto one = std::make_shared<frontier::Plan>();
    one->measure = plan.measure;
    one->nodeCount = task.nodeCount;
    one->tasks.push_back(task);
    if (plan.measure == SweepMeasure::Pairwise) {
        frontier::SweepBlock block;
        for (std::uint32_t v = 0; v < task.nodeCount; ++v) block.nodes.push_back(v);
        block.edges = task.edges;
        one->tree.nodeCount = task.nodeCount;
        one->tree.blocks.push_back(std::move(block));
        one->tree.blocksOf.assign(task.nodeCount, {0});
        one->taskOf.assign(1, 0);
    }
    return one;
}

TaskTrial TryTask(const frontier::Plan& plan, const SweepTask& task, const ForecastLimits& limits,
                  Clock::time_point deadline, Rate& rate) {
    TaskTrial trial;
    FrontierOptions options;
    options.maxMemoryBytes = limits.trialBytes;
    options.threads = 1;  // the time per state-link is that of one thread
    // The trial ends at the caller's flag, and at a layer past trialStates.
    std::atomic<bool> stop{false};
    options.cancel = &stop;
    options.deadline = deadline;
    options.layerStates = [&](std::size_t states) {
        trial.states.push_back(states);
        if ((limits.trialStates != 0 && states > limits.trialStates) || (limits.cancel && limits.cancel->load()))
            stop = true;
    };
    const Clock::time_point start = Clock::now();
    const FrontierResult r = SweepPlan(PlanOfTask(plan, task), options);
    trial.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    trial.finished = r.stop == StopReason::Finished && !stop && trial.states.size() >= task.edges.size();
    trial.peakBytes = static_cast<double>(r.peakBytes);
    trial.peakStates = static_cast<double>(r.peakStates);
    double stateLinks = 0.0;
    for (const std::size_t states : trial.states) stateLinks += static_cast<double>(states);
    rate.seconds += trial.seconds;
    rate.byteLinks += stateLinks * BytesPerState(task.width, plan.measure == SweepMeasure::Pairwise,
                                                 plan.measure == SweepMeasure::KTerminal);
    return trial;
}

// The bytes a state takes at the peak of a large exact sweep: its key (each
// slot's field as wide as its labels, a flag more for the k-terminal
// measure) and probability, in the layer, among the outcomes waiting to be
// summed (two per state) and in the table that sums them, in buffers that
// grow by doubling: 5 to 8 items' worth, measured on grids and complete
// networks. A moment sweep's state carries a block of moments instead.
double BytesPerState(std::size_t width, bool pairwise, bool kTerminal) {
    std::size_t bits = 0;
    for (std::size_t s = 0; s < width; ++s) bits += static_cast<std::size_t>(std::bit_width(s + 1)) + (kTerminal ? 1 : 0);
    const double keyBytes = 8.0 * static_cast<double>(frontier::KeyWordsFor((bits + 63) / 64));
    if (pairwise) return 3.5 * (keyBytes + 8.0 * static_cast<double>(frontier::Moments{width}.Stride()));
    return 6.5 * (keyBytes + 8.0);
}

// The bytes per state kept that the bounded sweep counts on (StatesWithin,
// MomentStatesWithin), for a task whose states make at most `outcomes`
// outcomes at a link (OutcomesAtMost: more where nodes may fail), each as
// large as a state: a reliability state carries two probabilities once it
// folds (`folds`: every node of the task works, as the sweep folds only
// then), its outcomes are counted twice over and their table one and a half
// times, all 1.7 times for the buffers, a fifth more for the rest; a moment
// sweep keeps 1 + outcomes of them, about twice more to gather them, an
// eighth more.
double BoundedBytesPerState(std::size_t width, bool pairwise, bool kTerminal, std::size_t outcomes, bool folds) {
    const double item = BytesPerState(width, pairwise, kTerminal) / (pairwise ? 3.5 : 6.5);
    const double made = static_cast<double>(outcomes);
    if (pairwise) return 1.125 * (3.0 + made) * item;
    const double kept = folds ? item + 8.0 : item;
    return 1.2 * 1.7 * (2.0 * made * kept + 1.5 * made * item);
}

// The peaks of smaller networks of the same make: the task cut down to the
// first m nodes it opens, with their chances of working, for growing m, each
// swept exactly (and reordered, as a task of its own) while its trial fits.
// Returns (width, peak states) pairs, widths ascending.
std::vector<std::pair<std::size_t, double>> PrefixPeaks(const frontier::Plan& plan, const SweepTask& task,
                                                       const ForecastLimits& limits, Clock::time_point deadline,
                                                       Rate& rate) {
    std::vector<std::uint32_t> place(task.nodeCount, frontier::NoNode);
    std::vector<std::uint32_t> opened;
    for (const SweepEdge& e : task.edges)
        for (const std::uint32_t v : {e.u, e.v})
            if (place[v] == frontier::NoNode) {
                place[v] = static_cast<std::uint32_t>(opened.size());
                opened.push_back(v);
            }
    std::vector<std::pair<std::size_t, double>> peaks;
    std::size_t lastWidth = 0;
    // Ordering a cut costs more than its sweep past some thousand nodes, and
    // the peaks needed are reached well before on any network a sweep can hold.
    constexpr std::size_t MostNodes = 1500;
    for (std::size_t m = 4; m < opened.size() && m <= MostNodes && Clock::now() < deadline; m = std::max(m + 1, m + m / 8)) {
        std::vector<SweepEdge> edges;
        for (const SweepEdge& e : task.edges)
            if (place[e.u] < m && place[e.v] < m) edges.push_back({place[e.u], place[e.v], e.p});
        std::vector<char> terminal;
        if (plan.measure == SweepMeasure::KTerminal) {
            std::size_t marked = 0;
            for (std::size_t i = 0; i < m; ++i) {
                terminal.push_back(task.terminal[opened[i]]);
                marked += task.terminal[opened[i]] ? 1 : 0;
            }
            if (marked < 2) std::fill(terminal.begin(), terminal.end(), 1);
        }
        // The nodes keep their chances of working: a node that may fail adds
        // the states in which it failed, and the order is chosen for them.
        std::vector<double> nodeRel;
        if (!task.nodeRel.empty())
            for (std::size_t i = 0; i < m; ++i) nodeRel.push_back(task.nodeRel[opened[i]]);
        const SweepTask cut = frontier::TaskOf(m, std::move(edges), std::move(terminal), std::move(nodeRel),
                                               plan.measure != SweepMeasure::Residual);
        if (cut.width <= lastWidth || cut.width >= task.width) continue;
        const TaskTrial trial = TryTask(plan, cut, limits, deadline, rate);
        if (!trial.finished) break;
        peaks.emplace_back(cut.width, trial.peakStates);
        lastWidth = cut.width;
    }
    return peaks;
}

}  // namespace

// The states after each link of a task whose trial stopped: the trial's own
// where it has them; past them a layer of w open nodes holds the peak times
// e^(growth (w - width)), the peak found by the growth per open node of the
// smaller networks' peaks (PrefixPeaks) from the largest of them, and never
// below what the trial reached.
std::vector<double> LayersPast(const std::vector<std::size_t>& trial, const std::vector<std::size_t>& width,
                               std::size_t taskWidth, const std::vector<std::pair<std::size_t, double>>& peaks) {
    double reached = 1.0;
    for (const std::size_t s : trial) reached = std::max(reached, static_cast<double>(s));
    // Four states per open node when nothing tells better: the non-crossing
    // partitions of a planar frontier grow so.
    double growth = std::log(4.0);
    double peak = reached;
    // The growth of the last two peaks, or, when larger, of the line through
    // the last three: the peaks of a network's smaller copies grow ever faster
    // or steadily, and the line smooths the steps of an irregular one.
    const auto slope = [&](std::size_t from) {
        double sw = 0.0, sp = 0.0, sww = 0.0, swp = 0.0, k = 0.0;
        for (std::size_t i = from; i < peaks.size(); ++i, ++k) {
            const double w = static_cast<double>(peaks[i].first), lp = std::log(peaks[i].second);
            sw += w;
            sp += lp;
            sww += w * w;
            swp += w * lp;
        }
        return (k * swp - sw * sp) / (k * sww - sw * sw);
    };
    if (peaks.size() >= 2) {
        growth = slope(peaks.size() - 2);
        if (peaks.size() >= 3) growth = std::max(growth, slope(peaks.size() - 3));
        growth = std::clamp(growth, std::log(1.5), std::log(16.0));
    }
    if (!peaks.empty())
        peak = std::max(peak, peaks.back().second * std::exp(growth * (static_cast<double>(taskWidth) -
                                                                       static_cast<double>(peaks.back().first))));
    // The peak falls on the widest layer past the trial: a complete network
    // reaches its width only while the first node's links are swept, and
    // peaks once that node has closed.
    std::size_t widest = 0;
    for (std::size_t t = trial.size(); t < width.size(); ++t) widest = std::max(widest, width[t]);
    std::vector<double> states(width.size(), 1.0);
    for (std::size_t t = 0; t < states.size(); ++t)
        states[t] = t < trial.size()
                        ? static_cast<double>(trial[t])
                        : std::max(1.0, peak * std::exp(growth * (static_cast<double>(width[t]) - static_cast<double>(widest))));
    return states;
}

SweepForecast ForecastSweep(const FrontierPlan& plan, const ForecastLimits& limits) {
    SweepForecast f;
    f.measured = true;
    if (!plan) return f;
    f.width = plan->Width();
    const bool pairwise = plan->measure == SweepMeasure::Pairwise;
    const bool kTerminal = plan->measure == SweepMeasure::KTerminal;
    // The trials share one trial time, and the smaller networks half as
    // much again, however many tasks the plan has.
    const Clock::time_point deadline = Clock::now() + limits.trialTime;
    const Clock::time_point smallerDeadline = deadline + 3 * limits.trialTime / 2;
    // The time of one state through one link, learnt from the trials.
    Rate rate;
    double trialSeconds = 0.0;
    struct Predicted {
        std::vector<double> states;
        std::size_t width = 0;
        // What the bounded sweep sizes its states by (BoundedBytesPerState).
        std::size_t outcomes = 2;
        bool folds = true;
    };
    std::vector<Predicted> tasks;
    std::vector<std::pair<std::size_t, double>> widerPeaks;
    // The widest tasks first: they matter most, and the trial time left goes to them.
    std::vector<std::size_t> order(plan->tasks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return plan->tasks[a].width > plan->tasks[b].width; });
    for (const std::size_t i : order) {
        const SweepTask& task = plan->tasks[i];
        if (task.edges.empty()) continue;
        frontier::CheckWidth(task);
        const TaskTrial trial = TryTask(*plan, task, limits, deadline, rate);
        std::size_t slots = 0;
        const std::vector<frontier::Step> steps = frontier::PlanSteps(task, plan->measure, slots);
        std::vector<std::size_t> width;
        std::size_t open = 0;
        for (const frontier::Step& s : steps) {
            open += static_cast<std::size_t>(s.openA) + static_cast<std::size_t>(s.openB);
            width.push_back(open);
            open -= static_cast<std::size_t>(s.closeA) + static_cast<std::size_t>(s.closeB);
        }
        Predicted p;
        p.width = task.width;
        p.outcomes = frontier::OutcomesAtMost(steps);
        p.folds = task.nodeRel.empty();
        if (trial.finished) {
            p.states.assign(trial.states.begin(), trial.states.end());
        } else {
            auto peaks = PrefixPeaks(*plan, task, limits, smallerDeadline, rate);
            // Past the time, a task grows as the widest one measured before it.
            if (peaks.empty()) peaks = widerPeaks;
            else widerPeaks = peaks;
            p.states = LayersPast(trial.states, width, task.width, peaks);
        }
        f.measured = f.measured && trial.finished;
        trialSeconds += trial.seconds;
        if (trial.finished) f.peakBytes = std::max(f.peakBytes, trial.peakBytes);
        tasks.push_back(std::move(p));
    }
    // Below some thousands of state-links the trial's time is mostly fixed
    // costs; a floor keeps its rate from running away.
    const double perByteLink = std::max(rate.byteLinks > 1e7 ? rate.seconds / rate.byteLinks : 0.0, 0.4e-9);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = limits.threads == 0 ? cores : std::min(limits.threads, cores);
    const double speedup = 1.0 + 0.6 * static_cast<double>(threads - 1);
    double byteLinks = 0.0, boundedByteLinks = 0.0;
    for (const Predicted& p : tasks) {
        const double perState = BytesPerState(p.width, pairwise, kTerminal);
        const double keep = std::max(1.0, static_cast<double>(limits.maxMemoryBytes) /
                                              BoundedBytesPerState(p.width, pairwise, kTerminal, p.outcomes, p.folds));
        // A state of a large layer takes longer than one of the trial's,
        // whose layers stay in the caches: measured, about half as long
        // again for every tenfold past a hundred thousand states.
        const auto slower = [](double states) { return 1.0 + 0.5 * std::log10(std::max(1.0, states / 1e5)); };
        double peak = 0.0, all = 0.0, bounded = 0.0, weighed = 0.0;
        for (const double s : p.states) {
            peak = std::max(peak, s);
            all += s;
            weighed += s * slower(s);
            bounded += std::min(s, keep) * slower(std::min(s, keep));
        }
        f.peakStates = std::max(f.peakStates, peak);
        f.boundedStates = std::max(f.boundedStates, std::min(peak, keep));
        if (!f.measured) f.peakBytes = std::max(f.peakBytes, peak * perState);
        // Every pair's value keeps every layer of its sweeps, a key and a
        // probability per state, about twice over.
        f.recordBytes = std::max(f.recordBytes, 2.0 * all * BytesPerState(p.width, false, false) / 6.5);
        byteLinks += weighed * perState;
        // Folding carries two probabilities, and the moment sweep folds
        // down and up in two sweeps.
        boundedByteLinks += bounded * perState * (peak > keep ? 2.0 : 1.0);
    }
    f.seconds = f.measured ? trialSeconds : byteLinks * perByteLink / speedup;
    f.boundedSeconds = boundedByteLinks * perByteLink / speedup;
    return f;
}

SubsetForecast ForecastSubset(const FrontierPlan& plan, bool eachPair, unsigned threads, const ForecastLimits* mixed) {
    SubsetForecast f;
    f.holds = true;
    if (!plan) return f;
    const bool pairwise = plan->measure == SweepMeasure::Pairwise;
    // The residual measure is the sweep's alone.
    if (plan->measure == SweepMeasure::Residual) {
        f.holds = false;
        f.why = "The subset recursion does not compute the residual measure; the frontier sweep does";
    }
    const bool mixing = mixed && !pairwise && plan->measure != SweepMeasure::Residual;
    std::vector<SweepTask> rest;
    std::size_t largest = 0, taken = 0;
    for (std::size_t i = 0; i < plan->tasks.size(); ++i) {
        const SweepTask& task = plan->tasks[i];
        if (task.edges.empty()) continue;
        largest = std::max(largest, task.nodeCount);
        if (std::string why; !subset::Holds(task, &why)) {
            if (task.nodeCount <= subset::MaxNodes && f.why.empty()) f.why = why;
            if (mixing && task.nodeCount > subset::MaxNodes) rest.push_back(task);
            else f.holds = false;
            continue;
        }
        ++taken;
        f.nodes = std::max(f.nodes, task.nodeCount);
        const subset::Need need = subset::NeedOf(task.nodeCount, plan->measure, eachPair);
        f.bytes = std::max(f.bytes, need.bytes);
        f.terms += need.terms;
        f.seconds += subset::SecondsFor(task.nodeCount, need.terms, threads);
    }
    if (pairwise && !eachPair)
        for (std::size_t b = 0; b < plan->tree.blocks.size(); ++b)
            if (plan->taskOf[b] != frontier::NoNode && plan->tree.blocks[b].parent != frontier::NoNode &&
                plan->tasks[plan->taskOf[b]].nodeCount <= subset::MaxNodes) {
                const std::size_t nodes = plan->tasks[plan->taskOf[b]].nodeCount;
                const double terms = subset::NeedOf(nodes, plan->measure).terms;
                f.terms += terms;
                f.seconds += subset::SecondsFor(nodes, terms, threads);
            }
    if (!rest.empty() && f.holds) {
        // Nothing taken: the sweep alone, which its own candidate is.
        if (taken == 0) {
            f.holds = false;
        } else {
            auto swept = std::make_shared<frontier::Plan>(*plan);
            swept->tasks = std::move(rest);
            const SweepForecast s = ForecastSweep(swept, *mixed);
            f.swept = swept->tasks.size();
            if (!std::isfinite(s.peakBytes) || !std::isfinite(s.seconds)) f.holds = false;
            f.bytes = std::max(f.bytes, s.peakBytes);
            f.seconds += s.seconds;
        }
    }
    if (!f.holds || f.nodes == 0) f.nodes = largest;
    return f;
}

bool FactoringIsTiny(const Graph& g, const FrontierPlan& plan) {
    // Links left to factor: those of the plan's tasks (after reductions for
    // the reliability measures, the whole network for the pairwise one).
    std::size_t links = 0;
    for (const SweepTask& t : plan->tasks) links += t.edges.size();
    if (plan->measure != SweepMeasure::Pairwise) return links <= 20;
    // One factoring per pair, each up to 2^links steps.
    const std::size_t n = NodeCount(g);
    return links <= 14 && n <= 15;
}

namespace {

// Two significant digits, with a decimal point whatever the locale: "9.1", "35", "120".
std::string TwoDigits(double x) {
    // Past what a long long holds (forecasts of hopeless sweeps), in powers of ten.
    if (x >= 1e15) return FormatExactSignificant(x, 2);
    if (x >= 9.95) return std::to_string(std::llround(x));
    const long long tenths = std::llround(x * 10.0);
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

std::string BytesText(double bytes) {
    if (std::isnan(bytes)) return "an unknown amount";
    if (std::isinf(bytes)) return "more than can be counted";
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    std::size_t u = 0;
    while (bytes >= 1024.0 && u + 1 < std::size(units)) {
        bytes /= 1024.0;
        ++u;
    }
    return (u == 0 ? std::to_string(std::llround(bytes)) : TwoDigits(bytes)) + " " + units[u];
}

std::string CountText(double count) {
    if (std::isnan(count)) return "an unknown number of";
    if (std::isinf(count)) return "countless";
    if (count >= 1e9) return TwoDigits(count / 1e9) + " billion";
    if (count >= 1e6) return TwoDigits(count / 1e6) + " million";
    if (count >= 1e4) return TwoDigits(count / 1e3) + " thousand";
    return std::to_string(std::llround(count));
}

}  // namespace attainex
