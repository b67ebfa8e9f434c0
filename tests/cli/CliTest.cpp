// Drives the built attainex-cli as a script would: arguments, standard input,
// standard output, standard error and the exit status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/Version.h"
#include "model/GraphWork.h"
#include "reliability/Engine.h"
#include "support/BruteForce.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Result = attainex::test::ProgramResult;
using attainex::test::Slurp;

// Runs the built attainex-cli through a shell, once or more in each test, and compares the exit
// status, standard output and standard error with what is expected. Input files go into the
// fixture's scratch folder through File, or the text is piped in through Run's second argument.
// Expected values come from three sources: small networks worked by hand, another engine or
// command of the same tool, and the attainex library called in this process. The JSON helpers
// further down turn an answer into values to compare, and Background covers the runs that have to
// be interrupted while they work.
class Cli : public attainex::test::ScratchFolderTest {
protected:
    // args are passed through the shell, so tests quote what needs quoting.
    Result Run(const std::string& args, const std::string& input = "") const {
        // The single quotes keep a tool path with spaces in one piece. The arguments are appended
        // bare, so a test has to quote a semicolon, an empty argument or a path itself: without
        // quotes the shell would end the command at the first ';' of an --edge-rel list.
        return RunCommand(std::string("'") + ATTAINEX_CLI_PATH + "' " + args, input);
    }
};

const std::string DefaultKAOFO = "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
// The same network as two lists of link ends, read column by column: 1-4, 1-5, 2-4, 3-4 and 4-5.
// Here both lists have 5 entries, one for each edge, where the other form has 6 offsets and 10
// neighbours.
const std::string DefaultEdges = "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n";

// The numbers in an --edge-rel list mean arcs in one form and edges in the other, and the cases
// pin this down. '1,0,5;' is refused for the arc form, because arc 5 is the reverse of arc 1 and
// keeps 0,9, while the edge form accepts the same list.
TEST_F(Cli, CheckInBothFormsAndFromStandardInput) {
    struct Case {
        std::string args;
        std::string input;
        int status;
        std::string out;
    };
    const std::string kaofo = File("kaofo.txt", DefaultKAOFO);
    const std::string edges = File("edges.txt", DefaultEdges);
    // An entry is a number, a comma and a reliability that may use a decimal comma, so '1,0,5;'
    // gives item 1 the value 0.5, just as '1,0.5;' does. The last case shows that an invalid
    // network still reports its node and edge counts, with status 1.
    const Case cases[] = {
        {"check " + kaofo + " --json", "", 0, "{\"valid\":true,\"nodes\":5,\"edges\":5}\n"},
        {"check " + edges + " --json", "", 0, "{\"valid\":true,\"nodes\":5,\"edges\":5}\n"},
        {"check - --json", DefaultKAOFO, 0, "{\"valid\":true,\"nodes\":5,\"edges\":5}\n"},
        {"check " + kaofo + " --edge-rel '1,0,5;'", "", 1,
         "invalid: the network information is not consistent: arc 1 (node 1 to node 4) has the reliability 0,5, but "
         "its reverse arc 5 (node 4 to node 1) has 0,9; both arcs of an edge need the same value\n"},
        {"check " + kaofo + " --edge-rel '1,0,5;5,0,5;12,0,5;'", "", 1,
         "invalid: the network information is not consistent: Per-edge reliability list, pair 3: 12 is not an arc (the "
         "arcs are numbered 1 to 10)\n"},
        {"check " + kaofo + " --edge-rel '1,0.5;5,0.5;'", "", 0, "valid: 5 nodes, 5 edges\n"},
        {"check " + edges + " --edge-rel '1,0,5;'", "", 0, "valid: 5 nodes, 5 edges\n"},
        {"check " + kaofo + " --rel 1.5 --json", "", 1, "{\"valid\":false,\"nodes\":5,\"edges\":5}\n"},
    };
    for (const Case& c : cases) {
        // The cases share the checks below, so a failure would show the same source line for each
        // of them; the trace adds the arguments that failed.
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the tool's
        // own message is printed with it.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// The default network: bridges 2-4 and 3-4 and the triangle 1-4-5, every
// link 0.9: R = 0.9^2 (0.9^3 + 3 0.9^2 0.1) = 19683/25000, and its
// polynomial 3 x^4 + x^5 in counts of link sets.
TEST_F(Cli, ExactFractionAndPolynomial) {
    const std::string edges = File("edges.txt", DefaultEdges);
    Result r = Run("reliability " + edges + " --all --exact --json");
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = Json::parse(r.out);
    // The bridges give 0.81 and the triangle 0.729 + 0.243 = 0.972, so the product is 0.78732,
    // which reduces to 19683/25000.
    EXPECT_EQ(j["exact"], "19683/25000");
    // Compared without a tolerance: the printed value has to read back as the double nearest to
    // 0.78732, not merely as one close to it.
    EXPECT_EQ(j["all_terminal"], 0.78732);
    r = Run("reliability " + edges + " --all --exact");
    EXPECT_NE(r.out.find("all-terminal reliability: 0.78732 (exactly 19683/25000)"), std::string::npos) << r.out;
    r = Run("polynomial " + edges + " --all --json");
    ASSERT_EQ(r.status, 0) << r.err;
    j = Json::parse(r.out);
    // Entry k counts the sets of k working links that connect the nodes. With 4 links, both
    // bridges and two of the three triangle links must work, which makes 3 sets; with 5 there is
    // one. The entries are JSON strings, so the expected ones are quoted too.
    EXPECT_EQ(j["coefficients"], Json::parse(R"(["0","0","0","0","3","1"])"));
    // The sum of the coefficients, 3 + 1: the number of link sets that connect the nodes, out of
    // the 32 sets of five links.
    EXPECT_EQ(j["count"], "4");
    j = Json::parse(Run("polynomial " + edges + " --terminals 1,5 --form powers --json").out);
    // In the powers form, entry k is the factor of p^k and may be negative. Nodes 1 and 5 are
    // joined by their own link (p) or through node 4 (p^2); both ways work together with p^3,
    // which is subtracted once.
    EXPECT_EQ(j["coefficients"], Json::parse(R"(["0","1","1","-1","0","0"])")) << "p + p^2 - p^3";
    // Nine characters take in the space after the number, so a count such as 40 would not pass for
    // 4.
    EXPECT_EQ(Run("polynomial " + edges + " --all --count").out.substr(0, 9), "count: 4 ");
    EXPECT_EQ(Run("polynomial " + edges + " --all --count --primes 2").out.substr(0, 9), "count: 4 ");
    EXPECT_EQ(Run("polynomial " + edges + " --all --primes 3").status, 2);
    // Every pair: two nodes of the triangle 0.9 + 0.1 0.81 = 981/1000, the
    // two ends of bridges 2-4-3 0.81.
    j = Json::parse(Run("reliability " + edges + " --pairs --each-pair --exact --json").out);
    // Five nodes make 5 * 4 / 2 = 10 pairs, listed 1-2, 1-3, 1-4, 1-5, 2-3 and so on; this is why
    // index 2 below is the pair 1-4 and index 4 the pair 2-3. The size is asserted first because
    // the indexing relies on it.
    ASSERT_EQ(j["exact_pairs"].size(), 10u);
    EXPECT_EQ(j["exact_pairs"][2], Json::parse(R"([1,4,"981/1000"])"));
    EXPECT_EQ(j["exact_pairs"][4], Json::parse(R"([2,3,"81/100"])"));
    EXPECT_EQ(j["pairs"][4], Json::parse("[2,3,0.81]")) << "the nearest double";
}

// Going there and back gives the same network but not the same bytes, so the second result is
// compared with its own text and not with DefaultKAOFO.
TEST_F(Cli, ConvertThereAndBack) {
    const Result toEdges = Run("convert -", DefaultKAOFO);
    ASSERT_EQ(toEdges.status, 0) << toEdges.err;
    EXPECT_EQ(toEdges.out, DefaultEdges);
    const Result back = Run("convert -", toEdges.out);
    // Node 4's neighbours come out as 5,1,2,3 instead of 1,2,3,5: the link that names node 4 in
    // the first list comes before those that name it in the second. The offsets stay as they were.
    EXPECT_EQ(back.out, "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,5,1,2,3,1,4\r\n");
}

// The seed is given once as a separate argument and once after an equals sign; equal output shows
// that both spellings are read alike as well as that the seed fixes the network.
TEST_F(Cli, GenerateIsReproducibleWithASeed) {
    const Result a = Run("generate 20 30 --seed 5");
    const Result b = Run("generate 20 30 --seed=5");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // The generated text goes straight back in as standard input, which proves that it is a
    // network file the tool accepts and that it has the 20 nodes and 30 edges asked for.
    const Result check = Run("check - --json", a.out);
    EXPECT_EQ(check.out, "{\"valid\":true,\"nodes\":20,\"edges\":30}\n");
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    // In order: no command, an unknown one, a missing file argument, one too many, an unknown
    // option, an option without its value, too few numbers, an option of another command, and an
    // option given twice. The input is a good network, so the arguments alone cause the failure.
    for (const std::string args : {"", "bogus", "check", "check a b", "check - --nope", "check - --rel",
                                   "generate 5", "convert - --json", "check - --rel 1 --rel 2"}) {
        SCOPED_TRACE(args);
        const Result r = Run(args, DefaultKAOFO);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // This check has to stand beside the next one. On an empty message find returns npos, and
        // size() - 1 wraps round to the same value, so the one-line check alone would pass.
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

// Status 3 is for a command line that is well formed but whose file, value or data cannot be used.
// Each case also names a piece of the message, so that an error raised for some other reason does
// not pass.
TEST_F(Cli, OtherErrorsExitWithThreeAndSayWhere) {
    struct Case {
        std::string args;
        std::string input;
        std::string says;
    };
    // The texts looked for are the parts a user needs to find the mistake: the file, the quoted
    // value, or the line and entry. The limit of 10 edges follows from 5 nodes, 5 * 4 / 2. In the
    // case that expects "neither", the lists have lengths that fit neither form.
    const Case cases[] = {
        {"check " + (dir_ / "missing.txt").string(), "", "missing.txt"},
        {"check - --rel abc", DefaultKAOFO, "\"abc\""},
        {"check - --edge-rel '1,x;'", DefaultKAOFO, "\"x\""},
        {"check -", "5\r\n5\r\n0,2,3,4,8,10,\r\n4\r\n", "neither"},
        {"check -", "", "line 1"},
        // Damaged network files get the network file's messages, not an edge list's.
        {"check -", "x\r\n5\r\n1,1\r\n2,3\r\n", "Node count (line 1 of standard input)"},
        {"check -", "5\nabc\n1,1,2,3,4\n4,5,4,4,5\n", "Edge count (line 2 of standard input)"},
        {"check -", "5\r\n5\r\n0,2,x,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", "entry 3"},
        {"generate 70000 5", "", "65535"},
        {"generate 5 20 --seed 1", "", "at most 10 edges"},
        {"generate 5 5 --seed -1", "", "Seed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(Cli, HelpDocumentsEveryCommand) {
    const Result r = Run("--help");
    EXPECT_EQ(r.status, 0);
    // The words are searched for one by one, so the help text may be laid out freely. A command or
    // option that is not in this list is not covered by the test.
    for (const char* word : {"check", "convert", "generate", "--rel", "--edge-rel", "--json", "--seed", "Exit status",
                             "--version"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // The number comes from the same constant that the window program prints, so a new version
    // needs no change here; the name before it is the tool's own.
    const Result version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "attainex-cli " + std::string(attainex::Version) + "\n");
}

}  // namespace

namespace {

// Every --json output must parse; a failure to parse fails the test that ran it.
Json Parsed(const std::string& out) {
    // With exceptions turned off, broken text gives a discarded value instead of a throw. The test
    // then records a failure that shows the text and goes on; a discarded value is not an object,
    // so the two helpers below fall back to their missing-key results.
    const Json j = Json::parse(out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << out;
    return j;
}

// The value of a numeric key, -1 when missing or null.
double JsonNumber(const std::string& out, const std::string& key) {
    const Json j = Parsed(out);
    // The -1 lies below any reliability, count or time, so a comparison with an expected value
    // fails when the key is missing or null, and no exception ends the test.
    return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<double>() : -1.0;
}

// The JSON text of a key's value ("true", "null", "\"frontier\"").
std::string JsonValue(const std::string& out, const std::string& key) {
    const Json j = Parsed(out);
    // The value is returned as JSON text, so strings keep their quotes and have to be expected as
    // "\"frontier\"". The fallback has no quotes and is not JSON, so it cannot be mistaken for a
    // real value.
    return j.is_object() && j.contains(key) ? j[key].dump() : "<missing>";
}

TEST_F(Cli, CalcAnswersBothMeasures) {
    struct Case {
        std::string args;
        std::string decided, reliable;
        double lower, upper;
    };
    // The pairwise test stops once its bounds settle the threshold. After six pairs, 1-2 to 2-4,
    // the values add up to 5.4378; the four pairs left may add 0 to 4, so the mean lies in
    // [0.54378, 0.94378]. For 0,5 five pairs give only 0.45378 as the lower bound, and for 0,95
    // they still leave 0.95378 as the upper one, so the sixth pair decides both.
    const Case cases[] = {
        {"--measure all --threshold 0,5", "true", "true", 0.78732, 0.78732},
        {"--measure all --threshold 0.8", "true", "false", 0.78732, 0.78732},
        {"--measure all --threshold 0,5 --time-limit 0", "false", "null", 0.0, 1.0},
        {"--measure all --threshold 0,5 --time-limit 60", "true", "true", 0.78732, 0.78732},
        {"--measure pairs --threshold 0,5", "true", "true", 0.54378, 0.94378},
        {"--measure pairs --threshold 0,95", "true", "false", 0.54378, 0.94378},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run("calc - --json --engine factoring " + c.args, DefaultKAOFO);
        ASSERT_EQ(r.status, 0) << r.err;
        // Decided and reliable are separate: a threshold of 0.8 is decided with the answer false,
        // while a time limit of 0 leaves the bounds at 0 and 1, decided false and reliable null.
        // Both are answers, with status 0.
        EXPECT_EQ(JsonValue(r.out, "decided"), c.decided);
        EXPECT_EQ(JsonValue(r.out, "reliable"), c.reliable);
        EXPECT_NEAR(JsonNumber(r.out, "lower"), c.lower, 1e-12);
        EXPECT_NEAR(JsonNumber(r.out, "upper"), c.upper, 1e-12);
        EXPECT_GE(JsonNumber(r.out, "elapsed_ms"), 0.0);
        // The work counter has a different name for each measure, so the key is picked by looking
        // for "pairs" in the arguments.
        EXPECT_TRUE(Parsed(r.out).contains(c.args.find("pairs") != std::string::npos ? "pairs_computed" : "steps"));
    }
    const Result text = Run("calc - --measure all --threshold 0,5 --engine factoring", DefaultEdges);
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // answer opens with the verdict.
    EXPECT_EQ(text.out.rfind("Сеть надёжна", 0), 0u) << text.out;
}

TEST_F(Cli, CalcRefusals) {
    struct Case {
        std::string args;
        std::string input;
        int status;
    };
    // The three statuses side by side: 2 when an option is missing or is not one of the known
    // words, 3 when a value cannot be read or is out of range, and 1 when the values are readable
    // but the network they make is invalid, as with a link reliability of 2. Time limits are whole
    // seconds up to 65535, so both 65536 and 1,5 are refused.
    const Case cases[] = {
        {"calc - --threshold 0,5", DefaultKAOFO, 2},
        {"calc - --measure all", DefaultKAOFO, 2},
        {"calc - --measure some --threshold 0,5", DefaultKAOFO, 2},
        {"calc - --measure all --threshold x", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --time-limit 65536", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --time-limit 1,5", DefaultKAOFO, 3},
        {"calc - --measure pairs --threshold 0,5 --time-limit abc", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --max-memory 0", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --rel 2", DefaultKAOFO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args, c.input).status, c.status);
    }
}

// No value is written down here: two engines that work in different ways have to agree on a
// generated network, and so does the run in which the tool chooses for itself. The fixed seed
// keeps the network the same from run to run.
TEST_F(Cli, ReliabilityEnginesAgree) {
    const Result net = Run("generate 14 24 --seed 11");
    ASSERT_EQ(net.status, 0);
    const std::string file = File("net.txt", net.out);
    for (const std::string measure : {"--all", "--terminals 1,7,14", "--pairs"}) {
        SCOPED_TRACE(measure);
        const Result f = Run("reliability " + file + " " + measure + " --engine factoring --rel 0,8 --json");
        const Result s = Run("reliability " + file + " " + measure + " --engine frontier --rel 0,8 --json");
        const Result a = Run("reliability " + file + " " + measure + " --rel 0,8 --json");
        ASSERT_EQ(f.status, 0) << f.err;
        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(a.status, 0) << a.err;
        // The key that holds the value depends on the measure; several tests below make the same
        // choice.
        const std::string key = measure == "--all" ? "all_terminal" : measure == "--pairs" ? "mean_pairwise" : "reliability";
        EXPECT_NEAR(JsonNumber(f.out, key), JsonNumber(s.out, key), 1e-12);
        EXPECT_NEAR(JsonNumber(a.out, key), JsonNumber(s.out, key), 1e-12);
        EXPECT_EQ(JsonValue(f.out, "engine"), "\"factoring\"");
        // The width belongs to the sweep, so the factoring prints null rather than leaving the key
        // out; JsonValue would give "<missing>" in that case.
        EXPECT_EQ(JsonValue(f.out, "frontier_width"), "null");
        EXPECT_EQ(JsonValue(s.out, "engine"), "\"frontier\"");
        EXPECT_GT(JsonNumber(s.out, "frontier_width"), 0.0);
    }
}

TEST_F(Cli, ReliabilityWorkedValues) {
    struct Case {
        std::string args;
        std::string key;
        double value;
    };
    // Nodes 1 and 5 are joined with 0.9 + 0.1 * 0.81 = 0.981. Terminals 2, 3 and 5 need both
    // bridges and the join from 4 to 5, 0.81 * 0.981 = 0.79461. The ten pairs add up to 9.0846,
    // which gives the mean 0.90846.
    const Case cases[] = {
        {"--all", "all_terminal", 0.78732},
        {"--terminals 2,3,5", "reliability", 0.79461},
        {"--terminals 1,5 --engine factoring", "reliability", 0.981},
        {"--pairs", "mean_pairwise", 0.90846},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run("reliability - --json " + c.args, DefaultKAOFO);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(JsonNumber(r.out, c.key), c.value, 1e-12);
    }
    const Json mean = Parsed(Run("reliability - --pairs --json", DefaultKAOFO).out);
    EXPECT_FALSE(mean.contains("pairs")) << "the mean alone unless --each-pair";
    const Json pairs = Parsed(Run("reliability - --pairs --each-pair --json", DefaultKAOFO).out);
    ASSERT_EQ(pairs["pairs"].size(), 10u);
    EXPECT_EQ(pairs["pairs"][0][0], 1);
    EXPECT_EQ(pairs["pairs"][0][1], 2);
    // Pair 1-2 needs the bridge 2-4 and the join from 1 to 4 within the triangle: 0.9 * 0.981 =
    // 0.8829.
    EXPECT_NEAR(pairs["pairs"][0][2].get<double>(), 0.8829, 1e-12);
    const Json terminals = Parsed(Run("reliability - --terminals 2,3,5 --json", DefaultKAOFO).out);
    EXPECT_EQ(terminals["terminals"], Json({2, 3, 5}));
}

TEST_F(Cli, ReliabilityRefusals) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // The measure must be given exactly once, so none and two are both usage errors. A terminal
    // that is not in the network, an empty terminal list and an unreadable memory size are bad
    // values with status 3. The quotes in --terminals '' make the shell pass an empty argument
    // instead of none.
    const Case cases[] = {
        {"reliability -", 2, "exactly one"},
        {"reliability - --all --pairs", 2, "exactly one"},
        {"reliability - --all --engine magic", 2, "--engine"},
        {"reliability - --terminals 1,9", 3, "node 9"},
        {"reliability - --terminals ''", 3, "empty"},
        {"reliability - --all --engine frontier --max-memory lots", 3, "Memory bound"},
        {"reliability - --all --rel 7", 1, "invalid network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, DefaultKAOFO);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A path of 70,000 nodes, past the records: a pair d links apart is joined
// with p^d, all nodes with p^(n-1); the factoring refuses it.
TEST_F(Cli, NetworksPastTheRecordsTakeTheSweeps) {
    // 70,000 is above 65535, the limit that the refusals at the end of this test name. A path is
    // used because its exact values have a closed form at any length.
    const int n = 70000;
    const double p = 0.99999;
    std::string text;
    for (int i = 1; i < n; ++i) text += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    const std::string file = File("path.txt", text);
    double sum = 0.0, power = 1.0;
    // A path of n nodes has n - d pairs that lie d links apart, and each is joined with p^d. The
    // power is carried along from one distance to the next.
    for (int d = 1; d < n; ++d) {
        power *= p;
        sum += (n - d) * power;
    }
    // The factor 0.5 comes first so that the product is formed in doubles: n * (n - 1) is about
    // 4.9 billion and would overflow an int.
    const double pairs = sum / (0.5 * n * (n - 1.0));

    const Result check = Run("check " + file + " --json");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "{\"valid\":true,\"nodes\":70000,\"edges\":69999}\n");
    struct Case {
        std::string args;
        const char* key;
        double value;
    };
    // Nodes 3 and 69000 have 68997 links between them, hence that exponent; joining all nodes
    // takes all 69999 links.
    const Case cases[] = {
        {"--pairs", "mean_pairwise", pairs},
        {"--pairs --engine bounded", "mean_pairwise", pairs},
        {"--all", "all_terminal", std::pow(p, n - 1)},
        {"--terminals 3,69000 --engine frontier", "reliability", std::pow(p, 69000 - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run("reliability " + file + " --rel 0.99999 --json " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = Json::parse(r.out);
        ASSERT_TRUE(j[c.key].is_number()) << r.out;
        // The tolerance is wider than the 1e-12 used elsewhere. The expected power is a product of
        // up to 69999 factors, and as many roundings of about 1.1e-16 each can add up to nearly
        // 8e-12.
        EXPECT_NEAR(j[c.key].get<double>(), c.value, 1e-11);
    }
    const Result calc = Run("calc " + file + " --rel 0.99999 --measure pairs --threshold 0.5 --json");
    ASSERT_EQ(calc.status, 0) << calc.err;
    // The expected verdict is worked out from the mean above, about 0.80, so it follows if n or p
    // is changed.
    EXPECT_EQ(Json::parse(calc.out)["reliable"], pairs >= 0.5);

    // These ask for the factoring, for a value for every pair, or for the importance of each link.
    // They must end with status 3 and name the limit of 65535 instead of starting the work.
    for (const std::string& refused : {std::string("reliability ") + file + " --all --engine factoring",
                                       std::string("reliability ") + file + " --pairs --each-pair",
                                       std::string("importance ") + file + " --all"}) {
        SCOPED_TRACE(refused);
        const Result r = Run(refused);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("65535"), std::string::npos) << r.err;
    }
}

// The frontier engine is asked for by name, so the tool may not turn to another one when 4K is too
// little. It has to end with status 3 and its own message, and standard output stays empty, so a
// script cannot take a partial result for an answer.
TEST_F(Cli, MemoryBoundStopsWithAMessage) {
    const Result net = Run("generate 60 110 --seed 2");
    ASSERT_EQ(net.status, 0);
    const Result r = Run("reliability - --all --engine frontier --max-memory 4K --progress", net.out);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("attainex-cli: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

TEST_F(Cli, CalcEnginesGiveTheSameVerdicts) {
    struct Case {
        std::string args;
        std::string reliable;
        double value;
    };
    // The thresholds lie close to the exact values on either side, 0.78 and 0.79 around 0.78732
    // and 0.9 and 0.91 around 0.90846, so an engine with a small error in its value would give the
    // wrong verdict.
    const Case cases[] = {
        {"--measure all --threshold 0,78", "true", 0.78732},
        {"--measure all --threshold 0,79", "false", 0.78732},
        {"--measure pairs --threshold 0.9", "true", 0.90846},
        {"--measure pairs --threshold 0.91", "false", 0.90846},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result sweep = Run("calc - --json --engine frontier " + c.args, DefaultKAOFO);
        const Result factoring = Run("calc - --json --engine factoring " + c.args, DefaultKAOFO);
        const Result chosen = Run("calc - --json --engine auto " + c.args, DefaultKAOFO);
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(JsonValue(sweep.out, "reliable"), c.reliable);
        EXPECT_EQ(JsonValue(factoring.out, "reliable"), c.reliable);
        EXPECT_EQ(JsonValue(chosen.out, "reliable"), c.reliable);
        // The frontier sweep ends with the exact value, so both of its bounds equal it. The
        // factoring may stop once the threshold is settled, so only its verdict is compared, and
        // the chosen engine is held only to bounds that contain the value.
        EXPECT_NEAR(JsonNumber(sweep.out, "lower"), c.value, 1e-12);
        EXPECT_NEAR(JsonNumber(sweep.out, "upper"), c.value, 1e-12);
        EXPECT_EQ(JsonValue(sweep.out, "engine"), "\"frontier\"");
        EXPECT_NE(JsonValue(chosen.out, "engine"), "\"auto\"") << "the engine that ran";
        EXPECT_LE(JsonNumber(chosen.out, "lower"), c.value + 1e-12);
        EXPECT_GE(JsonNumber(chosen.out, "upper"), c.value - 1e-12);
    }
}

}  // namespace

namespace {

// One edge-list network file for a few given links.
std::string EdgeListFile(const std::string& first, const std::string& second, std::size_t nodes, std::size_t edges) {
    // The two counts are written as given and are not taken from the lists, so the caller has to
    // keep them in step: the edge count is the length of each list, and the node count is at least
    // the largest number in them.
    return std::to_string(nodes) + "\r\n" + std::to_string(edges) + "\r\n" + first + "\r\n" + second + "\r\n";
}

// The network of a network file, read as the tool reads it.
attainex::Graph GraphOf(const std::string& file, const std::string& rel) {
    // Reads the four lines of the file and ignores the two counts, since the readers take the
    // lists themselves. The text has CR LF line ends and getline removes only the LF, so the CR
    // has to be taken off the lists before they are parsed.
    std::istringstream in(file);
    std::string nodes, edges, first, second;
    std::getline(in, nodes), std::getline(in, edges), std::getline(in, first), std::getline(in, second);
    for (std::string* line : {&first, &second})
        if (!line->empty() && line->back() == '\r') line->pop_back();
    attainex::Graph g;
    // Lists of equal length are taken as link ends, others as offsets and neighbours. The default
    // network shows the difference: 5 and 5 entries in one form, 6 and 10 in the other.
    if (attainex::ListEntryCount(first) == attainex::ListEntryCount(second))
        attainex::ReadGraphEdgeList(g, first, second, rel, "");
    else
        attainex::ReadGraphKAOFO(g, first, second, rel, "");
    return g;
}

// Checks each pair's value and the mean for three engine settings against reference values
// computed in this process from the same file text, so the tool's reading of the file is covered
// together with its arithmetic.
TEST_F(Cli, EachPairAgreesWithBruteForce) {
    const std::string networks[] = {
        Run("generate 8 14 --seed 3").out,
        Run("generate 11 16 --seed 4").out,
        // Two components: pairs across them are never connected.
        EdgeListFile("1,2,1,4,5", "2,3,3,5,6", 6, 5),
    };
    for (const std::string& network : networks) {
        const std::string file = File("net.txt", network);
        const attainex::Graph g = GraphOf(network, "0,7");
        const auto exact = attainex::test::BrutePairReliabilities(g);
        for (const std::string engine : {"factoring", "frontier", "auto"}) {
            SCOPED_TRACE(network + engine);
            const Result r = Run("reliability " + file + " --pairs --each-pair --rel 0,7 --json --engine " + engine);
            ASSERT_EQ(r.status, 0) << r.err;
            const Json j = Parsed(r.out);
            EXPECT_NEAR(j["mean_pairwise"].get<double>(), attainex::test::BruteMeanPairwise(g), 1e-12);
            const std::size_t n = attainex::NodeCount(g);
            ASSERT_EQ(j["pairs"].size(), n * (n - 1) / 2);
            // The printed pairs are ordered by the smaller node, then by the larger one, and at
            // counts along with the two loops. With 8 nodes, index 0 is 1-2, index 6 is 1-8 and
            // index 7 is 2-3, up to 28 pairs. The reference table is indexed by node numbers from
            // 1.
            std::size_t at = 0;
            for (std::size_t u = 1; u < n; ++u)
                for (std::size_t v = u + 1; v <= n; ++v, ++at) {
                    const Json& pair = j["pairs"][at];
                    EXPECT_EQ(pair[0], u);
                    EXPECT_EQ(pair[1], v);
                    EXPECT_NEAR(pair[2].get<double>(), exact[u][v], 1e-12) << u << "-" << v;
                }
        }
    }
}

TEST_F(Cli, EveryJsonAnswerParsesAndCarriesItsBoundsAndWork) {
    const std::string file = File("net.txt", DefaultKAOFO);
    struct Case {
        std::string args;
        std::string valueKey;
        std::string workKey;  // the factoring's counter for the measure
    };
    // The factoring counts its work under a name that depends on the measure; a sweep prints the
    // same key with null. The six commands are each run with four engine settings.
    const Case cases[] = {
        {"calc " + file + " --measure all --threshold 0,5", "all_terminal", "steps"},
        {"calc " + file + " --measure pairs --threshold 0,5", "mean_pairwise", "pairs_computed"},
        {"reliability " + file + " --all", "all_terminal", "steps"},
        {"reliability " + file + " --terminals 1,3", "reliability", "factoring_calls"},
        {"reliability " + file + " --pairs", "mean_pairwise", "pairs_computed"},
        {"reliability " + file + " --pairs --each-pair", "mean_pairwise", "pairs_computed"},
    };
    for (const Case& c : cases)
        for (const std::string engine : {"factoring", "frontier", "bounded", "auto"}) {
            SCOPED_TRACE(c.args + " --engine " + engine);
            const Result r = Run(c.args + " --json --engine " + engine);
            ASSERT_EQ(r.status, 0) << r.err;
            const Json j = Parsed(r.out);
            ASSERT_TRUE(j.is_object());
            for (const char* key : {"lower", "upper", "engine", "stop", "elapsed_ms", "frontier_width", "links_swept",
                                    "peak_states", "peak_bytes"})
                EXPECT_TRUE(j.contains(key)) << key;
            const double lower = j["lower"].get<double>(), upper = j["upper"].get<double>();
            EXPECT_LE(0.0, lower);
            EXPECT_LE(lower, upper);
            EXPECT_LE(upper, 1.0);
            // With auto the engine is not known beforehand, so the checks below take it from the
            // answer instead of from the option.
            if (engine != "auto") {
                EXPECT_EQ(j["engine"], engine);
            }
            // Anything but the factoring is expected to report a frontier width and no factoring
            // count, and the factoring the other way round. The keys are present in both cases, so
            // a reader of the JSON need not know the engine first.
            const bool sweep = j["engine"] != "factoring";
            EXPECT_EQ(j[c.workKey].is_number(), !sweep) << j[c.workKey];
            EXPECT_EQ(j["frontier_width"].is_number(), sweep);
            // An exact value is both bounds.
            ASSERT_TRUE(j.contains(c.valueKey));
            // A null value means that the run stopped with bounds only, as a threshold test may
            // do. When there is a value, the three numbers must be the same double, so no
            // tolerance is used.
            if (!j[c.valueKey].is_null()) {
                EXPECT_EQ(j[c.valueKey].get<double>(), lower);
                EXPECT_EQ(lower, upper);
            }
        }
}

// A triangle of links 0.999999: its unreliability 1 - R is printed to full
// precision (1 - all_terminal would keep 5 digits of it), for the two
// reliability measures only. With q = 1 - p (exact in binary here):
// all nodes fail with 3q^2 - 2q^3, terminals 1 and 2 with q^2 (1 + p).
TEST_F(Cli, UnreliabilityToFullPrecision) {
    const double p = 0.999999, q = 1 - p;
    // The links are 1-2, 1-3 and 2-3. Terminals 1 and 2 fail when their own link fails (q) and the
    // way through node 3 fails as well (1 - p^2 = q (1 + p)), which gives the product used below.
    const std::string triangle = EdgeListFile("1,1,2", "2,3,3", 3, 3);
    struct Case {
        std::string args;
        double unreliability;
    };
    const Case cases[] = {
        {"reliability - --all --engine frontier", q * q * (3 - 2 * q)},
        {"reliability - --all --engine factoring", q * q * (3 - 2 * q)},
        {"reliability - --terminals 1,2", q * q * (1 + p)},
        {"reliability - --terminals 1,2 --engine factoring", q * q * (1 + p)},
        {"calc - --measure all --threshold 0.5 --engine frontier", q * q * (3 - 2 * q)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args + " --rel 0.999999 --json", triangle);
        ASSERT_EQ(r.status, 0) << r.err;
        // The tolerance is relative. The values are near 3e-12, so it allows about 3e-26, far
        // below the 1e-16 or so at which 1 minus a double near 1 can be resolved; a result formed
        // by that subtraction would fail here.
        EXPECT_NEAR(JsonNumber(r.out, "unreliability"), c.unreliability, c.unreliability * 1e-14);
    }
    // Not for the mean, nor for the threshold test's verdict without the value.
    EXPECT_FALSE(Parsed(Run("reliability - --pairs --json", triangle).out).contains("unreliability"));
    // The factoring may settle the threshold without reaching the value. The key is then present
    // and null, whereas for the pairwise mean it is left out.
    const Json verdict = Parsed(Run("calc - --measure all --threshold 0.5 --engine factoring --json", triangle).out);
    EXPECT_TRUE(verdict["unreliability"].is_null());
}

TEST_F(Cli, NumbersReadBackToTheSameDouble) {
    // 1/3 needs 16 digits and 2/3 needs 17: both must survive the trip.
    const Result r = Run("reliability - --all --rel 0.3333333333333333 --json --engine factoring",
                         EdgeListFile("1", "2", 2, 1));
    ASSERT_EQ(r.status, 0) << r.err;
    // With two nodes and one link the reliability of the network is the link's own, so the check
    // is about reading and printing the number. Equality is intended: one digit too few would give
    // a neighbouring double.
    EXPECT_EQ(JsonNumber(r.out, "all_terminal"), 0.3333333333333333);
    const Result text = Run("reliability - --all --rel 0,6666666666666666", EdgeListFile("1", "2", 2, 1));
    // The number goes in with a decimal comma and comes out with a point. The newline in the
    // searched text makes sure that no further digits follow.
    EXPECT_NE(text.out.find("all-terminal reliability: 0.6666666666666666\n"), std::string::npos) << text.out;
}

// A run of the tool in the background, to be interrupted.
class Background {
public:
    // Starts the run and returns at once; output and errors go to files in the given folder, which
    // Out and Err can read while the run is still working. The names are fixed, so a folder can
    // serve one such run at a time.
    Background(const std::string& args, const fs::path& dir) : out_(dir / "bg.out"), err_(dir / "bg.err") {
        // exec makes the shell replace itself with the tool, so pid_ is the tool's own process and
        // a signal reaches it directly instead of stopping at the shell. Standard input is
        // /dev/null, so the run cannot wait for a terminal.
        const std::string cmd = std::string("exec '") + ATTAINEX_CLI_PATH + "' " + args + " </dev/null >'" +
                                out_.string() + "' 2>'" + err_.string() + "'";
        pid_ = ::fork();
        // In the child, execl returns only when the shell could not be started; 127 is the status
        // shells use for a command that cannot be run. _exit leaves without running the test
        // program's exit handlers a second time in the copied process.
        if (pid_ == 0) {
            ::signal(SIGINT, SIG_DFL);  // whatever the test runner does with Ctrl-C
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Background() {
        // Covers a test that leaves early through a failed ASSERT and a run that outlived its time
        // limit: the process is killed and collected, so none is left behind. After Wait has
        // collected it, done_ prevents a signal to a number the system may have given to another
        // process.
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void Interrupt() const { ::kill(pid_, SIGINT); }

    // The exit status, or -1 when the run did not end within the time given.
    int Wait(std::chrono::seconds limit) {
        // The steady clock is used because it does not jump when the system time is set.
        const auto until = std::chrono::steady_clock::now() + limit;
        int raw = 0;
        // With WNOHANG, waitpid returns 0 while the child runs, so the loop looks every 20 ms
        // until the run ends or the limit passes. On a timeout done_ stays false, and the
        // destructor then ends the run.
        while (::waitpid(pid_, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done_ = true;
        // Follows the shell's rule for signals: a run killed by SIGKILL gives 128 + 9 = 137. A run
        // killed by SIGINT would give 130, the same as the tool's own status after Ctrl-C, so the
        // test that uses this also checks the printed answer.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }

private:
    fs::path out_, err_;
    // -1 until the fork has answered. The destructor asks for a positive number because kill with
    // -1 addresses every process the user may signal.
    pid_t pid_ = -1;
    bool done_ = false;
};

TEST_F(Cli, CtrlCPrintsTheBoundsReachedAndExitsWith130) {
    // Every engine needs minutes on this network.
    const std::string file = File("net.txt", Run("generate 40 120 --seed 1").out);
    struct Case {
        std::string args;
        std::string valueKey;
        std::string progress;  // what the progress line shows
    };
    // The progress texts are specific to each engine: 780 is the number of pairs of 40 nodes, 40 *
    // 39 / 2, and 120 the number of links. Seeing one proves that the computation has begun, so
    // the interrupt cannot arrive while the tool is still starting.
    const Case cases[] = {
        {"calc " + file + " --measure all --threshold 0,5 --engine factoring", "all_terminal", "factoring steps, reliability in ["},
        {"reliability " + file + " --pairs --engine factoring", "mean_pairwise", "pairs 0/780, mean in [0, 1]"},
        {"reliability " + file + " --all --engine frontier", "all_terminal", "/120 links, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Created inside the loop, so each run is ended by the destructor before the next one
        // reuses the same output files.
        Background run(c.args + " --json --progress", dir_);
        // Interrupt once the progress line shows that the computation runs.
        for (int wait = 0; wait < 300 && run.Err().find(c.progress) == std::string::npos; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The wait above gives up after 300 rounds of 50 ms, about 15 seconds, so the text is
        // checked again here; a run that never showed progress fails with its error output.
        EXPECT_NE(run.Err().find(c.progress), std::string::npos) << run.Err();
        // Twice, as a signal sent to the process and to its group arrives.
        run.Interrupt();
        run.Interrupt();
        ASSERT_EQ(run.Wait(std::chrono::seconds(20)), 130) << run.Err();
        // Status 130 alone is not enough: the answer must still be whole JSON, with the reason for
        // stopping, a null in place of the exact value, and bounds in order between 0 and 1.
        const Json j = Parsed(run.Out());
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["stop"], "cancelled");
        EXPECT_TRUE(j[c.valueKey].is_null());
        const double lower = j["lower"].get<double>(), upper = j["upper"].get<double>();
        EXPECT_LE(0.0, lower);
        EXPECT_LE(lower, upper);
        EXPECT_LE(upper, 1.0);
    }
}

}  // namespace

namespace {

// The w x w grid as an edge-list network file.
std::string Grid(std::size_t w) {
    // Nodes are numbered row by row from 1. Each one is linked to its right neighbour unless it
    // ends a row, and to the one below unless it is in the last row; 0 stands for no neighbour.
    // For w = 2 the lists are 1,1,2,3 and 2,3,4,4. There are 2w(w - 1) links, so 180 for w = 10.
    std::string first, second;
    std::size_t edges = 0;
    for (std::size_t v = 1; v <= w * w; ++v)
        for (const std::size_t u : {v % w != 0 ? v + 1 : 0, v + w <= w * w ? v + w : 0})
            if (u != 0) {
                // Both lines must see the same edge count, because it decides whether a comma is
                // needed. It is therefore raised only in the second one, after its comma test;
                // raised earlier, the second list would begin with a comma.
                first += (edges ? "," : "") + std::to_string(v);
                second += (edges++ ? "," : "") + std::to_string(u);
            }
    return EdgeListFile(first, second, w * w, edges);
}

TEST_F(Cli, CalcFinishesByItselfAndStopsAtItsTimeLimit) {
    // The bounded factoring runs minutes on the 10 x 10 grid and stays
    // undecided; by default calc chooses an engine that answers.
    const std::string file = File("grid.txt", Grid(10));
    const Result r = Run("calc " + file + " --measure all --threshold 0,5 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonValue(r.out, "decided"), "true");
    EXPECT_EQ(JsonValue(r.out, "reliable"), "true");
    EXPECT_NE(JsonValue(r.out, "engine"), "\"factoring\"");
    // The pairwise test stops at its time limit with bounds on the mean.
    const Result limited =
        Run("calc " + file + " --measure pairs --threshold 0,999 --engine factoring --time-limit 1 --json");
    // Stopping at the time limit is an answer and not an error: the status is 0, and the JSON says
    // that the threshold is undecided and why the run stopped.
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(JsonValue(limited.out, "decided"), "false");
    EXPECT_EQ(JsonValue(limited.out, "stop"), "\"time-limit\"");
    EXPECT_LE(JsonNumber(limited.out, "lower"), JsonNumber(limited.out, "upper"));
}

// --engine sample: an estimate with its interval, in words and in JSON, the
// same for a seed on any number of threads; the sound bounds stay as they
// are; every pair's value and bad sampling options are refused.
TEST_F(Cli, SamplingPrintsAnEstimateBesideTheBounds) {
    const std::string file = File("grid6.txt", Grid(6));
    // Within 64 KB the bounded sweep sets states aside, and the draws complete them.
    const std::string run =
        "reliability " + file + " --all --rel 0.99 --engine sample --seed 4 --samples 3000 --max-memory 64K";
    const Result text = Run(run);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* words : {"all-terminal reliability: estimate ", "(95 % confidence, 3000 samples)",
                              "confidence interval: [", "unreliability estimate: ", "sound bounds (not narrowed",
                              "engine: sample (stratified)"})
        EXPECT_NE(text.out.find(words), std::string::npos) << words << "\n" << text.out;
    const Result json = Run(run + " --json --threads 1");
    ASSERT_EQ(json.status, 0) << json.err;
    const Json j = Parsed(json.out);
    // An estimate is never put under the key of the exact value, so a script that reads
    // all_terminal gets null rather than a number that may be a little off.
    EXPECT_TRUE(j["all_terminal"].is_null());
    EXPECT_EQ(j["engine"], "sample");
    EXPECT_EQ(j["samples"], 3000);
    EXPECT_EQ(j["confidence"], 0.95);
    const double estimate = j["estimate"];
    EXPECT_LE(j["ci"][0].get<double>(), estimate);
    EXPECT_LE(estimate, j["ci"][1].get<double>());
    EXPECT_LE(j["lower"].get<double>(), estimate);
    EXPECT_LE(estimate, j["upper"].get<double>());
    // One thread against three with the same seed: the estimates are compared for equality, so the
    // draws and the order in which they are added up must not depend on the number of threads.
    EXPECT_EQ(Parsed(Run(run + " --json --threads 3").out)["estimate"], j["estimate"]);
    // The exact value lies in the interval (a 99.9 % one, so that this seed's draw is no accident).
    const double exact = Parsed(Run("reliability " + file + " --all --rel 0.99 --json").out)["all_terminal"];
    const Json wide = Parsed(Run(run + " --json --confidence 0.999").out);
    EXPECT_LE(wide["ci"][0].get<double>(), exact);
    EXPECT_GE(wide["ci"][1].get<double>(), exact);

    // calc: a statistical verdict beside the sound one, which the bounds
    // the sampler's first sweep reached may give (never the estimate).
    const std::string calc = "calc " + file + " --measure all --threshold 0,5 --rel 0.99 --engine sample --samples 2000 --max-memory 64K";
    const Json verdict = Parsed(Run(calc + " --json").out);
    EXPECT_EQ(verdict["estimate_verdict"], true);
    // With a threshold of 0.5 and links of 0.99 the proven decision can come only from the lower
    // bound. The expected flag is worked out from the printed bound, so the test holds whether or
    // not the first sweep gets that far within 64K.
    EXPECT_EQ(verdict["decided"], verdict["lower"].get<double>() >= 0.5);
    const Result words = Run(calc);
    // The wording depends on the proof: the plain verdict is expected only when the bounds decide,
    // otherwise the sentence has to say that it rests on the estimate.
    EXPECT_NE(words.out.find(verdict["decided"] == true ? "Сеть надёжна (the network is reliable)"
                                                        : "by the estimate: the network is reliable"),
              std::string::npos)
        << words.out;
    EXPECT_NE(words.out.find("all-terminal reliability: estimate "), std::string::npos) << words.out;
    const std::string base = "reliability " + file + " --all --engine sample";
    // The confidence must be below 1, the sample count above 0 and the relative error not
    // negative; sampling also gives no separate value for each pair. The options are known ones,
    // so the status is 3 and not 2.
    for (const std::string& bad : {base + " --confidence 1", base + " --samples 0", base + " --relative-error -1",
                                   "reliability " + file + " --pairs --each-pair --engine sample"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Run(bad).status, 3);
    }
}

// --explain shows the plan made before the run: each engine's forecast and
// the engine chosen; with --json as "plan". An exact run far over the memory
// bound is refused before it starts, saying what it would need.
TEST_F(Cli, ExplainShowsThePlanAndAnExactRunFarOverTheBoundIsRefused) {
    const std::string file = File("grid.txt", Grid(10)), small = File("grid5.txt", Grid(5));
    struct Case {
        std::string args;
        std::string chosen;
        std::vector<std::string> candidates;
    };
    // The candidates are listed in the order in which the plan prints them. The bounded engine is
    // missing from the --each-pair case. The second case differs from the first only in its memory
    // bound, and that is enough to move the choice from the exact sweep to the bounded one.
    const Case cases[] = {
        {"reliability " + file + " --all", "frontier", {"frontier", "bounded", "factoring", "subset"}},
        {"reliability " + file + " --all --max-memory 256K", "bounded", {"frontier", "bounded", "factoring", "subset"}},
        {"reliability " + small + " --pairs --each-pair", "frontier", {"frontier", "factoring", "subset"}},
        {"calc " + file + " --measure pairs --threshold 0,5 --engine bounded", "bounded",
         {"frontier", "bounded", "factoring", "subset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result text = Run(c.args + " --explain");
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("plan: " + c.chosen + " ("), std::string::npos) << text.out;
        for (const std::string& e : c.candidates) EXPECT_NE(text.out.find("  " + e + ": "), std::string::npos) << text.out;
        // An engine asked for by name starts without the sweeps' forecast,
        // and says so rather than calling a narrow frontier too wide.
        const bool named = c.args.find("--engine") != std::string::npos;
        // Comparing the two truth values tests both directions: the text must be there when an
        // engine was named and must be absent when the tool chose by itself.
        EXPECT_EQ(text.out.find("  frontier: not forecast, ") != std::string::npos, named) << text.out;
        EXPECT_EQ(text.out.find("), not forecast\n") != std::string::npos, named) << text.out;
        EXPECT_EQ(text.out.find("too wide"), std::string::npos) << text.out;
        const Result json = Run(c.args + " --explain --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const Json j = Parsed(json.out);
        ASSERT_TRUE(j.contains("plan")) << json.out;
        const Json& plan = j["plan"];
        EXPECT_EQ(plan["engine"], c.chosen);
        EXPECT_TRUE(plan["reason"].is_string());
        EXPECT_EQ(plan["refused"], false);
        ASSERT_TRUE(plan["candidates"].is_array());
        // Asserted before the loop, which uses the position in the expected list as the index into
        // the printed one.
        ASSERT_EQ(plan["candidates"].size(), c.candidates.size());
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            const Json& e = plan["candidates"][i];
            EXPECT_EQ(e["engine"], c.candidates[i]);
            EXPECT_TRUE(e["fits"].is_boolean());
            for (const char* key : {"states", "bytes", "seconds"}) EXPECT_TRUE(e[key].is_number() || e[key].is_null()) << key;
        }
        // Without --explain the result carries no plan.
        EXPECT_FALSE(Parsed(Run(c.args + " --json").out).contains("plan"));
    }
    for (const std::string& args : {"reliability " + file + " --all --engine frontier --max-memory 64K",
                                   "reliability " + file + " --pairs --each-pair --engine frontier --max-memory 64K",
                                   "calc " + file + " --measure all --threshold 0,5 --engine frontier --max-memory 64K"}) {
        SCOPED_TRACE(args);
        // --progress is given so that the check for " links, " below means something: a sweep that
        // had started would have written its progress to standard error.
        const Result refused = Run(args + " --json --progress");
        EXPECT_EQ(refused.status, 3);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("not started: the exact sweep needs about "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("but the memory bound is 64 KB"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find(" links, "), std::string::npos) << "no sweep ran: " << refused.err;
    }
    // The bounded engine answers within any bound, with sound bounds.
    const std::string grid9 = File("grid9.txt", Grid(9));
    // Same kind of network and the same 64K that make the exact sweep refuse to start; the bounded
    // engine instead has to stay within 65536 bytes and return bounds around the exact value,
    // which a second run without a memory bound supplies.
    const Result tiny = Run("reliability " + grid9 + " --all --engine bounded --max-memory 64K --json");
    ASSERT_EQ(tiny.status, 0) << tiny.err;
    EXPECT_LE(JsonNumber(tiny.out, "peak_bytes"), 64 * 1024);
    const double value = JsonNumber(Run("reliability " + grid9 + " --all --json").out, "all_terminal");
    EXPECT_LE(JsonNumber(tiny.out, "lower"), value);
    EXPECT_GE(JsonNumber(tiny.out, "upper"), value);
}

// A run stopped before the exact value by its time limit, or a bounded sweep
// by its memory bound, answers with bounds that hold the exact value; the
// per-link commands stop without an answer.
TEST_F(Cli, StoppedRunsAnswerWithSoundBounds) {
    const std::string file = File("grid.txt", Grid(8));
    for (const char* measure : {"--all", "--pairs", "--terminals 1,64"}) {
        SCOPED_TRACE(measure);
        const Result exact = Run("reliability " + file + " " + measure + " --json");
        ASSERT_EQ(exact.status, 0) << exact.err;
        // The value key differs between the three measures, but an exact run prints its value as
        // both bounds, so "lower" serves for each of them.
        const double value = JsonNumber(exact.out, "lower");
        struct Case {
            std::string args;
            std::string stop;
        };
        // The last case names no engine: with 4K the tool's own choice must also end at the memory
        // bound with usable bounds, where the exact sweep asked for by name would be refused.
        const Case cases[] = {
            {"--time-limit 0", "\"time-limit\""},
            {"--engine bounded --max-memory 4K", "\"memory-bound\""},
            {"--max-memory 4K", "\"memory-bound\""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args);
            const Result r = Run("reliability " + file + " " + measure + " " + c.args + " --json");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(JsonValue(r.out, "stop"), c.stop);
            EXPECT_LE(JsonNumber(r.out, "lower"), value);
            EXPECT_GE(JsonNumber(r.out, "upper"), value);
        }
    }
    // Here a stopped run has no bounds to offer, so the time limit leads to status 3 and a message
    // instead of an answer with status 0.
    for (const char* command : {"importance", "curve"}) {
        const Result r = Run(std::string(command) + " " + file + " --all --time-limit 0");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("time-limit before the answer"), std::string::npos) << r.err;
    }
}

TEST_F(Cli, WriteFailuresExitWithThree) {
    const std::string good = File("good.txt", DefaultKAOFO);
    const fs::path err = dir_ / "stderr";
    // Writing to /dev/full fails as on a full disk, and >&- starts the tool with its standard
    // output closed. The first command writes a large network and the second a single short line,
    // whose failure may show only when the buffer is flushed at the end.
    for (const std::string& redirect : {std::string("generate 20000 32767 --seed 1 >/dev/full"), "check " + good + " >&-"}) {
        SCOPED_TRACE(redirect);
        // The command is put together here instead of going through Run, because the test needs
        // its own redirection of standard output; standard error goes to a file so that the
        // message can be read.
        const std::string cmd = std::string("'") + ATTAINEX_CLI_PATH + "' " + redirect + " 2>'" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status and not the exit status, so it has to be taken apart,
        // and only after it is known that the command exited normally.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 3);
        EXPECT_NE(Slurp(err).find("writing to standard output failed"), std::string::npos) << Slurp(err);
    }
}

TEST_F(Cli, ConvertNeverChangesTheNetworkSilently) {
    struct Case {
        std::string input;
        int status;
        std::string says;  // on standard error
    };
    const Case cases[] = {
        // Node 6 has no links: an edge list would make it a five-node network.
        {"6\r\n5\r\n0,2,3,4,8,10,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", 3, "node 6 has no links"},
        // The arcs 1->2 and 2->3 without their reverses.
        {"3\r\n1\r\n0,1,2,2\r\n2,3\r\n", 1, "invalid network"},
        // Line 1 says 7 nodes; the edge list has 5: converted with 5, and said so.
        {"7\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n", 0, "line 1 of standard input gives 7 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Result r = Run("convert -", c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refused conversion must write nothing at all, so that a redirected output file cannot
        // be taken for a smaller but valid network.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
        }
    }
    // The notice goes to standard error, so standard output holds the converted network alone,
    // with 5 on its first line in place of the 7.
    EXPECT_EQ(Run("convert -", "7\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n").out,
              "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,5,1,2,3,1,4\r\n");
}

// ---- GraphML, GML and edge lists ----

std::string DataFile(const char* name) { return std::string("'") + ATTAINEX_TEST_DATA + "/" + name + "'"; }

// The window's default network with one reliability per link, in three formats.
const std::string DefaultGraphML = R"(<?xml version="1.0"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="r" for="edge" attr.name="rel" attr.type="double"/>
  <key id="l" for="node" attr.name="label" attr.type="string"/>
  <graph edgedefault="undirected">
    <node id="a"><data key="l">A</data></node> <node id="b"/> <node id="c"/>
    <node id="d"><data key="l">D</data></node> <node id="e"/>
    <edge source="a" target="d"><data key="r">0.9</data></edge>
    <edge source="a" target="e"><data key="r">0.8</data></edge>
    <edge source="b" target="d"><data key="r">0.7</data></edge>
    <edge source="c" target="d"><data key="r">0.6</data></edge>
    <edge source="d" target="e"><data key="r">0.5</data></edge>
  </graph>
</graphml>
)";
// The same five links and values as in the GraphML text, with node ids 1 to 5 and labels on the
// nodes 1 and 4 only.
const std::string DefaultGML = "graph [ node [ id 1 label \"A\" ] node [ id 2 ] node [ id 3 ] node [ id 4 label \"D\" ]\n"
                               "node [ id 5 ] edge [ source 1 target 4 rel 0.9 ] edge [ source 1 target 5 rel 0.8 ]\n"
                               "edge [ source 2 target 4 rel 0.7 ] edge [ source 3 target 4 rel 0.6 ]\n"
                               "edge [ source 4 target 5 rel 0.5 ] ]\n";
// The first link takes --rel.
const std::string DefaultLinkList = "A D  # names of any kind\nA,e,0.8\nb D 0,7\nc D 0.6\nD e 0.5\n";

TEST_F(Cli, EveryFormatGivesTheSameValuesAndLabels) {
    const std::string graphml = File("net.graphml", DefaultGraphML);
    const std::string gml = File("net.gml", DefaultGML);
    const std::string edges = File("net.txt", DefaultLinkList);
    // The reference is the plain edge list with the same values given on the command line. By
    // hand: the bridges give 0.7 * 0.6 = 0.42 and the triangle 0.72 + 0.45 + 0.40 - 2 * 0.36 =
    // 0.85, so the result is 0.357.
    const std::string expected = Run("reliability - --all --json --edge-rel '1,0,9;2,0,8;3,0,7;4,0,6;5,0,5;'",
                                     DefaultEdges).out;
    const double value = Json::parse(expected)["all_terminal"];
    struct Case {
        std::string args;
        std::string input;
    };
    // The format is found from the file or the piped text, or set with --format. The two links
    // added in the last case must not change the value: merging 0.8 with a link of reliability 0
    // gives 1 - 0.2 * 1 = 0.8, and a link from a node to itself joins nothing.
    const Case cases[] = {
        {"reliability '" + graphml + "' --all --json --rel-attr rel", ""},
        {"reliability - --all --json --rel-attr rel", DefaultGraphML},
        {"reliability '" + gml + "' --all --json --rel-attr rel --format gml", ""},
        {"reliability - --all --json --format edges", DefaultLinkList + "e A 0\nb b 0.3\n"},  // merged, dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = Json::parse(r.out);
        EXPECT_NEAR(j["all_terminal"].get<double>(), value, 1e-15);
        ASSERT_EQ(j["labels"].size(), 5u);
        EXPECT_EQ(j["labels"][0], "A");
    }
    const Result check = Run("check '" + edges + "' --json");
    // In a link list the nodes are numbered as they first appear: A and D in the first link, then
    // e, b and c. The numbering differs from the other formats, but the label at index 0 is A in
    // each.
    EXPECT_EQ(Json::parse(check.out)["labels"], Json::parse(R"(["A", "D", "e", "b", "c"])"));
    // A plain network file has no labels to add.
    EXPECT_FALSE(Json::parse(Run("check - --json", DefaultKAOFO).out).contains("labels"));

    const Result notices = Run("reliability - --all --format edges", DefaultLinkList + "e A 0\nb b 0.3\n");
    EXPECT_NE(notices.err.find("merged 1 parallel link"), std::string::npos) << notices.err;
    EXPECT_NE(notices.err.find("dropped 1 self-loop"), std::string::npos) << notices.err;
}

TEST_F(Cli, ConvertToNetKeepsTheReliabilitiesBeside) {
    const std::string rel = (dir_ / "rel.txt").string();
    const Result toNet = Run("convert - --to net --rel-attr rel --rel-out '" + rel + "'", DefaultGraphML);
    ASSERT_EQ(toNet.status, 0) << toNet.err;
    EXPECT_EQ(toNet.out, "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n");
    // The list is written with decimal commas and numbered like the edge list beside it, so it can
    // be passed back through --edge-rel unchanged.
    EXPECT_EQ(Slurp(rel), "1,0,9;2,0,8;3,0,7;4,0,6;5,0,5;\n");
    // Without --rel-out the list goes to standard error; the file and the list
    // read back give the network's values.
    const Result heanet = Run("convert " + DataFile("Heanet.graphml") + " --rel 0,95");
    ASSERT_EQ(heanet.status, 0) << heanet.err;
    // Takes the last line of standard error, since notices may come before it. The search starts
    // at size() - 2 to step over the final newline and finds the one before the last line; if
    // there is none, npos + 1 is 0 and the whole text is used.
    const std::string list = heanet.err.substr(heanet.err.rfind('\n', heanet.err.size() - 2) + 1);
    // Two parallel links of 0.95 work as one with 1 - 0.05 * 0.05 = 0.9975, so this entry shows
    // that the list carries the merged value and not the common one.
    EXPECT_NE(list.find("0,9975;"), std::string::npos) << heanet.err;  // the merged pair
    // The final newline is cut off, and the list is quoted because the shell would end the command
    // at its first semicolon.
    const Result back = Run("reliability - --pairs --json --edge-rel '" + list.substr(0, list.size() - 1) + "'",
                            heanet.out);
    const Result direct = Run("reliability " + DataFile("Heanet.graphml") + " --pairs --json --rel 0.95");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_NEAR(Json::parse(back.out)["mean_pairwise"].get<double>(),
                Json::parse(direct.out)["mean_pairwise"].get<double>(), 1e-14);
}

TEST_F(Cli, ImportErrorsSayWhatAndWhere) {
    struct Case {
        std::string args;
        std::string input;
        int status;
        std::string says;
    };
    // Status 3 is for content that cannot be used: an attribute that is not there, broken markup,
    // or a link line with a bad value, which is reported with its line number. Status 2 is for
    // options that do not suit the format, such as --edge-rel with GraphML or --rel-attr with a
    // plain network file.
    const Case cases[] = {
        {"check - --rel-attr p", DefaultGraphML, 3, "no link attribute \"p\""},
        {"check - --rel-attr rel", DefaultGML + "]", 3, "GML"},
        {"check - --format graphml", "<graphml><graph>", 3, "GraphML"},
        {"check - --format edges", "1 2\n3\n", 3, "line 2"},
        {"check - --rel-attr rel --format edges", "1 2 0.5\n2 3 7\n", 3, "line 2"},
        {"check - --edge-rel '1,0,5;'", DefaultGraphML, 2, "--edge-rel"},
        {"check - --rel-attr p", DefaultKAOFO, 2, "--rel-attr"},
        {"check - --format xml", DefaultKAOFO, 2, "--format"},
        {"check no-such-file.graphml", "", 3, "no-such-file.graphml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(Cli, ALargestComponentOnRequest) {
    const Result whole = Run("reliability " + DataFile("Nsfcnet.gml") + " --all --json");
    // A network in two parts is a valid one. Its all-terminal reliability is 0 and the status
    // stays 0; the notice on standard error tells the user why.
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Json::parse(whole.out)["all_terminal"], 0.0);
    EXPECT_NE(whole.err.find("2 components"), std::string::npos) << whole.err;
    const Result largest = Run("check " + DataFile("Nsfcnet.gml") + " --largest-component --json");
    EXPECT_EQ(Json::parse(largest.out)["nodes"], 9);
    EXPECT_NE(largest.err.find("9 of 10 nodes"), std::string::npos) << largest.err;
    // A network file too: nodes 1 and 2 go, the labels tell the old numbers.
    const Result net = Run("check - --largest-component --json", "5\r\n3\r\n0,1,2,3,5,6\r\n2,1,4,3,5,4\r\n");
    EXPECT_EQ(Json::parse(net.out)["labels"], Json::parse(R"(["3", "4", "5"])"));
    // Labels that only repeat the numbers are left out.
    EXPECT_FALSE(Json::parse(Run("check - --json --format edges", "1 2\n2 3\n").out).contains("labels"));
    // Both parts have two nodes here. The absence of labels shows that the part {1,2} was kept:
    // the other one would need the labels 3 and 4.
    EXPECT_FALSE(Json::parse(Run("check - --largest-component --json", "4\r\n2\r\n0,1,2,3,4\r\n2,1,4,3\r\n").out)
                     .contains("labels"));
}

// ---- importance and curve ----

// The edge list 5-4, 1-5, 2-4, 4-3, 1-4: out of order and with ends either
// way round, so that the links' numbers follow the file and not the sorted ends.
const std::string ShuffledEdges = "5\r\n5\r\n5,1,2,4,1\r\n4,5,4,3,4\r\n";
// One entry for each link in the order of the file: 5-4 has 0.95, 1-5 has 0.6, 2-4 has 0.7, 4-3
// has 0.85 and 1-4 has 0.9. The array inside the next test repeats these values and has to be
// changed together with them.
const std::string OwnRel = "1,0.95;2,0.6;3,0.7;4,0.85;5,0.9;";

// Importance is checked by its definition: for each link the measure is computed twice by the
// reliability command, with that link certain and with it gone, and the differences are compared.
// This takes ten extra runs for each of the three measures.
TEST_F(Cli, ImportanceAgreesWithTheMeasureWithEachLinkFixed) {
    const std::string file = File("net.txt", ShuffledEdges);
    // The measure with link `link` (file numbering) at p, from the reliability command.
    const auto measureWithLink = [&](const std::string& measure, int link, double p) {
        const char* own[] = {"0.95", "0.6", "0.7", "0.85", "0.9"};
        std::string rel;
        // Writes the full list anew with one entry replaced. For link 2 at 1 it reads
        // 1,0.95;2,1;3,0.7;4,0.85;5,0.9; and p is used only as 1 or 0.
        for (int i = 1; i <= 5; ++i) rel += std::to_string(i) + "," + (i == link ? (p == 1.0 ? "1" : "0") : own[i - 1]) + ";";
        const std::string key = measure == "--all" ? "all_terminal" : measure == "--pairs" ? "mean_pairwise" : "reliability";
        return JsonNumber(Run("reliability " + file + " " + measure + " --json --edge-rel '" + rel + "'").out, key);
    };
    // The ends are printed with the smaller node first, so link 1, written 5-4 in the file, is
    // expected as 4 and 5. The order of the links still follows the file.
    const int ends[5][2] = {{4, 5}, {1, 5}, {2, 4}, {3, 4}, {1, 4}};
    for (const std::string measure : {"--all", "--terminals 2,5", "--pairs"}) {
        SCOPED_TRACE(measure);
        const Result r = Run("importance " + file + " " + measure + " --json --edge-rel '" + OwnRel + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = Parsed(r.out);
        const std::string name = measure == "--all" ? "all" : measure == "--pairs" ? "pairs" : "terminals";
        EXPECT_EQ(j["measure"], name);
        const double value = j["value"].get<double>();
        ASSERT_EQ(j["links"].size(), 5u);
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE("link " + std::to_string(i));
            const Json& link = j["links"][i - 1];
            EXPECT_EQ(link["link"], i);
            EXPECT_EQ(link["ends"], Json({ends[i - 1][0], ends[i - 1][1]}));
            const double works = measureWithLink(measure, i, 1.0);
            const double fails = measureWithLink(measure, i, 0.0);
            // For all nodes and link 3, the bridge 2-4 at 0.7: the value is 0.558705, without the
            // link it is 0 and with the link certain 0.79815. So birnbaum is 0.79815 and the
            // improvement 0.79815 - 0.558705 = 0.239445.
            EXPECT_NEAR(link["birnbaum"].get<double>(), works - fails, 1e-12);
            EXPECT_NEAR(link["improvement"].get<double>(), works - value, 1e-12);
        }
    }
}

TEST_F(Cli, ImportanceTableListsTheMostImportantFirst) {
    const Result r = Run("importance - --all", DefaultKAOFO);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "measure: all");
    std::getline(lines, line);
    EXPECT_EQ(line, "value: 0.78732");
    std::getline(lines, line);
    EXPECT_EQ(line, "link\tends\tp\tbirnbaum\timprovement");
    // Starts above any possible value, since a difference of two probabilities is at most 1, so
    // the first row passes the check for falling order.
    double last = 2.0;
    int rows = 0;
    std::string top;
    while (std::getline(lines, line)) {
        if (rows == 0) top = line;
        std::istringstream row(line);
        std::string link, ends, p, birnbaum;
        // Reading by whitespace works because the fields are separated by tabs and none of the
        // first four contains a blank; the ends are written as one word such as 2-4.
        row >> link >> ends >> p >> birnbaum;
        EXPECT_LE(std::stod(birnbaum), last) << line;
        last = std::stod(birnbaum);
        ++rows;
    }
    EXPECT_EQ(rows, 5);
    // A link to a node of degree one (2-4 or 3-4) is on every spanning tree:
    // it matters most, as much as the measure divided by its reliability.
    EXPECT_TRUE(top.find("\t2-4\t") != std::string::npos || top.find("\t3-4\t") != std::string::npos) << top;
    // The inner search finds the last tab and the outer one the tab before it, so the text begins
    // at the birnbaum field, where stod stops at the next tab. The expected number is 0.78732 /
    // 0.9 = 0.8748.
    EXPECT_NEAR(std::stod(top.substr(top.rfind('\t', top.rfind('\t') - 1) + 1)), 0.78732 / 0.9, 1e-12);
}

TEST_F(Cli, CurveAndReach) {
    const std::string file = File("net.txt", ShuffledEdges);
    const Json j = Parsed(Run("curve " + file + " --all --points 5 --reach 0.5 --json").out);
    EXPECT_EQ(j["measure"], "all");
    // Five points divide the range evenly and include both ends: 0, 0.25, 0.5, 0.75 and 1. Index 2
    // is therefore p = 0.5, which is compared with a separate reliability run.
    ASSERT_EQ(j["points"].size(), 5u);
    EXPECT_EQ(j["points"][0], Json({0.0, 0.0}));
    EXPECT_EQ(j["points"][2][0], 0.5);
    EXPECT_EQ(j["points"][4], Json({1.0, 1.0}));
    const double half = JsonNumber(Run("reliability " + file + " --all --rel 0.5 --json").out, "all_terminal");
    EXPECT_NEAR(j["points"][2][1].get<double>(), half, 1e-12);
    EXPECT_EQ(j["reach"]["outcome"], "reached");
    const double p = j["reach"]["p"].get<double>();
    std::ostringstream rel;
    // 17 significant digits are enough for any double to read back unchanged, so the run below
    // uses exactly the p that was reported.
    rel.precision(17);
    rel << p;
    EXPECT_NEAR(JsonNumber(Run("reliability " + file + " --all --json --rel " + rel.str()).out, "all_terminal"), 0.5, 1e-9);
    // A value of 1 is possible only when p itself is 1; this outcome is kept apart from an
    // ordinary point where the curve reaches the target.
    EXPECT_EQ(Parsed(Run("curve " + file + " --all --points 2 --reach 1 --json").out)["reach"]["outcome"], "only-at-one");

    // Links with their own reliability keep it: with all five fixed nothing moves.
    const Json fixed = Parsed(Run("curve " + file + " --pairs --points 3 --reach 0.99 --json --edge-rel '" + OwnRel + "'").out);
    EXPECT_EQ(fixed["points"][0][1], fixed["points"][2][1]);
    // No p can raise the value when none of the links follows it, so the outcome says so and p is
    // null instead of an end of the range.
    EXPECT_EQ(fixed["reach"]["outcome"], "unreachable");
    EXPECT_TRUE(fixed["reach"]["p"].is_null());
    const Result text = Run("curve " + file + " --terminals 1,3 --points 3 --reach 0.5");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("p\tvalue\n0\t0\n0.5\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("reach 0.5: p = "), std::string::npos) << text.out;

    // A link merged from two parallel links follows p as two links: the
    // triangle with a doubled link has 0.625 at p = 0.5 (its merged link at
    // 0.75) and 1 at p = 1, where a link frozen at its merged 0.99 gave 0.9999.
    const std::string doubled = File("doubled.txt", "a b\na b\nb c\nc a\n");
    const Json merged = Parsed(Run("curve " + doubled + " --all --points 3 --json").out);
    EXPECT_NEAR(merged["points"][1][1].get<double>(), 0.625, 1e-15);
    EXPECT_EQ(merged["points"][2][1].get<double>(), 1.0);
    EXPECT_EQ(merged["from_polynomial"], false) << "a merged link is no link of the polynomial";

    // Every link at p, all nodes or terminals: from the polynomial, and the
    // answer says so; the pairs come from the sweep in doubles.
    EXPECT_EQ(j["from_polynomial"], true);
    EXPECT_EQ(j["engine"], "frontier");
    EXPECT_NE(text.out.find("engine: frontier (exact: the reliability polynomial, each value rounded once)\n"),
              std::string::npos) << text.out;
    EXPECT_EQ(fixed["from_polynomial"], false);
    EXPECT_NE(Run("curve " + file + " --pairs --points 3").out.find("engine: frontier (the exact sweep, in doubles)\n"),
              std::string::npos);
}

TEST_F(Cli, ImportanceAndCurveRefusals) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // --points shows the line between the statuses: 1 is a number but too few for a curve, which
    // is a usage error, while "many" is not a number and gives status 3. The value of --reach is
    // called Threshold in its message.
    const Case cases[] = {
        {"importance -", 2, "exactly one"},
        {"curve - --all --pairs", 2, "exactly one"},
        {"curve - --all --points 1", 2, "at least 2"},
        {"curve - --all --points many", 3, "Points"},
        {"curve - --all --reach high", 3, "Threshold"},
        {"importance - --terminals 1,9", 3, "node 9"},
        {"importance - --all --max-memory 1K --engine frontier", 3, "memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, DefaultKAOFO);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Unless the exact sweep is asked for, importance past the memory bound is
    // estimated, and says so: in words, and in JSON by a null value. (The
    // five nodes of the default network fit the subset recursion's arrays
    // within 1K, exactly; the sixteen of a grid do not.)
    const Result small = Run("importance - --all --max-memory 1K --json", DefaultKAOFO);
    EXPECT_NE(small.out.find("\"engine\":\"subset\""), std::string::npos) << small.out;
    const std::string grid = File("grid4.txt", Grid(4));
    const Result estimated = Run("importance " + grid + " --all --max-memory 1K --samples 500");
    EXPECT_EQ(estimated.status, 0) << estimated.err;
    EXPECT_NE(estimated.out.find("value: estimate "), std::string::npos) << estimated.out;
    EXPECT_NE(estimated.out.find("500 samples"), std::string::npos) << estimated.out;
    const Result json = Run("importance " + grid + " --all --max-memory 1K --samples 500 --json");
    // The raw text is searched, so this also fixes the order of the keys: the null value has to
    // come directly before the engine's name.
    EXPECT_NE(json.out.find("\"value\":null,\"engine\":\"sample\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"birnbaum_ci\":["), std::string::npos) << json.out;
    // With nodes that may fail, each node's estimate comes with its interval
    // too, in JSON and in words, as each link's does.
    const Result nodes = Run("importance " + grid + " --all --node-rel 0.95 --max-memory 1K --samples 500 --json");
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    const Json j = Parsed(nodes.out);
    EXPECT_TRUE(j["value"].is_null());
    EXPECT_EQ(j["engine"], "sample");
    // One entry for each node of the 4 x 4 grid. The size of each interval is asserted as well
    // before its two ends are read.
    ASSERT_EQ(j["nodes"].size(), 16u);
    for (const Json& x : j["nodes"]) {
        ASSERT_EQ(x["birnbaum_ci"].size(), 2u) << x.dump();
        EXPECT_LE(x["birnbaum_ci"][0].get<double>(), x["birnbaum"].get<double>());
        EXPECT_LE(x["birnbaum"].get<double>(), x["birnbaum_ci"][1].get<double>());
    }
    const Result words = Run("importance " + grid + " --all --node-rel 0.95 --engine sample --samples 500");
    EXPECT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find("\nnode\tname\tr\tbirnbaum estimate\tinterval\timprovement estimate\n"), std::string::npos)
        << words.out;
    // The first node row: number 1, name 1 because the file has no labels, and the common node
    // reliability. The leading newline ties the match to the start of a line.
    EXPECT_NE(words.out.find("\n1\t1\t0.95\t"), std::string::npos) << words.out;
}

// A grid large enough that the sweep shares its layers among threads: the
// answer is printed the same, digit for digit, on any number of them.
TEST_F(Cli, ThreadsLeaveTheAnswerAsItIs) {
    // Nodes are numbered row by row from 1, as in Grid, but the links are written as plain pairs,
    // one to a line and without counts. 11 x 11 gives 121 nodes and 2 * 11 * 10 = 220 links.
    std::string edges;
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c) {
            const int v = r * 11 + c + 1;
            if (c + 1 < 11) edges += std::to_string(v) + " " + std::to_string(v + 1) + "\n";
            if (r + 1 < 11) edges += std::to_string(v) + " " + std::to_string(v + 11) + "\n";
        }
    const std::string file = File("grid.txt", edges);
    for (const std::string measure : {"--all", "--terminals 1,121"}) {
        SCOPED_TRACE(measure);
        const std::string key = measure == "--all" ? "all_terminal" : "reliability";
        const Result every = Run("reliability " + file + " " + measure + " --engine frontier --json");
        ASSERT_EQ(every.status, 0) << every.err;
        for (const std::string threads : {"1", "2", "4", "0"}) {
            const Result r = Run("reliability " + file + " " + measure + " --engine frontier --json --threads " + threads);
            ASSERT_EQ(r.status, 0) << r.err;
            // The printed texts are compared, not numbers within a tolerance, so a difference in
            // the last digit fails. That holds the sweep to one order of summation whatever the
            // number of threads. The reference run has no --threads option, and 0 is accepted as
            // well.
            EXPECT_EQ(JsonValue(r.out, key), JsonValue(every.out, key)) << threads << " threads";
        }
    }
    EXPECT_EQ(Run("calc " + file + " --measure all --threshold 0,9 --threads 2").status, 0);
    const std::string small = File("net.txt", DefaultKAOFO);
    EXPECT_EQ(Run("importance " + small + " --all --threads 3").status, 0);
    EXPECT_EQ(Run("curve " + small + " --pairs --points 3 --threads 2").status, 0);
    // Not a number, negative, one above 65535, a fraction and an empty argument. The quotes around
    // the value in the command are needed for the last one, which the shell would otherwise drop.
    for (const std::string bad : {"abc", "-1", "65536", "1,5", ""}) {
        SCOPED_TRACE("--threads '" + bad + "'");
        const Result r = Run("reliability " + small + " --all --threads '" + bad + "'");
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("Threads"), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// The default network whose nodes carry availabilities; node c has none
// and takes --node-rel.
const std::string AvailableGraphML = R"(<?xml version="1.0"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="r" for="edge" attr.name="rel" attr.type="double"/>
  <key id="v" for="node" attr.name="avail" attr.type="double"/>
  <graph edgedefault="undirected">
    <node id="a"><data key="v">0.99</data></node> <node id="b"><data key="v">0.9</data></node> <node id="c"/>
    <node id="d"><data key="v">0.95</data></node> <node id="e"><data key="v">0.8</data></node>
    <edge source="a" target="d"><data key="r">0.9</data></edge>
    <edge source="a" target="e"><data key="r">0.8</data></edge>
    <edge source="b" target="d"><data key="r">0.7</data></edge>
    <edge source="c" target="d"><data key="r">0.6</data></edge>
    <edge source="d" target="e"><data key="r">0.5</data></edge>
  </graph>
</graphml>
)";

}  // namespace

// Node availabilities from a GraphML attribute, a common value and a
// per-node list reach the computation as the core takes them, for every
// measure; the importance lists the nodes beside the links.
TEST_F(Cli, NodeReliabilitiesFromTheFileAndTheCommandLine) {
    // The tool's answers are compared with those of the library called directly on a request built
    // by hand, which shows that files and options end up in the right fields. The tool is left to
    // choose its engine, while the request names the frontier.
    const std::string graphml = File("avail.graphml", AvailableGraphML);
    attainex::Request rq;
    attainex::ReadGraphEdgeList(rq.network, "1,1,2,3,4", "4,5,4,4,5", "0,9", "1,0,9;2,0,8;3,0,7;4,0,6;5,0,5;");
    rq.engine = attainex::Engine::Frontier;
    // The values are in node order, a to e, and show which source wins: c has no value in the file
    // and takes the common 0.97, while the list's 0.5 for node 5 replaces the 0.8 that the file
    // gives to e.
    rq.nodeReliability = {0.99, 0.9, 0.97, 0.95, 0.5};  // c from --node-rel, e from --node-rel-list
    rq.terminals = {1, 3};
    struct Case {
        const char* flag;
        attainex::Measure measure;
        const char* key;
    } cases[] = {{"--all", attainex::Measure::AllTerminal, "all_terminal"},
                 {"--terminals 1,3", attainex::Measure::KTerminal, "reliability"},
                 {"--pairs", attainex::Measure::MeanPairwise, "mean_pairwise"},
                 {"--residual", attainex::Measure::Residual, "residual"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        rq.measure = c.measure;
        // The value is optional and is read without a check, which relies on this small network
        // being computed exactly.
        const double want = *attainex::Compute(rq).value;
        const Result r = Run("reliability '" + graphml + "' " + c.flag +
                             " --json --rel-attr rel --node-rel-attr avail --node-rel 0.97 --node-rel-list '5,0,5'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_DOUBLE_EQ(Parsed(r.out)[c.key].get<double>(), want);
    }
    const Result importance = Run("importance '" + graphml + "' --residual --json --rel-attr rel --node-rel-attr avail");
    ASSERT_EQ(importance.status, 0) << importance.err;
    const Json j = Parsed(importance.out);
    ASSERT_EQ(j["nodes"].size(), 5u);
    EXPECT_EQ(j["nodes"][2]["r"].get<double>(), 1.0);  // node c: no value, and --node-rel defaults to 1
    EXPECT_FALSE(j["nodes"][2].contains("birnbaum_ci"));  // exact: no interval
    EXPECT_EQ(j["links"].size(), 5u);
    // Along a curve the nodes keep their values while every link takes p: at
    // p = 0.5 the value of the network whose links are all 0.5.
    const Result curve = Run("curve '" + graphml + "' --residual --points 3 --json --node-rel-attr avail --node-rel 0.97");
    ASSERT_EQ(curve.status, 0) << curve.err;
    const Json points = Parsed(curve.out)["points"];
    ASSERT_EQ(points.size(), 3u);
    const Result half = Run("reliability '" + graphml + "' --residual --json --rel 0.5 --node-rel-attr avail --node-rel 0.97");
    EXPECT_NEAR(points[1][1].get<double>(), JsonNumber(half.out, "residual"), 1e-12);
    // The four-line file takes the common value and the list.
    const Result net = Run("reliability - --residual --node-rel 0,9 --node-rel-list '2,0,5;4,1'", DefaultKAOFO);
    EXPECT_EQ(net.status, 0) << net.err;
    EXPECT_NE(net.out.find("residual connectedness: "), std::string::npos) << net.out;
}

// Node reliabilities must be refused and not silently ignored where a computation takes the nodes
// as working, as the factoring and the list of pairs do: the answer would look right but be too
// high. The other cases are values or attributes that do not fit the network, and status 3 is
// expected throughout.
TEST_F(Cli, NodeReliabilitiesRefusedWhereTheyCannotBeTaken) {
    const std::string graphml = File("avail.graphml", AvailableGraphML);
    struct Case {
        std::string args;
        std::string input;
        const char* says;
    } cases[] = {
        {"reliability '" + graphml + "' --all --node-rel-attr avail --engine factoring", "", "keeps every node working"},
        {"reliability '" + graphml + "' --all --node-rel-attr nothing", "", "no node attribute \"nothing\""},
        {"reliability - --all --node-rel-attr avail", DefaultKAOFO, "holds no node attributes"},
        {"reliability - --all --node-rel-list '6,0,5'", DefaultKAOFO, "node 6 is not in the network"},
        {"reliability - --all --node-rel 1,5", DefaultKAOFO, "not a reliability between 0 and 1"},
        {"reliability - --pairs --each-pair --node-rel 0,9", DefaultKAOFO, "keeps every node working"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}
