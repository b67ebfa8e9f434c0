#include "generate/GenerateKGraphUnit.h"

#include <chrono>
#include <random>
#include <string>
#include <unordered_set>

#include "model/Errors.h"
#include "model/GraphWork.h"

namespace attainex {
namespace {

// A uniform draw from 0..r-1 by rejection, so that a seed gives the same
// network with every standard library.
std::uint32_t Below(std::mt19937_64& rng, std::uint32_t r) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % r;
    std::uint64_t x;
    do x = rng();
    while (x >= limit);
    return static_cast<std::uint32_t>(x % r);
}

// A random number from a to b.
std::uint16_t Between(std::mt19937_64& rng, std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(a + Below(rng, b - a + 1));
}

std::uint32_t PairKey(std::uint32_t u, std::uint32_t v) { return u < v ? u << 16 | v : v << 16 | u; }

}  // namespace

void CheckGenerateCounts(std::size_t n, std::size_t m) {
    const std::string counts = " (" + std::to_string(n) + " nodes, " + std::to_string(m) + " edges)";
    const auto refuse = [&](ErrorKind kind, const std::string& message) {
        throw Error(message + counts, ErrorInfo{kind, {}, {}, n, m});
    };
    if (n < 2) refuse(ErrorKind::TooFewNodes, "A random network needs at least 2 nodes");
    if (m < n - 1)
        refuse(ErrorKind::TooFewEdges, "A connected network of " + std::to_string(n) + " nodes needs at least " +
                                           std::to_string(n - 1) + " edges");
    if (m > n * (n - 1) / 2)
        refuse(ErrorKind::TooManyEdgesForNodes, "A simple network of " + std::to_string(n) + " nodes has at most " +
                                                    std::to_string(n * (n - 1) / 2) + " edges");
    if (2 * m > MaxArcs)
        throw Error("A network holds at most " + std::to_string(MaxArcs / 2) + " edges" + counts,
                    ErrorInfo{ErrorKind::TooManyEdges, {}, {}, m, MaxArcs / 2});
}

void GenerateKGraph(std::uint16_t n, std::uint16_t m, Graph& g) {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    GenerateKGraph(n, m, g, static_cast<std::uint64_t>(now) ^ std::random_device{}());
}

void GenerateKGraph(std::uint16_t n, std::uint16_t m, Graph& g, std::uint64_t seed) {
    CheckGenerateCounts(n, m);
    std::mt19937_64 rng(seed);
    massiv a(m), b(m), perm(std::size_t{n} + 1);
    for (std::uint32_t i = 1; i <= n; ++i) perm[i] = static_cast<std::uint16_t>(i);
    std::swap(perm[n], perm[1]);
    std::unordered_set<std::uint32_t> placed;
    placed.reserve(std::size_t{m} * 2);
    // Spanning tree: positions i+1..n of perm hold the nodes already joined,
    // so each new node attaches to a uniformly chosen earlier one.
    for (std::uint32_t i = n - 1; i >= 1; --i) {
        const std::uint16_t x = Between(rng, 1, i);
        const std::uint16_t y = Between(rng, i + 1, n);
        a[i - 1] = perm[x];
        b[i - 1] = perm[y];
        placed.insert(PairKey(a[i - 1], b[i - 1]));
        std::swap(perm[x], perm[i]);
    }
    // Extra edges between distinct nodes not yet joined; the hash set answers
    // the same question as a scan of the earlier positions.
    for (std::uint32_t p = n - 1; p < m; ++p) {
        std::uint16_t u, v;
        do {
            u = Between(rng, 1, n);
            v = Between(rng, 1, n);
        } while (u == v || placed.count(PairKey(u, v)));
        placed.insert(PairKey(u, v));
        a[p] = u;
        b[p] = v;
    }
    g = Graph{};
    EdgeArraysToKAOFO(a, b, n, g.KAO, g.FO);
    g.Rel.assign(g.FO.size(), 0.5);
}

}  // namespace attainex
