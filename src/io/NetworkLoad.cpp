#include "io/NetworkLoad.h"

#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "io/FilesWork.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

// The node count on the first line, when it is a plain count (a byte-order
// mark and blanks allowed).
std::optional<std::uint16_t> RecordedCount(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    try {
        return ParseUInt16(line, "Node count");
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The edge-list form takes its node count from the largest node number, not
// from line 1 of the file; when the two differ the user hears of it.
void NoticeNodeCount(LoadedNetwork& net, std::string_view text) {
    if (net.kind != KindEdgeList) return;
    const std::optional<std::uint16_t> recorded = RecordedCount(text);
    const std::uint16_t nodes = CountsForFile(net.first, net.second, net.kind).nodes;
    if (recorded && *recorded != nodes)
        net.notices.push_back("line 1 of " + net.source + " gives " + std::to_string(*recorded) +
                              " nodes, but the largest node number of the edge list is " + std::to_string(nodes) +
                              "; the network has " + std::to_string(nodes) + " nodes");
}

// Per link of g (the order of the edge-list form), the mark of its arc from
// the smaller end.
std::vector<char> LinkMarks(const Graph& g, const std::vector<char>& arcMarks) {
    std::vector<char> marks;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) marks.push_back(arcMarks[a]);
    return marks;
}

// The marks of the links of `part` (a largest component, nodes renumbered)
// taken from the links of `whole` they were.
std::vector<char> MarksOfPart(const Graph& whole, const std::vector<char>& wholeMarks, const SimpleNetwork& part) {
    std::map<std::pair<std::size_t, std::size_t>, char> byEnds;
    std::size_t link = 0;
    for (std::size_t node = 1; node < whole.KAO.size(); ++node)
        for (std::size_t a = whole.KAO[node - 1]; a < whole.KAO[node]; ++a)
            if (node < whole.FO[a]) byEnds[{node, whole.FO[a]}] = wholeMarks[link++];
    std::vector<char> marks;
    const Graph& g = part.graph;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) {
                // Renumbering keeps the order of the nodes, so the smaller end stays the smaller.
                const std::size_t u = part.original[node - 1] + 1, v = part.original[g.FO[a] - 1] + 1;
                marks.push_back(byEnds.at({u, v}));
            }
    return marks;
}

}  // namespace

LoadedNetwork ReadNetwork(std::string_view text, const std::string& source, const std::string& fileName,
                          NetworkFormat format, const NetworkLoadOptions& options) {
    LoadedNetwork net;
    net.source = source;
    net.format = format == NetworkFormat::Auto ? DetectFormat(text, fileName) : format;
    if (net.format == NetworkFormat::Net) {
        if (!options.nodeRelAttr.empty())
            throw Error(source + ": a network file holds no node attributes, so " + Quoted(options.nodeRelAttr) +
                        " cannot be read from it");
        std::istringstream in{std::string(text)};
        LoadGraphStream(in, source, net.first, net.second, net.kind);
        NoticeNodeCount(net, text);
        return net;
    }
    net.uniform = ParseReal(options.rel, Where{Field::EdgeReliability});
    ImportOptions import{net.format, options.relAttr, net.uniform, options.largestComponent, options.beyondRecords};
    import.relOptional = options.relOptional;
    if (!options.nodeRelAttr.empty()) {
        import.nodeRelAttr = options.nodeRelAttr;
        import.nodeRel = ParseReal(options.nodeRel, Where{Field::NodeReliability});
        import.nodeRelOptional = options.nodeRelOptional;
    }
    ImportedNetwork imported = ImportNetworkText(text, source, fileName, import);
    for (const std::string& line : imported.notices) net.notices.push_back(source + ": " + line);
    net.graph = std::move(imported.graph);
    net.large = std::move(imported.large);
    net.labels = std::move(imported.labels);
    net.places = std::move(imported.places);
    net.nodeRel = std::move(imported.nodeRel);
    net.relRead = imported.relRead;
    net.parallelMerged = imported.parallelMerged;
    net.loopsDropped = imported.loopsDropped;
    net.ownReliability = LinksDifferingFrom(net.graph, net.uniform);
    // Merged links of the uniform reliability follow a common one as k links.
    net.parallel = MergedCounts(net.graph, imported.mergedLinks,
                                [&](const MergedLink& m) { return m.alike && m.p == net.uniform; });
    for (std::size_t i = 0; i < net.parallel.size(); ++i)
        if (net.parallel[i] > 1) net.ownReliability[i] = 0;
    return net;
}

void BuildGraph(LoadedNetwork& net, const NetworkLoadOptions& options) {
    if (net.format != NetworkFormat::Net) return;
    RequireKnownKind(net.kind, net.source);
    std::vector<char> setArcs;
    if (net.kind == KindKAOFO) ReadGraphKAOFO(net.graph, net.first, net.second, options.rel, options.edgeRel, &setArcs);
    else ReadGraphEdgeList(net.graph, net.first, net.second, options.rel, options.edgeRel, &setArcs);
    net.edgeRel = options.edgeRel;
    net.ownReliability = LinkMarks(net.graph, setArcs);
    if (!options.largestComponent || !CheckGraph(net.graph)) return;
    SimpleNetwork largest = LargestComponent(net.graph, net.source);
    if (largest.nodesDropped == 0) return;
    for (const std::string& line : SimpleNetworkNotices(largest)) net.notices.push_back(net.source + ": " + line);
    net.ownReliability = MarksOfPart(net.graph, net.ownReliability, largest);
    net.graph = std::move(largest.graph);
    for (std::size_t i : largest.original) net.labels.push_back(std::to_string(i + 1));
    // The texts and the per-edge list number the links of the whole network.
    net.first.clear();
    net.second.clear();
    net.kind.clear();
}

std::vector<char> LinksDifferingFrom(const Graph& g, double uniform) {
    std::vector<char> marks;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) marks.push_back(g.Rel[a] != uniform ? 1 : 0);
    return marks;
}

std::string PerEdgeListText(const Graph& g, double uniform, bool byArcs) {
    std::string text;
    std::size_t edge = 0;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a) {
            // Arcs are numbered in their own order; edges once each, from the smaller end.
            const bool counted = byArcs || node < g.FO[a];
            if (!counted) continue;
            const std::size_t number = byArcs ? a + 1 : ++edge;
            if (g.Rel[a] != uniform) text += std::to_string(number) + "," + FormatGeneral(g.Rel[a]) + ";";
        }
    return text;
}

}  // namespace attainex
