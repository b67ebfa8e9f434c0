// The importers of other tools' files. Input: a first byte that picks the
// format and the options, then the text of the file.
//
// Either an error with a clean message, or a network with one label per node
// that, read from GraphML, GML or an edge list, is simple: it passes the check
// whenever it has a link at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "io/NetworkImport.h"
#include "model/GraphWork.h"

using namespace attainex;
using attainex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    ImportOptions options;
    constexpr NetworkFormat Formats[] = {NetworkFormat::Auto, NetworkFormat::Net, NetworkFormat::GraphML,
                                         NetworkFormat::GML, NetworkFormat::Edges};
    options.format = Formats[choice % 5];
    options.largestComponent = (choice & 0x08) != 0;
    if (choice & 0x10) options.relAttr = "p";
    if (choice & 0x20) options.rel = 1.0;

    ImportedNetwork net;
    try {
        net = ImportNetworkText(text, "the input", "", options);
    } catch (const Error& e) {
        fuzz::RequireCleanMessage(e);
        return 0;
    }
    Require(net.format != NetworkFormat::Auto, "the format read is Auto");
    Require(net.labels.size() == NodeCount(net.graph), "not one label per node");
    Require(NodeCount(net.graph) <= MaxNodes && net.graph.FO.size() <= MaxArcs, "a network past the limits");
    if (net.format != NetworkFormat::Net && net.graph.FO.size() >= 2)
        Require(CheckGraph(net.graph), "an imported network is not simple: " + GraphFault(net.graph));
    return 0;
}
