#include "cli/Commands.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "generate/GenerateKGraphUnit.h"
#include "io/FilesWork.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "reliability/Engine.h"

namespace attainex::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* Intro =
    "attainex-cli: the reliability computations of Attainex, driven from scripts.\n"
    "attainex-cli COMMAND --help shows one command.";

constexpr const char* Footer = R"(FILE is a network file: four lines holding the node count, the edge count and
the two texts of the network, either the KAO and FO texts or the lists of first
and second ends of the edges. The form is recognised by the counts. "-" reads
standard input.
Reliabilities and thresholds take a decimal comma or a decimal point. Numbers in
the output read back to the same double.

Exit status: 0 answered (valid; reliable, not reliable or undecided; a value
printed), 1 invalid network, 2 usage error, 3 other error (a missing file, a
bad number, a limit, a failed write), 130 interrupted by Ctrl-C (the bounds
reached so far are printed).)";

struct UsageError : Error {
    using Error::Error;
};

struct InvalidNetwork : Error {
    using Error::Error;
};

constexpr int ExitInterrupted = 130;  // the shells' status for a run ended by Ctrl-C

// ---- Ctrl-C ----

// Set by the signal handler, read by the running computation.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnInterrupt(int) { interrupted.store(true); }

// While it lives, Ctrl-C asks the computation to stop with the bounds it has
// reached. The handler resets itself, so a second Ctrl-C ends the program the
// usual way. A program started with Ctrl-C ignored keeps ignoring it.
class InterruptCatcher {
public:
    InterruptCatcher() {
        interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, nullptr, &previous_);
        if (previous_.sa_handler != SIG_IGN) installed_ = sigaction(SIGINT, &action, nullptr) == 0;
    }
    ~InterruptCatcher() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

// ---- What the command line holds ----

struct NetworkOptions {
    std::string file;
    std::string rel = "0,9";
    std::string edgeRel;
};

struct ComputeOptions {
    std::string engine;
    std::string maxMemory;
    bool progress = false;
};

struct Settings {
    NetworkOptions network;
    ComputeOptions compute;
    bool json = false;
    // generate
    std::string nodes, edges, seed;
    // calc
    std::string measure, threshold, timeLimit;
    // reliability
    bool all = false, pairs = false, eachPair = false;
    std::string terminals;
};

void AddFile(CLI::App& command, NetworkOptions& network) {
    command.add_option("FILE", network.file, "The network file; - reads standard input.")
        ->type_name("")
        ->required();
}

void AddReliabilities(CLI::App& command, NetworkOptions& network) {
    command.add_option("--rel", network.rel, "Reliability of every edge (default 0,9).")->type_name("R");
    command
        .add_option("--edge-rel", network.edgeRel,
                    "Per-edge reliabilities \"number,reliability;...\"\n"
                    "numbered as the file's form numbers them: arcs in\n"
                    "the KAO/FO form, edges in the edge-list form.")
        ->type_name("LIST");
}

std::vector<std::string> EngineNames() {
    std::vector<std::string> names;
    for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded})
        names.emplace_back(NameOf(e));
    return names;
}

void AddComputeOptions(CLI::App& command, ComputeOptions& compute, const char* engineText) {
    command.add_option("--engine", compute.engine, engineText)
        ->type_name("E")
        ->check(CLI::IsMember(EngineNames()));
    command
        .add_option("--max-memory", compute.maxMemory,
                    "Bound on the sweep's state tables: bytes, or with a\n"
                    "suffix K, M, G or T (default: half the memory).")
        ->type_name("SIZE");
    command.add_flag("--progress", compute.progress,
                     "Once a run has taken a second, redraws one line on\n"
                     "standard error: the factoring's steps and bounds,\n"
                     "the pairs done and the bounds on the mean, or the\n"
                     "sweep's links and states.");
}

// The one parser of every command. Its texts are the documentation that
// --help prints.
void Describe(CLI::App& app, Settings& s) {
    app.name("attainex-cli");
    app.description(Intro);
    app.footer(Footer);
    app.get_formatter()->column_width(24);
    app.require_subcommand(1);

    CLI::App& check = *app.add_subcommand("check",
        "Tells whether the network in FILE is valid: consistent offsets, ends in\n"
        "range, no loops or parallel edges, every arc matched by its reverse arc\n"
        "with the same reliability, reliabilities between 0 and 1.\n"
        "Exit status 0 when valid, 1 when not.");
    AddFile(check, s.network);
    AddReliabilities(check, s.network);
    check.add_flag("--json", s.json, "Prints {\"valid\":true,\"nodes\":5,\"edges\":5}.");

    CLI::App& convert = *app.add_subcommand("convert",
        "Prints the same network as a network file in the other form\n"
        "(KAO/FO <-> edge list).");
    AddFile(convert, s.network);

    CLI::App& generate = *app.add_subcommand("generate",
        "Prints a random connected network of N nodes and M edges as a network\n"
        "file in the KAO/FO form. With a seed the output is reproducible;\n"
        "without one it is seeded from the clock. Needs 2 <= N,\n"
        "N - 1 <= M <= N(N - 1)/2 and M <= 32767.");
    generate.add_option("N", s.nodes, "Node count.")->type_name("")->required();
    generate.add_option("M", s.edges, "Edge count.")->type_name("")->required();
    generate.add_option("--seed", s.seed, "Seed of the generator, 0 to 18446744073709551615.")->type_name("S");

    CLI::App& calc = *app.add_subcommand("calc",
        "Answers the threshold question of the window: does the all-terminal\n"
        "reliability (all) or the mean pairwise connectivity (pairs) reach T?\n"
        "Prints the verdict, or when the run stopped undecided (time limit,\n"
        "memory bound, Ctrl-C) the lower and upper bounds reached.");
    AddFile(calc, s.network);
    calc.add_option("--measure", s.measure, "all or pairs.")
        ->type_name("M")
        ->required()
        ->check(CLI::IsMember({"all", "pairs"}));
    calc.add_option("--threshold", s.threshold, "The threshold T.")->type_name("T")->required();
    calc.add_option("--time-limit", s.timeLimit, "Whole seconds, 0 to 65535; for --measure all only.")
        ->type_name("S");
    AddComputeOptions(calc, s.compute,
                      "factoring (the default) runs the window's bounded\n"
                      "tests, which stop as soon as the bounds decide;\n"
                      "frontier compares the sweep's exact value with T;\n"
                      "bounded is the sweep with guaranteed bounds within\n"
                      "the memory bound; auto chooses as reliability does.");
    AddReliabilities(calc, s.network);
    calc.add_flag("--json", s.json,
                  "Prints {\"measure\", \"threshold\", \"decided\",\n"
                  "\"reliable\" (null when undecided), \"lower\", \"upper\",\n"
                  "the value (\"all_terminal\" or \"mean_pairwise\", null\n"
                  "unless exact), the work counters (\"steps\" or\n"
                  "\"pairs_computed\", \"frontier_width\", \"links_swept\",\n"
                  "\"peak_states\", \"peak_bytes\"; null where the engine\n"
                  "has none), \"engine\", \"stop\" and \"elapsed_ms\"}.");

    CLI::App& reliability = *app.add_subcommand("reliability",
        "Prints an exact reliability; give one of --all, --terminals, --pairs.\n"
        "A run stopped by the memory bound says so (exit status 3).");
    AddFile(reliability, s.network);
    reliability.add_flag("--all", s.all, "The probability that all nodes are connected.");
    reliability.add_option("--terminals", s.terminals, "The probability that the listed nodes are\nconnected: 1,3,5.")
        ->type_name("LIST");
    CLI::Option* pairs = reliability.add_flag("--pairs", s.pairs, "The mean pairwise connectivity.");
    reliability.add_flag("--each-pair", s.eachPair, "With --pairs: every pair's two-terminal\nreliability too.")
        ->needs(pairs);
    AddComputeOptions(reliability, s.compute,
                      "factoring (edge factoring), frontier (a sweep\n"
                      "linear in the number of links and exponential only\n"
                      "in the frontier width), bounded (the sweep within\n"
                      "the memory bound) or auto (the default: the one\n"
                      "judged best for the network).");
    AddReliabilities(reliability, s.network);
    reliability.add_flag("--json", s.json,
                         "Prints the value (\"all_terminal\", \"reliability\"\n"
                         "with \"terminals\", or \"mean_pairwise\" with \"pairs\":\n"
                         "[[1,2,r],...] for --each-pair), \"lower\", \"upper\",\n"
                         "the work counters, \"engine\", \"stop\" and\n"
                         "\"elapsed_ms\".");
}

// ---- Networks ----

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

LoadedNetwork LoadNetwork(const NetworkOptions& options, std::istream& in) {
    LoadedNetwork net = LoadTexts(options.file, in);
    if (net.kind == KindKAOFO) ReadGraphKAOFO(net.graph, net.first, net.second, options.rel, options.edgeRel);
    else ReadGraphEdgeList(net.graph, net.first, net.second, options.rel, options.edgeRel);
    return net;
}

const Graph& ValidGraph(const LoadedNetwork& net) {
    if (!CheckGraph(net.graph))
        throw InvalidNetwork("the network information is not consistent (attainex-cli check tells more)");
    return net.graph;
}

int Check(const Settings& s, std::istream& in, std::ostream& out) {
    const LoadedNetwork net = LoadNetwork(s.network, in);
    const bool valid = CheckGraph(net.graph);
    const std::size_t nodes = NodeCount(net.graph);
    const std::size_t edges = net.graph.FO.size() / 2;
    if (s.json) out << Json{{"valid", valid}, {"nodes", nodes}, {"edges", edges}}.dump() << "\n";
    else if (valid) out << "valid: " << nodes << " nodes, " << edges << " edges\n";
    else out << "invalid: the network information is not consistent\n";
    return valid ? ExitAnswered : ExitInvalidNetwork;
}

int Convert(const Settings& s, std::istream& in, std::ostream& out) {
    LoadedNetwork net = LoadTexts(s.network.file, in);
    if (net.kind == KindKAOFO) {
        KAOFOToEdgeList(net.first, net.second);
        out << GraphFileText(net.first, net.second, KindEdgeList);
    } else {
        EdgeListToKAOFO(net.first, net.second);
        out << GraphFileText(net.first, net.second, KindKAOFO);
    }
    return ExitAnswered;
}

int Generate(const Settings& s, const CLI::App& generate, std::ostream& out) {
    const std::uint16_t n = ParseUInt16(s.nodes, "Node count");
    const std::uint16_t m = ParseUInt16(s.edges, "Edge count");
    Graph g;
    if (generate.count("--seed") != 0) GenerateKGraph(n, m, g, ParseUInt64(s.seed, "Seed"));
    else GenerateKGraph(n, m, g);
    const NetworkTexts texts = GraphToKAOFO(g);
    out << GraphFileText(texts.first, texts.second, KindKAOFO);
    return ExitAnswered;
}

// ---- Computations ----

// A bound for a glance: six decimals, rounded outwards so that it stays a bound.
std::string BoundText(double value, bool lower) {
    const double scaled = value * 1e6;
    return FormatExact((lower ? std::floor(scaled) : std::ceil(scaled)) / 1e6);
}

// Milliseconds to the microsecond.
double RoundedMs(double ms) { return std::round(ms * 1000.0) / 1000.0; }

std::string ProgressText(const ProgressReport& r) {
    std::string text;
    if (r.engine == Engine::Factoring && r.pairsTotal > 0) {
        text = "pairs " + std::to_string(r.pairsDone) + "/" + std::to_string(r.pairsTotal) + ", mean";
    } else if (r.engine == Engine::Factoring) {
        text = std::to_string(r.factoringSteps) + " factoring steps, reliability";
    } else {
        constexpr std::size_t Bar = 30;
        const std::size_t filled = r.linksTotal == 0 ? Bar : Bar * std::min(r.linksDone, r.linksTotal) / r.linksTotal;
        text = "[" + std::string(filled, '#') + std::string(Bar - filled, ' ') + "] " + std::to_string(r.linksDone) +
               "/" + std::to_string(r.linksTotal) + " links, " + std::to_string(r.states) + " states, reliability";
    }
    return text + " in [" + BoundText(r.lower, true) + ", " + BoundText(r.upper, false) + "], " +
           FormatClock(static_cast<std::int64_t>(r.elapsedMs));
}

// One line on standard error, redrawn in place, shown only once a run has
// taken a second; erased when the run ends.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const ProgressReport& report) {
        if (report.elapsedMs < 1000.0) return;
        std::string text = ProgressText(report);
        const std::size_t length = text.size();
        if (length < width_) text += std::string(width_ - length, ' ');
        width_ = std::max(width_, length);
        err_ << "\r" << text << std::flush;
    }

    void Clear() {
        if (width_ != 0) err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
        width_ = 0;
    }

private:
    std::ostream& err_;
    std::size_t width_ = 0;  // of the longest line drawn; 0 while none is shown
};

void ApplyComputeOptions(Request& request, const ComputeOptions& options, Engine fallback) {
    request.engine = options.engine.empty() ? fallback : *EngineNamed(options.engine);
    if (!options.maxMemory.empty())
        request.maxMemoryBytes = static_cast<std::size_t>(ParseByteSize(options.maxMemory, "Memory bound"));
}

// Runs the request with the progress line and Ctrl-C wired in.
Answer RunRequest(Request& request, const ComputeOptions& options, std::ostream& err) {
    std::optional<ProgressLine> line;
    if (options.progress) {
        line.emplace(err);
        request.progress = [&line](const ProgressReport& report) { line->Show(report); };
    }
    request.cancel = &interrupted;
    const InterruptCatcher catcher;
    return Compute(request);
}

int ExitOf(const Answer& answer) { return answer.stop == StopReason::Cancelled ? ExitInterrupted : ExitAnswered; }

// The key of the measure's value.
const char* ValueKey(Measure measure) {
    switch (measure) {
        case Measure::AllTerminal: return "all_terminal";
        case Measure::KTerminal: return "reliability";
        case Measure::MeanPairwise:
        case Measure::EachPair: break;
    }
    return "mean_pairwise";
}

// The factoring's own counter: steps, calls or pairs.
const char* FactoringKey(Measure measure) {
    switch (measure) {
        case Measure::AllTerminal: return "steps";
        case Measure::KTerminal: return "factoring_calls";
        case Measure::MeanPairwise:
        case Measure::EachPair: break;
    }
    return "pairs_computed";
}

std::uint64_t FactoringCount(const Answer& a) {
    return a.measure == Measure::AllTerminal || a.measure == Measure::KTerminal ? a.work.factoringSteps
                                                                                 : a.work.pairsComputed;
}

Json NullUnless(bool has, std::uint64_t value) { return has ? Json(value) : Json(nullptr); }

// What every answer carries: bounds, engine, stop reason, work and time.
void PutAnswer(Json& j, const Answer& a) {
    j["lower"] = a.lower;
    j["upper"] = a.upper;
    const bool sweep = a.engine != Engine::Factoring;
    j[FactoringKey(a.measure)] = NullUnless(!sweep, FactoringCount(a));
    j["frontier_width"] = NullUnless(sweep, a.work.frontierWidth);
    j["links_swept"] = NullUnless(sweep, a.work.linksSwept);
    j["peak_states"] = NullUnless(sweep, a.work.peakStates);
    j["peak_bytes"] = NullUnless(sweep, a.work.peakBytes);
    j["engine"] = NameOf(a.engine);
    j["stop"] = NameOf(a.stop);
    j["elapsed_ms"] = RoundedMs(a.elapsedMs);
}

std::string Plain(double value) { return FormatExact(value); }

void PrintWork(std::ostream& out, const Answer& a) {
    if (a.engine == Engine::Factoring) {
        const char* what = a.measure == Measure::AllTerminal ? "factoring steps: "
                           : a.measure == Measure::KTerminal ? "factoring calls: "
                                                              : "pairs computed: ";
        out << what << FactoringCount(a) << "\n";
        out << "engine: factoring\n";
    } else {
        out << "engine: " << NameOf(a.engine) << " (frontier width " << a.work.frontierWidth << ", "
            << a.work.peakStates << " states at most)\n";
    }
    out << "elapsed: " << Plain(RoundedMs(a.elapsedMs)) << " ms\n";
}

void PrintBounds(std::ostream& out, const Answer& a) {
    out << "lower bound: " << Plain(a.lower) << "\nupper bound: " << Plain(a.upper) << "\n";
}

int Calc(const Settings& s, const CLI::App& calc, std::istream& in, std::ostream& out, std::ostream& err) {
    const LoadedNetwork net = LoadNetwork(s.network, in);
    Request request;
    request.network = ValidGraph(net);
    request.measure = s.measure == "all" ? Measure::AllTerminal : Measure::MeanPairwise;
    request.threshold = ParseReal(s.threshold, "Threshold");
    // The pairwise test has no time limit in the window; the option is taken and ignored there.
    if (calc.count("--time-limit") != 0 && request.measure == Measure::AllTerminal)
        request.timeLimit = std::chrono::seconds(ParseUInt16(s.timeLimit, "Time limit"));
    ApplyComputeOptions(request, s.compute, Engine::Factoring);
    const Answer a = RunRequest(request, s.compute, err);

    if (s.json) {
        Json j;
        j["measure"] = s.measure;
        j["threshold"] = *request.threshold;
        j["decided"] = a.decided;
        j["reliable"] = a.decided ? Json(a.reliable) : Json(nullptr);
        j[ValueKey(a.measure)] = a.value ? Json(*a.value) : Json(nullptr);
        PutAnswer(j, a);
        out << j.dump() << "\n";
        return ExitOf(a);
    }
    if (a.decided) {
        out << (a.reliable ? "Сеть надёжна (the network is reliable)" : "Сеть ненадёжна (the network is not reliable)")
            << "\n";
    } else {
        const char* why = a.stop == StopReason::TimeLimit     ? "time limit reached"
                          : a.stop == StopReason::Cancelled   ? "cancelled"
                          : a.stop == StopReason::MemoryBound ? "memory bound reached"
                                                              : "stopped";
        out << why << " undecided\n";
    }
    PrintBounds(out, a);
    PrintWork(out, a);
    return ExitOf(a);
}

int Reliability(const Settings& s, const CLI::App& reliability, std::istream& in, std::ostream& out,
                std::ostream& err) {
    const bool terminals = reliability.count("--terminals") != 0;
    if (s.all + s.pairs + terminals != 1)
        throw UsageError("reliability: give exactly one of --all, --terminals LIST, --pairs");
    const LoadedNetwork net = LoadNetwork(s.network, in);
    Request request;
    request.network = ValidGraph(net);
    request.measure = s.all ? Measure::AllTerminal : s.pairs ? (s.eachPair ? Measure::EachPair : Measure::MeanPairwise)
                                                             : Measure::KTerminal;
    if (terminals) request.terminals = ReadNumberList(s.terminals, "Terminals");
    ApplyComputeOptions(request, s.compute, Engine::Auto);
    const Answer a = RunRequest(request, s.compute, err);

    if (a.stop == StopReason::MemoryBound) {
        const std::size_t bound = request.maxMemoryBytes != 0 ? request.maxMemoryBytes : DefaultMemoryBound();
        throw Error("reliability: the exact value needs more than the memory bound of " + std::to_string(bound) +
                    " bytes (--max-memory); the bounds reached are " + Plain(a.lower) + " and " + Plain(a.upper));
    }
    if (s.json) {
        Json j;
        if (a.measure == Measure::KTerminal) j["terminals"] = request.terminals;
        j[ValueKey(a.measure)] = a.value ? Json(*a.value) : Json(nullptr);
        if (a.measure == Measure::EachPair) {
            Json pairs = Json::array();
            if (a.value)
                for (const PairReliability& p : a.pairs) pairs.push_back(Json::array({p.i, p.j, p.r}));
            j["pairs"] = a.value ? pairs : Json(nullptr);
        }
        PutAnswer(j, a);
        out << j.dump() << "\n";
        return ExitOf(a);
    }
    const std::string name = a.measure == Measure::AllTerminal ? "all-terminal reliability"
                             : a.measure == Measure::KTerminal ? "reliability of terminals " + s.terminals
                                                                : "mean pairwise connectivity";
    if (a.value) {
        out << name << ": " << Plain(*a.value) << "\n";
        for (const PairReliability& p : a.pairs) out << p.i << " " << p.j << " " << Plain(p.r) << "\n";
    } else {
        out << name << ": " << NameOf(a.stop) << " before the exact value\n";
        PrintBounds(out, a);
    }
    PrintWork(out, a);
    return ExitOf(a);
}

bool IsCommand(CLI::App& app, const std::string& name) {
    return !app.get_subcommands([&name](const CLI::App* command) { return command->get_name() == name; }).empty();
}

// The command named on a command line that failed to parse, for the message.
std::string CommandPrefix(const CLI::App& app) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? std::string() : chosen.front()->get_name() + ": ";
}

}  // namespace

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    Settings s;
    CLI::App app;
    Describe(app, s);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command.empty()) throw UsageError("no command given; try attainex-cli --help");
        if (command == "help") {
            out << app.help("", CLI::AppFormatMode::All);
            return ExitAnswered;
        }
        if (command.front() != '-' && !IsCommand(app, command))
            throw UsageError("unknown command " + Quoted(command) + "; try attainex-cli --help");
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            out << app.help("", app.get_subcommands().empty() ? CLI::AppFormatMode::All : CLI::AppFormatMode::Normal);
            return ExitAnswered;
        } catch (const CLI::ParseError& e) {
            throw UsageError(CommandPrefix(app) + e.what());
        }
        const CLI::App& chosen = *app.get_subcommands().front();
        const std::string& name = chosen.get_name();
        if (name == "check") return Check(s, in, out);
        if (name == "convert") return Convert(s, in, out);
        if (name == "generate") return Generate(s, chosen, out);
        if (name == "calc") return Calc(s, chosen, in, out, err);
        return Reliability(s, chosen, in, out, err);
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
