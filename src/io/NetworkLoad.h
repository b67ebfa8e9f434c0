#pragma once
// A network from the whole text of a file, for the command line and the
// window alike: one choice of format (DetectFormat), one reading of the
// reliabilities, one set of messages.
//
// A network file (the four lines) is read in two steps. ReadNetwork gives its
// two texts and their form, which the window puts into its panel as they are;
// BuildGraph reads them into a Graph with the reliabilities, as the command
// line needs. Every other format gives its graph in the first step already.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/NetworkImport.h"
#include "model/TypesUnit.h"

namespace attainex {

struct NetworkLoadOptions {
    std::string rel = "0,9";  // the uniform reliability, as typed
    // The per-edge list of a network file, numbered as the file's form numbers
    // its links: arcs in the KAO/FO form, edges in the edge-list form.
    std::string edgeRel;
    std::string relAttr;  // GraphML, GML and edge lists only; see ImportOptions
    bool largestComponent = false;
    // GraphML, GML and edge lists past the records come as a link list
    // (LoadedNetwork::large); see ImportOptions::beyondRecords.
    bool beyondRecords = false;
    // The node attribute of GraphML and GML that holds the nodes'
    // reliabilities (see ImportOptions); a node without a value takes
    // nodeRel, as typed.
    std::string nodeRelAttr = {};
    std::string nodeRel = "1";
    bool nodeRelOptional = false;  // see ImportOptions
    bool relOptional = false;      // see ImportOptions
};

struct LoadedNetwork {
    NetworkFormat format = NetworkFormat::Net;  // as read, never Auto
    std::string source;                         // names the text in messages
    // A network file's two texts and their form: KindKAOFO, KindEdgeList, or
    // KindUnknown when the counts fit neither. All three are empty for the
    // other formats, and once BuildGraph has kept only the largest component.
    std::string first, second, kind;
    Graph graph;  // of a network file: empty until BuildGraph
    // A network past the records, when asked for: graph is then empty.
    std::shared_ptr<const LinkList> large;
    // labels[i - 1] names node i; empty for a network file read whole.
    std::vector<std::string> labels;
    // places[i - 1] is node i's place on the Earth (GraphML and GML with
    // Latitude and Longitude on every node); empty otherwise.
    std::vector<GeoPoint> places;
    // nodeRel[i - 1] is node i's reliability, read from nodeRelAttr; empty
    // when none was asked for.
    std::vector<double> nodeRel;
    // The links' reliabilities were read from relAttr (ImportedNetwork::relRead).
    bool relRead = false;
    std::string edgeRel;  // the per-edge list the graph was read with, for GraphFault
    double uniform = 0.0;  // another format's uniform reliability, as read from `rel`
    // One mark per link, in the order of the edge-list form, set for a link
    // that keeps its own reliability along a curve of the common one: in a
    // network file, a link whose value the per-edge list gives; in any other
    // format, a link whose reliability differs from the uniform one.
    std::vector<char> ownReliability;
    std::size_t parallelMerged = 0;  // links that disappeared into a parallel one
    // One count per link, in the order of the edge-list form, for a link
    // merged from k parallel links that all had the uniform reliability: it
    // follows a common one as 1 - (1 - p)^k, and is not marked in
    // ownReliability. 1 for every other link; empty when no link is merged so.
    std::vector<std::uint16_t> parallel;
    std::size_t loopsDropped = 0;
    // What reading changed or found, one English line each, naming the source.
    std::vector<std::string> notices;
};

// Reads a network from its whole text; Auto is resolved by DetectFormat.
// `source` names the text in messages (a file's name in double quotes, or
// "standard input"); `fileName` (may be empty) lends its extension to Auto.
// A network file gives its texts and reads nothing of the options; another
// format gives its graph, with `rel` for the links the file gives no value.
// Throws as LoadGraphStream and ImportNetworkText do.
LoadedNetwork ReadNetwork(std::string_view text, const std::string& source, const std::string& fileName,
                          NetworkFormat format, const NetworkLoadOptions& options);

// Reads a network file's texts into its graph, in one reading with `rel` and
// `edgeRel`; then, when asked and the network is valid, keeps only its
// largest component (an invalid network stays as it is, for its check to say
// why). Throws ConversionError for counts that fit neither form and for texts
// that do not convert. Leaves a network of any other format as it is.
void BuildGraph(LoadedNetwork& net, const NetworkLoadOptions& options);

// One mark per link of g, in the order of the edge-list form, set for a link
// whose reliability differs from `uniform`.
std::vector<char> LinksDifferingFrom(const Graph& g, double uniform);

// The per-edge list that gives the links of g whose reliability differs from
// `uniform` their own value, numbered by arcs (KAO/FO form) or by edges in the
// order of the edge-list form. Empty when every link has the uniform value.
std::string PerEdgeListText(const Graph& g, double uniform, bool byArcs);

}  // namespace attainex
