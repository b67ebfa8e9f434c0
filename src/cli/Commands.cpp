#include "cli/Commands.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generate/GenerateKGraphUnit.h"
#include "io/FilesWork.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex::cli {
namespace {

constexpr const char* Usage = R"(Usage: attainex-cli COMMAND [OPTIONS]

Commands:
  check FILE [--rel R] [--edge-rel LIST] [--json]
      Tells whether the network in FILE is valid: consistent offsets, ends in
      range, no loops or parallel edges, every arc matched by its reverse arc
      with the same reliability, reliabilities between 0 and 1.
      Exit status 0 when valid, 1 when not. --json prints
      {"valid": true, "nodes": 5, "edges": 5}.
  convert FILE
      Prints the same network as a network file in the other form
      (KAO/FO <-> edge list).
  generate N M [--seed S]
      Prints a random connected network of N nodes and M edges as a network
      file in the KAO/FO form. With a seed the output is reproducible;
      without one it is seeded from the clock. Needs 2 <= N,
      N - 1 <= M <= N(N - 1)/2 and M <= 32767.
  help, --help, -h
      Prints this text.

FILE is a network file: four lines holding the node count, the edge count and
the two texts of the network, either the KAO and FO texts or the lists of first
and second ends of the edges. The form is recognised by the counts. "-" reads
standard input.

Options:
  --rel R          Reliability of every edge (default 0,9).
  --edge-rel LIST  Per-edge reliabilities "number,reliability;..." with the
                   numbering of the file's form: arcs in the KAO/FO form,
                   edges in the edge-list form.
  --json           Machine-readable output.
  --seed S         Seed of the generator (0 to 18446744073709551615).
Reliabilities and thresholds take a decimal comma or a decimal point.

Exit status: 0 answered, 1 invalid network, 2 usage error, 3 other error
(a missing file, a bad number, a limit).
)";

struct UsageError : Error {
    using Error::Error;
};

// A parsed command line: positional arguments and --options with values.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // flag options hold ""

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback) const {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

struct CommandSpec {
    std::size_t positionals;                 // exact number of positional arguments
    std::vector<std::string> valueOptions;   // options that take a value
    std::vector<std::string> flagOptions;    // options without a value
};

Arguments Parse(const std::string& command, const std::vector<std::string>& args, const CommandSpec& spec) {
    Arguments parsed;
    const auto isIn = [](const std::vector<std::string>& list, const std::string& s) {
        for (const auto& x : list)
            if (x == s) return true;
        return false;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a, value;
            bool inlineValue = false;
            if (const auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inlineValue = true;
            }
            if (isIn(spec.valueOptions, name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) throw UsageError(command + ": option " + name + " needs a value");
                    value = args[++i];
                }
                if (parsed.Has(name)) throw UsageError(command + ": option " + name + " given twice");
                parsed.options[name] = value;
            } else if (isIn(spec.flagOptions, name) && !inlineValue) {
                parsed.options[name] = "";
            } else {
                throw UsageError(command + ": unknown option " + a);
            }
        } else {
            parsed.positional.push_back(a);
        }
    }
    if (parsed.positional.size() != spec.positionals)
        throw UsageError(command + ": expected " + std::to_string(spec.positionals) + " argument" +
                         (spec.positionals == 1 ? "" : "s") + ", got " + std::to_string(parsed.positional.size()));
    return parsed;
}

[[maybe_unused]] std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// The network of a file, its texts and form.
struct LoadedNetwork {
    std::string first, second, kind;
    Graph graph;
};

LoadedNetwork LoadTexts(const std::string& file, std::istream& in) {
    LoadedNetwork net;
    if (file == "-") LoadGraphStream(in, "standard input", net.first, net.second, net.kind);
    else LoadGraphFile(file, net.first, net.second, net.kind);
    if (net.kind == KindUnknown)
        throw ConversionError("The counts in " + (file == "-" ? std::string("standard input") : "\"" + file + "\"") +
                              " fit neither the KAO/FO form nor the edge-list form");
    return net;
}

LoadedNetwork LoadNetwork(const std::string& file, const Arguments& args, std::istream& in) {
    LoadedNetwork net = LoadTexts(file, in);
    const std::string rel = args.Get("--rel", "0,9");
    const std::string edgeRel = args.Get("--edge-rel", "");
    if (net.kind == KindKAOFO) ReadGraphKAOFO(net.graph, net.first, net.second, rel, edgeRel);
    else ReadGraphEdgeList(net.graph, net.first, net.second, rel, edgeRel);
    return net;
}

int Check(const std::vector<std::string>& rest, std::istream& in, std::ostream& out) {
    const Arguments args = Parse("check", rest, {1, {"--rel", "--edge-rel"}, {"--json"}});
    const LoadedNetwork net = LoadNetwork(args.positional[0], args, in);
    const bool valid = CheckGraph(net.graph);
    const std::size_t nodes = NodeCount(net.graph);
    const std::size_t edges = net.graph.FO.size() / 2;
    if (args.Has("--json")) {
        out << "{\"valid\": " << (valid ? "true" : "false") << ", \"nodes\": " << nodes << ", \"edges\": " << edges
            << "}\n";
    } else if (valid) {
        out << "valid: " << nodes << " nodes, " << edges << " edges\n";
    } else {
        out << "invalid: the network information is not consistent\n";
    }
    return valid ? ExitAnswered : ExitInvalidNetwork;
}

int Convert(const std::vector<std::string>& rest, std::istream& in, std::ostream& out) {
    const Arguments args = Parse("convert", rest, {1, {}, {}});
    LoadedNetwork net = LoadTexts(args.positional[0], in);
    if (net.kind == KindKAOFO) {
        KAOFOToEdgeList(net.first, net.second);
        out << GraphFileText(net.first, net.second, KindEdgeList);
    } else {
        EdgeListToKAOFO(net.first, net.second);
        out << GraphFileText(net.first, net.second, KindKAOFO);
    }
    return ExitAnswered;
}

int Generate(const std::vector<std::string>& rest, std::ostream& out) {
    const Arguments args = Parse("generate", rest, {2, {"--seed"}, {}});
    const std::uint16_t n = ParseUInt16(args.positional[0], "Node count");
    const std::uint16_t m = ParseUInt16(args.positional[1], "Edge count");
    Graph g;
    if (args.Has("--seed")) {
        const std::string seedText = args.Get("--seed", "");
        std::uint64_t seed = 0;
        // The whole unsigned 64-bit range: a negative or oversized seed is refused.
        if (seedText.empty() || seedText.find_first_not_of("0123456789") != std::string::npos || seedText.size() > 20)
            throw ConversionError("Seed: " + Quoted(seedText) + " is not a number from 0 to 18446744073709551615");
        for (char c : seedText) {
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (seed > (UINT64_MAX - digit) / 10)
                throw ConversionError("Seed: " + Quoted(seedText) + " is not a number from 0 to 18446744073709551615");
            seed = seed * 10 + digit;
        }
        GenerateKGraph(n, m, g, seed);
    } else {
        GenerateKGraph(n, m, g);
    }
    const NetworkTexts texts = GraphToKAOFO(g);
    out << GraphFileText(texts.first, texts.second, KindKAOFO);
    return ExitAnswered;
}

}  // namespace

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        err << "attainex-cli: no command given; try attainex-cli --help\n";
        return ExitUsage;
    }
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        for (const auto& a : rest)
            if (a == "--help" || a == "-h") {
                out << Usage;
                return ExitAnswered;
            }
        if (command == "--help" || command == "-h" || command == "help") {
            out << Usage;
            return ExitAnswered;
        }
        if (command == "check") return Check(rest, in, out);
        if (command == "convert") return Convert(rest, in, out);
        if (command == "generate") return Generate(rest, out);
        throw UsageError("unknown command " + Quoted(command) + "; try attainex-cli --help");
    } catch (const UsageError& e) {
        err << "attainex-cli: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        err << "attainex-cli: out of memory\n";
        return ExitError;
    } catch (const std::exception& e) {
        err << "attainex-cli: " << e.what() << "\n";
        return ExitError;
    }
}

}  // namespace attainex::cli
