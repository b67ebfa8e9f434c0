#pragma once
// Exact reliability by a recursion over vertex subsets: for every set S of
// nodes, C(S), the probability that S is connected by its own links, follows
// from those of its subsets,
//
//     1 - C(S) = sum over T, root(S) in T, T a proper subset of S,
//                of C(T) Q(T, S \ T),
//
// where Q(A, B) is the probability that every link between A and B fails. The
// sum is of positive terms, so the chance of failing keeps its digits however
// reliable the network. The probability that S is exactly the component of a
// node is then C(S) Q(S, V \ S), and every measure is a sum of those. The
// time is about 3^n terms for n nodes, whatever the links, and the memory
// 2^n values per array: dense networks of up to 24-26 nodes, whose frontier
// partitions a sweep cannot keep, are in reach.
//
// Each value is kept scaled, by sqrt(Q(X, V \ X)) for the set X, so that a
// term is two loads and a multiply and nothing overflows; where even the
// scaled values would leave a double's range (tiny failure probabilities on
// many nodes), the recursion runs in long double.
//
// Nodes may fail too: with node reliabilities r_v, S is exactly the working
// component of its nodes with probability
//     C(S) prod_{v in S} r_v prod_{v not in S} (1 - r_v + r_v Q({v}, S)).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reliability/frontier/Steps.h"
#include "reliability/frontier/Types.h"

namespace attainex::subset {

// Past this many nodes the arrays alone pass any machine's memory.
constexpr std::size_t MaxNodes = 30;

// What the recursion of a task of `nodes` nodes takes for `measure` (every
// pair's value with eachPair): the bytes it holds at once, and its terms.
struct Need {
    double bytes = 0.0;
    double terms = 0.0;
};
Need NeedOf(std::size_t nodes, frontier::SweepMeasure measure, bool eachPair = false);

// The same for the task's gradient (GradientOf).
Need GradientNeedOf(std::size_t nodes, frontier::SweepMeasure measure);

// The seconds that `terms` of a task of `nodes` nodes take on `threads`
// threads (0: one per core), on this kind of machine.
double SecondsFor(std::size_t nodes, double terms, unsigned threads);

// True when the recursion takes the task: at most MaxNodes nodes (why says
// otherwise).
bool Holds(const frontier::SweepTask& task, std::string* why = nullptr);

// The task's measure, in the terms of the frontier sweep of the same task:
// all-terminal and k-terminal (task.terminal marks the terminals; at least
// two) the probability, with `lost` the probability of failing; pairwise the
// sum over unordered pairs {u, v} of weight[u] weight[v] times the
// probability that u and v are joined (weight empty: all 1). nodeRel, one per
// node of the task, or empty for nodes that never fail: a measure then asks
// for its nodes to work (all-terminal: every node; k-terminal: the
// terminals; pairwise: the two of a pair). A run stopped by the control (flag,
// deadline) or refused by options.maxMemoryBytes answers unfinished, with the
// bounds its finished sets give. Throws Error when the task does not hold.
frontier::TaskBounds SweepTask(const frontier::SweepTask& task, frontier::SweepMeasure measure,
                               const std::vector<double>& weight, const std::vector<double>& nodeRel,
                               frontier::SweepControl& control, const FrontierOptions& options);

// Every pair's probability of being joined (both working) within the task:
// r[i * n + j], symmetric, 1 on the diagonal. False, r unfinished, when the
// run was stopped or refused; control then knows why.
bool PairsWithin(const frontier::SweepTask& task, const std::vector<double>& nodeRel, frontier::SweepControl& control,
                 const FrontierOptions& options, std::vector<double>& r);

// The task's measure (as SweepTask gives it, nodes that never fail) and its
// derivative by every link's reliability, that link's Birnbaum importance
// within the task; for the pairwise measure also by every node's weight.
// All-terminal: from every set's value, each link by the sum over the splits
// of the network into two parts that the link joins (positive terms);
// k-terminal and pairwise: by a reverse pass over the recursion, of the same
// cost as the value. A link that never fails takes a run of its own. False
// when stopped or refused (the control knows why). Throws Error when the task
// does not hold.
bool GradientOf(const frontier::SweepTask& task, frontier::SweepMeasure measure, const std::vector<double>& weight,
                frontier::SweepControl& control, const FrontierOptions& options, TaskGradient& out);

// Sends every task of the frontier computations that `options` runs (the
// sweeps of each block, every pair's value within one, and each block's
// importance) through the recursion instead of the sweep, with the tasks'
// node reliabilities (SweepTask::nodeRel). The residual measure stays with
// the sweep.
void UseFor(FrontierOptions& options);

}  // namespace attainex::subset
