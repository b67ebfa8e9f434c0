#pragma once
// Networks from the files other tools write: GraphML and GML (read by igraph),
// plain edge lists, and the four-line network file.
//
// Every format but the network file gives a simple network: parallel links are
// merged into one link of reliability 1 - (1 - p1)(1 - p2)..., which is exact
// for every measure, and self-loops are dropped, since they cannot change
// connectivity. Directed files are read as undirected. A disconnected network
// stays as it is unless the largest component is asked for. A network past the
// records' limits (65535 nodes, 65535 arcs) is refused, never cut, unless a
// link list is asked for (ImportOptions::beyondRecords).
//
// igraph keeps its error state in globals, so imports run one at a time,
// each inside an IgraphSession (io/IgraphSession.h), like every other use of
// igraph in the program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/GeoPoint.h"
#include "model/LinkList.h"
#include "model/TypesUnit.h"

namespace attainex {

enum class NetworkFormat {
    Auto,     // by content, then by extension
    Net,      // the four-line network file (KAO/FO or edge-list form)
    GraphML,
    GML,
    Edges,    // "u v [p]" per line, blanks or commas between, '#' comments
};

// "auto", "net", "graphml", "gml", "edges".
std::string_view NameOf(NetworkFormat format);
// The inverse of NameOf; nullopt for any other text.
std::optional<NetworkFormat> NetworkFormatNamed(std::string_view name);

struct ImportOptions {
    NetworkFormat format = NetworkFormat::Auto;
    // The link attribute (GraphML, GML) or the third column (edge lists) that
    // holds the reliabilities. Empty: every link takes `rel`, and a third
    // column of an edge list, when present, is used.
    std::string relAttr;
    double rel = 0.9;
    bool largestComponent = false;
    // A GraphML, GML or edge-list network past the records comes back as a
    // link list (ImportedNetwork::large) instead of being refused.
    bool beyondRecords = false;
    // The node attribute (GraphML, GML) that holds each node's reliability,
    // its availability; a node without a value takes nodeRel. Empty: no
    // node reliabilities are read.
    std::string nodeRelAttr = {};
    double nodeRel = 1.0;
    // A file whose nodes lack nodeRelAttr altogether gives no node
    // reliabilities, instead of an error.
    bool nodeRelOptional = false;
    // A GraphML or GML file whose links lack relAttr altogether gives every
    // link `rel`, instead of an error (ImportedNetwork::relRead says which).
    bool relOptional = false;
};

// Parallel links merged into one link.
struct MergedLink {
    std::size_t u = 0, v = 0;  // its ends in the graph, nodes from 1, u < v
    std::size_t members = 0;   // at least 2
    bool alike = true;         // every member had the reliability p
    double p = 0.0;            // the first member's reliability
};

// One count per link of g, in the order of the edge-list form: a merged link
// that `counts` takes stands for its members, every other link for 1. Empty
// when no merged link is taken.
std::vector<std::uint16_t> MergedCounts(const Graph& g, const std::vector<MergedLink>& merged,
                                        const std::function<bool(const MergedLink&)>& counts);

struct ImportedNetwork {
    Graph graph;
    // With ImportOptions::beyondRecords, a network past the records: graph
    // is then empty.
    std::shared_ptr<const LinkList> large;
    // labels[i - 1] names node i: the GraphML/GML label, else its id; the
    // name in an edge list; the number itself for a network file.
    std::vector<std::string> labels;
    // places[i - 1] is node i's place, from the attributes Latitude and
    // Longitude of GraphML and GML; empty unless every node has both.
    std::vector<GeoPoint> places;
    // nodeRel[i - 1] is node i's reliability, from ImportOptions::nodeRelAttr;
    // empty when none was asked for.
    std::vector<double> nodeRel;
    // Links' reliabilities came from the file: ImportOptions::relAttr of
    // GraphML and GML, an edge list's third column.
    bool relRead = false;
    NetworkFormat format = NetworkFormat::Net;  // the format that was read, never Auto
    std::size_t linksRead = 0;        // links in the file, loops and parallels included
    std::size_t parallelMerged = 0;   // links that disappeared into a parallel one
    // The links merged from parallel ones: those whose members all had one
    // reliability follow a common one as 1 - (1 - p)^members.
    std::vector<MergedLink> mergedLinks;
    std::size_t loopsDropped = 0;
    std::size_t nodesDropped = 0;     // outside the largest component, when it was asked for
    // What the import changed, one line each, for standard error.
    std::vector<std::string> notices;
};

// Reads a network file. Throws FileError when it cannot be read, ConversionError
// for a reliability that is not a number in 0..1 (naming the link), and Error
// for malformed content (saying where), a missing attribute or a network past
// the limits.
ImportedNetwork ImportNetwork(const std::string& fileName, const ImportOptions& options);

// The same from text already read. `source` names it in messages; `fileName`
// (may be empty) lends its extension to the automatic choice of format.
ImportedNetwork ImportNetworkText(std::string_view text, std::string_view source, std::string_view fileName,
                                  const ImportOptions& options);

// The whole text of a file. Throws FileError when it cannot be read.
std::string ReadNetworkText(const std::string& fileName);

// The most a network text may hold: far beyond any file of a network the
// records can hold, attributes and comments included. Reading stops there
// with a FileError, so an endless stream never fills the memory.
inline constexpr std::size_t LongestNetworkText = std::size_t{256} << 20;

// The whole of a stream (standard input), at most LongestNetworkText bytes;
// `source` names it in the error.
std::string ReadNetworkStream(std::istream& in, const std::string& source);

// The reliabilities of g as the window's per-edge list, "1,0,9;2,0,95;",
// numbered as GraphToEdgeList numbers the edges.
std::string EdgeListRelText(const Graph& g);

// Writes EdgeListRelText(g) and a line end to the file, replacing it. Throws
// FileError when it cannot be written.
void SaveEdgeListRel(const std::string& fileName, const Graph& g);

// The format that Auto picks for the text: GraphML for XML, GML for a text
// that opens with "graph", "Creator" or "Version"; otherwise the extension
// (.graphml, .xml, .gml); otherwise the network file when the text is empty,
// when its first two lines are counts, or when its first line with a field
// (blanks, commas and '#' comments aside) holds only one, as no edge list
// does; otherwise an edge list.
NetworkFormat DetectFormat(std::string_view text, std::string_view fileName);

// A link between two nodes given by index (0-based), for building a network
// from another program's graph.
struct IndexedLink {
    std::size_t u;
    std::size_t v;
    double p;  // in 0..1; the caller has checked it and named the link if not
};

struct SimpleNetwork {
    Graph graph;
    std::vector<MergedLink> mergedLinks;  // of graph
    std::shared_ptr<const LinkList> large;  // in place of graph, as ImportedNetwork::large
    // original[i - 1]: the index given for node i. Indices keep their order;
    // with the largest component only its nodes remain.
    std::vector<std::size_t> original;
    std::size_t parallelMerged = 0;
    std::size_t loopsDropped = 0;
    std::size_t nodesDropped = 0;
    std::size_t components = 0;  // of the whole network, before any was dropped
};

// The simple network of nodeCount nodes and the links, by the rules above:
// parallel links merged, loops dropped, optionally only the largest component
// (the first one in node order among equals). Links keep their order, each
// merged link in the place of its first member. Throws Error naming `source`
// when the result passes the limits; with `beyondRecords`, a result past the
// records comes back as a link list instead (nodes and links in the same order).
SimpleNetwork BuildSimpleNetwork(std::size_t nodeCount, const std::vector<IndexedLink>& links,
                                 bool largestComponent, std::string_view source, bool beyondRecords = false);

// The largest component of a valid network (the first one in node order among
// equals), its nodes renumbered in their order; original[i - 1] + 1 is the old
// number of node i.
SimpleNetwork LargestComponent(const Graph& g, std::string_view source);

// The lines that tell what BuildSimpleNetwork changed; none when nothing was.
std::vector<std::string> SimpleNetworkNotices(const SimpleNetwork& net);

}  // namespace attainex
