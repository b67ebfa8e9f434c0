#pragma once
// attainex-cli: the computations driven from scripts. Parses arguments, calls
// the core, prints, and returns the exit status that --help documents.

#include <iosfwd>

namespace attainex::cli {

enum ExitStatus : int {
    ExitAnswered = 0,      // an answer was printed (valid, reliable, not reliable or undecided)
    ExitInvalidNetwork = 1,
    ExitUsage = 2,
    ExitError = 3,         // a missing file, bad numbers, a limit
};

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace attainex::cli
