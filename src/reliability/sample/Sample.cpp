#include "reliability/sample/Sample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "model/Errors.h"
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
SampleEstimate EstimateOf(const Moments& m, double z) {
    SampleEstimate e;
    e.samples = m.n;
    e.estimate = std::clamp(m.meanX, 0.0, 1.0);
    e.complement = std::clamp(m.meanY, 0.0, 1.0);
    if (m.n >= 2) {
        const double m2 = e.estimate <= e.complement ? m.m2X : m.m2Y;
        e.halfWidth = z * std::sqrt(std::max(0.0, m2) / static_cast<double>(m.n - 1) / static_cast<double>(m.n));
    } else {
        e.halfWidth = 1.0;
    }
    e.low = std::max(0.0, e.estimate - e.halfWidth);
    e.high = std::min(1.0, e.estimate + e.halfWidth);
    const double smaller = std::min(e.estimate, e.complement);
    e.relativeHalfWidth = smaller > 0.0 ? e.halfWidth / smaller : std::numeric_limits<double>::infinity();
    return e;
}

// Makes the draws, chunk by chunk over the threads, until the count, the
// target or a stop. `Drawer` is copied into each thread: its call operator
// makes draw i from Random(seed, i).
template <class Drawer>
SampleEstimate Estimate(const Drawer& drawer, const SampleOptions& options, std::string method) {
    if (!(options.confidence > 0.0 && options.confidence < 1.0))
        throw Error("The confidence must lie between 0 and 1, not " + std::to_string(options.confidence));
    const double z = NormalQuantile(options.confidence);
    const std::uint64_t chunks = options.samples != 0 ? (options.samples + ChunkDraws - 1) / ChunkDraws
                                                      : std::numeric_limits<std::uint64_t>::max() / ChunkDraws;
    std::mutex mutex;
    std::vector<Moments> done;          // chunk results, by chunk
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
            const std::uint64_t first = c * ChunkDraws;
            const std::uint64_t last = options.samples != 0 ? std::min(first + ChunkDraws, options.samples)
                                                            : first + ChunkDraws;
            for (std::uint64_t i = first; i < last; ++i) {
                Random random(options.seed, i);
                sums.Add(mine(random));
            }
            std::lock_guard lock(mutex);
            if (done.size() <= c) {
                done.resize(c + 1);
                ready.resize(c + 1, 0);
            }
            done[c] = sums;
            ready[c] = 1;
            while (!enough && next < ready.size() && ready[next]) {
                prefix.Merge(done[next++]);
                if (next == chunks) enough = true;
                else if (options.samples == 0 && prefix.n >= MinSamples &&
                         EstimateOf(prefix, z).relativeHalfWidth <= options.relativeError)
                    enough = true;
            }
            if (w == 0 && options.progress && Clock::now() - lastReport >= std::chrono::milliseconds(200)) {
                lastReport = Clock::now();
                const SampleEstimate e = EstimateOf(prefix, z);
                options.progress({e.samples, e.estimate, e.low, e.high});
            }
        }
    });
    SampleEstimate e = EstimateOf(prefix, z);
    e.confidence = options.confidence;
    e.stop = enough ? StopReason::Finished : stop;
    e.method = std::move(method);
    return e;
}

// One block of a plan, drawn by permutations or plainly.
struct BlockDrawer {
    explicit BlockDrawer(const sample::DrawNetwork& net) : turnip(net) {}

    sample::Turnip turnip;
    bool plain = false;
    // Plain draws: the links with their unreliabilities, the terminals.
    std::size_t nodeCount = 0;
    std::vector<sample::DrawLink> links;
    std::vector<char> terminal;
    std::vector<std::uint32_t> up;

    std::uint32_t Find(std::uint32_t v) {
        while (up[v] != v) v = up[v] = up[up[v]];
        return v;
    }
    Draw operator()(Random& random) {
        if (!plain) return turnip.Sample(random);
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
struct PlanDrawer {
    double logFactor = 0.0;
    std::vector<BlockDrawer> blocks;

    Draw operator()(Random& random) {
        double logJoined = logFactor;
        for (BlockDrawer& b : blocks) {
            const Draw d = b(random);
            logJoined += d.apart < 0.5 ? std::log1p(-d.apart) : std::log(d.joined);
        }
        return {std::exp(logJoined), -std::expm1(logJoined)};
    }
};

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

SampleEstimate EstimateReliability(const frontier::Plan& plan, const SampleOptions& options) {
    PlanDrawer drawer;
    drawer.logFactor = plan.logFactor;
    bool permutation = false, plain = false;
    if (plan.factor != 0.0)
        for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
            const frontier::SweepTask& task = plan.tasks[t];
            sample::DrawNetwork net = DrawNetworkOf(task);
            BlockDrawer block(net);
            if (block.turnip.Settled()) {
                Random none(0, 0);
                const Draw d = block.turnip.Sample(none);
                drawer.logFactor += d.apart < 0.5 ? std::log1p(-d.apart) : std::log(d.joined);
                continue;
            }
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
        // Nothing left to chance: the plan's factor is the value.
        SampleEstimate e;
        e.exact = true;
        e.estimate = e.low = e.high = plan.factor == 0.0 ? 0.0 : std::exp(drawer.logFactor);
        e.complement = plan.factor == 0.0 ? 1.0 : -std::expm1(drawer.logFactor);
        e.confidence = options.confidence;
        e.method = "exact";
        return e;
    }
    return Estimate(drawer, options, permutation && plain ? "permutation+plain" : permutation ? "permutation" : "plain");
}

namespace {

// The mean pairwise connectivity of one draw of every link.
struct PairsDrawer {
    const LinkList* g = nullptr;
    std::vector<double> q;
    std::vector<std::uint32_t> up, size;

    std::uint32_t Find(std::uint32_t v) {
        while (up[v] != v) v = up[v] = up[up[v]];
        return v;
    }
    Draw operator()(Random& random) {
        const std::size_t n = g->nodeCount;
        up.resize(n);
        size.assign(n, 1);
        std::iota(up.begin(), up.end(), 0u);
        for (std::size_t e = 0; e < g->links.size(); ++e) {
            if (random.Uniform() <= q[e]) continue;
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

}  // namespace

SampleEstimate EstimateMeanPairwise(const LinkList& g, const SampleOptions& options) {
    if (g.nodeCount < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    std::to_string(g.nodeCount));
    PairsDrawer drawer;
    drawer.g = &g;
    for (const Link& l : g.links) drawer.q.push_back(1.0 - l.p);
    return Estimate(drawer, options, "plain");
}

}  // namespace attainex
