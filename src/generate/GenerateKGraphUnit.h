#pragma once
// Random connected networks: a random spanning tree, then random extra edges
// between pairs not yet joined. Every network built passes CheckGraph, and all
// its reliabilities are 0.5.

#include <cstdint>

#include "model/TypesUnit.h"

namespace attainex {

// Throws Error unless 2 <= n, n - 1 <= m <= n(n - 1)/2 and 2m <= 65535.
void CheckGenerateCounts(std::size_t n, std::size_t m);

// Seeded from the clock: successive calls give different networks.
void GenerateKGraph(std::uint16_t n, std::uint16_t m, Graph& g);

// Reproducible: the same seed gives the same network.
void GenerateKGraph(std::uint16_t n, std::uint16_t m, Graph& g, std::uint64_t seed);

}  // namespace attainex
