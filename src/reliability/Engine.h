#pragma once
// The one entry point of every computation. The window, the command-line tool
// and the Python module build a Request, call Compute and show the Answer;
// which engine runs, and how its work is counted, is decided here and nowhere
// else.
//
// Engines:
//  - factoring: the bounded edge factoring of the window's threshold tests
//    (RunAllTFactoring, RunAvgPairs) and the exact factoring (kReliab,
//    AllTerminalReliability), each on its own course, step for step;
//  - frontier: the exact frontier sweep (reliability/frontier/Compose.h);
//  - bounded: the frontier sweep that keeps only the heaviest states when the
//    memory bound is reached, and answers with guaranteed bounds;
//  - subset: the exact recursion over vertex subsets
//    (reliability/subset/Subset.h) on every block the plan leaves, each of
//    at most 30 nodes: exponential in the nodes only, whatever the links;
//  - sample: an estimate by sampling, with a confidence interval
//    (reliability/sample/Sample.h), for the all-terminal, k-terminal and
//    mean pairwise measures; its sound bounds are only those the plan gives
//    for nothing, and the estimate never narrows them;
//  - auto: whichever of the exact and bounded engines this module judges
//    best for the network (the subset recursion where it fits and is
//    forecast faster than a sweep that takes more than its short trial); under a time limit, where only the bounded sweep
//    fits, it sweeps within half the limit and, while its bounds leave the
//    question open, draws an estimate within the rest (RunPlan::thenSample).
//
// Every run can be stopped: by the time limit, by the cancellation flag (set
// from any thread, or from the progress callback) or by the memory bound. A
// stopped run answers with the sound bounds it reached, never with a guess and
// never by throwing. Compute throws Error only for a request that makes no
// sense (an empty terminal set, a terminal outside the network, too few nodes
// for a pair).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/LinkList.h"
#include "model/TypesUnit.h"
#include "reliability/Curve.h"
#include "reliability/Importance.h"
#include "reliability/RunAccount.h"
#include "reliability/factoring/kReliabCalculation.h"
#include "reliability/frontier/Compose.h"
#include "reliability/sample/Sample.h"

namespace attainex {

enum class Measure {
    AllTerminal,   // all nodes connected
    KTerminal,     // the request's terminals connected
    MeanPairwise,  // mean over all node pairs of the probability that the pair is connected
    EachPair,      // every pair's two-terminal reliability, and their mean
    Residual,      // the working nodes, at least one, form one connected network
};

enum class Engine { Auto, Factoring, Frontier, Bounded, Sample, Subset };

// What a running computation knows so far. lower and upper are sound bounds
// on the measure (for EachPair: on the mean); across the reports of one run
// lower never falls and upper never rises.
struct ProgressReport : ProgressBounds, FactoringCounts, SweepCounts {
    Engine engine = Engine::Factoring;  // the engine now running, never Auto
    double elapsedMs = 0.0;
    SampleProgress sample;  // the sampling engine: its draws and their interval
};

// How the sampling engine draws: the seed, the confidence of its interval,
// and when it ends (a number of draws, or else a relative half-width).
struct SampleSettings {
    std::uint64_t seed = 1;
    double confidence = 0.95;
    std::uint64_t samples = 0;
    double relativeError = 0.01;
};

struct Request {
    Graph network;
    // A network past the records' limits (more than 65535 nodes or arcs),
    // used instead of `network`, which then stays empty. It takes the
    // frontier and bounded sweeps and the automatic choice, for the
    // all-terminal, k-terminal and mean pairwise measures; the factoring,
    // every pair's value, importance and curves refuse it. Its k-terminal
    // measure names the terminals in largeTerminals (nodes 1..n), not in
    // `terminals`.
    std::shared_ptr<const LinkList> large;
    std::vector<std::uint32_t> largeTerminals;
    Measure measure = Measure::AllTerminal;
    std::vector<std::uint16_t> terminals;  // KTerminal: node numbers 1..n, at least one
    // Each node's reliability, the chance that it works (node i at i - 1);
    // empty: every node works. A failed node takes its links with it and is
    // joined to nothing, not even to itself: the k-terminal measure needs
    // its terminals working, the mean pairwise measure counts a pair when
    // both nodes work and are joined (over every pair of the network), the
    // all-terminal measure needs every node working. With every node at 1
    // the values are those of perfect nodes; the residual measure is then
    // the all-terminal one. Only the records' networks take it (not
    // `large`), and neither the factoring nor every pair's value does.
    std::vector<double> nodeReliability;
    std::optional<double> threshold;   // the threshold question, when asked
    Engine engine = Engine::Auto;
    std::optional<std::chrono::milliseconds> timeLimit;
    std::size_t maxMemoryBytes = 0;    // bound on the sweep's states; 0: DefaultMemoryBound()
    unsigned threads = 0;              // sweep threads; 0: every core
    // Called from the computing thread, at most about five times a second and
    // once at the end. It may set the cancellation flag.
    std::function<void(const ProgressReport&)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // For curves: one mark per link, numbered as the edge-list form numbers
    // them, set for a link that keeps its own reliability instead of taking
    // the common value p. Empty: every link takes p.
    std::vector<char> ownReliability;
    // For curves: one count per link, numbered as ownReliability: a link
    // merged from k parallel links of the common reliability takes
    // 1 - (1 - p)^k along the curve. Empty: every link is one link.
    std::vector<std::uint16_t> parallel;
    // When set, the frontier sweeps of Compute run through it (a sweep spread
    // over several processes); see FrontierOptions::taskSweep.
    TaskSweeper taskSweep;
    // Every sweep of an exact count runs through it when set; see
    // FrontierOptions::taskCount.
    TaskCounter taskCount;
    SampleSettings sampling;
    // The value as a fraction too, every link's reliability read as the
    // shortest decimal that gives its double (0.9 is 9/10), by the exact
    // sweep in integers (reliability/Exact.h); for the pairwise measures one
    // sweep per pair (ExactPairs), practical for networks of few nodes. The
    // engine is then the frontier sweep; the time limit, the flag and the
    // memory bound stop it without an answer.
    bool exact = false;
};

// The work an answer took; counters an engine does not have stay 0.
struct WorkDone : SweepWork {
    std::uint64_t factoringSteps = 0;  // all-terminal factoring steps, or k-terminal factoring calls
    std::uint64_t pairsComputed = 0;   // pairs whose two-terminal reliability was computed
};

// One engine as the choice saw it before the run: what it is predicted to
// take, and whether that fits the memory bound and the time limit. A sweep's
// figures are the forecast's (reliability/Cost.h); the factoring keeps no
// states, and its time is known only when it is tiny (NaN otherwise).
struct EngineCandidate {
    Engine engine = Engine::Frontier;
    double states = 0.0;  // the most states kept at once
    double bytes = 0.0;
    double seconds = 0.0;
    bool fits = false;
    // False where the sweeps' forecast was not made, though the frontier is
    // narrow enough for it: an engine asked for by name starts at once.
    bool forecast = true;
};

// What a run was planned on, before it started: the engine chosen and why,
// and each candidate. `measured`: the forecast's trial swept everything, so
// its figures are the sweep's own. `refused`: an exact run predicted to need
// far more than the memory bound was not started (stop MemoryBound); the
// reason says what it would need. `thenSample`: the bounded sweep chosen
// under a time limit takes half of it, and unless its bounds give the value or
// settle the question, the sampling engine takes the rest; the answer keeps
// the estimate when its interval is narrower than the sound bounds.
struct RunPlan {
    Engine chosen = Engine::Frontier;
    std::string reason;
    bool measured = false;
    bool refused = false;
    bool thenSample = false;
    std::vector<EngineCandidate> candidates;
};

struct Answer {
    Measure measure = Measure::AllTerminal;
    Engine engine = Engine::Factoring;  // the engine that ran, never Auto
    // The exact value, when the computation reached it (lower == upper then).
    std::optional<double> value;
    // All-terminal and k-terminal: 1 - value to its full relative precision,
    // however close the value comes to 1; given with the exact value whenever
    // the sweep computed it (the factoring's value, when the network is small
    // enough for the sweep, is then the sweep's).
    std::optional<double> unreliability;
    double lower = 0.0;
    double upper = 1.0;
    // With a threshold: decided tells whether the question is settled, and
    // reliable is the verdict then. A finished exact value settles it as
    // value >= threshold.
    bool decided = false;
    bool reliable = false;
    std::vector<PairReliability> pairs;  // EachPair: (1,2), (1,3), ..., (n-1,n)
    WorkDone work;
    double elapsedMs = 0.0;
    StopReason stop = StopReason::Finished;
    std::optional<RunPlan> plan;  // set by Compute for every request it accepts
    // The sampling engine's estimate, beside the sound bounds. With a
    // threshold, estimateVerdict is set when the whole interval lies on one
    // side of it: true when at or above it. It is a statistical verdict,
    // never `decided`.
    std::optional<SampleEstimate> estimate;
    std::optional<bool> estimateVerdict;
    // With Request::exact: the value in lowest terms, "p/q" ("0/1", "1/1");
    // value and unreliability are then its nearest doubles. EachPair: each
    // pair's too, in the order of pairs, whose r is then its nearest double.
    std::optional<std::string> exactFraction;
    std::vector<std::string> exactPairs;
};

Answer Compute(const Request& request);

// The importance of every link for the request's measure (all-terminal,
// k-terminal, mean pairwise or residual), and with nodes that may fail of every
// node: each measure is linear in each element's reliability, so an
// element's Birnbaum importance is what the exact value gains when it surely
// works over when it surely fails, computed by a sweep with the element
// failed (or, for an element below 1/2, working). With perfect nodes: exact
// by the frontier sweep, or by the subset recursion when asked for or where
// the automatic choice takes it for the value (each block's links at once;
// engine Subset), or estimated by
// sampling (reliability/sample/Sample.h, EstimateImportance) when the request
// asks for the sampling engine, or for the automatic choice where the exact
// sweeps do not fit the memory bound or cannot hold the frontier. The
// threshold is not used. With nodes that may fail the same holds of every
// link and node together: exact values, or estimates from draws of every
// node's state too when asked for, or for the automatic choice where no
// exact engine holds the network or the exact sweep does not fit the memory
// bound. A stopped run answers with no value and no links.
struct ImportanceAnswer {
    Measure measure = Measure::AllTerminal;
    Engine engine = Engine::Frontier;
    std::optional<double> value;  // exact only
    // Estimated: the measure's estimate from the same draws; each link's and
    // node's birnbaum is then an estimate, within birnbaumLow..birnbaumHigh
    // at the estimate's confidence, and its improvement one too.
    std::optional<SampleEstimate> estimate;
    std::vector<LinkImportance> links;  // numbered as the edge-list form numbers them
    // With nodes that may fail, every node's importance too (node i at i - 1).
    std::vector<NodeImportance> nodes;
    WorkDone work;
    double elapsedMs = 0.0;
    StopReason stop = StopReason::Finished;
    std::string message;  // why the run stopped early, for the user
};

ImportanceAnswer ComputeImportance(const Request& request);

// The request's measure at each common link reliability in `ps`, and with a
// threshold the reach: the smallest p at which the measure attains it. Exact:
// by the frontier sweep, all of ps at once, or by the subset recursion, one p
// at a time, when asked for or where the automatic choice takes it for the
// value (engine Subset).
struct CurvePoint {
    double p = 0.0;
    double value = 0.0;
};

struct CurveAnswer {
    Measure measure = Measure::AllTerminal;
    Engine engine = Engine::Frontier;
    std::vector<CurvePoint> points;  // empty when the run stopped early
    // When the curve comes from the reliability polynomial (all-terminal and
    // k-terminal with every link at p, where it is forecast and found within
    // two seconds and a quarter of the time limit): its
    // N_0 .. N_m as decimal text, and every value, the reach's too, is the
    // polynomial's exact value rounded once. Empty: the values are the
    // exact sweep's, in doubles.
    std::vector<std::string> polynomial;
    std::optional<ReachKind> reach;  // with a threshold, once found
    double reachP = 0.0;             // Reached: the p found; OnlyAtOne: 1; Unreachable: NaN
    WorkDone work;
    double elapsedMs = 0.0;
    StopReason stop = StopReason::Finished;
    std::string message;
};

CurveAnswer ComputeCurve(const Request& request, const std::vector<double>& ps);

// The reliability polynomial of the request's network for its measure
// (all-terminal or k-terminal), by the exact sweep in integers, whatever the
// links' reliabilities: N_0 .. N_m with R(p) = sum N_i p^i (1 - p)^(m - i),
// the same in powers of p, and their sum, the count of the sets of links
// that join what the measure asks. With countOnly, only the count, which
// takes one sweep per block instead of one per coefficient. Integers come as
// decimal text. A stopped run answers with none (stop, message say why).
// primeSet 0 or 1 picks one of two sets of primes that share none, so that
// two runs check each other.
struct PolynomialAnswer {
    Measure measure = Measure::AllTerminal;
    std::size_t links = 0;
    std::vector<std::string> coefficients;
    std::vector<std::string> powers;
    std::string count;
    WorkDone work;
    double elapsedMs = 0.0;
    StopReason stop = StopReason::Finished;
    std::string message;
};

PolynomialAnswer ComputePolynomial(const Request& request, bool countOnly = false, unsigned primeSet = 0);

// The engine that Compute runs for the request: the request's own, or for
// Auto the one judged best for its network, measure and threshold.
Engine ChooseEngine(const Request& request);
// The whole plan behind that choice, as Compute makes it.
RunPlan PlanRun(const Request& request);

// The memory bound used when a request gives none: half the physical memory.
std::size_t DefaultMemoryBound();

// Names for messages and machine-readable output: "all", "terminals",
// "pairs", "each-pair", "residual"; "auto", "factoring", "frontier", "bounded",
// "sample", "subset";
// "finished", "decided", "time-limit", "cancelled", "memory-bound".
std::string_view NameOf(Measure measure);
std::string_view NameOf(Engine engine);
std::string_view NameOf(StopReason stop);

// The inverse of NameOf(Engine); nullopt for any other text.
std::optional<Engine> EngineNamed(std::string_view name);

}  // namespace attainex
