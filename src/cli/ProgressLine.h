#pragma once
// The --progress line: what a running computation knows so far, redrawn in
// place on standard error.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "reliability/Engine.h"

namespace attainex::cli {

// The line for one report. pairs: the number of node pairs, for the reports
// that come before the pairwise factoring has counted them.
std::string ProgressText(const ProgressReport& report, Measure measure, std::uint64_t pairs);

// One line on `err`, redrawn in place, shown only once a run has taken a
// second; erased when the run ends.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, const Request& request);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const ProgressReport& report);
    void Clear();

private:
    std::ostream& err_;
    Measure measure_;
    std::uint64_t pairs_;
    std::size_t width_ = 0;  // of the longest line drawn; 0 while none is shown
};

}  // namespace attainex::cli
