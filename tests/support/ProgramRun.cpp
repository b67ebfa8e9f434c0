/*
 * Runs a shell command with its three standard streams tied to files in a scratch folder, then
 * reads those files back into a result. SetUp creates the folder that File and RunCommand write
 * into, so it has to run before them, and TearDown deletes it with everything inside.
 */
#include "support/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace attainex::test {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void ScratchFolderTest::SetUp() {
    // The process id keeps test processes running at the same time apart, and the test name
    // separates tests within one process.
    dir_ = fs::temp_directory_path() / ("attainex-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
}

void ScratchFolderTest::TearDown() { fs::remove_all(dir_); }

std::string ScratchFolderTest::File(const std::string& name, const std::string& contents) const {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
}

ProgramResult ScratchFolderTest::RunCommand(const std::string& command, const std::optional<std::string>& input) const {
    const fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
    // The temporary stream closes at the end of this statement, so the input is fully on disk
    // before the shell opens it.
    if (input) std::ofstream(in, std::ios::binary) << *input;
    const std::string cmd = command + " <'" + (input ? in.string() : std::string("/dev/null")) + "' >'" +
                            out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    ProgramResult r;
    // std::system returns a wait status, not an exit code: an exit with 3 gives 3, an end by
    // signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

}  // namespace attainex::test
