#include "reliability/FrontierState.h"

#include <algorithm>

namespace attainex::frontier {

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
        l.low[s / perWord] |= (l.mask >> 1) << l.shift[s];
    }
    for (unsigned b = 0; b < 64; ++b) l.fieldOf[b] = static_cast<std::uint8_t>(b / l.bits);
    l.labelWords = std::max(1u, static_cast<unsigned>((slots + perWord - 1) / perWord));
    l.flagWords = flags ? static_cast<unsigned>((slots + 63) / 64) : 0;
    return l;
}

std::size_t KeyWordsFor(std::size_t words) {
    if (words <= 4) return std::max<std::size_t>(words, 1);
    return words <= 6 ? 6 : 8;
}

}  // namespace attainex::frontier
