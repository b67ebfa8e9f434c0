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

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "generate/GenerateKGraphUnit.h"
#include "io/FilesWork.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "reliability/Attainex.h"
#include "reliability/FrontierReliability.h"
#include "reliability/kReliabCalculation.h"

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
  calc FILE --measure all|pairs --threshold T [--time-limit S] [--json]
      Answers the threshold question of the window: does the all-terminal
      reliability (all) or the mean pairwise connectivity (pairs) reach T?
      Prints the verdict, or for --measure all with a time limit that ran out
      undecided, the lower and upper bounds reached. --time-limit S (whole
      seconds, 0 to 65535) applies to --measure all only and is ignored for
      pairs. --json prints {"measure", "threshold", "decided", "reliable"
      (null when undecided), "lower", "upper", "steps" (factoring steps; for
      pairs "pairs_computed") and "elapsed_ms"}.
      --engine factoring (the default) runs the window's bounded tests, which
      stop as soon as the bounds decide. --engine frontier computes the exact
      value with the frontier sweep instead (see reliability) and compares it
      with T: "lower" and "upper" are both the value, the work count is null,
      and "engine" and "frontier_width" are added. The time limit does not
      apply to it.
  reliability FILE (--all | --terminals LIST | --pairs) [--engine E]
                   [--progress] [--max-memory SIZE] [--json]
      Prints an exact reliability:
        --all             the probability that all nodes are connected
        --terminals 1,3,5 the probability that the listed nodes are connected
        --pairs           the mean pairwise connectivity and every pair's
                          two-terminal reliability
      --engine factoring|frontier|auto chooses the method: edge factoring, or a
      frontier sweep that is linear in the number of links and exponential only
      in the frontier width. auto (the default) takes the frontier sweep when
      its estimated width is small, else the factoring.
      --progress draws a progress bar on standard error for frontier runs that
      take longer than a second. --max-memory SIZE bounds the frontier state
      tables (bytes, or with a suffix K, M, G; default half the machine's
      memory); a run that would pass it stops with a message (exit status 3).
      --json adds "engine" and "frontier_width" to the result object.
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

Exit status: 0 answered (valid; reliable, not reliable or undecided; a value
printed), 1 invalid network, 2 usage error, 3 other error (a missing file, a
bad number, a limit).
)";

struct UsageError : Error {
    using Error::Error;
};

struct InvalidNetwork : Error {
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

struct CommandShape {
    std::size_t positionals;                 // exact number of positional arguments
    std::vector<std::string> valueOptions;   // options that take a value
    std::vector<std::string> flagOptions;    // options without a value
};

Arguments Parse(const std::string& command, const std::vector<std::string>& args, const CommandShape& shape) {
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
            if (isIn(shape.valueOptions, name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) throw UsageError(command + ": option " + name + " needs a value");
                    value = args[++i];
                }
                if (parsed.Has(name)) throw UsageError(command + ": option " + name + " given twice");
                parsed.options[name] = value;
            } else if (isIn(shape.flagOptions, name) && !inlineValue) {
                parsed.options[name] = "";
            } else {
                throw UsageError(command + ": unknown option " + a);
            }
        } else {
            parsed.positional.push_back(a);
        }
    }
    if (parsed.positional.size() != shape.positionals)
        throw UsageError(command + ": expected " + std::to_string(shape.positionals) + " argument" +
                         (shape.positionals == 1 ? "" : "s") + ", got " + std::to_string(parsed.positional.size()));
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
        const std::uint64_t seed = ParseUInt64(args.Get("--seed", ""), "Seed");
        GenerateKGraph(n, m, g, seed);
    } else {
        GenerateKGraph(n, m, g);
    }
    const NetworkTexts texts = GraphToKAOFO(g);
    out << GraphFileText(texts.first, texts.second, KindKAOFO);
    return ExitAnswered;
}


// ---- Computations ----

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Plain text output: 15 significant digits with a decimal point.
std::string Plain(double value) {
    std::string text = FormatGeneral(value);
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

std::string Millis(double ms) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(3);
    s << ms;
    return s.str();
}

const Graph& ValidGraph(const LoadedNetwork& net) {
    if (!CheckGraph(net.graph))
        throw InvalidNetwork("the network information is not consistent (attainex-cli check tells more)");
    return net.graph;
}

std::size_t HalfOfMemory();

int Calc(const std::vector<std::string>& rest, std::istream& in, std::ostream& out) {
    const Arguments args = Parse(
        "calc", rest, {1, {"--measure", "--threshold", "--time-limit", "--engine", "--rel", "--edge-rel"}, {"--json"}});
    if (!args.Has("--measure")) throw UsageError("calc: --measure all|pairs is required");
    if (!args.Has("--threshold")) throw UsageError("calc: --threshold T is required");
    const std::string measure = args.Get("--measure", "");
    if (measure != "all" && measure != "pairs")
        throw UsageError("calc: --measure takes all or pairs, not " + Quoted(measure));
    const LoadedNetwork net = LoadNetwork(args.positional[0], args, in);
    const Graph& g = ValidGraph(net);
    const std::string engine = args.Get("--engine", "factoring");
    if (engine != "factoring" && engine != "frontier")
        throw UsageError("calc: --engine takes factoring or frontier, not " + Quoted(engine));
    const double threshold = ParseReal(args.Get("--threshold", ""), "Threshold");
    const bool json = args.Has("--json");

    bool decided = true, verdict = false;
    double lower = 0.0, upper = 1.0, elapsed = 0.0;
    std::optional<std::uint64_t> work;
    std::optional<std::size_t> frontierWidth;
    if (engine == "frontier") {
        // The exact value settles the question outright: both bounds are R.
        FrontierOptions options;
        options.maxMemoryBytes = HalfOfMemory();
        const Clock::time_point start = Clock::now();
        const FrontierResult r = measure == "all" ? FrontierAllTerminal(g, options) : FrontierMeanPairwise(g, options);
        elapsed = ElapsedMs(start);
        lower = upper = ExactValue(r);
        verdict = lower >= threshold;
        frontierWidth = r.frontierWidth;
    } else if (measure == "all") {
        std::optional<std::uint16_t> limit;
        if (args.Has("--time-limit")) limit = ParseUInt16(args.Get("--time-limit", ""), "Time limit");
        const Clock::time_point start = Clock::now();
        std::optional<Clock::time_point> deadline;
        if (limit) deadline = start + std::chrono::seconds(*limit);
        const AllTRun run = RunAllTFactoring(g, threshold, deadline);
        elapsed = ElapsedMs(start);
        decided = run.decided || !limit;
        verdict = run.verdict;
        lower = run.lower;
        upper = run.upper;
        work = run.steps;
    } else {
        const Clock::time_point start = Clock::now();
        const PairsRun run = RunAvgPairs(g, threshold);
        elapsed = ElapsedMs(start);
        verdict = run.verdict;
        lower = run.lower;
        upper = run.upper;
        work = run.pairsComputed;
    }
    const std::string workText = work ? std::to_string(*work) : "null";
    if (json) {
        out << "{\"measure\": \"" << measure << "\", \"threshold\": " << FormatExact(threshold)
            << ", \"decided\": " << (decided ? "true" : "false")
            << ", \"reliable\": " << (decided ? (verdict ? "true" : "false") : "null")
            << ", \"lower\": " << FormatExact(lower) << ", \"upper\": " << FormatExact(upper) << ", \""
            << (measure == "all" ? "steps" : "pairs_computed") << "\": " << workText;
        if (frontierWidth) out << ", \"engine\": \"frontier\", \"frontier_width\": " << *frontierWidth;
        out << ", \"elapsed_ms\": " << Millis(elapsed) << "}\n";
        return ExitAnswered;
    }
    if (decided) {
        out << (verdict ? "Сеть надёжна (the network is reliable)" : "Сеть ненадёжна (the network is not reliable)")
            << "\n";
    } else {
        out << "time limit reached undecided\n";
    }
    out << "lower bound: " << Plain(lower) << "\nupper bound: " << Plain(upper) << "\n";
    if (work) out << (measure == "all" ? "factoring steps: " : "pairs computed: ") << *work << "\n";
    if (frontierWidth) out << "engine: frontier (frontier width " << *frontierWidth << ")\n";
    out << "elapsed: " << Millis(elapsed) << " ms\n";
    return ExitAnswered;
}

// The sweep costs about (number of set partitions of the frontier) per link;
// the factoring about 2^(links after reduction). Dense networks factor faster at
// moderate widths, thin ones sweep faster, so wider frontiers are swept only
// when there are many links. The pairwise sweep replaces one factoring per pair
// and wins far more often.
bool SweepIsBetter(std::size_t width, std::size_t links) {
    return width <= 12 || (width <= 16 && links > 40);
}
constexpr std::size_t AutoPairsWidthLimit = 15;

std::size_t ParseMemory(const std::string& text) {
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
        if (last == 'K' || last == 'M' || last == 'G' || last == 'T') {
            unit = last == 'K' ? 1ull << 10 : last == 'M' ? 1ull << 20 : last == 'G' ? 1ull << 30 : 1ull << 40;
            digits.pop_back();
        }
    }
    const std::int64_t value = ParseInt64(digits, "Memory bound");
    if (value <= 0 || static_cast<std::uint64_t>(value) > UINT64_MAX / unit)
        throw ConversionError("Memory bound: " + Quoted(text) + " must be a positive size such as 512M or 4G");
    return static_cast<std::size_t>(static_cast<std::uint64_t>(value) * unit);
}

std::size_t HalfOfMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return std::size_t{4} << 30;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(size) / 2;
}

// A progress bar on standard error, drawn only once a run has taken a second.
class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : err_(err), start_(Clock::now()) {}
    ~ProgressBar() {
        if (drawn_) err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    }
    void Update(std::size_t done, std::size_t total, std::size_t states) {
        const Clock::time_point now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int Bar = 30;
        const int filled = total == 0 ? Bar : static_cast<int>(Bar * static_cast<double>(done) / total);
        std::ostringstream line;
        line << "\r[" << std::string(filled, '#') << std::string(Bar - filled, ' ') << "] " << done << "/" << total
             << " links, " << states << " states";
        const std::string text = line.str();
        width_ = std::max(width_, text.size());
        err_ << text << std::flush;
        drawn_ = true;
    }

private:
    std::ostream& err_;
    Clock::time_point start_, last_{};
    bool drawn_ = false;
    std::size_t width_ = 0;
};

// One reliability value by the chosen engine, with the work it reports:
// factoring steps or calls, or the width of the sweep.
struct EngineAnswer {
    double value = 0.0;
    std::optional<std::uint64_t> work;
    std::optional<std::size_t> frontierWidth;
};

template <class Sweep, class Factor>
EngineAnswer Answer(const std::string& engine, Sweep sweep, Factor factor) {
    EngineAnswer answer;
    if (engine == "frontier") {
        const FrontierResult result = sweep();
        answer.value = ExactValue(result);
        answer.frontierWidth = result.frontierWidth;
    } else {
        std::uint64_t work = 0;
        answer.value = factor(&work);
        answer.work = work;
    }
    return answer;
}

int Reliability(const std::vector<std::string>& rest, std::istream& in, std::ostream& out, std::ostream& err) {
    const Arguments args = Parse(
        "reliability", rest,
        {1, {"--terminals", "--engine", "--max-memory", "--rel", "--edge-rel"}, {"--all", "--pairs", "--progress", "--json"}});
    const int chosen = args.Has("--all") + args.Has("--pairs") + args.Has("--terminals");
    if (chosen != 1) throw UsageError("reliability: give exactly one of --all, --terminals LIST, --pairs");
    const std::string engineName = args.Get("--engine", "auto");
    if (engineName != "auto" && engineName != "factoring" && engineName != "frontier")
        throw UsageError("reliability: --engine takes factoring, frontier or auto, not " + Quoted(engineName));
    const LoadedNetwork net = LoadNetwork(args.positional[0], args, in);
    const Graph& g = ValidGraph(net);
    const bool json = args.Has("--json");

    FrontierOptions options;
    options.maxMemoryBytes = args.Has("--max-memory") ? ParseMemory(args.Get("--max-memory", "")) : HalfOfMemory();
    std::optional<ProgressBar> bar;
    if (args.Has("--progress")) {
        bar.emplace(err);
        options.progress = [&bar](const FrontierProgress& p) {
            bar->Update(p.linksDone, p.linksTotal, p.states);
        };
    }
    // Which engine, and the width it works at.
    const std::size_t links = g.FO.size() / 2;
    const auto choose = [&](bool sweep) {
        if (engineName == "auto") return sweep ? std::string("frontier") : std::string("factoring");
        return engineName;
    };
    std::ostringstream body;  // the measure's own JSON keys, or its text lines
    std::string engine;
    std::optional<std::size_t> frontierWidth;
    const Clock::time_point start = Clock::now();
    if (args.Has("--all")) {
        engine = choose(SweepIsBetter(EstimateFrontierWidth(g), links));
        const EngineAnswer a = Answer(
            engine, [&] { return FrontierAllTerminal(g, options); },
            [&](std::uint64_t* steps) { return AllTerminalReliability(g, steps); });
        const double r = a.value;
        const std::optional<std::uint64_t>& steps = a.work;
        frontierWidth = a.frontierWidth;
        if (json) {
            body << "\"all_terminal\": " << FormatExact(r) << ", \"steps\": " << (steps ? std::to_string(*steps) : "null");
        } else {
            body << "all-terminal reliability: " << Plain(r) << "\n";
            if (steps) body << "factoring steps: " << *steps << "\n";
        }
    } else if (args.Has("--terminals")) {
        const std::string list = args.Get("--terminals", "");
        const massiv terminals = ReadNumberList(list, "Terminals");
        if (terminals.empty()) throw ConversionError("Terminals: the list is empty");
        kGraph k = WithoutTerminals(g);
        for (auto t : terminals) {
            if (t < 1 || t > NodeCount(g))
                throw ConversionError("Terminals: node " + std::to_string(t) + " is not in the network (nodes 1 to " +
                                      std::to_string(NodeCount(g)) + ")");
            k.Term[t] = 1;
        }
        engine = choose(SweepIsBetter(EstimateFrontierWidthK(k), links));
        const EngineAnswer a = Answer(
            engine, [&] { return FrontierKTerminal(k, options); },
            [&](std::uint64_t* calls) { return kReliab(k, calls); });
        const double r = a.value;
        const std::optional<std::uint64_t>& calls = a.work;
        frontierWidth = a.frontierWidth;
        if (json) {
            body << "\"terminals\": [";
            for (std::size_t t = 0; t < terminals.size(); ++t) body << (t ? ", " : "") << terminals[t];
            body << "], \"reliability\": " << FormatExact(r);
            body << ", \"factoring_calls\": " << (calls ? std::to_string(*calls) : "null");
        } else {
            body << "reliability of terminals " << list << ": " << Plain(r) << "\n";
            if (calls) body << "factoring calls: " << *calls << "\n";
        }
    } else {
        engine = choose(EstimatePairwiseWidth(g) <= AutoPairsWidthLimit);
        double mean = 0.0;
        std::vector<PairReliability> pairs;
        if (engine == "frontier") {
            const FrontierResult fr = FrontierMeanPairwise(g, options);
            mean = ExactValue(fr);
            frontierWidth = fr.frontierWidth;
            // Every pair on its own: each sweep shrinks to the blocks the pair needs.
            const std::size_t n = NodeCount(g);
            kGraph k = WithoutTerminals(g);
            FrontierOptions quiet = options;
            quiet.progress = nullptr;
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = i + 1; j <= n; ++j) {
                    k.Term[i] = k.Term[j] = 1;
                    const FrontierResult pr = FrontierKTerminal(k, quiet);
                    pairs.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), ExactValue(pr)});
                    frontierWidth = std::max(*frontierWidth, pr.frontierWidth);
                    k.Term[i] = k.Term[j] = 0;
                }
        } else {
            const PairReliabilities all = AllPairReliabilities(g);
            mean = all.mean;
            pairs = all.pairs;
        }
        if (json) {
            body << "\"mean_pairwise\": " << FormatExact(mean) << ", \"pairs\": [";
            for (std::size_t p = 0; p < pairs.size(); ++p)
                body << (p ? ", " : "") << "[" << pairs[p].i << ", " << pairs[p].j << ", " << FormatExact(pairs[p].r) << "]";
            body << "]";
        } else {
            body << "mean pairwise connectivity: " << Plain(mean) << "\n";
            for (const PairReliability& p : pairs) body << p.i << " " << p.j << " " << Plain(p.r) << "\n";
        }
    }
    const double elapsed = ElapsedMs(start);
    bar.reset();
    if (json) {
        out << "{" << body.str() << ", \"engine\": \"" << engine << "\", \"frontier_width\": "
            << (frontierWidth ? std::to_string(*frontierWidth) : "null") << ", \"elapsed_ms\": " << Millis(elapsed)
            << "}\n";
    } else {
        out << body.str() << "engine: " << engine;
        if (frontierWidth) out << " (frontier width " << *frontierWidth << ")";
        out << "\nelapsed: " << Millis(elapsed) << " ms\n";
    }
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
        if (command == "calc") return Calc(rest, in, out);
        if (command == "reliability") return Reliability(rest, in, out, err);
        throw UsageError("unknown command " + Quoted(command) + "; try attainex-cli --help");
    } catch (const UsageError& e) {
        err << "attainex-cli: " << e.what() << "\n";
        return ExitUsage;
    } catch (const InvalidNetwork& e) {
        err << "attainex-cli: invalid network: " << e.what() << "\n";
        return ExitInvalidNetwork;
    } catch (const std::bad_alloc&) {
        err << "attainex-cli: out of memory\n";
        return ExitError;
    } catch (const std::exception& e) {
        err << "attainex-cli: " << e.what() << "\n";
        return ExitError;
    }
}

}  // namespace attainex::cli
