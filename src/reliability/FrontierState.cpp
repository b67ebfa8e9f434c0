#include "reliability/FrontierState.h"

#include <algorithm>
#include <bit>

namespace attainex::frontier {

namespace {

// The words of the fields of `slots` slots: all as wide as the widest, or
// each as narrow as it may be.
unsigned LabelWords(unsigned slots, bool narrow) {
    unsigned words = 1, at = 0;
    for (unsigned s = 0; s < slots; ++s) {
        const unsigned width = static_cast<unsigned>(std::bit_width(narrow ? s + 1 : std::max(slots, 1u)));
        if (at + width > 64) {
            ++words;
            at = 0;
        }
        at += width;
    }
    return words;
}

}  // namespace

Layout MakeLayout(std::size_t slots, bool flags) {
    Layout l;
    l.slots = static_cast<unsigned>(slots);
    // Fields of one width are compared with one shift; narrow ones only pay
    // when they save a word.
    const bool narrow = LabelWords(l.slots, true) < LabelWords(l.slots, false);
    unsigned w = 0, at = 0;
    for (unsigned s = 0; s < slots; ++s) {
        // Labels 0 to s + 1, or to the slot count.
        const unsigned width = static_cast<unsigned>(std::bit_width(narrow ? s + 1 : l.slots));
        if (at + width > 64) {
            ++w;
            at = 0;
        }
        l.word[s] = static_cast<std::uint8_t>(w);
        l.shift[s] = static_cast<std::uint8_t>(at);
        l.mask[s] = (std::uint32_t{1} << width) - 1;
        const std::uint64_t lowest = std::uint64_t{1} << at, top = std::uint64_t{1} << (at + width - 1);
        l.ones[w] |= lowest;
        l.low[w] |= (top - 1) & ~(lowest - 1);
        l.tops[w] |= top;
        l.topsOfWidth[w][width] |= top;
        for (unsigned b = 0; b <= width; ++b) l.wideEnough[w][b] |= lowest;
        l.narrowest[w] = static_cast<std::uint8_t>(at == 0 ? width : std::min<unsigned>(l.narrowest[w], width));
        l.widest[w] = static_cast<std::uint8_t>(std::max<unsigned>(l.widest[w], width));
        for (unsigned bit = at; bit < at + width; ++bit) l.slotAt[w * 64 + bit] = static_cast<std::uint8_t>(s);
        at += width;
    }
    l.labelWords = w + 1;
    l.flagWords = flags ? static_cast<unsigned>((slots + 63) / 64) : 0;
    return l;
}

std::size_t KeyWordsFor(std::size_t words) {
    if (words <= 4) return std::max<std::size_t>(words, 1);
    return words <= 6 ? 6 : 8;
}

}  // namespace attainex::frontier
