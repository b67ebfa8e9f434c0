#pragma once
// attainex-cli: the computations driven from scripts. Parses arguments, calls
// the core, prints, and returns the exit status that --help documents.

#include <functional>
#include <iosfwd>
#include <string_view>

#include "reliability/Engine.h"

namespace attainex::cli {

enum ExitStatus : int {
    ExitAnswered = 0,      // an answer was printed (valid, reliable, not reliable or undecided)
    ExitInvalidNetwork = 1,
    ExitUsage = 2,
    ExitError = 3,         // a missing file, bad numbers, a limit
};

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

// Another program built on these commands: its name in messages and the
// computation that answers calc and reliability.
struct Frontend {
    std::string_view name = "attainex-cli";
    std::function<Answer(const Request&)> compute = Compute;
};

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        const Frontend& frontend);

}  // namespace attainex::cli
