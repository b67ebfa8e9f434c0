/*
 * Plans a frontier sweep link by link and keeps the bookkeeping around it: when to stop, which
 * bounds to report and how threads share the work. TaskOf builds a task with its width, which
 * CheckWidth tests against a limit, and PlanSteps turns the task's links into steps that name
 * slots instead of nodes. SweepControl holds one stop reason and a pair of bounds that each report
 * can only narrow; Finish copies the outcome into the result. Workers runs a job in rounds on the
 * calling thread and on threads kept from round to round.
 */
#include "reliability/frontier/Steps.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "model/Errors.h"
#include "model/NumberText.h"

namespace attainex::frontier {

// A node takes a slot at its first link and gives it back after its last. For the links 0-1, 1-2,
// nodes 0 and 1 take slots 0 and 1, node 0 closes, and node 2 takes slot 0 again, so slotCount
// ends at 2.
std::vector<Step> PlanSteps(const SweepTask& task, SweepMeasure measure, std::size_t& slotCount) {
    constexpr std::uint32_t None = 0xFFFFFFFF;
    const std::size_t n = task.nodeCount;
    std::vector<std::size_t> last(n, 0);
    for (std::size_t i = 0; i < task.edges.size(); ++i) last[task.edges[i].u] = last[task.edges[i].v] = i;
    const bool kTerminal = measure == SweepMeasure::KTerminal;
    // Links left per node, for the ends that may fail and come down to one.
    const bool pendants = (kTerminal || measure == SweepMeasure::Pairwise) &&
                          std::any_of(task.nodeRel.begin(), task.nodeRel.end(), [](double r) { return r < 1.0; });
    std::vector<std::uint32_t> left(pendants ? n : 0, 0);
    if (pendants)
        for (const SweepEdge& e : task.edges) {
            ++left[e.u];
            ++left[e.v];
        }
    SlotSet pendantSlots;
    // Must run exactly once per link end, since the call itself counts the link off. True when one
    // link remains at a node that may fail, unless it is a terminal of the K-terminal measure.
    const auto pendant = [&](std::uint32_t v) {
        if (!pendants) return false;
        return --left[v] == 1 && task.nodeRel[v] < 1.0 && !(kTerminal && task.terminal[v]);
    };
    // Nodes, or just terminals for K-terminal, still to open. One without links never opens, so
    // allSeen then stays false.
    std::size_t toSee = 0;
    for (std::size_t v = 0; v < n; ++v) toSee += kTerminal ? (task.terminal[v] ? 1 : 0) : 1;
    std::vector<std::uint32_t> slotOf(n, None);
    std::vector<char> slotUsed(MaxSlots, 0);
    slotCount = 0;
    std::vector<Step> steps(task.edges.size());
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        const SweepEdge& e = task.edges[i];
        Step& s = steps[i];
        s.p = e.p;
        s.q = task.unrel.empty() ? 1.0 - e.p : task.unrel[i];
        auto open = [&](std::uint32_t v, std::uint8_t& slot, bool& opened, bool& term, double& works) {
            if (slotOf[v] == None) {
                const std::size_t free = std::find(slotUsed.begin(), slotUsed.end(), 0) - slotUsed.begin();
                assert(free < MaxSlots);
                slotUsed[free] = 1;
                slotOf[v] = static_cast<std::uint32_t>(free);
                slotCount = std::max(slotCount, free + 1);
                opened = true;
                term = kTerminal && task.terminal[v];
                works = task.nodeRel.empty() ? 1.0 : task.nodeRel[v];
                if (!kTerminal || task.terminal[v]) --toSee;
            }
            slot = static_cast<std::uint8_t>(slotOf[v]);
        };
        open(e.u, s.slotA, s.openA, s.terminalA, s.workA);
        open(e.v, s.slotB, s.openB, s.terminalB, s.workB);
        s.allSeen = toSee == 0;
        s.closeA = last[e.u] == i;
        s.closeB = last[e.v] == i;
        s.pendantA = pendant(e.u);
        s.pendantB = pendant(e.v);
        // The set describes the slots after this step. A closing node must leave it, because its
        // slot may go to another node at the next step.
        if (kTerminal && pendants) {
            if (s.pendantA) pendantSlots.Add(s.slotA);
            if (s.pendantB) pendantSlots.Add(s.slotB);
            if (s.closeA) pendantSlots.Remove(s.slotA);
            if (s.closeB) pendantSlots.Remove(s.slotB);
            s.pendants = pendantSlots;
        }
        // Freed only now that both ends have their slots, so a node opening in this step never
        // shares the slot of one closing in it.
        if (s.closeA) slotUsed[slotOf[e.u]] = 0;
        if (s.closeB) slotUsed[slotOf[e.v]] = 0;
    }
    return steps;
}

SweepTask TaskOf(std::size_t nodeCount, std::vector<SweepEdge> edges, std::vector<char> terminal) {
    return TaskOf(nodeCount, std::move(edges), std::move(terminal), {}, false);
}

SweepTask TaskOf(std::size_t nodeCount, std::vector<SweepEdge> edges, std::vector<char> terminal,
                 std::vector<double> nodeRel, bool settles, bool tryGiven) {
    SweepTask task;
    task.nodeCount = nodeCount;
    task.edges = std::move(edges);
    task.terminal = std::move(terminal);
    task.nodeRel = std::move(nodeRel);
    std::vector<char> mayFail;
    if (settles)
        for (const double r : task.nodeRel) mayFail.push_back(r < 1.0 ? 1 : 0);
    task.width = OrderForSweep(task.nodeCount, task.edges, mayFail, tryGiven);
    return task;
}

void CheckWidth(const SweepTask& task, std::size_t mostSlots) {
    // Each node opens on the lowest free slot, so the slots in use never
    // exceed the width.
    if (task.width > mostSlots)
        throw Error("The frontier engine keeps at most " + FormatGeneral(static_cast<double>(mostSlots)) +
                    " nodes open at once; this network needs " + FormatGeneral(static_cast<double>(task.width)));
}

// ---------------------------------------------------------------------------

namespace {

// Reports leave room for the rounding of the sums behind them, so that the
// exact value computed at the end never falls outside a bound reported before.
constexpr double RoundingMargin = 1e-12;
constexpr auto ReportInterval = std::chrono::milliseconds(200);

}  // namespace

SweepControl::SweepControl(const FrontierOptions& options, std::size_t linksTotal)
    : options_(options), linksTotal_(linksTotal), lastReport_(Clock::now()) {}

// Once a reason is set, later calls return true without asking again. StopAsked only reads the
// options and the clock; Interrupt records the reason.
bool SweepControl::Interrupted() {
    if (stop_ != StopReason::Finished) return true;
    Interrupt(StopAsked());
    return stop_ != StopReason::Finished;
}

StopReason SweepControl::StopAsked() const {
    if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) return StopReason::Cancelled;
    if (options_.deadline && Clock::now() >= *options_.deadline) return StopReason::TimeLimit;
    return StopReason::Finished;
}

void SweepControl::Interrupt(StopReason why) {
    if (stop_ != StopReason::Finished || why == StopReason::Finished) return;
    stop_ = why;
    message_ = why == StopReason::Cancelled ? "The computation was cancelled" : "The time limit ran out";
}

// Maps a task's bounds to the result's: scale 0.9 and shift 0.05 turn 0.5 into 0.5 * 0.9 + 0.05 =
// 0.5. Report and Decided apply this; Finish does not, so its bounds must come already mapped.
void SweepControl::SetScale(double lowerScale, double lowerShift, double upperScale, double upperShift) {
    lowerScale_ = lowerScale;
    lowerShift_ = lowerShift;
    upperScale_ = upperScale;
    upperShift_ = upperShift;
}

bool SweepControl::ReportDue() {
    const Clock::time_point now = Clock::now();
    if (now - lastReport_ < ReportInterval) return false;
    lastReport_ = now;
    return true;
}

// Needs a progress callback, which Send calls without testing for it. Clamping keeps the reported
// bounds from widening: after 0.4 to 0.9, a report of 0.3 to 0.8 leaves 0.4 to 0.8 under the
// identity scale.
void SweepControl::Report(double taskLower, double taskUpper) {
    const double lower = (taskLower * lowerScale_ + lowerShift_) * (1.0 - RoundingMargin);
    const double upper = (taskUpper * upperScale_ + upperShift_) * (1.0 + RoundingMargin);
    lower_ = std::clamp(lower, lower_, upper_);
    upper_ = std::clamp(upper, lower_, upper_);
    Send();
}

void SweepControl::Send() const {
    FrontierProgress progress;
    progress.linksDone = linksDone_;
    progress.linksTotal = linksTotal_;
    progress.states = states_;
    progress.lower = lower_;
    progress.upper = upper_;
    options_.progress(progress);
}

// Decided once the lower bound reaches the threshold or the upper one falls below it. With 0.95,
// bounds of 0.96 to 0.99 or 0.90 to 0.94 decide, while 0.90 to 0.95 do not.
bool SweepControl::Decided(const TaskBounds& bounds) {
    if (!options_.threshold) return false;
    const double lower = bounds.lower * lowerScale_ + lowerShift_;
    const double upper = bounds.upper * upperScale_ + upperShift_;
    // Rounding must not decide: the margin keeps a verdict on the safe side.
    if (lower * (1.0 - RoundingMargin) < *options_.threshold && upper * (1.0 + RoundingMargin) >= *options_.threshold)
        return false;
    stop_ = StopReason::Decided;
    message_ = "The bounds decided the threshold question";
    return true;
}

void SweepControl::StopForMemory(std::string message) {
    stop_ = StopReason::MemoryBound;
    message_ = std::move(message);
}

// Takes back a stop for memory alone; a cancellation, time limit or verdict stays.
void SweepControl::ClearMemoryStop() {
    if (stop_ != StopReason::MemoryBound) return;
    stop_ = StopReason::Finished;
    message_.clear();
}

// An exact result takes its value and both bounds from `lower` and ignores `upper`. Otherwise the
// value is NaN, and the better of the two lower bounds is kept within the range reported so far.
// Peaks are maxima with what the result already holds, so they survive several calls on one
// result.
void SweepControl::Finish(FrontierResult& result, double lower, double upper, bool exact, double lowerByFailures) {
    result.stop = stop_;
    result.exact = exact && stop_ == StopReason::Finished;
    result.message = message_;
    result.linksSwept = linksDone_;
    result.statesSetAside = setAside_;
    result.peakStates = std::max(result.peakStates, peakStates_);
    result.peakBytes = std::max(result.peakBytes, peakBytes_);
    if (result.exact) {
        result.value = result.lower = result.upper = lower;
    } else {
        result.lower = std::clamp(std::max(lower * (1.0 - RoundingMargin), lowerByFailures), lower_, upper_);
        result.upper = std::clamp(upper * (1.0 + RoundingMargin), result.lower, upper_);
        result.value = std::numeric_limits<double>::quiet_NaN();
    }
    lower_ = result.lower;
    upper_ = result.upper;
    if (options_.progress) Send();
}

// ---------------------------------------------------------------------------

namespace {

// More threads than this would share too few partitions of a layer.
constexpr unsigned MaxThreads = 256;

}  // namespace

unsigned SweepThreads(unsigned requested) {
    const unsigned threads = requested != 0 ? requested : std::thread::hardware_concurrency();
    return std::clamp(threads, 1u, MaxThreads);
}

// One thread per whole 32 MB of the bound, but at least one: 100 MB with 8 threads asked for gives
// 3. A bound of 0 means no limit.
unsigned SweepThreadsWithin(unsigned requested, std::size_t maxMemoryBytes) {
    const unsigned threads = SweepThreads(requested);
    if (maxMemoryBytes == 0) return threads;
    constexpr std::size_t PerThread = std::size_t{32} << 20;
    return static_cast<unsigned>(std::clamp<std::size_t>(maxMemoryBytes / PerThread, 1, threads));
}

Workers::Workers(unsigned count) : count_(std::max(count, 1u)), failures_(count_) {}

Workers::~Workers() {
    {
        // Set under the mutex, so that a thread about to wait cannot miss it. The joins come after
        // the lock is released, since waking threads need it.
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// The caller works as number 0 and returns only when the others are done, so a pointer to `job` is
// enough. If several workers throw, the failure of the lowest number is rethrown.
void Workers::Run(unsigned used, const std::function<void(unsigned)>& job) {
    used = std::clamp(used, 1u, count_);
    if (used == 1) {
        job(0);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A new thread takes part from the round about to start on.
        while (threads_.size() + 1 < used)
            threads_.emplace_back(&Workers::Serve, this, static_cast<unsigned>(threads_.size() + 1), round_);
        job_ = &job;
        used_ = used;
        pending_ = used - 1;
        ++round_;
        std::fill(failures_.begin(), failures_.end(), nullptr);
    }
    start_.notify_all();
    try {
        job(0);
    } catch (...) {
        // Held back until the round ends: the other threads may still be using the job.
        failures_[0] = std::current_exception();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }
    for (unsigned w = 0; w < used; ++w)
        if (failures_[w]) std::rethrow_exception(failures_[w]);
}

// `seen` is the last round this thread knows of. Threads numbered `used_` or above sit a round out
// and leave `pending_` alone, as it counts only those taking part.
void Workers::Serve(unsigned w, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
        if (w >= used_) continue;
        const std::function<void(unsigned)>* job = job_;
        lock.unlock();
        try {
            (*job)(w);
        } catch (...) {
            // Written without the lock: each thread has its own element, and Run reads it only
            // after `pending_` has dropped to 0 under the mutex.
            failures_[w] = std::current_exception();
        }
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

}  // namespace attainex::frontier
