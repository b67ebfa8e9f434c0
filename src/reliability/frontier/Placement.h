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
//   Start(guard), Finish(guard)
//                        around one sweep; Finish notes the peak memory;
//   Budget(bytes, words) the memory of the bound that the states of this
//                        place may take, records of `words` words travelling;
//   HoldsStart()         whether this place starts with the empty state;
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
    void Start(MemoryGuard&) {}
    void Finish(const MemoryGuard& guard) { control_.NotePeakBytes(guard.Peak()); }
    std::size_t Budget(std::size_t maxMemoryBytes, std::size_t) const { return maxMemoryBytes; }
    bool HoldsStart() const { return true; }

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
    // The outcomes of a layer, two per state, and their tables.
    static std::size_t MomentBytesPerState(std::size_t) { return 2 * MomentOutcomes<N>::BytesPerOutcome; }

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

private:
    SweepControl& control_;
    Workers workers_;
};

}  // namespace attainex::frontier
