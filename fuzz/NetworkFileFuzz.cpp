// The network file, read from a stream. Input: the bytes of a file.
//
// Either an error with a clean message, or two texts and a kind that agrees
// with the counts of lines 1 and 2. A byte-order mark in front changes
// nothing, and the texts of a recognised file, written again, read back with
// the same kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "io/FilesWork.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

using namespace attainex;
using attainex::fuzz::Require;

namespace {

struct Loaded {
    std::string first, second, kind;
    std::optional<std::string> error;
    bool operator==(const Loaded&) const = default;
};

Loaded Load(const std::string& bytes) {
    Loaded out;
    std::istringstream in(bytes);
    try {
        LoadGraphStream(in, "the input", out.first, out.second, out.kind);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        out.error = e.what();
    }
    return out;
}

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Line `index` (from 0) of a file as the loader reads it, after a byte-order mark.
std::string Line(const std::string& bytes, int index) {
    std::istringstream in(bytes.rfind(Bom, 0) == 0 ? bytes.substr(Bom.size()) : bytes);
    std::string line;
    for (int k = 0; k <= index; ++k)
        if (!std::getline(in, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Loaded loaded = Load(bytes);
    if (bytes.rfind(Bom, 0) != 0)
        Require(Load(std::string(Bom) + bytes) == loaded, "a byte-order mark changed the result");
    if (loaded.error) return 0;

    const std::size_t nodes = ParseUInt16(Line(bytes, 0), "line 1");
    const std::size_t edges = ParseUInt16(Line(bytes, 1), "line 2");
    const std::size_t c1 = ListEntryCount(loaded.first), c2 = ListEntryCount(loaded.second);
    if (loaded.kind == KindEdgeList) Require(c1 == edges && c2 == edges, "an edge list with other counts");
    else if (loaded.kind == KindKAOFO) Require(c1 == nodes + 1 && c2 == 2 * edges, "a KAO/FO file with other counts");
    else Require(loaded.kind == KindUnknown && !(c1 == edges && c2 == edges) && !(c1 == nodes + 1 && c2 == 2 * edges),
                 "a file of known form not recognised");
    Require(loaded.first.find('\n') == std::string::npos && loaded.second.find('\n') == std::string::npos,
            "a text holds a line end");

    // A recognised network that reads as a valid one is written and read back unchanged.
    if (loaded.kind == KindUnknown) return 0;
    Graph g;
    try {
        if (loaded.kind == KindKAOFO) ReadGraphKAOFO(g, loaded.first, loaded.second, "0,5", "");
        else ReadGraphEdgeList(g, loaded.first, loaded.second, "0,5", "");
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return 0;
    }
    if (!CheckGraph(g)) return 0;
    const Loaded again = Load(GraphFileText(loaded.first, loaded.second, loaded.kind));
    Require(!again.error && again.first == loaded.first && again.second == loaded.second && again.kind == loaded.kind,
            "a valid network written to a file reads back otherwise");
    return 0;
}
