#pragma once
// Text forms of a network, the validity check and the conversions between forms.
//
// KAO/FO form: the KAO text and the FO text, comma-separated decimal integers.
// Edge-list form: the list of first ends and the list of second ends of the edges.
// Reliabilities: one uniform text ("0,9") and an optional per-edge list of
// "number,reliability;" pairs, where the number counts arcs in the KAO/FO form
// and edges in the edge-list form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/Errors.h"
#include "model/LinkList.h"
#include "model/TypesUnit.h"

namespace attainex {

// Reads a comma-separated list of 16-bit integers: "" gives an empty list, every
// comma-separated piece (an empty one included) must be a number in 0..65535.
// Throws ConversionError naming `what` and the position of the bad piece.
massiv ReadNumberList(std::string_view text, std::string_view what);
// The same for a field of the window; the error carries the field and the entry.
massiv ReadNumberList(std::string_view text, Field field);

// The chosen nodes of a network of nodeCount nodes, from a list such as
// "1, 3,5": each node once, in increasing order. Throws ConversionError for an
// entry that is not a number (Field::Terminals), Error for a node outside
// 1..nodeCount (NoSuchNode, naming the entry) and for a list that names no
// node at all (NoTerminals).
massiv ReadTerminals(std::string_view text, std::size_t nodeCount);

// Entries of a comma-separated list as the file and the per-edge action count
// them: the commas plus one, without converting anything.
std::size_t ListEntryCount(std::string_view text);

// Edges of `arcs` arcs: half, a half rounded to the even neighbour (10 -> 5,
// 3 -> 2, 5 -> 2, 1 -> 0).
std::size_t EdgesOfArcs(std::size_t arcs);

// Joins numbers with single commas, no spaces, no trailing comma.
std::string JoinNumbers(const massiv& values);

// Builds a Graph from the KAO/FO form. The uniform reliability goes to every
// arc; the per-edge list then sets single arcs. A pair whose number is not an
// arc (0, negative, past the last arc) cuts Rel to one entry, so that the
// network fails CheckGraph. Conversion errors propagate. With `setArcs`, also
// one mark per arc of FO, set for the arcs whose value the per-edge list gave.
void ReadGraphKAOFO(Graph& g, std::string_view kaoText, std::string_view foText,
                    std::string_view linkRelText, std::string_view linksRelText,
                    std::vector<char>* setArcs = nullptr);

// Builds a Graph from the edge-list form. Per-edge numbers count edges and set
// both arcs; numbers outside 1..m and values of 2 or more are ignored.
// Throws ConversionError when the two lists differ in length. `setArcs` as for
// ReadGraphKAOFO: both arcs of an edge the list gave a value it kept.
void ReadGraphEdgeList(Graph& g, std::string_view firstEndsText, std::string_view secondEndsText,
                       std::string_view linkRelText, std::string_view linksRelText,
                       std::vector<char>* setArcs = nullptr);

// True when g is a well-formed network: consistent offsets, ends in range, no
// loops, no parallel edges, every arc matched by a reverse arc of the same
// reliability, reliabilities in 0..1. Connectivity is not tested.
bool CheckGraph(const Graph& g);

// Why CheckGraph refuses g, in words that name the first entry at fault:
// "arc 1 (node 1 to node 4) has the reliability 0,5, but its reverse arc 5
// (node 4 to node 1) has 0,9; ...". Arcs count from 1, as in the per-edge list
// of the KAO/FO form. Given that list (the one g was read with), a pair whose
// number is not an arc is named too. Empty when g is valid.
std::string GraphFault(const Graph& g, std::string_view linksRelText = {});

// The record of a link list that fits the records (FitsRecords): node i of
// the record is node i - 1 of the list, the links in their order. Throws
// Error for a list that does not fit.
Graph ToGraph(const LinkList& g);

// End lists -> KAO and FO for n nodes. Node i lists first the far ends of the
// edges where it stands in p, then those where it stands in q, in edge order.
// With `values` (one per edge) also fills `arcValues` (one per arc).
// Throws Error when the network would have more than 65535 arcs.
void EdgeArraysToKAOFO(const massiv& p, const massiv& q, std::uint16_t n, massiv& kao, massiv& fo,
                       const massiv2* values = nullptr, massiv2* arcValues = nullptr);

// KAO and FO -> end lists: every arc i -> w with i < w, smaller end in p.
// The lists have length(FO)/2 entries (half to even); unfilled places stay 0.
void KAOFOToEdgeArrays(const massiv& kao, const massiv& fo, massiv& p, massiv& q);

// Replaces the two texts of an edge list by the KAO and FO texts of the same network.
void EdgeListToKAOFO(std::string& firstText, std::string& secondText);

// Replaces a KAO text and an FO text by the two lists of the same network.
void KAOFOToEdgeList(std::string& kaoText, std::string& foText);

struct NetworkTexts {
    std::string first;   // KAO text, or first ends
    std::string second;  // FO text, or second ends
};

// The KAO and FO texts of g; Rel is not written.
NetworkTexts GraphToKAOFO(const Graph& g);

// The per-edge list that names every entry of the second panel text once, each
// with the uniform reliability as typed: "1,0,9;2,0,9;...". Entries are counted
// as the commas of secondText plus one (arcs in the KAO/FO form, edges in the
// edge-list form). Empty when either text is empty.
std::string UniformLinksRelText(std::string_view firstText, std::string_view secondText,
                                std::string_view linkRelText);

// The edge-list texts of g (each edge once, smaller end first).
NetworkTexts GraphToEdgeList(const Graph& g);

// Every node's reliability for a network of nodeCount nodes: `uniform` for
// each, then the per-node list "node,value;node,value" (written as the
// per-edge list is: a value may hold one decimal comma; the last pair may
// go without its semicolon) gives single nodes their own. Throws
// ConversionError naming the field and the pair for a text that does not
// convert, a node outside 1..nodeCount or a value outside 0..1.
std::vector<double> ReadNodeReliabilities(std::size_t nodeCount, double uniform, std::string_view perNode);
// The same list applied to reliabilities already given, one per node.
void ApplyPerNodeList(std::vector<double>& works, std::string_view perNode);

}  // namespace attainex
