#pragma once
// The state code of the frontier sweep: how the way the open nodes are joined
// is packed into a few machine words.
//
// Every open node holds a slot. A state records, for each slot, the label of
// the component of its node: the slot number + 1 of the lowest slot of that
// component (0 for a free slot). Labels chosen this way are canonical without
// a relabelling pass: a merge keeps the smaller label, and only the retirement
// of a component's lowest slot moves its label to the next one. Optional flag
// words mark the components that hold a terminal; the flag of a component sits
// on its lowest slot.
//
// Slot s never holds a label above s + 1, so its field may be just wide
// enough for that: one bit for slot 0, two for slots 1 and 2, three for 3 to
// 6 and so on. Eighteen slots fit in one word so, where fields of one width
// for all fit twelve to fifteen; a key of one word is about twice as fast to
// sweep as one of two. Each width costs a shift when fields are compared, so
// the narrowest fields are widened as far as that adds no word.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace attainex::frontier {

// The most open nodes any sweep keeps: a state of 128 slots, with terminal
// flags, takes 15 words. No exact sweep that wide fits in memory, but the
// bounded sweep, which keeps the heaviest states only, still bounds networks
// of that width (a 100 x 100 grid is 101 wide).
constexpr std::size_t MaxSlots = 128;
// The sweeps that keep every state of every layer (every pair's values,
// importance, curves) are instantiated for keys of at most eight words: 56
// slots, already far beyond any such sweep that fits in memory.
constexpr std::size_t NarrowSlots = 56;
// The label words of MaxSlots slots, with room to spare; fields are at most
// MaxFieldBits wide.
constexpr std::size_t MaxLabelWords = 14;
constexpr unsigned MaxFieldBits = 8;

template <std::size_t N>
using Key = std::array<std::uint64_t, N>;

// The most outcomes a link makes of one state (ExpandState, Steps.h): the
// link failed and working, for each way of two opening nodes that may fail.
// Without such nodes, at most two.
constexpr unsigned MostOutcomes = 8;

// A set of slots, such as the open ones after a step.
class SlotSet {
public:
    void Add(unsigned s) { bits_[s / 64] |= std::uint64_t{1} << (s % 64); }
    void Remove(unsigned s) { bits_[s / 64] &= ~(std::uint64_t{1} << (s % 64)); }
    bool Has(unsigned s) const { return bits_[s / 64] >> (s % 64) & 1; }
    bool Empty() const {
        return std::all_of(bits_.begin(), bits_.end(), [](std::uint64_t w) { return w == 0; });
    }
    // Calls visit(s) for every slot s of the set, the lowest first.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (unsigned w = 0; w < bits_.size(); ++w)
            for (std::uint64_t rest = bits_[w]; rest != 0; rest &= rest - 1)
                visit(w * 64 + static_cast<unsigned>(std::countr_zero(rest)));
    }
    // The lowest slot of a set that is not empty.
    unsigned Lowest() const {
        unsigned w = 0;
        while (bits_[w] == 0) ++w;
        return w * 64 + static_cast<unsigned>(std::countr_zero(bits_[w]));
    }

private:
    std::array<std::uint64_t, (MaxSlots + 63) / 64> bits_{};
};

struct Layout {
    unsigned slots = 0;
    unsigned labelWords = 0;
    unsigned flagWords = 0;
    std::array<std::uint8_t, MaxSlots> word{};
    std::array<std::uint8_t, MaxSlots> shift{};
    std::array<std::uint32_t, MaxSlots> mask{};  // per slot: its field's bits, from bit 0
    // Per label word: all bits of each field in it but the top one.
    std::array<std::uint64_t, MaxLabelWords> low{};
    // Per label word and width b: the lowest bits of the fields at least b
    // wide, which can hold any label of b bits; the top bits of the fields
    // exactly b wide.
    std::array<std::array<std::uint64_t, MaxFieldBits + 1>, MaxLabelWords> wideEnough{}, topsOfWidth{};
    std::array<std::uint8_t, MaxLabelWords> narrowest{}, widest{};  // per label word: its narrowest and widest field
    std::array<std::uint8_t, MaxLabelWords * 64> slotAt{};  // the slot of each bit of the label words
    std::array<std::uint64_t, MaxLabelWords> fields{};      // per label word: the bits of its fields
    // The mark of a whole state (Codec::Marked): a bit that no field uses, the
    // top one of the last label word where the fields leave it free, else the
    // first of a word of its own after the labels and flags (markWords 1).
    unsigned markWords = 0;
    unsigned markWord = 0;
    std::uint64_t markBit = 0;

    std::size_t Words() const { return labelWords + markWords + flagWords; }
};

// The packing of `slots` slots (at most MaxSlots), with terminal flags or
// without, and with the mark of a whole state or without.
Layout MakeLayout(std::size_t slots, bool flags, bool mark = false);

// The key size in words that the sweep code is instantiated for: 1, 2, 3, 4,
// 6 or 8, and for the wide sweeps 12 or 16.
std::size_t KeyWordsFor(std::size_t words);

// No state has every bit of its first word set: slot 0 holds label 0 or 1,
// so its field would have to be one bit, and then that of slot 1 would hold
// 3; a word holding slot 0 alone has bits that no field uses. So that word
// marks a free table slot.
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

template <std::size_t N>
struct Codec {
    const Layout& l;

    unsigned Get(const Key<N>& k, unsigned s) const {
        return static_cast<unsigned>(k[l.word[s]] >> l.shift[s]) & l.mask[s];
    }
    // label is at most s + 1.
    void Put(Key<N>& k, unsigned s, unsigned label) const {
        std::uint64_t& w = k[l.word[s]];
        w = (w & ~(std::uint64_t{l.mask[s]} << l.shift[s])) | (std::uint64_t{label} << l.shift[s]);
    }
    bool Flag(const Key<N>& k, unsigned s) const { return k[l.labelWords + s / 64] >> (s % 64) & 1; }
    void SetFlag(Key<N>& k, unsigned s) const { k[l.labelWords + s / 64] |= std::uint64_t{1} << (s % 64); }
    void ClearFlag(Key<N>& k, unsigned s) const { k[l.labelWords + s / 64] &= ~(std::uint64_t{1} << (s % 64)); }
    bool AnyFlag(const Key<N>& k) const {
        for (unsigned w = 0; w < l.flagWords; ++w)
            if (k[l.labelWords + w] != 0) return true;
        return false;
    }
    // The state's mark, in a layout that has one.
    bool Marked(const Key<N>& k) const { return (k[l.markWord] & l.markBit) != 0; }
    void Mark(Key<N>& k) const { k[l.markWord] |= l.markBit; }
    bool FrontierEmpty(const Key<N>& k) const {
        for (unsigned w = 0; w < l.labelWords; ++w)
            if ((k[w] & l.fields[w]) != 0) return false;
        return true;
    }
    // Bit shift[s] of the result is set for every slot s of word w that holds
    // `label`: the slots are compared all at once, without a loop over them.
    // Only fields wide enough for the label can hold it; a field of v (the
    // word with `label` taken away from each of those) is zero when adding
    // all ones to its lower bits leaves its top bit clear and that bit is
    // clear in v too; the sum never carries into the next field. The top bits
    // found are then moved to the lowest bit of their fields, a shift for
    // each width of field that can hold the label.
    std::uint64_t Matches(std::uint64_t word, unsigned w, unsigned label) const {
        const unsigned need = static_cast<unsigned>(std::bit_width(label));
        const std::uint64_t wide = l.wideEnough[w][need];
        const std::uint64_t v = word ^ (wide * label);
        const std::uint64_t zero = ~(((v & l.low[w]) + l.low[w]) | v);
        std::uint64_t found = 0;
        for (unsigned b = std::max<unsigned>(need, l.narrowest[w]); b <= l.widest[w]; ++b)
            found |= (zero & l.topsOfWidth[w][b]) >> (b - 1);
        return found;
    }
    // True when slot s, the lowest of its component, is the only one in it.
    bool Alone(const Key<N>& k, unsigned s) const {
        const unsigned label = s + 1;
        for (unsigned w = l.word[s]; w < l.labelWords; ++w) {
            std::uint64_t m = Matches(k[w], w, label);
            if (w == l.word[s]) m &= ~(std::uint64_t{1} << l.shift[s]);
            if (m != 0) return false;
        }
        return true;
    }
    // Component `from` joins component `to`; no member of `from` sits below
    // slot from - 1.
    void Relabel(Key<N>& k, unsigned from, unsigned to) const {
        if constexpr (N == 1) {
            k[0] ^= Matches(k[0], 0, from) * (from ^ to);
        } else {
            for (unsigned w = l.word[from - 1]; w < l.labelWords; ++w) k[w] ^= Matches(k[w], w, from) * (from ^ to);
        }
    }
    // Frees slot s. Returns the slot that now holds the component's label, s
    // itself when the node was not the lowest slot of its component, or
    // l.slots when the component has no open node left.
    [[gnu::always_inline]] unsigned Free(Key<N>& k, unsigned s) const {
        const unsigned label = Get(k, s);
        Put(k, s, 0);
        if (label != s + 1) return s;
        if constexpr (N == 1) {
            // One word holds every label: no loop over words.
            const std::uint64_t m = Matches(k[0], 0, label);
            if (m == 0) return l.slots;
            const unsigned t = l.slotAt[static_cast<unsigned>(std::countr_zero(m))];
            k[0] ^= m * (label ^ (t + 1));
            return t;
        }
        for (unsigned w = l.word[s]; w < l.labelWords; ++w)
            if (const std::uint64_t m = Matches(k[w], w, label); m != 0) {
                const unsigned t = l.slotAt[w * 64 + static_cast<unsigned>(std::countr_zero(m))];
                // The relabelling of Relabel, the matches of this word known already.
                const std::uint64_t change = label ^ (t + 1);
                k[w] ^= m * change;
                for (unsigned v = w + 1; v < l.labelWords; ++v) k[v] ^= Matches(k[v], v, label) * change;
                return t;
            }
        return l.slots;
    }
};

}  // namespace attainex::frontier
