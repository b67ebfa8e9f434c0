#pragma once
// The layers of the moment sweep (the mean pairwise measure), shared among the
// threads of a sweep. A state carries a block of moments (Moments.h)
// a hundred times larger than its key, so the blocks are written once, in
// place, into an array sized for the layer:
//
//  1. Expand: every worker takes a contiguous run of the layer's states and
//     records, for each outcome, only its key and where it came from (the
//     state and which of its outcomes), spread by hash over partitions.
//  2. Number: each partition is taken by one worker, which numbers the
//     distinct keys in the order they first come.
//  3. Sum: the next layer is sized for the states made, partition after
//     partition; then each worker, outcome by outcome, works out the block
//     of moments from the source state again and adds it to its target.
//
// A partition's outcomes are taken way by way, way 0 first, in the order they
// were recorded; the ways hold contiguous runs of the layer in its order. So
// every target's block is summed in the same order, and the next layer comes
// out in the same order (the partitions' order), on any number of threads:
// the answer is the same to the bit.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/StateStorage.h"

namespace attainex::frontier {

// An array whose memory the guard counts, from the storage of states
// (AllocateStates). Its values are left uninitialised; the storage is kept
// for any size that fits it, else given back before the new one is taken.
template <class T>
class GuardedArray {
    static_assert(std::is_trivially_destructible_v<T>, "an array never destroys its values");

public:
    explicit GuardedArray(MemoryGuard& guard) : guard_(&guard) {}
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;
    ~GuardedArray() { Release(); }

    T* Data() { return data_; }
    const T* Data() const { return data_; }

    // Room for `size` values; when the storage must grow, room for `spare`
    // values more, if the guard allows.
    void Reserve(std::size_t size, std::size_t spare = 0) {
        if (capacity_ >= size) return;
        Release();
        std::size_t capacity = size + spare;
        try {
            guard_->Acquire(capacity * sizeof(T));
        } catch (const MemoryBoundError&) {
            if (spare == 0) throw;
            capacity = size;
            guard_->Acquire(capacity * sizeof(T));
        }
        try {
            data_ = static_cast<T*>(AllocateStates(capacity * sizeof(T)));
        } catch (...) {
            guard_->Release(capacity * sizeof(T));
            throw;
        }
        capacity_ = capacity;
    }
    // As Reserve, keeping the first `used` values when the storage grows.
    void Extend(std::size_t size, std::size_t spare, std::size_t used) {
        if (capacity_ >= size) return;
        GuardedArray bigger(*guard_);
        bigger.Reserve(size, spare);
        if (used != 0) std::copy_n(data_, used, bigger.data_);
        Swap(bigger);
    }
    void Release() {
        FreeStates(std::exchange(data_, nullptr));
        guard_->Release(std::exchange(capacity_, 0) * sizeof(T));
    }
    void Swap(GuardedArray& other) {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
    }

private:
    MemoryGuard* guard_;
    T* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// The states of a moment layer, a key and a block of `stride` moments each,
// in one array each, so that their storage can serve layers of any size
// however the threads shared them out. The storage is kept for smaller
// layers; storage that must grow takes half as much again, up to a limit, so
// that layers that grow a little at each link do not take new storage (fresh
// pages) every time.
template <std::size_t N>
class MomentLayer {
public:
    MomentLayer(MemoryGuard& guard, std::size_t stride) : keys_(guard), moments_(guard), stride_(stride) {}

    std::size_t Stride() const { return stride_; }
    std::size_t Size() const { return size_; }

    // Holds `size` states, their keys and moments still to be written; its
    // storage never holds more than max(size, limit) states.
    void Resize(std::size_t size, std::size_t limit) {
        const std::size_t spare = limit > size ? std::min(size / 2, limit - size) : 0;
        keys_.Reserve(size, spare);
        moments_.Reserve(size * stride_, spare * stride_);
        size_ = size;
    }
    // As Resize, keeping the states already written.
    void Extend(std::size_t size, std::size_t limit) {
        const std::size_t spare = limit > size ? std::min(size / 2, limit - size) : 0;
        keys_.Extend(size, spare, size_);
        moments_.Extend(size * stride_, spare * stride_, size_ * stride_);
        size_ = size;
    }
    void Swap(MomentLayer& other) {
        keys_.Swap(other.keys_);
        moments_.Swap(other.moments_);
        std::swap(size_, other.size_);
    }

    Key<N>* Keys() { return keys_.Data(); }
    double* Moments() { return moments_.Data(); }
    const Key<N>& KeyAt(std::size_t i) const { return keys_.Data()[i]; }
    const double* MomentsAt(std::size_t i) const { return moments_.Data() + i * stride_; }

    // Calls visit(key, moments, i) for the states i = from..to-1, in order.
    template <class Visitor>
    void Visit(std::size_t from, std::size_t to, Visitor&& visit) const {
        for (std::size_t i = from; i < to; ++i) visit(KeyAt(i), MomentsAt(i), i);
    }

private:
    GuardedArray<Key<N>> keys_;
    GuardedArray<double> moments_;
    std::size_t stride_;
    std::size_t size_ = 0;
};

// The stop of a layer that several workers share: worker 0 asks the control,
// which records why; the others only look at the flag and the deadline, and
// the first to see a stop ends the layer for all.
class LayerStop {
public:
    explicit LayerStop(SweepControl& control) : control_(control) {}

    // True when the layer must end now.
    bool Now(unsigned worker) {
        if (stop_.load(std::memory_order_relaxed)) return true;
        if (worker == 0) {
            if (control_.Interrupted()) stop_ = true;
        } else if (const StopReason why = control_.StopAsked(); why != StopReason::Finished) {
            seen_ = why;
            stop_ = true;
        }
        return stop_.load(std::memory_order_relaxed);
    }
    // A worker failed: the others need not go on.
    void Fail() { stop_ = true; }
    // Once the workers are back: true when the layer ended early, the reason
    // recorded in the control.
    bool Ended() {
        if (!stop_) return false;
        control_.Interrupt(seen_);
        return true;
    }

private:
    SweepControl& control_;
    std::atomic<bool> stop_{false};
    std::atomic<StopReason> seen_{StopReason::Finished};
};

// Runs job(w, b) for the blocks b of BlockStates states of a layer of `size`
// states, worker w taking a contiguous run of them, worker 0 the first. When
// a job throws, the other workers stop at their next block.
template <class Job>
void ForEachBlock(Workers& workers, std::size_t size, LayerStop* stop, Job&& job) {
    const unsigned used = WorkersFor(workers, size);
    const std::size_t blocks = (size + BlockStates - 1) / BlockStates;
    std::atomic<bool> failed{false};
    workers.Run(used, [&](unsigned w) {
        try {
            for (std::size_t b = blocks * w / used, end = blocks * (w + 1) / used; b < end; ++b) {
                if (failed.load(std::memory_order_relaxed) || (stop && stop->Now(w))) return;
                job(w, b);
            }
        } catch (...) {
            failed = true;
            throw;
        }
    });
}

// An outcome of a layer: its key, and `from`: the place of its source state
// in the layer times two, plus which of the source's outcomes it is (0 or 1).
// Once numbered, `target` is the place of its state among those of its
// partition, with FirstBit set on the first outcome of each state.
template <std::size_t N>
struct MomentOutcome {
    Key<N> key;
    std::uint64_t from;
    std::uint32_t target;
};

// The outcomes of a layer, spread by the top bits of their hash over
// partitions, each with one buffer per way (worker that expands).
template <std::size_t N>
class MomentOutcomes {
public:
    static constexpr std::uint32_t FirstBit = std::uint32_t{1} << 31;

    MomentOutcomes(MemoryGuard& guard, std::size_t stride) : guard_(guard), partitionSize_(PartitionSize(stride)) {}

    // A partition holds about as many outcomes as make targets' blocks of half
    // a megabyte, so that they stay in the caches while they are summed.
    static std::size_t PartitionSize(std::size_t stride) {
        return std::max<std::size_t>(256, (std::size_t{1} << 19) / (sizeof(double) * stride));
    }

    // Prepares `ways` ways for at most `expected` outcomes. Every buffer
    // starts empty and grows by doubling from one outcome.
    void Begin(std::size_t expected, unsigned ways) {
        bits_ = 0;
        while (bits_ < MaxBits && (expected >> bits_) > partitionSize_) ++bits_;
        parts_.clear();
        parts_.resize(ways);
        for (std::vector<Buffer<MomentOutcome<N>>>& way : parts_)
            for (std::size_t p = 0; p < Partitions(); ++p) way.emplace_back(guard_, 1);
        distinct_.assign(Partitions(), 0);
    }
    // Gives every buffer and table back.
    void Discard() {
        parts_.clear();
        tables_.clear();
    }

    void Add(unsigned way, const Key<N>& k, std::uint64_t from) {
        parts_[way][bits_ == 0 ? 0 : static_cast<std::size_t>(HashOf(k) >> (64 - bits_))].PushBack({k, from, 0});
    }

    std::size_t Partitions() const { return std::size_t{1} << bits_; }
    std::size_t Waiting(std::size_t p) const {
        std::size_t count = 0;
        for (const std::vector<Buffer<MomentOutcome<N>>>& way : parts_) count += way[p].Size();
        return count;
    }
    // The states partition p makes, once numbered.
    std::size_t Distinct(std::size_t p) const { return distinct_[p]; }

    // Creates the tables of `count` workers, before they number partitions.
    void Prepare(unsigned count) {
        while (tables_.size() < count) tables_.push_back(std::make_unique<StateTable<N, std::uint32_t>>(guard_));
    }
    // Numbers the distinct keys of partition p with table number `table`.
    void Number(std::size_t p, unsigned table) {
        StateTable<N, std::uint32_t>& places = *tables_[table];
        places.Clear(Waiting(p), bits_);
        std::uint32_t count = 0;
        bool fresh = false;
        for (std::vector<Buffer<MomentOutcome<N>>>& way : parts_) {
            MomentOutcome<N>* outcomes = way[p].Data();
            for (std::size_t i = 0, end = way[p].Size(); i < end; ++i) {
                auto& e = places.Find(outcomes[i].key, fresh);
                if (fresh) e.payload = count++;
                outcomes[i].target = e.payload | (fresh ? FirstBit : 0);
            }
        }
        distinct_[p] = count;
    }
    // Calls visit(outcome) for the outcomes of partition p in their order,
    // then gives their buffers back.
    template <class Visitor>
    void Drain(std::size_t p, Visitor&& visit) {
        for (std::vector<Buffer<MomentOutcome<N>>>& way : parts_) {
            const MomentOutcome<N>* outcomes = way[p].Data();
            for (std::size_t i = 0, end = way[p].Size(); i < end; ++i) visit(outcomes[i]);
            Buffer<MomentOutcome<N>> empty(guard_, 1);
            way[p].Swap(empty);
        }
    }

    // The bytes a layer's outcomes and tables take at most, per outcome,
    // whatever the number of workers: buffers grow by doubling, so hold at
    // most twice their outcomes. A table holds less than three entries per
    // outcome of the largest partition it numbered in the layer, which is one
    // of its worker's run, and it briefly holds half that again while it
    // grows; as the runs do not overlap, the tables hold less than 4.5
    // entries per outcome in all. They are given back after every layer.
    static constexpr std::size_t BytesPerOutcome =
        2 * sizeof(MomentOutcome<N>) + 5 * sizeof(typename StateTable<N, std::uint32_t>::Entry);

private:
    static constexpr unsigned MaxBits = 12;

    MemoryGuard& guard_;
    std::size_t partitionSize_;
    std::vector<std::unique_ptr<StateTable<N, std::uint32_t>>> tables_;
    std::vector<std::vector<Buffer<MomentOutcome<N>>>> parts_;
    std::vector<std::size_t> distinct_;
    unsigned bits_ = 0;
};

// Builds `next` from `layer`. expand(key, moments, emit) records the outcomes
// of a state by emit(key, which); apply(w, key, moments, which, first, target)
// adds (or, when first, writes) the block of moments of that outcome to
// target, on worker w. Each worker numbers, and then sums, a contiguous run of
// partitions, the runs balanced by the outcomes waiting; in between, `next`
// is sized for the states made (see MomentLayer::Resize for `limit`). Returns
// false when the layer was stopped (the stop recorded in the control); `next`
// is then partly written and `layer` untouched.
template <std::size_t N, class Expand, class Apply>
bool NextMomentLayer(Workers& workers, const MomentLayer<N>& layer, MomentLayer<N>& next, std::size_t limit,
                     MomentOutcomes<N>& outcomes, SweepControl& control, Expand&& expand, Apply&& apply) {
    const std::size_t size = layer.Size();
    LayerStop stop(control);
    outcomes.Begin(2 * size, WorkersFor(workers, size));
    ForEachBlock(workers, size, &stop, [&](unsigned w, std::size_t b) {
        layer.Visit(b * BlockStates, std::min(size, (b + 1) * BlockStates),
                    [&](const Key<N>& key, const double* moments, std::size_t i) {
                        expand(key, moments, [&](const Key<N>& k, unsigned which) {
                            outcomes.Add(w, k, MostOutcomes * static_cast<std::uint64_t>(i) + which);
                        });
                    });
    });
    const auto stopped = [&] {
        if (!stop.Ended()) return false;
        outcomes.Discard();
        return true;
    };
    if (stopped()) return false;

    const std::size_t parts = outcomes.Partitions();
    std::vector<std::size_t> before(parts + 1, 0);
    for (std::size_t p = 0; p < parts; ++p) before[p + 1] = before[p] + outcomes.Waiting(p);
    const std::size_t waiting = before[parts];
    const unsigned used = WorkersFor(workers, waiting / 2);
    const auto firstAt = [&](std::size_t share) {
        return static_cast<std::size_t>(std::lower_bound(before.begin(), before.end() - 1, share) - before.begin());
    };
    std::vector<std::size_t> run(used + 1, parts);
    for (unsigned w = 0; w < used; ++w) run[w] = firstAt(waiting * w / used);
    outcomes.Prepare(used);
    const auto byRun = [&](auto&& job) {
        workers.Run(used, [&](unsigned w) {
            try {
                for (std::size_t p = run[w]; p < run[w + 1]; ++p) {
                    if (stop.Now(w)) return;
                    job(w, p);
                }
            } catch (...) {
                stop.Fail();
                throw;
            }
        });
    };
    byRun([&](unsigned w, std::size_t p) { outcomes.Number(p, w); });
    if (stopped()) return false;

    // The states of partition p start at place start[p] of the next layer.
    std::vector<std::size_t> start(parts + 1, 0);
    for (std::size_t p = 0; p < parts; ++p) start[p + 1] = start[p] + outcomes.Distinct(p);
    next.Resize(start[parts], limit);
    const std::size_t stride = layer.Stride();
    Key<N>* keys = next.Keys();
    double* blocks = next.Moments();
    byRun([&](unsigned w, std::size_t p) {
        outcomes.Drain(p, [&](const MomentOutcome<N>& o) {
            const std::size_t t = start[p] + (o.target & ~MomentOutcomes<N>::FirstBit);
            const bool fresh = (o.target & MomentOutcomes<N>::FirstBit) != 0;
            if (fresh) keys[t] = o.key;
            const std::size_t i = static_cast<std::size_t>(o.from / MostOutcomes);
            apply(w, layer.KeyAt(i), layer.MomentsAt(i), static_cast<unsigned>(o.from % MostOutcomes), fresh,
                  blocks + t * stride);
        });
    });
    if (stopped()) return false;
    outcomes.Discard();
    return true;
}

}  // namespace attainex::frontier
