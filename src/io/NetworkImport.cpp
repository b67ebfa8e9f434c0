/*
 * Turns the text of a network, in one of four formats, into a simple undirected graph with node
 * labels, reliabilities and notices. ImportNetwork loads the file and passes the text on;
 * DetectFormat chooses the reader when the caller leaves the format open. The igraph reader and
 * the edge-list reader number the nodes from 0 and hand a plain link list to BuildSimpleNetwork,
 * which drops loops, merges parallel links and can cut down to one component. The network-file
 * reader fills the graph directly and takes that road only for the largest component. Nodes may be
 * renumbered on the way, so labels, places and node reliabilities are picked through the
 * `original` list of the result.
 */
#include "io/NetworkImport.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <system_error>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include <igraph.h>

#include "io/FilesWork.h"
#include "io/IgraphSession.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

std::string Str(std::string_view s) { return std::string(s); }

// Unlike the separators of a line, the newline counts as blank here, since DetectFormat has to
// cross lines to reach the first word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// What stands between the fields of an edge-list line.
constexpr std::string_view EdgeListSeparators = " \t\r\f\v,";

// Changes ASCII letters only and does not depend on the locale; the bytes of a UTF-8 name pass
// through as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- building the simple network -------------------------------------------

struct UnionFind {
    // A root is its own parent; at the start each node is a set by itself.
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    // Each step hangs x under its grandparent and moves there, so the paths get shorter with use
    // and later searches stay cheap.
    std::size_t Find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    // Joins roots, not the nodes themselves; for two nodes of one set the root just becomes its
    // own parent again. The root of b wins, so the root of a set can change until the last Join.
    void Join(std::size_t a, std::size_t b) { parent[Find(a)] = Find(b); }
};

// The singular is for exactly 1; a count of 0 takes the plural form.
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- igraph -------------------------------------------------------------------

struct IgraphGraph {
    igraph_t g;
    // Set only after a reader has succeeded: igraph_destroy must not run on a graph that was never
    // built.
    bool filled = false;
    ~IgraphGraph() {
        if (filled) igraph_destroy(&g);
    }
};

// Closes the stream on each way out, exceptions included.
struct MemoryFile {
    FILE* f = nullptr;
    ~MemoryFile() {
        if (f) std::fclose(f);
    }
};

// Names and types of the attributes of one kind of element.
std::vector<std::pair<std::string, int>> IgraphAttributes(const igraph_t& g, igraph_attribute_elemtype_t kind) {
    igraph_strvector_t names;
    igraph_vector_int_t types;
    std::vector<std::pair<std::string, int>> out;
    // When igraph cannot allocate, the list comes back empty, which callers see as an element
    // without attributes.
    if (igraph_strvector_init(&names, 0) != IGRAPH_SUCCESS) return out;
    if (igraph_vector_int_init(&types, 0) != IGRAPH_SUCCESS) {
        igraph_strvector_destroy(&names);
        return out;
    }
    // igraph fills three pairs of lists, for the graph, its nodes and its links; a null pair is
    // skipped. Any kind other than vertex is taken as the links.
    const igraph_error_t rc =
        kind == IGRAPH_ATTRIBUTE_VERTEX
            ? igraph_cattribute_list(&g, nullptr, nullptr, &names, &types, nullptr, nullptr)
            : igraph_cattribute_list(&g, nullptr, nullptr, nullptr, nullptr, &names, &types);
    if (rc == IGRAPH_SUCCESS)
        for (igraph_integer_t i = 0; i < igraph_strvector_size(&names); ++i)
            out.emplace_back(igraph_strvector_get(&names, i), static_cast<int>(VECTOR(types)[i]));
    igraph_vector_int_destroy(&types);
    igraph_strvector_destroy(&names);
    return out;
}

// The name must match exactly, case included. The answer -1 means absent, and callers test for a
// value below 0.
int AttributeType(const std::vector<std::pair<std::string, int>>& attributes, std::string_view name) {
    for (const auto& [n, type] : attributes)
        if (n == name) return type;
    return -1;
}

// igraph marks a missing number by NaN; the empty text lets the label fall back to the next
// source.
std::string NumberName(double value) {
    if (std::isnan(value)) return "";
    return FormatGeneral(value);
}

// The label of every node: "label" when the file gives one, else the id, else
// the node's number.
std::vector<std::string> IgraphLabels(const igraph_t& g) {
    const auto attributes = IgraphAttributes(g, IGRAPH_ATTRIBUTE_VERTEX);
    const igraph_integer_t n = igraph_vcount(&g);
    std::vector<std::string> labels(static_cast<std::size_t>(n));
    // The order matters: "label" comes second and overwrites what "id" gave, while an empty label
    // leaves the id standing.
    for (const char* name : {"id", "label"}) {
        const int type = AttributeType(attributes, name);
        for (igraph_integer_t v = 0; v < n; ++v) {
            std::string text;
            // An absent attribute, or one that is neither text nor number, leaves the text empty
            // and so changes no label.
            if (type == IGRAPH_ATTRIBUTE_STRING) {
                const char* s = igraph_cattribute_VAS(&g, name, v);
                text = s ? s : "";
            } else if (type == IGRAPH_ATTRIBUTE_NUMERIC) {
                text = NumberName(igraph_cattribute_VAN(&g, name, v));
            }
            if (!text.empty()) labels[static_cast<std::size_t>(v)] = std::move(text);
        }
    }
    // Numbers from 1, as in the messages about nodes: the unnamed node at index 0 is called "1".
    for (igraph_integer_t v = 0; v < n; ++v)
        if (labels[static_cast<std::size_t>(v)].empty()) labels[static_cast<std::size_t>(v)] = std::to_string(v + 1);
    return labels;
}

// Every node's place, from numeric (or numeric text) attributes Latitude and
// Longitude, in any case of letters; empty unless every node has a place on
// the Earth.
std::vector<GeoPoint> IgraphPlaces(const igraph_t& g) {
    const auto attributes = IgraphAttributes(g, IGRAPH_ATTRIBUTE_VERTEX);
    // Only the file's name is lowered, so `wanted` must be given in lower case. The first match in
    // igraph's order is taken and returned in the file's own spelling, which the value lookups
    // need.
    const auto named = [&](std::string_view wanted) -> std::pair<std::string, int> {
        for (const auto& [name, type] : attributes) {
            if (name.size() != wanted.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(name[i])) == wanted[i];
            if (same) return {name, type};
        }
        return {{}, -1};
    };
    const auto [latName, latType] = named("latitude");
    const auto [lonName, lonType] = named("longitude");
    if (latType < 0 || lonType < 0) return {};
    constexpr double None = std::numeric_limits<double>::quiet_NaN();
    const auto value = [&](const std::string& name, int type, igraph_integer_t v) -> double {
        if (type == IGRAPH_ATTRIBUTE_NUMERIC) return igraph_cattribute_VAN(&g, name.c_str(), v);
        if (type == IGRAPH_ATTRIBUTE_STRING) {
            const char* text = igraph_cattribute_VAS(&g, name.c_str(), v);
            // Text that is no number makes the place unknown instead of failing the import: places
            // are an extra that the network can do without.
            try {
                return text && *text ? ParseReal(text, "a coordinate") : None;
            } catch (const ConversionError&) {
                return None;
            }
        }
        return None;
    };
    const igraph_integer_t n = igraph_vcount(&g);
    std::vector<GeoPoint> places(static_cast<std::size_t>(n));
    for (igraph_integer_t v = 0; v < n; ++v) {
        const double lat = value(latName, latType, v), lon = value(lonName, lonType, v);
        // Written as a negated "within range" so that NaN fails it too; a plain "> 90" would let
        // NaN through. Longitudes up to 360 admit both the -180..180 and the 0..360 habit. One bad
        // node discards all places.
        if (!(std::abs(lat) <= 90.0 && std::abs(lon) <= 360.0)) return {};
        places[static_cast<std::size_t>(v)] = {lat, lon};
    }
    return places;
}

// Every node's reliability from the node attribute `name` (numeric, or
// numbers as text); a node without a value takes `fallback`.
std::vector<double> IgraphNodeReliabilities(const igraph_t& g, const std::string& name, double fallback,
                                            const std::vector<std::string>& labels, std::string_view source,
                                            bool optional);

// The index counts from 0 and the text from 1: index 0 gives "link 1 (a - b)".
std::string LinkName(std::size_t index, const std::string& a, const std::string& b) {
    return "link " + std::to_string(index + 1) + " (" + a + " - " + b + ")";
}

// `where`: the line or link, for the window's wording.
double CheckedReliability(double value, const std::string& link, std::string_view source, const Where& where = {}) {
    // NaN needs its own test, since both comparisons are false for it. The bounds 0 and 1
    // themselves are accepted.
    if (std::isnan(value) || value < 0.0 || value > 1.0)
        throw ConversionError(Str(source) + ": the reliability " + FormatGeneral(value) + " of " + link +
                                  " is not between 0 and 1",
                              ErrorInfo{ErrorKind::OutOfRange, where, FormatGeneral(value), 0, 1});
    return value;
}

// Returns one value per node in igraph's order, before any node is dropped. The result is empty
// only when the attribute is missing and `optional` allows that, or when there are no nodes.
std::vector<double> IgraphNodeReliabilities(const igraph_t& g, const std::string& name, double fallback,
                                            const std::vector<std::string>& labels, std::string_view source,
                                            bool optional) {
    const auto attributes = IgraphAttributes(g, IGRAPH_ATTRIBUTE_VERTEX);
    const int type = AttributeType(attributes, name);
    if (type < 0 && optional) return {};
    if (type < 0) {
        std::string known;
        // The message lists the attributes that do exist, so that a misspelt name is easy to
        // correct.
        for (const auto& a : attributes) known += (known.empty() ? "" : ", ") + a.first;
        throw Error(Str(source) + ": no node attribute " + Quoted(name) + "; the nodes carry " +
                    (known.empty() ? std::string("no attributes") : known));
    }
    const igraph_integer_t n = igraph_vcount(&g);
    std::vector<double> works(static_cast<std::size_t>(n), fallback);
    for (igraph_integer_t v = 0; v < n; ++v) {
        const std::string node = "node " + std::to_string(v + 1) + " (" + labels[static_cast<std::size_t>(v)] + ")";
        const Where where{Field::FileNodeReliability, static_cast<std::size_t>(v + 1), Str(source)};
        double r = fallback;
        if (type == IGRAPH_ATTRIBUTE_NUMERIC) {
            const double value = igraph_cattribute_VAN(&g, name.c_str(), v);
            // A missing number keeps the fallback, as does an empty text below; text that is
            // present but not a number throws.
            if (!std::isnan(value)) r = value;
        } else if (type == IGRAPH_ATTRIBUTE_STRING) {
            const char* text = igraph_cattribute_VAS(&g, name.c_str(), v);
            if (text && *text) r = ParseReal(text, where);
        } else {
            throw ConversionError(Str(source) + ": the attribute " + Quoted(name) + " of " + node + " is not a number");
        }
        // The fallback passes through the same check, so a fallback outside 0..1 is reported at
        // the first node that uses it.
        works[static_cast<std::size_t>(v)] = CheckedReliability(r, node, source, where);
    }
    return works;
}

ImportedNetwork ReadWithIgraph(std::string_view text, std::string_view source, NetworkFormat format,
                               const ImportOptions& options) {
    const char* formatName = format == NetworkFormat::GraphML ? "GraphML" : "GML";
    // Handled before fmemopen, which may refuse a size of 0 and would then give a message about
    // reading instead of one about the content.
    if (text.empty()) {
        ErrorInfo info{ErrorKind::ImportEmpty, {}, std::string(source)};
        info.detail = formatName;
        throw Error(Str(source) + " is empty: no " + formatName + " network in it", info);
    }

    // Must be declared before the graph: locals are destroyed in reverse order, so the graph is
    // freed while the session still holds the lock and its attribute table.
    IgraphSession session;
    // igraph reads from a FILE; a memory stream spares a second open of the file.
    std::string buffer(text);
    // Declared after `buffer`, which the stream reads from, so the stream is closed before the
    // buffer goes away.
    MemoryFile file;
    file.f = fmemopen(buffer.data(), buffer.size(), "r");
    if (!file.f) throw FileError("Cannot read " + Str(source) + ": " + std::error_code(errno, std::generic_category()).message());
    IgraphGraph graph;
    // The 0 picks the first graph of a GraphML file that holds several.
    const igraph_error_t rc = format == NetworkFormat::GraphML ? igraph_read_graph_graphml(&graph.g, file.f, 0)
                                                              : igraph_read_graph_gml(&graph.g, file.f);
    // `filled` is still false here, so the destructor leaves the graph alone. The reason has to be
    // fetched now, as the next session clears it.
    if (rc != IGRAPH_SUCCESS) {
        ErrorInfo info{ErrorKind::ImportUnreadable, {}, std::string(source)};
        info.detail = formatName;
        throw Error(Str(source) + " is not a readable " + formatName + " file: " + session.Reason(rc), info);
    }
    graph.filled = true;
    const igraph_t& g = graph.g;

    ImportedNetwork out;
    out.format = format;
    // Indexed by igraph's node number, like the ends of the links below; the numbering of the
    // result comes later.
    std::vector<std::string> names = IgraphLabels(g);
    const auto nodeCount = static_cast<std::size_t>(igraph_vcount(&g));
    const auto linkCount = static_cast<std::size_t>(igraph_ecount(&g));
    // Counts the links as the file has them, loops and parallel links included.
    out.linksRead = linkCount;

    // Stays -1 when no attribute is asked for, or when an optional one is missing; each link then
    // takes options.rel.
    int relType = -1;
    if (!options.relAttr.empty()) {
        const auto attributes = IgraphAttributes(g, IGRAPH_ATTRIBUTE_EDGE);
        relType = AttributeType(attributes, options.relAttr);
        if (relType < 0 && !options.relOptional) {
            std::string known;
            for (const auto& a : attributes) known += (known.empty() ? "" : ", ") + a.first;
            throw Error(Str(source) + ": no link attribute " + Quoted(options.relAttr) + "; the links carry " +
                        (known.empty() ? std::string("no attributes") : known));
        }
    }

    out.relRead = relType >= 0;
    std::vector<IndexedLink> links;
    links.reserve(linkCount);
    for (std::size_t e = 0; e < linkCount; ++e) {
        const auto eid = static_cast<igraph_integer_t>(e);
        const auto u = static_cast<std::size_t>(IGRAPH_FROM(&g, eid));
        const auto v = static_cast<std::size_t>(IGRAPH_TO(&g, eid));
        // Not checked again here: ImportNetworkText has already tested options.rel for the range
        // 0..1.
        double p = options.rel;
        if (relType >= 0) {
            // igraph keeps an undirected link's ends in its own order; name them by node order.
            const std::string link = LinkName(e, names[std::min(u, v)], names[std::max(u, v)]);
            if (relType == IGRAPH_ATTRIBUTE_NUMERIC) {
                p = igraph_cattribute_EAN(&g, options.relAttr.c_str(), eid);
                // Tested before the range check, so that a link without a value is reported as
                // such and not as the number NaN. A node without a value takes a fallback, but a
                // link has none once the attribute exists.
                if (std::isnan(p))
                    throw ConversionError(Str(source) + ": " + link + " has no value of " + Quoted(options.relAttr));
            } else if (relType == IGRAPH_ATTRIBUTE_STRING) {
                const char* s = igraph_cattribute_EAS(&g, options.relAttr.c_str(), eid);
                const std::string_view value = s ? s : "";
                if (value.empty())
                    throw ConversionError(Str(source) + ": " + link + " has no value of " + Quoted(options.relAttr));
                p = ParseReal(value, Str(source) + ": the reliability of " + link);
            } else {
                throw ConversionError(Str(source) + ": the attribute " + Quoted(options.relAttr) + " of " + link +
                                      " is not a number");
            }
            CheckedReliability(p, link, source);
        }
        // Both ends count from 0, as BuildSimpleNetwork expects.
        links.push_back({u, v, p});
    }

    SimpleNetwork simple = BuildSimpleNetwork(nodeCount, links, options.largestComponent, source, options.beyondRecords);
    if (igraph_is_directed(&g)) out.notices.push_back("the links are directed; read as undirected");
    // Copied while the session lives, because the list is shared and the next session empties it.
    for (const std::string& w : session.Warnings()) out.notices.push_back(std::string("the ") + formatName + " reader warns: " + w);
    out.labels.reserve(simple.original.size());
    // Entry k of `original` is the old index of the new node k + 1. Labels, places and node
    // reliabilities are all picked in this order, which keeps them parallel to the new numbering:
    // if nodes 2 and 5 (from 0) stay, they become nodes 1 and 2.
    for (std::size_t i : simple.original) out.labels.push_back(std::move(names[i]));
    if (const std::vector<GeoPoint> places = IgraphPlaces(g); !places.empty())
        for (std::size_t i : simple.original) out.places.push_back(places[i]);
    if (!options.nodeRelAttr.empty()) {
        // Works on all nodes of the file, so a bad value stops the import even when its node is
        // not in the kept component.
        const std::vector<double> works =
            IgraphNodeReliabilities(g, options.nodeRelAttr, options.nodeRel, names, source, options.nodeRelOptional);
        if (!works.empty())
            for (std::size_t i : simple.original) out.nodeRel.push_back(works[i]);
    }
    out.graph = std::move(simple.graph);
    out.large = std::move(simple.large);
    out.parallelMerged = simple.parallelMerged;
    out.mergedLinks = std::move(simple.mergedLinks);
    out.loopsDropped = simple.loopsDropped;
    out.nodesDropped = simple.nodesDropped;
    // The notices draw on the counts and on `original`, which the moves above leave in place.
    for (std::string& line : SimpleNetworkNotices(simple)) out.notices.push_back(std::move(line));
    return out;
}

// ---- edge lists -----------------------------------------------------------------

bool IsWholeNumber(std::string_view s) {
    // One leading minus is allowed; a minus alone is no number.
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    // Eighteen digits always fit 64 signed bits, so ParseInt64 cannot overflow on a name accepted
    // here. A longer name counts as text, and the nodes then keep their order of appearance.
    if (s.empty() || s.size() > 18) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of separators counts as one, so no field is ever empty. The fields are views into `line`
// and last only as long as its text.
std::vector<std::string_view> Split(std::string_view line, std::string_view separators) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && separators.find(line[i]) != std::string_view::npos) ++i;
        std::size_t j = i;
        while (j < line.size() && separators.find(line[j]) == std::string_view::npos) ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

// No newline in the set, since the line is already cut out of the text. The carriage return is
// there so that lines ended by CR LF leave no stray byte on the last field.
bool IsEdgeListSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == ','; }
bool IsBlankSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The fields of a line, the first four of them kept: no line of an edge list
// holds more, and a million lines are split without a single allocation.
template <class Separator>
std::size_t SplitLine(std::string_view line, Separator isSeparator, std::array<std::string_view, 4>& fields) {
    // Counts on past the four stored fields, so the caller can report the true number. Entries
    // beyond the count keep what an earlier line left in them and must not be read.
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !isSeparator(line[j])) ++j;
        if (j > i) {
            if (count < fields.size()) fields[count] = line.substr(i, j - i);
            ++count;
        }
        i = j;
    }
    return count;
}

// A node name that is a whole number written as std::to_chars writes it
// (no sign, no leading zero) and small enough for a table indexed by it.
bool PlainNodeNumber(std::string_view s, std::uint32_t& value) {
    // Nine digits stay below 2^32, so the sum cannot overflow. "07" is refused because in a table
    // by number it would fall together with "7", although the two are different names; "0" itself
    // is accepted.
    if (s.empty() || s.size() > 9 || (s.size() > 1 && s.front() == '0')) return false;
    std::uint32_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // Written only on success; on refusal the caller's value stays as it was.
    value = v;
    return true;
}

// Works in two passes: the lines become links between names, then the names become node indices.
// Names are held as views into `text` until the labels are copied out at the end, so the text must
// outlive the call.
ImportedNetwork ReadEdgeList(std::string_view text, std::string_view source, const ImportOptions& options) {
    struct RawLink {
        std::string_view u, v;
        double p;
    };
    // A link a line at most: counting the lines first spares the copies of growing.
    const auto lineCount = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Entry i belongs to the i-th link, and as long as `plain` holds, numbers[2i] and numbers[2i +
    // 1] are the values of its two names.
    std::vector<RawLink> raw;
    bool relRead = false;  // some line gave its link a reliability
    raw.reserve(lineCount);
    // While every name is a plain number: the numbers, two per link.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(2 * lineCount);
    bool plain = true;
    std::uint32_t largestNumber = 0;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    std::array<std::string_view, 4> fields;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; `start` then moves past the end of the text and the
        // loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // A '#' starts a comment anywhere on the line, even inside a word, so no node name can
        // contain one.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::size_t count = SplitLine(line, IsEdgeListSeparator, fields);
        // Blank and comment lines are skipped only after they were counted, so that messages give
        // the line number an editor shows.
        if (count == 0) continue;
        // "1 2 0,9": blanks between the fields, a decimal comma in the reliability.
        if (count == 4) {
            // The second split has its own array, so a failed attempt leaves the first result
            // intact. "1 2 0,9" gives four fields with commas as separators and three without, and
            // "0,9" stays whole; "1,2,0,9" is one field by blanks and goes on to the error.
            std::array<std::string_view, 4> blankFields;
            if (SplitLine(line, IsBlankSeparator, blankFields) == 3) {
                fields = blankFields;
                count = 3;
            }
        }
        if (count != 2 && count != 3) {
            const std::string where = Str(source) + ", line " + std::to_string(lineNumber);
            throw Error(where + ": expected \"u v\" or \"u v p\", found " + Count(count, "field", "fields") +
                            (count == 4 ? " (with commas between the fields, write the reliability with a "
                                          "decimal point)"
                                        : ""),
                        ErrorInfo{ErrorKind::LineFields, Where{Field::FileLine, lineNumber, std::string(source)}, {},
                                  count});
        }
        double p = options.rel;
        if (count == 3) {
            relRead = true;
            // The located messages are written only for a line that has one:
            // a million lines are read without building a text for each.
            try {
                // Parsed first with a short fixed name that costs no text building; a failure is
                // then parsed once more to get the located message.
                p = ParseReal(fields[2], "the reliability");
            } catch (const ConversionError&) {
                // Expected to throw, this time with the line in the error; the rethrow below
                // covers the case that it does not.
                ParseReal(fields[2], Where{Field::FileLineReliability, lineNumber, std::string(source)});
                throw;
            }
            // Also true for NaN. The check is repeated inside CheckedReliability, which is called
            // only now because its arguments build texts.
            if (!(p >= 0.0 && p <= 1.0))
                CheckedReliability(p, "the link on line " + std::to_string(lineNumber), source,
                                   Where{Field::FileLineReliability, lineNumber, std::string(source)});
        } else if (!options.relAttr.empty()) {
            // An edge list has no attribute names, so a non-empty relAttr, whatever it says, means
            // that each link must bring a third column.
            throw ConversionError(Str(source) + ", line " + std::to_string(lineNumber) +
                                  ": the link has no reliability (a third column)");
        }
        raw.push_back({fields[0], fields[1], p});
        if (plain) {
            std::uint32_t a = 0, b = 0;
            // Once false it stays false: `numbers` then stops growing and is not used again, as
            // only the table branch reads it.
            plain = PlainNodeNumber(fields[0], a) && PlainNodeNumber(fields[1], b);
            numbers.push_back(a);
            numbers.push_back(b);
            largestNumber = std::max({largestNumber, a, b});
        }
    }

    // Nodes: whole-number names in numeric order (so 1..n stay 1..n), any
    // other names in the order they first appear.
    std::vector<std::string_view> names;
    std::vector<IndexedLink> links;
    links.reserve(raw.size());
    // The bound keeps the table in proportion to the input. With 10 links, numbers up to 1064
    // qualify; a single link "1 999999999" would need a table of a billion entries and takes the
    // other branch. A list without links also comes here and yields no nodes.
    if (plain && largestNumber <= 4 * raw.size() + 1024) {
        // Plain numbers, not far more than the names: a table by number
        // gives the same numbering as the sort below, in linear time.
        constexpr std::uint32_t Unused = 0xFFFFFFFFu;
        std::vector<std::uint32_t> place(std::size_t{largestNumber} + 1, Unused);
        // The 0 only marks the number as used; the real place is filled in by the pass over the
        // table below.
        for (const std::uint32_t x : numbers) place[x] = 0;
        std::vector<std::string_view> nameOf(place.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A later link may overwrite the entry, but with the same text, since a plain number
            // has only one spelling.
            nameOf[numbers[2 * i]] = raw[i].u;
            nameOf[numbers[2 * i + 1]] = raw[i].v;
        }
        for (std::size_t x = 0; x < place.size(); ++x)
            if (place[x] != Unused) {
                // Going up the table gives the numeric order: the names 10, 2 and 7 get the places
                // 2, 0 and 1.
                place[x] = static_cast<std::uint32_t>(names.size());
                names.push_back(nameOf[x]);
            }
        for (std::size_t i = 0; i < raw.size(); ++i)
            links.push_back({place[numbers[2 * i]], place[numbers[2 * i + 1]], raw[i].p});
    } else {
        std::unordered_map<std::string_view, std::size_t> index;
        for (const RawLink& r : raw)
            for (std::string_view name : {r.u, r.v})
                if (index.emplace(name, names.size()).second) names.push_back(name);
        // One name that is not a whole number is enough to keep the order of appearance for all of
        // them.
        if (std::all_of(names.begin(), names.end(), IsWholeNumber)) {
            std::vector<std::pair<std::int64_t, std::string_view>> keyed;
            keyed.reserve(names.size());
            for (std::string_view name : names) keyed.emplace_back(ParseInt64(name, "node name"), name);
            // Equal values are ordered by their text, so "07" and "7" remain two nodes in a fixed
            // order.
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t i = 0; i < keyed.size(); ++i) {
                names[i] = keyed[i].second;
                // `index` must follow the new order of `names`, or the links below would point at
                // the old places.
                index[names[i]] = i;
            }
        }
        for (const RawLink& r : raw) links.push_back({index[r.u], index[r.v], r.p});
    }

    SimpleNetwork simple = BuildSimpleNetwork(names.size(), links, options.largestComponent, source, options.beyondRecords);
    ImportedNetwork out;
    out.format = NetworkFormat::Edges;
    out.relRead = relRead;
    out.linksRead = raw.size();
    out.labels.reserve(simple.original.size());
    // Makes an owned copy: the names are views, and the result may outlive the text.
    for (std::size_t i : simple.original) out.labels.emplace_back(names[i]);
    out.graph = std::move(simple.graph);
    out.large = std::move(simple.large);
    out.parallelMerged = simple.parallelMerged;
    out.mergedLinks = std::move(simple.mergedLinks);
    out.loopsDropped = simple.loopsDropped;
    out.nodesDropped = simple.nodesDropped;
    out.notices = SimpleNetworkNotices(simple);
    return out;
}

// ---- the four-line network file ---------------------------------------------------

ImportedNetwork ReadNetFile(std::string_view text, std::string_view source, const ImportOptions& options) {
    // Refused at once, before the text is parsed, rather than ignoring the attribute the caller
    // asked for.
    if (!options.relAttr.empty())
        throw Error(Str(source) + ": a network file holds no link attributes, so " + Quoted(options.relAttr) +
                    " cannot be read from it");
    std::istringstream in{std::string(text)};
    std::string first, second, kind;
    LoadGraphStream(in, Str(source), first, second, kind);
    // Has to come before the texts are parsed, because the choice below treats any kind other than
    // KAOFO as an edge list.
    RequireKnownKind(kind, source);
    ImportedNetwork out;
    out.format = NetworkFormat::Net;
    const std::string rel = FormatExact(options.rel);
    if (kind == KindKAOFO) ReadGraphKAOFO(out.graph, first, second, rel, "");
    else ReadGraphEdgeList(out.graph, first, second, rel, "");
    // FO holds each link twice, once from either end.
    out.linksRead = out.graph.FO.size() / 2;
    // An invalid network is passed on as it is: checking it is the caller's answer to give.
    if (options.largestComponent && CheckGraph(out.graph)) {
        // Reached only after CheckGraph has accepted the network, since the conversion follows KAO
        // into FO and Rel without checks of its own.
        SimpleNetwork simple = LargestComponent(out.graph, source);
        out.graph = std::move(simple.graph);
        out.nodesDropped = simple.nodesDropped;
        // The labels keep the old numbers: if nodes 3 and 5 stay, they become nodes 1 and 2 with
        // the labels "3" and "5".
        for (std::size_t i : simple.original) out.labels.push_back(std::to_string(i + 1));
        out.notices = SimpleNetworkNotices(simple);
    } else {
        for (std::size_t i = 1; i <= NodeCount(out.graph); ++i) out.labels.push_back(std::to_string(i));
    }
    return out;
}

}  // namespace

std::string_view NameOf(NetworkFormat format) {
    switch (format) {
        case NetworkFormat::Auto: return "auto";
        case NetworkFormat::Net: return "net";
        case NetworkFormat::GraphML: return "graphml";
        case NetworkFormat::GML: return "gml";
        case NetworkFormat::Edges: return "edges";
    }
    // Reached only for a value outside the enumeration.
    return "auto";
}

// Searches through NameOf, so the words are written in one place only. The match is exact, and a
// format left out of this list could not be chosen by name.
std::optional<NetworkFormat> NetworkFormatNamed(std::string_view name) {
    for (NetworkFormat f : {NetworkFormat::Auto, NetworkFormat::Net, NetworkFormat::GraphML, NetworkFormat::GML,
                            NetworkFormat::Edges})
        if (NameOf(f) == name) return f;
    return std::nullopt;
}

// Finds the first link of each pair, merges the later ones into it, determines the components,
// renumbers the nodes that stay and writes either the graph or, when allowed and needed, the large
// link list. The ends of the links must be below nodeCount; only an assertion checks this.
SimpleNetwork BuildSimpleNetwork(std::size_t nodeCount, const std::vector<IndexedLink>& links,
                                 bool largestComponent, std::string_view source, bool beyondRecords) {
    SimpleNetwork out;
    struct Merged {
        // Always u < v, since loops never get here and the ends are stored smaller first.
        std::size_t u, v;
        double p;        // the first member's reliability, kept exact when it stays alone
        // Remains 0 while the link is alone and must not be read then.
        double logQ;     // log of the product of the members' failure probabilities, once there are two
        std::size_t members;
        bool alike = true;  // every member has the first one's reliability
    };
    std::vector<Merged> merged;
    // No link list holds more nodes.
    if (nodeCount > MaxListNodes)
        throw Error(Str(source) + ": the network has " + std::to_string(nodeCount) + " nodes; a network holds at most " +
                        std::to_string(beyondRecords ? MaxListNodes : MaxNodes) + " nodes",
                    ErrorInfo{ErrorKind::TooManyNodes, {}, {}, nodeCount, beyondRecords ? MaxListNodes : MaxNodes});
    // The first link of each pair of ends, found in linear time: the links
    // bucketed by their smaller end, in their order, and within a bucket each
    // larger end marked with the first link that reached it.
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    // For each link the index of the earliest link with the same two ends, itself if it is that
    // one; None stays for loops.
    std::vector<std::size_t> first(links.size(), None);
    {
        std::vector<std::size_t> start(nodeCount + 1, 0);
        for (const IndexedLink& link : links) {
            assert(link.u < nodeCount && link.v < nodeCount);
            // The count for end u goes into slot u + 1, so that the running sum below turns
            // start[u] into the place where the bucket of u begins.
            if (link.u != link.v) ++start[std::min(link.u, link.v) + 1];
        }
        for (std::size_t i = 0; i < nodeCount; ++i) start[i + 1] += start[i];
        std::vector<std::size_t> byEnd(start[nodeCount]);
        // Advances start[u] while it fills the bucket, so the entries no longer mark the
        // beginnings afterwards. Links keep their input order inside a bucket, which is what makes
        // the first one found the earliest.
        for (std::size_t i = 0; i < links.size(); ++i)
            if (links[i].u != links[i].v) byEnd[start[std::min(links[i].u, links[i].v)]++] = i;
        std::vector<std::size_t> markedBy(nodeCount, None), firstAt(nodeCount, None);
        for (const std::size_t i : byEnd) {
            const std::size_t u = std::min(links[i].u, links[i].v), v = std::max(links[i].u, links[i].v);
            // A mark from another bucket counts as none, which spares clearing the arrays between
            // buckets. For the links (0,1), (1,2), (1,0) the buckets are {0, 2} and {1}, and
            // `first` becomes 0, 1, 0.
            if (markedBy[v] != u) {
                markedBy[v] = u;
                firstAt[v] = i;
            }
            first[i] = firstAt[v];
        }
    }
    std::vector<std::size_t> place(links.size(), None);  // of a first link, in `merged`
    merged.reserve(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        const IndexedLink& link = links[i];
        if (link.u == link.v) {
            ++out.loopsDropped;
            continue;
        }
        // The earliest link of a pair comes before its parallels in this loop, so its place in
        // `merged` is known when they look it up.
        if (first[i] == i) {
            place[i] = merged.size();
            // The logarithm waits for a second member: most links stay alone.
            merged.push_back({std::min(link.u, link.v), std::max(link.u, link.v), link.p, 0.0, 1, true});
        } else {
            Merged& m = merged[place[first[i]]];
            // Brings in the first member when the second arrives. With 0.9 and 0.8 the sum is log
            // 0.1 + log 0.2 = log 0.02, which later gives 0.98. A member of reliability 1 makes it
            // minus infinity, and the result is then exactly 1.
            if (m.members == 1) m.logQ = std::log1p(-m.p);
            m.logQ += std::log1p(-link.p);
            ++m.members;
            // Compares with the first member only, and exactly, which suffices to tell whether all
            // are equal.
            m.alike = m.alike && link.p == m.p;
            // Counts the links that vanish, not the pairs: three parallel links add 2.
            ++out.parallelMerged;
        }
    }

    // Components, and which nodes stay.
    UnionFind components(nodeCount);
    for (const Merged& m : merged) components.Join(m.u, m.v);
    std::vector<std::size_t> size(nodeCount, 0);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        // A size still at 0 means that this is the first node seen of its component. A node
        // without links is a component of its own.
        if (size[components.Find(i)]++ == 0) ++out.components;
    }
    std::vector<std::size_t> number(nodeCount, 0);  // new number (1-based) of each node, 0 when dropped
    // nodeCount is no valid root and stands for "keep everything".
    std::size_t keepRoot = nodeCount;
    if (largestComponent && nodeCount > 0) {
        std::size_t best = 0;
        for (std::size_t i = 0; i < nodeCount; ++i)
            if (size[components.Find(i)] > best) best = size[components.Find(i)], keepRoot = components.Find(i);
    }
    for (std::size_t i = 0; i < nodeCount; ++i) {
        if (keepRoot != nodeCount && components.Find(i) != keepRoot) {
            ++out.nodesDropped;
            continue;
        }
        // Nodes are taken in rising order, so those that stay keep their relative order and u < v
        // still holds for the new numbers.
        out.original.push_back(i);
        number[i] = out.original.size();
    }

    const std::size_t n = out.original.size();
    std::size_t kept = 0;
    // One end is enough to test, since both ends of a link lie in the same component.
    for (const Merged& m : merged) kept += number[m.u] != 0;
    // This path returns early: the graph and mergedLinks stay empty and the links go to `large`,
    // whose nodes count from 0 while the graph's count from 1.
    if (beyondRecords && !FitsRecords(n, kept)) {
        auto large = std::make_shared<LinkList>();
        large->nodeCount = n;
        large->links.reserve(kept);
        for (const Merged& m : merged)
            if (number[m.u] != 0)
                large->links.push_back({static_cast<std::uint32_t>(number[m.u] - 1),
                                        static_cast<std::uint32_t>(number[m.v] - 1),
                                        m.members == 1 ? m.p : -std::expm1(m.logQ)});
        out.large = std::move(large);
        return out;
    }
    // Tested after the cut, so a network too large as a whole can still pass by its largest
    // component. The casts to 16 bits below rely on this limit.
    if (n > MaxNodes)
        throw Error(Str(source) + ": the network has " + std::to_string(n) + " nodes; a network holds at most 65535 nodes",
                    ErrorInfo{ErrorKind::TooManyNodes, {}, {}, n, MaxNodes});
    // Each link takes two arcs: 32767 links make 65534 and fit, 32768 would make 65536.
    if (2 * kept > MaxArcs)
        throw Error(Str(source) + ": the network has " + std::to_string(kept) + " links (" +
                        std::to_string(2 * kept) + " arcs); a network holds at most 32767 links (65535 arcs)",
                    ErrorInfo{ErrorKind::TooManyEdges, {}, {}, kept, MaxArcs / 2});

    massiv p, q;
    massiv2 values;
    p.reserve(kept), q.reserve(kept), values.reserve(kept);
    for (const Merged& m : merged) {
        // Links of dropped components have no new number at either end.
        if (number[m.u] == 0) continue;
        p.push_back(static_cast<std::uint16_t>(number[m.u]));
        q.push_back(static_cast<std::uint16_t>(number[m.v]));
        // 1 - q1 q2 ... as -expm1(log q1 + log q2 + ...): the plain difference
        // would lose the digits of links that seldom work.
        values.push_back(m.members == 1 ? m.p : -std::expm1(m.logQ));
        // Only links with two or more members are listed, by their new numbers with the smaller
        // first; MergedCounts looks them up in that form.
        if (m.members > 1) out.mergedLinks.push_back({number[m.u], number[m.v], m.members, m.alike, m.p});
    }
    EdgeArraysToKAOFO(p, q, static_cast<std::uint16_t>(n), out.graph.KAO, out.graph.FO, &values, &out.graph.Rel);
    return out;
}

// One count per link of g, in the order of the smaller end and then of its arcs: the number of
// members for a merged link that `counts` accepts, 1 for the others. The result is empty when no
// merged link is accepted, so callers must not index it unasked.
std::vector<std::uint16_t> MergedCounts(const Graph& g, const std::vector<MergedLink>& merged,
                                        const std::function<bool(const MergedLink&)>& counts) {
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> members;
    for (const MergedLink& m : merged)
        if (counts(m)) members[{m.u, m.v}] = m.members;
    std::vector<std::uint16_t> out;
    if (members.empty()) return out;
    // The arcs of a node are the entries KAO[node - 1] up to, but not including, KAO[node] of FO.
    // Taking only those that lead to a larger number visits each link once.
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) {
                const auto found = members.find({node, g.FO[a]});
                // Limited to 65535, the largest value an entry can hold, instead of wrapping round
                // to a small number.
                out.push_back(found == members.end() ? 1
                                                     : static_cast<std::uint16_t>(std::min<std::size_t>(found->second, 65535)));
            }
    return out;
}

// Turns the arcs back into a link list, each link once and with ends counted from 0, and lets
// BuildSimpleNetwork make the choice. Entries of `original` are therefore old node numbers less 1.
SimpleNetwork LargestComponent(const Graph& g, std::string_view source) {
    std::vector<IndexedLink> links;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) links.push_back({node - 1, std::size_t{g.FO[a]} - 1u, g.Rel[a]});
    return BuildSimpleNetwork(NodeCount(g), links, true, source);
}

std::string EdgeListRelText(const Graph& g) {
    // The order of KAOFOToEdgeArrays: by the smaller end, then by its arcs.
    std::string text;
    // Numbers the links from 1, so two links give a text of the form "1,p;2,p;".
    std::size_t edge = 0;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) text += std::to_string(++edge) + "," + FormatGeneral(g.Rel[a]) + ";";
    return text;
}

void SaveEdgeListRel(const std::string& fileName, const Graph& g) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        throw FileError("Cannot open \"" + fileName + "\" for writing",
                        ErrorInfo{ErrorKind::FileNotWritable, {}, fileName});
    out << EdgeListRelText(g) << "\n";
    // Closed before the test, because buffered data may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out)
        throw FileError("Writing to \"" + fileName + "\" failed", ErrorInfo{ErrorKind::WriteFailed, {}, fileName});
}

// The lines are built from the counts and from `original` alone, so they can be made after the
// graph has been moved out.
std::vector<std::string> SimpleNetworkNotices(const SimpleNetwork& net) {
    std::vector<std::string> lines;
    if (net.parallelMerged > 0)
        lines.push_back("merged " + Count(net.parallelMerged, "parallel link", "parallel links") +
                        " into the links beside them: p = 1 - (1 - p1)(1 - p2)...");
    if (net.loopsDropped > 0) lines.push_back("dropped " + Count(net.loopsDropped, "self-loop", "self-loops"));
    // The two cases exclude each other: after a cut only one component is left, and the remark
    // about reliability 0 would no longer apply.
    if (net.nodesDropped > 0)
        lines.push_back("kept the largest component: " + std::to_string(net.original.size()) + " of " +
                        std::to_string(net.original.size() + net.nodesDropped) + " nodes");
    else if (net.components > 1)
        lines.push_back("the network has " + std::to_string(net.components) +
                        " components: its all-terminal reliability is 0");
    return lines;
}

// The content decides before the file name does: first a telling first character or word, then the
// extension, then a trial read as a network file, and an edge list if nothing else fits.
NetworkFormat DetectFormat(std::string_view text, std::string_view fileName) {
    std::string_view rest = text;
    // The mark is no blank and would otherwise become part of the first word.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    // Skip blanks and '#' comment lines to the first word.
    for (;;) {
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '#') break;
        const auto eol = rest.find('\n');
        // A comment that runs to the end of the text leaves nothing to look at.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    }
    if (!rest.empty() && rest.front() == '<') return NetworkFormat::GraphML;
    // The word also ends at '[', so that "graph[" without a blank is recognised.
    std::size_t wordEnd = 0;
    while (wordEnd < rest.size() && !IsBlank(rest[wordEnd]) && rest[wordEnd] != '[') ++wordEnd;
    const std::string_view word = rest.substr(0, wordEnd);
    if (word == "graph" || word == "Creator" || word == "Version") return NetworkFormat::GML;

    // Lowered first, so that ".GML" counts like ".gml".
    const std::string extension = Lower(std::filesystem::path(std::string(fileName)).extension().string());
    if (extension == ".graphml" || extension == ".xml") return NetworkFormat::GraphML;
    if (extension == ".gml") return NetworkFormat::GML;

    // An empty text, or one whose first two lines are single counts, is no edge
    // list (a link needs two names); the network file's reader says what is wrong.
    if (rest.empty()) return NetworkFormat::Net;
    try {
        // Only a bounded start is copied, as the trial needs just the first lines. It reads `text`
        // and not `rest`: the stream reader skips a byte-order mark itself, and a comment line
        // ahead of the counts makes the trial fail.
        std::istringstream in{std::string(text.substr(0, 1 << 20))};
        std::string first, second, kind;
        LoadGraphStream(in, "", first, second, kind);
        // Two readable counts suffice, even if they fit neither form; the reader of the network
        // file then reports that.
        return NetworkFormat::Net;
    } catch (const Error&) {
        // Not counts on the first two lines: a damaged network file, or no network file.
    }
    // Every line of an edge list that holds a field names two nodes, so a
    // first such line of one word is the count of a damaged network file, and
    // its reader names the line at fault; read as an edge list, the file would
    // get "line 1: expected \"u v\"", which points away from the damage.
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // Without a '#' the search gives npos and the whole line is taken. Lines with no field at
        // all are passed over.
        const std::size_t fields = Split(line.substr(0, line.find('#')), EdgeListSeparators).size();
        if (fields == 1) return NetworkFormat::Net;
        if (fields > 1) break;
    }
    return NetworkFormat::Edges;
}

// The common road for files and streams: `source` names the input in messages, while `fileName`
// serves only for its extension and matters only when the format is left open.
ImportedNetwork ImportNetworkText(std::string_view text, std::string_view source, std::string_view fileName,
                                  const ImportOptions& options) {
    // Checked once for all formats; the readers use this value without testing it again.
    if (std::isnan(options.rel) || options.rel < 0.0 || options.rel > 1.0)
        throw ConversionError("The link reliability " + FormatGeneral(options.rel) + " is not between 0 and 1");
    const NetworkFormat format =
        options.format == NetworkFormat::Auto ? DetectFormat(text, fileName) : options.format;
    // Only the two igraph formats can carry node attributes. The test needs the detected format
    // and so comes after DetectFormat.
    if (!options.nodeRelAttr.empty() && format != NetworkFormat::GraphML && format != NetworkFormat::GML)
        throw Error(Str(source) + ": " + (format == NetworkFormat::Edges ? "an edge list" : "a network file") +
                    " holds no node attributes, so " + Quoted(options.nodeRelAttr) + " cannot be read from it");
    switch (format) {
        case NetworkFormat::GraphML:
        case NetworkFormat::GML: return ReadWithIgraph(text, source, format, options);
        case NetworkFormat::Edges: return ReadEdgeList(text, source, options);
        case NetworkFormat::Net:
        case NetworkFormat::Auto: break;
    }
    return ReadNetFile(text, source, options);
}

std::string ReadNetworkText(const std::string& fileName) {
    const std::string source = "\"" + fileName + "\"";
    std::error_code ec;
    // On some systems a folder can be opened like a file and fails only on reading, with a less
    // helpful message. If the query itself fails it answers false, and the open below reports the
    // trouble.
    if (std::filesystem::is_directory(fileName, ec))
        throw FileError("Cannot read " + source + ": it is a folder", ErrorInfo{ErrorKind::FileIsFolder, {}, fileName});
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw FileError("Cannot open " + source + " for reading: the file does not exist or is not readable",
                        ErrorInfo{ErrorKind::FileMissing, {}, fileName});
    return ReadNetworkStream(in, source);
}

std::string ReadNetworkStream(std::istream& in, const std::string& source) {
    std::string text;
    char buffer[1 << 16];
    // The last read usually comes up short and sets the fail state, yet has delivered bytes;
    // gcount keeps them from being lost. The read after it delivers none and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Tested after each piece, so an endless stream is stopped at most one buffer beyond the
        // limit.
        if (text.size() > LongestNetworkText)
            throw FileError(source + " holds more than " + std::to_string(LongestNetworkText >> 20) +
                                " MB, more than any network file needs",
                            ErrorInfo{ErrorKind::ReadFailed, {}, source});
    }
    // The end-of-file and fail states are normal here; only `bad` tells of a real read error,
    // which would otherwise pass for a shorter file.
    if (in.bad()) throw FileError("Reading " + source + " failed", ErrorInfo{ErrorKind::ReadFailed, {}, source});
    return text;
}

ImportedNetwork ImportNetwork(const std::string& fileName, const ImportOptions& options) {
    // The text is a temporary that lives until the whole call has returned, as the views held by
    // the readers require.
    return ImportNetworkText(ReadNetworkText(fileName), "\"" + fileName + "\"", fileName, options);
}

}  // namespace attainex
