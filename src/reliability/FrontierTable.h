#pragma once
// Storage of the frontier sweep's states: the memory guard that keeps every
// sweep within its bound, plain buffers, the open-addressing state table and
// the aggregator that sums equal states among the outcomes of a layer.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reliability/FrontierState.h"

namespace attainex::frontier {

// Counts the bytes of all state storage of one sweep and refuses, before
// allocating, to pass the bound: Acquire throws MemoryBoundError then, with a
// message for the user.
class MemoryGuard {
public:
    MemoryGuard(std::size_t limit, std::size_t width) : limit_(limit), width_(width) {}

    void Acquire(std::size_t bytes) {
        if (limit_ != 0 && used_ + bytes > limit_) Refuse(used_ + bytes);
        used_ += bytes;
        peak_ = std::max(peak_, used_);
    }
    void Release(std::size_t bytes) { used_ -= bytes; }
    std::size_t Peak() const { return peak_; }

private:
    [[noreturn]] void Refuse(std::size_t needed) const;

    std::size_t limit_;
    std::size_t width_;
    std::size_t used_ = 0;
    std::size_t peak_ = 0;
};

// A growable array of plain values whose memory the guard counts. Its buffer
// is kept when it is cleared, so that layers reuse it.
template <class T>
class Buffer {
public:
    explicit Buffer(MemoryGuard& guard) : guard_(&guard) {}
    Buffer(Buffer&& other) noexcept
        : guard_(other.guard_), data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
        other.size_ = other.capacity_ = 0;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer& operator=(Buffer&&) = delete;
    ~Buffer() { guard_->Release(capacity_ * sizeof(T)); }

    std::size_t Size() const { return size_; }
    T* Data() { return data_.get(); }
    const T* Data() const { return data_.get(); }
    void Clear() { size_ = 0; }
    // Keeps the first `size` values (size <= Size()).
    void Resize(std::size_t size) { size_ = size; }
    void PushBack(const T& value) {
        if (size_ == capacity_) Grow(size_ + 1);
        data_[size_++] = value;
    }
    // Appends `count` copies of value.
    void Append(std::size_t count, const T& value) {
        if (size_ + count > capacity_) Grow(size_ + count);
        std::fill(data_.get() + size_, data_.get() + size_ + count, value);
        size_ += count;
    }
    void Swap(Buffer& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, std::size_t{1024}});
        guard_->Acquire(capacity * sizeof(T));
        std::unique_ptr<T[]> grown(new T[capacity]);
        std::copy(data_.get(), data_.get() + size_, grown.get());
        guard_->Release(capacity_ * sizeof(T));
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    MemoryGuard* guard_;
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Open addressing with the key and its payload side by side, so that a lookup
// costs one cache line. The slot of a key comes from the top bits of its hash
// after `skip` bits that a partition already used.
template <std::size_t N, class Payload>
class StateTable {
public:
    struct Entry {
        Key<N> key;
        Payload payload;
    };

    explicit StateTable(MemoryGuard& guard) : guard_(&guard) {}
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;
    ~StateTable() { guard_->Release(capacity_ * sizeof(Entry)); }

    std::size_t Size() const { return count_; }

    // Empties the table, sized for about `expected` states; the buffer is kept
    // unless it is far too small or too large.
    void Clear(std::size_t expected, unsigned skip = 0) {
        skip_ = skip;
        std::size_t capacity = 64;
        while (capacity * MaxLoadNum < expected * MaxLoadDen) capacity *= 2;
        if (capacity_ < capacity || capacity_ > 8 * capacity) Allocate(capacity);
        Entry* entries = entries_.get();
        for (std::size_t i = 0, end = capacity_; i < end; ++i) entries[i].key[0] = FreeWord;
        count_ = 0;
    }

    // The entry of k; a new entry has a value-initialised payload.
    Entry& Find(const Key<N>& k, bool& fresh) {
        std::size_t at = Slot(k);
        for (;;) {
            Entry& e = entries_[at];
            if (e.key[0] == FreeWord) break;
            if (SameKey(e.key, k)) {
                fresh = false;
                return e;
            }
            at = (at + 1) & (capacity_ - 1);
        }
        if ((count_ + 1) * MaxLoadDen > capacity_ * MaxLoadNum) {
            Rehash(2 * capacity_);
            return Find(k, fresh);
        }
        ++count_;
        fresh = true;
        entries_[at].key = k;
        entries_[at].payload = Payload{};
        return entries_[at];
    }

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

    // Entries are left uninitialised here: Clear and Rehash mark them free.
    void Allocate(std::size_t capacity) {
        guard_->Acquire(capacity * sizeof(Entry));
        guard_->Release(capacity_ * sizeof(Entry));
        entries_.reset();
        entries_.reset(new Entry[capacity]);
        capacity_ = capacity;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    }

    void Rehash(std::size_t capacity) {
        guard_->Acquire(capacity * sizeof(Entry));
        std::unique_ptr<Entry[]> old(new Entry[capacity]);
        old.swap(entries_);
        const std::size_t oldCapacity = capacity_;
        capacity_ = capacity;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (std::size_t i = 0; i < capacity; ++i) entries_[i].key[0] = FreeWord;
        for (std::size_t j = 0; j < oldCapacity; ++j) {
            const Entry& e = old[j];
            if (e.key[0] == FreeWord) continue;
            std::size_t at = Slot(e.key);
            while (entries_[at].key[0] != FreeWord) at = (at + 1) & (capacity - 1);
            entries_[at] = e;
        }
        guard_->Release(oldCapacity * sizeof(Entry));
    }

    MemoryGuard* guard_;
    std::unique_ptr<Entry[]> entries_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
    unsigned skip_ = 0;
};

// A state of a layer with its probability.
template <std::size_t N>
struct Item {
    Key<N> key;
    double mass;
};

// Sums the probabilities of equal states among the outcomes of a layer. The
// outcomes are first spread by the top bits of their hash over partitions
// small enough for the caches, then each partition is summed in a small table:
// two passes that stream through memory beat one pass of random accesses to a
// table larger than the caches.
template <std::size_t N>
class Aggregator {
public:
    explicit Aggregator(MemoryGuard& guard) : guard_(guard), table_(guard) {}

    // Prepares for about `expected` outcomes. The partition count only grows,
    // so buffers are reused from layer to layer.
    void Begin(std::size_t expected) {
        while (bits_ < MaxBits && (expected >> bits_) > PartitionSize) ++bits_;
        while (parts_.size() < (std::size_t{1} << bits_)) parts_.emplace_back(guard_);
    }

    void Add(const Key<N>& k, double mass) {
        parts_[bits_ == 0 ? 0 : static_cast<std::size_t>(HashOf(k) >> (64 - bits_))].PushBack({k, mass});
    }

    // Writes the summed states to `out` (emptied first) and returns their total
    // probability. The table keeps the place of each state in `out`, so no
    // pass over the table is needed.
    double Finish(Buffer<Item<N>>& out) {
        out.Clear();
        bool fresh = false;
        double total = 0.0;
        for (Buffer<Item<N>>& part : parts_) {
            if (part.Size() == 0) continue;
            table_.Clear(part.Size(), bits_);
            const Item<N>* items = part.Data();
            for (std::size_t i = 0; i < part.Size(); ++i) {
                total += items[i].mass;
                auto& e = table_.Find(items[i].key, fresh);
                if (fresh) {
                    e.payload = out.Size();
                    out.PushBack(items[i]);
                } else {
                    out.Data()[e.payload].mass += items[i].mass;
                }
            }
            part.Clear();
        }
        return total;
    }

private:
    static constexpr std::size_t PartitionSize = 8192;
    static constexpr unsigned MaxBits = 12;

    MemoryGuard& guard_;
    StateTable<N, std::uint64_t> table_;
    std::vector<Buffer<Item<N>>> parts_;
    unsigned bits_ = 0;
};

}  // namespace attainex::frontier
