#include "reliability/sample/Turnip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace attainex::sample {
namespace {

constexpr std::uint32_t Never = std::numeric_limits<std::uint32_t>::max();

// Past this many digits lost the closed form hands over to uniformization.
constexpr long double TrustedCondition = 1e10L;

// The chain of the sum's phases by uniformization at the largest rate: a
// Poisson number of steps, each leaving phase j with probability rate_j /
// rate_0. Every term is positive, so no digit is lost, at a cost of about
// rate_0 steps over the phases.
Draw Uniformized(const std::vector<double>& rates) {
    const std::size_t k = rates.size();
    const long double theta = rates.front();
    std::vector<long double> leave(k), chain(k + 1, 0.0L);
    for (std::size_t j = 0; j < k; ++j) leave[j] = rates[j] / theta;
    chain[0] = 1.0L;
    const auto last = static_cast<std::size_t>(std::ceil(theta + 14.0L * std::sqrt(theta) + 40.0L));
    long double joined = 0.0L, apart = 0.0L;
    const long double logTheta = std::log(theta);
    for (std::size_t steps = 0; steps <= last; ++steps) {
        const long double weight =
            std::exp(-theta + static_cast<long double>(steps) * logTheta - std::lgamma(static_cast<long double>(steps) + 1));
        const std::size_t reach = std::min(steps, k);
        long double open = 0.0L;
        for (std::size_t j = 0; j <= std::min(reach, k - 1); ++j) open += chain[j];
        apart += weight * open;
        joined += weight * chain[k];
        // One step: phase j moves on with probability leave[j].
        for (std::size_t j = std::min(reach + 1, k); j-- > 0;) {
            const long double moved = chain[j] * leave[j];
            chain[j] -= moved;
            chain[j + 1] += moved;
        }
    }
    const long double total = joined + apart;
    return {static_cast<double>(joined / total), static_cast<double>(apart / total)};
}

}  // namespace

Draw SumOfExponentialsAtOne(const std::vector<double>& rates, double* condition, double uniformBudget) {
    const std::size_t k = rates.size();
    if (condition) *condition = 1.0;
    if (k == 0) return {1.0, 0.0};
    // P(S > 1) = sum_i e^-r_i prod_{l != i} r_l / (r_l - r_i), in long double,
    // whose range holds e^-11000.
    long double sum = 0.0L, carry = 0.0L, magnitude = 0.0L;
    for (std::size_t i = 0; i < k; ++i) {
        const long double ri = rates[i];
        long double term = std::exp(-ri);
        if (term == 0.0L) continue;
        for (std::size_t l = 0; l < k; ++l)
            if (l != i) term *= static_cast<long double>(rates[l]) / (static_cast<long double>(rates[l]) - ri);
        const long double t = sum + term;
        carry += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
        sum = t;
        magnitude += std::fabs(term);
    }
    sum += carry;
    const long double apart = std::clamp(sum, 0.0L, 1.0L);
    const long double cond = apart > 0.0L ? magnitude / apart : std::numeric_limits<long double>::infinity();
    if (condition) *condition = static_cast<double>(cond);
    // The closed form is kept where it lost few digits and its complement
    // loses none; elsewhere the positive terms of uniformization, if affordable.
    const bool trusted = cond <= TrustedCondition && apart <= 0.5L;
    if (!trusted && rates.front() * static_cast<double>(k) <= uniformBudget) return Uniformized(rates);
    return {static_cast<double>(1.0L - apart), static_cast<double>(apart)};
}

Turnip::Turnip(const DrawNetwork& network) {
    // Links that never fail merge their ends first; links that never work go.
    const std::size_t n = network.nodeCount;
    std::vector<std::uint32_t> up(n);
    std::iota(up.begin(), up.end(), 0u);
    const auto find = [&](std::uint32_t v) { return FindRoot(up, v); };
    for (const DrawLink& l : network.links)
        if (l.q <= 0.0) up[find(l.u)] = find(l.v);
    std::vector<std::uint32_t> number(n, Never);
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint32_t r = find(v);
        if (number[r] == Never) number[r] = static_cast<std::uint32_t>(nodeCount_++);
        number[v] = number[r];
    }
    const bool all = network.terminal.empty();
    terminal_.assign(nodeCount_, all ? 1 : 0);
    if (!all)
        for (std::uint32_t v = 0; v < n; ++v)
            if (network.terminal[v]) terminal_[number[v]] = 1;
    terminals_ = static_cast<std::size_t>(std::count(terminal_.begin(), terminal_.end(), 1));
    for (const DrawLink& l : network.links) {
        const std::uint32_t a = number[l.u], b = number[l.v];
        if (a == b || l.q >= 1.0 || l.p <= 0.0) continue;
        links_.push_back({a, b, -std::log(l.q)});
    }
    if (terminals_ <= 1) {
        settled_ = true;
        settledDraw_ = {1.0, 0.0};
    } else {
        // Apart whatever works: the terminals are not in one piece of the links left.
        std::iota(up.begin(), up.begin() + static_cast<std::ptrdiff_t>(nodeCount_), 0u);
        up.resize(nodeCount_);
        for (const Arc& a : links_) up[find(a.u)] = find(a.v);
        std::uint32_t piece = Never;
        for (std::uint32_t v = 0; v < nodeCount_; ++v)
            if (terminal_[v]) {
                if (piece == Never) piece = find(v);
                else if (find(v) != piece) {
                    settled_ = true;
                    settledDraw_ = {0.0, 1.0};
                }
            }
    }
    birth_.resize(links_.size());
    order_.resize(links_.size());
    parent_.resize(nodeCount_);
    size_.resize(nodeCount_);
    linkedAt_.resize(nodeCount_);
    terminalsIn_.resize(nodeCount_);
}

std::uint32_t Turnip::Root(std::uint32_t v) const {
    while (parent_[v] != v) v = parent_[v];
    return v;
}

std::uint32_t Turnip::JoinedAt(std::uint32_t u, std::uint32_t v) const {
    // Union by size and no path compression: the trees stay shallow, and
    // the join of each link to its parent lies on the way up. The last join
    // passed on the way to where u and v meet is the one that joined them.
    std::uint32_t at = Never;
    while (u != v) {
        if (linkedAt_[u] < linkedAt_[v]) {
            at = linkedAt_[u];
            u = parent_[u];
        } else {
            at = linkedAt_[v];
            v = parent_[v];
        }
    }
    return at;
}

Draw Turnip::Sample(Random& random) {
    rates_.clear();
    if (settled_) return settledDraw_;
    const std::size_t m = links_.size();
    for (std::size_t e = 0; e < m; ++e) birth_[e] = random.Exponential() / links_[e].rate;
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return birth_[a] < birth_[b]; });
    for (std::uint32_t v = 0; v < nodeCount_; ++v) {
        parent_[v] = v;
        size_[v] = 1;
        linkedAt_[v] = Never;
        terminalsIn_[v] = terminal_[v];
    }
    // The joins in the order of births, until the terminals are in one piece.
    std::uint32_t joins = 0;
    for (const std::uint32_t e : order_) {
        std::uint32_t a = Root(links_[e].u), b = Root(links_[e].v);
        if (a == b) continue;
        if (size_[a] > size_[b]) std::swap(a, b);
        parent_[a] = b;
        size_[b] += size_[a];
        linkedAt_[a] = joins++;
        terminalsIn_[b] += terminalsIn_[a];
        if (terminalsIn_[b] == terminals_) break;
    }
    // Before join j, the links still between two pieces: those whose ends
    // are joined at j or later, or never.
    freed_.assign(std::size_t{joins} + 1, 0.0);
    for (const Arc& a : links_) {
        const std::uint32_t at = Root(a.u) == Root(a.v) ? JoinedAt(a.u, a.v) : joins;
        freed_[at] += a.rate;
    }
    rates_.resize(joins);
    double rate = freed_[joins];
    for (std::uint32_t j = joins; j-- > 0;) {
        rate += freed_[j];
        rates_[j] = rate;
    }
    return SumOfExponentialsAtOne(rates_);
}

}  // namespace attainex::sample
