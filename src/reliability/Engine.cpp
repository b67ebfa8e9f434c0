#include "reliability/Engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>

#include <unistd.h>

#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/factoring/ThresholdTests.h"
#include "reliability/Cost.h"
#include "reliability/Exact.h"
#include "reliability/frontier/Compose.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/frontier/Plan.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/factoring/RunControl.h"
#include "reliability/subset/Subset.h"

namespace attainex {
namespace {

double MillisSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Hands the engines' reports to the request's callback: at most about five a
// second, and once at the end, with the bounds never loosening between two.
class Reporter {
public:
    Reporter(const Request& request, SteadyClock::time_point start) : request_(request), start_(start) {}

    bool Wanted() const { return static_cast<bool>(request_.progress); }

    void Offer(ProgressReport report, bool final = false) {
        if (!request_.progress) return;
        const SteadyClock::time_point now = SteadyClock::now();
        if (!final && now < next_) return;
        next_ = now + std::chrono::milliseconds(200);
        lower_ = report.lower = std::max(lower_, report.lower);
        upper_ = report.upper = std::max(report.lower, std::min(upper_, report.upper));
        report.elapsedMs = MillisSince(start_);
        request_.progress(report);
    }

private:
    const Request& request_;
    SteadyClock::time_point start_;
    SteadyClock::time_point next_{};
    double lower_ = 0.0;
    double upper_ = 1.0;
};

// Sets the verdict from the bounds: settled when either bound decides (the
// lower one at or above the threshold: reliable; the upper one below it: not).
void Decide(const Request& request, Answer& answer) {
    if (!request.threshold) return;
    const double t = *request.threshold;
    if (answer.lower >= t) {
        answer.decided = true;
        answer.reliable = true;
    } else if (answer.upper < t) {
        answer.decided = true;
        answer.reliable = false;
    }
}

void SetExact(Answer& answer, double value) {
    answer.value = value;
    answer.lower = answer.upper = value;
}

StopReason StopOf(bool timedOut, bool cancelled) {
    return cancelled ? StopReason::Cancelled : timedOut ? StopReason::TimeLimit : StopReason::Finished;
}

// True when some node of the request may fail.
bool NodesFail(const Request& request) {
    const std::vector<double>& r = request.nodeReliability;
    return std::any_of(r.begin(), r.end(), [](double x) { return x < 1.0; });
}

// The measure computed: with every node working, the residual measure is the
// all-terminal one, and every engine takes it so.
Measure MeasureRun(const Request& request) {
    if (request.measure == Measure::Residual && !NodesFail(request)) return Measure::AllTerminal;
    return request.measure;
}

kGraph WithTerminals(const Graph& g, const massiv& terminals) {
    kGraph k = WithoutTerminals(g);
    for (const std::uint16_t t : terminals) k.Term[t] = 1;
    return k;
}

FrontierOptions SweepOptions(const Request& request, std::optional<SteadyClock::time_point> deadline,
                             Reporter& reporter, Engine engine);

// One mark per node of the request's large network, set for its terminals.
std::vector<char> LargeTerminalMarks(const Request& request) {
    std::vector<char> marks(request.large->nodeCount, 0);
    for (const std::uint32_t t : request.largeTerminals) marks[t - 1] = 1;
    return marks;
}

// ---------------------------------------------------------------------------
// The factoring engine: the window's threshold tests and the exact factoring,
// each on its own course.

// The request's network prepared for the sweeps of its measure, once: the
// choice of the engine, the sweep and the factoring's closing sweep share it.
class Planner {
public:
    explicit Planner(const Request& request) : request_(request) {}
    const FrontierPlan& Plan() {
        if (!plan_ && request_.large) {
            const LinkList& g = *request_.large;
            if (MeasureRun(request_) == Measure::AllTerminal) plan_ = PrepareAllTerminal(g);
            else if (request_.measure == Measure::KTerminal) plan_ = PrepareKTerminal(g, LargeTerminalMarks(request_));
            else plan_ = PreparePairwise(g);
        }
        if (!plan_) {
            const Graph& g = request_.network;
            const std::vector<double>& nodeRel = request_.nodeReliability;
            switch (request_.measure) {
            case Measure::AllTerminal: plan_ = PrepareAllTerminal(g, nodeRel); break;
            case Measure::KTerminal: plan_ = PrepareKTerminal(WithTerminals(g, request_.terminals), nodeRel); break;
            case Measure::MeanPairwise:
            case Measure::EachPair: plan_ = PreparePairwise(g, nodeRel); break;
            case Measure::Residual: plan_ = PrepareResidual(g, nodeRel); break;
            }
        }
        return plan_;
    }

private:
    const Request& request_;
    FrontierPlan plan_;
};

// Widest frontier at which an exact factoring run is followed by the sweep.
constexpr std::size_t AccuracySweepWidth = 20;

// The factoring sums values close to 1 and takes 1 - p, which loses the
// digits of a small unreliability. When the network is small enough for the
// sweep, the exact value and its unreliability come from the sweep, which sums
// the chances of failing apart; the factoring's steps stay as they were. A
// sweep that cannot finish (memory, flag, deadline) leaves the answer alone.
void ExactFromSweep(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
                    Planner& planner, Answer& answer) {
    if (PlanWidth(planner.Plan()) > AccuracySweepWidth) return;
    FrontierOptions options = SweepOptions(request, deadline, reporter, Engine::Frontier);
    options.bounded = false;
    options.threshold.reset();
    const FrontierResult r = SweepPlan(planner.Plan(), options);
    if (!r.exact) return;
    SetExact(answer, r.value);
    answer.unreliability = r.unreliability;
}

FactoringWatch WatchFor(const Request& request, Reporter& reporter) {
    FactoringWatch watch;
    watch.cancel = request.cancel;
    if (reporter.Wanted())
        watch.progress = [&reporter](const FactoringProgress& p) {
            ProgressReport r;
            r.engine = Engine::Factoring;
            static_cast<ProgressBounds&>(r) = p;
            static_cast<FactoringCounts&>(r) = p;
            reporter.Offer(r);
        };
    return watch;
}

void RunFactoring(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
                  Planner& planner, Answer& answer) {
    const Graph& g = request.network;
    const FactoringWatch watch = WatchFor(request, reporter);
    switch (MeasureRun(request)) {
    case Measure::Residual:  // nodes that may fail: refused by CheckRequest
    case Measure::AllTerminal: {
        const AllTRun run = request.threshold ? RunAllTFactoring(g, *request.threshold, deadline, watch)
                                              : RunAllTExact(g, deadline, watch);
        // Rounding in the small-network formulas can leave a bound a hair
        // outside [0, 1]; a probability's bounds need not.
        answer.lower = std::clamp(run.lower, 0.0, 1.0);
        answer.upper = std::clamp(run.upper, 0.0, 1.0);
        answer.work.factoringSteps = run.steps;
        answer.stop = StopOf(run.timedOut, run.cancelled);
        if (request.threshold) {
            // A run that was not stopped settles the question, even when the
            // rounding of the last small-network formula left the bounds a
            // hair apart on a threshold they both touch; its verdict is then
            // the test's own, lower bound >= threshold.
            answer.decided = run.decided || answer.stop == StopReason::Finished;
            answer.reliable = run.decided ? run.verdict : answer.lower >= *request.threshold;
            if (answer.decided) answer.stop = StopReason::Decided;
        } else if (answer.stop == StopReason::Finished) {
            SetExact(answer, run.lower);
            ExactFromSweep(request, deadline, reporter, planner, answer);
        }
        return;
    }
    case Measure::KTerminal: {
        // The exact factoring has no running bounds: a stopped run knows only [0, 1].
        const RunControl control{request.cancel, deadline, {}};
        try {
            SetExact(answer, kReliab(WithTerminals(g, request.terminals), &answer.work.factoringSteps, &control));
            if (!request.threshold) ExactFromSweep(request, deadline, reporter, planner, answer);
        } catch (const Interrupted&) {
            answer.stop = StopOf(true, control.CancelRequested());
        }
        Decide(request, answer);
        return;
    }
    case Measure::MeanPairwise:
        if (request.threshold) {
            const PairsRun run = RunAvgPairs(g, *request.threshold, deadline, watch);
            answer.lower = run.lower;
            answer.upper = run.upper;
            answer.work.pairsComputed = run.pairsComputed;
            answer.stop = StopOf(run.timedOut, run.cancelled);
            if (answer.stop == StopReason::Finished) {
                answer.decided = true;
                answer.reliable = run.verdict;
                answer.stop = StopReason::Decided;
            }
            return;
        }
        [[fallthrough]];
    case Measure::EachPair: {
        // Every pair to the end, the bounds of the mean narrowing as they come.
        const bool keep = request.measure == Measure::EachPair;
        double sum = 0.0;
        // Known from the start, so that the first reports already count the pairs.
        const std::uint64_t nodes = NodeCount(g);
        std::uint64_t total = nodes * (nodes - 1) / 2;
        const auto report = [&] {
            ProgressReport r;
            r.lower = answer.lower;
            r.upper = answer.upper;
            r.pairsDone = answer.work.pairsComputed;
            r.pairsTotal = total;
            reporter.Offer(r);
        };
        RunControl control{request.cancel, deadline, nullptr};
        if (reporter.Wanted()) control.heartbeat = [&](std::uint64_t) { report(); };
        const auto visit = [&](const PairReliability& pair, std::uint64_t pairsTotal) {
            total = pairsTotal;
            if (keep) answer.pairs.push_back(pair);
            sum = pair.r + sum;
            ++answer.work.pairsComputed;
            answer.lower = sum / static_cast<double>(total);
            answer.upper = (sum + static_cast<double>(total - answer.work.pairsComputed)) / static_cast<double>(total);
            report();
            return true;
        };
        // The mean alone needs no pair of nodes in different components.
        const auto apart = [&](std::uint64_t& count, std::uint64_t pairsTotal) {
            total = pairsTotal;
            answer.work.pairsComputed += count;
            answer.lower = sum / static_cast<double>(total);
            answer.upper = (sum + static_cast<double>(total - answer.work.pairsComputed)) / static_cast<double>(total);
            report();
            return true;
        };
        const std::size_t memoryBound = request.maxMemoryBytes ? request.maxMemoryBytes : DefaultMemoryBound();
        if (keep && total > memoryBound / sizeof(PairReliability)) {
            // Every pair's value would not fit: stopped before it starts, as the sweep is.
            answer.stop = StopReason::MemoryBound;
            return;
        }
        try {
            VisitPairReliabilities(g, visit, &answer.work.factoringSteps, &control, keep ? ApartPairs{} : ApartPairs{apart});
            SetExact(answer, answer.lower);
        } catch (const Interrupted&) {
            answer.stop = StopOf(true, control.CancelRequested());
            answer.pairs.clear();
        }
        Decide(request, answer);
        return;
    }
    }
}

// ---------------------------------------------------------------------------
// The frontier sweep.

// The sweep's options for the request: its memory bound, flag, deadline,
// threads and progress, reported as coming from `engine`.
FrontierOptions SweepOptions(const Request& request, std::optional<SteadyClock::time_point> deadline,
                             Reporter& reporter, Engine engine) {
    FrontierOptions options;
    options.maxMemoryBytes = request.maxMemoryBytes ? request.maxMemoryBytes : DefaultMemoryBound();
    options.cancel = request.cancel;
    options.deadline = deadline;
    options.threads = request.threads;
    options.taskSweep = request.taskSweep;
    options.taskCount = request.taskCount;
    options.bounded = engine == Engine::Bounded;
    // Only the bounded engine ends at a decision; the others give the value.
    if (engine == Engine::Bounded) options.threshold = request.threshold;
    if (reporter.Wanted())
        options.progress = [&reporter, engine](const FrontierProgress& p) {
            ProgressReport r;
            r.engine = engine;
            static_cast<ProgressBounds&>(r) = p;
            static_cast<SweepCounts&>(r) = p;
            reporter.Offer(r);
        };
    return options;
}

// The sweep watches the flag and the deadline itself and answers a stop with
// the bounds it reached; every pair comes from one set of per-block sweeps.
// The automatic choice runs the exact sweep where the forecast fits it in
// the memory bound and the time limit, and the bounded sweep elsewhere; the
// answer names the bounded sweep only when it had to set states aside.
//
// With a threshold, or a time limit on a bounded sweep, the automatic choice
// grows the memory of its sweeps: a bounded sweep within a small memory
// first, which on a small network gives the exact value and on a large one
// bounds within a fraction of a second (that often decide the question);
// then, while the question is open or the value not exact, each next sweep
// within sixteen times as much memory, up to the bound, ending as soon as its
// bounds decide; after the first, an exact sweep the forecast fits ends it.
// The time a bounded sweep takes grows with the states it keeps, so the
// sweeps before the last cost about a fifteenth of it together, and at the
// time limit the answer is the best one reached: every sweep's bounds are
// sound, and the answer keeps the tightest of them. An exact sweep that the
// forecast fitted but that reached the memory bound all the same is followed
// by the bounded sweep within it.
constexpr std::size_t FirstDecidingMemory = std::size_t{1} << 20;
// The mean pairwise measure's first sweep: its states carry blocks of
// moments, hundreds of times heavier than a probability, and a network of
// many wide blocks sweeps each of them two to eight times, so its first
// bounds come within a quarter of the memory.
constexpr std::size_t FirstPairwiseMemory = FirstDecidingMemory / 4;

// The memory of the next sweep: sixteen times as much, unless a deadline
// would stop that sweep before its end, by the time the last one took; then
// four times as much, which ends in about a quarter of that time. (A sweep
// the deadline stops still answers with bounds, but the next smaller one
// would have ended with tighter ones.)
std::size_t NextMemory(std::size_t memory, std::size_t bound, SteadyClock::duration lastPass,
                       std::optional<SteadyClock::time_point> deadline) {
    std::size_t growth = 16;
    if (deadline && SteadyClock::now() + 20 * lastPass > *deadline) growth = 4;
    return memory > bound / growth ? bound : growth * memory;
}

void RunFrontier(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
                 Planner& planner, Answer& answer) {
    FrontierOptions options = SweepOptions(request, deadline, reporter, answer.engine);
    const bool chosen = request.engine == Engine::Auto && request.measure != Measure::EachPair;
    const bool exact = answer.engine == Engine::Frontier;
    const bool growing = chosen && (request.threshold || (deadline && !exact));
    const std::size_t bound = options.maxMemoryBytes;
    // The quick sweeps' small memory is for their states: the threads still
    // share the whole bound.
    options.runMemoryBytes = bound;
    if (growing) {
        options.bounded = true;
        options.maxMemoryBytes =
            std::min(bound, request.measure == Measure::MeanPairwise ? FirstPairwiseMemory : FirstDecidingMemory);
    }
    answer.lower = 0.0;
    answer.upper = 1.0;
    bool setAside = false;
    for (bool fellBack = false;;) {
        const SteadyClock::time_point passStart = SteadyClock::now();
        FrontierResult result = SweepPlan(planner.Plan(), options, request.measure == Measure::EachPair);
        answer.lower = std::max(answer.lower, result.lower);
        answer.upper = std::max(answer.lower, std::min(answer.upper, result.upper));
        answer.stop = result.stop;
        answer.work.linksSwept += result.linksSwept;
        answer.work.frontierWidth = std::max(answer.work.frontierWidth, result.frontierWidth);
        answer.work.peakStates = std::max(answer.work.peakStates, result.peakStates);
        answer.work.peakBytes = std::max(answer.work.peakBytes, result.peakBytes);
        setAside = setAside || result.statesSetAside != 0;
        if (result.exact) {
            SetExact(answer, result.value);
            setAside = false;
        }
        answer.unreliability = result.unreliability;
        answer.pairs = std::move(result.pairs);
        if (chosen && !options.bounded && result.stop == StopReason::MemoryBound && !fellBack) {
            fellBack = true;
            options.bounded = true;
            continue;
        }
        const bool open = result.stop == StopReason::Finished || result.stop == StopReason::MemoryBound;
        const bool decides =
            growing && request.threshold && (answer.lower >= *request.threshold || answer.upper < *request.threshold);
        if (!growing || result.exact || !open || decides || options.maxMemoryBytes >= bound || !options.bounded) break;
        options.maxMemoryBytes = NextMemory(options.maxMemoryBytes, bound, SteadyClock::now() - passStart, deadline);
        options.threshold = request.threshold;
        if (exact) {
            options.maxMemoryBytes = bound;
            options.bounded = false;
            options.threshold.reset();
        }
    }
    // A sweep the memory bound stopped before it set anything aside was the bounded one too.
    if (chosen) answer.engine = setAside || answer.stop == StopReason::MemoryBound ? Engine::Bounded : Engine::Frontier;
    answer.work.pairsComputed = answer.pairs.size();
    Decide(request, answer);
}

// ---------------------------------------------------------------------------
// The exact sweep in integers.

// The request's network as a link list, and its terminal marks (empty for
// every node).
LinkList ListOf(const Request& request) { return request.large ? *request.large : ToLinkList(request.network); }

std::vector<char> MarksOf(const Request& request) {
    if (request.measure != Measure::KTerminal) return {};
    if (request.large) return LargeTerminalMarks(request);
    std::vector<char> marks(NodeCount(request.network), 0);
    for (const std::uint16_t t : request.terminals) marks[t - 1] = 1;
    return marks;
}

// Every pair's fraction, and their mean.
void RunExactPairs(const Request& request, const FrontierOptions& options, Answer& answer) {
    const LinkList g = ListOf(request);
    const ExactPairFractions r = ExactPairs(g, options);
    static_cast<SweepWork&>(answer.work) = r;
    answer.stop = r.stop;
    if (!r.finished) return;
    SetExact(answer, r.mean);
    answer.exactFraction = r.meanNumerator + "/" + r.meanDenominator;
    if (request.measure != Measure::EachPair) return;
    for (std::size_t i = 0, at = 0; i < g.nodeCount; ++i)
        for (std::size_t j = i + 1; j < g.nodeCount; ++j, ++at) {
            answer.pairs.push_back({static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(j + 1), r.values[at]});
            answer.exactPairs.push_back(r.numerators[at] + "/" + r.denominators[at]);
        }
}

void RunExactFraction(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
                      Answer& answer) {
    FrontierOptions options = SweepOptions(request, deadline, reporter, Engine::Frontier);
    if (request.measure == Measure::MeanPairwise || request.measure == Measure::EachPair) {
        RunExactPairs(request, options, answer);
        Decide(request, answer);
        return;
    }
    const ExactFraction r = ExactReliability(ListOf(request), MarksOf(request), options);
    static_cast<SweepWork&>(answer.work) = r;
    answer.stop = r.stop;
    if (r.finished) {
        SetExact(answer, r.value);
        answer.unreliability = r.unreliability;
        answer.exactFraction = r.numerator + "/" + r.denominator;
    }
    Decide(request, answer);
}

// ---------------------------------------------------------------------------
// The recursion over vertex subsets: the plan's reductions and blocks as for
// the sweep, each block by the recursion; exact, or stopped with the bounds
// of the sets it finished.

void RunSubset(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
               Planner& planner, Answer& answer) {
    FrontierOptions options = SweepOptions(request, deadline, reporter, Engine::Subset);
    subset::UseFor(options);
    FrontierResult result = SweepPlan(planner.Plan(), options, request.measure == Measure::EachPair);
    answer.lower = result.lower;
    answer.upper = result.upper;
    answer.stop = result.stop;
    static_cast<SweepWork&>(answer.work) = result;
    if (result.exact) {
        SetExact(answer, result.value);
        answer.unreliability = result.unreliability;
    }
    answer.pairs = std::move(result.pairs);
    answer.work.pairsComputed = answer.pairs.size();
    Decide(request, answer);
}

// ---------------------------------------------------------------------------
// The sampling engine: an estimate and its interval; the sound bounds stay
// those the plan gives without a sweep (the all-terminal and k-terminal
// measures are at most the plan's exact factor).

// The memory of the bounded sweep that the sampling engine's draws complete.
constexpr std::size_t StratifyingMemory = std::size_t{16} << 20;

// The draws as the request asks for them: seed, confidence, count or
// relative error, threads, deadline and flag.
SampleOptions DrawOptions(const Request& request, std::optional<SteadyClock::time_point> deadline) {
    SampleOptions options;
    options.seed = request.sampling.seed;
    options.confidence = request.sampling.confidence;
    options.samples = request.sampling.samples;
    options.relativeError = request.sampling.relativeError;
    options.threads = request.threads;
    options.deadline = deadline;
    options.cancel = request.cancel;
    return options;
}

// `known`: sound bounds a bounded sweep of the same request reached before
// (SweepThenSample); the estimate is kept within them.
void RunSample(const Request& request, std::optional<SteadyClock::time_point> deadline, Reporter& reporter,
               Planner& planner, Answer& answer, std::optional<SampleOptions::Bounds> known = std::nullopt) {
    if (request.measure == Measure::EachPair)
        throw Error("Every pair's value is not estimated by sampling: ask for the mean pairwise measure");
    SampleOptions options = DrawOptions(request, deadline);
    // Each block is swept first within a share of the memory bound: what it
    // sweeps exactly needs no draws, and elsewhere only the completions of
    // the states it set aside are drawn.
    const std::size_t bound = request.maxMemoryBytes ? request.maxMemoryBytes : DefaultMemoryBound();
    options.stratifyMemoryBytes = std::min(bound, StratifyingMemory);
    options.boundsMemoryBytes = bound;
    options.known = known;
    if (known) {
        // After a sweep, draws whose interval is a fifth of its bounds' width
        // tell far more than the bounds; more is left to the time limit.
        const double middle = 0.5 * (known->lower + known->upper);
        const double smaller = std::min(middle, 1.0 - middle);
        if (smaller > 0.0)
            options.relativeError = std::min(options.relativeError, 0.1 * (known->upper - known->lower) / smaller);
    }
    answer.lower = known ? known->lower : 0.0;
    answer.upper = known ? known->upper : 1.0;
    const frontier::Plan& plan = *planner.Plan();
    if (reporter.Wanted())
        options.progress = [&](const SampleProgress& p) {
            ProgressReport r;
            r.engine = Engine::Sample;
            r.lower = answer.lower;
            r.upper = answer.upper;
            r.sample = p;
            r.linksDone = p.linksDone;
            r.linksTotal = p.linksTotal;
            reporter.Offer(r);
        };
    SampleEstimate e;
    if (request.measure == Measure::MeanPairwise)
        e = EstimateMeanPairwise(request.large ? *request.large : ToLinkList(request.network), options, planner.Plan(),
                                 request.nodeReliability);
    else
        e = EstimateReliability(plan, options);
    answer.stop = e.stop;
    answer.lower = e.lower;
    answer.upper = e.upper;
    if (e.exact) {
        SetExact(answer, e.estimate);
        answer.unreliability = e.complement;
    }
    // A run stopped before its first draw has no estimate: only its bounds.
    if (!e.exact && e.samples == 0) {
        Decide(request, answer);
        return;
    }
    if (request.threshold && !e.exact && e.samples >= 2) {
        if (e.low >= *request.threshold) answer.estimateVerdict = true;
        else if (e.high < *request.threshold) answer.estimateVerdict = false;
    }
    answer.estimate = std::move(e);
    Decide(request, answer);
}

// The automatic choice within a time limit, where only the bounded sweep
// fits: the sweep (its memory growing as RunFrontier grows it) within half
// the limit, then, unless its bounds give the value or settle the question,
// draws within the rest, kept within those bounds. The draws end at the
// relative error asked or once their interval is a fifth of the bounds'
// width, whichever is narrower; the estimate is kept only when its interval
// is narrower than the bounds, and the answer is then the sampling engine's.
void SweepThenSample(const Request& request, SteadyClock::time_point start, SteadyClock::time_point deadline,
                     Reporter& reporter, Planner& planner, Answer& answer) {
    RunFrontier(request, start + (deadline - start) / 2, reporter, planner, answer);
    if (answer.value || answer.decided || answer.stop == StopReason::Cancelled) return;
    Answer sampled;
    sampled.engine = Engine::Sample;
    RunSample(request, deadline, reporter, planner, sampled, SampleOptions::Bounds{answer.lower, answer.upper});
    answer.lower = sampled.lower;
    answer.upper = sampled.upper;
    answer.stop = sampled.stop;
    if (sampled.value) {
        SetExact(answer, *sampled.value);
        answer.unreliability = sampled.unreliability;
        answer.engine = Engine::Sample;
    } else if (sampled.estimate && sampled.estimate->high - sampled.estimate->low < answer.upper - answer.lower) {
        answer.estimate = std::move(sampled.estimate);
        answer.estimateVerdict = sampled.estimateVerdict;
        answer.engine = Engine::Sample;
    }
    answer.decided = false;
    Decide(request, answer);
}

// ---------------------------------------------------------------------------
// The automatic choice.

// The reliability measures are swept whenever the sweep can hold the
// frontier at all: the sweep takes the same reductions and blocks as the
// factoring first, is linear in the links, and in bounded mode answers with
// guaranteed bounds where the exact states would not fit, while the factoring
// is exponential in the links left and may not end at all. Wider frontiers
// than the state code holds are left to the factoring, the one engine that
// still reports bounds on them.
constexpr std::size_t MaxSweepWidth = frontier::MaxSlots;
// The mean pairwise measure is swept too, by the bounded moment sweep, which
// ends in time proportional to the states it keeps times the links. The
// pairwise factoring runs one factoring per pair: on a network of thousands
// of nodes it may not finish its first pair, and its running bounds on the
// mean stay near [0, 1] until most pairs are done.
//
// Every pair's value needs the exact per-pair sweeps, whose layers are all
// kept: where the forecast finds them outgrowing the memory bound, only the
// factoring remains.

// A network past the records takes only the sweeps, for the measures they
// answer from its link list.
void CheckLargeRequest(const Request& request) {
    const LinkList& g = *request.large;
    const std::size_t n = g.nodeCount;
    const std::string size = std::to_string(n) + " nodes and " + std::to_string(g.links.size()) + " links";
    if (request.engine == Engine::Factoring)
        throw Error("The factoring engine takes networks of at most " + std::to_string(MaxNodes) + " nodes and " +
                        std::to_string(MaxArcs / 2) + " links; this one has " + size +
                        ": the frontier and bounded sweeps take it",
                    ErrorInfo{ErrorKind::PastRecords, {}, "factoring", n, g.links.size()});
    if (request.measure == Measure::EachPair)
        throw Error("Every pair's value is computed for networks of at most " + std::to_string(MaxNodes) +
                        " nodes and " + std::to_string(MaxArcs / 2) + " links; this one has " + size,
                    ErrorInfo{ErrorKind::PastRecords, {}, "each-pair", n, g.links.size()});
    if (request.measure == Measure::KTerminal) {
        if (request.largeTerminals.empty()) throw Error("Terminals: the list is empty");
        for (const std::uint32_t t : request.largeTerminals)
            if (t < 1 || t > n)
                throw Error("Terminals: node " + std::to_string(t) + " is not in the network (nodes 1 to " +
                            std::to_string(n) + ")");
    }
    if (request.measure == Measure::MeanPairwise && n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " + std::to_string(n));
}

// Node reliabilities: one per node, each a probability; the engines and
// computations that keep every node working refuse nodes that may fail.
void CheckNodeReliabilities(const Request& request) {
    const std::vector<double>& r = request.nodeReliability;
    if (r.empty()) return;
    const std::size_t n = request.large ? request.large->nodeCount : NodeCount(request.network);
    if (r.size() != n)
        throw Error("Node reliabilities: " + std::to_string(r.size()) + " given for a network of " +
                    std::to_string(n) + " nodes");
    for (std::size_t i = 0; i < n; ++i)
        if (!(r[i] >= 0.0 && r[i] <= 1.0))
            throw Error("Node reliabilities: node " + std::to_string(i + 1) + " has " + FormatGeneral(r[i]) +
                        ", not a probability between 0 and 1");
    if (!NodesFail(request)) return;
    const auto refuse = [&](const std::string& what, const std::string& instead) {
        throw Error(what + " keeps every node working, and this network has nodes that may fail: " + instead,
                    ErrorInfo{ErrorKind::NodesFail, {}, what});
    };
    if (request.large) refuse("A network past the records", "nodes that may fail are taken up to " +
                                                                 std::to_string(MaxNodes) + " nodes");
    if (request.engine == Engine::Factoring) refuse("The factoring engine", "the frontier sweep takes them (--engine frontier)");
    if (request.measure == Measure::EachPair) refuse("Every pair's value", "the mean pairwise measure takes them");
}

void CheckRequest(const Request& request) {
    CheckNodeReliabilities(request);
    if (request.large) return CheckLargeRequest(request);
    const std::size_t n = NodeCount(request.network);
    if (request.measure == Measure::KTerminal) {
        if (request.terminals.empty()) throw Error("Terminals: the list is empty");
        for (const std::uint16_t t : request.terminals)
            if (t < 1 || t > n)
                throw Error("Terminals: node " + std::to_string(t) + " is not in the network (nodes 1 to " +
                            std::to_string(n) + ")");
    }
    if ((request.measure == Measure::MeanPairwise || request.measure == Measure::EachPair) && n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " + std::to_string(n));
}

// The exact sweep in integers answers the all-terminal and k-terminal measures.
// The exact fraction takes every measure; pairs says whether the pairwise
// ones are among them.
void CheckExactRequest(const Request& request, std::string_view what, bool pairs = false) {
    CheckRequest(request);
    if (NodesFail(request))
        throw Error(std::string(what) + " keeps every node working, and this network has nodes that may fail",
                    ErrorInfo{ErrorKind::NodesFail, {}, std::string(what)});
    if (!pairs && request.measure != Measure::AllTerminal && request.measure != Measure::KTerminal)
        throw Error(std::string(what) + " is computed for the all-terminal and k-terminal measures");
    if (request.engine != Engine::Auto && request.engine != Engine::Frontier)
        throw Error(std::string(what) + " is computed by the frontier engine, not by " +
                    std::string(NameOf(request.engine)));
}

// An exact run is refused before it starts only when the forecast needs
// clearly more than the memory bound; nearer to it, the run may still fit,
// and the memory bound stops it otherwise.
constexpr double RefusedBeyond = 3.0;

// The plan of the run: each engine's forecast, and the engine that runs. The
// automatic choice takes the exact sweep where it fits the memory bound (and
// the time limit, when given), the bounded sweep elsewhere: it answers within
// the bound, with sound bounds, and with a time limit at the limit. The
// factoring is chosen only where no sweep holds the frontier.
RunPlan MakePlan(const Request& request, Planner& planner) {
    if (request.exact) {
        RunPlan plan;
        plan.reason = "the exact fraction takes the exact sweep in integers, each needed block as it is";
        return plan;
    }
    const std::size_t bound = request.maxMemoryBytes ? request.maxMemoryBytes : DefaultMemoryBound();
    const double limit = request.timeLimit ? std::chrono::duration<double>(*request.timeLimit).count()
                                           : std::numeric_limits<double>::infinity();
    const std::size_t width = PlanWidth(planner.Plan());
    const bool eachPair = request.measure == Measure::EachPair;
    // Every pair's sweeps keep all their layers: they hold narrower frontiers.
    const std::size_t widest = eachPair ? frontier::NarrowSlots : MaxSweepWidth;
    const bool sweepable = width <= widest;
    ForecastLimits limits;
    limits.maxMemoryBytes = bound;
    limits.threads = request.threads;
    limits.cancel = request.cancel;
    // The forecast runs trial sweeps, which an engine asked for by name
    // needs only to be refused up front: the factoring and the bounded sweep
    // never are, and start at once.
    const bool forecast = sweepable && (request.engine == Engine::Auto || request.engine == Engine::Frontier);
    SweepForecast f;
    if (forecast) f = ForecastSweep(planner.Plan(), limits);
    const double exactBytes = eachPair ? std::max(f.peakBytes, f.recordBytes) : f.peakBytes;
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    // No factoring takes a network past the records.
    // The factoring keeps every node working.
    const bool nodesFail = NodesFail(request);
    const bool tiny = !request.large && !nodesFail && FactoringIsTiny(request.network, planner.Plan());

    RunPlan plan;
    plan.measured = f.measured && forecast;
    // A time forecast from trials that did not finish may be off by a few
    // times: within a time limit the exact sweep needs room for that.
    const double timeMargin = f.measured ? 1.0 : 3.0;
    const EngineCandidate exact{Engine::Frontier, forecast ? f.peakStates : unknown, forecast ? exactBytes : unknown,
                                forecast ? f.seconds : unknown,
                                forecast && exactBytes <= static_cast<double>(bound) && timeMargin * f.seconds <= limit};
    plan.candidates.push_back(exact);
    plan.candidates.back().forecast = forecast || !sweepable;
    if (!eachPair) {
        plan.candidates.push_back({Engine::Bounded, forecast ? f.boundedStates : unknown,
                                   forecast ? std::min(f.peakBytes, static_cast<double>(bound)) : unknown,
                                   forecast ? f.boundedSeconds : unknown, sweepable && (!forecast || f.boundedSeconds <= limit)});
        plan.candidates.back().forecast = forecast || !sweepable;
    }
    plan.candidates.push_back({Engine::Factoring, 0.0, 0.0, tiny ? 0.1 : unknown, tiny});
    // A dense block beside large sparse ones: the recursion for the one, the
    // sweep for the others, where the sweep of the whole does not fit or
    // its figures are grown past a trial that stopped. A dense block's
    // states grow ever faster with its width, and a trial that saw only its
    // smallest copies (a slow machine) can forecast a fraction of them.
    const bool mixable = forecast && (!exact.fits || !f.measured) &&
                         (request.measure == Measure::AllTerminal || request.measure == Measure::KTerminal);
    const SubsetForecast s = ForecastSubset(planner.Plan(), eachPair, request.threads, mixable ? &limits : nullptr);
    const bool subsetFits = s.holds && s.bytes <= static_cast<double>(bound) && s.seconds <= limit;
    plan.candidates.push_back({Engine::Subset, s.holds ? std::ldexp(1.0, static_cast<int>(s.nodes)) : unknown,
                               s.holds ? s.bytes : unknown, s.holds ? s.seconds : unknown, subsetFits});
    // The recursion takes the place of a sweep that outgrows its trial
    // (a dense block) wherever it is forecast faster, or where the exact
    // sweep does not fit at all. Its own forecast counts its terms; the
    // sweep's, past its trial, may be off by a few times (timeMargin).
    const bool subsetBetter = subsetFits && (!exact.fits || (!f.measured && s.seconds < timeMargin * f.seconds));
    const std::string subsetNeeds = "the subset recursion of " + std::to_string(s.nodes) + " nodes" +
                                    (s.swept ? " (and the sweep of " + std::to_string(s.swept) + " larger blocks)" : "") +
                                    " needs " + BytesText(s.bytes) + " and about " + FormatExactSignificant(s.seconds, 2) + " s";

    const std::string needs = std::isfinite(exactBytes) ? "the exact sweep needs about " + BytesText(exactBytes) +
                                                              " (" + CountText(f.peakStates) + " states)"
                                                        : std::string("the exact sweep's states pass every forecast");
    if (request.engine != Engine::Auto) {
        plan.chosen = request.engine;
        plan.reason = "asked for";
        // A sweep spread over several processes holds a share of the states
        // in each, beyond what this one forecast can tell.
        if (plan.chosen == Engine::Frontier && sweepable && !request.taskSweep &&
            exactBytes > RefusedBeyond * static_cast<double>(bound)) {
            plan.refused = true;
            plan.reason = needs + " but the memory bound is " + BytesText(static_cast<double>(bound));
        }
        if (plan.chosen == Engine::Subset && !s.holds)
            throw Error(!s.why.empty() ? s.why
                                       : "The subset recursion takes blocks of at most " +
                                             std::to_string(subset::MaxNodes) + " nodes; this network leaves one of " +
                                             std::to_string(s.nodes) + " after its reductions");
        // Its arrays are known to the byte: past the bound, nothing starts.
        if (plan.chosen == Engine::Subset && s.bytes > static_cast<double>(bound)) {
            plan.refused = true;
            plan.reason = "the subset recursion of " + std::to_string(s.nodes) + " nodes needs " + BytesText(s.bytes) +
                          " but the memory bound is " + BytesText(static_cast<double>(bound));
        }
    } else if (!sweepable && nodesFail && !subsetFits) {
        throw Error("The frontier sweeps hold at most " + std::to_string(widest) + " open nodes, and this network needs " +
                    std::to_string(width) + "; they and the subset recursion are the only engines that take nodes "
                    "that may fail");
    } else if (!sweepable && nodesFail) {
        plan.chosen = Engine::Subset;
        plan.reason = subsetNeeds + "; no sweep holds " + std::to_string(width) + " open nodes";
    } else if (!sweepable && !request.large) {
        plan.chosen = Engine::Factoring;
        plan.reason = "no sweep holds " + std::to_string(width) + " open nodes (at most " +
                      std::to_string(widest) + "); the factoring is the one engine left";
    } else if (subsetBetter) {
        plan.chosen = Engine::Subset;
        plan.reason = subsetNeeds + (exact.fits ? ", less than the sweep" : "; " + needs);
    } else if (exact.fits) {
        plan.chosen = Engine::Frontier;
        plan.reason = (f.measured ? "the exact sweep fits: it took " : needs + " and about ") +
                      (f.measured ? BytesText(exactBytes) + " in its trial" : std::to_string(std::llround(f.seconds)) + " s");
    } else if (eachPair) {
        plan.chosen = Engine::Factoring;
        plan.reason = needs + ", more than the memory bound or the time limit allows";
    } else {
        plan.chosen = Engine::Bounded;
        plan.reason = exactBytes > static_cast<double>(bound)
                          ? needs + " but the memory bound is " + BytesText(static_cast<double>(bound))
                          : needs + " and about " + std::to_string(std::llround(f.seconds)) +
                                " s, beyond the time limit";
        // Within a time limit, what the bounds leave open is estimated.
        if (request.timeLimit) {
            plan.thenSample = true;
            plan.reason += "; the bounded sweep takes half the time limit, and draws for an estimate the rest "
                           "while its bounds leave the question open";
            plan.candidates.push_back({Engine::Sample, 0.0, static_cast<double>(std::min(bound, StratifyingMemory)),
                                       limit / 2, true});
        }
    }
    return plan;
}

}  // namespace

Engine ChooseEngine(const Request& request) { return PlanRun(request).chosen; }

RunPlan PlanRun(const Request& request) {
    if (request.exact) CheckExactRequest(request, "The exact fraction", true);
    else CheckRequest(request);
    Planner planner(request);
    return MakePlan(request, planner);
}

Answer Compute(const Request& request) {
    if (request.exact) CheckExactRequest(request, "The exact fraction", true);
    else CheckRequest(request);
    const SteadyClock::time_point start = SteadyClock::now();
    std::optional<SteadyClock::time_point> deadline;
    if (request.timeLimit) deadline = start + *request.timeLimit;
    Reporter reporter(request, start);

    Answer answer;
    answer.measure = request.measure;
    Planner planner(request);
    answer.plan = MakePlan(request, planner);
    answer.engine = answer.plan->chosen;
    if (answer.plan->refused) answer.stop = StopReason::MemoryBound;
    else if (request.exact) RunExactFraction(request, deadline, reporter, answer);
    else if (answer.engine == Engine::Factoring) RunFactoring(request, deadline, reporter, planner, answer);
    else if (answer.engine == Engine::Sample) RunSample(request, deadline, reporter, planner, answer);
    else if (answer.engine == Engine::Subset) RunSubset(request, deadline, reporter, planner, answer);
    else if (!answer.plan->thenSample) RunFrontier(request, deadline, reporter, planner, answer);
    else SweepThenSample(request, start, *deadline, reporter, planner, answer);
    answer.elapsedMs = MillisSince(start);

    ProgressReport last;
    last.engine = answer.engine;
    last.lower = answer.lower;
    last.upper = answer.upper;
    last.factoringSteps = answer.work.factoringSteps;
    last.pairsDone = answer.work.pairsComputed;
    last.linksDone = answer.work.linksSwept;
    if (answer.estimate)
        last.sample = {answer.estimate->samples, answer.estimate->estimate, answer.estimate->low, answer.estimate->high};
    reporter.Offer(last, true);
    return answer;
}

namespace {

// What importance and curves run under: the request checked, the clock
// started, and the sweep's options.
struct PerLinkRun {
    SteadyClock::time_point start = SteadyClock::now();
    std::optional<SteadyClock::time_point> deadline;
    Reporter reporter;
    FrontierOptions options;

    explicit PerLinkRun(const Request& request, std::string_view what) : reporter(request, start) {
        CheckRequest(request);
        if (request.large)
            throw Error(std::string(what) + " is computed for networks of at most " + std::to_string(MaxNodes) +
                            " nodes and " + std::to_string(MaxArcs / 2) + " links; this one has " +
                            std::to_string(request.large->nodeCount) + " nodes and " +
                            std::to_string(request.large->links.size()) + " links",
                        ErrorInfo{ErrorKind::PastRecords, {}, std::string(what), request.large->nodeCount,
                                  request.large->links.size()});
        if (request.measure == Measure::EachPair)
            throw Error(std::string(what) + " is computed for the all-terminal, k-terminal and mean pairwise measures");
        if (request.timeLimit) deadline = start + *request.timeLimit;
        // Every link's value needs the exact sweeps: nothing is set aside.
        options = SweepOptions(request, deadline, reporter, Engine::Frontier);
        options.bounded = false;
        options.threshold.reset();
    }
    // Every block through the subset recursion instead.
    void BySubsets(const Request& request) {
        options = SweepOptions(request, deadline, reporter, Engine::Subset);
        options.threshold.reset();
        subset::UseFor(options);
    }
};

void Account(const RunAccount& r, WorkDone& work, StopReason& stop, std::string& message) {
    static_cast<SweepWork&>(work) = r;
    stop = r.stop;
    message = r.message;
}

}  // namespace

namespace {

// Every link's importance estimated from plain draws, and with nodes that
// may fail every node's too, within what is left of the time limit.
void EstimateImportanceByDraws(const Request& request, const PerLinkRun& run, ImportanceAnswer& answer) {
    const SampleOptions options = DrawOptions(request, run.deadline);
    const std::vector<SweepEdge> edges = frontier::LinksOf(request.network);
    LinkList g;
    g.nodeCount = NodeCount(request.network);
    for (const SweepEdge& e : edges) g.links.push_back({e.u, e.v, e.p});
    std::vector<char> terminal;
    if (request.measure == Measure::KTerminal) {
        terminal.assign(g.nodeCount, 0);
        for (const std::uint16_t t : request.terminals) terminal[t - 1] = 1;
    }
    frontier::SweepMeasure measure = frontier::SweepMeasure::AllTerminal;
    switch (MeasureRun(request)) {
    case Measure::AllTerminal: break;
    case Measure::KTerminal: measure = frontier::SweepMeasure::KTerminal; break;
    case Measure::MeanPairwise:
    case Measure::EachPair: measure = frontier::SweepMeasure::Pairwise; break;
    case Measure::Residual: measure = frontier::SweepMeasure::Residual; break;
    }
    const std::vector<double> nodeRel = NodesFail(request) ? request.nodeReliability : std::vector<double>{};
    ImportanceEstimates e = EstimateImportance(g, measure, terminal, nodeRel, options);
    answer.engine = Engine::Sample;
    answer.links.clear();
    answer.nodes.clear();
    answer.value.reset();
    answer.message.clear();
    answer.stop = e.measure.stop;
    if (e.measure.samples < 2) return;  // stopped before it could say anything
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const SweepEdge& l = edges[i];
        answer.links.push_back({static_cast<std::uint16_t>(l.u + 1), static_cast<std::uint16_t>(l.v + 1), l.p,
                                e.birnbaum[i], (1.0 - l.p) * e.birnbaum[i], e.low[i], e.high[i]});
    }
    for (std::size_t i = 0; i < nodeRel.size(); ++i) {
        const double r = nodeRel[i];
        answer.nodes.push_back({static_cast<std::uint16_t>(i + 1), r, e.nodeBirnbaum[i], (1.0 - r) * e.nodeBirnbaum[i],
                                e.nodeLow[i], e.nodeHigh[i]});
    }
    answer.estimate = std::move(e.measure);
}

}  // namespace

namespace {

// Gives link (u, v) (nodes from 1) the reliability p, at both of its arcs.
void SetLinkReliability(Graph& g, std::uint16_t u, std::uint16_t v, double p) {
    for (const auto& [from, to] : {std::pair{u, v}, std::pair{v, u}})
        for (std::size_t a = g.KAO[from - 1]; a < g.KAO[from]; ++a)
            if (g.FO[a] == to) g.Rel[a] = p;
}

// With nodes that may fail: every link's and every node's importance from
// exact values. The measure M is linear in an element's reliability r, so
// M = M0 + r B, with M0 the value with the element failed and B its
// Birnbaum importance; B = (M - M') / (r - r') from the value M' with the
// element at any other r'. An element strictly between 0 and 1 is taken
// halfway to 0 (to 1 below 1/2, where the difference would magnify the
// rounding): the network then keeps the parts it had, so that each value's
// plan finds the orders of the first (OrderForSweep). An element at 0 or 1
// is taken to the other end. A run that stops answers with no value. False
// where the values cannot be had exactly: no exact engine holds the
// network, or the exact sweep does not fit the memory bound.
double ChangedReliability(double r) {
    if (r <= 0.0 || r >= 1.0) return r >= 0.5 ? 0.0 : 1.0;
    return r >= 0.5 ? 0.5 * r : 0.5 * (1.0 + r);
}

bool ImportanceByValues(const Request& request, const PerLinkRun& run, ImportanceAnswer& answer) {
    Request base = request;
    // Each value exact: by the engine asked for, else by the automatic choice,
    // which may take the subset recursion for a dense network.
    base.engine = request.engine == Engine::Subset ? Engine::Subset : request.engine == Engine::Frontier ? Engine::Frontier : Engine::Auto;
    base.threshold.reset();
    base.progress = nullptr;
    base.timeLimit.reset();
    if (base.engine == Engine::Auto) {
        // The choice made once, for the value, and kept for every value: an
        // exact engine, or none, and then no sweep of the whole is run only
        // to end in bounds.
        RunPlan plan;
        try {
            plan = PlanRun(base);
        } catch (const Error&) {
            // The request was checked: what is left is a frontier wider than
            // the sweeps hold, and a network too large for the recursion,
            // which only the automatic choice answers otherwise.
            if (request.engine != Engine::Auto) throw;
            return false;
        }
        if (plan.chosen != Engine::Frontier && plan.chosen != Engine::Subset) {
            answer.stop = StopReason::MemoryBound;
            answer.message = plan.reason;
            return false;
        }
        base.engine = plan.chosen;
    }
    // Work and stops of the values, gathered from the threads that run them.
    std::mutex gathering;
    const auto exactly = [&](const Request& r) -> std::optional<double> {
        Request timed = r;
        if (run.deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*run.deadline - SteadyClock::now());
            if (left.count() <= 0) {
                const std::lock_guard<std::mutex> lock(gathering);
                answer.stop = StopReason::TimeLimit;
                return std::nullopt;
            }
            timed.timeLimit = left;
        }
        const Answer a = Compute(timed);
        const std::lock_guard<std::mutex> lock(gathering);
        answer.work.linksSwept += a.work.linksSwept;
        answer.work.frontierWidth = std::max(answer.work.frontierWidth, a.work.frontierWidth);
        answer.work.peakStates = std::max(answer.work.peakStates, a.work.peakStates);
        answer.work.peakBytes = std::max(answer.work.peakBytes, a.work.peakBytes);
        if (!a.value) {
            if (answer.stop == StopReason::Finished)
                answer.stop = a.stop == StopReason::Finished ? StopReason::MemoryBound : a.stop;
            return std::nullopt;
        }
        answer.engine = a.engine;
        return a.value;
    };
    answer.engine = Engine::Frontier;
    answer.stop = StopReason::Finished;
    const std::optional<double> value = exactly(base);
    if (!value) return answer.stop != StopReason::MemoryBound;
    // The value with each element failed (or working, below 1/2), every link
    // and then every node. The values are independent: several run at once,
    // each on one thread, where the memory bound has room for as many of the
    // value's sweeps, and each gives the same bits as on its own.
    const std::vector<SweepEdge> edges = frontier::LinksOf(request.network);
    const std::size_t elements = edges.size() + request.nodeReliability.size();
    const std::size_t bound = request.maxMemoryBytes ? request.maxMemoryBytes : DefaultMemoryBound();
    const std::size_t perValue = std::max<std::size_t>(answer.work.peakBytes, std::size_t{64} << 20);
    const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(
        std::min<std::size_t>({frontier::SweepThreads(request.threads), bound / perValue, elements}), 1, 256));
    std::vector<double> changedValue(elements, 0.0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    frontier::Workers workers(threads);
    workers.Run(threads, [&](unsigned) {
        for (std::size_t i; !stopped && (i = next.fetch_add(1)) < elements;) {
            Request changed = base;
            if (threads > 1) changed.threads = 1;
            const bool link = i < edges.size();
            const double r = link ? edges[i].p : request.nodeReliability[i - edges.size()];
            const double set = ChangedReliability(r);
            if (link) {
                SetLinkReliability(changed.network, static_cast<std::uint16_t>(edges[i].u + 1),
                                   static_cast<std::uint16_t>(edges[i].v + 1), set);
            } else {
                changed.nodeReliability[i - edges.size()] = set;
            }
            const std::optional<double> other = exactly(changed);
            if (!other) {
                stopped = true;
                return;
            }
            changedValue[i] = *other;
        }
    });
    if (stopped) return answer.stop != StopReason::MemoryBound;
    const auto birnbaum = [&](std::size_t i, double r) {
        return (*value - changedValue[i]) / (r - ChangedReliability(r));
    };
    std::vector<LinkImportance> links;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const SweepEdge& e = edges[i];
        const double b = birnbaum(i, e.p);
        links.push_back({static_cast<std::uint16_t>(e.u + 1), static_cast<std::uint16_t>(e.v + 1), e.p, b,
                         (1.0 - e.p) * b, b, b});
    }
    std::vector<NodeImportance> nodes;
    for (std::size_t i = 0; i < request.nodeReliability.size(); ++i) {
        const double r = request.nodeReliability[i];
        const double b = birnbaum(edges.size() + i, r);
        nodes.push_back({static_cast<std::uint16_t>(i + 1), r, b, (1.0 - r) * b, b, b});
    }
    answer.value = value;
    answer.links = std::move(links);
    answer.nodes = std::move(nodes);
    answer.stop = StopReason::Finished;
    return true;
}

// Importance and curves by the subset recursion, block by block: when asked
// for, and in the automatic choice where the value's plan takes the
// recursion (a dense block that the sweep outgrows) and every block, no link
// reduced, holds it.
bool BlocksBySubsets(const Request& request) {
    if (request.engine == Engine::Subset) return true;
    if (request.engine != Engine::Auto) return false;
    for (const frontier::SweepBlock& block : frontier::SplitLinksIntoBlocks(request.network).tree.blocks)
        if (block.nodes.size() > subset::MaxNodes) return false;
    Request value = request;
    value.progress = nullptr;
    Planner planner(value);
    if (!ForecastSubset(planner.Plan(), false, request.threads).holds) return false;
    return MakePlan(value, planner).chosen == Engine::Subset;
}

}  // namespace

ImportanceAnswer ComputeImportance(const Request& request) {
    PerLinkRun run(request, "Link importance");
    ImportanceAnswer answer;
    answer.measure = request.measure;
    // Asked for, the estimate; else beyond the exact engines, the automatic
    // choice estimates, as it does below for the links alone.
    if (NodesFail(request)) {
        const bool drawn = request.engine == Engine::Sample ||
                           (!ImportanceByValues(request, run, answer) && request.engine == Engine::Auto);
        if (drawn) EstimateImportanceByDraws(request, run, answer);
        answer.elapsedMs = MillisSince(run.start);
        return answer;
    }
    if (request.engine == Engine::Sample) {
        EstimateImportanceByDraws(request, run, answer);
        answer.elapsedMs = MillisSince(run.start);
        return answer;
    }
    if (BlocksBySubsets(request)) {
        answer.engine = Engine::Subset;
        run.BySubsets(request);
    }
    ImportanceResult result;
    bool tooWide = false;
    try {
        switch (MeasureRun(request)) {
        case Measure::Residual:  // nodes that may fail: ImportanceByValues
        case Measure::AllTerminal: result = AllTerminalImportance(request.network, run.options); break;
        case Measure::KTerminal:
            result = KTerminalImportance(WithTerminals(request.network, request.terminals), run.options);
            break;
        case Measure::MeanPairwise:
        case Measure::EachPair: result = MeanPairwiseImportance(request.network, run.options); break;
        }
    } catch (const Error&) {
        // The request was checked: what is left is a frontier wider than the
        // sweeps that keep every layer hold.
        if (request.engine != Engine::Auto) throw;
        tooWide = true;
    }
    if (result.exact && !tooWide) answer.value = result.value;
    answer.links = std::move(result.links);
    Account(result, answer.work, answer.stop, answer.message);
    // Beyond the exact sweeps, the automatic choice estimates.
    if (request.engine == Engine::Auto && (tooWide || result.stop == StopReason::MemoryBound))
        EstimateImportanceByDraws(request, run, answer);
    answer.elapsedMs = MillisSince(run.start);
    return answer;
}

namespace {

// The curve in doubles is made exact by the polynomial where its forecast,
// and then its run, take at most this long, and a quarter of the time limit.
constexpr double PolynomialCurveSeconds = 2.0;

// The curve of the all-terminal and k-terminal measures with every link at
// the common p, found by the sweep in doubles, made exact: each value, and
// the reach, the reliability polynomial's exact value rounded once. Each of
// the polynomial's sweeps is forecast to take at most half the time of the
// whole curve in doubles (it carries eight lanes per state where the curve
// carries one per p); where that passes the time given, or the polynomial is
// not found within it, the answer stays as it is.
void ExactCurveByPolynomial(const Request& request, const PerLinkRun& run, const std::vector<double>& ps,
                            CurveAnswer& answer) {
    if (answer.points.empty() || answer.stop != StopReason::Finished) return;
    if (request.measure != Measure::AllTerminal && request.measure != Measure::KTerminal) return;
    // The polynomial counts sets of links: nodes that may fail are not in it.
    if (NodesFail(request)) return;
    // The curve is the frontier sweep's whatever engine the request names,
    // but for the subset recursion asked by name.
    if (request.engine == Engine::Subset) return;
    for (const bool own : request.ownReliability)
        if (own) return;
    for (const std::uint16_t k : request.parallel)
        if (k > 1) return;
    const LinkList g = ListOf(request);
    const std::vector<char> marks = MarksOf(request);
    double budget = PolynomialCurveSeconds;
    if (request.timeLimit) budget = std::min(budget, std::chrono::duration<double>(*request.timeLimit).count() / 4);
    if (static_cast<double>(PolynomialSweeps(g, marks)) * answer.elapsedMs / 2000.0 > budget) return;
    FrontierOptions options = run.options;
    const SteadyClock::time_point until =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(budget));
    options.deadline = options.deadline ? std::min(*options.deadline, until) : until;
    const PolynomialCounts poly = ReliabilityPolynomial(g, marks, options);
    answer.work.linksSwept += poly.linksSwept;
    answer.work.peakStates = std::max(answer.work.peakStates, poly.peakStates);
    answer.work.peakBytes = std::max(answer.work.peakBytes, poly.peakBytes);
    answer.elapsedMs = MillisSince(run.start);
    if (!poly.finished) return;
    answer.polynomial = poly.coefficients;
    const std::vector<double> values = PolynomialValues(poly.coefficients, ps);
    for (std::size_t i = 0; i < ps.size(); ++i) answer.points[i].value = values[i];
    if (answer.reach) {
        const ReachResult reach = FindReach(*request.threshold, [&](const std::vector<double>& at) {
            CurveResult r;
            r.values = PolynomialValues(poly.coefficients, at);
            return r;
        });
        answer.reach = reach.kind;
        answer.reachP = reach.p;
    }
    answer.elapsedMs = MillisSince(run.start);
}

}  // namespace

CurveAnswer ComputeCurve(const Request& request, const std::vector<double>& ps) {
    PerLinkRun run(request, "The curve");
    const kGraph marked = WithTerminals(request.network, request.terminals);
    LinkFollows follows;
    const std::size_t links = std::max(request.ownReliability.size(), request.parallel.size());
    for (std::size_t i = 0; i < links; ++i) {
        const bool own = i < request.ownReliability.size() && request.ownReliability[i];
        follows.push_back(own ? 0 : i < request.parallel.size() ? std::max<std::uint16_t>(request.parallel[i], 1) : 1);
    }
    const std::vector<double>& nodeRel = request.nodeReliability;
    const auto measureAt = [&](const std::vector<double>& at) {
        switch (MeasureRun(request)) {
        case Measure::Residual: return ResidualCurve(request.network, follows, at, run.options, nodeRel);
        case Measure::AllTerminal: return AllTerminalCurve(request.network, follows, at, run.options, nodeRel);
        case Measure::KTerminal: return KTerminalCurve(marked, follows, at, run.options, nodeRel);
        case Measure::MeanPairwise:
        case Measure::EachPair: break;
        }
        return MeanPairwiseCurve(request.network, follows, at, run.options, nodeRel);
    };
    CurveAnswer answer;
    answer.measure = request.measure;
    // Every point is exact: an engine that is not, asked for, leaves the
    // choice to the automatic one (the window's factoring, for one).
    Request exactly = request;
    if (request.engine != Engine::Frontier && request.engine != Engine::Subset) exactly.engine = Engine::Auto;
    if (BlocksBySubsets(exactly)) {
        answer.engine = Engine::Subset;
        run.BySubsets(request);
    }
    CurveResult result = measureAt(ps);
    if (result.exact)
        for (std::size_t i = 0; i < ps.size(); ++i) answer.points.push_back({ps[i], result.values[i]});
    if (result.exact && request.threshold) {
        ReachResult reach = FindReach(*request.threshold, measureAt);
        if (reach.exact) {
            answer.reach = reach.kind;
            answer.reachP = reach.p;
        }
        reach.curve.linksSwept += result.linksSwept;
        reach.curve.peakStates = std::max(reach.curve.peakStates, result.peakStates);
        reach.curve.peakBytes = std::max(reach.curve.peakBytes, result.peakBytes);
        result = std::move(reach.curve);
    }
    Account(result, answer.work, answer.stop, answer.message);
    answer.elapsedMs = MillisSince(run.start);
    ExactCurveByPolynomial(request, run, ps, answer);
    return answer;
}

PolynomialAnswer ComputePolynomial(const Request& request, bool countOnly, unsigned primeSet) {
    CheckExactRequest(request, "The reliability polynomial");
    const SteadyClock::time_point start = SteadyClock::now();
    std::optional<SteadyClock::time_point> deadline;
    if (request.timeLimit) deadline = start + *request.timeLimit;
    Reporter reporter(request, start);
    const FrontierOptions options = SweepOptions(request, deadline, reporter, Engine::Frontier);
    PolynomialCounts r = ReliabilityPolynomial(ListOf(request), MarksOf(request), options, countOnly, primeSet);
    PolynomialAnswer answer;
    answer.measure = request.measure;
    answer.links = r.links;
    static_cast<SweepWork&>(answer.work) = r;
    answer.stop = r.stop;
    answer.message = r.message;
    if (r.finished) {
        answer.coefficients = std::move(r.coefficients);
        answer.powers = std::move(r.powers);
        answer.count = std::move(r.count);
    }
    answer.elapsedMs = MillisSince(start);
    return answer;
}

std::size_t DefaultMemoryBound() {
    // Half of what the machine can give now: MemAvailable, or less when a
    // control group limits this process.
    std::uint64_t available = 0;
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key, unit;
        std::uint64_t kib = 0;
        while (meminfo >> key >> kib >> unit)
            if (key == "MemAvailable:") {
                available = kib * 1024;
                break;
            }
    }
    if (available == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
        available = pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
                                          : std::uint64_t{8} << 30;
    }
    std::ifstream maxFile("/sys/fs/cgroup/memory.max"), currentFile("/sys/fs/cgroup/memory.current");
    std::uint64_t limit = 0, current = 0;
    if (maxFile >> limit) {
        currentFile >> current;
        available = std::min(available, limit > current ? limit - current : 0);
    }
    return static_cast<std::size_t>(std::max<std::uint64_t>(available / 2, std::uint64_t{64} << 20));
}

std::string_view NameOf(Measure measure) {
    switch (measure) {
    case Measure::AllTerminal: return "all";
    case Measure::KTerminal: return "terminals";
    case Measure::MeanPairwise: return "pairs";
    case Measure::EachPair: return "each-pair";
    case Measure::Residual: return "residual";
    }
    return "";
}

std::string_view NameOf(Engine engine) {
    switch (engine) {
    case Engine::Auto: return "auto";
    case Engine::Factoring: return "factoring";
    case Engine::Frontier: return "frontier";
    case Engine::Bounded: return "bounded";
    case Engine::Sample: return "sample";
    case Engine::Subset: return "subset";
    }
    return "";
}

std::string_view NameOf(StopReason stop) {
    switch (stop) {
    case StopReason::Finished: return "finished";
    case StopReason::Decided: return "decided";
    case StopReason::TimeLimit: return "time-limit";
    case StopReason::Cancelled: return "cancelled";
    case StopReason::MemoryBound: return "memory-bound";
    }
    return "";
}

std::optional<Engine> EngineNamed(std::string_view name) {
    for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded, Engine::Sample, Engine::Subset})
        if (NameOf(e) == name) return e;
    return std::nullopt;
}

}  // namespace attainex
