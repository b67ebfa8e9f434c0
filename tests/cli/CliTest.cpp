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
