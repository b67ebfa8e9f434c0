// The state code: the word-at-once operations of Codec against a plain
// slot-by-slot reading of the same keys, for every width a state can have.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reliability/frontier/State.h"

namespace attainex {
namespace {

using frontier::Codec;
using frontier::Key;
using frontier::Layout;

constexpr std::size_t Words = 16;

// A canonical key of `slots` slots: each component labelled by its lowest
// slot + 1, some slots free.
Key<Words> RandomKey(const Layout& l, std::mt19937& rng) {
    const Codec<Words> c{l};
    Key<Words> k{};
    std::vector<unsigned> label(l.slots, 0);
    for (unsigned s = 0; s < l.slots; ++s) {
        if (rng() % 4 == 0) continue;  // free
        // Join an earlier component, or start one.
        std::vector<unsigned> earlier;
        for (unsigned t = 0; t < s; ++t)
            if (label[t] == t + 1) earlier.push_back(t + 1);
        label[s] = earlier.empty() || rng() % 3 == 0 ? s + 1 : earlier[rng() % earlier.size()];
        c.Put(k, s, label[s]);
    }
    return k;
}

// What Free promises, slot by slot.
unsigned PlainFree(const Layout& l, Key<Words>& k, unsigned s) {
    const Codec<Words> c{l};
    const unsigned label = c.Get(k, s);
    c.Put(k, s, 0);
    if (label != s + 1) return s;
    unsigned held = l.slots;
    for (unsigned t = s + 1; t < l.slots; ++t)
        if (c.Get(k, t) == label) {
            if (held == l.slots) held = t;
            c.Put(k, t, held + 1);
        }
    return held;
}

// Every slot holds every label it may hold, and the widest layouts still
// fit the largest key.
TEST(FrontierState, FieldsHoldEveryLabelOfTheirSlot) {
    for (const std::size_t slots : {std::size_t{1}, std::size_t{2}, std::size_t{12}, std::size_t{17},
                                     std::size_t{18}, std::size_t{19}, frontier::NarrowSlots, std::size_t{64},
                                     std::size_t{65}, std::size_t{101}, frontier::MaxSlots}) {
        const Layout l = frontier::MakeLayout(slots, true);
        ASSERT_LE(l.Words(), Words) << slots;
        const Codec<Words> c{l};
        Key<Words> k{};
        for (unsigned s = 0; s < slots; ++s) c.Put(k, s, s + 1);
        for (unsigned s = 0; s < slots; ++s) EXPECT_EQ(c.Get(k, s), s + 1) << slots << " slots, slot " << s;
        for (unsigned s = 0; s < slots; ++s) c.Put(k, s, 0);
        EXPECT_EQ(k, Key<Words>{}) << slots;
    }
    // The narrow sweeps' widest key takes 8 words at most, the widest key 16.
    EXPECT_LE(frontier::MakeLayout(frontier::NarrowSlots, true).Words(), 8u);
    EXPECT_EQ(frontier::KeyWordsFor(frontier::MakeLayout(frontier::MaxSlots, true).Words()), 16u);
    // The fields are as narrow as they may be: 18 slots take one word.
    EXPECT_EQ(frontier::MakeLayout(18, false).labelWords, 1u);
    EXPECT_EQ(frontier::MakeLayout(19, false).labelWords, 2u);
}

TEST(FrontierState, WordOperationsAgreeWithSlotBySlotReading) {
    std::mt19937 rng(17);
    // Every width up to a few past 64, where slots outnumber a word's bits;
    // past that, widths a few apart, and the widest.
    std::vector<std::size_t> widths;
    for (std::size_t slots = 1; slots <= 66; ++slots) widths.push_back(slots);
    for (std::size_t slots = 73; slots < frontier::MaxSlots; slots += 9) widths.push_back(slots);
    widths.push_back(frontier::MaxSlots);
    for (const std::size_t slots : widths) {
        const Layout l = frontier::MakeLayout(slots, false);
        const Codec<Words> c{l};
        ASSERT_LE(l.Words(), Words);
        SCOPED_TRACE(::testing::Message() << slots << " slots in " << l.labelWords << " words");
        for (int round = 0; round < (slots <= frontier::NarrowSlots ? 50 : 6); ++round) {
            const Key<Words> k = RandomKey(l, rng);
            ASSERT_NE(k[0], frontier::FreeWord);
            // Matches, for every label a slot can hold (0: free slots).
            for (unsigned label = 0; label <= slots; ++label)
                for (unsigned w = 0; w < l.labelWords; ++w) {
                    std::uint64_t want = 0;
                    for (unsigned s = 0; s < slots; ++s)
                        if (l.word[s] == w && c.Get(k, s) == label) want |= std::uint64_t{1} << l.shift[s];
                    ASSERT_EQ(c.Matches(k[w], w, label), want) << "label " << label << ", word " << w;
                }
            // Relabel, of every component into every lower one.
            for (unsigned from = 2; from <= slots; ++from)
                for (unsigned to = 1; to < from; ++to) {
                    if (c.Get(k, from - 1) != from || c.Get(k, to - 1) != to) continue;
                    Key<Words> got = k, want = k;
                    c.Relabel(got, from, to);
                    for (unsigned s = from - 1; s < slots; ++s)
                        if (c.Get(k, s) == from) c.Put(want, s, to);
                    ASSERT_EQ(got, want) << from << " into " << to;
                    if (l.Words() == 1) {
                        // Keys of one word take a way of their own.
                        Key<1> one{k[0]};
                        Codec<1>{l}.Relabel(one, from, to);
                        ASSERT_EQ(one[0], want[0]) << from << " into " << to << ", one word";
                    }
                }
            // Free, on every slot in use.
            for (unsigned s = 0; s < slots; ++s) {
                if (c.Get(k, s) == 0) continue;
                Key<Words> got = k, want = k;
                const unsigned held = PlainFree(l, want, s);
                EXPECT_EQ(c.Free(got, s), held) << "slot " << s;
                EXPECT_EQ(got, want) << "slot " << s;
                if (l.Words() == 1) {
                    Key<1> one{k[0]};
                    EXPECT_EQ(Codec<1>{l}.Free(one, s), held) << "slot " << s << ", one word";
                    EXPECT_EQ(one[0], want[0]) << "slot " << s << ", one word";
                }
            }
        }
    }
}

// The residual sweep's mark of a whole state takes a bit that no field uses:
// the word operations never see it and keep it, and keys stay one word
// wherever the labels leave the top bit free.
TEST(FrontierState, TheMarkOfAWholeStateTouchesNoField) {
    std::mt19937 rng(29);
    for (std::size_t slots = 1; slots <= 40; ++slots) {
        const Layout plain = frontier::MakeLayout(slots, false);
        const Layout l = frontier::MakeLayout(slots, false, true);
        SCOPED_TRACE(::testing::Message() << slots << " slots");
        ASSERT_LE(l.Words(), Words);
        EXPECT_EQ(l.Words(), plain.Words() + l.markWords);
        if (l.markWords == 0) {
            EXPECT_EQ(l.fields[l.markWord] & l.markBit, 0u);
        }
        const Codec<Words> c{l};
        Key<Words> empty{};
        c.Mark(empty);
        EXPECT_TRUE(c.Marked(empty));
        EXPECT_TRUE(c.FrontierEmpty(empty));
        for (int round = 0; round < 20; ++round) {
            const Key<Words> k = RandomKey(l, rng);
            Key<Words> marked = k;
            c.Mark(marked);
            ASSERT_FALSE(c.Marked(k));
            ASSERT_NE(marked[0], frontier::FreeWord);
            for (unsigned s = 0; s < slots; ++s) {
                if (c.Get(k, s) == 0) continue;
                Key<Words> got = marked, want = k;
                EXPECT_EQ(c.Free(got, s), c.Free(want, s)) << "slot " << s;
                c.Mark(want);
                EXPECT_EQ(got, want) << "slot " << s;
            }
            EXPECT_EQ(c.FrontierEmpty(marked), c.FrontierEmpty(k));
        }
    }
    // The residual sweep of a 12 x 12 grid keeps 13 nodes open: one word.
    EXPECT_EQ(frontier::MakeLayout(13, false, true).Words(), 1u);
}

}  // namespace
}  // namespace attainex
