#pragma once
// The exact payload of the reliability sweep: instead of a probability, each
// state carries the weighted count of the histories that reach it, modulo K
// primes just below 2^62. With integer weights on every link (the numerators
// of exact decimal reliabilities, or a point x of the polynomial with 1 for a
// failed link) the count is an integer, and the residues of enough primes
// give it back exactly (Chinese remainders, reliability/Exact.cpp).
//
// Products by a link's weight use Shoup's precomputed quotient: the weight is
// fixed for the whole layer, so one high multiplication and one correction
// replace a division by the prime.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reliability/frontier/Steps.h"

namespace attainex::frontier {

// The primes of the K lanes of one sweep, each below 2^62: two residues add
// without overflow, and Shoup's product needs a prime below 2^63.
template <std::size_t K>
struct PrimeLanes {
    std::array<std::uint64_t, K> p{};
};

// A count modulo the primes of its lanes. The zero count (value-initialised)
// knows no lanes; a sum takes them from whichever side has them, so that the
// sums of a layer, which start from zero, reduce as they go.
template <std::size_t K>
struct Residues {
    const PrimeLanes<K>* lanes = nullptr;
    std::array<std::uint64_t, K> r{};

    Residues& operator+=(const Residues& o) {
        if (o.lanes) lanes = o.lanes;
        if (!lanes) return *this;
        for (std::size_t j = 0; j < K; ++j) {
            const std::uint64_t s = r[j] + o.r[j];
            r[j] = s >= lanes->p[j] ? s - lanes->p[j] : s;
        }
        return *this;
    }
    // Counts below the product of the primes are equal exactly when their
    // residues are; the lanes do not matter.
    bool operator==(const Residues& o) const { return r == o.r; }
};

// A link's weight in one lane: w < p, and Shoup's quotient floor(w 2^64 / p).
struct LaneWeight {
    std::uint64_t w = 1;
    std::uint64_t shoup = 0;
};

inline LaneWeight MakeLaneWeight(std::uint64_t w, std::uint64_t p) {
    w %= p;
    return {w, static_cast<std::uint64_t>((static_cast<unsigned __int128>(w) << 64) / p)};
}

// w r mod p for r < p.
inline std::uint64_t TimesWeight(std::uint64_t r, const LaneWeight& w, std::uint64_t p) {
    const std::uint64_t q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(w.shoup) * r) >> 64);
    const std::uint64_t t = w.w * r - q * p;
    return t >= p ? t - p : t;
}

// The payload of the probability sweeps: a state's mass is its probability
// (two of them once a bounded sweep folds), an outcome weighs the link's
// chance of it.
struct ProbabilityPayload {
    using Mass = double;
    static constexpr bool Exact = false;
    template <class M>
    M Weigh(const M& mass, std::size_t, const OutcomeWeight& weight) const {
        return mass * weight.value;
    }
    // What a history that won at link t counts for: the links after it
    // work or fail, with probabilities that add up to 1.
    template <class M>
    M Won(const M& mass, std::size_t) const {
        return mass;
    }
};

// The payload of the exact sweep over the primes of `lanes`: in lane j, link
// t of the task weighs (*weights[j])[t] (lanes may count with weights of
// their own: the points of a polynomial). After the sweep, `won` holds the
// count of the histories that joined what they must.
template <std::size_t K>
class CountPayload {
public:
    using Mass = Residues<K>;
    static constexpr bool Exact = true;

    CountPayload(const PrimeLanes<K>& lanes, const std::array<const std::vector<LinkWeights>*, K>& weights)
        : lanes_(lanes) {
        steps_.resize(weights[0]->size());
        for (std::size_t t = 0; t < steps_.size(); ++t) {
            StepWeights& s = steps_[t];
            s.isOne = {true, true, true};
            for (std::size_t j = 0; j < K; ++j) {
                const LinkWeights& w = (*weights[j])[t];
                const std::uint64_t by[3] = {w.worked + w.failed, w.failed, w.worked};
                for (unsigned o = 0; o < 3; ++o) {
                    s.weights[o][j] = MakeLaneWeight(by[o], lanes.p[j]);
                    s.isOne[o] = s.isOne[o] && by[o] == 1;
                }
            }
        }
        for (std::size_t j = 0; j < K; ++j) {
            std::uint64_t after = 1;
            for (std::size_t t = steps_.size(); t-- > 0;) {
                steps_[t].after[j] = MakeLaneWeight(after, lanes.p[j]);
                after = static_cast<std::uint64_t>(static_cast<unsigned __int128>(after) *
                                                   steps_[t].weights[0][j].w % lanes.p[j]);
            }
        }
    }
    CountPayload(const CountPayload&) = delete;
    CountPayload& operator=(const CountPayload&) = delete;

    // The count of the one state before the first link: one history, no link.
    Mass One() const {
        Mass m;
        m.lanes = &lanes_;
        m.r.fill(1);
        return m;
    }
    Mass Weigh(const Mass& mass, std::size_t t, const OutcomeWeight& weight) const {
        const StepWeights& step = steps_[t];
        // A link within one component leads to one state whether it works
        // or fails: it weighs the sum of its two weights (where the
        // probabilities add up to 1). A weight of 1 (a failed link in the
        // polynomial's sweeps) costs nothing.
        const unsigned which = static_cast<unsigned>(weight.outcome);
        if (step.isOne[which]) return mass;
        return Times(mass, step.weights[which]);
    }
    // A history that won at link t (the k-terminal sweep joins its
    // terminals before the last link) counts every way the later links
    // may go: the product of their two weights' sums.
    Mass Won(const Mass& mass, std::size_t t) const { return Times(mass, steps_[t].after); }

    Mass won;

private:
    // By LinkOutcome: unchanged, failed, worked; and the product of the
    // sums of the weights of the links after this one.
    struct StepWeights {
        std::array<std::array<LaneWeight, K>, 3> weights;
        std::array<bool, 3> isOne{};
        std::array<LaneWeight, K> after;
    };

    Mass Times(const Mass& mass, const std::array<LaneWeight, K>& w) const {
        Mass m;
        m.lanes = &lanes_;
        for (std::size_t j = 0; j < K; ++j) m.r[j] = TimesWeight(mass.r[j], w[j], lanes_.p[j]);
        return m;
    }
    const PrimeLanes<K>& lanes_;
    std::vector<StepWeights> steps_;
};

}  // namespace attainex::frontier
