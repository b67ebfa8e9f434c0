/*
 * Turns a command line into one run of a subcommand: the options are parsed into a single Settings
 * object, a command function computes, and its result goes out as text or JSON with an exit
 * status. Describe binds options to fields that mostly stay text until the command function
 * converts them. A computing command loads its network, fills a Request with the network first,
 * since node reliabilities and terminals depend on its form, and runs it through RunWatched, which
 * attaches the progress line and Ctrl-C. Failures travel as exceptions, and their type selects the
 * exit status in RunCommand. Run wraps this and checks the output stream once the command is done.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/InterruptCatcher.h"
#include "cli/ProgressLine.h"
#include "generate/GenerateKGraphUnit.h"
#include "io/FilesWork.h"
#include "io/NetworkImport.h"
#include "io/NetworkLoad.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "model/Version.h"
#include "reliability/Cost.h"
#include "reliability/Engine.h"
#include "reliability/frontier/LinkBlocks.h"

namespace attainex::cli {
namespace {

using Json = nlohmann::ordered_json;

// Describe uses this text only when the frontend brings no intro of its own.
constexpr const char* Intro =
    "attainex-cli: the reliability computations of Attainex, driven from scripts.\n"
    "attainex-cli COMMAND --help shows one command; --version prints the version.";

// A raw literal, so its quotes and line breaks reach the help as typed. The exit statuses it lists
// are a promise to scripts: they have to agree with the handlers in RunCommand and with ExitOf and
// Stopped.
constexpr const char* Footer = R"(FILE is a network file: four lines holding the node count, the edge count and
the two texts of the network, either the KAO and FO texts or the lists of first
and second ends of the edges. The form is recognised by the counts. "-" reads
standard input. FILE may also be GraphML, GML or an edge list ("u v [p]" per
line, blanks or commas between, # comments; names of any kind): parallel links
are merged (p = 1 - (1 - p1)(1 - p2)...), self-loops dropped, node labels kept
("labels" in JSON results, labels[i - 1] naming node i), with notices on
standard error.
Reliabilities and thresholds take a decimal comma or a decimal point. Numbers in
the output read back to the same double. An edge-list file whose line 1 differs
from its largest node number is read with that number, with a notice.

Exit status: 0 answered (valid; reliable, not reliable or undecided; a value
printed), 1 invalid network, 2 usage error, 3 other error (a missing file, a
bad number, a limit, a failed write), 130 interrupted by Ctrl-C (the bounds
reached so far are printed; a third Ctrl-C ends the run without them).)";

// Has its own type so that RunCommand can tell wrong use from other errors and return ExitUsage.
// It also carries the parser's own complaints, which RunCommand rethrows as this type.
struct UsageError : Error {
    using Error::Error;
};

// Thrown by ValidGraph and turned into ExitInvalidNetwork by RunCommand. Check reaches the same
// status without it, because there an invalid network is the answer and belongs on standard
// output.
struct InvalidNetwork : Error {
    using Error::Error;
};

// 128 plus 2, the number of SIGINT.
constexpr int ExitInterrupted = 130;  // the shells' status for a run ended by Ctrl-C

// One run of the commands: its streams and the program it runs for.
struct Session {
    // The members are references, so a Session owns nothing: the streams and the frontend must
    // outlive it.
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const Frontend& frontend;

    // Builds a std::string so that callers can join the name to other text with +.
    std::string Program() const { return std::string(frontend.name); }
};

// ---- What the command line holds ----

struct NetworkOptions {
    // The text "-" stands for standard input; LoadNetwork decides that, not the parser.
    std::string file;
    // Kept as typed, with a decimal comma or point, until the network is loaded. Without --rel
    // this default is what the loader gets, except in Polynomial, which puts another value into
    // its copy.
    std::string rel = "0,9";
    // Fits only the four-line format; LoadNetwork refuses it for the others once the format is
    // known.
    std::string edgeRel;
    std::string format = "auto";
    // The counterpart of edgeRel: LoadNetwork refuses it for the four-line format.
    std::string relAttr;
    bool largestComponent = false;
    std::string to, relOut;  // convert
    // Nodes that may fail: every node's reliability, single nodes' own, and
    // the node attribute of a GraphML or GML file that holds them.
    std::optional<std::string> nodeRel;
    // The list is applied after the other two sources, so its entries win over them.
    std::string nodeRelList, nodeRelAttr;
};

// For the text fields an empty string means the option was not given. ApplyComputeOptions then
// leaves the request's own default, or takes the command's fallback engine or the frontend's
// memory bound.
struct ComputeOptions {
    // Has no default here because the fallback differs by command: calc, reliability and
    // importance take Auto, while curve and polynomial take Frontier.
    std::string engine;
    std::string maxMemory;
    // An optional rather than a text that may be empty, so that a --threads given with nothing in
    // it still reaches ParseUInt16 instead of passing for an absent option.
    std::optional<std::string> threads;  // set even when given empty, which is refused
    bool progress = false;
    // The sampling engine's.
    std::string seed, confidence, relativeError, samples;
};

// One object serves all the subcommands, and several of them bind the same field, such as all,
// terminals or json. That works because the parser accepts exactly one subcommand per run. CLI11
// writes through references to these fields, so the object must outlive the parse. A value set
// here is what a command sees when the option is absent.
struct Settings {
    NetworkOptions network;
    ComputeOptions compute;
    bool json = false;
    // generate
    std::string nodes, edges, seed;
    // calc
    std::string measure, threshold, timeLimit;
    // Read only by calc and reliability, the two commands that offer the option.
    bool explain = false;  // calc, reliability
    // reliability
    bool all = false, pairs = false, eachPair = false, residual = false;
    // Whether terminals were asked for is decided by the option's count, not by this text being
    // non-empty.
    std::string terminals;
    // curve
    std::string points = "101", reach;
    // reliability --exact; polynomial
    bool exact = false, count = false;
    std::string form = "links", primes = "1";
};

// Shared by the commands that read a network, which is each one but generate.
void AddFile(CLI::App& command, NetworkOptions& network) {
    command.add_option("FILE", network.file, "The network file; - reads standard input.")
        ->type_name("")
        ->required();
    // The names accepted here must be ones NetworkFormatNamed knows, because LoadNetwork
    // dereferences its result without a test. A new format therefore needs both places changed.
    command
        .add_option("--format", network.format,
                    "net (the four-line file), graphml, gml, edges, or\n"
                    "auto (the default): by content, then extension.")
        ->type_name("F")
        ->check(CLI::IsMember({"auto", "net", "graphml", "gml", "edges"}));
    command
        .add_option("--rel-attr", network.relAttr,
                    "The link attribute (GraphML, GML) that holds the\n"
                    "reliabilities; for an edge list, any name asks for\n"
                    "the third column on every line. Without it every\n"
                    "link takes --rel (an edge list's third column\n"
                    "wherever given).")
        ->type_name("NAME");
    command.add_flag("--largest-component", network.largestComponent,
                     "Keeps only the largest component (by default a\n"
                     "disconnected network stays as it is).");
}

// Not offered by polynomial, whose result does not depend on how reliable the links are, nor by
// generate, which reads no network.
void AddReliabilities(CLI::App& command, NetworkOptions& network) {
    command.add_option("--rel", network.rel, "Reliability of every edge (default 0,9).")->type_name("R");
    command
        .add_option("--edge-rel", network.edgeRel,
                    "Per-edge reliabilities \"number,reliability;...\"\n"
                    "numbered as the file's form numbers them: arcs in\n"
                    "the KAO/FO form, edges in the edge-list form.")
        ->type_name("LIST");
}

// For calc, reliability, importance and curve. The field of --node-rel is an optional, so
// SetNodeReliabilities can tell an absent option from one that states the default of 1.
void AddNodeReliabilities(CLI::App& command, NetworkOptions& network) {
    command.add_option("--node-rel", network.nodeRel, "Reliability of every node (default 1: nodes\nnever fail).")
        ->type_name("R");
    command
        .add_option("--node-rel-list", network.nodeRelList,
                    "Per-node reliabilities \"node,reliability;...\".")
        ->type_name("LIST");
    command
        .add_option("--node-rel-attr", network.nodeRelAttr,
                    "The node attribute (GraphML, GML) that holds the\n"
                    "nodes' reliabilities (availabilities); a node\n"
                    "without a value takes --node-rel.")
        ->type_name("NAME");
}

// Takes the names from NameOf, so the parser accepts the same spelling that the answers print. An
// engine missing from this list cannot be chosen on the command line. ApplyComputeOptions turns an
// accepted name back with EngineNamed and relies on that succeeding.
std::vector<std::string> EngineNames() {
    std::vector<std::string> names;
    for (const Engine e : {Engine::Auto, Engine::Factoring, Engine::Frontier, Engine::Bounded, Engine::Sample, Engine::Subset})
        names.emplace_back(NameOf(e));
    return names;
}

// The frontend is passed in because it may replace the help of the memory and thread options,
// whose defaults can differ from one program to another.
void AddComputeOptions(CLI::App& command, ComputeOptions& compute, const Frontend& frontend) {
    command
        .add_option("--engine", compute.engine,
                    "factoring: edge factoring (calc runs the window's\n"
                    "bounded tests, which stop once the bounds decide);\n"
                    "frontier: a sweep linear in the number of links and\n"
                    "exponential only in the frontier width; bounded: the\n"
                    "sweep with guaranteed bounds within the memory bound;\n"
                    "subset: exact, by a recursion over the node sets of\n"
                    "each block (at most 30 nodes), whatever its links:\n"
                    "for dense networks (calc and reliability);\n"
                    "sample: a statistical estimate with a confidence\n"
                    "interval (calc and reliability), never a bound;\n"
                    "auto (the default): the one judged best; within a\n"
                    "time limit, where only the bounded sweep fits, half\n"
                    "of it sweeps and the rest draws an estimate within\n"
                    "the bounds, while they leave the question open.")
        ->type_name("E")
        ->check(CLI::IsMember(EngineNames()));
    // A frontend that sets its own help here would normally describe its defaultMaxMemory, which
    // is what ApplyComputeOptions uses when the option is absent.
    command
        .add_option("--max-memory", compute.maxMemory,
                    !frontend.maxMemoryHelp.empty() ? frontend.maxMemoryHelp
                                                    : "Bound on the sweep's state tables: bytes, or with a\n"
                                                      "suffix K, M, G or T (default: half the memory that is\n"
                                                      "available when the run starts).")
        ->type_name("SIZE");
    command
        .add_option("--threads", compute.threads,
                    !frontend.threadsHelp.empty() ? frontend.threadsHelp
                                                  : "Threads that share the sweep, 1 to 65535; 0 (the\n"
                                                    "default) uses every core. The answer does not\n"
                                                    "depend on it.")
        ->type_name("N");
    command.add_flag("--progress", compute.progress,
                     "Once a run has taken a second, redraws one line on\n"
                     "standard error: the factoring's steps and bounds,\n"
                     "the pairs done and the bounds on the mean, or the\n"
                     "sweep's links and states.");
}

// The draws' options (calc, reliability and importance): --engine sample, or
// the automatic choice where it estimates.
void AddSampleOptions(CLI::App& command, ComputeOptions& compute) {
    // The parser takes these as plain text. Their ranges are checked in ApplyComputeOptions, so a
    // number out of range ends as a bad number with exit status 3, not as a usage error.
    command.add_option("--seed", compute.seed,
                       "Draws (--engine sample, or auto where it estimates):\n"
                       "the seed, 0 to\n"
                       "18446744073709551615 (default 1). A seed gives the\n"
                       "same estimate on any number of threads.")
        ->type_name("S");
    command.add_option("--confidence", compute.confidence,
                       "Draws: the confidence of the interval, between 0\n"
                       "and 1 (default 0.95).")
        ->type_name("C");
    command.add_option("--relative-error", compute.relativeError,
                       "Draws: draw until the interval's\n"
                       "half-width is at most this share of the estimate\n"
                       "or of its complement, whichever is smaller (the\n"
                       "unreliability of a reliable network; default 0.01).")
        ->type_name("E");
    command.add_option("--samples", compute.samples,
                       "Draws: draw exactly N samples instead.")
        ->type_name("N");
}

// The help text is a parameter because the commands end differently: calc and reliability stop
// with bounds, the others without an answer. The upper limit of 65535 seconds that the texts name
// comes from ParseUInt16 in ApplyTimeLimit.
void AddTimeLimit(CLI::App& command, Settings& s, const char* help) {
    command.add_option("--time-limit", s.timeLimit, help)->type_name("S");
}

// The flag only asks for the plan to be shown: it is not copied into the Request, so it does not
// change how the engine is chosen.
void AddExplain(CLI::App& command, Settings& s) {
    command.add_flag("--explain", s.explain,
                     "Prints the plan made before the run: each engine's\n"
                     "forecast (peak states, bytes, time, whether it fits\n"
                     "the memory bound and time limit), the engine chosen\n"
                     "and why; with --json the result gains \"plan\".");
}

// ---- Which links matter, and how reliable they must be ----

// The measure of importance and curve: one of --all, --terminals, --pairs.
void AddMeasureChoice(CLI::App& command, Settings& s) {
    // The parser does not enforce that exactly one is given. LinkRequest counts them, --residual
    // included, and throws a UsageError for none or several.
    command.add_flag("--all", s.all, "All nodes connected.");
    command.add_option("--terminals", s.terminals, "The listed nodes connected: 1,3,5.")->type_name("LIST");
    command.add_flag("--pairs", s.pairs, "The mean pairwise connectivity.");
    command.add_flag("--residual", s.residual, "The working nodes, at least one, connected.");
}

// Adds importance and curve. Describe has to call it before it drops the commands a frontend does
// not list, or these two would escape that filter.
void DescribeLinkCommands(CLI::App& app, Settings& s, const Frontend& frontend) {
    // The app owns the subcommand that the returned pointer names, so the reference holds as long
    // as the app lives.
    CLI::App& importance = *app.add_subcommand("importance",
        "Prints how much each link matters for a measure (give one of --all,\n"
        "--terminals, --pairs): its Birnbaum importance, the measure with the\n"
        "link always working less the measure with it always failing, and its\n"
        "improvement potential, the measure with the link always working less\n"
        "the measure. Links are numbered as the edge-list form numbers them\n"
        "(for a KAO/FO file: as convert numbers them). The table lists the most\n"
        "important link first.");
    AddFile(importance, s.network);
    AddMeasureChoice(importance, s);
    AddTimeLimit(importance, s,
                 "Whole seconds, 0 to 65535: a run not finished then\n"
                 "stops without an answer.");
    AddComputeOptions(importance, s.compute, frontend);
    // Offered here and not for curve, because importance falls back to Engine::Auto, which may
    // answer with an estimate.
    AddSampleOptions(importance, s.compute);
    AddReliabilities(importance, s.network);
    AddNodeReliabilities(importance, s.network);
    importance.add_flag("--json", s.json,
                        "Prints {\"measure\", \"value\", \"engine\", \"links\":\n"
                        "[{\"link\", \"ends\": [u, v], \"p\", \"birnbaum\",\n"
                        "\"improvement\"}, ...]} in link order, and with\n"
                        "nodes that may fail \"nodes\": [{\"node\", \"r\",\n"
                        "\"birnbaum\", \"improvement\"}, ...]; estimated\n"
                        "(--engine sample, or auto past the exact sweeps):\n"
                        "\"value\" null, the estimate's keys as reliability\n"
                        "prints them, and each link's \"birnbaum_ci\".");

    CLI::App& curve = *app.add_subcommand("curve",
        "Prints a measure (give one of --all, --terminals, --pairs) as a\n"
        "function of the common link reliability p: every link without a\n"
        "reliability of its own in --edge-rel takes p, and nodes keep their\n"
        "own (--node-rel, --node-rel-list, --node-rel-attr). With --reach T,\n"
        "also the smallest p at which the measure reaches T (within 1e-12), or\n"
        "that only perfect links reach it, or that it cannot be reached.\n"
        "For --all and --terminals with every link at p, the values of the\n"
        "exact sweep in doubles are then made exact by the reliability\n"
        "polynomial where it is forecast, and found, within two seconds (and a\n"
        "quarter of --time-limit): each rounded once, p read as the decimal it\n"
        "prints as. The last line says which.");
    AddFile(curve, s.network);
    AddMeasureChoice(curve, s);
    // The end points count: 101 values leave 100 steps, so p moves by 0.01. The lower limit of 2
    // is checked in Curve, not by the parser.
    curve.add_option("--points", s.points, "K values of p evenly spaced from 0 to 1,\n2 to 65535 (default 101).")
        ->type_name("K");
    // Ends up in request.threshold, the same field that calc fills from --threshold.
    curve.add_option("--reach", s.reach, "The threshold T to reach.")->type_name("T");
    AddTimeLimit(curve, s,
                 "Whole seconds, 0 to 65535: a run not finished then\n"
                 "stops without an answer.");
    AddComputeOptions(curve, s.compute, frontend);
    AddReliabilities(curve, s.network);
    AddNodeReliabilities(curve, s.network);
    curve.add_flag("--json", s.json,
                   "Prints {\"measure\", \"points\": [[p, M], ...], and with\n"
                   "--reach \"reach\": {\"threshold\", \"p\" (null when\n"
                   "unreachable), \"outcome\": \"reached\", \"only-at-one\"\n"
                   "or \"unreachable\"}, \"engine\", \"from_polynomial\":\n"
                   "true when every value is the polynomial's, rounded once}.");
}

// The one parser of every command. Its texts are the documentation that
// --help prints.
void Describe(CLI::App& app, Settings& s, const Frontend& frontend) {
    // Naming the app here makes the help show the frontend's name instead of argv[0].
    app.name(std::string(frontend.name));
    app.description(frontend.intro.empty() ? Intro : frontend.intro);
    app.footer(Footer);
    app.get_formatter()->column_width(24);
    // Exactly one subcommand must be given. RunCommand relies on this when it takes the first
    // parsed subcommand without testing for an empty list.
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
        "(KAO/FO <-> edge list). An invalid network is refused as check\n"
        "refuses it (exit status 1); so is a KAO/FO network whose last nodes\n"
        "have no links, which the edge-list form cannot hold (exit status 3).");
    AddFile(convert, s.network);
    AddReliabilities(convert, s.network);
    // Only one value exists, so Convert just tests whether the text is empty. Giving --rel-out
    // alone selects the same output form.
    convert
        .add_option("--to", s.network.to,
                    "net: the four-line file in the edge-list form, with\n"
                    "the reliabilities as the window's per-edge list on\n"
                    "standard error (or in --rel-out). The default for\n"
                    "GraphML, GML and edge lists.")
        ->type_name("FORM")
        ->check(CLI::IsMember({"net"}));
    convert.add_option("--rel-out", s.network.relOut, "Writes the per-edge list to this file instead.")
        ->type_name("FILE");

    CLI::App& generate = *app.add_subcommand("generate",
        "Prints a random connected network of N nodes and M edges as a network\n"
        "file in the KAO/FO form. With a seed the output is reproducible;\n"
        "without one it is seeded from the clock. Needs 2 <= N,\n"
        "N - 1 <= M <= N(N - 1)/2 and M <= 32767.");
    // N and M are taken as text, so Generate's ParseUInt16 judges them and its error names the
    // count that was wrong.
    generate.add_option("N", s.nodes, "Node count.")->type_name("")->required();
    generate.add_option("M", s.edges, "Edge count.")->type_name("")->required();
    // Bound to a field of its own: the seed in ComputeOptions belongs to the sampling engine.
    generate.add_option("--seed", s.seed, "Seed of the generator, 0 to 18446744073709551615.")->type_name("S");

    CLI::App& calc = *app.add_subcommand("calc",
        "Answers the threshold question of the window: does the all-terminal\n"
        "reliability (all) or the mean pairwise connectivity (pairs) reach T?\n"
        "Prints the verdict, or when the run stopped undecided (time limit,\n"
        "memory bound, Ctrl-C) the lower and upper bounds reached.");
    AddFile(calc, s.network);
    // Calc maps these names by hand and takes whatever is neither all nor residual as pairs, so a
    // name added here needs a branch there.
    calc.add_option("--measure", s.measure, "all, pairs or residual.")
        ->type_name("M")
        ->required()
        ->check(CLI::IsMember({"all", "pairs", "residual"}));
    calc.add_option("--threshold", s.threshold, "The threshold T.")->type_name("T")->required();
    AddTimeLimit(calc, s,
                 "Whole seconds, 0 to 65535: a run still undecided\n"
                 "then stops with the bounds reached.");
    AddComputeOptions(calc, s.compute, frontend);
    AddSampleOptions(calc, s.compute);
    AddReliabilities(calc, s.network);
    AddNodeReliabilities(calc, s.network);
    AddExplain(calc, s);
    calc.add_flag("--json", s.json,
                  "Prints {\"measure\", \"threshold\", \"decided\",\n"
                  "\"reliable\" (null when undecided), \"lower\", \"upper\",\n"
                  "the value (\"all_terminal\" or \"mean_pairwise\", null\n"
                  "unless exact; with all_terminal its \"unreliability\",\n"
                  "1 - value to full precision), the work counters (\"steps\" or\n"
                  "\"pairs_computed\", \"frontier_width\", \"links_swept\",\n"
                  "\"peak_states\", \"peak_bytes\"; null where the engine\n"
                  "has none), \"engine\", \"stop\" and \"elapsed_ms\"};\n"
                  "with --engine sample also the estimate's keys, as\n"
                  "reliability prints them, and \"estimate_verdict\".");

    CLI::App& reliability = *app.add_subcommand("reliability",
        "Prints an exact reliability; give one of --all, --terminals, --pairs,\n"
        "--residual. Nodes may fail too (--node-rel, --node-rel-list,\n"
        "--node-rel-attr): a failed node takes its links with it.\n"
        "A run stopped before the exact value (time limit, memory bound of a\n"
        "bounded sweep) prints the sound bounds it reached. An exact engine\n"
        "stopped by the memory bound says so (exit status 3).");
    AddFile(reliability, s.network);
    reliability.add_flag("--all", s.all, "The probability that all nodes are connected.");
    reliability.add_option("--terminals", s.terminals, "The probability that the listed nodes are\nconnected: 1,3,5.")
        ->type_name("LIST");
    // The pointer is kept so that --each-pair can name this option as a requirement. The parser
    // then refuses --each-pair alone, and eachPair can be true only together with pairs.
    CLI::Option* pairs = reliability.add_flag("--pairs", s.pairs, "The mean pairwise connectivity.");
    reliability.add_flag("--each-pair", s.eachPair, "With --pairs: every pair's two-terminal\nreliability too.")
        ->needs(pairs);
    reliability.add_flag("--residual", s.residual,
                         "The probability that the working nodes, at least\n"
                         "one, are connected (nodes that may fail).");
    AddTimeLimit(reliability, s,
                 "Whole seconds, 0 to 65535: a run not finished then\n"
                 "stops with the bounds reached.");
    AddComputeOptions(reliability, s.compute, frontend);
    AddSampleOptions(reliability, s.compute);
    AddReliabilities(reliability, s.network);
    AddNodeReliabilities(reliability, s.network);
    AddExplain(reliability, s);
    // Goes into request.exact unchanged; the fraction comes back as text in the answer, beside the
    // double.
    reliability.add_flag("--exact", s.exact,
                         "The value as a fraction in lowest terms too, every\n"
                         "link's reliability read as the decimal it is written\n"
                         "as (0.9 is 9/10), by the frontier sweep in exact\n"
                         "integers; the value beside it is the fraction's\n"
                         "nearest double. With --pairs one sweep per pair:\n"
                         "for networks of few nodes; --each-pair gives each\n"
                         "pair's fraction too.");
    reliability.add_flag("--json", s.json,
                         "Prints the value (\"all_terminal\", \"reliability\"\n"
                         "with \"terminals\", \"residual\", or \"mean_pairwise\"\n"
                         "with \"pairs\":\n"
                         "[[1,2,r],...] for --each-pair; with --all and\n"
                         "--terminals \"unreliability\", 1 - value to full\n"
                         "precision), \"lower\", \"upper\", the work counters,\n"
                         "\"engine\", \"stop\" and \"elapsed_ms\"; with --engine\n"
                         "sample also \"estimate\", \"ci\": [low, high],\n"
                         "\"confidence\", \"samples\", \"relative_half_width\",\n"
                         "\"complement_estimate\" (1 - estimate, its own digits)\n"
                         "and \"sample_method\"; with --exact also \"exact\":\n"
                         "\"p/q\", and with --each-pair \"exact_pairs\":\n"
                         "[[1,2,\"p/q\"],...].");

    CLI::App& polynomial = *app.add_subcommand("polynomial",
        "Prints the reliability polynomial of the network for --all or\n"
        "--terminals, exactly, whatever the links' reliabilities: N_0 .. N_m,\n"
        "where N_i sets of i of its m links join the nodes asked for, so that\n"
        "R(p) = sum N_i p^i (1 - p)^(m - i) when every link has reliability p.\n"
        "Parallel links in the file merge into one, and the polynomial is that\n"
        "of the merged network.");
    AddFile(polynomial, s.network);
    polynomial.add_flag("--all", s.all, "All nodes connected.");
    polynomial.add_option("--terminals", s.terminals, "The listed nodes connected: 1,3,5.")->type_name("LIST");
    // Both forms describe one polynomial. For a triangle and --all, the N_i are 0, 0, 3, 1: two
    // links join three nodes in three ways, and all three links in one. Expanding 3p^2(1 - p) +
    // p^3 gives the c_k 0, 0, 3, -2.
    polynomial.add_option("--form", s.form,
                          "links (the default): the N_i above; powers: the\n"
                          "c_k of R(p) = sum c_k p^k instead.")
        ->type_name("F")
        ->check(CLI::IsMember({"links", "powers"}));
    // For the triangle this is 3 + 1 = 4, which is also 2^3 R(1/2) = 8 * 0.5.
    polynomial.add_flag("--count", s.count,
                        "Only the sum of the N_i, the sets of links that join\n"
                        "the nodes asked for (for --all: the connected spanning\n"
                        "subgraphs), 2^m R(1/2): far less work.");
    // Polynomial passes the choice on as an index, 0 for the set named 1 and 1 for the set named
    // 2.
    polynomial.add_option("--primes", s.primes,
                          "1 (the default) or 2: the integers are found modulo\n"
                          "primes below 2^62, or below 2^61, which share none\n"
                          "with the first: two runs that agree check each other.")
        ->type_name("SET")
        ->check(CLI::IsMember({"1", "2"}));
    AddTimeLimit(polynomial, s,
                 "Whole seconds, 0 to 65535: a run not finished then\n"
                 "stops without an answer.");
    AddComputeOptions(polynomial, s.compute, frontend);
    polynomial.add_flag("--json", s.json,
                        "Prints {\"measure\", \"links\", \"form\", \"coefficients\":\n"
                        "[\"N_0\", ...] (decimal strings: they pass 2^53;\n"
                        "absent with --count), \"count\", the work counters,\n"
                        "\"stop\" and \"elapsed_ms\"}.");
    DescribeLinkCommands(app, s, frontend);
    // An empty list means no restriction: the frontend keeps all the commands described above.
    if (frontend.commands.empty()) return;
    // Selects the commands to take away: true for a name that is not in the frontend's list.
    const auto left = [&frontend](CLI::App* command) {
        return std::find(frontend.commands.begin(), frontend.commands.end(), command->get_name()) == frontend.commands.end();
    };
    // get_subcommands returns a vector of its own, so removing commands from the app does not
    // disturb the loop. IsCommand no longer finds a removed command, which makes RunCommand refuse
    // its name as unknown.
    for (CLI::App* command : app.get_subcommands(left)) app.remove_subcommand(command);
}

// ---- Networks ----

void Notice(Session& io, const std::vector<std::string>& notices, std::size_t from = 0) {
    // Starting at an index lets LoadNetwork print one growing list in two stages without repeating
    // a line. When from equals the size, nothing is printed.
    for (std::size_t i = from; i < notices.size(); ++i)
        io.err << io.Program() << ": notice: " << notices[i] << "\n";
}

// The network of FILE with the options that shape it; what loading changed
// or found goes to standard error.
// With `beyondRecords`, a GraphML, GML or edge-list network past the records
// comes as a link list (net.large) for the commands that sweep it.
LoadedNetwork LoadNetwork(const NetworkOptions& options, Session& io, bool beyondRecords = false) {
    // The source is the name used for the input in messages, with quotes around a file name. The
    // fileName is what format detection works with, and it stays empty for standard input, which
    // has no extension to go by.
    const bool standardInput = options.file == "-";
    const std::string source = standardInput ? std::string("standard input") : "\"" + options.file + "\"";
    const std::string fileName = standardInput ? std::string() : options.file;
    // The parser's list of format names ensures that this lookup finds one.
    NetworkFormat format = *NetworkFormatNamed(options.format);
    // Standard input can be read only once, so it is read whole whatever its
    // format; a file is read once its options are known to fit its format.
    std::optional<std::string> text;
    // After these two lines the text is still unset only for a file whose format was named.
    // DetectFormat can therefore dereference it, since the automatic format has read the input in
    // both cases.
    if (standardInput) text = ReadNetworkStream(io.in, source);
    else if (format == NetworkFormat::Auto) text = ReadNetworkText(options.file);
    if (format == NetworkFormat::Auto) format = DetectFormat(*text, fileName);
    // Tested only now because with the automatic format the answer depends on the content just
    // read.
    if (format != NetworkFormat::Net && !options.edgeRel.empty())
        throw UsageError("--edge-rel numbers the arcs or edges of a network file; give the reliabilities of a " +
                         std::string(NameOf(format)) + " file in the file (--rel-attr)");
    if (format == NetworkFormat::Net && !options.relAttr.empty())
        throw UsageError("--rel-attr needs a GraphML, GML or edge-list file");
    // For a file of a named format the option conflicts above have been refused by now, so they
    // are reported even when the file cannot be opened.
    if (!text) text = ReadNetworkText(options.file);

    // The values are given by position, so their order must stay that of the fields of
    // NetworkLoadOptions.
    NetworkLoadOptions load{options.rel, options.edgeRel, options.relAttr, options.largestComponent, beyondRecords};
    load.nodeRelAttr = options.nodeRelAttr;
    // Left alone when the option is absent, so that the loader's own default applies to nodes
    // whose attribute holds no value.
    if (options.nodeRel) load.nodeRel = *options.nodeRel;
    LoadedNetwork net = ReadNetwork(*text, source, fileName, format, load);
    // Printed before BuildGraph runs, so that the user sees what reading found even if building
    // the graph then throws.
    Notice(io, net.notices);
    // Taken before BuildGraph, which gets the same network and may add notices. The second call
    // starts here and prints just those.
    const std::size_t told = net.notices.size();
    BuildGraph(net, load);
    Notice(io, net.notices, told);
    return net;
}

// The labels of the nodes, when the network has any, beside the numbers of a
// JSON result. Labels that only repeat the numbers (an edge list of the nodes
// 1..n) tell nothing and are left out.
void PutLabels(Json& j, const LoadedNetwork& net) {
    // Starts as true, so a network without labels gets no key. The labels 1, 2, 3 are left out as
    // well, while 1, 3 are written: the second label differs from its position 2.
    bool numbers = true;
    for (std::size_t i = 0; i < net.labels.size() && numbers; ++i) numbers = net.labels[i] == std::to_string(i + 1);
    if (!numbers) j["labels"] = net.labels;
}

// Returns a reference into the network it was given, so that network must outlive the use. The
// graph is tested before a command computes on it, and the detailed fault text is worked out only
// when the test fails.
const Graph& ValidGraph(const LoadedNetwork& net) {
    if (!CheckGraph(net.graph))
        throw InvalidNetwork("the network information is not consistent: " + GraphFault(net.graph, net.edgeRel));
    return net.graph;
}

// The request's network: the graph checked, or a network past the records
// as its link list (simple by construction: the importers make it so).
void SetNetwork(Request& request, const LoadedNetwork& net) {
    // Exactly one of the two members is set. SetNodeReliabilities, SetTerminals and TerminalsJson
    // look at request.large to learn which, so this call has to come before them.
    if (net.large) request.large = net.large;
    else request.network = ValidGraph(net);
}

// The nodes' reliabilities of --node-rel, --node-rel-attr and --node-rel-list,
// in that order; none given leaves every node working.
void SetNodeReliabilities(Request& request, const LoadedNetwork& net, const NetworkOptions& options) {
    // With none of the three options the request's field is not touched at all.
    if (!options.nodeRel && options.nodeRelList.empty() && options.nodeRelAttr.empty()) return;
    // The count must come from whichever form SetNetwork stored, because the other one is not
    // filled.
    const std::size_t n = request.large ? request.large->nodeCount : NodeCount(request.network);
    // The 1.0 matters when only the list is given: nodes that it does not name then never fail.
    const double uniform = options.nodeRel ? ParseReal(*options.nodeRel, Where{Field::NodeReliability}) : 1.0;
    // Values loaded from the node attribute take the place of the uniform vector. The uniform
    // value is not lost in that case, because LoadNetwork has already handed it to the loader.
    std::vector<double> works = net.nodeRel.empty() ? ReadNodeReliabilities(n, uniform, "") : net.nodeRel;
    // Must come last: an entry for node 2 is meant to replace what the uniform value or the
    // attribute gave that node.
    ApplyPerNodeList(works, options.nodeRelList);
    request.nodeReliability = std::move(works);
}

// The terminals of --terminals, as the request of the loaded network takes them.
void SetTerminals(Request& request, const std::string& text) {
    // A network within the records uses the common list reader. The loop below exists for link
    // lists, whose node numbers may need 32 bits.
    if (!request.large) {
        request.terminals = ReadNumberList(text, "Terminals");
        return;
    }
    // Counts from 1 and serves only the messages, which say which entry was wrong.
    std::size_t entry = 0;
    // The condition includes at == size so that an empty piece at the end is handed to ParseUInt64
    // rather than dropped. For "7,70000", of 7 characters, the first pass takes positions 0 to 1
    // and moves to 2, the second takes 2 to 7 and moves to 8, which ends the loop. For "7," the
    // second pass sees an empty piece.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string what = "Terminals, entry " + std::to_string(++entry);
        const std::uint64_t node = ParseUInt64(std::string_view(text).substr(at, end - at), what);
        // Compares the 64-bit value before it is narrowed: 4294967297 would otherwise wrap to node
        // 1. The limit is the one for link lists in general, not the node count of this network.
        if (node > MaxListNodes) throw ConversionError(what + ": node " + std::to_string(node) + " is past any network");
        request.largeTerminals.push_back(static_cast<std::uint32_t>(node));
        at = end + 1;
    }
}

// Reads the list that SetTerminals filled for this form of network; the other list is empty.
Json TerminalsJson(const Request& request) {
    return request.large ? Json(request.largeTerminals) : Json(request.terminals);
}

// An invalid network is an ordinary answer here: it is printed on standard output in the form
// asked for and told apart by the exit status. Only failures to read or build the network leave as
// exceptions.
int Check(const Settings& s, Session& io) {
    const LoadedNetwork net = LoadNetwork(s.network, io, true);
    // A link list carries no graph, so CheckGraph has nothing to look at. It is reported valid
    // because the importers that make such lists already merge parallel links and drop loops.
    if (net.large) {
        const std::size_t nodes = net.large->nodeCount, edges = net.large->links.size();
        if (s.json) {
            Json j{{"valid", true}, {"nodes", nodes}, {"edges", edges}};
            PutLabels(j, net);
            io.out << j.dump() << "\n";
        } else {
            // The record limit counts arcs, and each link takes two, hence the division.
            io.out << "valid: " << nodes << " nodes, " << edges << " edges (past the records of " << MaxNodes
                   << " nodes and " << MaxArcs / 2 << " links: the frontier and bounded sweeps take it)\n";
        }
        return ExitAnswered;
    }
    // Calls CheckGraph itself rather than ValidGraph, which would throw instead of letting the
    // verdict be printed.
    const bool valid = CheckGraph(net.graph);
    const std::size_t nodes = NodeCount(net.graph);
    // FO holds each link twice, once from each end: 10 entries are 5 edges.
    const std::size_t edges = net.graph.FO.size() / 2;
    if (s.json) {
        Json j{{"valid", valid}, {"nodes", nodes}, {"edges", edges}};
        PutLabels(j, net);
        io.out << j.dump() << "\n";
    }
    else if (valid) io.out << "valid: " << nodes << " nodes, " << edges << " edges\n";
    else io.out << "invalid: the network information is not consistent: " << GraphFault(net.graph, net.edgeRel) << "\n";
    return valid ? ExitAnswered : ExitInvalidNetwork;
}

// The edge-list form takes its node count from the largest node number, so it
// cannot hold nodes without links after the last linked one.
void RefuseTrailingIsolatedNodes(const Graph& g) {
    // Equal neighbours in KAO mean that the node between them has no links, so the loop walks back
    // over such nodes. With KAO 0, 1, 2, 2, 2 there are 4 nodes: last goes from 4 to 3 to 2 and
    // stops there, and nodes 3 to 4 are refused. The offsets must be consistent, which is why
    // Convert calls ValidGraph first.
    std::size_t last = NodeCount(g);
    while (last > 0 && g.KAO[last] == g.KAO[last - 1]) --last;
    // The last node has a link. Unlinked nodes with smaller numbers do no harm, since the largest
    // number still covers them.
    if (last == NodeCount(g)) return;
    // When last is one below the count, a single node is concerned and the wording is singular.
    const std::string nodes = last + 1 == NodeCount(g)
                                  ? "node " + std::to_string(NodeCount(g)) + " has"
                                  : "nodes " + std::to_string(last + 1) + " to " + std::to_string(NodeCount(g)) + " have";
    // A plain Error, which ends with exit status 3: the network itself is valid, only the target
    // form cannot hold it.
    throw Error("convert: " + nodes +
                " no links; the edge-list form counts nodes up to the largest linked one and would drop " +
                (last + 1 == NodeCount(g) ? "it" : "them") + ", so the network is not converted");
}

// Loads without asking for link lists, because both output forms are made from the graph or from
// the two texts of the file.
int Convert(const Settings& s, Session& io) {
    // The network is checked as check checks it (uniform reliabilities): a
    // conversion must never turn an invalid network into a valid one.
    LoadedNetwork net = LoadNetwork(s.network, io);
    // Called for its exception alone; the reference it returns is not needed.
    ValidGraph(net);
    // An empty kind means that the input was not one of the two four-line forms, so there are no
    // texts to convert and the output is built from the graph instead. The other two conditions
    // ask for that output by option.
    if (!s.network.to.empty() || !s.network.relOut.empty() || net.kind.empty()) {
        // The four-line file in the edge-list form, and the reliabilities it cannot hold.
        RefuseTrailingIsolatedNodes(net.graph);
        const NetworkTexts texts = GraphToEdgeList(net.graph);
        // Standard output carries nothing but the network file, so it can be redirected and read
        // back. The reliabilities go to the named file or to standard error.
        io.out << GraphFileText(texts.first, texts.second, KindEdgeList);
        if (!s.network.relOut.empty()) SaveEdgeListRel(s.network.relOut, net.graph);
        else io.err << EdgeListRelText(net.graph) << "\n";
    } else if (net.kind == KindKAOFO) {
        RefuseTrailingIsolatedNodes(net.graph);
        // Rewrites the two texts in place, which is why the network is not const in this function.
        KAOFOToEdgeList(net.first, net.second);
        io.out << GraphFileText(net.first, net.second, KindEdgeList);
    } else {
        // Needs no test for unlinked last nodes: an edge list takes its node count from the
        // largest number that appears in it.
        EdgeListToKAOFO(net.first, net.second);
        io.out << GraphFileText(net.first, net.second, KindKAOFO);
    }
    return ExitAnswered;
}

int Generate(const Settings& s, const CLI::App& generate, Session& io) {
    // Only the 16-bit range is checked here; a text that does not fit ends the command before the
    // generator starts.
    const std::uint16_t n = ParseUInt16(s.nodes, "Node count");
    const std::uint16_t m = ParseUInt16(s.edges, "Edge count");
    Graph g;
    // Asks whether the option was given instead of looking at the text, so a seed of 0 is a seed
    // like the others. Without the option the overload that takes no seed is called.
    if (generate.count("--seed") != 0) GenerateKGraph(n, m, g, ParseUInt64(s.seed, "Seed"));
    else GenerateKGraph(n, m, g);
    const NetworkTexts texts = GraphToKAOFO(g);
    io.out << GraphFileText(texts.first, texts.second, KindKAOFO);
    return ExitAnswered;
}

// ---- Computations ----

// Milliseconds to the microsecond.
double RoundedMs(double ms) { return std::round(ms * 1000.0) / 1000.0; }

// Turns the option texts into the fields of the request, in the order engine, resources, sampling.
// An option that was not given leaves its field as the Request was built, except for the engine
// and the memory bound, which always get a value here.
void ApplyComputeOptions(Request& request, const ComputeOptions& options, Engine fallback, const Frontend& frontend) {
    // The parser has admitted only names from EngineNames, so the lookup can be dereferenced. The
    // fallback is the caller's choice for a missing --engine.
    request.engine = options.engine.empty() ? fallback : *EngineNamed(options.engine);
    // A default of 0 from the frontend is passed on as it is; Reliability reads 0 as the bound
    // that DefaultMemoryBound returns.
    if (!options.maxMemory.empty())
        request.maxMemoryBytes = static_cast<std::size_t>(ParseByteSize(options.maxMemory, "Memory bound"));
    else
        request.maxMemoryBytes = frontend.defaultMaxMemory;
    if (options.threads) request.threads = ParseUInt16(*options.threads, "Threads");
    // The sampling fields are filled whichever engine was named, because the automatic choice may
    // turn to an estimate during the run.
    if (!options.seed.empty()) request.sampling.seed = ParseUInt64(options.seed, "Seed");
    if (!options.confidence.empty()) {
        request.sampling.confidence = ParseReal(options.confidence, "Confidence");
        // Written as a negated range test so that NaN is refused too: it fails both comparisons,
        // which a test for values outside the range would let pass. Both ends are excluded.
        if (!(request.sampling.confidence > 0.0 && request.sampling.confidence < 1.0))
            throw ConversionError("Confidence: " + options.confidence + " is not between 0 and 1");
    }
    if (!options.relativeError.empty()) {
        request.sampling.relativeError = ParseReal(options.relativeError, "Relative error");
        // Negated for the same reason as the confidence test: NaN must not get through. There is
        // no upper limit.
        if (!(request.sampling.relativeError > 0.0))
            throw ConversionError("Relative error: " + options.relativeError + " is not above 0");
    }
    if (!options.samples.empty()) {
        request.sampling.samples = ParseUInt64(options.samples, "Samples");
        // Tested only when the option was given, so whatever the request holds by default is left
        // alone.
        if (request.sampling.samples == 0) throw ConversionError("Samples: 0 is not a number of samples");
    }
}

// Runs the request through `run` (Compute, or a computation per link) with
// the progress line and Ctrl-C wired in.
template <class Run>
auto RunWatched(Request& request, const ComputeOptions& options, std::ostream& err, Run&& run) {
    // Declared ahead of the lambda that refers to it, and alive until run has returned. That
    // callback stays in the request afterwards, so progress must not be reported through the
    // request once this function has ended.
    std::optional<ProgressLine> line;
    if (options.progress) {
        // Built only with --progress, and on the error stream, so that standard output holds the
        // answer alone.
        line.emplace(err, request);
        request.progress = [&line](const ProgressReport& report) { line->Show(report); };
    }
    request.cancel = InterruptCatcher::Flag();
    // A named local on purpose: a temporary would be destroyed at the end of its own line, before
    // run starts. It is released when the function returns, after run's result has been made.
    const InterruptCatcher catcher;
    return run(request);
}

// Goes through the frontend's compute function, so a program can supply its own. Importance and
// curve call the library's functions directly instead.
Answer RunRequest(Request& request, const ComputeOptions& options, Session& io) {
    return RunWatched(request, options, io.err, io.frontend.compute);
}

// Stops such as the time limit still count as answered, because the bounds reached are printed.
// Cases that count as errors must be thrown before this is asked, as Reliability does for the
// memory bound.
int ExitOf(const Answer& answer) { return answer.stop == StopReason::Cancelled ? ExitInterrupted : ExitAnswered; }

// The key of the measure's value.
const char* ValueKey(Measure measure) {
    // There is no default label, so a compiler that checks switches can point at a measure added
    // later. The two pair measures share the return after the switch.
    switch (measure) {
        case Measure::AllTerminal: return "all_terminal";
        case Measure::KTerminal: return "reliability";
        case Measure::Residual: return "residual";
        case Measure::MeanPairwise:
        case Measure::EachPair: break;
    }
    return "mean_pairwise";
}

// The factoring's own counter: steps, calls or pairs.
const char* FactoringKey(Measure measure) {
    // The grouping must match FactoringCount, which supplies the number for this key.
    switch (measure) {
        case Measure::AllTerminal:
        case Measure::Residual: return "steps";
        case Measure::KTerminal: return "factoring_calls";
        case Measure::MeanPairwise:
        case Measure::EachPair: break;
    }
    return "pairs_computed";
}

// Steps for the three measures that are a single probability, pairs for the two pair measures.
// PutAnswer writes the number under FactoringKey.
std::uint64_t FactoringCount(const Answer& a) {
    return a.measure == Measure::AllTerminal || a.measure == Measure::KTerminal || a.measure == Measure::Residual
               ? a.work.factoringSteps
                                                                                 : a.work.pairsComputed;
}

// Null tells a reader of the JSON that the engine has no such counter, which a 0 would not.
Json NullUnless(bool has, std::uint64_t value) { return has ? Json(value) : Json(nullptr); }

// The value, and for the reliability measures its unreliability 1 - value to
// full relative precision (null unless known).
void PutValue(Json& j, const Answer& a) {
    // The key is written even when the value is unknown, so that its absence need not be handled.
    // The unreliability has its own field in the answer because subtracting doubles loses it: for
    // 1e-20 the value rounds to 1, and 1 - value would give 0.
    j[ValueKey(a.measure)] = a.value ? Json(*a.value) : Json(nullptr);
    if (a.measure == Measure::AllTerminal || a.measure == Measure::KTerminal || a.measure == Measure::Residual)
        j["unreliability"] = a.unreliability ? Json(*a.unreliability) : Json(nullptr);
}

// An estimate's keys: "estimate", "ci", "confidence", "samples",
// "relative_half_width", "complement_estimate", "sample_method".
void AddEstimateKeys(Json& j, const SampleEstimate& e) {
    // Shared by PutAnswer and Importance, so the three commands that can estimate print the same
    // keys.
    j["estimate"] = e.estimate;
    j["ci"] = Json::array({e.low, e.high});
    j["confidence"] = e.confidence;
    j["samples"] = e.samples;
    // JSON has neither infinity nor NaN, so a width that is not finite is written as null.
    j["relative_half_width"] = std::isfinite(e.relativeHalfWidth) ? Json(e.relativeHalfWidth) : Json(nullptr);
    j["complement_estimate"] = e.complement;
    j["sample_method"] = e.method;
}

// What every answer carries: bounds, engine, stop reason, work and time.
void PutAnswer(Json& j, const Answer& a) {
    // ordered_json keeps the order of insertion, so the order of these lines is the order of the
    // printed keys.
    j["lower"] = a.lower;
    j["upper"] = a.upper;
    // Everything but the factoring counts as a sweep here, sampling and subset included. Exactly
    // one of the two groups of counters below is therefore null.
    const bool sweep = a.engine != Engine::Factoring;
    j[FactoringKey(a.measure)] = NullUnless(!sweep, FactoringCount(a));
    j["frontier_width"] = NullUnless(sweep, a.work.frontierWidth);
    j["links_swept"] = NullUnless(sweep, a.work.linksSwept);
    j["peak_states"] = NullUnless(sweep, a.work.peakStates);
    j["peak_bytes"] = NullUnless(sweep, a.work.peakBytes);
    j["engine"] = NameOf(a.engine);
    j["stop"] = NameOf(a.stop);
    j["elapsed_ms"] = RoundedMs(a.elapsedMs);
    if (a.estimate) AddEstimateKeys(j, *a.estimate);
}

// For numbers that must keep their full precision: the help promises that output reads back to the
// same double. Rounded figures use FormatExactSignificant instead.
std::string Plain(double value) { return FormatExact(value); }

void PrintWork(std::ostream& out, const Answer& a) {
    // Sampling has no frontier width or states to show, so its method takes their place.
    if (a.engine == Engine::Sample) {
        out << "engine: sample (" << (a.estimate ? a.estimate->method : "") << ")\n";
    } else if (a.engine == Engine::Factoring) {
        const char* what = a.measure == Measure::AllTerminal ? "factoring steps: "
                           : a.measure == Measure::KTerminal ? "factoring calls: "
                                                              : "pairs computed: ";
        out << what << FactoringCount(a) << "\n";
        out << "engine: factoring\n";
    } else {
        out << "engine: " << NameOf(a.engine) << " (frontier width " << a.work.frontierWidth << ", peak states "
            << a.work.peakStates << ")\n";
    }
    out << "elapsed: " << Plain(RoundedMs(a.elapsedMs)) << " ms\n";
}

void PrintBounds(std::ostream& out, const Answer& a) {
    out << "lower bound: " << Plain(a.lower) << "\nupper bound: " << Plain(a.upper) << "\n";
}

// The estimate in words, never as the value: its interval, the draws, and
// the complement with its own digits.
void PrintEstimate(std::ostream& out, const std::string& name, const Answer& a) {
    // Needs a.estimate to be set; the callers test it first.
    const SampleEstimate& e = *a.estimate;
    // The half-width is cut to two significant digits, while the estimate beside it keeps its full
    // precision. The stop reason appears only when the draws ended early.
    out << name << ": estimate " << Plain(e.estimate) << " ± " << FormatExactSignificant(e.halfWidth, 2) << " ("
        << Plain(e.confidence * 100.0) << " % confidence, " << e.samples << " samples"
        << (a.stop != StopReason::Finished ? ", " + std::string(NameOf(a.stop)) : std::string()) << ")\n";
    out << "confidence interval: [" << Plain(e.low) << ", " << Plain(e.high) << "]\n";
    // The mean over pairs gets its own wording, because its complement is not the unreliability of
    // one event.
    const char* complement = a.measure == Measure::MeanPairwise ? "mean pair unreliability" : "unreliability";
    out << complement << " estimate: " << Plain(e.complement) << " (relative half-width "
        << (std::isfinite(e.relativeHalfWidth) ? FormatExactSignificant(e.relativeHalfWidth, 2) : std::string("unknown"))
        << ")\n";
    // Callers must not print the bounds again after this function, which is why Calc returns early
    // after calling it.
    out << "sound bounds (not narrowed by the estimate):\n";
    PrintBounds(out, a);
}

// The plan as JSON: {"engine", "reason", "measured", "refused", "then_sample", "candidates":
// [{"engine", "states", "bytes", "seconds", "fits"}]}, null where unknown.
Json PlanJson(const RunPlan& plan) {
    // Unknown and uncountable forecasts, NaN and infinity, both become null here; PrintPlan is
    // where the two are told apart.
    const auto number = [](double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); };
    // Started as an explicit array, so that a plan without candidates prints [] and not null.
    Json candidates = Json::array();
    for (const EngineCandidate& c : plan.candidates)
        candidates.push_back({{"engine", NameOf(c.engine)},
                              {"states", number(c.states)},
                              {"bytes", number(c.bytes)},
                              {"seconds", number(c.seconds)},
                              {"fits", c.fits}});
    // nlohmann reads a brace list of pairs that each start with a string as an object, so this
    // returns an object and not an array of arrays.
    return {{"engine", NameOf(plan.chosen)},
            {"reason", plan.reason},
            {"measured", plan.measured},
            {"refused", plan.refused},
            {"then_sample", plan.thenSample},
            {"candidates", candidates}};
}

std::string SecondsText(double seconds) {
    // Tested first: NaN would fail both comparisons below, and infinity would pass for a very long
    // time.
    if (!std::isfinite(seconds)) return "time unknown";
    if (seconds < 0.1) return "under 0.1 s";
    if (seconds >= 1e6) return FormatExactSignificant(seconds, 2) + " s";
    // One decimal below 10 seconds, whole seconds from there on: 3.14159 becomes round(31.4159) /
    // 10 = 3.1 s, and 47.6 becomes 48 s.
    return Plain(std::round(seconds * (seconds < 10 ? 10.0 : 1.0)) / (seconds < 10 ? 10.0 : 1.0)) + " s";
}

void PrintPlan(std::ostream& out, const RunPlan& plan) {
    // An engine asked for by name starts without the sweeps' forecast.
    const bool forecast = std::all_of(plan.candidates.begin(), plan.candidates.end(),
                                      [](const EngineCandidate& c) { return c.forecast; });
    // A measured plan is called that even when its candidates also carry forecasts. Otherwise a
    // single candidate without a forecast makes the whole plan "not forecast".
    out << "plan: " << NameOf(plan.chosen) << " (" << plan.reason << ")"
        << (plan.measured ? ", measured by its trial" : forecast ? ", forecast" : ", not forecast") << "\n";
    for (const EngineCandidate& c : plan.candidates) {
        out << "  " << NameOf(c.engine) << ": ";
        // For the factoring only the time is shown, without states or bytes.
        if (c.engine != Engine::Factoring) {
            // The states field carries three cases: a finite count, infinity for more than can be
            // counted, and NaN for no figure at all. For NaN the remaining branches look for the
            // reason, and the subset engine is asked first because its limit is on block size, not
            // on frontier width.
            if (std::isfinite(c.states)) out << CountText(c.states) << " states, " << BytesText(c.bytes) << ", ";
            else if (std::isinf(c.states)) out << "more states than can be counted, ";
            else if (c.engine == Engine::Subset) out << "blocks of too many nodes, ";
            else if (!c.forecast) out << "not forecast, ";
            else out << "frontier too wide, ";
        }
        out << SecondsText(c.seconds) << ", " << (c.fits ? "fits" : "does not fit") << "\n";
    }
}

// An exact run the plan refused before it started: exit status 3, with what it would need.
void RefuseIfPlanned(const std::string& command, const Answer& a) {
    // A refused run still comes back as an Answer, with the flag in its plan. Both callers test it
    // before they print, so standard output stays empty, with --json too.
    if (a.plan && a.plan->refused) throw Error(command + ": not started: " + a.plan->reason + " (--max-memory)");
}

void ApplyTimeLimit(Request& request, const Settings& s, const CLI::App& command) {
    // Goes by the option's count, so an explicit 0 is stored as a limit of zero seconds, while
    // without the option the request keeps its own default.
    if (command.count("--time-limit") != 0)
        request.timeLimit = std::chrono::seconds(ParseUInt16(s.timeLimit, "Time limit"));
}

// The measure in words, for the text answers.
std::string MeasureName(Measure measure, const std::string& terminals = {}) {
    // The terminals are shown as the user typed them; the other measures ignore that argument.
    switch (measure) {
    case Measure::AllTerminal: return "all-terminal reliability";
    case Measure::KTerminal: return "reliability of terminals " + terminals;
    case Measure::Residual: return "residual connectedness";
    case Measure::MeanPairwise:
    case Measure::EachPair: break;
    }
    return "mean pairwise connectivity";
}

int Calc(const Settings& s, const CLI::App& calc, Session& io) {
    // Asks for the link-list form too, so networks past the records can be answered by the engines
    // that take them.
    const LoadedNetwork net = LoadNetwork(s.network, io, true);
    Request request;
    SetNetwork(request, net);
    // The parser admits three names, so the last branch can only be pairs.
    request.measure = s.measure == "all" ? Measure::AllTerminal : s.measure == "residual" ? Measure::Residual
                                                                                           : Measure::MeanPairwise;
    SetNodeReliabilities(request, net, s.network);
    // Set for every calc request, which is why the JSON branch can dereference it. This field is
    // what makes the run a question to decide rather than a value to compute.
    request.threshold = ParseReal(s.threshold, "Threshold");
    ApplyTimeLimit(request, s, calc);
    ApplyComputeOptions(request, s.compute, Engine::Auto, io.frontend);
    const Answer a = RunRequest(request, s.compute, io);
    std::ostream& out = io.out;
    // Comes before either output branch, so that a refused run prints nothing but its error.
    RefuseIfPlanned("calc", a);

    if (s.json) {
        Json j;
        j["measure"] = s.measure;
        j["threshold"] = *request.threshold;
        j["decided"] = a.decided;
        // Null while undecided, so that false always means a proven "not reliable" and never an
        // open question.
        j["reliable"] = a.decided ? Json(a.reliable) : Json(nullptr);
        // Kept apart from "reliable" because it rests on sampling, not on bounds. The key appears
        // only when there is an estimate, and is null when the estimate settles nothing.
        if (a.estimate) j["estimate_verdict"] = a.estimateVerdict ? Json(*a.estimateVerdict) : Json(nullptr);
        PutValue(j, a);
        PutLabels(j, net);
        PutAnswer(j, a);
        // Both conditions are needed: the flag asks for the plan, but an answer may come without
        // one.
        if (s.explain && a.plan) j["plan"] = PlanJson(*a.plan);
        out << j.dump() << "\n";
        return ExitOf(a);
    }
    if (s.explain && a.plan) PrintPlan(out, *a.plan);
    if (a.decided) {
        out << (a.reliable ? "Сеть надёжна (the network is reliable)" : "Сеть ненадёжна (the network is not reliable)")
            << "\n";
        // The sound bounds decided; an estimate beside them is shown as one.
        if (a.estimate && !a.value) {
            // Returns from here because PrintEstimate has already printed the bounds, and the
            // common ending below would print them a second time.
            PrintEstimate(out, MeasureName(a.measure), a);
            PrintWork(out, a);
            return ExitOf(a);
        }
    } else if (a.estimate) {
        // A statistical verdict, given only when the whole interval lies on one side.
        if (a.estimateVerdict)
            out << (*a.estimateVerdict ? "by the estimate: the network is reliable"
                                       : "by the estimate: the network is not reliable")
                << " (the whole " << Plain(a.estimate->confidence * 100.0) << " % interval is on one side)\n";
        else
            out << "the estimate does not decide (its interval holds the threshold)\n";
        // Ends the same way as the decided case with an estimate, for the same reason: the bounds
        // are already part of this text.
        PrintEstimate(out, MeasureName(a.measure), a);
        PrintWork(out, a);
        return ExitOf(a);
    } else {
        // Chosen from the stop reason; only the three named reasons have words of their own.
        const char* why = a.stop == StopReason::TimeLimit     ? "time limit reached"
                          : a.stop == StopReason::Cancelled   ? "cancelled"
                          : a.stop == StopReason::MemoryBound ? "memory bound reached"
                                                              : "stopped";
        out << why << " undecided\n";
    }
    // Reached with a verdict that needs no estimate beside it, or without a verdict and without an
    // estimate. In both cases the bounds have not been printed yet.
    PrintBounds(out, a);
    PrintWork(out, a);
    return ExitOf(a);
}

int Reliability(const Settings& s, const CLI::App& reliability, Session& io) {
    const bool terminals = reliability.count("--terminals") != 0;
    // Each true counts as 1, so the sum is the number of measures asked for; 0 and 2 are both
    // refused. This comes before the network is read, so wrong use is reported ahead of a missing
    // file.
    if (s.all + s.pairs + s.residual + terminals != 1)
        throw UsageError("reliability: give exactly one of --all, --terminals LIST, --pairs, --residual");
    const LoadedNetwork net = LoadNetwork(s.network, io, true);
    Request request;
    SetNetwork(request, net);
    // The flags are tested in turn, and KTerminal is what remains when none of the three is set.
    // That is correct only because the count above has passed.
    request.measure = s.all        ? Measure::AllTerminal
                      : s.residual ? Measure::Residual
                      : s.pairs    ? (s.eachPair ? Measure::EachPair : Measure::MeanPairwise)
                                   : Measure::KTerminal;
    // Like SetTerminals, it reads the form of network chosen by SetNetwork and so must follow it.
    SetNodeReliabilities(request, net, s.network);
    if (terminals) SetTerminals(request, s.terminals);
    request.exact = s.exact;
    ApplyTimeLimit(request, s, reliability);
    ApplyComputeOptions(request, s.compute, Engine::Auto, io.frontend);
    const Answer a = RunRequest(request, s.compute, io);
    std::ostream& out = io.out;

    // A sweep that may answer with bounds answers with those it reached when
    // the memory bound stops it, as when the time limit does; only the exact
    // engines fail for memory.
    RefuseIfPlanned("reliability", a);
    // True when the bounded engine ran, or when the automatic choice ran something other than the
    // factoring for a measure other than each pair. An engine asked for by name, other than
    // bounded, counts as exact even if it has bounds to show.
    const bool bounding = a.engine == Engine::Bounded || (request.engine == Engine::Auto && a.measure != Measure::EachPair &&
                                                          a.engine != Engine::Factoring);
    if (a.stop == StopReason::MemoryBound && !bounding) {
        // A bound of 0 in the request means the default, which is looked up here so that the
        // message can name a number.
        const std::size_t bound = request.maxMemoryBytes != 0 ? request.maxMemoryBytes : DefaultMemoryBound();
        // The bounds go into the error text, since nothing is printed on standard output for this
        // case.
        throw Error("reliability: the exact value needs more than the memory bound of " + std::to_string(bound) +
                    " bytes (--max-memory); the bounds reached are " + Plain(a.lower) + " and " + Plain(a.upper));
    }
    if (s.json) {
        Json j;
        if (a.measure == Measure::KTerminal) j["terminals"] = TerminalsJson(request);
        PutValue(j, a);
        // With --exact the key is always there; null says that the run ended without a fraction.
        if (s.exact) j["exact"] = a.exactFraction ? Json(*a.exactFraction) : Json(nullptr);
        if (a.measure == Measure::EachPair) {
            Json pairs = Json::array(), exactPairs = Json::array();
            // The table is filled only when the run finished with a value. Otherwise both keys
            // below are written as null, so a partial table is never mistaken for a whole one.
            if (a.value)
                for (std::size_t k = 0; k < a.pairs.size(); ++k) {
                    const PairReliability& p = a.pairs[k];
                    pairs.push_back(Json::array({p.i, p.j, p.r}));
                    // The fractions run parallel to the pairs by index. The test covers a list
                    // that is shorter or, as without a request for fractions, may be empty.
                    if (k < a.exactPairs.size()) exactPairs.push_back(Json::array({p.i, p.j, a.exactPairs[k]}));
                }
            j["pairs"] = a.value ? pairs : Json(nullptr);
            if (s.exact) j["exact_pairs"] = a.value ? exactPairs : Json(nullptr);
        }
        PutLabels(j, net);
        PutAnswer(j, a);
        if (s.explain && a.plan) j["plan"] = PlanJson(*a.plan);
        out << j.dump() << "\n";
        return ExitOf(a);
    }
    if (s.explain && a.plan) PrintPlan(out, *a.plan);
    const std::string name = MeasureName(a.measure, s.terminals);
    // An exact value takes precedence over an estimate, and only without both are the stop reason
    // and the bounds printed.
    if (a.value) {
        out << name << ": " << Plain(*a.value);
        if (a.exactFraction) out << " (exactly " << *a.exactFraction << ")";
        out << "\n";
        // Prints nothing when the answer holds no pairs, so the measure need not be tested here.
        for (std::size_t k = 0; k < a.pairs.size(); ++k) {
            const PairReliability& p = a.pairs[k];
            out << p.i << " " << p.j << " " << Plain(p.r);
            if (k < a.exactPairs.size()) out << " (exactly " << a.exactPairs[k] << ")";
            out << "\n";
        }
    } else if (a.estimate) {
        PrintEstimate(out, name, a);
    } else {
        out << name << ": " << NameOf(a.stop) << " before the exact value\n";
        PrintBounds(out, a);
    }
    PrintWork(out, a);
    return ExitOf(a);
}

// ---- importance and curve ----

// The request of importance and curve: the network and the one measure chosen.
Request LinkRequest(const Settings& s, const CLI::App& command, const LoadedNetwork& net, const Frontend& frontend) {
    // Goes by the option's count, so that an empty list still counts as a choice of measure.
    const bool terminals = command.count("--terminals") != 0;
    if (s.all + s.pairs + s.residual + terminals != 1)
        throw UsageError(command.get_name() + ": give exactly one of --all, --terminals LIST, --pairs, --residual");
    Request request;
    // Importance and Curve load without asking for link lists, so the graph is always the form in
    // use. That is also why the terminals below are read straight into request.terminals and not
    // through SetTerminals.
    request.network = ValidGraph(net);
    // The order of the tests does not matter once the count above has ensured that one measure is
    // set.
    request.measure = s.all        ? Measure::AllTerminal
                      : s.pairs    ? Measure::MeanPairwise
                      : s.residual ? Measure::Residual
                                   : Measure::KTerminal;
    SetNodeReliabilities(request, net, s.network);
    if (terminals) request.terminals = ReadNumberList(s.terminals, "Terminals");
    ApplyTimeLimit(request, s, command);
    // Importance past the exact sweeps is estimated unless the sweep is asked for.
    ApplyComputeOptions(request, s.compute, command.get_name() == "importance" ? Engine::Auto : Engine::Frontier,
                        frontend);
    return request;
}

// A stop before the answer: Ctrl-C (exit status 130), or the memory bound or
// another reason (an error, exit status 3).
template <class PerLinkAnswer>
int Stopped(const std::string& command, const PerLinkAnswer& a, Session& io) {
    // A template because the answers of importance, curve and polynomial are different types that
    // share the fields stop and message. The text goes to the error stream and standard output
    // stays empty. Unlike ExitOf, this treats a time limit as an error, since these commands have
    // no bounds to give instead.
    std::ostream& err = io.err;
    err << io.Program() << ": " << command << ": " << NameOf(a.stop) << " before the answer";
    if (!a.message.empty()) err << ": " << a.message;
    err << "\n";
    return a.stop == StopReason::Cancelled ? ExitInterrupted : ExitError;
}

// The link numbers of the file's own form: the edge-list file's own order, or
// for a KAO/FO file the order of its conversion to the edge-list form, which
// is the order of the links of its graph.
std::vector<std::size_t> FileLinkOrder(const LoadedNetwork& net, const std::vector<LinkImportance>& links) {
    // Entry i of the result is the index in links of the file's link i + 1. It starts as the
    // identity, which is already right for everything but an edge-list file.
    std::vector<std::size_t> order(links.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (net.kind != KindEdgeList) return order;
    // The texts of the file are read again because they keep the order of the links, which the
    // graph does not.
    const massiv first = ReadNumberList(net.first, "First ends"), second = ReadNumberList(net.second, "Second ends");
    // Keyed by the two ends with the smaller first, which is how the lookup below builds its key,
    // so links must hold u below v. For a file with 3-1 and 1-2, and links sorted as 1-2 and 1-3,
    // the map gives 1-2 index 0 and 1-3 index 1, and the order becomes 1, 0.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> byEnds;
    for (std::size_t i = 0; i < links.size(); ++i) byEnds[{links[i].u, links[i].v}] = i;
    // A file may write a link with either end first, hence the min and max. A link of the file
    // that is not among the answer's links makes at() throw instead of giving a wrong number.
    for (std::size_t i = 0; i < first.size() && i < order.size(); ++i)
        order[i] = byEnds.at({std::min(first[i], second[i]), std::max(first[i], second[i])});
    return order;
}

int Importance(const Settings& s, const CLI::App& command, Session& io) {
    // Not loaded as a link list: the request needs the graph, and FileLinkOrder needs the two
    // texts.
    const LoadedNetwork net = LoadNetwork(s.network, io);
    Request request = LinkRequest(s, command, net, io.frontend);
    const ImportanceAnswer a = RunWatched(request, s.compute, io.err, ComputeImportance);
    // A run that stopped early but has an estimate goes on and is printed. Only one with neither
    // value nor estimate ends here.
    if (!a.value && !a.estimate) return Stopped("importance", a, io);
    const std::vector<std::size_t> order = FileLinkOrder(net, a.links);
    std::ostream& out = io.out;
    if (s.json) {
        Json j;
        j["measure"] = NameOf(a.measure);
        // The request's own list can be used directly, because LinkRequest fills this one and no
        // other.
        if (a.measure == Measure::KTerminal) j["terminals"] = request.terminals;
        j["value"] = a.value ? Json(*a.value) : Json(nullptr);
        j["engine"] = NameOf(a.engine);
        if (a.estimate) {
            AddEstimateKeys(j, *a.estimate);
            // Written only with an estimate, whose draws may have ended early.
            j["stop"] = NameOf(a.stop);
        }
        Json links = Json::array();
        // The links come in the file's order: i + 1 is the number the user knows, while order[i]
        // finds the entry in the answer.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const LinkImportance& l = a.links[order[i]];
            Json link = {{"link", i + 1}, {"ends", {l.u, l.v}}, {"p", l.p}, {"birnbaum", l.birnbaum},
                         {"improvement", l.improvement}};
            if (a.estimate) link["birnbaum_ci"] = Json::array({l.birnbaumLow, l.birnbaumHigh});
            links.push_back(std::move(link));
        }
        j["links"] = links;
        // The key is left out altogether when the answer lists no nodes.
        if (!a.nodes.empty()) {
            Json nodes = Json::array();
            for (const NodeImportance& x : a.nodes) {
                Json node = {{"node", x.node}, {"r", x.r}, {"birnbaum", x.birnbaum}, {"improvement", x.improvement}};
                if (a.estimate) node["birnbaum_ci"] = Json::array({x.birnbaumLow, x.birnbaumHigh});
                nodes.push_back(std::move(node));
            }
            j["nodes"] = nodes;
        }
        out << j.dump() << "\n";
        return ExitAnswered;
    }
    // Most important first; equal ones in link order.
    std::vector<std::size_t> rank(order.size());
    // The ranks are positions in the file's order, not indexes into a.links, so that the number
    // printed later is still i + 1 of the file.
    for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
    // Two steps of indexing: a rank gives a file position, and order turns that into an entry of
    // the answer. The stable sort is what keeps equal links in file order; std::sort would leave
    // them in no set order.
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t x, std::size_t y) {
        return a.links[order[x]].birnbaum > a.links[order[y]].birnbaum;
    });
    out << "measure: " << NameOf(a.measure) << "\n";
    if (!a.estimate) {
        // The value can be dereferenced: without an estimate, the test after the run has let
        // through only answers that have one.
        out << "value: " << Plain(*a.value) << "\n";
        out << "link\tends\tp\tbirnbaum\timprovement\n";
    } else {
        // Estimates, said as such: the measure's, and each link's interval.
        const SampleEstimate& e = *a.estimate;
        out << "value: estimate " << Plain(e.estimate) << " ± " << FormatExactSignificant(e.halfWidth, 2) << " ("
            << Plain(e.confidence * 100.0) << " % confidence, " << e.samples << " samples"
            << (a.stop != StopReason::Finished ? ", " + std::string(NameOf(a.stop)) : std::string()) << ")\n";
        out << "importance: estimates from the same draws, each with its " << Plain(e.confidence * 100.0)
            << " % interval\n";
        out << "link\tends\tp\tbirnbaum estimate\tinterval\timprovement estimate\n";
    }
    // An estimate is shown to the digits of its interval, not to the last
    // digit of the rounding behind it.
    const auto figure = [&](double x) { return a.estimate ? FormatExactSignificant(x, 5) : Plain(x); };
    for (const std::size_t i : rank) {
        const LinkImportance& l = a.links[order[i]];
        // The link's p is printed in full even beside estimates, because it is an input and not a
        // result of the draws.
        out << i + 1 << "\t" << l.u << "-" << l.v << "\t" << Plain(l.p) << "\t" << figure(l.birnbaum) << "\t";
        if (a.estimate)
            out << "[" << FormatExactSignificant(l.birnbaumLow, 5) << ", " << FormatExactSignificant(l.birnbaumHigh, 5)
                << "]\t";
        out << figure(l.improvement) << "\n";
    }
    if (!a.nodes.empty()) {
        // Sorted in a copy, since the answer is const.
        std::vector<NodeImportance> nodes = a.nodes;
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const NodeImportance& x, const NodeImportance& y) { return x.birnbaum > y.birnbaum; });
        out << (a.estimate ? "node\tname\tr\tbirnbaum estimate\tinterval\timprovement estimate\n"
                           : "node\tname\tr\tbirnbaum\timprovement\n");
        for (const NodeImportance& x : nodes) {
            // Nodes count from 1 and labels from 0, hence the - 1. The size test also covers a
            // network without labels, where the node's number stands in for its name.
            out << x.node << "\t" << (x.node <= net.labels.size() ? net.labels[x.node - 1] : std::to_string(x.node))
                << "\t" << Plain(x.r) << "\t" << figure(x.birnbaum) << "\t";
            if (a.estimate)
                out << "[" << FormatExactSignificant(x.birnbaumLow, 5) << ", " << FormatExactSignificant(x.birnbaumHigh, 5)
                    << "]\t";
            out << figure(x.improvement) << "\n";
        }
    }
    return ExitAnswered;
}

int Curve(const Settings& s, const CLI::App& command, Session& io) {
    const LoadedNetwork net = LoadNetwork(s.network, io);
    Request request = LinkRequest(s, command, net, io.frontend);
    // ParseUInt16 sets the upper limit of 65535. The lower limit needs its own test, because both
    // ends, 0 and 1, have to be among the values.
    const std::uint16_t count = ParseUInt16(s.points, "Points");
    if (count < 2) throw UsageError("curve: --points needs at least 2 values of p");
    // The presence of a threshold means that --reach was given; the check after the run and the
    // output both depend on that.
    if (command.count("--reach") != 0) request.threshold = ParseReal(s.reach, "Threshold");
    // Tells the computation which links keep the reliability given for them instead of following
    // p. The graph alone cannot show this, since it holds a reliability for each link.
    request.ownReliability = net.ownReliability;
    request.parallel = net.parallel;
    const std::vector<double> ps = EvenlySpaced(count);
    // The lambda brings in the list of p, because RunWatched passes nothing but the request. The
    // list lives in this function, so the reference is good for the whole run.
    const CurveAnswer a = RunWatched(request, s.compute, io.err, [&](const Request& r) { return ComputeCurve(r, ps); });
    // With --reach both halves are needed: a curve whose threshold search did not finish is
    // reported as stopped, and its points are not printed.
    if (a.points.empty() || (request.threshold && !a.reach)) return Stopped("curve", a, io);
    // The empty text is never shown, because both outputs use the outcome only when there is a
    // reach.
    const char* outcome = !a.reach                               ? ""
                          : *a.reach == ReachKind::Reached       ? "reached"
                          : *a.reach == ReachKind::OnlyAtOne     ? "only-at-one"
                                                                 : "unreachable";
    std::ostream& out = io.out;
    if (s.json) {
        Json j;
        j["measure"] = NameOf(a.measure);
        if (a.measure == Measure::KTerminal) j["terminals"] = request.terminals;
        Json points = Json::array();
        // Two numbers in braces become a JSON array, so each point is a pair [p, M].
        for (const CurvePoint& point : a.points) points.push_back({point.p, point.value});
        j["points"] = points;
        if (a.reach)
            j["reach"] = {{"threshold", *request.threshold},
                          {"p", *a.reach == ReachKind::Unreachable ? Json(nullptr) : Json(a.reachP)},
                          {"outcome", outcome}};
        j["engine"] = NameOf(a.engine);
        // The answer carries a polynomial only when its values were made exact with it, so the
        // test for an empty one decides both this key and the last line of the text.
        j["from_polynomial"] = !a.polynomial.empty();
        out << j.dump() << "\n";
        return ExitAnswered;
    }
    out << "measure: " << NameOf(a.measure) << "\np\tvalue\n";
    for (const CurvePoint& point : a.points) out << Plain(point.p) << "\t" << Plain(point.value) << "\n";
    if (a.reach) {
        const std::string t = Plain(*request.threshold);
        // Only a threshold reached below certainty has a p worth printing; the other two outcomes
        // are put in words.
        if (*a.reach == ReachKind::Reached) out << "reach " << t << ": p = " << Plain(a.reachP) << "\n";
        else if (*a.reach == ReachKind::OnlyAtOne) out << "reach " << t << ": only at p = 1 (perfect links)\n";
        else out << "reach " << t << ": unreachable, even at p = 1\n";
    }
    out << "engine: " << NameOf(a.engine)
        << (a.polynomial.empty() ? " (the exact sweep, in doubles)\n"
                                 : " (exact: the reliability polynomial, each value rounded once)\n");
    return ExitAnswered;
}

int Polynomial(const Settings& s, const CLI::App& command, Session& io) {
    const bool terminals = command.count("--terminals") != 0;
    // Only two measures exist here, so the sum must be 1, as in Reliability.
    if (s.all + terminals != 1) throw UsageError("polynomial: give exactly one of --all, --terminals LIST");
    // The polynomial counts sets of links: reliabilities do not matter.
    NetworkOptions options = s.network;
    // Changes a copy, because the settings are const.
    options.rel = "0.5";
    const LoadedNetwork net = LoadNetwork(options, io, true);
    Request request;
    // May store a link list, so the terminals have to go through SetTerminals below rather than
    // directly into one list.
    SetNetwork(request, net);
    request.measure = s.all ? Measure::AllTerminal : Measure::KTerminal;
    if (terminals) SetTerminals(request, s.terminals);
    ApplyTimeLimit(request, s, command);
    ApplyComputeOptions(request, s.compute, Engine::Frontier, io.frontend);
    // Calls the polynomial function of the frontend, with --count passed on so that the cheaper
    // computation is used and not merely a shorter output.
    const PolynomialAnswer a =
        RunWatched(request, s.compute, io.err, [&](const Request& r) { return io.frontend.polynomial(r, s.count, s.primes == "2" ? 1 : 0); });
    // There is no partial answer to a polynomial, so every stop but a finished run ends here.
    if (a.stop != StopReason::Finished) return Stopped("polynomial", a, io);
    // The answer has a list for each form; this only picks which one to show.
    const std::vector<std::string>& coefficients = s.form == "powers" ? a.powers : a.coefficients;
    std::ostream& out = io.out;
    if (s.json) {
        Json j;
        j["measure"] = NameOf(a.measure);
        if (a.measure == Measure::KTerminal) j["terminals"] = TerminalsJson(request);
        j["links"] = a.links;
        j["form"] = s.form;
        // Left out with --count, when the coefficients are not computed, so that an empty array is
        // not read as a result.
        if (!s.count) j["coefficients"] = coefficients;
        j["count"] = a.count;
        j["frontier_width"] = a.work.frontierWidth;
        j["links_swept"] = a.work.linksSwept;
        j["peak_states"] = a.work.peakStates;
        j["peak_bytes"] = a.work.peakBytes;
        j["stop"] = NameOf(a.stop);
        j["elapsed_ms"] = RoundedMs(a.elapsedMs);
        out << j.dump() << "\n";
        return ExitAnswered;
    }
    const std::string what = a.measure == Measure::AllTerminal ? "all nodes" : "terminals " + s.terminals;
    if (!s.count) {
        out << (s.form == "powers" ? "R(p) = sum c_k p^k" : "R(p) = sum N_i p^i (1 - p)^(m - i)") << ", " << what
            << ", m = " << a.links << "\n";
        out << (s.form == "powers" ? "k\tc_k\n" : "i\tN_i\n");
        // The row number carries meaning: it is the i of N_i, a number of links, or the k of c_k,
        // a power of p.
        for (std::size_t i = 0; i < coefficients.size(); ++i) out << i << "\t" << coefficients[i] << "\n";
    }
    out << "count: " << a.count << " sets of links join " << what << "\n";
    out << "engine: frontier (frontier width " << a.work.frontierWidth << ", peak states " << a.work.peakStates
        << ")\nelapsed: " << Plain(RoundedMs(a.elapsedMs)) << " ms\n";
    return ExitAnswered;
}

// Looks among the commands still registered, so a command that Describe has removed for this
// frontend is unknown here too.
bool IsCommand(CLI::App& app, const std::string& name) {
    return !app.get_subcommands([&name](const CLI::App* command) { return command->get_name() == name; }).empty();
}

// The command named on a command line that failed to parse, for the message.
std::string CommandPrefix(const CLI::App& app) {
    // Without a filter, get_subcommands returns the commands met while parsing, not the registered
    // ones. It is empty when parsing failed before it reached a command, and the message then has
    // no prefix.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? std::string() : chosen.front()->get_name() + ": ";
}

// The command's exit status; every reason to stop is reported on err.
int RunCommand(int argc, const char* const* argv, Session& io) {
    // Declared before the app, whose options refer to its fields, so that it is destroyed after
    // it.
    Settings s;
    CLI::App app;
    Describe(app, s, io.frontend);
    // Read by hand because some first words are handled without the parser. A missing argument and
    // an empty one look alike from here on.
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command.empty()) throw UsageError("no command given; try " + io.Program() + " --help");
        // Recognised only as the first argument, since the parser is given no such option.
        if (command == "--version") {
            io.out << io.Program() << " " << Version << "\n";
            return ExitAnswered;
        }
        if (command == "help") {
            // The mode All prints the help of each subcommand in full, not just the list of them.
            io.out << app.help("", CLI::AppFormatMode::All);
            return ExitAnswered;
        }
        // Checked ahead of the parser to give a clear message for a mistyped name. Words that
        // start with a dash are left to the parser, which knows --help. The call to front() needs
        // a non-empty text, which the first test has ensured.
        if (command.front() != '-' && !IsCommand(app, command))
            throw UsageError("unknown command " + Quoted(command) + "; try " + io.Program() + " --help");
        try {
            // Asking for help is reported by CLI11 as an exception derived from ParseError, so its
            // handler must stand before the general one, or --help would end as a usage error.
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            // No command parsed means that help was asked for the program as a whole. Otherwise
            // CLI11 hands the request on to the parsed subcommand, which prints its own help.
            const bool whole = app.get_subcommands().empty();
            io.out << app.help("", whole ? CLI::AppFormatMode::All : CLI::AppFormatMode::Normal);
            return ExitAnswered;
        } catch (const CLI::ParseError& e) {
            throw UsageError(CommandPrefix(app) + e.what());
        }
        // A successful parse has exactly one subcommand, as required in Describe, so front() has
        // something to return.
        const CLI::App& chosen = *app.get_subcommands().front();
        const std::string& name = chosen.get_name();
        // The names must match those in Describe. Whatever is not listed falls through to
        // Reliability, so a new command needs its line before that last return.
        if (name == "check") return Check(s, io);
        if (name == "convert") return Convert(s, io);
        if (name == "generate") return Generate(s, chosen, io);
        if (name == "calc") return Calc(s, chosen, io);
        if (name == "importance") return Importance(s, chosen, io);
        if (name == "curve") return Curve(s, chosen, io);
        if (name == "polynomial") return Polynomial(s, chosen, io);
        return Reliability(s, chosen, io);
    } catch (const UsageError& e) {
        // The specific handlers come first because the first one that matches is used; after
        // std::exception they would never be reached and the exit statuses would merge into one.
        io.err << io.Program() << ": " << e.what() << "\n";
        return ExitUsage;
    } catch (const InvalidNetwork& e) {
        io.err << io.Program() << ": invalid network: " << e.what() << "\n";
        return ExitInvalidNetwork;
    } catch (const std::bad_alloc&) {
        // Reported with a fixed text, since what() of this exception says little to a user.
        io.err << io.Program() << ": out of memory\n";
        return ExitError;
    } catch (const std::exception& e) {
        io.err << io.Program() << ": " << e.what() << "\n";
        return ExitError;
    }
}

}  // namespace

// The temporary Frontend lives until the call has returned, so the reference held by the Session
// stays good for the whole run.
int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    return Run(argc, argv, in, out, err, Frontend{});
}

// Runs the command, then judges the output stream as well: buffered text may fail only when it is
// flushed. A failure there replaces whatever status the command returned.
int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        const Frontend& program) {
    Session io{in, out, err, program};
    const int status = RunCommand(argc, argv, io);
    // An answer that did not reach its reader is no answer: a full disk or a
    // closed standard output fails the command.
    out.flush();
    if (!out) {
        err << io.Program() << ": writing to standard output failed\n";
        return ExitError;
    }
    return status;
}

}  // namespace attainex::cli
