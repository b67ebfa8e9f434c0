/*
 * Turns the texts of a network, either KAO/FO lists or two lists of edge ends, into a Graph and
 * back, and finds the first rule a Graph breaks. In a Graph, KAO holds running arc offsets, so
 * node i owns the arcs KAO[i - 1] to KAO[i] - 1; FO holds where each arc leads, and Rel its
 * reliability. Reading stops with an error on text that does not convert, but builds a badly
 * shaped network all the same. CheckGraph or GraphFault must therefore pass a Graph before code
 * relies on its offsets or on paired arcs.
 */
#include "model/GraphWork.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

// Calls piece(text, index) for every comma-separated piece of a non-empty text.
template <class Piece>
void ForEachPiece(std::string_view text, Piece piece) {
    // An empty piece is passed on like any other: "1,,2" gives three pieces and "1," gives two,
    // the last one empty. The loop ends after the piece that has no comma behind it, so even a
    // text without commas gives one piece.
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        piece(text.substr(start, end - start), index++);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

// No range test stands here: in a network that is otherwise well formed, a value outside 0 to 1 is
// left for FirstFault to report.
double ReadUniform(std::string_view linkRelText) { return ParseReal(linkRelText, Where{Field::EdgeReliability}); }

// The parser gets the entry number counted from 1, for messages. The early return is needed
// because ForEachPiece would hand over one empty piece for an empty text, and an empty list has to
// come out with no entries.
template <class Parse>
massiv ReadList(std::string_view text, Parse parse) {
    massiv out;
    if (text.empty()) return out;
    ForEachPiece(text, [&](std::string_view piece, std::size_t index) { out.push_back(parse(piece, index + 1)); });
    return out;
}

// Walks a per-edge list "number,value;number,value;..." and calls
// set(number, valueText) at every semicolon. A value may hold one decimal comma:
// the first comma of a pair ends the number, the next belongs to the value.
// Characters after the last semicolon are ignored; the number carries over to a
// pair written without one. `hasNumber` is false before the first number.
template <class Set>
void WalkLinksRel(std::string_view text, Set set, Field numberField = Field::PerEdgeNumber) {
    // Traced on "3,0,9;": the first comma turns "3" into the number and opens the value, the
    // second is kept as its decimal comma, and the semicolon reports number 3 with the text "0,9".
    std::string token;
    bool valueState = false;
    bool hasNumber = false;
    std::int64_t number = 0;
    std::size_t pair = 1;
    for (char c : text) {
        if (c == ',' && !valueState) {
            number = ParseInt64(token, Where{numberField, pair});
            hasNumber = true;
            token.clear();
            valueState = true;
        } else if (c == ',') {
            token += c;
            // The one decimal comma is used up, so a further comma before the semicolon is taken
            // as ending a number: in "3,0,9,5;" the text "0,9" goes to ParseInt64.
            valueState = false;
        } else if (c == ';') {
            // A value without a decimal comma, as in "3,0.9;", leaves the state open. Without this
            // reset the first comma of the next pair would be taken into its text instead of
            // ending its number.
            valueState = false;
            set(hasNumber, number, token, pair);
            token.clear();
            ++pair;
        } else {
            token += c;
        }
    }
}

// The records count nodes and arcs in 16 bits; longer texts are refused rather
// than silently describing another network.
void CheckRecordLimits(const massiv& kao, const massiv& fo) {
    // KAO has one entry more than there are nodes, the leading 0, hence the limit of MaxNodes + 1.
    if (kao.size() > MaxNodes + 1)
        throw ConversionError("KAO has " + std::to_string(kao.size()) + " entries: at most " +
                                  std::to_string(MaxNodes) + " nodes fit",
                              ErrorInfo{ErrorKind::TooManyEntries, Where{Field::KAO}, {}, kao.size(), MaxNodes + 1});
    if (fo.size() > MaxArcs)
        throw ConversionError("FO has " + std::to_string(fo.size()) + " entries: at most " + std::to_string(MaxArcs) +
                                  " arcs fit",
                              ErrorInfo{ErrorKind::TooManyEntries, Where{Field::FO}, {}, fo.size(), MaxArcs});
}

double ReadValue(const std::string& token, std::size_t pair) {
    return ParseReal(token, Where{Field::PerEdgeValue, pair});
}

}  // namespace

// Counts commas only, so an empty text counts as one entry; a caller for whom that matters has to
// test for it first, as UniformLinksRelText does.
std::size_t ListEntryCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
}

// Halves the arc count and rounds a half to the even neighbour: 6 arcs give 3 edges, 5 give 2
// (from 2.5) and 7 give 4 (from 3.5). Odd counts come only from lists that are not well formed,
// since each edge has two arcs.
std::size_t EdgesOfArcs(std::size_t arcs) {
    const std::size_t half = arcs / 2;
    if (arcs % 2 == 1 && half % 2 == 1) return half + 1;
    return half;
}

// For lists that have no Field of their own: the place is put into words, as `what` followed by
// the entry number, instead of being passed on as a Where.
massiv ReadNumberList(std::string_view text, std::string_view what) {
    return ReadList(text, [&](std::string_view piece, std::size_t entry) {
        return ParseUInt16(piece, std::string(what) + ", entry " + std::to_string(entry));
    });
}

massiv ReadNumberList(std::string_view text, Field field) {
    return ReadList(text, [&](std::string_view piece, std::size_t entry) {
        return ParseUInt16(piece, Where{field, entry});
    });
}

// Returns the chosen nodes in ascending order without duplicates: "5,2,5" gives 2 and 5.
massiv ReadTerminals(std::string_view text, std::size_t nodeCount) {
    // Blanks alone name no node, as an empty text does.
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        throw Error("Chosen nodes: the list names no node", ErrorInfo{ErrorKind::NoTerminals, Where{Field::Terminals}});
    massiv nodes = ReadNumberList(text, Field::Terminals);
    // The range is tested before sorting, while index i still matches the position in the text
    // that the message names.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] < 1 || nodes[i] > nodeCount)
            throw Error(PlaceName(Where{Field::Terminals, i + 1}) + ": node " + std::to_string(nodes[i]) +
                            " is not in the network (nodes 1 to " + std::to_string(nodeCount) + ")",
                        ErrorInfo{ErrorKind::NoSuchNode, Where{Field::Terminals, i + 1}, {}, nodes[i], nodeCount});
    std::sort(nodes.begin(), nodes.end());
    // unique drops only neighbours that are equal, so it relies on the sort just before it.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

namespace {

// The test is written as a negated "inside the range" so that NaN, for which both comparisons are
// false, is refused too. `text` serves the message only.
double CheckedNodeReliability(double r, const Where& where, const std::string& text) {
    if (!(r >= 0.0 && r <= 1.0))
        throw ConversionError(PlaceName(where) + ": " + text + " is not a reliability between 0 and 1",
                              ErrorInfo{ErrorKind::OutOfRange, where, text, 0, 1});
    return r;
}

}  // namespace

std::vector<double> ReadNodeReliabilities(std::size_t nodeCount, double uniform, std::string_view perNode) {
    // The common value is checked even when the list gives a value for each node, or when there
    // are no nodes at all.
    std::vector<double> works(nodeCount,
                              CheckedNodeReliability(uniform, Where{Field::NodeReliability}, FormatGeneral(uniform)));
    ApplyPerNodeList(works, perNode);
    return works;
}

// Overwrites entries of `works` in place, so a later pair for the same node wins, and an error in
// a later pair leaves the earlier ones applied.
void ApplyPerNodeList(std::vector<double>& works, std::string_view perNode) {
    const std::size_t nodeCount = works.size();
    // Unlike the per-edge list, the last pair needs no semicolon of its own.
    std::string text(perNode);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // The blanks had to go first: in "2,0.9; " the list already ends with a semicolon, and adding
    // another behind the blank would make a second pair whose value is that blank.
    if (!text.empty() && text.back() != ';') text += ';';
    WalkLinksRel(
        text,
        [&](bool hasNumber, std::int64_t number, const std::string& token, std::size_t pair) {
            // A number outside the network is an error here, whereas the per-edge lists let it
            // pass: ReadGraphKAOFO marks the network invalid and ReadGraphEdgeList ignores the
            // pair.
            if (!hasNumber)
                throw ConversionError(PlaceName(Where{Field::PerNodeNumber, pair}) + ": no node number before " +
                                          Quoted(token),
                                      ErrorInfo{ErrorKind::Empty, Where{Field::PerNodeNumber, pair}});
            if (number < 1 || static_cast<std::uint64_t>(number) > nodeCount)
                throw ConversionError(PlaceName(Where{Field::PerNodeNumber, pair}) + ": node " + std::to_string(number) +
                                          " is not in the network (nodes 1 to " + std::to_string(nodeCount) + ")",
                                      ErrorInfo{ErrorKind::NoSuchNode, Where{Field::PerNodeNumber, pair}, {},
                                                static_cast<std::uint64_t>(number), nodeCount});
            const Where where{Field::PerNodeValue, pair};
            // Node numbers start at 1 and the vector at 0; the test above has made sure that
            // number - 1 is a valid index.
            works[static_cast<std::size_t>(number - 1)] = CheckedNodeReliability(ParseReal(token, where), where, token);
        },
        Field::PerNodeNumber);
}

std::string JoinNumbers(const massiv& values) {
    std::string out;
    out.reserve(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

// Reads without checking the shape of the network. Each pair of the per-edge list sets a single
// arc, so an edge needs a pair for both of its arcs: with the uniform value 0.9, giving only arc 1
// the value 0.5 leaves its reverse at 0.9, which FirstFault reports as RelDiffers. `setArcs`, if
// given, gets one mark per arc that a pair has set.
void ReadGraphKAOFO(Graph& g, std::string_view kaoText, std::string_view foText, std::string_view linkRelText,
                    std::string_view linksRelText, std::vector<char>* setArcs) {
    // The old network is dropped first, so after an error g is empty or partly read, never the
    // previous network.
    g = Graph{};
    g.KAO = ReadNumberList(kaoText, Field::KAO);
    g.FO = ReadNumberList(foText, Field::FO);
    CheckRecordLimits(g.KAO, g.FO);
    g.Rel.assign(g.FO.size(), ReadUniform(linkRelText));
    if (setArcs) setArcs->assign(g.FO.size(), 0);
    if (linksRelText.empty()) return;
    bool outOfRange = false;
    WalkLinksRel(linksRelText, [&](bool hasNumber, std::int64_t number, const std::string& token, std::size_t pair) {
        if (hasNumber && number >= 1 && static_cast<std::uint64_t>(number) <= g.Rel.size()) {
            g.Rel[static_cast<std::size_t>(number - 1)] = ReadValue(token, pair);
            if (setArcs) (*setArcs)[static_cast<std::size_t>(number - 1)] = 1;
        } else {
            // Not an arc: the value is not even read, and the network becomes invalid.
            outOfRange = true;
        }
    });
    // A Rel of at most one entry is the sign of a pair that names no arc. FirstFault then fails
    // the network as TooFewEntries, and GraphFault walks the list again to name the pair. Cutting
    // it only after the walk keeps Rel.size() equal to the arc count while the pairs are tested.
    if (outOfRange) g.Rel.resize(std::min<std::size_t>(g.Rel.size(), 1));
}

Graph ToGraph(const LinkList& g) {
    // Must come before the casts to 16 bits below, which would otherwise wrap large node numbers
    // round to small ones. The number of links is tested later, in EdgeArraysToKAOFO.
    if (g.nodeCount > MaxNodes)
        throw Error("The network has " + std::to_string(g.nodeCount) + " nodes; a network holds at most 65535 nodes",
                    ErrorInfo{ErrorKind::TooManyNodes, {}, {}, g.nodeCount, MaxNodes});
    massiv p, q;
    massiv2 rel;
    p.reserve(g.links.size()), q.reserve(g.links.size()), rel.reserve(g.links.size());
    for (const Link& l : g.links) {
        // Nodes of a LinkList count from 0, those of a Graph from 1.
        p.push_back(static_cast<std::uint16_t>(l.u + 1));
        q.push_back(static_cast<std::uint16_t>(l.v + 1));
        rel.push_back(l.p);
    }
    Graph out;
    EdgeArraysToKAOFO(p, q, static_cast<std::uint16_t>(g.nodeCount), out.KAO, out.FO, &rel, &out.Rel);
    return out;
}

// Writes each edge as two arcs, one under each end, both with the edge's value. For p = 1,1 and q
// = 2,3 with n = 3, node 1 has two arcs and nodes 2 and 3 one each, so kao is 0,2,3,4 and fo is
// 2,3,1,1. `values`, if given, needs an entry for each edge.
void EdgeArraysToKAOFO(const massiv& p, const massiv& q, std::uint16_t n, massiv& kao, massiv& fo,
                       const massiv2* values, massiv2* arcValues) {
    const std::size_t m = std::min(p.size(), q.size());
    if (2 * m > MaxArcs)
        throw Error("The network has " + std::to_string(m) + " edges; at most " + std::to_string(MaxArcs / 2) +
                        " edges (" + std::to_string(MaxArcs) + " arcs) fit",
                    ErrorInfo{ErrorKind::TooManyEdges, {}, {}, m, MaxArcs / 2});
    // Bucket the edges per node so that building costs O(n + m), in the order
    // "edges where the node is in p, then edges where it is in q".
    std::vector<std::uint32_t> countP(n + 2, 0), countQ(n + 2, 0);
    for (std::size_t k = 0; k < m; ++k) {
        // An end outside 1..n, such as a 0 in the text, gets no arc. The offsets then stop short
        // of the 2 * m entries of fo, and FirstFault reports that as FOLength.
        if (p[k] >= 1 && p[k] <= n) ++countP[p[k]];
        if (q[k] >= 1 && q[k] <= n) ++countQ[q[k]];
    }
    kao.assign(std::size_t{n} + 1, 0);
    fo.assign(2 * m, 0);
    if (arcValues) arcValues->assign(2 * m, 0.0);
    std::vector<std::uint32_t> nextP(n + 2), nextQ(n + 2);
    std::uint32_t offset = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        // Each node's stretch of fo has two parts, first its edges from p, then those from q, each
        // with its own write position. The end of the stretch is the node's entry in kao.
        nextP[i] = offset;
        nextQ[i] = offset + countP[i];
        offset += countP[i] + countQ[i];
        kao[i] = static_cast<std::uint16_t>(offset);
    }
    for (std::size_t k = 0; k < m; ++k) {
        if (p[k] >= 1 && p[k] <= n) {
            // Moving the position on after each write keeps the edges of a node in input order
            // within its part.
            const std::uint32_t at = nextP[p[k]]++;
            fo[at] = q[k];
            if (arcValues && values) (*arcValues)[at] = (*values)[k];
        }
        if (q[k] >= 1 && q[k] <= n) {
            const std::uint32_t at = nextQ[q[k]]++;
            fo[at] = p[k];
            if (arcValues && values) (*arcValues)[at] = (*values)[k];
        }
    }
}

// Takes each edge once, from the arc that leaves its lower node, so p holds the lower end and
// edges come in the order of those arcs. KAO 0,1,3,4 with FO 2,1,3,2 gives the edges 1-2 and 2-3.
// If fewer such arcs exist than EdgesOfArcs expects, the remaining entries stay 0.
void KAOFOToEdgeArrays(const massiv& kao, const massiv& fo, massiv& p, massiv& q) {
    const std::size_t m = EdgesOfArcs(fo.size());
    p.assign(m, 0);
    q.assign(m, 0);
    std::size_t next = 0;
    const std::size_t n = kao.empty() ? 0 : kao.size() - 1;
    for (std::size_t i = 1; i <= n && next < m; ++i) {
        // Offsets of a text that fails the check may run backwards or past FO.
        const std::size_t from = std::min<std::size_t>(kao[i - 1], fo.size());
        const std::size_t to = std::min<std::size_t>(kao[i], fo.size());
        for (std::size_t a = from; a < to && next < m; ++a) {
            if (i < fo[a]) {
                p[next] = static_cast<std::uint16_t>(i);
                q[next] = fo[a];
                ++next;
            }
        }
    }
}

namespace {

struct EdgeLists {
    massiv first;
    massiv second;
    std::uint16_t nodes = 0;
};

EdgeLists ReadEdgeLists(std::string_view firstText, std::string_view secondText) {
    EdgeLists lists;
    lists.first = ReadNumberList(firstText, Field::FirstEnds);
    lists.second = ReadNumberList(secondText, Field::SecondEnds);
    if (lists.first.size() != lists.second.size())
        throw ConversionError("The two edge lists differ in length: " + std::to_string(lists.first.size()) +
                                  " first ends and " + std::to_string(lists.second.size()) + " second ends",
                              ErrorInfo{ErrorKind::ListLengths, {}, {}, lists.first.size(), lists.second.size()});
    // The highest number named is the node count. Numbers in between that no edge names are still
    // nodes: the single edge 1-5 makes five nodes, three of them without arcs.
    for (auto v : lists.first) lists.nodes = std::max(lists.nodes, v);
    for (auto v : lists.second) lists.nodes = std::max(lists.nodes, v);
    return lists;
}

}  // namespace

// Pairs of the per-edge list number edges here, not arcs, so one pair sets both arcs of its edge.
// A pair whose number is no edge is skipped without its value being read, and the network stays
// usable.
void ReadGraphEdgeList(Graph& g, std::string_view firstEndsText, std::string_view secondEndsText,
                       std::string_view linkRelText, std::string_view linksRelText, std::vector<char>* setArcs) {
    g = Graph{};
    const EdgeLists lists = ReadEdgeLists(firstEndsText, secondEndsText);
    const std::size_t m = lists.first.size();
    // 2.0 marks "no value given"; any value of 2 or more leaves the uniform one.
    massiv2 perEdge(m, 2.0);
    if (!linksRelText.empty()) {
        WalkLinksRel(linksRelText,
                     [&](bool hasNumber, std::int64_t number, const std::string& token, std::size_t pair) {
                         if (hasNumber && number >= 1 && static_cast<std::uint64_t>(number) <= m)
                             perEdge[static_cast<std::size_t>(number - 1)] = ReadValue(token, pair);
                     });
    }
    // The second ends go first: node i lists the edges where it is the second
    // end before those where it is the first end.
    massiv2 arcValues;
    // For the edges 1-2 and 2-3 this gives KAO 0,1,3,4 and FO 2,1,3,2: node 2 lists node 1 before
    // node 3.
    EdgeArraysToKAOFO(lists.second, lists.first, lists.nodes, g.KAO, g.FO, &perEdge, &arcValues);
    const double uniform = ReadUniform(linkRelText);
    g.Rel.resize(g.FO.size());
    // EdgeArraysToKAOFO has carried the mark 2.0 to both arcs of an edge, so the uniform value can
    // be filled in arc by arc.
    for (std::size_t a = 0; a < g.FO.size(); ++a) g.Rel[a] = arcValues[a] >= 2.0 ? uniform : arcValues[a];
    if (setArcs) {
        setArcs->resize(g.FO.size());
        for (std::size_t a = 0; a < g.FO.size(); ++a) (*setArcs)[a] = arcValues[a] < 2.0 ? 1 : 0;
    }
}

namespace {

// The rules of a well-formed network, in the order the check tests them.
enum class Rule {
    None,
    TooFewEntries,  // KAO, FO or Rel has fewer than two entries
    KAOStart,       // KAO[0] is not 0
    KAODecreases,   // KAO[at] < KAO[at - 1]
    FOLength,       // FO does not have KAO[n] entries
    EndOutOfRange,  // FO[at] is not a node
    Loop,           // arc `at` leads back to its own node
    NoReverse,      // arc `at` has no reverse arc
    Parallel,       // arc `at` leads where arc `other`, of the same node, does
    RelLength,      // Rel does not have one entry per arc
    RelOutOfRange,  // Rel[at] is not in 0..1
    RelDiffers,     // Rel[at] differs from Rel[other], at's reverse arc
};

// `at` and `other` are indexes from 0 into the list that the rule speaks of; their meaning stands
// with each Rule, and they stay 0 for rules that need none.
struct Fault {
    Rule rule = Rule::None;
    std::size_t at = 0;
    std::size_t other = 0;
};

// The first rule g breaks, with the lowest arc (or entry) that breaks it.
Fault FirstFault(const Graph& g) {
    const auto& kao = g.KAO;
    const auto& fo = g.FO;
    if (kao.size() < 2 || fo.size() < 2 || g.Rel.size() < 2) return {Rule::TooFewEntries};
    if (kao[0] != 0) return {Rule::KAOStart};
    const std::size_t n = kao.size() - 1;
    // The order matters: once the offsets are known to start at 0, never fall and end at
    // fo.size(), the loops below can index fo through kao without a bound test. Equal neighbours
    // are allowed, for a node without arcs.
    for (std::size_t i = 1; i <= n; ++i)
        if (kao[i] < kao[i - 1]) return {Rule::KAODecreases, i};
    if (fo.size() != kao[n]) return {Rule::FOLength};
    for (std::size_t a = 0; a < fo.size(); ++a)
        if (fo[a] < 1 || fo[a] > n) return {Rule::EndOutOfRange, a};
    // Loops, reverse arcs and parallel arcs, through the sorted list of all
    // (from, to) pairs: a linear scan per arc would be quadratic on a star.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;  // (from << 16 | to, arc index)
    arcs.reserve(fo.size());
    for (std::size_t j = 1; j <= n; ++j)
        for (std::size_t a = kao[j - 1]; a < kao[j]; ++a) {
            if (fo[a] == j) return {Rule::Loop, a};
            // An end fits in 16 bits, so a pair packs into one number: the arc from 2 to 4 gets
            // the key 0x00020004, and its reverse is looked up as 0x00040002.
            arcs.push_back({static_cast<std::uint32_t>(j << 16 | fo[a]), static_cast<std::uint32_t>(a)});
        }
    std::sort(arcs.begin(), arcs.end());
    const auto find = [&](std::uint32_t from, std::uint32_t to) {
        const std::uint32_t key = from << 16 | to;
        // Index 0 is the lowest possible second part, so lower_bound lands on the first arc with
        // this key if there is one.
        const auto it = std::lower_bound(arcs.begin(), arcs.end(), std::make_pair(key, std::uint32_t{0}));
        return it != arcs.end() && it->first == key ? it : arcs.end();
    };
    // Each test keeps the lowest arc that fails it, so that the fault named is the first one in the text.
    Fault fault;
    const auto keep = [&](Rule rule, std::size_t at, std::size_t other = 0) {
        if (fault.rule == Rule::None || at < fault.at) fault = {rule, at, other};
    };
    for (const auto& [key, a] : arcs)
        if (find(key & 0xFFFF, key >> 16) == arcs.end()) keep(Rule::NoReverse, a);
    if (fault.rule != Rule::None) return fault;
    // Equal keys are neighbours after the sort, with rising arc indexes, so the arc reported is
    // the later one and `other` the one it repeats.
    for (std::size_t k = 1; k < arcs.size(); ++k)
        if (arcs[k].first == arcs[k - 1].first) keep(Rule::Parallel, arcs[k].second, arcs[k - 1].second);
    if (fault.rule != Rule::None) return fault;
    if (g.Rel.size() != kao[n]) return {Rule::RelLength};
    for (std::size_t a = 0; a < g.Rel.size(); ++a)
        if (!(g.Rel[a] >= 0.0 && g.Rel[a] <= 1.0)) return {Rule::RelOutOfRange, a};  // NaN fails too
    for (const auto& [key, a] : arcs) {
        // The lookup can be dereferenced without a test, since a missing reverse arc has already
        // ended the check. Exact comparison suits values that were read from one text or copied to
        // both arcs.
        const std::size_t b = find(key & 0xFFFF, key >> 16)->second;
        if (g.Rel[a] != g.Rel[b]) keep(Rule::RelDiffers, std::min<std::size_t>(a, b), std::max<std::size_t>(a, b));
    }
    return fault;
}

// "arc 3 (node 2 to node 4)": arcs are numbered from 1, as in the per-edge list.
std::string ArcName(const Graph& g, std::size_t a) {
    // The first offset greater than a belongs to the node that owns arc a: with KAO 0,2,4 and a =
    // 2 that is entry 2, so node 2. This needs offsets that never fall, which FirstFault has
    // tested before it names an arc.
    const std::size_t from =
        static_cast<std::size_t>(std::upper_bound(g.KAO.begin(), g.KAO.end(), static_cast<std::uint16_t>(a)) -
                                 g.KAO.begin());
    return "arc " + std::to_string(a + 1) + " (node " + std::to_string(from) + " to node " + std::to_string(g.FO[a]) +
           ")";
}

}  // namespace

bool CheckGraph(const Graph& g) { return FirstFault(g).rule == Rule::None; }

// Words the fault that FirstFault finds, empty for a valid network. `linksRelText` should be the
// per-edge list the graph was read with, as it is used to name a pair that is no arc.
std::string GraphFault(const Graph& g, std::string_view linksRelText) {
    const Fault f = FirstFault(g);
    const std::size_t n = NodeCount(g);
    const std::string arcs = std::to_string(g.FO.size());
    switch (f.rule) {
    case Rule::None: return {};
    case Rule::TooFewEntries:
    case Rule::RelLength: {
        // Rel cut to one entry: a pair of the per-edge list names no arc.
        std::string bad;
        // Looks for the first pair that ReadGraphKAOFO turned away, by the same test. If none is
        // found, the network is simply too small or Rel has the wrong length.
        if (g.Rel.size() == 1 && !linksRelText.empty())
            WalkLinksRel(linksRelText, [&](bool hasNumber, std::int64_t number, const std::string&, std::size_t pair) {
                if (bad.empty() && !(hasNumber && number >= 1 && static_cast<std::uint64_t>(number) <= g.FO.size()))
                    bad = "Per-edge reliability list, pair " + std::to_string(pair) + ": " +
                          (hasNumber ? std::to_string(number) + " is not an arc" : std::string("the pair has no number")) +
                          " (the arcs are numbered 1 to " + arcs + ")";
            });
        if (!bad.empty()) return bad;
        if (f.rule == Rule::RelLength)
            return "there are " + std::to_string(g.Rel.size()) + " reliabilities for " + arcs + " arcs";
        return "a network needs at least two nodes and one edge (two arcs)";
    }
    case Rule::KAOStart: return "KAO, entry 1 is " + std::to_string(g.KAO[0]) + "; it must be 0";
    case Rule::KAODecreases:
        return "KAO, entry " + std::to_string(f.at + 1) + " (" + std::to_string(g.KAO[f.at]) +
               ") is less than the entry before it (" + std::to_string(g.KAO[f.at - 1]) + ")";
    case Rule::FOLength:
        return "FO has " + arcs + " entries, but KAO ends with " + std::to_string(g.KAO[n]) + " arcs";
    case Rule::EndOutOfRange:
        return "FO, entry " + std::to_string(f.at + 1) + " is node " + std::to_string(g.FO[f.at]) +
               "; the nodes are 1 to " + std::to_string(n);
    case Rule::Loop: return ArcName(g, f.at) + " is a loop";
    case Rule::NoReverse: return ArcName(g, f.at) + " has no reverse arc";
    case Rule::Parallel: return ArcName(g, f.at) + " repeats " + ArcName(g, f.other);
    case Rule::RelOutOfRange:
        return ArcName(g, f.at) + " has the reliability " + FormatGeneral(g.Rel[f.at]) + ", outside 0 to 1";
    case Rule::RelDiffers:
        return ArcName(g, f.at) + " has the reliability " + FormatGeneral(g.Rel[f.at]) + ", but its reverse " +
               ArcName(g, f.other) + " has " + FormatGeneral(g.Rel[f.other]) +
               "; both arcs of an edge need the same value";
    }
    return {};
}

// Replaces the two texts in place, but only after both have been read and converted, so a
// conversion error leaves them as they were. The first ends go first here, unlike in
// ReadGraphEdgeList: the edges 1-2 and 2-3 give FO 2,3,1,2 instead of 2,1,3,2.
void EdgeListToKAOFO(std::string& firstText, std::string& secondText) {
    const EdgeLists lists = ReadEdgeLists(firstText, secondText);
    massiv kao, fo;
    EdgeArraysToKAOFO(lists.first, lists.second, lists.nodes, kao, fo);
    firstText = JoinNumbers(kao);
    secondText = JoinNumbers(fo);
}

// Checks only the sizes, not the rules of FirstFault; lists that are not well formed still give
// some edge list, perhaps with zeros at its end.
void KAOFOToEdgeList(std::string& kaoText, std::string& foText) {
    const massiv kao = ReadNumberList(kaoText, Field::KAO);
    const massiv fo = ReadNumberList(foText, Field::FO);
    CheckRecordLimits(kao, fo);
    massiv p, q;
    KAOFOToEdgeArrays(kao, fo, p, q);
    kaoText = JoinNumbers(p);
    foText = JoinNumbers(q);
}

NetworkTexts GraphToKAOFO(const Graph& g) { return {JoinNumbers(g.KAO), JoinNumbers(g.FO)}; }

std::string UniformLinksRelText(std::string_view firstText, std::string_view secondText,
                                std::string_view linkRelText) {
    std::string out;
    if (firstText.empty() || secondText.empty()) return out;
    // With two entries and "0,9" the result is "1,0,9;2,0,9;". The closing semicolon is needed, as
    // WalkLinksRel reports a pair only when it meets one.
    const std::size_t k = ListEntryCount(secondText);
    for (std::size_t i = 1; i <= k; ++i) {
        out += std::to_string(i);
        out += ',';
        out += linkRelText;
        out += ';';
    }
    return out;
}

// Gives the ends only; the reliabilities in g.Rel are not part of the texts.
NetworkTexts GraphToEdgeList(const Graph& g) {
    massiv p, q;
    KAOFOToEdgeArrays(g.KAO, g.FO, p, q);
    return {JoinNumbers(p), JoinNumbers(q)};
}

}  // namespace attainex
