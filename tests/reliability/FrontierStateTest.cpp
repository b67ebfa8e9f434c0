// The state code: the word-at-once operations of Codec against a plain
// slot-by-slot reading of the same keys, for every width a state can have.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reliability/FrontierState.h"

namespace attainex {
namespace {

using frontier::Codec;
using frontier::Key;
using frontier::Layout;

constexpr std::size_t Words = 8;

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

TEST(FrontierState, WordOperationsAgreeWithSlotBySlotReading) {
    std::mt19937 rng(17);
    for (std::size_t slots = 1; slots <= frontier::MaxSlots; ++slots) {
        const Layout l = frontier::MakeLayout(slots, false);
        const Codec<Words> c{l};
        ASSERT_LE(l.Words(), Words);
        SCOPED_TRACE(::testing::Message() << slots << " slots, " << l.bits << " bits each");
        for (int round = 0; round < 50; ++round) {
            const Key<Words> k = RandomKey(l, rng);
            // Matches, for every label a slot can hold (0: free slots).
            for (unsigned label = 0; label <= slots && label <= l.mask; ++label)
                for (unsigned w = 0; w < l.labelWords; ++w) {
                    std::uint64_t want = 0;
                    for (unsigned s = 0; s < slots; ++s)
                        if (l.word[s] == w && c.Get(k, s) == label) want |= std::uint64_t{1} << l.shift[s];
                    ASSERT_EQ(c.Matches(k[w], w, label), want) << "label " << label << ", word " << w;
                }
            // Free, on every slot in use.
            for (unsigned s = 0; s < slots; ++s) {
                if (c.Get(k, s) == 0) continue;
                Key<Words> got = k, want = k;
                EXPECT_EQ(c.Free(got, s), PlainFree(l, want, s)) << "slot " << s;
                EXPECT_EQ(got, want) << "slot " << s;
            }
        }
    }
}

}  // namespace
}  // namespace attainex
