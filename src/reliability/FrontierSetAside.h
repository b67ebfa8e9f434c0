#pragma once
// How many states the bounded reliability sweep keeps per layer within its
// memory bound; the heaviest stay, the others are set aside and their
// probability widens the bounds (SetAsideLightest in FrontierSweep.h).

#include <algorithm>
#include <cstddef>

#include "reliability/FrontierTable.h"

namespace attainex::frontier {

// States a bounded sweep keeps per layer under the memory bound: a layer's
// outcomes (twice its states) sit in the aggregator's partitions, are summed
// in its table (a key and a place each, at most two thirds full) and written
// to the layer; buffers and tables grow by doubling, so each may take twice
// what it holds. A fifth more covers the rest.
template <std::size_t N>
std::size_t StatesWithin(std::size_t maxMemoryBytes) {
    const std::size_t perState = 2 * (2 * sizeof(Item<N>) + 3 * (sizeof(Key<N>) + 8) + 2 * sizeof(Item<N>));
    return std::max<std::size_t>(1, maxMemoryBytes / (perState + perState / 5));
}

}  // namespace attainex::frontier
