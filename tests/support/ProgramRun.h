#pragma once
// Running a built program as a script would: through the shell, with its
// standard input, output and error in files of a scratch folder that each
// test gets for itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace attainex::test {

struct ProgramResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& p);

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of the scratch folder and returns its path.
    std::string File(const std::string& name, const std::string& contents) const;

    // Runs `command` through the shell with `input` on standard input (none:
    // /dev/null), and captures what it wrote and its exit status.
    ProgramResult RunCommand(const std::string& command, const std::optional<std::string>& input) const;

    std::filesystem::path dir_;
};

}  // namespace attainex::test
