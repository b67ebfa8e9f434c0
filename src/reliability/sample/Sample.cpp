#include "reliability/sample/Sample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <vector>

#include "model/Errors.h"
#include "reliability/frontier/Compose.h"
#include "reliability/frontier/Plan.h"
#include "reliability/frontier/Steps.h"
#include "reliability/sample/Random.h"
#include "reliability/sample/Turnip.h"

namespace attainex {
namespace {

using sample::Draw;
using sample::Random;
using Clock = std::chrono::steady_clock;

// Draws are made and summed in chunks of this many, chunk c holding draws
// c * ChunkDraws and on: the unit shared out among threads, and summed in
// the order of c.
constexpr std::uint64_t ChunkDraws = 64;

// Blocks of more nodes than this are drawn plainly: the closed form of a
// draw costs the square of the joins it takes.
constexpr std::size_t PermutationNodes = 1500;

// Count, means and squared deviations of both sides of a set of draws
// (Welford's updates, and Chan's to merge sets in a fixed order).
struct Moments {
    std::uint64_t n = 0;
    double meanX = 0.0, m2X = 0.0;  // of the measure
    double meanY = 0.0, m2Y = 0.0;  // of its complement

    void Add(const Draw& d) {
        ++n;
        const double dx = d.joined - meanX, dy = d.apart - meanY;
        meanX += dx / static_cast<double>(n);
        meanY += dy / static_cast<double>(n);
        m2X += dx * (d.joined - meanX);
        m2Y += dy * (d.apart - meanY);
    }
    void Merge(const Moments& o) {
        if (o.n == 0) return;
        const double total = static_cast<double>(n + o.n);
        const double share = static_cast<double>(o.n) / total;
        const double dx = o.meanX - meanX, dy = o.meanY - meanY;
        m2X += o.m2X + dx * dx * static_cast<double>(n) * share;
        m2Y += o.m2Y + dy * dy * static_cast<double>(n) * share;
        meanX += dx * share;
        meanY += dy * share;
        n += o.n;
    }
};

// The estimate of a set of draws: each side's mean, the half-width from the
// variance of the side with the smaller mean, whose digits are its own.
// `representatives`: draws of the states a bounded sweep set aside, which
// the draws here choose among (0: none); the estimate cannot be surer than
// their number allows, and the variance counts them as draws too.
// `scale`: the draws' measure side is in units of it (the plan's exact
// factor, which can be far below what a squared deviation keeps).
SampleEstimate EstimateOf(const Moments& m, double z, std::uint64_t representatives = 0, double scale = 1.0) {
    SampleEstimate e;
    e.samples = m.n;
    e.estimate = std::clamp(m.meanX * scale, 0.0, 1.0);
    e.complement = std::clamp(m.meanY, 0.0, 1.0);
    if (m.n >= 2) {
        const bool measureSide = e.estimate <= e.complement;
        const double m2 = measureSide ? m.m2X : m.m2Y;
        const double variance = std::max(0.0, m2) / static_cast<double>(m.n - 1);
        const double share = 1.0 / static_cast<double>(m.n) +
                             (representatives != 0 ? 1.0 / static_cast<double>(representatives) : 0.0);
        e.halfWidth = z * std::sqrt(variance * share) * (measureSide ? scale : 1.0);
    } else {
        e.halfWidth = 1.0;
    }
    e.low = std::max(0.0, e.estimate - e.halfWidth);
    e.high = std::min(1.0, e.estimate + e.halfWidth);
    const double smaller = std::min(e.estimate, e.complement);
    e.relativeHalfWidth = smaller > 0.0 ? e.halfWidth / smaller : std::numeric_limits<double>::infinity();
    return e;
}

// An answer with nothing left to chance: the value, and its complement with its own digits.
SampleEstimate ExactEstimate(double value, double complement, const SampleOptions& options) {
    SampleEstimate e;
    e.exact = true;
    e.estimate = e.low = e.high = e.lower = e.upper = value;
    e.complement = complement;
    e.confidence = options.confidence;
    e.method = "exact";
    return e;
}

// Keeps an estimate within sound bounds on its measure. An interval that
// leaves them only gains by their cut, and keeps its confidence; an estimate
// outside them moves to the nearer one, which is no farther from the value.
void KeepWithin(SampleEstimate& e, double lower, double upper) {
    e.lower = std::max(e.lower, lower);
    e.upper = std::max(e.lower, std::min(e.upper, upper));
    e.estimate = std::clamp(e.estimate, e.lower, e.upper);
    e.complement = std::clamp(e.complement, 1.0 - e.upper, 1.0 - e.lower);
    e.low = std::clamp(e.low, e.lower, e.upper);
    e.high = std::clamp(e.high, e.low, e.upper);
    e.halfWidth = std::min(e.halfWidth, 0.5 * (e.high - e.low));
    const double smaller = std::min(e.estimate, e.complement);
    e.relativeHalfWidth = smaller > 0.0 ? e.halfWidth / smaller : std::numeric_limits<double>::infinity();
}

// Draws that all came out alike show no variance, yet say little of what
// none of them met: the interval is then no narrower than Wilson's score
// interval for a share of the bounds' width that no draw fell into (about
// 3.8 / n of it at 95 %), rather than a point.
void FloorUnseen(SampleEstimate& e, double z) {
    if (e.exact || e.samples == 0 || e.halfWidth > 0.0 || !(e.upper > e.lower)) return;
    const double n = static_cast<double>(e.samples);
    const double half = (e.upper - e.lower) * z * z / (n + z * z);
    e.low = std::max(e.lower, e.estimate - half);
    e.high = std::min(e.upper, e.estimate + half);
    e.halfWidth = half;
    const double smaller = std::min(e.estimate, e.complement);
    e.relativeHalfWidth = smaller > 0.0 ? e.halfWidth / smaller : std::numeric_limits<double>::infinity();
}

// What the draws count beside the measure, chunk by chunk: nothing, unless
// the drawer tallies more (per-link counts for importance).
struct NoTally {
    NoTally Fresh() const { return {}; }
    void Merge(const NoTally&) {}
};

// Makes the draws, chunk by chunk over the threads, until the count, the
// target or a stop. `Drawer` is copied into each thread: its call operator
// makes draw i from Random(seed, i), and with a tally it is called as
// (random, tally) and adds the draw's counts to it. The tally of every chunk
// that counts is merged into *tally in the order of the chunks.
template <class Drawer, class Tally = NoTally>
SampleEstimate Estimate(const Drawer& drawer, const SampleOptions& options, std::string method,
                        std::uint64_t representatives = 0, double scale = 1.0, Tally* tally = nullptr) {
    if (!(options.confidence > 0.0 && options.confidence < 1.0))
        throw Error("The confidence must lie between 0 and 1, not " + std::to_string(options.confidence));
    const double z = NormalQuantile(options.confidence);
    const std::uint64_t chunks = options.samples != 0 ? (options.samples + ChunkDraws - 1) / ChunkDraws
                                                      : std::numeric_limits<std::uint64_t>::max() / ChunkDraws;
    std::mutex mutex;
    std::vector<Moments> done;          // chunk results, by chunk
    std::vector<Tally> doneTallies;     // their tallies, until merged
    std::vector<char> ready;
    Moments prefix;                     // chunks 0 .. next - 1, merged in order
    std::uint64_t next = 0, handedOut = 0;
    bool enough = false;                // the count or the target was reached
    StopReason stop = StopReason::Finished;
    Clock::time_point lastReport = Clock::now();

    const auto stopNow = [&] {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return StopReason::Cancelled;
        if (options.deadline && Clock::now() >= *options.deadline) return StopReason::TimeLimit;
        return StopReason::Finished;
    };
    const unsigned threads = frontier::SweepThreads(options.threads);
    frontier::Workers workers(threads);
    workers.Run(threads, [&](unsigned w) {
        Drawer mine = drawer;
        for (;;) {
            std::uint64_t c = 0;
            {
                std::lock_guard lock(mutex);
                if (enough || stop != StopReason::Finished || handedOut >= chunks) return;
                const StopReason why = stopNow();
                if (why != StopReason::Finished) {
                    stop = why;
                    return;
                }
                c = handedOut++;
            }
            Moments sums;
            Tally counted = tally ? tally->Fresh() : Tally{};
            const std::uint64_t first = c * ChunkDraws;
            const std::uint64_t last = options.samples != 0 ? std::min(first + ChunkDraws, options.samples)
                                                            : first + ChunkDraws;
            for (std::uint64_t i = first; i < last; ++i) {
                Random random(options.seed, i);
                if constexpr (std::is_same_v<Tally, NoTally>) sums.Add(mine(random));
                else sums.Add(mine(random, counted));
            }
            std::lock_guard lock(mutex);
            if (done.size() <= c) {
                done.resize(c + 1);
                doneTallies.resize(c + 1);
                ready.resize(c + 1, 0);
            }
            done[c] = sums;
            doneTallies[c] = std::move(counted);
            ready[c] = 1;
            while (!enough && next < ready.size() && ready[next]) {
                if (tally) {
                    tally->Merge(doneTallies[next]);
                    doneTallies[next] = Tally{};
                }
                prefix.Merge(done[next++]);
                if (next == chunks) enough = true;
                else if (options.samples == 0 && prefix.n >= MinSamples &&
                         EstimateOf(prefix, z, representatives, scale).relativeHalfWidth <= options.relativeError)
                    enough = true;
                // Past many draws per representative, more draws narrow nothing.
                else if (options.samples == 0 && representatives != 0 && prefix.n >= 64 * representatives)
                    enough = true;
            }
            if (w == 0 && options.progress && Clock::now() - lastReport >= std::chrono::milliseconds(200)) {
                lastReport = Clock::now();
                const SampleEstimate e = EstimateOf(prefix, z, representatives, scale);
                options.progress({e.samples, e.estimate, e.low, e.high});
            }
        }
    });
    SampleEstimate e = EstimateOf(prefix, z, representatives, scale);
    e.confidence = options.confidence;
    e.stop = enough ? StopReason::Finished : stop;
    e.method = std::move(method);
    return e;
}

// The progress of the sweeps before the draws, as the draws report theirs.
std::function<void(const FrontierProgress&)> SweepProgressOf(const SampleOptions& options) {
    if (!options.progress) return {};
    return [&options](const FrontierProgress& p) {
        SampleProgress s;
        s.linksDone = p.linksDone;
        s.linksTotal = p.linksTotal;
        options.progress(s);
    };
}

// One block of a plan, drawn by permutations or plainly.
// A block swept by the bounded sweep: what its kept histories won and lost
// (exact), the probability it set aside, and draws of the states set aside,
// in proportion to their probability, to complete.
struct Stratified {
    const frontier::SweepTask* task = nullptr;
    double won = 0.0, lost = 0.0, aside = 0.0;
    struct Representative {
        std::size_t step = 0;
        std::vector<std::uint8_t> labels, flags;
    };
    std::vector<Representative> representatives;
    // Per node: the first and last link at it, and its slot while open.
    std::vector<std::size_t> first, last;
    std::vector<std::uint8_t> slot;

    // The rest of the block after a representative's link: its open nodes
    // merged as its labels say, the nodes not yet met, the links not yet swept.
    sample::DrawNetwork Rest(const Representative& r) const {
        constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
        const std::size_t n = task->nodeCount;
        const bool kTerminal = !task->terminal.empty();
        std::vector<std::uint32_t> number(n, None), byLabel(256, None);
        sample::DrawNetwork net;
        const unsigned slots = static_cast<unsigned>(r.labels.size());
        std::vector<char> flagged;
        for (std::uint32_t v = 0; v < n; ++v) {
            if (first[v] > r.step) {
                number[v] = static_cast<std::uint32_t>(net.nodeCount++);
                flagged.push_back(kTerminal ? task->terminal[v] : 1);
            } else if (last[v] > r.step) {
                const unsigned s = slot[v];
                const std::uint8_t label = s < slots ? r.labels[s] : 0;
                std::uint32_t& id = byLabel[label];
                if (id == None) {
                    id = static_cast<std::uint32_t>(net.nodeCount++);
                    flagged.push_back(kTerminal ? 0 : 1);
                }
                number[v] = id;
                if (kTerminal && s < slots && r.flags[s]) flagged[id] = 1;
            }
        }
        for (std::size_t i = r.step + 1; i < task->edges.size(); ++i) {
            const auto& e = task->edges[i];
            net.links.push_back({number[e.u], number[e.v], e.p, task->unrel.empty() ? 1.0 - e.p : task->unrel[i]});
        }
        net.terminal.assign(flagged.begin(), flagged.end());
        return net;
    }
};

struct BlockDrawer {
    explicit BlockDrawer(const sample::DrawNetwork& net) : turnip(net) {}

    sample::Turnip turnip;
    std::shared_ptr<const Stratified> stratified;
    bool plain = false;
    // Plain draws: the links with their unreliabilities, the terminals.
    std::size_t nodeCount = 0;
    std::vector<sample::DrawLink> links;
    std::vector<char> terminal;
    std::vector<std::uint32_t> up;
    // Nodes that may fail (plain draws only): each node's chance of failing,
    // empty when every node works; `residual`: the draw asks whether the
    // working nodes, at least one, are joined.
    std::vector<double> nodeQ;
    bool residual = false;
    std::vector<char> down;

    std::uint32_t Find(std::uint32_t v) { return sample::FindRoot(up, v); }
    void TakePlain(sample::DrawNetwork net) {
        plain = true;
        nodeCount = net.nodeCount;
        links = std::move(net.links);
        terminal = std::move(net.terminal);
    }
    Draw operator()(Random& random) {
        if (stratified) {
            // One representative at random, and one completion of it.
            const Stratified& st = *stratified;
            const Stratified::Representative& r = st.representatives[random.Next() % st.representatives.size()];
            sample::DrawNetwork rest = st.Rest(r);
            Draw d;
            if (rest.nodeCount > PermutationNodes) {
                BlockDrawer plainRest{sample::DrawNetwork{}};
                plainRest.TakePlain(std::move(rest));
                d = plainRest(random);
            } else {
                sample::Turnip turnipRest(rest);
                d = turnipRest.Sample(random);
            }
            return {st.won + st.aside * d.joined, st.lost + st.aside * d.apart};
        }
        if (!plain) return turnip.Sample(random);
        if (!nodeQ.empty()) return WithNodes(random);
        up.resize(nodeCount);
        std::iota(up.begin(), up.end(), 0u);
        for (const sample::DrawLink& l : links)
            if (random.Uniform() > l.q) up[Find(l.u)] = Find(l.v);
        std::uint32_t piece = std::numeric_limits<std::uint32_t>::max();
        for (std::uint32_t v = 0; v < nodeCount; ++v)
            if (terminal.empty() || terminal[v]) {
                if (piece == std::numeric_limits<std::uint32_t>::max()) piece = Find(v);
                else if (Find(v) != piece) return {0.0, 1.0};
            }
        return {1.0, 0.0};
    }
    // Every node's state, then every link's: a failed node takes its links
    // with it. The terminals (every node, or for the residual measure every
    // working node, at least one) must work and be joined.
    Draw WithNodes(Random& random) {
        up.resize(nodeCount);
        std::iota(up.begin(), up.end(), 0u);
        down.resize(nodeCount);
        for (std::uint32_t v = 0; v < nodeCount; ++v) down[v] = random.Uniform() <= nodeQ[v];
        for (const sample::DrawLink& l : links)
            if (random.Uniform() > l.q && !down[l.u] && !down[l.v]) up[Find(l.u)] = Find(l.v);
        std::uint32_t piece = std::numeric_limits<std::uint32_t>::max();
        for (std::uint32_t v = 0; v < nodeCount; ++v) {
            const bool needed = residual || terminal.empty() || terminal[v];
            if (!needed || (residual && down[v])) continue;
            if (down[v]) return {0.0, 1.0};
            if (piece == std::numeric_limits<std::uint32_t>::max()) piece = Find(v);
            else if (Find(v) != piece) return {0.0, 1.0};
        }
        if (piece == std::numeric_limits<std::uint32_t>::max() && residual) return {0.0, 1.0};
        return {1.0, 0.0};
    }
};

sample::DrawNetwork DrawNetworkOf(const frontier::SweepTask& task) {
    sample::DrawNetwork net;
    net.nodeCount = task.nodeCount;
    net.terminal = task.terminal;
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        const auto& e = task.edges[i];
        net.links.push_back({e.u, e.v, e.p, task.unrel.empty() ? 1.0 - e.p : task.unrel[i]});
    }
    return net;
}

// Every block of a plan per draw: the draw's value is the factor times the
// product of the blocks' draws, independent of each other, so unbiased too.
// Residual: the value is the factor times that product plus the plan's shift.
struct PlanDrawer {
    double logFactor = 0.0;
    double shift = 0.0;
    std::vector<BlockDrawer> blocks;

    // The measure side in units of the exact factor (Estimate's scale); the
    // complement as it is.
    Draw operator()(Random& random) {
        double logBlocks = 0.0;
        for (BlockDrawer& b : blocks) {
            const Draw d = b(random);
            logBlocks += d.apart < 0.5 ? std::log1p(-d.apart) : std::log(d.joined);
        }
        if (shift == 0.0) return {std::exp(logBlocks), -std::expm1(logFactor + logBlocks)};
        return {std::exp(logBlocks) + shift / std::exp(logFactor), -std::expm1(logFactor + logBlocks) - shift};
    }
};

// True when some node of a task may fail.
bool NodesFail(const frontier::SweepTask& task) {
    return std::any_of(task.nodeRel.begin(), task.nodeRel.end(), [](double r) { return r < 1.0; });
}

}  // namespace

double NormalQuantile(double confidence) {
    // Acklam's rational approximation of the quantile at (1 + c) / 2, then
    // one step of Halley's method on the error function.
    const double p = 0.5 * (1.0 + confidence);
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01,  -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    double x = 0.0;
    if (p > 1.0 - 0.02425) {
        const double q = std::sqrt(-2.0 * std::log(1.0 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    } else {
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2.0 * M_PI) * std::exp(0.5 * x * x);
    return x - u / (1.0 + 0.5 * x * u);
}

namespace {

// The bounded sweep of one block within options.stratifyMemoryBytes, twice:
// first for the probability it sets aside after each link, then, the same
// sweep again, for draws of those states, as many after each link as fall
// there of options.representatives points spread in proportion to it.
// Empty when the sweep did not finish (time, flag).
struct SweptBlock {
    bool finished = false;
    bool exact = false;
    double value = 0.0;
    std::shared_ptr<Stratified> stratified;
};

// `exactOnly`: the first sweep only, for a block whose set-aside states the
// draws cannot complete (nodes that may fail, the residual measure).
SweptBlock SweepBlock(const frontier::Plan& plan, std::size_t t, const SampleOptions& options,
                      std::optional<Clock::time_point> sweepsUntil, bool exactOnly) {
    const frontier::SweepTask& task = plan.tasks[t];
    auto one = std::make_shared<frontier::Plan>();
    one->measure = plan.measure;
    one->nodeCount = task.nodeCount;
    one->tasks = {task};
    const FrontierPlan swept = one;
    FrontierOptions o;
    o.bounded = true;
    o.foldSetAside = false;
    o.maxMemoryBytes = options.stratifyMemoryBytes;
    o.threads = options.threads;
    o.cancel = options.cancel;
    o.progress = SweepProgressOf(options);
    // Within a time limit the sweeps of all blocks end by sweepsUntil, and
    // the second of a block takes no more than twice its first: the draws
    // need the rest.
    const Clock::time_point start = Clock::now();
    o.deadline = sweepsUntil;
    o.setAsideSeed = options.seed ^ (0xA0761D6478BD642Full * (t + 1));
    std::vector<std::pair<std::size_t, double>> masses;
    o.setAsideCount = [&](std::size_t step, double mass) {
        masses.emplace_back(step, mass);
        return std::size_t{0};
    };
    SweptBlock out;
    const FrontierResult first = SweepPlan(swept, o);
    if (first.stop != StopReason::Finished) return out;
    out.finished = true;
    if (first.exact || masses.empty()) {
        out.exact = true;
        out.value = first.exact ? first.value : first.lower;
        return out;
    }
    if (exactOnly) return out;
    // Where the representatives fall: sorted points on the probability set aside.
    double aside = 0.0;
    for (const auto& m : masses) aside += m.second;
    std::vector<double> points(options.representatives);
    Random random(o.setAsideSeed, std::uint64_t{1} << 63);
    for (double& p : points) p = random.Uniform() * aside;
    std::sort(points.begin(), points.end());
    std::vector<std::size_t> count(masses.size(), 0);
    double sum = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < masses.size(); ++i) {
        sum += masses[i].second;
        for (; at < points.size() && (points[at] <= sum || i + 1 == masses.size()); ++at) ++count[i];
    }
    auto st = std::make_shared<Stratified>();
    st->task = &task;
    st->won = first.lower;
    st->aside = std::max(0.0, first.upper - first.lower);
    st->lost = std::max(0.0, 1.0 - first.upper);
    if (sweepsUntil) o.deadline = std::min(*options.deadline, Clock::now() + 2 * (Clock::now() - start));
    std::size_t layer = 0;
    o.setAsideCount = [&](std::size_t step, double) {
        // The second sweep sets aside what the first did, link by link.
        return layer < masses.size() && masses[layer].first == step ? count[layer++] : std::size_t{0};
    };
    o.onSetAside = [&](const SetAsideDraws& d) {
        for (std::size_t j = 0; j * d.slotCount < d.labels.size(); ++j)
            st->representatives.push_back({d.step,
                                           {d.labels.begin() + static_cast<std::ptrdiff_t>(j * d.slotCount),
                                            d.labels.begin() + static_cast<std::ptrdiff_t>((j + 1) * d.slotCount)},
                                           {d.flags.begin() + static_cast<std::ptrdiff_t>(j * d.slotCount),
                                            d.flags.begin() + static_cast<std::ptrdiff_t>((j + 1) * d.slotCount)}});
    };
    const FrontierResult second = SweepPlan(swept, o);
    if (second.stop != StopReason::Finished || st->representatives.empty()) {
        out.finished = false;
        return out;
    }
    // Each node's first and last link, and the slot it holds while open.
    std::size_t slotCount = 0;
    const std::vector<frontier::Step> steps = frontier::PlanSteps(task, plan.measure, slotCount);
    const std::size_t n = task.nodeCount;
    st->first.assign(n, std::numeric_limits<std::size_t>::max());
    st->last.assign(n, 0);
    st->slot.assign(n, 0);
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        const auto& e = task.edges[i];
        if (st->first[e.u] > i) st->first[e.u] = i, st->slot[e.u] = steps[i].slotA;
        if (st->first[e.v] > i) st->first[e.v] = i, st->slot[e.v] = steps[i].slotB;
        st->last[e.u] = st->last[e.v] = i;
    }
    out.stratified = std::move(st);
    return out;
}

}  // namespace

SampleEstimate EstimateReliability(const frontier::Plan& plan, const SampleOptions& options) {
    PlanDrawer drawer;
    drawer.logFactor = plan.logFactor;
    drawer.shift = plan.shift;
    const bool residual = plan.measure == frontier::SweepMeasure::Residual;
    // The residual plan's blocks are swept with weights for what hangs below
    // them, which draws do not take: the draws take its network whole.
    const bool whole = residual && !plan.tree.blocks.empty();
    const std::vector<frontier::SweepTask> wholeTask = whole ? std::vector{plan.whole} : std::vector<frontier::SweepTask>{};
    const std::vector<frontier::SweepTask>& tasks = whole ? wholeTask : plan.tasks;
    bool permutation = false, plain = false, stratified = false;
    double lower = plan.factor, upper = plan.factor, setAside = 0.0;
    std::uint64_t representatives = 0;
    // Within a time limit the blocks' sweeps take at most a third of it together.
    std::optional<Clock::time_point> sweepsUntil;
    if (options.deadline) {
        const Clock::time_point now = Clock::now();
        sweepsUntil = now + (*options.deadline - now) / 3;
    }
    if (plan.factor != 0.0)
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const frontier::SweepTask& task = tasks[t];
            // Permutation draws order the links' repairs, and the completions
            // of set-aside states read only their joinings: a block whose
            // nodes may fail is drawn plainly, every node's state and every
            // link's, and the residual measure's states are not completed.
            const bool nodesFail = NodesFail(task);
            if (options.stratifyMemoryBytes != 0 && !whole) {
                SweptBlock swept;
                if (!sweepsUntil || Clock::now() < *sweepsUntil)
                    swept = SweepBlock(plan, t, options, sweepsUntil, nodesFail || residual);
                if (swept.exact) {
                    // Swept exactly: a factor like the bridges.
                    drawer.logFactor += std::log(swept.value);
                    lower *= swept.value;
                    upper *= swept.value;
                    continue;
                }
                if (swept.stratified) {
                    BlockDrawer block{sample::DrawNetwork{}};
                    lower *= swept.stratified->won;
                    upper *= swept.stratified->won + swept.stratified->aside;
                    setAside += swept.stratified->aside;
                    representatives = std::min<std::uint64_t>(representatives ? representatives : UINT64_MAX,
                                                              swept.stratified->representatives.size());
                    block.stratified = std::move(swept.stratified);
                    stratified = true;
                    drawer.blocks.push_back(std::move(block));
                    continue;
                }
            }
            sample::DrawNetwork net = DrawNetworkOf(task);
            if (nodesFail) {
                BlockDrawer block{sample::DrawNetwork{}};
                block.TakePlain(std::move(net));
                for (const double r : task.nodeRel) block.nodeQ.push_back(1.0 - r);
                block.residual = residual;
                lower = 0.0;
                plain = true;
                drawer.blocks.push_back(std::move(block));
                continue;
            }
            BlockDrawer block(net);
            if (block.turnip.Settled()) {
                Random none(0, 0);
                const Draw d = block.turnip.Sample(none);
                drawer.logFactor += d.apart < 0.5 ? std::log1p(-d.apart) : std::log(d.joined);
                lower *= d.joined;
                upper *= d.joined;
                continue;
            }
            lower = 0.0;  // a block drawn whole is bounded by nothing better than 0 and 1
            block.plain = task.nodeCount > PermutationNodes;
            if (!block.plain) {
                // A few trial draws: where the closed form of a draw loses its
                // digits and uniformization would cost too much, plain draws
                // are the honest ones.
                sample::Turnip trial = block.turnip;
                for (std::uint64_t i = 0; i < 8 && !block.plain; ++i) {
                    Random random(options.seed ^ 0x5DEECE66Dull, (std::uint64_t{1} << 62) + 8 * t + i);
                    trial.Sample(random);
                    double condition = 1.0;
                    const std::vector<double>& rates = trial.Rates();
                    sample::SumOfExponentialsAtOne(rates, &condition, 0.0);
                    if (condition > 1e10 && !rates.empty() && rates.front() * static_cast<double>(rates.size()) > 4e7)
                        block.plain = true;
                }
            }
            if (block.plain) {
                block.nodeCount = net.nodeCount;
                block.links = std::move(net.links);
                block.terminal = std::move(net.terminal);
            }
            (block.plain ? plain : permutation) = true;
            drawer.blocks.push_back(std::move(block));
        }
    if (plan.factor == 0.0 || drawer.blocks.empty()) {
        // Nothing left to chance: the plan's factor (and shift) is the value.
        const double shift = plan.shift;
        return plan.factor == 0.0 ? ExactEstimate(shift, 1.0 - shift, options)
                                  : ExactEstimate(std::exp(drawer.logFactor) + shift,
                                                  -std::expm1(drawer.logFactor) - shift, options);
    }
    std::string method = permutation && plain ? "permutation+plain" : permutation ? "permutation" : "plain";
    if (stratified) method = permutation || plain ? method + "+stratified" : "stratified";
    SampleEstimate e = Estimate(drawer, options, method, representatives, std::exp(drawer.logFactor));
    // Every draw lies within the blocks' bounds: so do the estimate and its interval.
    e.lower = std::clamp(lower + plan.shift, 0.0, 1.0);
    e.upper = std::clamp(upper + plan.shift, e.lower, 1.0);
    e.setAside = setAside;
    e.estimate = std::clamp(e.estimate, e.lower, e.upper);
    e.low = std::max(e.low, e.lower);
    e.high = std::min(e.high, e.upper);
    if (options.known) KeepWithin(e, options.known->lower, options.known->upper);
    FloorUnseen(e, NormalQuantile(options.confidence));
    return e;
}

namespace {

// The mean pairwise connectivity of one draw of every link.
// Nodes that may fail: every node's state first, a failed node joins nothing
// and counts in no pair (but in the pairs of the whole).
struct PairsDrawer {
    const LinkList* g = nullptr;
    std::vector<double> q;
    std::vector<double> nodeQ;  // each node's chance of failing; empty: every node works
    std::vector<std::uint32_t> up, size;

    std::uint32_t Find(std::uint32_t v) { return sample::FindRoot(up, v); }
    Draw operator()(Random& random) {
        const std::size_t n = g->nodeCount;
        up.resize(n);
        size.assign(n, 1);
        std::iota(up.begin(), up.end(), 0u);
        if (!nodeQ.empty())
            for (std::size_t v = 0; v < n; ++v) size[v] = random.Uniform() <= nodeQ[v] ? 0 : 1;
        for (std::size_t e = 0; e < g->links.size(); ++e) {
            if (random.Uniform() <= q[e]) continue;
            if (!nodeQ.empty() && (size[g->links[e].u] == 0 || size[g->links[e].v] == 0)) continue;
            std::uint32_t a = Find(g->links[e].u), b = Find(g->links[e].v);
            if (a == b) continue;
            if (size[a] > size[b]) std::swap(a, b);
            up[a] = b;
            size[b] += size[a];
        }
        const double total = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
        double joined = 0.0;
        for (std::uint32_t v = 0; v < n; ++v)
            if (up[v] == v) joined += 0.5 * static_cast<double>(size[v]) * static_cast<double>(size[v] - 1);
        return {joined / total, (total - joined) / total};
    }
};

// Throws unless nodeRel is empty or holds one chance per node.
void CheckNodeCount(const std::vector<double>& nodeRel, std::size_t nodes) {
    if (!nodeRel.empty() && nodeRel.size() != nodes)
        throw Error("Node reliabilities: " + std::to_string(nodeRel.size()) + " given for a network of " +
                    std::to_string(nodes) + " nodes");
}

// Each node's chance of failing where some node may fail; empty, for draws
// that leave the nodes alone, where every node works.
std::vector<double> FailChances(const std::vector<double>& nodeRel) {
    std::vector<double> q;
    if (std::any_of(nodeRel.begin(), nodeRel.end(), [](double r) { return r < 1.0; }))
        for (const double r : nodeRel) q.push_back(1.0 - r);
    return q;
}

}  // namespace

SampleEstimate EstimateMeanPairwise(const LinkList& g, const SampleOptions& options, const FrontierPlan& plan,
                                    const std::vector<double>& nodeRel) {
    CheckNodeCount(nodeRel, g.nodeCount);
    if (g.nodeCount < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    std::to_string(g.nodeCount));
    // The bounded moment sweep first, where asked: its bounds are sound, and
    // the estimate and its interval are kept within them.
    double lower = 0.0, upper = 1.0;
    SampleOptions draws = options;
    if (options.known) {
        lower = options.known->lower;
        upper = options.known->upper;
    } else if (plan && options.stratifyMemoryBytes != 0) {
        // Sweeps of growing memory, as the automatic choice grows them: 256 KB
        // first, then sixteen times as much while the next one is likely to
        // end in time (four times near the end), up to the memory bound; the
        // tightest bounds are kept. Within a time limit they take at most half.
        FrontierOptions o;
        o.bounded = true;
        o.threads = options.threads;
        o.cancel = options.cancel;
        o.progress = SweepProgressOf(options);
        const Clock::time_point start = Clock::now();
        const std::optional<Clock::time_point> until =
            options.deadline ? std::optional(start + (*options.deadline - start) / 2) : std::nullopt;
        o.deadline = until;
        // Without a time limit the sweeps stop at stratifyMemoryBytes: the
        // draws are what was asked for, and the sweeps only keep them in bounds.
        const std::size_t bound =
            options.deadline ? std::max(options.boundsMemoryBytes, options.stratifyMemoryBytes) : options.stratifyMemoryBytes;
        o.maxMemoryBytes = std::min<std::size_t>(bound, 256 << 10);
        o.runMemoryBytes = bound;
        for (;;) {
            const Clock::time_point passStart = Clock::now();
            const FrontierResult swept = SweepPlan(plan, o);
            if (swept.exact) return ExactEstimate(swept.value, 1.0 - swept.value, options);
            lower = std::max(lower, swept.lower);
            upper = std::max(lower, std::min(upper, swept.upper));
            if (swept.stop != StopReason::Finished || o.maxMemoryBytes >= bound) break;
            const Clock::duration pass = Clock::now() - passStart;
            std::size_t growth = 16;
            if (until && Clock::now() + 16 * pass > *until) growth = 4;
            if (until && Clock::now() + 4 * pass > *until) break;
            o.maxMemoryBytes = o.maxMemoryBytes > bound / growth ? bound : growth * o.maxMemoryBytes;
        }
    }
    // Bounds already as narrow as asked need only enough draws for an estimate.
    const double smaller = std::min(lower, 1.0 - upper);
    if (options.samples == 0 && smaller > 0.0 && 0.5 * (upper - lower) <= options.relativeError * smaller)
        draws.samples = MinSamples;
    PairsDrawer drawer;
    drawer.g = &g;
    for (const Link& l : g.links) drawer.q.push_back(1.0 - l.p);
    drawer.nodeQ = FailChances(nodeRel);
    SampleEstimate e = Estimate(drawer, draws, lower > 0.0 || upper < 1.0 ? "plain+bounds" : "plain");
    if (lower > 0.0 || upper < 1.0) KeepWithin(e, lower, upper);
    FloorUnseen(e, NormalQuantile(options.confidence));
    return e;
}

namespace {

// Per element (every link, then with nodes that may fail every node), over a
// set of draws: the sum of what it gained the measure, of what it lost it
// (the residual measure's nodes alone lose), the sum of their squares, and
// the draws in which it changed anything. Whole numbers (a 0 or 1, or a
// count of pairs), so their sums do not depend on their order.
struct ElementTally {
    std::vector<std::uint64_t> sum, loss, changed;
    std::vector<unsigned __int128> squares;

    ElementTally Fresh() const {
        ElementTally t;
        t.sum.assign(sum.size(), 0);
        t.loss.assign(sum.size(), 0);
        t.changed.assign(sum.size(), 0);
        t.squares.assign(sum.size(), 0);
        return t;
    }
    void Merge(const ElementTally& o) {
        for (std::size_t i = 0; i < o.sum.size(); ++i) {
            sum[i] += o.sum[i];
            loss[i] += o.loss[i];
            changed[i] += o.changed[i];
            squares[i] += o.squares[i];
        }
    }
    void Add(std::size_t i, std::int64_t change) {
        if (change == 0) return;
        const auto size = static_cast<std::uint64_t>(change > 0 ? change : -change);
        (change > 0 ? sum : loss)[i] += size;
        squares[i] += static_cast<unsigned __int128>(size) * size;
        ++changed[i];
    }
};

// The pairs among s nodes.
constexpr std::uint64_t PairsAmong(std::uint64_t s) { return s * (s - 1) / 2; }

// One plain draw of every node and link, and what each one's state changes
// in it, which does not depend on that state: for the reliability measures
// the measure with it working less with it failed (1 or 0, and for the
// residual measure's nodes -1 too); for the mean pairwise measure the pairs
// joined with it and apart without it. A working link changes something only
// as a bridge of the working links, a failed one only between two
// components, and a link at a failed node nothing. A working node changes
// what its component falls into without it (the articulation points of the
// search), a failed one what the components it would join make together.
struct CriticalDrawer {
    const LinkList* g = nullptr;
    std::vector<double> q;
    std::vector<double> nodeQ;   // each node's chance of failing; empty: every node works
    std::vector<char> terminal;  // empty: every node
    bool pairs = false;
    // The working nodes, at least one, are the ones to join: a failed node
    // is then no terminal missing.
    bool residual = false;
    bool nodes = false;  // every node's change is counted too (after the links')
    std::size_t terminals = 0;
    // Per draw: the working links at each node, and the search's records.
    std::vector<char> works, down;
    std::vector<std::uint32_t> start, fill, at, order, low, parentLink, root, stack, seen;
    std::vector<std::uint64_t> size, held;
    // Per working node, the pieces its component falls into without it that
    // hang below it: their nodes, pairs and terminals, how many, and how many
    // hold a terminal.
    std::vector<std::uint64_t> cutSize, cutPairs, cutHeld, cutPieces, cutHeldPieces;

    bool Needed(std::uint32_t v) const { return residual || terminal.empty() || terminal[v]; }
    std::uint32_t Other(std::uint32_t e, std::uint32_t v) const {
        return g->links[e].u == v ? g->links[e].v : g->links[e].u;
    }

    Draw operator()(Random& random, ElementTally& tally) {
        constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
        const std::size_t n = g->nodeCount, m = g->links.size();
        // Every node's state first, where some may fail, then every link's.
        down.assign(n, 0);
        for (std::size_t v = 0; v < nodeQ.size(); ++v) down[v] = random.Uniform() <= nodeQ[v];
        works.resize(m);
        start.assign(n + 1, 0);
        for (std::size_t e = 0; e < m; ++e) {
            works[e] = random.Uniform() > q[e];
            if (works[e]) ++start[g->links[e].u + 1], ++start[g->links[e].v + 1];
        }
        for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
        at.resize(start[n]);
        fill.assign(start.begin(), start.end() - 1);
        for (std::size_t e = 0; e < m; ++e)
            if (works[e]) at[fill[g->links[e].u]++] = at[fill[g->links[e].v]++] = static_cast<std::uint32_t>(e);
        // Depth-first search of the working links between working nodes:
        // discovery order, low points, each node's link to its parent,
        // subtree sizes and terminals.
        order.assign(n, None);
        low.assign(n, 0);
        parentLink.assign(n, None);
        root.assign(n, 0);
        size.assign(n, 1);
        held.assign(n, 0);
        std::vector<std::uint32_t>& next = fill;  // each node's next link to look at
        for (std::size_t v = 0; v < n; ++v) next[v] = start[v];
        std::uint32_t clock = 0;
        std::size_t withTerminals = 0, components = 0, working = 0, neededDown = 0;
        for (std::uint32_t r = 0; r < n; ++r) {
            if (down[r]) {
                neededDown += !residual && Needed(r);
                continue;
            }
            ++working;
            if (order[r] != None) continue;
            order[r] = low[r] = clock++;
            root[r] = r;
            stack.assign(1, r);
            while (!stack.empty()) {
                const std::uint32_t v = stack.back();
                if (next[v] < start[v + 1]) {
                    const std::uint32_t e = at[next[v]++];
                    if (e == parentLink[v]) continue;
                    const std::uint32_t w = Other(e, v);
                    if (down[w]) continue;
                    if (order[w] == None) {
                        order[w] = low[w] = clock++;
                        parentLink[w] = e;
                        root[w] = r;
                        stack.push_back(w);
                    } else {
                        low[v] = std::min(low[v], order[w]);
                    }
                    continue;
                }
                stack.pop_back();
                held[v] += Needed(v) ? 1 : 0;
                if (!stack.empty()) {
                    const std::uint32_t u = stack.back();
                    low[u] = std::min(low[u], low[v]);
                    size[u] += size[v];
                    held[u] += held[v];
                }
            }
            ++components;
            withTerminals += held[r] != 0;
        }
        // The terminals to join (residual: every working node), and whether
        // the draw joins them.
        const std::uint64_t want = residual ? working : terminals;
        const bool joined = neededDown == 0 && withTerminals <= 1 && (!residual || working != 0);
        for (std::size_t e = 0; e < m; ++e) {
            const std::uint32_t u = g->links[e].u, v = g->links[e].v;
            if (down[u] || down[v]) continue;
            std::uint64_t change = 0;
            if (works[e]) {
                // A bridge: its lower end's subtree is cut off without it.
                const std::uint32_t child = parentLink[v] == e ? v : parentLink[u] == e ? u : None;
                if (child != None && low[child] > order[child == v ? u : v]) {
                    const std::uint64_t whole = size[root[child]];
                    if (pairs) change = size[child] * (whole - size[child]);
                    else change = neededDown == 0 && withTerminals == 1 && held[child] != 0 && held[child] != want;
                }
            } else if (root[u] != root[v]) {
                if (pairs) change = size[root[u]] * size[root[v]];
                else change = neededDown == 0 && withTerminals == 2 && held[root[u]] != 0 && held[root[v]] != 0;
            }
            tally.Add(e, static_cast<std::int64_t>(change));
        }
        if (nodes) CountNodes(tally, joined, withTerminals, components, working, neededDown);
        if (!pairs) return joined ? Draw{1.0, 0.0} : Draw{0.0, 1.0};
        const double total = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
        double pairsJoined = 0.0;
        for (std::uint32_t v = 0; v < n; ++v)
            if (!down[v] && root[v] == v) pairsJoined += static_cast<double>(PairsAmong(size[v]));
        return {pairsJoined / total, (total - pairsJoined) / total};
    }

    // What each node's state changes in the draw just searched.
    void CountNodes(ElementTally& tally, bool joined, std::size_t withTerminals, std::size_t components,
                    std::size_t working, std::size_t neededDown) {
        constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
        const std::size_t n = g->nodeCount, m = g->links.size();
        // A child's subtree that reaches no higher than its parent is a piece
        // of its own without the parent; the other children stay with what
        // is above it (a root has nothing above it).
        for (auto* c : {&cutSize, &cutPairs, &cutHeld, &cutPieces, &cutHeldPieces}) c->assign(n, 0);
        for (std::uint32_t w = 0; w < n; ++w) {
            if (parentLink[w] == None) continue;
            const std::uint32_t p = Other(parentLink[w], w);
            if (low[w] < order[p]) continue;
            cutSize[p] += size[w];
            cutPairs[p] += PairsAmong(size[w]);
            cutHeld[p] += held[w];
            ++cutPieces[p];
            cutHeldPieces[p] += held[w] != 0;
        }
        seen.assign(n, None);
        for (std::uint32_t v = 0; v < n; ++v) {
            const bool needed = Needed(v);
            std::int64_t change = 0;
            if (!down[v]) {
                // Without it: its pieces, and the rest of its component.
                const std::uint32_t r = root[v];
                const std::uint64_t rest = size[r] - 1 - cutSize[v];
                const std::uint64_t restHeld = held[r] - (needed ? 1 : 0) - cutHeld[v];
                const std::uint64_t pieces = cutPieces[v] + (rest != 0);
                const std::uint64_t heldPieces = cutHeldPieces[v] + (restHeld != 0);
                if (pairs) {
                    change = static_cast<std::int64_t>(PairsAmong(size[r]) - cutPairs[v] - PairsAmong(rest));
                } else if (residual) {
                    change = int{components == 1} - int{working >= 2 && components - 1 + pieces == 1};
                } else if (needed) {
                    change = joined;  // failed, a terminal is missing
                } else {
                    change = int{joined} - int{neededDown == 0 && withTerminals - (held[r] != 0) + heldPieces <= 1};
                }
            } else {
                // Working, it would join the components at its working links.
                std::uint64_t meets = 0, heldMet = 0, nodesMet = 0, pairsMet = 0;
                for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
                    const std::uint32_t w = Other(at[i], v);
                    if (down[w] || seen[root[w]] == v) continue;
                    const std::uint32_t r = root[w];
                    seen[r] = v;
                    ++meets;
                    heldMet += held[r] != 0;
                    nodesMet += size[r];
                    pairsMet += PairsAmong(size[r]);
                }
                if (pairs) {
                    change = static_cast<std::int64_t>(PairsAmong(1 + nodesMet) - pairsMet);
                } else if (residual) {
                    change = int{meets == components} - int{working != 0 && components == 1};
                } else if (needed) {
                    change = neededDown == 1 && withTerminals - heldMet + 1 <= 1;
                } else {
                    change = int{neededDown == 0 && withTerminals - heldMet + (heldMet != 0) <= 1} - int{joined};
                }
            }
            tally.Add(m + v, change);
        }
    }
};

// Wilson's score interval for the mean of a quantity within [0, 1] from n
// draws with mean `mean`: its variance is at most mean (1 - mean), and the
// interval stays honest when the quantity was seen rarely or never.
std::pair<double, double> WilsonInterval(double mean, double n, double z) {
    const double z2 = z * z;
    const double centre = (mean + z2 / (2.0 * n)) / (1.0 + z2 / n);
    const double half = z / (1.0 + z2 / n) * std::sqrt(std::max(0.0, mean * (1.0 - mean)) / n + z2 / (4.0 * n * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

}  // namespace

ImportanceEstimates EstimateImportance(const LinkList& g, frontier::SweepMeasure measure,
                                       const std::vector<char>& terminal, const std::vector<double>& nodeRel,
                                       const SampleOptions& options) {
    const bool pairs = measure == frontier::SweepMeasure::Pairwise;
    if (pairs && g.nodeCount < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    std::to_string(g.nodeCount));
    CheckNodeCount(nodeRel, g.nodeCount);
    CriticalDrawer drawer;
    drawer.g = &g;
    drawer.pairs = pairs;
    drawer.residual = measure == frontier::SweepMeasure::Residual;
    if (measure == frontier::SweepMeasure::KTerminal) drawer.terminal = terminal;
    drawer.terminals = drawer.terminal.empty()
                           ? g.nodeCount
                           : static_cast<std::size_t>(std::count(drawer.terminal.begin(), drawer.terminal.end(), 1));
    for (const Link& l : g.links) drawer.q.push_back(1.0 - l.p);
    drawer.nodes = !nodeRel.empty();
    drawer.nodeQ = FailChances(nodeRel);
    const std::size_t m = g.links.size(), nodes = nodeRel.size();
    ElementTally tally;
    tally.sum.assign(m + nodes, 0);
    tally = tally.Fresh();
    ImportanceEstimates out;
    out.measure = Estimate(drawer, options, "plain", 0, 1.0, &tally);
    const double n = static_cast<double>(out.measure.samples);
    const double z = NormalQuantile(options.confidence);
    // The gains and the losses of a residual node, each at half the error allowed.
    const double zHalf = NormalQuantile(0.5 * (1.0 + options.confidence));
    // Pairs: in units of every pair; a link changes at most a quarter of n^2,
    // a node every pair (the centre of a star).
    const double total = pairs ? 0.5 * static_cast<double>(g.nodeCount) * static_cast<double>(g.nodeCount - 1) : 1.0;
    const double linkMost = pairs ? std::floor(0.25 * static_cast<double>(g.nodeCount) * static_cast<double>(g.nodeCount)) : 1.0;
    // Element i's mean change and its interval, in units of every pair.
    const auto estimate = [&](std::size_t i, double most, bool signedChange, double& mean, double& low, double& high) {
        const long double gain = static_cast<long double>(tally.sum[i]), lose = static_cast<long double>(tally.loss[i]);
        const double sum = static_cast<double>(gain - lose);
        mean = sum / n / total;
        if (signedChange) {
            const auto [gainLow, gainHigh] = WilsonInterval(static_cast<double>(gain / n), n, zHalf);
            const auto [loseLow, loseHigh] = WilsonInterval(static_cast<double>(lose / n), n, zHalf);
            low = gainLow - loseHigh;
            high = gainHigh - loseLow;
            return;
        }
        // A count seen often enough: the normal interval of its own variance;
        // else the bounded quantity's score interval, as for a 0 or 1.
        const double perDraw = sum / n;
        if (pairs && tally.changed[i] >= 10 && n >= 2.0) {
            const long double spread = static_cast<long double>(tally.squares[i]) - gain * gain / n;
            const double variance = std::max(0.0, static_cast<double>(spread / (n - 1.0)));
            const double half = z * std::sqrt(variance / n);
            low = std::max(0.0, perDraw - half) / total;
            high = std::min(most, perDraw + half) / total;
        } else {
            const auto [lo, hi] = WilsonInterval(perDraw / most, n, z);
            low = lo * most / total;
            high = hi * most / total;
        }
    };
    out.birnbaum.assign(m, 0.0);
    out.low.assign(m, 0.0);
    out.high.assign(m, 1.0);
    out.nodeBirnbaum.assign(nodes, 0.0);
    out.nodeLow.assign(nodes, drawer.residual ? -1.0 : 0.0);
    out.nodeHigh.assign(nodes, 1.0);
    if (n < 1.0) return out;
    for (std::size_t e = 0; e < m; ++e) estimate(e, linkMost, false, out.birnbaum[e], out.low[e], out.high[e]);
    for (std::size_t v = 0; v < nodes; ++v)
        estimate(m + v, pairs ? total : 1.0, drawer.residual, out.nodeBirnbaum[v], out.nodeLow[v], out.nodeHigh[v]);
    return out;
}

}  // namespace attainex
