#include "reliability/FrontierReliability.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/FrontierOrder.h"

namespace attainex {
namespace {

// ---------------------------------------------------------------------------
// The sweep plan.
//
// Every open node holds a slot. A state records, for each slot, the label of
// the component of its node: the slot number + 1 of the lowest slot of that
// component (0 for a free slot). Labels chosen this way are canonical without
// a relabelling pass: a merge keeps the smaller label, and only the retirement
// of a component's lowest slot moves its label to the next one.

enum class Measure { AllTerminal, KTerminal, Pairwise };

// Far beyond any sweep that fits in memory; it keeps a state within eight words.
constexpr std::size_t MaxSlots = 56;

// One network to sweep: nodes 0..n-1, links in sweep order.
struct SweepTask {
    std::size_t nodeCount = 0;
    std::vector<SweepEdge> edges;
    std::vector<char> terminal;  // k-terminal only
    std::size_t width = 0;
};

struct Step {
    std::uint8_t slotA = 0;
    std::uint8_t slotB = 0;
    bool openA = false;  // the node opens just before this link
    bool openB = false;
    bool terminalA = false;
    bool terminalB = false;
    bool closeA = false;  // the node closes just after this link
    bool closeB = false;
    bool allSeen = false;  // every node (all-terminal) or every terminal (k-terminal) is open or closed by now
    double p = 0.0;
};

std::vector<Step> PlanSteps(const SweepTask& task, Measure measure, std::size_t& slotCount) {
    constexpr std::uint32_t None = 0xFFFFFFFF;
    const std::size_t n = task.nodeCount;
    std::vector<std::size_t> last(n, 0);
    for (std::size_t i = 0; i < task.edges.size(); ++i) last[task.edges[i].u] = last[task.edges[i].v] = i;
    std::size_t toSee = 0;
    for (std::size_t v = 0; v < n; ++v)
        toSee += measure == Measure::KTerminal ? (task.terminal[v] ? 1 : 0) : 1;
    std::vector<std::uint32_t> slotOf(n, None);
    std::vector<char> slotUsed(MaxSlots, 0);
    slotCount = 0;
    std::vector<Step> steps(task.edges.size());
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        const SweepEdge& e = task.edges[i];
        Step& s = steps[i];
        s.p = e.p;
        auto open = [&](std::uint32_t v, std::uint8_t& slot, bool& opened, bool& term) {
            if (slotOf[v] == None) {
                const std::size_t free = std::find(slotUsed.begin(), slotUsed.end(), 0) - slotUsed.begin();
                assert(free < MaxSlots);
                slotUsed[free] = 1;
                slotOf[v] = static_cast<std::uint32_t>(free);
                slotCount = std::max(slotCount, free + 1);
                opened = true;
                term = measure == Measure::KTerminal && task.terminal[v];
                if (measure != Measure::KTerminal || task.terminal[v]) --toSee;
            }
            slot = static_cast<std::uint8_t>(slotOf[v]);
        };
        open(e.u, s.slotA, s.openA, s.terminalA);
        open(e.v, s.slotB, s.openB, s.terminalB);
        s.allSeen = toSee == 0;
        s.closeA = last[e.u] == i;
        s.closeB = last[e.v] == i;
        if (s.closeA) slotUsed[slotOf[e.u]] = 0;
        if (s.closeB) slotUsed[slotOf[e.v]] = 0;
    }
    return steps;
}

// ---------------------------------------------------------------------------
// Packed states.

template <std::size_t N>
using Key = std::array<std::uint64_t, N>;

struct Layout {
    unsigned slots = 0;
    unsigned bits = 0;
    std::uint64_t mask = 0;
    unsigned perWord = 0;
    unsigned labelWords = 0;
    unsigned flagWords = 0;
    std::array<std::uint8_t, MaxSlots> word{};
    std::array<std::uint8_t, MaxSlots> shift{};
    std::array<std::uint64_t, MaxSlots> ones{};  // per label word: the lowest bit of each slot in it

    std::size_t Words() const { return labelWords + flagWords; }
};

Layout MakeLayout(std::size_t slots, bool flags) {
    Layout l;
    l.slots = static_cast<unsigned>(slots);
    l.bits = std::max(1u, static_cast<unsigned>(std::bit_width(slots)));
    l.mask = (std::uint64_t{1} << l.bits) - 1;
    const unsigned perWord = 64 / l.bits;
    l.perWord = perWord;
    for (unsigned s = 0; s < slots; ++s) {
        l.word[s] = static_cast<std::uint8_t>(s / perWord);
        l.shift[s] = static_cast<std::uint8_t>((s % perWord) * l.bits);
        l.ones[s / perWord] |= std::uint64_t{1} << l.shift[s];
    }
    l.labelWords = std::max(1u, static_cast<unsigned>((slots + perWord - 1) / perWord));
    l.flagWords = flags ? static_cast<unsigned>((slots + 63) / 64) : 0;
    return l;
}

template <std::size_t N>
struct Codec {
    const Layout& l;

    unsigned Get(const Key<N>& k, unsigned s) const {
        return static_cast<unsigned>(k[l.word[s]] >> l.shift[s]) & static_cast<unsigned>(l.mask);
    }
    void Put(Key<N>& k, unsigned s, unsigned label) const {
        std::uint64_t& w = k[l.word[s]];
        w = (w & ~(l.mask << l.shift[s])) | (std::uint64_t{label} << l.shift[s]);
    }
    // Terminal flags sit on the lowest slot of a component.
    bool Flag(const Key<N>& k, unsigned s) const { return k[l.labelWords + s / 64] >> (s % 64) & 1; }
    void SetFlag(Key<N>& k, unsigned s) const { k[l.labelWords + s / 64] |= std::uint64_t{1} << (s % 64); }
    void ClearFlag(Key<N>& k, unsigned s) const { k[l.labelWords + s / 64] &= ~(std::uint64_t{1} << (s % 64)); }
    bool AnyFlag(const Key<N>& k) const {
        for (unsigned w = 0; w < l.flagWords; ++w)
            if (k[l.labelWords + w] != 0) return true;
        return false;
    }
    bool FrontierEmpty(const Key<N>& k) const {
        for (unsigned w = 0; w < l.labelWords; ++w)
            if (k[w] != 0) return false;
        return true;
    }
    // Bit shift[s] of the result is set for every slot s of word w that holds
    // `label`: the slots are compared all at once, without a loop over them.
    std::uint64_t Matches(std::uint64_t word, unsigned w, unsigned label) const {
        const std::uint64_t v = word ^ (l.ones[w] * label);
        std::uint64_t folded = v;
        for (unsigned j = 1; j < l.bits; ++j) folded |= v >> j;
        return ~folded & l.ones[w];
    }
    // Component `from` joins component `to`; no member of `from` sits below
    // slot from - 1.
    void Relabel(Key<N>& k, unsigned from, unsigned to) const {
        for (unsigned w = l.word[from - 1]; w < l.labelWords; ++w) k[w] ^= Matches(k[w], w, from) * (from ^ to);
    }
    // Frees slot s. Returns the slot that now holds the component's label, s
    // itself when the node was not the lowest slot of its component, or
    // l.slots when the component has no open node left.
    unsigned Free(Key<N>& k, unsigned s) const {
        const unsigned label = Get(k, s);
        Put(k, s, 0);
        if (label != s + 1) return s;
        for (unsigned w = l.word[s]; w < l.labelWords; ++w)
            if (const std::uint64_t m = Matches(k[w], w, label); m != 0) {
                const unsigned t = w * l.perWord + static_cast<unsigned>(std::countr_zero(m)) / l.bits;
                Relabel(k, label, t + 1);
                return t;
            }
        return l.slots;
    }
};

// ---------------------------------------------------------------------------
// State storage.

// No state has every bit of its first word set: slot 0 holds label 0 or 1, and
// a one-bit layout has a single slot. So that word marks a free slot.
constexpr std::uint64_t FreeWord = ~std::uint64_t{0};

template <std::size_t N>
bool SameKey(const Key<N>& a, const Key<N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

template <std::size_t N>
std::uint64_t HashOf(const Key<N>& k) {
    std::uint64_t h = k[0];
    for (std::size_t i = 1; i < N; ++i) h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull ^ k[i];
    return h * 0x9E3779B97F4A7C15ull;
}

// Counts the bytes of all state storage of one sweep and refuses, before
// allocating, to pass the bound.
class MemoryGuard {
    // Whole KB below a megabyte, whole MB above: "4 KB", "1 MB".
    static std::string Size(std::size_t bytes) {
        constexpr std::size_t kb = std::size_t{1} << 10, mb = std::size_t{1} << 20;
        if (bytes < mb) return std::to_string((bytes + kb - 1) / kb) + " KB";
        return std::to_string((bytes + mb - 1) / mb) + " MB";
    }

public:
    MemoryGuard(std::size_t limit, std::size_t width) : limit_(limit), width_(width) {}

    void Acquire(std::size_t bytes) {
        if (limit_ != 0 && used_ + bytes > limit_) {
            throw Error("The frontier engine needs more than " + Size(used_ + bytes) + " (limit " + Size(limit_) +
                        ") for this network, frontier width " + std::to_string(width_) +
                        ": raise the memory bound, or use the factoring engine");
        }
        used_ += bytes;
        peak_ = std::max(peak_, used_);
    }
    void Release(std::size_t bytes) { used_ -= bytes; }
    std::size_t Peak() const { return peak_; }

private:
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

// A layer of the reliability sweeps: states and their probabilities, dense.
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

    // Writes the summed states to `out` (emptied first). The table keeps the
    // place of each state in `out`, so no pass over the table is needed.
    void Finish(Buffer<Item<N>>& out) {
        out.Clear();
        bool fresh = false;
        for (Buffer<Item<N>>& part : parts_) {
            if (part.Size() == 0) continue;
            table_.Clear(part.Size(), bits_);
            const Item<N>* items = part.Data();
            for (std::size_t i = 0; i < part.Size(); ++i) {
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
    }

private:
    static constexpr std::size_t PartitionSize = 8192;
    static constexpr unsigned MaxBits = 12;

    MemoryGuard& guard_;
    StateTable<N, std::uint64_t> table_;
    std::vector<Buffer<Item<N>>> parts_;
    unsigned bits_ = 0;
};

// Running totals shared by the sweeps of one computation.
struct SweepRun {
    const FrontierOptions& options;
    std::size_t linksDone = 0;
    std::size_t linksTotal = 0;
    std::size_t peakStates = 0;
    std::size_t peakBytes = 0;

    void Report(std::size_t states) {
        ++linksDone;
        peakStates = std::max(peakStates, states);
        if (options.progress) options.progress(linksDone, linksTotal, states);
    }
};

// ---------------------------------------------------------------------------
// Reliability sweeps (all-terminal and k-terminal): the value of a state is
// its probability.

enum class Fate { Open, Lost, Won };

template <std::size_t N, Measure M>
double SweepReliability(const SweepTask& task, SweepRun& run) {
    std::size_t slotCount = 0;
    const std::vector<Step> steps = PlanSteps(task, M, slotCount);
    const Layout layout = MakeLayout(slotCount, M == Measure::KTerminal);
    const Codec<N> c{layout};
    MemoryGuard guard(run.options.maxMemoryBytes, task.width);
    Buffer<Item<N>> layer(guard);
    Aggregator<N> sums(guard);
    layer.PushBack({Key<N>{}, 1.0});
    double won = 0.0;

    for (const Step& step : steps) {
        // A component without open nodes is lost unless it ends the question:
        // it then holds every terminal, and nothing later can change that.
        auto close = [&](Key<N>& k, unsigned s) -> Fate {
            const unsigned held = c.Free(k, s);
            if constexpr (M == Measure::KTerminal) {
                if (held == s) return Fate::Open;
                if (held == layout.slots) {
                    if (!c.Flag(k, s)) return Fate::Open;  // no terminal in it: it just leaves
                    c.ClearFlag(k, s);
                    return step.allSeen && !c.AnyFlag(k) ? Fate::Won : Fate::Lost;
                }
                if (c.Flag(k, s)) {
                    c.ClearFlag(k, s);
                    c.SetFlag(k, held);
                }
                return Fate::Open;
            } else {
                if (held != layout.slots) return Fate::Open;
                return step.allSeen && c.FrontierEmpty(k) ? Fate::Won : Fate::Lost;
            }
        };
        auto emit = [&](Key<N> k, double mass) {
            if (mass == 0.0) return;
            Fate fate = Fate::Open;
            if (step.closeA) fate = close(k, step.slotA);
            if (fate == Fate::Open && step.closeB) fate = close(k, step.slotB);
            if (fate == Fate::Won) won += mass;
            if (fate == Fate::Open) sums.Add(k, mass);
        };

        sums.Begin(2 * layer.Size());
        const double p = step.p;
        const Item<N>* items = layer.Data();
        for (std::size_t i = 0; i < layer.Size(); ++i) {
            Key<N> k = items[i].key;
            const double mass = items[i].mass;
            if (step.openA) {
                c.Put(k, step.slotA, step.slotA + 1u);
                if (step.terminalA) c.SetFlag(k, step.slotA);
            }
            if (step.openB) {
                c.Put(k, step.slotB, step.slotB + 1u);
                if (step.terminalB) c.SetFlag(k, step.slotB);
            }
            const unsigned la = c.Get(k, step.slotA);
            const unsigned lb = c.Get(k, step.slotB);
            if (la == lb) {
                emit(k, mass);  // the link joins nothing new: both outcomes are one state
                continue;
            }
            emit(k, mass * (1.0 - p));
            const unsigned lo = std::min(la, lb);
            const unsigned hi = std::max(la, lb);
            c.Relabel(k, hi, lo);
            if constexpr (M == Measure::KTerminal) {
                if (c.Flag(k, hi - 1)) {
                    c.ClearFlag(k, hi - 1);
                    c.SetFlag(k, lo - 1);
                }
            }
            emit(k, mass * p);
        }
        // The old layer is spent: its buffer takes the new one.
        sums.Finish(layer);
        run.Report(layer.Size());
    }
    run.peakBytes = std::max(run.peakBytes, guard.Peak());
    return won;
}

// ---------------------------------------------------------------------------
// Mean pairwise sweep. The value of a state is a block of moments, each taken
// over the histories that reach the state (E[X; state]):
//   [0]            the probability of the state,
//   [1]            the expected number of joined pairs in components already closed,
//   [2 + c]        the expected size of component c (indexed by lowest slot),
//   [2 + S + t(c,d)] the expected product of the sizes of components c and d.
// All moments are linear in the histories, so a link scales them and states
// reached twice add them.

struct Moments {
    std::size_t slots;
    std::size_t Stride() const { return 2 + slots + slots * (slots + 1) / 2; }
    std::size_t S(std::size_t c) const { return 2 + c; }
    std::size_t Q(std::size_t c, std::size_t d) const {
        if (c > d) std::swap(c, d);
        return 2 + slots + d * (d + 1) / 2 + c;
    }

    // A new node on slot s is a component of size 1.
    void Open(double* v, std::size_t s) const {
        for (std::size_t e = 0; e < slots; ++e) v[Q(s, e)] = v[S(e)];
        v[S(s)] = v[0];
        v[Q(s, s)] = v[0];
    }
    // Component b joins component a.
    void Merge(double* v, std::size_t a, std::size_t b) const {
        v[Q(a, a)] += 2.0 * v[Q(a, b)] + v[Q(b, b)];
        v[S(a)] += v[S(b)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != a && e != b) v[Q(a, e)] += v[Q(b, e)];
        Clear(v, b);
    }
    // The moments of component s now sit at slot t, which held none.
    void Move(double* v, std::size_t s, std::size_t t) const {
        v[S(t)] = v[S(s)];
        v[Q(t, t)] = v[Q(s, s)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != s && e != t) v[Q(t, e)] = v[Q(s, e)];
        Clear(v, s);
    }
    // Component s is final: its size-choose-two goes to the closed pairs.
    void Close(double* v, std::size_t s) const {
        v[1] += 0.5 * (v[Q(s, s)] - v[S(s)]);
        Clear(v, s);
    }
    void Clear(double* v, std::size_t s) const {
        v[S(s)] = 0.0;
        for (std::size_t e = 0; e < slots; ++e) v[Q(s, e)] = 0.0;
    }
};

template <std::size_t N>
double SweepPairs(const SweepTask& task, SweepRun& run) {
    std::size_t slotCount = 0;
    const std::vector<Step> steps = PlanSteps(task, Measure::Pairwise, slotCount);
    const Layout layout = MakeLayout(slotCount, false);
    const Codec<N> c{layout};
    const Moments mo{slotCount};
    const std::size_t stride = mo.Stride();
    MemoryGuard guard(run.options.maxMemoryBytes, task.width);
    // The payload is the place of the state's moments in the layer's block array.
    using Table = StateTable<N, std::uint64_t>;
    Table curTable(guard), nextTable(guard);
    Table* cur = &curTable;
    Table* next = &nextTable;
    Buffer<double> curBlocks(guard), nextBlocks(guard);
    bool fresh = false;
    cur->Clear(1);
    cur->Find(Key<N>{}, fresh).payload = 0;
    curBlocks.Append(stride, 0.0);
    curBlocks.Data()[0] = 1.0;
    std::vector<double> base(stride), out(stride);

    for (const Step& step : steps) {
        auto close = [&](Key<N>& k, double* v, unsigned s) {
            const unsigned held = c.Free(k, s);
            if (held == layout.slots) mo.Close(v, s);
            else if (held != s) mo.Move(v, s, held);
        };
        auto emit = [&](const Key<N>& key, const double* from, double scale) {
            if (scale == 0.0 || from[0] == 0.0) return;
            Key<N> k = key;
            std::copy(from, from + stride, out.begin());
            if (step.closeA) close(k, out.data(), step.slotA);
            if (step.closeB) close(k, out.data(), step.slotB);
            auto& e = next->Find(k, fresh);
            if (fresh) {
                e.payload = nextBlocks.Size();
                nextBlocks.Append(stride, 0.0);
            }
            double* to = nextBlocks.Data() + e.payload;
            for (std::size_t j = 0; j < stride; ++j) to[j] += scale * out[j];
        };

        next->Clear(cur->Size());
        nextBlocks.Clear();
        const double p = step.p;
        cur->ForEach([&](const typename Table::Entry& e) {
            Key<N> k = e.key;
            const double* v = curBlocks.Data() + e.payload;
            std::copy(v, v + stride, base.begin());
            if (step.openA) {
                c.Put(k, step.slotA, step.slotA + 1u);
                mo.Open(base.data(), step.slotA);
            }
            if (step.openB) {
                c.Put(k, step.slotB, step.slotB + 1u);
                mo.Open(base.data(), step.slotB);
            }
            const unsigned la = c.Get(k, step.slotA);
            const unsigned lb = c.Get(k, step.slotB);
            if (la == lb) {
                emit(k, base.data(), 1.0);
                return;
            }
            emit(k, base.data(), 1.0 - p);
            const unsigned lo = std::min(la, lb);
            const unsigned hi = std::max(la, lb);
            c.Relabel(k, hi, lo);
            mo.Merge(base.data(), lo - 1, hi - 1);
            emit(k, base.data(), p);
        });
        std::swap(cur, next);
        curBlocks.Swap(nextBlocks);
        run.Report(cur->Size());
    }
    run.peakBytes = std::max(run.peakBytes, guard.Peak());
    // Every node has closed, so what is left (the empty frontier) holds all pairs.
    double pairs = 0.0;
    cur->ForEach([&](const typename Table::Entry& e) { pairs += curBlocks.Data()[e.payload + 1]; });
    return pairs;
}

// ---------------------------------------------------------------------------
// Dispatch on the key size.

template <Measure M>
double SweepWith(std::size_t words, const SweepTask& task, SweepRun& run) {
    auto go = [&]<std::size_t N>() {
        if constexpr (M == Measure::Pairwise) return SweepPairs<N>(task, run);
        else return SweepReliability<N, M>(task, run);
    };
    switch (words) {
    case 1: return go.template operator()<1>();
    case 2: return go.template operator()<2>();
    case 3: return go.template operator()<3>();
    case 4: return go.template operator()<4>();
    case 5:
    case 6: return go.template operator()<6>();
    default: return go.template operator()<8>();
    }
}

template <Measure M>
double Sweep(const SweepTask& task, SweepRun& run) {
    // Without links no two nodes are joined: no pair, and (callers settle fewer
    // than two terminals first) no connected terminal set.
    if (task.edges.empty()) return 0.0;
    // Each node opens on the lowest free slot, so the slots in use never
    // exceed the width.
    if (task.width > MaxSlots)
        throw Error("The frontier engine keeps at most " + FormatGeneral(static_cast<double>(MaxSlots)) +
                    " nodes open at once; this network needs " + FormatGeneral(static_cast<double>(task.width)));
    return SweepWith<M>(MakeLayout(task.width, M == Measure::KTerminal).Words(), task, run);
}

// ---------------------------------------------------------------------------
// From records to sweep tasks.

template <class Net>
SweepTask TaskOf(const Net& g) {
    SweepTask task;
    task.nodeCount = NodeCount(g);
    for (std::size_t i = 1; i <= task.nodeCount; ++i)
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a])
                task.edges.push_back({static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(g.FO[a] - 1), g.Rel[a]});
    if constexpr (requires { g.Term; }) {
        task.terminal.assign(task.nodeCount, 0);
        for (std::size_t i = 1; i <= task.nodeCount; ++i) task.terminal[i - 1] = g.Term[i] == 1;
    }
    task.width = OrderForSweep(task.nodeCount, task.edges);
    return task;
}

std::size_t CountMarked(const kGraph& g) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < g.Term.size(); ++i) k += g.Term[i] == 1 ? 1 : 0;
    return k;
}

// The sound preprocessing of the k-terminal measure, with every block the
// terminals need as a task of its own. The reliability is factor times the
// product of the tasks' sweeps; factor 0 settles it (terminals apart).
std::vector<SweepTask> PrepareKTerminal(const kGraph& g, double& factor) {
    std::vector<SweepTask> tasks;
    factor = 1.0;
    kGraph work = g;
    if (!TerminalsConnected(work)) {
        factor = 0.0;
        return tasks;
    }
    double pendant = 1.0;
    RemovePendant(work, pendant);
    factor = pendant;
    if (CountMarked(work) < 2) return tasks;
    const massiv labels = SplitIntoBlocks(work);
    for (kGraph& block : ExtractBlocks(work, labels)) {
        // A needed block with one terminal is one the terminals pass through
        // nowhere else; it joins nothing and contributes 1.
        if (CountMarked(block) < 2) continue;
        double f = 1.0;
        ReduceKGraph(block, f);
        factor *= f;
        if (CountMarked(block) < 2 || factor == 0.0) continue;
        tasks.push_back(TaskOf(block));
    }
    return tasks;
}

// The same for the all-terminal measure: every block is needed, and the
// series-parallel reduction of the all-terminal measure shrinks each one.
std::vector<SweepTask> PrepareAllTerminal(const Graph& g, double& factor) {
    std::vector<SweepTask> tasks;
    factor = 1.0;
    if (NodeCount(g) < 2) return tasks;
    if (!IsConnected(g)) {
        factor = 0.0;
        return tasks;
    }
    kGraph work = WithoutTerminals(g);
    std::fill(work.Term.begin() + 1, work.Term.end(), 1);
    double pendant = 1.0;
    RemovePendant(work, pendant);
    factor = pendant;
    if (NodeCount(work) < 2) return tasks;
    const massiv labels = SplitIntoBlocks(work);
    for (const kGraph& block : ExtractBlocks(work, labels)) {
        double f = 1.0;
        Graph reduced;
        ReduceGraph(WithoutMarks(block), f, reduced);
        factor *= f;
        if (NodeCount(reduced) < 2 || factor == 0.0) continue;
        tasks.push_back(TaskOf(reduced));
    }
    return tasks;
}

template <Measure M>
FrontierResult Run(const std::vector<SweepTask>& tasks, double factor, const FrontierOptions& options) {
    SweepRun run{options};
    FrontierResult result;
    for (const SweepTask& t : tasks) {
        run.linksTotal += t.edges.size();
        result.frontierWidth = std::max(result.frontierWidth, t.width);
    }
    result.value = factor;
    for (const SweepTask& t : tasks) {
        if (result.value == 0.0) break;
        result.value *= Sweep<M>(t, run);
    }
    result.peakStates = run.peakStates;
    result.peakBytes = run.peakBytes;
    return result;
}

std::size_t WidestTask(const std::vector<SweepTask>& tasks) {
    std::size_t width = 0;
    for (const SweepTask& t : tasks) width = std::max(width, t.width);
    return width;
}

}  // namespace

FrontierResult FrontierKTerminal(const kGraph& g, const FrontierOptions& options) {
    if (CountMarked(g) < 2) return FrontierResult{1.0, 0, 0, 0};
    double factor = 1.0;
    const std::vector<SweepTask> tasks = PrepareKTerminal(g, factor);
    return Run<Measure::KTerminal>(tasks, factor, options);
}

FrontierResult FrontierAllTerminal(const Graph& g, const FrontierOptions& options) {
    double factor = 1.0;
    const std::vector<SweepTask> tasks = PrepareAllTerminal(g, factor);
    return Run<Measure::AllTerminal>(tasks, factor, options);
}

// Reductions and block splits do not keep the sizes of components, which this
// measure counts, so the whole network is swept; its components one by one.
FrontierResult FrontierMeanPairwise(const Graph& g, const FrontierOptions& options) {
    const std::size_t n = NodeCount(g);
    if (n < 2)
        throw Error("The mean pairwise connectivity needs at least 2 nodes; the network has " +
                    FormatGeneral(static_cast<double>(n)));
    const SweepTask task = TaskOf(g);
    SweepRun run{options};
    run.linksTotal = task.edges.size();
    FrontierResult result;
    result.frontierWidth = task.width;
    const double pairs = Sweep<Measure::Pairwise>(task, run);
    result.value = pairs / (0.5 * static_cast<double>(n) * static_cast<double>(n - 1));
    result.peakStates = run.peakStates;
    result.peakBytes = run.peakBytes;
    return result;
}

std::size_t EstimateFrontierWidth(const Graph& g) {
    double factor = 1.0;
    return WidestTask(PrepareAllTerminal(g, factor));
}

std::size_t EstimateFrontierWidthK(const kGraph& g) {
    if (CountMarked(g) < 2) return 0;
    double factor = 1.0;
    return WidestTask(PrepareKTerminal(g, factor));
}

std::size_t EstimatePairwiseWidth(const Graph& g) { return TaskOf(g).width; }

}  // namespace attainex
