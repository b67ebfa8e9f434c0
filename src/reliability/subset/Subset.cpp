#include "reliability/subset/Subset.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "reliability/Cost.h"

namespace attainex::subset {
namespace {

using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::TaskBounds;
using Set = std::uint64_t;

// What the sets' probabilities of being a component are gathered into.
enum class Gather {
    Rooted,      // the sets of the root (bit 0): those holding every terminal, and the others
    Weighted,    // every set, times the weight of its pairs
    Components,  // every set's own, kept for every pair's value
    Sets,        // nothing: every set's value is read afterwards
};

// A task as the recursion sees it: its nodes as bits, the root (for Rooted)
// at bit 0.
struct Problem {
    std::size_t n = 0;
    std::vector<double> q;        // n * n: the chance that no link joins the two (1: no link, 1 on the diagonal)
    std::vector<Set> adjacent;    // per node: the nodes a link that can work joins it to
    std::vector<Set> perfect;     // per node: the nodes a link that never fails joins it to
    std::vector<double> nodeRel;  // per node, or empty
    Gather gather = Gather::Rooted;
    Set terminals = 0;            // Rooted: a set counts as joined when it holds these
    std::vector<double> weight;   // Weighted: per node
    std::vector<std::size_t> bit; // per node of the task: its bit
    std::vector<Set> linked;      // per node: the nodes any link joins it to, dead and perfect ones too
};

// What the value of `measure` gathers, or with `pairs` every pair's value.
Gather GatherFor(SweepMeasure measure, bool pairs) {
    if (pairs) return Gather::Components;
    return measure == SweepMeasure::Pairwise ? Gather::Weighted : Gather::Rooted;
}

// The task's nodes as bits: the root first for the rooted measures, the
// others in their order.
Problem ProblemOf(const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                  const std::vector<double>& nodeRel, Gather gather) {
    Problem p;
    const std::size_t n = p.n = task.nodeCount;
    std::vector<std::size_t>& bit = p.bit;
    bit.resize(n);
    for (std::size_t v = 0; v < n; ++v) bit[v] = v;
    if (measure == SweepMeasure::KTerminal) {
        const std::size_t root = static_cast<std::size_t>(
            std::find(task.terminal.begin(), task.terminal.end(), 1) - task.terminal.begin());
        if (root < n) std::swap(bit[0], bit[root]);
    }
    p.q.assign(n * n, 1.0);
    p.adjacent.assign(n, 0);
    p.perfect.assign(n, 0);
    p.linked.assign(n, 0);
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        const SweepEdge& e = task.edges[i];
        const std::size_t u = bit[e.u], v = bit[e.v];
        if (u == v) continue;
        const double q = task.unrel.empty() ? 1.0 - e.p : task.unrel[i];
        p.q[u * n + v] *= q;
        p.q[v * n + u] *= q;
        p.linked[u] |= Set{1} << v;
        p.linked[v] |= Set{1} << u;
        if (q < 1.0) {
            p.adjacent[u] |= Set{1} << v;
            p.adjacent[v] |= Set{1} << u;
        }
        if (q == 0.0) {
            p.perfect[u] |= Set{1} << v;
            p.perfect[v] |= Set{1} << u;
        }
    }
    if (!nodeRel.empty()) {
        p.nodeRel.assign(n, 1.0);
        for (std::size_t v = 0; v < n; ++v) p.nodeRel[bit[v]] = nodeRel[v];
    }
    p.gather = gather;
    if (gather == Gather::Weighted) {
        p.weight.assign(n, 1.0);
        if (!weight.empty())
            for (std::size_t v = 0; v < n; ++v) p.weight[bit[v]] = weight[v];
    } else if (gather == Gather::Rooted) {
        for (std::size_t v = 0; v < n; ++v)
            if (measure == SweepMeasure::AllTerminal || task.terminal[v] == 1) p.terminals |= Set{1} << bit[v];
    }
    return p;
}

// Products of a factor x(v, u) over the nodes u of a set, for every node v,
// from two tables over half the nodes each: two look-ups and a multiply.
template <class Real>
class HalfProducts {
public:
    HalfProducts(std::size_t n, const std::vector<Real>& x) : lowBits_(n / 2), highBits_(n - n / 2) {
        low_.assign(n << lowBits_, Real(1));
        high_.assign(n << highBits_, Real(1));
        for (std::size_t v = 0; v < n; ++v) {
            Fill(&low_[v << lowBits_], lowBits_, &x[v * n]);
            Fill(&high_[v << highBits_], highBits_, &x[v * n + lowBits_]);
        }
    }
    // The product over u in s of x(v, u).
    Real Of(std::size_t v, Set s) const {
        return low_[(v << lowBits_) | (s & ((Set{1} << lowBits_) - 1))] * high_[(v << highBits_) | (s >> lowBits_)];
    }
    std::size_t Bytes() const { return (low_.size() + high_.size()) * sizeof(Real); }

private:
    static void Fill(Real* table, std::size_t bits, const Real* x) {
        for (Set m = 1; m < (Set{1} << bits); ++m) table[m] = table[m & (m - 1)] * x[std::countr_zero(m)];
    }
    std::size_t lowBits_, highBits_;
    std::vector<Real> low_, high_;
};

// Binomial coefficients up to MaxNodes.
class Binomials {
public:
    Binomials() {
        for (std::size_t a = 0; a <= MaxNodes; ++a) {
            c_[a][0] = 1;
            for (std::size_t b = 1; b <= a; ++b) c_[a][b] = c_[a - 1][b - 1] + (b < a ? c_[a - 1][b] : 0);
        }
    }
    std::uint64_t operator()(std::size_t a, std::size_t b) const { return b > a ? 0 : c_[a][b]; }

private:
    std::uint64_t c_[MaxNodes + 1][MaxNodes + 1] = {};
};
const Binomials Choose;

// The rank-th set of `size` of the bits below `bits`, in increasing order.
Set Unrank(std::uint64_t rank, std::size_t bits, std::size_t size) {
    Set s = 0;
    for (std::size_t k = size; k > 0; --k) {
        std::size_t c = k - 1;
        while (c + 1 < bits && Choose(c + 1, k) <= rank) ++c;
        rank -= Choose(c, k);
        s |= Set{1} << c;
        bits = c;
    }
    return s;
}

// The next set of as many bits, in increasing order.
Set NextOfSize(Set x) {
    const Set c = x & (~x + 1);
    const Set r = x + c;
    return (((r ^ x) >> 2) / c) | r;
}

// The sets' work is shared out in chunks of about this many terms, fixed by
// the level alone: each chunk's sums are kept apart and added in the chunks'
// order, so that no value depends on the threads.
constexpr double ChunkTerms = 1 << 17;
constexpr std::uint64_t MostChunkSets = 4096;
// The reverse pass keeps each chunk's sums by link until its level ends: its
// levels are cut into at most this many chunks.
constexpr std::uint64_t ReverseChunks = 512;

// Below this, a scaled value is too near the end of a double's range for the
// terms that matter to keep their digits.
const double DoubleFloor = std::ldexp(1.0, -960);

struct Sums {
    double joined = 0.0;  // Rooted: the sets holding the terminals; Weighted: the weighted pairs
    double apart = 0.0;   // Rooted: the others
};

// The sum over unordered pairs of the product of their weights.
double PairWeight(const std::vector<double>& weight) {
    double sum = 0.0, pairs = 0.0;
    for (const double w : weight) {
        pairs += w * sum;
        sum += w;
    }
    return pairs;
}

// Before each chunk of a level: worker 0 reports the terms done and watches
// the flag and the deadline, the others whether the control asks them to
// stop (seen says why). True when the level is to stop.
template <class CountTo>
bool ChunkStops(unsigned worker, SweepControl& control, const CountTo& countTo, const std::atomic<double>& done,
                std::atomic<bool>& stop, std::atomic<StopReason>& seen) {
    if (worker == 0) {
        if (control.Interrupted()) stop = true;
        else countTo(done.load(std::memory_order_relaxed));
    } else if (const StopReason why = control.StopAsked(); why != StopReason::Finished) {
        seen = why;
        stop = true;
    }
    return stop.load(std::memory_order_relaxed);
}

template <class Real>
class Recursion {
public:
    Recursion(const Problem& p, frontier::Workers& workers) : p_(p), workers_(workers), n_(p.n), full_((Set{1} << p.n) - 1) {}

    // Fills G; false when a value the recursion needs would leave Real's
    // range (only asked of double).
    //
    // With nodes that fail, a set cut off by a link that never fails can be
    // the working component all the same (the node at the link's other end
    // fails), so its C is needed, which a scale of 0 would lose: the scale
    // then leaves those links out (q taken as 1 for it), and a term of the
    // recursion whose two parts such a link joins, its true Q being 0, is
    // skipped by the mask of each set's perfect links out (cut_).
    bool Prepare() {
        std::vector<Real> s(n_ * n_), q(n_ * n_);
        for (std::size_t v = 0; v < n_; ++v) cutting_ = cutting_ || (!p_.nodeRel.empty() && p_.perfect[v] != 0);
        for (std::size_t i = 0; i < s.size(); ++i) {
            q[i] = static_cast<Real>(p_.q[i]);
            s[i] = std::sqrt(cutting_ && q[i] == Real(0) ? Real(1) : q[i]);
        }
        roots_.emplace(n_, s);
        if (!p_.nodeRel.empty()) linkless_.emplace(n_, q);
        G_.assign(std::size_t{1} << n_, Real(0));
        if (cutting_) cut_.assign(std::size_t{1} << (p_.gather == Gather::Rooted ? n_ - 1 : n_), 0);
        std::atomic<bool> inRange{true};
        const std::size_t parts = std::min<std::size_t>(64, G_.size());
        std::atomic<std::size_t> next{0};
        workers_.Run(std::min<unsigned>(workers_.Count(), static_cast<unsigned>(parts)), [&](unsigned) {
            for (std::size_t part; (part = next++) < parts;) {
                bool fine = true;
                for (Set x = G_.size() * part / parts, end = G_.size() * (part + 1) / parts; x < end; ++x) {
                    Real g(1);
                    Real alone(0);
                    for (Set m = x; m != 0; m &= m - 1) {
                        const std::size_t v = static_cast<std::size_t>(std::countr_zero(m));
                        g *= roots_->Of(v, full_ & ~x);
                        const Real r = roots_->Of(v, x);
                        alone = std::max(alone, r * r);
                    }
                    G_[GIndex(x)] = g;
                    if (cutting_ && (p_.gather != Gather::Rooted || (x & 1))) {
                        Set out = 0;
                        for (Set m = x; m != 0; m &= m - 1) out |= p_.perfect[static_cast<std::size_t>(std::countr_zero(m))];
                        cut_[FIndex(x)] = static_cast<std::uint32_t>(out & ~x);
                    }
                    // The terms that matter in the set's sum are at least
                    // the chance that one of its nodes is cut off, times g.
                    if (std::popcount(x) >= 2 && !(g == Real(0) && CutsPerfect(x)) && g * alone < Real(DoubleFloor))
                        fine = false;
                }
                if (!fine) inRange = false;
            }
        });
        return inRange;
    }

    std::size_t Bytes() const {
        return (G_.capacity() + F_.capacity() + M_.capacity() + components_.capacity()) * sizeof(Real) +
               cut_.capacity() * sizeof(std::uint32_t) + roots_->Bytes() +
               (linkless_ ? linkless_->Bytes() : 0);
    }

    // The recursion, level by level (the sets of one size), reporting through
    // `control`. False when stopped; the sums then hold the levels finished.
    bool Run(SweepControl& control, std::size_t links, Sums& sums) {
        const bool rooted = p_.gather == Gather::Rooted;
        // Rooted: the sets holding bit 0, indexed by the other bits.
        const std::size_t bits = rooted ? n_ - 1 : n_;
        F_.assign(std::size_t{1} << bits, Real(0));
        if (p_.gather == Gather::Components) components_.assign(std::size_t{1} << n_, Real(0));
        if (rooted) F_[0] = G_[GIndex(1)];  // the root alone is connected
        double totalTerms = 0.0;
        for (std::size_t k = 0; k <= bits; ++k)
            totalTerms += static_cast<double>(Choose(bits, k)) * std::ldexp(1.0, static_cast<int>(k) - (rooted ? 0 : 1));
        double termsDone = 0.0;
        std::size_t linksCounted = 0;
        // Sound bounds from the levels finished, for the reports: the sets
        // gathered so far are each a different way for the root's component
        // to end.
        TaskBounds reached{0.0, p_.gather == Gather::Weighted ? PairWeight(p_.weight) : 1.0, false, false};
        const auto countTo = [&](double done) {
            const auto target = static_cast<std::size_t>(static_cast<double>(links) * std::min(1.0, done / totalTerms));
            for (; linksCounted < target; ++linksCounted) control.LinkDone(0, [&] { return reached; });
        };
        for (std::size_t size = 1; size <= bits; ++size) {
            if (!rooted && size == 1) {
                // One node: joined to itself, by no link.
                for (std::size_t v = 0; v < n_; ++v) Finish(Set{1} << v, Real(0), sums.joined, sums.apart);
                continue;
            }
            const std::uint64_t count = Choose(bits, size);
            const std::size_t setSize = rooted ? size + 1 : size;
            const double perSet = std::ldexp(1.0, static_cast<int>(setSize) - 1);
            const std::uint64_t chunkSets = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(ChunkTerms / perSet), 1, MostChunkSets);
            const std::uint64_t chunks = (count + chunkSets - 1) / chunkSets;
            std::vector<Sums> chunkSums(chunks);
            std::atomic<std::uint64_t> next{0};
            std::atomic<double> done{termsDone};
            std::atomic<bool> stop{false};
            std::atomic<StopReason> seen{StopReason::Finished};
            const unsigned used = static_cast<unsigned>(std::min<std::uint64_t>(workers_.Count(), chunks));
            workers_.Run(used, [&](unsigned w) {
                for (std::uint64_t c; !stop.load(std::memory_order_relaxed) && (c = next++) < chunks;) {
                    if (ChunkStops(w, control, countTo, done, stop, seen)) return;
                    const std::uint64_t first = c * chunkSets, last = std::min(count, first + chunkSets);
                    Set combination = Unrank(first, bits, size);
                    Sums& here = chunkSums[c];
                    for (std::uint64_t r = first; r < last; ++r, combination = NextOfSize(combination)) {
                        const Set s = rooted ? (combination << 1) | 1 : combination;
                        Finish(s, Sum(s), here.joined, here.apart);
                    }
                    done.fetch_add(static_cast<double>(last - first) * perSet, std::memory_order_relaxed);
                }
            });
            if (stop) {
                control.Interrupt(seen);
                return false;
            }
            for (const Sums& c : chunkSums) {
                sums.joined += c.joined;
                sums.apart += c.apart;
            }
            termsDone += static_cast<double>(count) * perSet;
            if (rooted) reached = TaskBounds{std::min(1.0, sums.joined), std::max(0.0, 1.0 - sums.apart), false, false};
            else if (p_.gather == Gather::Weighted) reached.lower = sums.joined;
            countTo(termsDone);
        }
        if (rooted) Finish(1, Real(0), sums.joined, sums.apart, /*rootAlone=*/true);
        countTo(totalTerms);
        return true;
    }

    // Every pair's probability of sharing a component: the sum of the
    // components' probabilities over the sets holding both, by summing over
    // supersets one bit at a time (each value's sums in the same order on
    // any threads).
    void PairsFromComponents(std::vector<double>& r) {
        std::vector<Real>& z = components_;
        for (std::size_t b = 0; b < n_; ++b) {
            const Set bit = Set{1} << b;
            const std::size_t parts = std::min<std::size_t>(64, z.size());
            std::atomic<std::size_t> next{0};
            workers_.Run(std::min<unsigned>(workers_.Count(), static_cast<unsigned>(parts)), [&](unsigned) {
                for (std::size_t part; (part = next++) < parts;)
                    for (Set x = z.size() * part / parts, end = z.size() * (part + 1) / parts; x < end; ++x)
                        if (!(x & bit)) z[x] += z[x | bit];
            });
        }
        r.assign(n_ * n_, 1.0);
        for (std::size_t u = 0; u < n_; ++u)
            for (std::size_t v = u + 1; v < n_; ++v)
                r[u * n_ + v] = r[v * n_ + u] = std::min(1.0, static_cast<double>(z[(Set{1} << u) | (Set{1} << v)]));
    }

    // After Run with Gather::Sets: the value of the whole, C(V).
    Real Whole() const { return F_[FIndex(full_)]; }

    // After Run with Gather::Sets, for every pair of linked nodes a < b, the
    // sum over the splits of the nodes into T, holding a, and V \ T, holding
    // b, of F(T) F(V \ T) = C(T) C(V \ T) Q(T, V \ T): the chance that the
    // network falls into exactly those two parts. Divided by the chance q
    // that one link of the pair fails, it is that link's Birnbaum importance
    // for the all-terminal measure, a sum of positive terms. Into
    // e[a * n + b]; each pair's sum in one order on any threads.
    void TwoParts(std::vector<Real>& e) {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t a = 0; a < n_; ++a)
            for (Set m = p_.linked[a] & ~((Set{2} << a) - 1); m != 0; m &= m - 1)
                pairs.push_back({a, static_cast<std::size_t>(std::countr_zero(m))});
        e.assign(n_ * n_, Real(0));
        std::atomic<std::size_t> next{0};
        workers_.Run(std::min<unsigned>(workers_.Count(), static_cast<unsigned>(std::max<std::size_t>(1, pairs.size()))),
                     [&](unsigned) {
                         for (std::size_t i; (i = next++) < pairs.size();) {
                             const auto [a, b] = pairs[i];
                             const Set side = Set{1} << a, rest = full_ & ~side & ~(Set{1} << b);
                             Real sum(0);
                             for (Set t = rest;; t = (t - 1) & rest) {
                                 sum += F_[t | side] * F_[full_ ^ (t | side)];
                                 if (t == 0) break;
                             }
                             e[a * n_ + b] = sum;
                         }
                     });
    }

    // The reverse pass, after Run with Gather::Rooted or Weighted, the
    // measure being R = sum over sets S of g(S) C(S) Q(S, V \ S), g(S) what S
    // adds as a component (Rooted: 1 when it holds the terminals; Weighted:
    // its weighted pairs). For every set T, the largest first,
    //     mu(T) = g(T) G(T) - sum over D of mu(T | D) G(D),
    // D over the nonempty sets that the recursion of a larger set adds to T
    // (Sigma reads T there), so that mu(T) G(T) is R's derivative by C(T).
    // A link (a, b), a in T and b not, has Q(T, .) carry its chance of
    // failing q in the component's term and in those terms of the
    // recursion whose D holds b: q dR/dq gathers
    //     F(T) (g(T) G(T) - sum over D holding b of mu(T | D) G(D))
    // over the sets T, into e[a * n + b]. Weighted: dR/dw_x, the sum over the
    // sets S holding x of C(S) Q(S, V \ S) (w(S) - w_x), into byNode.
    // Each level's sets are shared out in chunks fixed by the level alone,
    // whose sums are added in order: the same bits on any threads.
    bool Reverse(SweepControl& control, std::size_t links, std::vector<Real>& e, std::vector<Real>& byNode) {
        const bool rooted = p_.gather == Gather::Rooted;
        const std::size_t bits = rooted ? n_ - 1 : n_;
        M_.assign(F_.size(), Real(0));
        e.assign(n_ * n_, Real(0));
        byNode.assign(n_, Real(0));
        const double totalTerms = std::pow(3.0, static_cast<double>(bits)) / (rooted ? 1.0 : 2.0);
        double termsDone = 0.0;
        std::size_t linksCounted = 0;
        const auto countTo = [&](double done) {
            const auto target = static_cast<std::size_t>(static_cast<double>(links) * std::min(1.0, done / totalTerms));
            for (; linksCounted < target; ++linksCounted) control.LinkDone(0, [] { return TaskBounds{}; });
        };
        const std::size_t stride = n_ * n_ + n_;
        std::vector<Real> chunkSums;
        for (std::size_t size = bits + 1; size-- > (rooted ? 0 : 1);) {
            const std::uint64_t count = Choose(bits, size);
            const std::uint64_t chunks = std::min<std::uint64_t>(count, ReverseChunks);
            chunkSums.assign(chunks * stride, Real(0));
            std::atomic<std::uint64_t> next{0};
            std::atomic<double> done{termsDone};
            std::atomic<bool> stop{false};
            std::atomic<StopReason> seen{StopReason::Finished};
            workers_.Run(static_cast<unsigned>(std::min<std::uint64_t>(workers_.Count(), chunks)), [&](unsigned w) {
                std::array<Real, MaxNodes> acc;
                Halves halves(n_);
                for (std::uint64_t c; !stop.load(std::memory_order_relaxed) && (c = next++) < chunks;) {
                    if (ChunkStops(w, control, countTo, done, stop, seen)) return;
                    const std::uint64_t first = count * c / chunks, last = count * (c + 1) / chunks;
                    Real* here = &chunkSums[c * stride];
                    double terms = 0.0;
                    Set combination = Unrank(first, bits, size);
                    for (std::uint64_t r = first; r < last; ++r) {
                        const Set t = rooted ? (combination << 1) | 1 : combination;
                        if (r + 1 < last) combination = NextOfSize(combination);
                        const Set low = t & (~t + 1);
                        const Set w = full_ & ~t & (rooted ? full_ : ~(low - 1));
                        const Real total = halves.Sum(w, acc, [&](Set d) { return M_[FIndex(t | d)] * G_[GIndex(d)]; });
                        terms += std::ldexp(1.0, std::popcount(w));
                        const Real g = G_[GIndex(t)];
                        const Real own = Gain(t) * g;
                        M_[FIndex(t)] = own - total;
                        const Real f = F_[FIndex(t)];
                        if (f == Real(0)) continue;
                        for (Set m = t; m != 0; m &= m - 1) {
                            const std::size_t a = static_cast<std::size_t>(std::countr_zero(m));
                            for (Set o = p_.linked[a] & ~t; o != 0; o &= o - 1) {
                                const std::size_t b = static_cast<std::size_t>(std::countr_zero(o));
                                here[a * n_ + b] += f * (own - acc[b]);
                            }
                        }
                        if (p_.gather == Gather::Weighted) {
                            Real sum(0);
                            for (Set m = t; m != 0; m &= m - 1) sum += Real(p_.weight[std::countr_zero(m)]);
                            for (Set m = t; m != 0; m &= m - 1) {
                                const std::size_t x = static_cast<std::size_t>(std::countr_zero(m));
                                here[n_ * n_ + x] += f * g * (sum - Real(p_.weight[x]));
                            }
                        }
                    }
                    done.fetch_add(terms, std::memory_order_relaxed);
                }
            });
            if (stop) {
                control.Interrupt(seen);
                return false;
            }
            for (std::uint64_t c = 0; c < chunks; ++c) {
                const Real* sums = &chunkSums[c * stride];
                for (std::size_t i = 0; i < n_ * n_; ++i) e[i] += sums[i];
                for (std::size_t x = 0; x < n_; ++x) byNode[x] += sums[n_ * n_ + x];
            }
            termsDone = done.load();
            countTo(termsDone);
        }
        countTo(totalTerms);
        return true;
    }

private:
    // The sum of term(D) over the nonempty subsets D of a set W, and for
    // every node b of W the sum over those holding b, into acc[b] (0 for the
    // nodes outside W). W's nodes are cut into a lower and an upper half:
    // each term adds to the sum of its lower part and of its upper part, and
    // the nodes' sums come from those, two additions a term instead of one a
    // node.
    class Halves {
    public:
        explicit Halves(std::size_t n) {
            const std::size_t most = std::size_t{1} << ((n + 1) / 2);
            low_.resize(most);
            high_.resize(most);
            lowSum_.resize(most);
            highSum_.resize(most);
        }
        template <class Term>
        Real Sum(Set w, std::array<Real, MaxNodes>& acc, const Term& term) {
            const int k = std::popcount(w);
            Set lowBits = w;
            for (int i = 0; i < k / 2; ++i) lowBits &= lowBits - 1;
            lowBits = w & ~lowBits;
            const std::size_t lows = Subsets(lowBits, low_), highs = Subsets(w & ~lowBits, high_);
            std::fill_n(lowSum_.begin(), lows, Real(0));
            Real total(0);
            for (std::size_t h = 0; h < highs; ++h) {
                const Set upper = high_[h];
                Real sum(0);
                for (std::size_t l = h == 0 ? 1 : 0; l < lows; ++l) {
                    const Real x = term(upper | low_[l]);
                    lowSum_[l] += x;
                    sum += x;
                }
                highSum_[h] = sum;
                total += sum;
            }
            acc.fill(Real(0));
            Spread(lows, low_, lowSum_, acc);
            Spread(highs, high_, highSum_, acc);
            return total;
        }

    private:
        // The subsets of s, by the binary numbers of its bits.
        static std::size_t Subsets(Set s, std::vector<Set>& out) {
            const std::size_t count = std::size_t{1} << std::popcount(s);
            out[0] = 0;
            for (std::size_t j = 1; j < count; ++j) {
                Set bit = s;
                for (int i = std::countr_zero(j); i > 0; --i) bit &= bit - 1;
                out[j] = out[j & (j - 1)] | (bit & (~bit + 1));
            }
            return count;
        }
        static void Spread(std::size_t count, const std::vector<Set>& sets, const std::vector<Real>& sums,
                           std::array<Real, MaxNodes>& acc) {
            for (std::size_t j = 1; j < count; ++j)
                for (Set m = sets[j]; m != 0; m &= m - 1) acc[std::countr_zero(m)] += sums[j];
        }
        std::vector<Set> low_, high_;
        std::vector<Real> lowSum_, highSum_;
    };

    // What the set adds to the measure as a component, g above.
    Real Gain(Set s) const {
        switch (p_.gather) {
        case Gather::Rooted: return (s & p_.terminals) == p_.terminals ? Real(1) : Real(0);
        case Gather::Weighted: {
            Real pairs(0), sum(0);
            for (Set m = s; m != 0; m &= m - 1) {
                const Real w(p_.weight[static_cast<std::size_t>(std::countr_zero(m))]);
                pairs += w * sum;
                sum += w;
            }
            return pairs;
        }
        case Gather::Components:
        case Gather::Sets: break;
        }
        return s == full_ ? Real(1) : Real(0);
    }

    std::size_t FIndex(Set s) const { return p_.gather == Gather::Rooted ? static_cast<std::size_t>(s >> 1) : static_cast<std::size_t>(s); }
    // Rooted, the sets without the root come first, packed, then those with
    // it: the terms read only the first half, at a stride of one.
    std::size_t GIndex(Set x) const {
        if (p_.gather != Gather::Rooted) return static_cast<std::size_t>(x);
        return static_cast<std::size_t>((x & 1) << (n_ - 1) | x >> 1);
    }

    Real Sum(Set s) const {
        const bool rooted = p_.gather == Gather::Rooted;
        if (cutting_) return rooted ? Sigma<true, true>(s) : Sigma<false, true>(s);
        return rooted ? Sigma<true, false>(s) : Sigma<false, false>(s);
    }

    // Sum over T, root(S) in T, T a proper subset of S, of F(T) G(S \ T),
    // F(T) = C(T) G(T): C(T) Q(T, S \ T) G(S) summed (Cut: without the T
    // that a link that never fails joins to S \ T). Two sums in turn, for the
    // pipeline; the same order on any thread.
    template <bool Rooted, bool Cut>
    Real Sigma(Set s) const {
        const Set low = Rooted ? Set{1} : s & (~s + 1);
        const Set rest = s ^ low;
        const Real* f = F_.data();
        const Real* g = G_.data();
        const std::uint32_t* cut = cut_.data();
        Real a0(0), a1(0);
        for (Set t = (rest - 1) & rest;;) {
            const std::size_t i0 = Rooted ? t >> 1 : (t | low);
            if (!Cut || (cut[i0] & s) == 0) a0 += f[i0] * g[Rooted ? (rest ^ t) >> 1 : rest ^ t];
            if (t == 0) break;
            t = (t - 1) & rest;
            const std::size_t i1 = Rooted ? t >> 1 : (t | low);
            if (!Cut || (cut[i1] & s) == 0) a1 += f[i1] * g[Rooted ? (rest ^ t) >> 1 : rest ^ t];
            if (t == 0) break;
            t = (t - 1) & rest;
        }
        return a0 + a1;
    }

    bool Connected(Set s) const {
        Set reach = s & (~s + 1), open = reach;
        while (open != 0) {
            const std::size_t v = static_cast<std::size_t>(std::countr_zero(open));
            open &= open - 1;
            const Set more = p_.adjacent[v] & s & ~reach;
            reach |= more;
            open |= more;
        }
        return reach == s;
    }

    bool CutsPerfect(Set x) const {
        for (Set m = x; m != 0; m &= m - 1)
            if (p_.perfect[static_cast<std::size_t>(std::countr_zero(m))] & ~x & full_) return true;
        return false;
    }

    // The set s is done: C(s) from its sum, F(s) kept, and the probability
    // that s is exactly a component gathered. The root alone (rootAlone) is
    // gathered last, its F being set before the first level.
    void Finish(Set s, Real sigma, double& joined, double& apart, bool rootAlone = false) {
        const Real g = G_[GIndex(s)];
        Real c(1);
        if (std::popcount(s) >= 2) {
            c = Real(0);
            if (g > Real(0) && Connected(s)) {
                const Real u = sigma / g;
                c = u < Real(1) ? Real(1) - u : Real(0);
            }
        }
        if (!rootAlone) F_[FIndex(s)] = c * g;
        if (p_.gather == Gather::Rooted && std::popcount(s) == 1 && !rootAlone) return;
        Real a = c * g * g;
        if (!p_.nodeRel.empty()) {
            a = c;
            for (std::size_t v = 0; v < n_; ++v) {
                const Real r = static_cast<Real>(p_.nodeRel[v]);
                a *= s >> v & 1 ? r : (Real(1) - r) + r * linkless_->Of(v, s);
            }
        }
        switch (p_.gather) {
        case Gather::Rooted:
            ((s & p_.terminals) == p_.terminals ? joined : apart) += static_cast<double>(a);
            break;
        case Gather::Weighted: {
            double pairs = 0.0, sum = 0.0;
            for (Set m = s; m != 0; m &= m - 1) {
                const double w = p_.weight[static_cast<std::size_t>(std::countr_zero(m))];
                pairs += w * sum;
                sum += w;
            }
            joined += static_cast<double>(a) * pairs;
            break;
        }
        case Gather::Components: components_[s] = a; break;
        case Gather::Sets: break;
        }
    }

    const Problem& p_;
    frontier::Workers& workers_;
    std::size_t n_;
    Set full_;
    std::optional<HalfProducts<Real>> roots_;     // sqrt(q): the scale G
    std::optional<HalfProducts<Real>> linkless_;  // q: with node reliabilities, no link from a node into a set
    std::vector<Real> G_, F_, M_, components_;
    bool cutting_ = false;            // nodes fail, and some link never does
    std::vector<std::uint32_t> cut_;  // cutting_: per set (as F), its perfect links' ends outside it
};

std::string TooLarge(std::size_t n) {
    return "The subset recursion takes networks of at most " + std::to_string(MaxNodes) + " nodes; this one has " +
           std::to_string(n);
}

// Runs `run` on the recursion of p in double or, where double's range ends,
// in long double, which takes twice the memory: refuse(bytes) past the bound.
template <class Run, class Refuse>
auto InRange(const Problem& p, frontier::Workers& workers, double bytes, const FrontierOptions& options, Run&& run,
             Refuse&& refuse) {
    {
        Recursion<double> recursion(p, workers);
        if (recursion.Prepare()) return run(recursion);
    }
    if (options.maxMemoryBytes != 0 && 2.0 * bytes > static_cast<double>(options.maxMemoryBytes))
        return refuse(2.0 * bytes);
    Recursion<long double> wide(p, workers);
    wide.Prepare();
    return run(wide);
}

// The task's recursion in double, or in long double where double's range
// does not reach; with `pairs`, every pair's value into it.
TaskBounds RunTask(const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                   const std::vector<double>& nodeRel, SweepControl& control, const FrontierOptions& options,
                   std::vector<double>* pairs) {
    std::string why;
    if (!Holds(task, &why)) throw Error(why);
    const Problem p = ProblemOf(task, measure, weight, nodeRel, GatherFor(measure, pairs != nullptr));
    const Need need = NeedOf(p.n, measure, pairs != nullptr);
    const auto refuse = [&](double bytes) {
        control.StopForMemory("The subset recursion of " + std::to_string(p.n) + " nodes needs " + BytesText(bytes) +
                              ", more than the memory bound of " +
                              BytesText(static_cast<double>(options.maxMemoryBytes)) + ": raise the memory bound");
        return TaskBounds{0.0, measure == SweepMeasure::Pairwise ? PairWeight(p.weight) : 1.0, false, false};
    };
    if (options.maxMemoryBytes != 0 && need.bytes > static_cast<double>(options.maxMemoryBytes)) return refuse(need.bytes);
    frontier::Workers workers(frontier::SweepThreads(options.threads));
    const auto run = [&](auto& recursion) {
        control.NotePeakBytes(recursion.Bytes());
        Sums sums;
        // Every pair's sweeps count each link once per node but one.
        const std::size_t links = task.edges.size() * (pairs && p.n > 1 ? p.n - 1 : 1);
        if (!recursion.Run(control, links, sums)) {
            if (measure == SweepMeasure::Pairwise) return TaskBounds{sums.joined, PairWeight(p.weight), false, false};
            return TaskBounds{std::min(1.0, sums.joined), std::max(0.0, 1.0 - sums.apart), false, false};
        }
        control.NotePeakBytes(recursion.Bytes());
        if (pairs) {
            recursion.PairsFromComponents(*pairs);
            return TaskBounds{0.0, 0.0, true, true};
        }
        if (measure == SweepMeasure::Pairwise) return TaskBounds{sums.joined, sums.joined, true, true};
        // Every way for the root's component to end is counted on one side;
        // a root that may fail fails the measure too.
        const double rootFails = p.nodeRel.empty() ? 0.0 : 1.0 - p.nodeRel[0];
        const double value = std::clamp(sums.joined, 0.0, 1.0);
        return TaskBounds{value, value, true, true, std::clamp(rootFails + sums.apart, 0.0, 1.0)};
    };
    return InRange(p, workers, need.bytes, options, run, refuse);
}

// What the gradient gathers: for the all-terminal measure every set (the
// two parts of the network), else the value's own sets.
Gather GradientGather(SweepMeasure measure) {
    return measure == SweepMeasure::AllTerminal ? Gather::Sets : GatherFor(measure, false);
}

// One gradient of the task, links that never fail left at 0 (their q is 0:
// what the sums give them is lost in the scale).
bool RunGradient(const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                 SweepControl& control, const FrontierOptions& options, TaskGradient& out) {
    std::string why;
    if (!Holds(task, &why)) throw Error(why);
    const Problem p = ProblemOf(task, measure, weight, {}, GradientGather(measure));
    const Need need = GradientNeedOf(p.n, measure);
    const auto refuse = [&](double bytes) {
        control.StopForMemory("The link importance by the subset recursion of " + std::to_string(p.n) + " nodes needs " +
                              BytesText(bytes) + ", more than the memory bound of " +
                              BytesText(static_cast<double>(options.maxMemoryBytes)) + ": raise the memory bound");
        return false;
    };
    if (options.maxMemoryBytes != 0 && need.bytes > static_cast<double>(options.maxMemoryBytes)) return refuse(need.bytes);
    frontier::Workers workers(frontier::SweepThreads(options.threads));
    const std::size_t links = task.edges.size();
    const auto run = [&]<class Real>(Recursion<Real>& recursion) {
        Sums sums;
        if (!recursion.Run(control, links, sums)) return false;
        std::vector<Real> e, byNode;
        const bool twoParts = p.gather == Gather::Sets;
        if (twoParts) {
            recursion.TwoParts(e);
            for (std::size_t i = 0; i < links; ++i) control.LinkDone(0, [] { return TaskBounds{}; });
        } else if (!recursion.Reverse(control, links, e, byNode)) {
            return false;
        }
        control.NotePeakBytes(recursion.Bytes());
        out.value = twoParts ? static_cast<double>(recursion.Whole()) : sums.joined;
        out.byLink.assign(links, 0.0);
        for (std::size_t i = 0; i < links; ++i) {
            const std::size_t a = p.bit[task.edges[i].u], b = p.bit[task.edges[i].v];
            const double q = task.unrel.empty() ? 1.0 - task.edges[i].p : task.unrel[i];
            if (a == b || q == 0.0) continue;
            // q dR/dq for the pair's links together; dR/dp of one link is
            // minus dR/dq of it.
            const Real pair = e[a * p.n + b] + e[b * p.n + a];
            out.byLink[i] = static_cast<double>((twoParts ? pair : -pair) / Real(q));
        }
        out.byNode.assign(p.n, 0.0);
        for (std::size_t v = 0; v < byNode.size(); ++v) out.byNode[v] = static_cast<double>(byNode[p.bit[v]]);
        return true;
    };
    return InRange(p, workers, need.bytes, options, run, refuse);
}

}  // namespace

Need GradientNeedOf(std::size_t nodes, SweepMeasure measure) {
    const double sets = std::ldexp(1.0, static_cast<int>(nodes));
    const double tables = 4.0 * static_cast<double>(nodes) * std::ldexp(1.0, static_cast<int>(nodes - nodes / 2)) * 8.0;
    const double chunks = static_cast<double>(ReverseChunks * (nodes * nodes + nodes)) * 8.0;
    const double n = static_cast<double>(nodes);
    Need need;
    switch (measure) {
    case SweepMeasure::AllTerminal:
        // Every set's value, then every linked pair's splits.
        need.bytes = 2.0 * sets * 8.0 + tables;
        need.terms = 0.5 * std::pow(3.0, n) + 0.5 * n * (n - 1.0) * 0.25 * sets;
        break;
    case SweepMeasure::KTerminal:
        need.bytes = 2.0 * sets * 8.0 + tables + chunks;
        need.terms = nodes == 0 ? 0.0 : 2.0 * std::pow(3.0, n - 1.0);
        break;
    case SweepMeasure::Pairwise:
        need.bytes = 3.0 * sets * 8.0 + tables + chunks;
        need.terms = std::pow(3.0, n);
        break;
    case SweepMeasure::Residual:  // the sweep's own, never asked of the recursion
        break;
    }
    return need;
}

bool GradientOf(const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                SweepControl& control, const FrontierOptions& options, TaskGradient& out) {
    if (!RunGradient(task, measure, weight, control, options, out)) return false;
    // A link that never fails: its importance does not depend on its own
    // reliability, so a run with it at 1/2 gives it.
    for (std::size_t i = 0; i < task.edges.size(); ++i) {
        if ((task.unrel.empty() ? 1.0 - task.edges[i].p : task.unrel[i]) != 0.0) continue;
        frontier::SweepTask half = task;
        half.edges[i].p = 0.5;
        if (!half.unrel.empty()) half.unrel[i] = 0.5;
        control.AddLinks(2 * task.edges.size());
        TaskGradient other;
        if (!RunGradient(half, measure, weight, control, options, other)) return false;
        out.byLink[i] = other.byLink[i];
    }
    return true;
}

Need NeedOf(std::size_t nodes, SweepMeasure measure, bool eachPair) {
    const double sets = std::ldexp(1.0, static_cast<int>(nodes));
    const double tables = 4.0 * static_cast<double>(nodes) * std::ldexp(1.0, static_cast<int>(nodes - nodes / 2)) * 8.0;
    Need need;
    if (measure == SweepMeasure::Pairwise) {
        need.terms = 0.5 * std::pow(3.0, static_cast<double>(nodes));
        need.bytes = (eachPair ? 3.0 : 2.0) * sets * 8.0 + tables;
    } else {
        need.terms = nodes == 0 ? 0.0 : std::pow(3.0, static_cast<double>(nodes - 1));
        need.bytes = 1.5 * sets * 8.0 + tables;
    }
    return need;
}

double SecondsFor(std::size_t nodes, double terms, unsigned threads) {
    // One term, two loads and a multiply-add, took 1.2 ns on one core of
    // the build machine up to 20 nodes, and a seventh longer for each node
    // more, as the arrays leave the caches (1.56 ns at 22); the threads
    // share the sets of a level evenly.
    const double PerTerm = 1.2e-9 * (1.0 + 0.15 * static_cast<double>(std::max<std::size_t>(nodes, 20) - 20));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned used = threads == 0 ? cores : std::min(threads, cores);
    return terms * PerTerm / (0.9 * static_cast<double>(used) + 0.1);
}

bool Holds(const frontier::SweepTask& task, std::string* why) {
    if (task.nodeCount > MaxNodes) {
        if (why) *why = TooLarge(task.nodeCount);
        return false;
    }
    return true;
}

TaskBounds SweepTask(const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                     const std::vector<double>& nodeRel, SweepControl& control, const FrontierOptions& options) {
    return RunTask(task, measure, weight, nodeRel, control, options, nullptr);
}

bool PairsWithin(const frontier::SweepTask& task, const std::vector<double>& nodeRel, SweepControl& control,
                 const FrontierOptions& options, std::vector<double>& r) {
    return RunTask(task, SweepMeasure::Pairwise, {}, nodeRel, control, options, &r).finished;
}

void UseFor(FrontierOptions& options) {
    options.taskSweep = [](const frontier::SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                           SweepControl& control, const FrontierOptions& o) {
        return SweepTask(task, measure, weight, task.nodeRel, control, o);
    };
    options.taskPairs = [](const frontier::SweepTask& task, SweepControl& control, const FrontierOptions& o,
                           std::vector<double>& r) { return PairsWithin(task, task.nodeRel, control, o, r); };
    options.taskGradient = GradientOf;
    // A block past the recursion's reach is swept.
    options.taskTaken = [](const frontier::SweepTask& task) { return Holds(task); };
}

}  // namespace attainex::subset
