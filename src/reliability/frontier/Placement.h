#pragma once
// Where the states of a sweep live, and how the places that hold them agree.
//
// The sweeps (Sweeps.h) are written once, layer by layer, against a
// placement: the placement expands a layer into the next, wherever the new
// states must go, and sums what the places found at each link, in an order
// of its own that never depends on threads. Everything else (the
// transitions, setting states aside and folding them, the bounds) is the
// sweep's, and is the same wherever the states live.
//
// LocalPlacement keeps every state in this process, shared among its threads.
// A placement that spreads the states over the processes of a cluster lives
// with the program that uses it (src/mpi/). Both offer:
//
//   Threads()            the workers of this place;
//   Start(guard, outcomes), Finish(guard)
//                        around one sweep, whose states each make at most
//                        `outcomes` outcomes at a link (2, or OutcomesAtMost
//                        with nodes that may fail); Finish notes the peak
//                        memory;
//   Budget(bytes, words) the memory of the bound that the states of this
//                        place may take, records of `words` words travelling;
//   HoldsStart()         whether this place starts with the empty state;
//   FirstStep(), Seed(segment)
//                        the step the reliability sweep starts at, and the
//                        states it starts with at this place;
//   KeepsUnreached       whether states of probability 0 are kept (a sweep
//                        that is read backward needs them);
//   Advance(layer, sums, tallies, alive, expand) -> bool
//                        the reliability payload: expands `layer`, outcome by
//                        outcome through expand(item, tally, emit) with
//                        emit(key, mass), and sums the outcomes that come to
//                        this place into `layer`, their probability into
//                        `alive`; false, at every place, when stopped;
//   AdvanceMoments(layer, next, limit, outcomes, expand, apply) -> bool
//                        the same for the moment payload (NextMomentLayer);
//   MomentBytesPerState(stride)
//                        what gathering a moment layer takes per state kept;
//   Sum(values, count)   each value summed over the places, in an order that
//                        depends on nothing else, and known at every place;
//   Local(work)          runs work that may run out of memory at one place
//                        only; the next agreement stops every place then;
//   NoteSetAside(states) states set aside here;
//   LinkDone(states, bounds) -> bool
//                        the link is done, with `states` kept here; bounds()
//                        gives the bounds over all places (it may agree with
//                        the others itself); true when the sweep must stop.

#include <cstddef>
#include <deque>
#include <type_traits>
#include <vector>

#include "reliability/frontier/MomentLayer.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/StateStorage.h"

namespace attainex::frontier {

template <std::size_t N>
class LocalPlacement {
public:
    LocalPlacement(SweepControl& control, unsigned threads) : control_(control), workers_(SweepThreads(threads)) {}
    LocalPlacement(const LocalPlacement&) = delete;
    LocalPlacement& operator=(const LocalPlacement&) = delete;

    Workers& Threads() { return workers_; }
    void Start(MemoryGuard&, std::size_t outcomes) { outcomes_ = outcomes; }
    void Finish(const MemoryGuard& guard) { control_.NotePeakBytes(guard.Peak()); }
    // The guard of the sweep's memory: its own, `own`, unless the place counts it elsewhere.
    MemoryGuard& Guard(MemoryGuard& own) { return own; }
    std::size_t Budget(std::size_t maxMemoryBytes, std::size_t) const { return maxMemoryBytes; }
    bool HoldsStart() const { return true; }
    std::size_t FirstStep() const { return 0; }
    void Seed(Buffer<Item<N>>& segment) { segment.PushBack({Key<N>{}, 1.0}); }
    static constexpr bool KeepsUnreached = false;

    template <class Tally, class Mass, class Expand>
    bool Advance(Layer<N, Mass>& layer, Aggregator<N, Mass>& sums, std::vector<Tally>& tallies, Mass& alive,
                 Expand&& expand) {
        const auto byWay = [&](unsigned way, const Item<N, Mass>& item, Tally& tally) {
            expand(item, tally, [&](const Key<N>& k, const Mass& m) { sums.Add(way, k, m); });
        };
        if (!ExpandLayer(workers_, layer, sums, control_, tallies, byWay)) return false;
        // The old layer is spent: its segments take the new one.
        alive = SumLayer(workers_, sums, layer);
        return true;
    }

    template <class Expand, class Apply>
    bool AdvanceMoments(const MomentLayer<N>& layer, MomentLayer<N>& next, std::size_t limit,
                        MomentOutcomes<N>& outcomes, Expand&& expand, Apply&& apply) {
        return NextMomentLayer(workers_, layer, next, limit, outcomes, control_, expand, apply);
    }
    // The outcomes of a layer, `outcomes` per state, and their tables.
    std::size_t MomentBytesPerState(std::size_t) const { return outcomes_ * MomentOutcomes<N>::BytesPerOutcome; }

    void Sum(double*, std::size_t) {}
    template <class Work>
    void Local(Work&& work) {
        work();
    }
    void NoteSetAside(std::size_t states) { control_.NoteSetAside(states); }

    template <class Bounds>
    bool LinkDone(std::size_t states, Bounds&& bounds) {
        control_.LinkDone(states, bounds);
        return control_.Interrupted() || (control_.HasThreshold() && control_.Decided(bounds()));
    }

protected:
    SweepControl& control_;

private:
    Workers workers_;
    std::size_t outcomes_ = 2;  // the most outcomes of a state in this sweep
};

// The layers of a sweep from layer `First()` on, kept for a pass backward:
// layer t holds the states before step t. Each layer has a buffer of its
// own, so that none is ever copied to grow.
template <std::size_t N>
class LayerRecord {
public:
    explicit LayerRecord(MemoryGuard& guard) : guard_(guard) {}

    // Starts again with `size` states as layer `first`, the layers recorded
    // before giving their memory back.
    void Start(std::size_t first, const Item<N>* items, std::size_t size) {
        first_ = first;
        layers_.clear();
        Add().Append(items, size);
    }
    // Appends an empty layer.
    Buffer<Item<N>>& Add() { return layers_.emplace_back(guard_); }
    // Gives the memory of the last layer back.
    void DropLast() { layers_.pop_back(); }

    std::size_t First() const { return first_; }
    std::size_t Last() const { return first_ + layers_.size() - 1; }
    const Item<N>* Layer(std::size_t t) const { return layers_[t - first_].Data(); }
    std::size_t Size(std::size_t t) const { return layers_[t - first_].Size(); }

private:
    MemoryGuard& guard_;
    std::deque<Buffer<Item<N>>> layers_;
    std::size_t first_ = 0;
};

// The layers of a moment sweep, from layer 0 on, kept for a pass backward:
// the keys and the moments of each, in buffers of their own.
template <std::size_t N>
class MomentRecord {
public:
    MomentRecord(MemoryGuard& guard, std::size_t stride) : guard_(guard), stride_(stride) {}

    void Take(const MomentLayer<N>& layer) {
        Buffer<Key<N>>& keys = keys_.emplace_back(guard_);
        Buffer<double>& moments = moments_.emplace_back(guard_);
        if (layer.Size() == 0) return;
        keys.Append(&layer.KeyAt(0), layer.Size());
        moments.Append(layer.MomentsAt(0), layer.Size() * stride_);
    }
    bool Empty() const { return keys_.empty(); }
    // Gives the memory of the last layer back.
    void DropLast() {
        keys_.pop_back();
        moments_.pop_back();
    }

    std::size_t Last() const { return keys_.size() - 1; }
    std::size_t Size(std::size_t t) const { return keys_[t].Size(); }
    const Key<N>* Keys(std::size_t t) const { return keys_[t].Data(); }
    const double* Moments(std::size_t t) const { return moments_[t].Data(); }

private:
    MemoryGuard& guard_;
    std::size_t stride_;
    std::deque<Buffer<Key<N>>> keys_;
    std::deque<Buffer<double>> moments_;
};

// Keeps every state in this process, as LocalPlacement does, and records
// every layer of the sweep in `record` (a LayerRecord for the reliability
// sweep, a MomentRecord for the moment sweep), whose guard counts the sweep's
// memory too. The reliability sweep starts at the record's first layer and
// adds the others. Stops only when asked to; the sweep's bounds are not
// reported (they are not those of the computation that reads the record).
// Unreached: whether states of probability 0 are kept.
template <std::size_t N, bool Unreached, class Record = LayerRecord<N>>
class RecordingPlacement : public LocalPlacement<N> {
public:
    RecordingPlacement(SweepControl& control, unsigned threads, Record& record, MemoryGuard& guard)
        : LocalPlacement<N>(control, threads), record_(record), guard_(guard) {}

    static constexpr bool KeepsUnreached = Unreached;
    MemoryGuard& Guard(MemoryGuard&) { return guard_; }
    std::size_t FirstStep() const { return record_.First(); }
    void Seed(Buffer<Item<N>>& segment) {
        const Item<N>* items = record_.Layer(record_.First());
        for (std::size_t i = 0, size = record_.Size(record_.First()); i < size; ++i) segment.PushBack(items[i]);
    }

    template <class Tally, class Mass, class Expand>
    bool Advance(Layer<N, Mass>& layer, Aggregator<N, Mass>& sums, std::vector<Tally>& tallies, Mass& alive,
                 Expand&& expand) {
        if (!LocalPlacement<N>::Advance(layer, sums, tallies, alive, expand)) return false;
        if constexpr (std::is_same_v<Mass, double>) {
            Buffer<Item<N>>& to = record_.Add();
            to.Reserve(layer.Size());
            for (unsigned s = 0; s < layer.Segments(); ++s) to.Append(layer.Segment(s).Data(), layer.Segment(s).Size());
        }
        return true;
    }

    template <class Expand, class Apply>
    bool AdvanceMoments(const MomentLayer<N>& layer, MomentLayer<N>& next, std::size_t limit,
                        MomentOutcomes<N>& outcomes, Expand&& expand, Apply&& apply) {
        if (record_.Empty()) record_.Take(layer);
        if (!LocalPlacement<N>::AdvanceMoments(layer, next, limit, outcomes, expand, apply)) return false;
        record_.Take(next);
        return true;
    }

    template <class Bounds>
    bool LinkDone(std::size_t states, Bounds&&) {
        this->control_.LinkDone(states, [] { return TaskBounds{}; });
        return this->control_.Interrupted();
    }

private:
    Record& record_;
    MemoryGuard& guard_;
};

}  // namespace attainex::frontier
