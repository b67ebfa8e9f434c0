#pragma once
// Storage of the frontier sweep's states: the memory guard that keeps every
// sweep within its bound, plain buffers, the open-addressing state table and
// the aggregator that sums equal states among the outcomes of a layer.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "reliability/frontier/State.h"

namespace attainex::frontier {

// Counts the bytes of all state storage of one sweep and refuses, before
// allocating, to pass the bound: Acquire throws MemoryBoundError then, with a
// message for the user. The threads of a sweep share one guard: a refused
// request is taken back at once, so the count never stays above the bound and
// the peak records only what was granted.
class MemoryGuard {
public:
    MemoryGuard(std::size_t limit, std::size_t width) : limit_(limit), width_(width) {}

    void Acquire(std::size_t bytes) {
        const std::size_t used = used_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (limit_ != 0 && used > limit_) {
            used_.fetch_sub(bytes, std::memory_order_relaxed);
            Refuse(used);
        }
        std::size_t peak = peak_.load(std::memory_order_relaxed);
        while (used > peak && !peak_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
        }
    }
    void Release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t Peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    [[noreturn]] void Refuse(std::size_t needed) const;

    std::size_t limit_;
    std::size_t width_;
    std::atomic<std::size_t> used_{0};
    std::atomic<std::size_t> peak_{0};
};

// Memory for the arrays of states. Blocks of a few MB and more are asked to
// be backed by huge pages, which spares most page faults and TLB misses of the
// sweep's streams; AllocateStates throws std::bad_alloc when memory runs out.
void* AllocateStates(std::size_t bytes);
void FreeStates(void* block);

constexpr std::size_t CacheLine = 64;

// A growable array of plain values whose memory the guard counts. Its buffer
// is kept when it is cleared, so that layers reuse it; the first allocation
// holds at least `least` values. The buffer starts on a cache line.
template <class T>
class Buffer {
    static_assert(std::is_trivially_destructible_v<T>, "a buffer never destroys its values");

public:
    explicit Buffer(MemoryGuard& guard, std::size_t least = 1024) : guard_(&guard), least_(least) {}
    Buffer(Buffer&& other) noexcept
        : guard_(other.guard_), least_(other.least_), data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer& operator=(Buffer&&) = delete;
    ~Buffer() {
        FreeStates(data_);
        guard_->Release(capacity_ * sizeof(T));
    }

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    void Clear() { size_ = 0; }
    // Keeps the first `size` values (size <= Size()), or takes the values
    // written past the end up to `size` (size <= Capacity()).
    void Resize(std::size_t size) { size_ = size; }
    // Makes room for `count` values in all, growing as PushBack would.
    void Reserve(std::size_t count) {
        if (count > capacity_) Grow(count);
    }
    void PushBack(const T& value) {
        if (size_ == capacity_) Grow(size_ + 1);
        ::new (static_cast<void*>(data_ + size_)) T(value);
        ++size_;
    }
    // Appends `count` copies of value.
    void Append(std::size_t count, const T& value) {
        Reserve(size_ + count);
        std::uninitialized_fill_n(data_ + size_, count, value);
        size_ += count;
    }
    // Appends the `count` values at `values`.
    void Append(const T* values, std::size_t count) {
        Reserve(size_ + count);
        std::uninitialized_copy_n(values, count, data_ + size_);
        size_ += count;
    }
    // Gives the memory back: no values, no room.
    void Release() {
        FreeStates(data_);
        guard_->Release(capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void Swap(Buffer& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, least_});
        guard_->Acquire(capacity * sizeof(T));
        T* grown = nullptr;
        try {
            grown = static_cast<T*>(AllocateStates(capacity * sizeof(T)));
        } catch (...) {
            guard_->Release(capacity * sizeof(T));
            throw;
        }
        std::uninitialized_copy_n(data_, size_, grown);
        FreeStates(data_);
        guard_->Release(capacity_ * sizeof(T));
        data_ = grown;
        capacity_ = capacity;
    }

    MemoryGuard* guard_;
    std::size_t least_;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Open addressing with the key and its payload side by side, so that a lookup
// costs one cache line. The slot of a key comes from the top bits of its hash
// after `skip` bits that a partition already used. The capacity follows from
// the size asked for alone, never from the table's past, so that the order of
// ForEach depends on nothing but the keys found and their order. Tables are
// aligned to cache lines: threads that each fill their own share none.
template <std::size_t N, class Payload>
class alignas(CacheLine) StateTable {
public:
    struct Entry {
        Key<N> key;
        Payload payload;
    };

    explicit StateTable(MemoryGuard& guard) : guard_(&guard) {}
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;
    ~StateTable() { guard_->Release(allocated_ * sizeof(Entry)); }

    std::size_t Size() const { return count_; }

    // Empties the table, sized for about `expected` states; the buffer is kept
    // unless it is far too small or too large.
    void Clear(std::size_t expected, unsigned skip = 0) {
        skip_ = skip;
        std::size_t capacity = 64;
        while (capacity * MaxLoadNum < expected * MaxLoadDen) capacity *= 2;
        if (allocated_ < capacity || allocated_ > 8 * capacity) Allocate(capacity);
        SetCapacity(capacity);
        Entry* entries = entries_.get();
        for (std::size_t i = 0; i < capacity; ++i) entries[i].key[0] = FreeWord;
        count_ = 0;
    }

    // The entry of k; a new entry has a value-initialised payload.
    Entry& Find(const Key<N>& k, bool& fresh) {
        std::size_t at = Slot(k);
        for (;; at = (at + 1) & (capacity_ - 1)) {
            Entry& e = entries_[at];
            if (e.key[0] == FreeWord) break;
            if (SameKey(e.key, k)) {
                fresh = false;
                return e;
            }
        }
        if ((count_ + 1) * MaxLoadDen > capacity_ * MaxLoadNum) [[unlikely]] {
            Rehash(2 * capacity_);
            at = Slot(k);
            while (entries_[at].key[0] != FreeWord) at = (at + 1) & (capacity_ - 1);
        }
        ++count_;
        fresh = true;
        Entry& e = entries_[at];
        e.key = k;
        e.payload = Payload{};
        return e;
    }

    // Starts fetching the slot where a search for k begins, so that a Find
    // a few keys later finds it in the cache.
    void Prefetch(const Key<N>& k) const { __builtin_prefetch(entries_.get() + Slot(k)); }

    // The entry of k, or nullptr when k is not in the table.
    const Entry* Lookup(const Key<N>& k) const {
        for (std::size_t at = Slot(k);; at = (at + 1) & (capacity_ - 1)) {
            const Entry& e = entries_[at];
            if (e.key[0] == FreeWord) return nullptr;
            if (SameKey(e.key, k)) return &e;
        }
    }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (entries_[i].key[0] != FreeWord) visit(entries_[i]);
    }

private:
    // Linear probing stays short up to about two thirds full.
    static constexpr std::size_t MaxLoadNum = 2;
    static constexpr std::size_t MaxLoadDen = 3;

    std::size_t Slot(const Key<N>& k) const { return static_cast<std::size_t>((HashOf(k) << skip_) >> shift_); }

    void SetCapacity(std::size_t capacity) {
        capacity_ = capacity;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    }

    // Entries are left uninitialised here: Clear and Rehash mark them free.
    void Allocate(std::size_t capacity) {
        guard_->Acquire(capacity * sizeof(Entry));
        guard_->Release(allocated_ * sizeof(Entry));
        entries_.reset();
        allocated_ = 0;
        entries_.reset(new Entry[capacity]);
        allocated_ = capacity;
    }

    [[gnu::noinline]] void Rehash(std::size_t capacity) {
        guard_->Acquire(capacity * sizeof(Entry));
        std::unique_ptr<Entry[]> old(new Entry[capacity]);
        old.swap(entries_);
        const std::size_t oldCapacity = capacity_, oldAllocated = allocated_;
        allocated_ = capacity;
        SetCapacity(capacity);
        for (std::size_t i = 0; i < capacity; ++i) entries_[i].key[0] = FreeWord;
        for (std::size_t j = 0; j < oldCapacity; ++j) {
            const Entry& e = old[j];
            if (e.key[0] == FreeWord) continue;
            std::size_t at = Slot(e.key);
            while (entries_[at].key[0] != FreeWord) at = (at + 1) & (capacity - 1);
            entries_[at] = e;
        }
        guard_->Release(oldAllocated * sizeof(Entry));
    }

    MemoryGuard* guard_;
    std::unique_ptr<Entry[]> entries_;
    std::size_t allocated_ = 0;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
    unsigned skip_ = 0;
};

// A state of a layer with its probability.
template <std::size_t N, class Mass = double>
struct Item {
    Key<N> key;
    Mass mass;
};

// The probability of a state in the sweep that folds what it sets aside both
// ways at once: as a sweep folding down only, and one folding up only, would
// have it. Both follow the same states, so one sweep gives both bounds.
struct TwinMass {
    double down = 0.0;
    double up = 0.0;

    TwinMass& operator+=(const TwinMass& other) {
        down += other.down;
        up += other.up;
        return *this;
    }
    bool operator==(const TwinMass&) const = default;
};
inline TwinMass operator*(const TwinMass& m, double weight) { return {m.down * weight, m.up * weight}; }

// What the heaviest states of a layer are chosen by: never negative.
inline double RankOf(double mass) { return mass; }
inline double RankOf(const TwinMass& m) { return m.down + m.up; }

// The states of a layer in consecutive segments, so that several threads can
// each write their share in place; the layer's order is that of the segments.
// Each segment sits on cache lines of its own.
template <std::size_t N, class Mass = double>
class Layer {
public:
    Layer(MemoryGuard& guard, unsigned segments) {
        for (unsigned s = 0; s < std::max(segments, 1u); ++s) segments_.emplace_back(guard);
    }

    unsigned Segments() const { return static_cast<unsigned>(segments_.size()); }
    Buffer<Item<N, Mass>>& Segment(unsigned s) { return segments_[s].buffer; }
    const Buffer<Item<N, Mass>>& Segment(unsigned s) const { return segments_[s].buffer; }
    std::size_t Size() const {
        std::size_t size = 0;
        for (const Padded& s : segments_) size += s.buffer.Size();
        return size;
    }
    // Calls visit(item) for the states from..to-1 of the layer, in order.
    template <class Visitor>
    void Visit(std::size_t from, std::size_t to, Visitor&& visit) const {
        for (const Padded& padded : segments_) {
            const Buffer<Item<N, Mass>>& s = padded.buffer;
            if (from >= to) return;
            if (from < s.Size()) {
                const Item<N, Mass>* items = s.Data();
                const std::size_t end = std::min(to, s.Size());
                for (std::size_t i = from; i < end; ++i) visit(items[i]);
            }
            from -= std::min(from, s.Size());
            to -= std::min(to, s.Size());
        }
    }

private:
    struct alignas(CacheLine) Padded {
        explicit Padded(MemoryGuard& guard) : buffer(guard) {}
        Buffer<Item<N, Mass>> buffer;
    };
    std::vector<Padded> segments_;
};

// Sums the probabilities of equal states among the outcomes of a layer. The
// outcomes are first spread by the top bits of their hash over partitions
// small enough for the caches, then each partition is summed in a small table:
// two passes that stream through memory beat one pass of random accesses to a
// table larger than the caches.
//
// Several threads may add at once, each to its own way (its own set of
// partitions), and then sum partitions at once, each with its own table. A
// partition's outcomes are summed way by way in the order they were added, so
// when each way received the outcomes of a contiguous run of states, way 0
// the first, the sums and the order of the states written out are the same
// however many ways shared the work.
template <std::size_t N, class Mass = double>
class Aggregator {
public:
    explicit Aggregator(MemoryGuard& guard) : guard_(guard) {}

    // Prepares `ways` ways for about `expected` outcomes in all. The partition
    // count depends on `expected` alone and only grows, so buffers are reused
    // from layer to layer.
    void Begin(std::size_t expected, unsigned ways = 1) {
        while (bits_ < MaxBits && (expected >> bits_) > PartitionSize) ++bits_;
        while (parts_.size() < ways) parts_.emplace_back();
        const std::size_t count = Partitions();
        // A way's partitions hold their share of the outcomes only: they start small.
        const std::size_t least = parts_.size() == 1 ? 1024 : 64;
        for (std::vector<Buffer<Item<N, Mass>>>& way : parts_)
            while (way.size() < count) way.emplace_back(guard_, least);
        // Room for a fair share of the ways used and an eighth more, made
        // while the partitions are empty: growing them later would copy what
        // they hold. A way idle in this layer gives its memory back: kept,
        // what all ways hold would grow with their number. A way in use
        // keeps what it has: given back and grown again by doubling within
        // a layer, its copies stood past the memory bound (a 40,000-node
        // infrastructure network within 1 MB stopped at it).
        const std::size_t share = expected / (count * std::max<std::size_t>(ways, 1));
        const std::size_t room = share + share / 8;
        cursors_.resize(parts_.size());
        for (std::size_t w = 0; w < parts_.size(); ++w) {
            cursors_[w].resize(count);
            for (std::size_t p = 0; p < count; ++p) {
                Buffer<Item<N, Mass>>& part = parts_[w][p];
                if (w >= ways) part.Release();
                if (w < ways) part.Reserve(room);
                Aim(w, p);
            }
        }
    }

    void Add(const Key<N>& k, const Mass& mass) { Add(0, k, mass); }
    void Add(unsigned way, const Key<N>& k, const Mass& mass) {
        const std::size_t p = bits_ == 0 ? 0 : static_cast<std::size_t>(HashOf(k) >> (64 - bits_));
        Cursor& c = cursors_[way][p];
        if (c.next == c.end) [[unlikely]] Grow(way, p);
        *c.next++ = {k, mass};
    }

    std::size_t Partitions() const { return std::size_t{1} << bits_; }
    // The outcomes waiting in partition p, over all ways. Only one thread
    // at a time may ask for a partition, and none while outcomes are added.
    std::size_t Waiting(std::size_t p) {
        std::size_t count = 0;
        for (std::size_t w = 0; w < parts_.size(); ++w) {
            Buffer<Item<N, Mass>>& part = parts_[w][p];
            part.Resize(static_cast<std::size_t>(cursors_[w][p].next - part.Data()));
            count += part.Size();
        }
        return count;
    }
    // Drops every outcome waiting.
    void Discard() {
        for (std::size_t w = 0; w < parts_.size(); ++w)
            for (std::size_t p = 0; p < parts_[w].size(); ++p) {
                parts_[w][p].Clear();
                Aim(w, p);
            }
    }

    // Creates the tables of `count` threads, before they sum partitions at once.
    void Prepare(unsigned count) {
        while (tables_.size() < count) tables_.push_back(std::make_unique<StateTable<N, std::uint64_t>>(guard_));
    }

    // Appends the summed states of partition p to `out`, using table number
    // `table` (one per thread summing, see Prepare), and returns their total
    // probability. The table keeps the place of each state in `out`, so no
    // pass over the table is needed.
    Mass SumPartition(std::size_t p, unsigned table, Buffer<Item<N, Mass>>& out) {
        StateTable<N, std::uint64_t>& sums = *tables_[table];
        const std::size_t waiting = Waiting(p);
        if (waiting == 0) return Mass{};
        sums.Clear(waiting, bits_);
        bool fresh = false;
        Mass total{};
        for (std::size_t w = 0; w < parts_.size(); ++w) {
            Buffer<Item<N, Mass>>& part = parts_[w][p];
            const Item<N, Mass>* items = part.Data();
            const std::size_t size = part.Size();
            for (std::size_t i = 0; i < size; ++i) {
                if (i + PrefetchAhead < size) sums.Prefetch(items[i + PrefetchAhead].key);
                total += items[i].mass;
                auto& e = sums.Find(items[i].key, fresh);
                if (fresh) {
                    e.payload = out.Size();
                    out.PushBack(items[i]);
                } else {
                    out.Data()[e.payload].mass += items[i].mass;
                }
            }
            part.Clear();
            Aim(w, p);
        }
        return total;
    }

    // Writes the summed states to `out` (emptied first) and returns their total
    // probability, summed per partition and then in partition order.
    Mass Finish(Buffer<Item<N, Mass>>& out) {
        out.Clear();
        Prepare(1);
        Mass total{};
        for (std::size_t p = 0; p < Partitions(); ++p) total += SumPartition(p, 0, out);
        return total;
    }

private:
    // Where the next outcome of a partition of a way goes, and where its room
    // ends. Adding an outcome touches these two words and the place written,
    // not the partition's buffer, whose size is brought up to date when the
    // partition is summed: a layer spreads its outcomes over thousands of
    // partitions, and their buffers alone would not stay in the cache.
    struct Cursor {
        Item<N, Mass>* next = nullptr;
        Item<N, Mass>* end = nullptr;
    };

    void Aim(std::size_t w, std::size_t p) {
        Buffer<Item<N, Mass>>& part = parts_[w][p];
        cursors_[w][p] = {part.Data() + part.Size(), part.Data() + part.Capacity()};
    }
    [[gnu::noinline]] void Grow(std::size_t w, std::size_t p) {
        Buffer<Item<N, Mass>>& part = parts_[w][p];
        part.Resize(static_cast<std::size_t>(cursors_[w][p].next - part.Data()));
        part.Reserve(part.Size() + 1);
        Aim(w, p);
    }

    // Outcomes per partition, about a megabyte of them: its table, prefetched
    // ahead, still answers from the caches near the core, and fewer
    // partitions mean fewer streams to write. On the 15x15 grid (keys of one
    // word, 65536 outcomes) this took 9 % less time than a quarter as many,
    // and twice as many saved 2 % more.
    static constexpr std::size_t PartitionSize = (std::size_t{1} << 20) / sizeof(Item<N, Mass>);
    // How many outcomes ahead the table slots are fetched: enough to cover the
    // latency of the cache that holds the table.
    static constexpr std::size_t PrefetchAhead = 8;
    static constexpr unsigned MaxBits = 12;

    MemoryGuard& guard_;
    std::vector<std::unique_ptr<StateTable<N, std::uint64_t>>> tables_;
    std::vector<std::vector<Buffer<Item<N, Mass>>>> parts_;
    std::vector<std::vector<Cursor>> cursors_;
    unsigned bits_ = 0;
};

}  // namespace attainex::frontier
