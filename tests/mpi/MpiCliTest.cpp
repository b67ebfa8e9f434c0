// Drives attainex-mpi through mpirun as a user would, against attainex-cli on
// the same files: the same JSON, one message for a failure, every rank ended.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Result = attainex::test::ProgramResult;

// The lines of a program's own messages ("attainex-mpi: ...") on standard error.
int Messages(const std::string& err) {
    int count = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) count += line.rfind("attainex-mpi:", 0) == 0 ? 1 : 0;
    return count;
}

// A rows x cols grid as an edge list.
std::string GridEdges(int rows, int cols) {
    std::string text;
    const auto node = [cols](int r, int c) { return std::to_string(r * cols + c + 1); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols) text += node(r, c) + " " + node(r, c + 1) + "\n";
            if (r + 1 < rows) text += node(r, c) + " " + node(r + 1, c) + "\n";
        }
    return text;
}

class MpiCli : public attainex::test::ScratchFolderTest {
protected:
    // The timeout ends the test, not the suite, should a rank ever wait for ever.
    Result Run(const std::string& program, const std::string& args) const {
        return RunCommand("timeout 240 " + program + " " + args, std::nullopt);
    }
    // Open MPI refuses to start as root unless told that it is meant.
    Result Mpi(int ranks, const std::string& args) const {
        return Run(std::string(ATTAINEX_MPIRUN) + (::geteuid() == 0 ? " --allow-run-as-root" : "") + " -np " +
                       std::to_string(ranks) + " --oversubscribe '" + ATTAINEX_MPI_PATH + "'",
                   args);
    }
    Result Cli(const std::string& args) const { return Run(std::string("'") + ATTAINEX_CLI_PATH + "'", args); }
};

TEST_F(MpiCli, TheSameJsonAsAttainexCli) {
    const std::string grid = File("grid.txt", GridEdges(7, 8));
    const std::string heanet = std::string(ATTAINEX_TEST_DATA) + "/Heanet.graphml";
    const std::string cases[] = {
        "reliability " + grid + " --all",
        "reliability " + grid + " --terminals 1,9,56 --rel 0.8",
        "reliability " + grid + " --pairs",
        "reliability " + heanet + " --all --rel 0.95",
        "reliability " + heanet + " --pairs --rel 0.95",
        "reliability " + grid + " --all --engine bounded --max-memory 256K",
        "reliability " + grid + " --all --threads 2",
        "reliability " + heanet + " --pairs --rel 0.95 --threads 2",
        // The exact sweeps in integers.
        "reliability " + grid + " --all --exact",
        "reliability " + grid + " --terminals 1,9,56 --rel 0.8 --exact",
        "polynomial " + grid + " --all",
        "polynomial " + grid + " --terminals 1,9,56 --count --primes 2",
        // Nodes that may fail: up to eight outcomes of a state cross the ranks.
        "reliability " + grid + " --all --node-rel 0.99",
        "reliability " + grid + " --terminals 1,9,56 --rel 0.8 --node-rel 0.95 --node-rel-list \"9,0.7;20,0.5\"",
        "reliability " + grid + " --pairs --node-rel 0.97",
        "reliability " + grid + " --residual --node-rel 0.9",
        "reliability " + heanet + " --residual --rel 0.95 --node-rel 0.99",
        "reliability " + heanet + " --pairs --rel 0.95 --node-rel 0.99 --node-rel-list \"2,0.6\"",
    };
    // Two ranks for one case, three for the next.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& args = cases[i];
        const int ranks = 2 + static_cast<int>(i % 2);
        const Result cli = Cli(args + " --json");
        ASSERT_EQ(cli.status, 0) << args << "\n" << cli.err;
        const Json expected = Json::parse(cli.out);
        SCOPED_TRACE(args + " on " + std::to_string(ranks) + " ranks");
        const Result mpi = Mpi(ranks, args + " --json");
        ASSERT_EQ(mpi.status, 0) << mpi.err;
        const Json got = Json::parse(mpi.out);
        ASSERT_EQ(got.size(), expected.size()) << mpi.out;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            SCOPED_TRACE(it.key());
            ASSERT_TRUE(got.contains(it.key()));
            if (it.key() == "elapsed_ms" || it.key() == "peak_bytes") continue;
            // The bounded runs keep the heaviest states of each rank, not
            // of all: their bounds differ, and must hold the exact value.
            if (args.find("bounded") != std::string::npos &&
                (it.key() == "lower" || it.key() == "upper" || it.key() == "peak_states"))
                continue;
            if (it->is_number_float()) EXPECT_NEAR(got[it.key()].get<double>(), it->get<double>(), 1e-12);
            else EXPECT_EQ(got[it.key()], *it);
        }
        if (args.find("bounded") != std::string::npos) {
            const double exact = Json::parse(Cli("reliability " + grid + " --all --json").out)["all_terminal"];
            EXPECT_LE(got["lower"].get<double>(), exact);
            EXPECT_GE(got["upper"].get<double>(), exact);
            EXPECT_LE(got["peak_bytes"].get<double>(), 256 * 1024);
        }
        // The same notices, under the program's own name.
        std::string notices = cli.err;
        for (std::size_t at = 0; (at = notices.find("attainex-cli:", at)) != std::string::npos;)
            notices.replace(at, 12, "attainex-mpi");
        EXPECT_EQ(mpi.err, notices);
    }
}

// --help tells of the two commands that run here, and of what each rank takes.
TEST_F(MpiCli, HelpShowsOnlyTheReliabilityAndPolynomialCommands) {
    const Result whole = Mpi(2, "--help");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("\nreliability"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("\npolynomial"), std::string::npos) << whole.out;
    for (const char* other : {"check", "convert", "generate", "calc", "importance", "curve"})
        EXPECT_EQ(whole.out.find(std::string("\n") + other), std::string::npos) << other << "\n" << whole.out;
    EXPECT_EQ(whole.out.find("attainex-cli COMMAND"), std::string::npos) << whole.out;
    const Result command = Mpi(2, "reliability --help");
    ASSERT_EQ(command.status, 0) << command.err;
    EXPECT_NE(command.out.find("each rank's state tables"), std::string::npos) << command.out;
    EXPECT_NE(command.out.find("Threads of each rank"), std::string::npos) << command.out;
}

TEST_F(MpiCli, AFailureIsOneMessageAndEndsEveryRank) {
    const std::string grid = File("grid.txt", GridEdges(9, 9));
    const std::string bad = File("bad.txt", "4\n3\n1,2\n");
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"reliability " + (dir_ / "missing.txt").string() + " --all", 3, "missing.txt"},
        {"reliability " + bad + " --all --format net", 3, ""},
        {"reliability " + grid, 2, "exactly one of"},
        {"reliability " + grid + " --all --engine frontier --max-memory 64K", 3, "memory bound of 65536 bytes"},
        {"reliability " + grid + " --pairs --engine frontier --max-memory 4K", 3, "memory bound of 4096 bytes"},
        {"calc " + grid + " --measure all --threshold 0.5", 2, "only the reliability and polynomial commands"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int ranks = 2 + static_cast<int>(i % 2);
        SCOPED_TRACE(c.args + " on " + std::to_string(ranks) + " ranks");
        const Result r = Mpi(ranks, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Messages(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
