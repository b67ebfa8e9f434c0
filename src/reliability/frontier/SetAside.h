#pragma once
// The bounded reliability sweep: how many states it keeps per layer within
// its memory bound, and where the probability of the states it sets aside
// goes.
//
// A state's chance to win can only grow when its components merge, and, for
// the k-terminal measure, when its components stop having to reach the
// terminals. So the probability of a state set aside may move to a state that
// is surely no better, for a lower bound, or surely no worse, for an upper
// bound, and the sweep goes on with it instead of dropping it. Every layer has
// one worst state (each open node alone and, for the k-terminal measure,
// bound to reach the terminals) and one best state (all open nodes joined),
// and these take the probability set aside. The sweep follows both ways at
// once, each state with a twin probability (TwinMass).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "reliability/frontier/State.h"
#include "reliability/frontier/StateStorage.h"

namespace attainex::frontier {

// States a bounded sweep keeps per layer under the memory bound: a layer's
// outcomes (twice its states) sit in the aggregator's partitions, are summed
// in its table (a key and a place each, at most two thirds full) and written
// to the layer; buffers and tables grow by doubling, so each may take up to
// twice what it holds, but they do not all stand just past a doubling at
// once: 1.7 times covers them, measured on grids, complete and random
// networks from 8 MB to 100 MB (at most 80% of the bound used; 1.2 times
// passes it). A fifth more covers the rest. Apart from that, the smallest
// buffers of a small sweep: the layer's and a partition's, and the layer that
// one probability per state is copied from when folding starts. Where a
// state makes more outcomes at some link (nodes that may fail, OutcomesAtMost),
// the partitions, the table and the layer hold as many times more.
template <std::size_t N, class Mass = double>
std::size_t StatesWithin(std::size_t maxMemoryBytes, std::size_t outcomes = 2) {
    using It = Item<N, Mass>;
    const std::size_t perState =
        17 * (outcomes * sizeof(It) + 3 * outcomes / 2 * (sizeof(Key<N>) + 8) + outcomes * sizeof(It)) / 10;
    const std::size_t fixed = 4 * 1024 * sizeof(It);
    if (maxMemoryBytes <= fixed) return 1;
    return std::max<std::size_t>(1, (maxMemoryBytes - fixed) / (perState + perState / 5));
}

// Where the probability of the states set aside goes: to the layer's worst
// state (Down: the sweep's value is then a lower bound) or to its best state
// (Up: an upper bound).
enum class Fold { Down, Up };

// The worst (Down) or best (Up) state of a layer whose open nodes hold the
// slots set in `open`. `flagged`: the k-terminal measure, whose best state
// holds a terminal once one has been seen (`terminalSeen`); every state of
// such a layer does, as a component with a terminal cannot leave the frontier
// unless it decides the state.
template <std::size_t N>
Key<N> FoldTarget(const Codec<N>& c, const SlotSet& open, Fold fold, bool flagged, bool terminalSeen) {
    Key<N> k{};
    if (open.Empty()) return k;
    const unsigned lowest = open.Lowest();
    open.ForEach([&](unsigned s) {
        c.Put(k, s, fold == Fold::Down ? s + 1 : lowest + 1);
        if (flagged && fold == Fold::Down) c.SetFlag(k, s);
    });
    if (flagged && fold == Fold::Up && terminalSeen) c.SetFlag(k, lowest);
    return k;
}

// For the k-terminal measure, a state surely no better than k and nearer to
// it than the layer's worst state: every open node alone, and the terminals
// of each component of k held by the node of its lowest slot, which keeps the
// component's flag. A node need not reach the terminals then unless it holds
// some, and few such states exist: one per set of flags.
template <std::size_t N>
Key<N> Splinter(const Codec<N>& c, Key<N> k) {
    for (unsigned s = 0; s < c.l.slots; ++s)
        if (c.Get(k, s) != 0) c.Put(k, s, s + 1);
    return k;
}

// Adds `mass` to the state k of the layer, or appends k with it at the end of
// the layer's order, which does not depend on how the layer is split into
// segments.
template <std::size_t N, class Mass>
void FoldInto(Layer<N, Mass>& layer, const Key<N>& k, const Mass& mass) {
    for (unsigned s = 0; s < layer.Segments(); ++s) {
        Buffer<Item<N, Mass>>& segment = layer.Segment(s);
        Item<N, Mass>* items = segment.Data();
        for (std::size_t i = 0; i < segment.Size(); ++i)
            if (SameKey(items[i].key, k)) {
                items[i].mass += mass;
                return;
            }
    }
    layer.Segment(layer.Segments() - 1).PushBack({k, mass});
}

}  // namespace attainex::frontier
