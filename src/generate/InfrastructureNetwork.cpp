#include "generate/InfrastructureNetwork.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

constexpr std::size_t MaxLinks = MaxArcs / 2;
constexpr std::int64_t Side = std::int64_t{1} << 20;  // hub coordinates are 0..Side-1
constexpr std::size_t Nearest = 8;                    // candidate links per hub
constexpr std::size_t MinHubs = 6;                    // per region; 6 hubs hold 2.25 * 6 links
// Hubs per loop at the usual hub degree of 3.5: a mesh of K hubs and degree h
// has K * (h/2 - 1) + 1 loops. A core too small for that gets fewer hubs and
// a higher degree, up to MaxHubDegree.
constexpr double MaxHubDegree = 4.5;

// A uniform draw from 0..r-1 by rejection, the same with every standard library.
std::uint64_t Below(std::mt19937_64& rng, std::uint64_t r) {
    assert(r > 0);
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % r;
    std::uint64_t x;
    do x = rng();
    while (x >= limit);
    return x % r;
}

// A uniform real in [0, 1) from the top 53 bits of one draw.
double Unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

// True with probability q (0 <= q <= 1); q * 2^53 is exact, so the test is an
// integer comparison.
bool Chance(std::mt19937_64& rng, double q) {
    return (rng() >> 11) < static_cast<std::uint64_t>(q * 0x1p53);
}

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

std::int64_t Distance2(const Point& a, const Point& b) {
    const std::int64_t dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A candidate link between hubs a < b of one region, ordered by length and
// then by ends: a total order, so sorting gives one result everywhere.
struct Candidate {
    std::int64_t length2 = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool operator<(const Candidate& o) const {
        return std::tie(length2, a, b) < std::tie(o.length2, o.a, o.b);
    }
    bool operator==(const Candidate&) const = default;
};

struct Span {
    std::uint32_t a = 0;  // nodes from 0
    std::uint32_t b = 0;
};

std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    return a < b ? std::uint64_t{a} << 32 | b : std::uint64_t{b} << 32 | a;
}

struct UnionFind {
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    std::uint32_t Find(std::uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    }
    bool Join(std::uint32_t a, std::uint32_t b) {
        a = Find(a), b = Find(b);
        if (a == b) return false;
        parent[std::max(a, b)] = std::min(a, b);
        return true;
    }
    std::vector<std::uint32_t> parent;
};

// Each hub's nearest hubs (up to Nearest, by length then number), found by a
// sweep outwards from the hub in x order; every hub pair once, sorted.
std::vector<Candidate> NearestCandidates(const std::vector<Point>& hubs) {
    const std::size_t k = hubs.size();
    std::vector<Candidate> out;
    if (k <= Nearest + 1) {
        for (std::uint32_t a = 0; a < k; ++a)
            for (std::uint32_t b = a + 1; b < k; ++b) out.push_back({Distance2(hubs[a], hubs[b]), a, b});
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::uint32_t> byX(k);
    std::iota(byX.begin(), byX.end(), 0u);
    std::sort(byX.begin(), byX.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(hubs[a].x, a) < std::tie(hubs[b].x, b);
    });
    std::vector<std::pair<std::int64_t, std::uint32_t>> best;  // a max-heap of (length2, hub)
    for (std::size_t at = 0; at < k; ++at) {
        const std::uint32_t v = byX[at];
        best.clear();
        const auto offer = [&](std::uint32_t w) {
            const std::pair<std::int64_t, std::uint32_t> c{Distance2(hubs[v], hubs[w]), w};
            if (best.size() < Nearest) {
                best.push_back(c);
                std::push_heap(best.begin(), best.end());
            } else if (c < best.front()) {
                std::pop_heap(best.begin(), best.end());
                best.back() = c;
                std::push_heap(best.begin(), best.end());
            }
        };
        // A side is done once its x gap alone passes the worst kept length:
        // an equal gap may still tie on length and win on number.
        const auto beyond = [&](std::uint32_t w) {
            const std::int64_t dx = hubs[w].x - hubs[v].x;
            return best.size() == Nearest && dx * dx > best.front().first;
        };
        for (std::size_t j = at; j-- > 0 && !beyond(byX[j]);) offer(byX[j]);
        for (std::size_t j = at + 1; j < k && !beyond(byX[j]); ++j) offer(byX[j]);
        for (const auto& [length2, w] : best) out.push_back({length2, std::min(v, w), std::max(v, w)});
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The links of one region of hubs.size() hubs (numbered from 0), exactly
// `linkCount` of them (hubs - 1 <= linkCount <= 2.25 * hubs): the spanning
// tree of the candidates, a second link for every hub left with one, then the
// shortest candidates left under a rising degree cap.
std::vector<Span> MeshRegion(const std::vector<Point>& hubs, std::size_t linkCount) {
    const std::size_t k = hubs.size();
    const std::vector<Candidate> candidates = NearestCandidates(hubs);
    std::vector<Span> links;
    std::unordered_set<std::uint64_t> placed;
    std::vector<std::size_t> degree(k, 0);
    const auto add = [&](std::uint32_t a, std::uint32_t b) {
        links.push_back({a, b});
        placed.insert(PairKey(a, b));
        ++degree[a], ++degree[b];
    };
    UnionFind parts(k);
    std::size_t partCount = k;
    for (const Candidate& c : candidates)
        if (parts.Join(c.a, c.b)) add(c.a, c.b), --partCount;
    // The nearest-neighbour links rarely leave a cluster apart; join it by the
    // shortest link from the part of hub 0 to any hub outside it.
    while (partCount > 1) {
        Candidate shortest{INT64_MAX, 0, 0};
        for (std::uint32_t a = 0; a < k; ++a) {
            if (parts.Find(a) != 0) continue;
            for (std::uint32_t b = 0; b < k; ++b)
                if (parts.Find(b) != 0)
                    shortest = std::min(shortest, Candidate{Distance2(hubs[a], hubs[b]), std::min(a, b),
                                                            std::max(a, b)});
        }
        parts.Join(shortest.a, shortest.b);
        add(shortest.a, shortest.b);
        --partCount;
    }
    // Hubs are stations where lines meet: one with a single line gets its
    // shortest other candidate, so the mesh itself has no pendant hubs.
    std::vector<std::vector<std::uint32_t>> nearestOf(k);
    for (const Candidate& c : candidates) nearestOf[c.a].push_back(c.b), nearestOf[c.b].push_back(c.a);
    for (std::uint32_t v = 0; v < k && links.size() < linkCount; ++v) {
        if (degree[v] != 1) continue;
        for (const std::uint32_t w : nearestOf[v])
            if (!placed.count(PairKey(v, w))) {
                add(v, w);
                break;
            }
    }
    // The rest shortest first, but in passes under a rising cap on the degree:
    // without the cap the short links pile up into triangles within clusters
    // and the mesh stays thin between them, unlike a grid that spreads its
    // lines over its area.
    for (std::size_t cap = 3; links.size() < linkCount; ++cap)
        for (std::size_t at = 0; at < candidates.size() && links.size() < linkCount; ++at) {
            const Candidate& c = candidates[at];
            if (degree[c.a] < cap && degree[c.b] < cap && !placed.count(PairKey(c.a, c.b))) add(c.a, c.b);
        }
    assert(links.size() == linkCount);
    return links;
}

// `total` split into `parts` near-equal shares, the larger ones first.
std::size_t Share(std::size_t total, std::size_t parts, std::size_t index) {
    return total / parts + (index < total % parts ? 1 : 0);
}

[[noreturn]] void Refuse(const std::string& message) {
    throw Error("Infrastructure network: " + message);
}

bool Within(double value, double lo, double hi) { return value >= lo && value <= hi; }  // false for NaN

}  // namespace

Graph GenerateInfrastructure(const InfrastructureShape& shape, std::uint64_t seed) {
    const std::size_t n = shape.nodes;
    if (n > MaxNodes)
        throw Error("Infrastructure network: " + std::to_string(n) + " nodes asked; a network holds at most " +
                        std::to_string(MaxNodes) + " nodes",
                    ErrorInfo{ErrorKind::OutOfRange, Where{Field::NodeCount}, std::to_string(n), 0, MaxNodes});
    if (Within(shape.meanDegree, 2.0, 6.0)) {
        const auto m = static_cast<std::size_t>(std::llround(shape.meanDegree * static_cast<double>(n) / 2.0));
        if (m > MaxLinks)
            throw Error("Infrastructure network: " + std::to_string(n) + " nodes of mean degree " +
                            FormatExact(shape.meanDegree) + " make " + std::to_string(m) +
                            " links; a network holds at most " + std::to_string(MaxLinks) + " links",
                        ErrorInfo{ErrorKind::TooManyEdges, {}, {}, m, MaxLinks});
    }
    return ToGraph(GenerateInfrastructureList(shape, seed));
}

LinkList GenerateInfrastructureList(const InfrastructureShape& shape, std::uint64_t seed) {
    const std::size_t n = shape.nodes;
    if (n > MaxListNodes)
        throw Error("Infrastructure network: " + std::to_string(n) + " nodes asked; a link list holds at most " +
                        std::to_string(MaxListNodes) + " nodes",
                    ErrorInfo{ErrorKind::OutOfRange, Where{Field::NodeCount}, std::to_string(n), 0, MaxListNodes});
    if (!Within(shape.meanDegree, 2.0, 6.0))
        Refuse("the mean degree " + FormatExact(shape.meanDegree) + " is outside 2..6");
    if (!Within(shape.coreShare, 0.0, 1.0) || shape.coreShare == 0.0)
        Refuse("the core share " + FormatExact(shape.coreShare) + " is outside (0, 1]");
    if (!Within(shape.reliabilityLow, 0.0, 1.0) || !Within(shape.reliabilityHigh, shape.reliabilityLow, 1.0))
        Refuse("the link reliabilities " + FormatExact(shape.reliabilityLow) + ".." +
               FormatExact(shape.reliabilityHigh) + " are not a range within 0..1");
    if (shape.regionLoops < 5) Refuse("a region needs at least 5 loops; " + std::to_string(shape.regionLoops) + " asked");
    if (!(shape.meanChain >= 1.0))
        Refuse("the mean chain length " + FormatExact(shape.meanChain) + " is below 1");
    if (!Within(shape.branchShare, 0.0, 1.0))
        Refuse("the branch share " + FormatExact(shape.branchShare) + " is outside 0..1");

    const auto m = static_cast<std::size_t>(std::llround(shape.meanDegree * static_cast<double>(n) / 2.0));
    assert(m >= n);  // a mean degree of 2 or more leaves at least one loop
    const std::size_t loops = m - n + 1;
    const auto core = static_cast<std::size_t>(std::llround(shape.coreShare * static_cast<double>(n)));
    const std::size_t regions = std::max<std::size_t>(1, (loops + shape.regionLoops / 2) / shape.regionLoops);
    // Hubs at degree 3.5: K = loops / 0.75, the rest of the core series stations.
    const std::size_t hubs = std::min(core, (4 * loops + 1) / 3);
    for (std::size_t r = 0; r < regions; ++r) {
        const std::size_t k = Share(hubs, regions, r), l = Share(loops, regions, r);
        if (k < MinHubs || static_cast<double>(k + l - 1) > MaxHubDegree / 2 * static_cast<double>(k))
            Refuse("a core of " + std::to_string(core) + " nodes cannot hold " + std::to_string(loops) +
                   " loops (" + std::to_string(regions) + " region(s), each of at least " + std::to_string(MinHubs) +
                   " hubs, hub degree at most " + FormatExact(MaxHubDegree) +
                   "); raise the core share or lower the mean degree");
    }

    std::mt19937_64 rng(seed);
    std::vector<Span> links;  // nodes from 0: hubs, then series stations, then the periphery
    links.reserve(m);
    // Regions: hubs 0..hubs-1, region by region, each in its own unit square.
    // The tie lines between regions are bridges, so each region's loops are
    // its mesh's own: l - 1 links more than a spanning tree of its k hubs.
    std::vector<Point> place(hubs);
    std::vector<Span> lines;  // the mesh links, which the series stations subdivide
    std::vector<std::uint32_t> regionStart(regions + 1, 0);
    for (std::size_t r = 0; r < regions; ++r) {
        const std::size_t k = Share(hubs, regions, r), l = Share(loops, regions, r);
        const std::uint32_t first = regionStart[r];
        regionStart[r + 1] = first + static_cast<std::uint32_t>(k);
        std::vector<Point> at(k);
        for (Point& p : at) {
            p.x = static_cast<std::int64_t>(Below(rng, Side));
            p.y = static_cast<std::int64_t>(Below(rng, Side));
        }
        std::copy(at.begin(), at.end(), place.begin() + first);
        for (const Span& e : MeshRegion(at, k + l - 1)) lines.push_back({first + e.a, first + e.b});
        if (r > 0) {
            const std::size_t earlier = Below(rng, r);
            const std::uint32_t from =
                regionStart[earlier] + static_cast<std::uint32_t>(Below(rng, regionStart[earlier + 1] -
                                                                                 regionStart[earlier]));
            links.push_back({from, first + static_cast<std::uint32_t>(Below(rng, k))});
        }
    }

    // Series stations: each picks a line with odds in proportion to its
    // length (whole coordinate units: sqrt is correctly rounded everywhere,
    // so the integer is too), and a line with t stations becomes a run of t + 1.
    std::vector<std::uint64_t> reach(lines.size());  // running sums of the lengths
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto d2 = static_cast<double>(Distance2(place[lines[i].a], place[lines[i].b]));
        total += static_cast<std::uint64_t>(std::sqrt(d2)) + 1;
        reach[i] = total;
    }
    std::vector<std::size_t> stations(lines.size(), 0);
    for (std::size_t s = hubs; s < core; ++s)
        ++stations[static_cast<std::size_t>(std::upper_bound(reach.begin(), reach.end(), Below(rng, total)) -
                                            reach.begin())];
    auto next = static_cast<std::uint32_t>(hubs);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::uint32_t from = lines[i].a;
        for (std::size_t t = 0; t < stations[i]; ++t, ++next) {
            links.push_back({from, next});
            from = next;
        }
        links.push_back({from, lines[i].b});
    }
    assert(next == core);

    // Periphery: chains of 1, 2, ... nodes with odds 1/c, (1 - 1/c)/c, ...
    // (mean c), one Bernoulli draw per further node, hung off a random core
    // node or, for a branch, off a random node of an earlier chain.
    const double longer = 1.0 - 1.0 / shape.meanChain;
    while (next < n) {
        std::uint32_t from;
        if (next > core && Chance(rng, shape.branchShare))
            from = static_cast<std::uint32_t>(core + Below(rng, next - core));
        else
            from = static_cast<std::uint32_t>(Below(rng, core));
        do {
            links.push_back({from, next});
            from = next++;
        } while (next < n && Chance(rng, longer));
    }
    assert(links.size() == m);

    // Shuffled node numbers: no part of the model shows in the numbering.
    std::vector<std::uint32_t> number(n);
    std::iota(number.begin(), number.end(), std::uint32_t{0});
    for (std::size_t i = n; i > 1; --i) std::swap(number[i - 1], number[Below(rng, i)]);
    LinkList out;
    out.nodeCount = n;
    out.links.resize(m);
    for (std::size_t e = 0; e < m; ++e) {
        Link& l = out.links[e];
        l.u = number[links[e].a];
        l.v = number[links[e].b];
        l.p = shape.reliabilityLow;
        // One rounding (an exact fused multiply-add), so no compiler's
        // contraction choice can change the last bit.
        if (shape.reliabilityHigh > shape.reliabilityLow)
            l.p = std::min(shape.reliabilityHigh,
                           std::fma(shape.reliabilityHigh - shape.reliabilityLow, Unit(rng), shape.reliabilityLow));
    }
    return out;
}

}  // namespace attainex
