#include "reliability/frontier/State.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace attainex::frontier {

namespace {

// The words that fields of these widths take, each word filled in turn.
unsigned WordsOf(const std::vector<unsigned>& widths) {
    unsigned words = 1, at = 0;
    for (const unsigned width : widths) {
        if (at + width > 64) {
            ++words;
            at = 0;
        }
        at += width;
    }
    return words;
}

}  // namespace

Layout MakeLayout(std::size_t slots, bool flags, bool mark) {
    Layout l;
    l.slots = static_cast<unsigned>(slots);
    // Each field as narrow as its labels allow (0 to s + 1). Comparing fields
    // costs a shift per width, so the narrowest widths are then raised to the
    // next while that adds no word: up to 15 slots, all end as wide as the
    // widest.
    std::vector<unsigned> widths(slots);
    for (unsigned s = 0; s < slots; ++s) widths[s] = static_cast<unsigned>(std::bit_width(s + 1));
    const unsigned words = WordsOf(widths);
    for (;;) {
        std::vector<unsigned> raised = widths;
        const auto next = std::find_if(raised.begin(), raised.end(), [&](unsigned w) { return w > raised.front(); });
        if (next == raised.end()) break;
        std::fill(raised.begin(), next, *next);
        if (WordsOf(raised) > words) break;
        widths = std::move(raised);
    }
    unsigned w = 0, at = 0;
    for (unsigned s = 0; s < slots; ++s) {
        const unsigned width = widths[s];
        if (at + width > 64) {
            ++w;
            at = 0;
        }
        l.word[s] = static_cast<std::uint8_t>(w);
        l.shift[s] = static_cast<std::uint8_t>(at);
        l.mask[s] = (std::uint32_t{1} << width) - 1;
        const std::uint64_t lowest = std::uint64_t{1} << at, top = std::uint64_t{1} << (at + width - 1);
        l.low[w] |= (top - 1) & ~(lowest - 1);
        l.fields[w] |= (top | (top - 1)) & ~(lowest - 1);
        l.topsOfWidth[w][width] |= top;
        for (unsigned b = 0; b <= width; ++b) l.wideEnough[w][b] |= lowest;
        l.narrowest[w] = static_cast<std::uint8_t>(at == 0 ? width : std::min<unsigned>(l.narrowest[w], width));
        l.widest[w] = static_cast<std::uint8_t>(std::max<unsigned>(l.widest[w], width));
        for (unsigned bit = at; bit < at + width; ++bit) l.slotAt[w * 64 + bit] = static_cast<std::uint8_t>(s);
        at += width;
    }
    l.labelWords = w + 1;
    l.flagWords = flags ? static_cast<unsigned>((slots + 63) / 64) : 0;
    if (mark) {
        // The fields of a word fill it from bit 0: its top bit is free unless
        // they reach it.
        const bool room = at < 64;
        l.markWords = room ? 0 : 1;
        l.markWord = room ? w : l.labelWords + l.flagWords;
        l.markBit = room ? std::uint64_t{1} << 63 : 1;
    }
    return l;
}

std::size_t KeyWordsFor(std::size_t words) {
    if (words <= 4) return std::max<std::size_t>(words, 1);
    if (words <= 8) return words <= 6 ? 6 : 8;
    return words <= 12 ? 12 : 16;
}

}  // namespace attainex::frontier
