#pragma once
// attainex-cli: the computations driven from scripts. Parses arguments, calls
// the core, prints, and returns the exit status that --help documents.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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
    std::function<PolynomialAnswer(const Request&, bool countOnly, unsigned primeSet)> polynomial = ComputePolynomial;
    // The commands it offers (empty: every one) and what --help says first
    // (empty: attainex-cli's words).
    std::vector<std::string> commands;
    std::string intro;
    // The memory bound without --max-memory (0: DefaultMemoryBound()), and
    // what --help says of --max-memory and --threads (empty: attainex-cli's
    // words).
    std::size_t defaultMaxMemory = 0;
    std::string maxMemoryHelp, threadsHelp;
};

int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        const Frontend& frontend);

}  // namespace attainex::cli
