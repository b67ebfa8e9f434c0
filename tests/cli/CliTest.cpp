// Drives the built attainex-cli as a script would: arguments, standard input,
// standard output, standard error and the exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("attainex-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string File(const std::string& name, const std::string& contents) const {
        std::ofstream(dir_ / name, std::ios::binary) << contents;
        return (dir_ / name).string();
    }

    // args are passed through the shell, so tests quote what needs quoting.
    Result Run(const std::string& args, const std::string& input = "") const {
        const fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        const std::string cmd = std::string("'") + ATTAINEX_CLI_PATH + "' " + args + " <'" + in.string() + "' >'" +
                                out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

    fs::path dir_;
};

const std::string DefaultKAOFO = "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
const std::string DefaultEdges = "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n";

TEST_F(Cli, CheckInBothFormsAndFromStandardInput) {
    struct Case {
        std::string args;
        std::string input;
        int status;
        std::string out;
    };
    const std::string kaofo = File("kaofo.txt", DefaultKAOFO);
    const std::string edges = File("edges.txt", DefaultEdges);
    const Case cases[] = {
        {"check " + kaofo + " --json", "", 0, "{\"valid\": true, \"nodes\": 5, \"edges\": 5}\n"},
        {"check " + edges + " --json", "", 0, "{\"valid\": true, \"nodes\": 5, \"edges\": 5}\n"},
        {"check - --json", DefaultKAOFO, 0, "{\"valid\": true, \"nodes\": 5, \"edges\": 5}\n"},
        {"check " + kaofo + " --edge-rel '1,0,5;'", "", 1, "invalid: the network information is not consistent\n"},
        {"check " + kaofo + " --edge-rel '1,0.5;5,0.5;'", "", 0, "valid: 5 nodes, 5 edges\n"},
        {"check " + edges + " --edge-rel '1,0,5;'", "", 0, "valid: 5 nodes, 5 edges\n"},
        {"check " + kaofo + " --rel 1.5 --json", "", 1, "{\"valid\": false, \"nodes\": 5, \"edges\": 5}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Cli, ConvertThereAndBack) {
    const Result toEdges = Run("convert -", DefaultKAOFO);
    ASSERT_EQ(toEdges.status, 0) << toEdges.err;
    EXPECT_EQ(toEdges.out, DefaultEdges);
    const Result back = Run("convert -", toEdges.out);
    EXPECT_EQ(back.out, "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,5,1,2,3,1,4\r\n");
}

TEST_F(Cli, GenerateIsReproducibleWithASeed) {
    const Result a = Run("generate 20 30 --seed 5");
    const Result b = Run("generate 20 30 --seed=5");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    const Result check = Run("check - --json", a.out);
    EXPECT_EQ(check.out, "{\"valid\": true, \"nodes\": 20, \"edges\": 30}\n");
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    for (const std::string args : {"", "bogus", "check", "check a b", "check - --nope", "check - --rel",
                                   "generate 5", "convert - --json", "check - --rel 1 --rel 2"}) {
        SCOPED_TRACE(args);
        const Result r = Run(args, DefaultKAOFO);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

TEST_F(Cli, OtherErrorsExitWithThreeAndSayWhere) {
    struct Case {
        std::string args;
        std::string input;
        std::string says;
    };
    const Case cases[] = {
        {"check " + (dir_ / "missing.txt").string(), "", "missing.txt"},
        {"check - --rel abc", DefaultKAOFO, "\"abc\""},
        {"check - --edge-rel '1,x;'", DefaultKAOFO, "\"x\""},
        {"check -", "5\r\n5\r\n0,2,3,4,8,10,\r\n4\r\n", "neither"},
        {"check -", "", "line 1"},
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
    for (const char* word : {"check", "convert", "generate", "--rel", "--edge-rel", "--json", "--seed", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace

namespace {

// The value of a numeric JSON key in a one-line object (enough for these tests).
double JsonNumber(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return -1.0;
    return std::stod(json.substr(at + key.size() + 4));
}

std::string JsonValue(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return "<missing>";
    const auto start = at + key.size() + 4;
    return json.substr(start, json.find_first_of(",}", start) - start);
}

TEST_F(Cli, CalcAnswersBothMeasures) {
    struct Case {
        std::string args;
        std::string decided, reliable;
        double lower, upper;
    };
    const Case cases[] = {
        {"--measure all --threshold 0,5", "true", "true", 0.78732, 0.78732},
        {"--measure all --threshold 0.8", "true", "false", 0.78732, 0.78732},
        {"--measure all --threshold 0,5 --time-limit 0", "false", "null", 0.0, 1.0},
        {"--measure all --threshold 0,5 --time-limit 60", "true", "true", 0.78732, 0.78732},
        {"--measure pairs --threshold 0,5", "true", "true", 0.54378, 0.94378},
        {"--measure pairs --threshold 0,5 --time-limit abc", "true", "true", 0.54378, 0.94378},
        {"--measure pairs --threshold 0,95", "true", "false", 0.54378, 0.94378},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run("calc - --json " + c.args, DefaultKAOFO);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(JsonValue(r.out, "decided"), c.decided);
        EXPECT_EQ(JsonValue(r.out, "reliable"), c.reliable);
        EXPECT_NEAR(JsonNumber(r.out, "lower"), c.lower, 1e-12);
        EXPECT_NEAR(JsonNumber(r.out, "upper"), c.upper, 1e-12);
        EXPECT_GE(JsonNumber(r.out, "elapsed_ms"), 0.0);
        EXPECT_NE(r.out.find(c.args.find("pairs") != std::string::npos ? "\"pairs_computed\": " : "\"steps\": "),
                  std::string::npos);
    }
    const Result text = Run("calc - --measure all --threshold 0,5", DefaultEdges);
    EXPECT_EQ(text.out.rfind("Сеть надёжна", 0), 0u) << text.out;
}

TEST_F(Cli, CalcRefusals) {
    struct Case {
        std::string args;
        std::string input;
        int status;
    };
    const Case cases[] = {
        {"calc - --threshold 0,5", DefaultKAOFO, 2},
        {"calc - --measure all", DefaultKAOFO, 2},
        {"calc - --measure some --threshold 0,5", DefaultKAOFO, 2},
        {"calc - --measure all --threshold x", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --time-limit 65536", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --time-limit 1,5", DefaultKAOFO, 3},
        {"calc - --measure all --threshold 0,5 --rel 2", DefaultKAOFO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args, c.input).status, c.status);
    }
}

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
        const std::string key = measure == "--all" ? "all_terminal" : measure == "--pairs" ? "mean_pairwise" : "reliability";
        EXPECT_NEAR(JsonNumber(f.out, key), JsonNumber(s.out, key), 1e-12);
        EXPECT_NEAR(JsonNumber(a.out, key), JsonNumber(s.out, key), 1e-12);
        EXPECT_EQ(JsonValue(f.out, "engine"), "\"factoring\"");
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
    const Result pairs = Run("reliability - --pairs --json", DefaultKAOFO);
    EXPECT_NE(pairs.out.find("\"pairs\": [[1, 2, 0.8829"), std::string::npos) << pairs.out;
    const Result terminals = Run("reliability - --terminals 2,3,5 --json", DefaultKAOFO);
    EXPECT_NE(terminals.out.find("\"terminals\": [2, 3, 5]"), std::string::npos) << terminals.out;
}

TEST_F(Cli, ReliabilityRefusals) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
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

TEST_F(Cli, CalcWithTheFrontierEngineGivesTheSameVerdicts) {
    struct Case {
        std::string args;
        std::string reliable;
        double value;
    };
    const Case cases[] = {
        {"--measure all --threshold 0,78", "true", 0.78732},
        {"--measure all --threshold 0,79", "false", 0.78732},
        {"--measure pairs --threshold 0.9", "true", 0.90846},
        {"--measure pairs --threshold 0.91", "false", 0.90846},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result sweep = Run("calc - --json --engine frontier " + c.args, DefaultKAOFO);
        const Result factoring = Run("calc - --json " + c.args, DefaultKAOFO);
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        EXPECT_EQ(JsonValue(sweep.out, "reliable"), c.reliable);
        EXPECT_EQ(JsonValue(factoring.out, "reliable"), c.reliable);
        EXPECT_NEAR(JsonNumber(sweep.out, "lower"), c.value, 1e-12);
        EXPECT_NEAR(JsonNumber(sweep.out, "upper"), c.value, 1e-12);
        EXPECT_EQ(JsonValue(sweep.out, "engine"), "\"frontier\"");
    }
    EXPECT_EQ(Run("calc - --measure all --threshold 0,5 --engine auto", DefaultKAOFO).status, 2);
}

}  // namespace
