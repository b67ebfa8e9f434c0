#pragma once
// Shared by the fuzz targets: cutting an input into texts, the edge set of a
// network for comparisons, and the checks whose failure is a finding. A
// finding prints what broke and aborts, so that libFuzzer keeps the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "model/TypesUnit.h"

namespace attainex::fuzz {

[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

inline void Require(bool ok, const std::string& what) {
    if (!ok) Finding(what);
}

// The input as `count` texts: the first count - 1 lines (LF), then the rest.
// Missing texts are empty. A seed file is thus the texts one per line.
inline std::vector<std::string_view> SplitTexts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> texts;
    while (texts.size() + 1 < count) {
        const std::size_t end = rest.find('\n');
        texts.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    texts.push_back(rest);
    return texts;
}

// True for well-formed UTF-8: no stray continuation byte, no truncated or
// overlong sequence, no surrogate, nothing above U+10FFFF. Written here on its
// own, apart from the escaping under test.
inline bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) len = 1, cp = b;
        else if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
        else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
        else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
        else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < Least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// A message may quote text from a file; it must still be safe to print on a
// terminal: UTF-8 throughout, with no C0 or C1 control character and no DEL.
inline void RequireCleanMessage(const std::exception& e) {
    const std::string_view m = e.what();
    Require(IsUtf8(m), "a message that is not UTF-8: " + std::string(m));
    for (std::size_t i = 0; i < m.size(); ++i) {
        const auto c = static_cast<unsigned char>(m[i]);
        Require(c >= 0x20 && c != 0x7F, "a control character in a message: " + std::string(m));
        Require(!(c == 0xC2 && i + 1 < m.size() && static_cast<unsigned char>(m[i + 1]) < 0xA0),
                "a C1 control character in a message: " + std::string(m));
    }
    Require(!m.empty(), "an empty message");
}

// The edges of a record as sorted (smaller end, larger end) pairs, one per
// arc i -> w with i < w.
inline std::vector<std::pair<int, int>> EdgeSet(const massiv& kao, const massiv& fo) {
    std::vector<std::pair<int, int>> edges;
    for (std::size_t i = 1; i < kao.size(); ++i)
        for (std::size_t a = kao[i - 1]; a < kao[i] && a < fo.size(); ++a)
            if (i < fo[a]) edges.push_back({static_cast<int>(i), fo[a]});
    std::sort(edges.begin(), edges.end());
    return edges;
}

// The edges named by two end lists, each as (smaller, larger), sorted. Sets
// `simple` to whether the lists describe a simple network: no end 0, no loop,
// no edge twice, at least one edge.
inline std::vector<std::pair<int, int>> EdgeSet(const massiv& p, const massiv& q, bool& simple) {
    std::vector<std::pair<int, int>> edges;
    simple = !p.empty() && p.size() == q.size();
    for (std::size_t k = 0; k < std::min(p.size(), q.size()); ++k) {
        if (p[k] == 0 || q[k] == 0 || p[k] == q[k]) simple = false;
        edges.push_back({std::min(p[k], q[k]), std::max(p[k], q[k])});
    }
    std::sort(edges.begin(), edges.end());
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) simple = false;
    return edges;
}

}  // namespace attainex::fuzz
