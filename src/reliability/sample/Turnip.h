#pragma once
// Permutation Monte Carlo with merging (Lomonosov's turnip; Gertsbakh and
// Shpungin): each link is born at an exponential time, at rate -ln q, so
// that it works at time 1 exactly with probability p. One draw is the order
// in which births join two pieces of the network; given that order, the
// times between joins are independent exponentials whose rates are those of
// the links still between two pieces, and the probability that the
// terminals are joined by time 1 is a sum of exponentials' distribution,
// computed exactly. Each draw is thus an unbiased estimate of the
// reliability, and of the unreliability beside it with its own digits,
// whose relative error stays bounded as links become more reliable.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reliability/sample/Random.h"

namespace attainex::sample {

// The root of v's piece in a union-find array, halving the way up.
inline std::uint32_t FindRoot(std::vector<std::uint32_t>& up, std::uint32_t v) {
    while (up[v] != v) v = up[v] = up[up[v]];
    return v;
}

// The two sides of one draw: the chance, given the draw, that the terminals
// are joined, and that they are not; they add up to 1, and each keeps its
// relative precision when it is small.
struct Draw {
    double joined = 1.0;
    double apart = 0.0;
};

// A network to draw from: nodes from 0, each link with its reliability and
// its unreliability (1 - p, or known better).
struct DrawLink {
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    double p = 0.0;
    double q = 1.0;
};

struct DrawNetwork {
    std::size_t nodeCount = 0;
    std::vector<DrawLink> links;
    std::vector<char> terminal;  // one mark per node; empty: every node is a terminal
};

// P(S <= 1) and P(S > 1) for S a sum of independent exponentials of the
// given rates, strictly decreasing and positive. `condition`: the sum of
// the closed form's terms' magnitudes over its value, which says how many
// digits the closed form lost; past about 1e10 the chain is run by
// uniformization instead, where that costs at most `uniformBudget` steps.
Draw SumOfExponentialsAtOne(const std::vector<double>& rates, double* condition = nullptr,
                            double uniformBudget = 4e7);

// The draws of one network; a value to copy into each thread, since a draw
// works on scratch arrays of its own.
class Turnip {
public:
    explicit Turnip(const DrawNetwork& network);

    // True when the terminals are joined whatever fails (a link that never
    // fails joins them), or apart whatever works (no link reaches them).
    bool Settled() const { return settled_; }
    Draw Sample(Random& random);
    // The rates of the last draw's joins, for the tests.
    const std::vector<double>& Rates() const { return rates_; }

private:
    std::uint32_t Root(std::uint32_t v) const;
    // The join after which u and v are in one piece.
    std::uint32_t JoinedAt(std::uint32_t u, std::uint32_t v) const;

    struct Arc {
        std::uint32_t u, v;
        double rate;
    };
    std::size_t nodeCount_ = 0;
    std::vector<Arc> links_;           // the links that may fail, their ends merged over those that cannot
    std::vector<char> terminal_;       // per node after the merge; empty: all
    std::size_t terminals_ = 0;        // pieces holding a terminal, before any join
    bool settled_ = false;
    Draw settledDraw_;
    // Scratch of a draw.
    std::vector<double> birth_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> parent_, size_, linkedAt_, terminalsIn_;
    std::vector<double> freed_;  // the rate of links that become inner at each join
    std::vector<double> rates_;
};

}  // namespace attainex::sample
