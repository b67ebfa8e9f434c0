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

#include <algorithm>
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
    // The node of weight w on slot i leaves component a, which it belonged
    // to (slot i holds no moments of its own), for a component of its own:
    // the inverse of opening it and merging it into a.
    void Split(double* v, std::size_t a, std::size_t i, double w) const {
        const double sa = v[S(a)];
        v[Q(a, a)] += -2.0 * w * sa + w * w * v[0];
        for (std::size_t e = 0; e < slots; ++e)
            if (e != a && e != i) {
                v[Q(a, e)] -= w * v[S(e)];
                v[Q(i, e)] = w * v[S(e)];
            }
        v[S(a)] = sa - w * v[0];
        v[S(i)] = w * v[0];
        v[Q(i, i)] = w * w * v[0];
        v[Q(a, i)] = w * v[S(a)];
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

    // Adds to lower and upper bounds on the pairs the histories of one state
    // count in the end, from its moments v: the pairs inside its components,
    // closed or open, stay joined; at most, every node outside the closed
    // components (weight C in all) ends in one component with every other,
    // which adds ((W - C)^2 - their squared weights) / 2 for W the weight of
    // all nodes. Both are linear in the moments, so they add over states.
    // opened: the weight of the nodes opened so far, squares: the sum of their
    // squared weights; all, allPairs: the weight of all nodes and the pairs
    // they make.
    void AddPairBounds(const double* v, double opened, double squares, double all, double allPairs, double& lower,
                       double& upper) const {
        double s = 0.0, q = 0.0, qq = 0.0;
        for (std::size_t a = 0; a < slots; ++a) {
            s += v[S(a)];
            qq += v[Q(a, a)];
            for (std::size_t d = 0; d < slots; ++d) q += v[Q(a, d)];
        }
        // E[C] and E[C^2] for C the weight of the nodes in closed components.
        const double closedWeight = opened * v[0] - s;
        const double closedWeightSquared = opened * opened * v[0] - 2.0 * opened * s + q;
        lower += v[1] + 0.5 * qq - 0.5 * squares * v[0];
        upper += v[1] + allPairs * v[0] - all * closedWeight + 0.5 * closedWeightSquared;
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
    // The state's own moments, which each way of the nodes that may fail
    // starts from (ExpandState).
    const double* from = nullptr;
    void Branch() { std::copy_n(from, mo.Stride(), v); }
    void Open(unsigned s) { mo.Open(v, s, slotWeight[s]); }
    void Merge(unsigned a, unsigned b) { mo.Merge(v, a, b); }
};

}  // namespace attainex::frontier
