#pragma once
// The moments the pairwise sweeps carry per state, each taken over the
// histories that reach the state (E[X; state]), with a weight on every node:
//   [0]              the probability of the state,
//   [1]              half the sum of squared weights of components already closed,
//   [2 + c]          the expected weight of component c (indexed by lowest slot),
//   [2 + S + t(c,d)] the expected product of the weights of components c and d.
// All moments are linear in the histories, so a link scales them and states
// reached twice add them. A closed component of weight W holds the pairs
// (W^2 - sum of its squared weights) / 2; the second part, summed over all
// components, is the same for every history and is taken off at the end.
//
// Every change below is a linear map of the moments. The Transposed versions
// pull back a linear form on the moments after the change to one on the
// moments before it (for a backward pass); Move is its own transpose with the
// slots swapped.

#include <cstddef>
#include <utility>
#include <vector>

namespace attainex::frontier {

struct Moments {
    std::size_t slots;
    std::size_t Stride() const { return 2 + slots + slots * (slots + 1) / 2; }
    std::size_t S(std::size_t c) const { return 2 + c; }
    std::size_t Q(std::size_t c, std::size_t d) const {
        if (c > d) std::swap(c, d);
        return 2 + slots + d * (d + 1) / 2 + c;
    }

    // A new node of weight w on slot s is a component of its own.
    void Open(double* v, std::size_t s, double w) const {
        for (std::size_t e = 0; e < slots; ++e) v[Q(s, e)] = w * v[S(e)];
        v[S(s)] = w * v[0];
        v[Q(s, s)] = w * w * v[0];
    }
    // Component b joins component a.
    void Merge(double* v, std::size_t a, std::size_t b) const {
        v[Q(a, a)] += 2.0 * v[Q(a, b)] + v[Q(b, b)];
        v[S(a)] += v[S(b)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != a && e != b) v[Q(a, e)] += v[Q(b, e)];
        Clear(v, b);
    }
    // The moments of component s now sit at slot t, which held none.
    void Move(double* v, std::size_t s, std::size_t t) const {
        v[S(t)] = v[S(s)];
        v[Q(t, t)] = v[Q(s, s)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != s && e != t) v[Q(t, e)] = v[Q(s, e)];
        Clear(v, s);
    }
    // Component s is final.
    void Close(double* v, std::size_t s) const {
        v[1] += 0.5 * v[Q(s, s)];
        Clear(v, s);
    }
    void Clear(double* v, std::size_t s) const {
        v[S(s)] = 0.0;
        for (std::size_t e = 0; e < slots; ++e) v[Q(s, e)] = 0.0;
    }

    void OpenTransposed(double* l, std::size_t s, double w) const {
        l[0] += w * l[S(s)] + w * w * l[Q(s, s)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != s) l[S(e)] += w * l[Q(s, e)];
        Clear(l, s);
    }
    // The derivative by w of the form l applied to the moments v once a node
    // of weight w opens on slot s.
    double OpenDerivative(const double* l, const double* v, std::size_t s, double w) const {
        double d = l[S(s)] * v[0] + 2.0 * w * l[Q(s, s)] * v[0];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != s) d += l[Q(s, e)] * v[S(e)];
        return d;
    }
    void MergeTransposed(double* l, std::size_t a, std::size_t b) const {
        l[Q(b, b)] = l[Q(a, a)];
        l[Q(a, b)] = 2.0 * l[Q(a, a)];
        l[S(b)] = l[S(a)];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != a && e != b) l[Q(b, e)] = l[Q(a, e)];
    }
    void CloseTransposed(double* l, std::size_t s) const {
        Clear(l, s);
        l[Q(s, s)] = 0.5 * l[1];
    }
};

// The hooks of a link's transition (ExpandState) that follow its opens and
// merges on the block of moments v; slotWeight holds the weight of each
// slot's node.
struct MomentHooks {
    const Moments& mo;
    double* v;
    const std::vector<double>& slotWeight;
    void Open(unsigned s) { mo.Open(v, s, slotWeight[s]); }
    void Merge(unsigned a, unsigned b) { mo.Merge(v, a, b); }
};

}  // namespace attainex::frontier
