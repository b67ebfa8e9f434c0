/*
 * Turns progress reports into one status line that is redrawn over itself with carriage returns.
 * Show passes each report of at least a second's elapsed time to ProgressText, which words it by
 * engine, measure and known totals, then pads it over the previous text. The width kept between
 * calls tells Clear how much to blank.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "model/NumberText.h"
#include "model/TypesUnit.h"

namespace attainex::cli {
namespace {

// A bound for a glance: six decimals, rounded outwards so that it stays a bound.
std::string BoundText(double value, bool lower) {
    // For example, 0.1234567 scales to about 123456.7 and prints as 0.123456 for a lower bound,
    // 0.123457 for an upper one.
    const double scaled = value * 1e6;
    return FormatExact((lower ? std::floor(scaled) : std::ceil(scaled)) / 1e6);
}

std::uint64_t PairCount(std::uint64_t n) { return n * (n - (n != 0)) / 2; }

}  // namespace

std::string ProgressText(const ProgressReport& r, Measure measure, std::uint64_t pairs) {
    std::string text;
    // Tested before the general sampling line, which would otherwise print an estimate drawn from
    // no samples.
    if (r.engine == Engine::Sample && r.sample.samples == 0 && r.linksTotal != 0) {
        // The bounded sweep that the draws will complete.
        return "sweeping before the draws: " + std::to_string(std::min(r.linksDone, r.linksTotal)) + "/" +
               std::to_string(r.linksTotal) + " links, " + FormatClock(static_cast<std::int64_t>(r.elapsedMs));
    }
    if (r.engine == Engine::Sample) {
        // An estimate is never shown as a bound: its interval comes first, the sound bounds after.
        return std::to_string(r.sample.samples) + " samples, estimate " + FormatExact(r.sample.estimate) +
               " (interval [" + FormatExact(r.sample.low) + ", " + FormatExact(r.sample.high) + "]), bounds [" +
               BoundText(r.lower, true) + ", " + BoundText(r.upper, false) + "], " +
               FormatClock(static_cast<std::int64_t>(r.elapsedMs));
    }
    if (r.engine == Engine::Factoring && (measure == Measure::MeanPairwise || measure == Measure::EachPair)) {
        text = "pairs " + std::to_string(r.pairsDone) + "/" + std::to_string(r.pairsTotal ? r.pairsTotal : pairs) +
               ", mean";
    } else if (r.engine == Engine::Factoring) {
        text = std::to_string(r.factoringSteps) + " factoring steps, reliability";
    } else {
        // The closing report of a run may leave out the totals: no bar then.
        if (r.linksTotal != 0) {
            constexpr std::size_t Bar = 30;
            // Multiplying first keeps the integer division useful: 45 of 120 links give 30 * 45 /
            // 120 = 11 marks. Without the clamp, a count above the total would make Bar - filled
            // wrap to a huge length.
            const std::size_t filled = Bar * std::min(r.linksDone, r.linksTotal) / r.linksTotal;
            text = "[" + std::string(filled, '#') + std::string(Bar - filled, ' ') + "] " +
                   std::to_string(r.linksDone) + "/" + std::to_string(r.linksTotal) + " links, " +
                   std::to_string(r.states) + " states, reliability";
        } else {
            text = std::to_string(r.linksDone) + " links swept, reliability";
        }
    }
    // Completes the phrase begun above, which ends in "reliability" or "mean".
    return text + " in [" + BoundText(r.lower, true) + ", " + BoundText(r.upper, false) + "], " +
           FormatClock(static_cast<std::int64_t>(r.elapsedMs));
}

// A request with a large list takes its node count from there, not from network.
ProgressLine::ProgressLine(std::ostream& err, const Request& request)
    : err_(err), measure_(request.measure), pairs_(PairCount(request.large ? request.large->nodeCount : NodeCount(request.network))) {}

void ProgressLine::Show(const ProgressReport& report) {
    if (report.elapsedMs < 1000.0) return;
    std::string text = ProgressText(report, measure_, pairs_);
    const std::size_t length = text.size();
    // After 80 characters, a text of 70 gets 10 spaces, so no old tail stays visible.
    if (length < width_) text += std::string(width_ - length, ' ');
    width_ = std::max(width_, length);
    err_ << "\r" << text << std::flush;
}

void ProgressLine::Clear() {
    // Zero width means nothing was drawn, so short runs and repeated calls write nothing.
    if (width_ != 0) err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    width_ = 0;
}

}  // namespace attainex::cli
