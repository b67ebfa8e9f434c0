#include "reliability/FrontierPairs.h"

#include <array>
#include <cassert>

#include "model/Errors.h"
#include "reliability/FrontierTable.h"

namespace attainex::frontier {
namespace {

// The sweeps from one source: r[source * n + v] for every v after the source.
template <std::size_t N>
bool FromSource(const SweepTask& task, std::uint32_t source, SweepControl& control, std::size_t maxMemoryBytes,
                std::vector<double>& r) {
    constexpr SweepMeasure M = SweepMeasure::KTerminal;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = PlanSteps(task, M, slotCount);
    const Layout layout = MakeLayout(slotCount, true);
    const Codec<N> c{layout};
    const std::size_t slots = slotCount;
    const std::size_t n = task.nodeCount;
    MemoryGuard guard(maxMemoryBytes, task.width);
    const auto noBounds = [] { return TaskBounds{}; };
    try {
        // Forward: the probability of every state of every layer. A state whose
        // source component has closed is final and needs no more room.
        Buffer<Item<N>> all(guard);
        std::vector<std::size_t> begin{0, 1};
        Buffer<Item<N>> layer(guard);
        Aggregator<N> sums(guard);
        all.PushBack({Key<N>{}, 1.0});
        layer.PushBack({Key<N>{}, 1.0});
        NoHooks hooks;
        for (const Step& step : steps) {
            double mass = 0.0;
            const auto outcome = [&](Key<N> k, double weight) {
                const double m = mass * weight;
                if (m == 0.0) return;
                if (CloseEnds<N, M>(c, step, k, [](unsigned, unsigned) {}) == Fate::Open) sums.Add(k, m);
            };
            sums.Begin(2 * layer.Size());
            const Item<N>* items = layer.Data();
            for (std::size_t i = 0; i < layer.Size(); ++i) {
                if (control.Poll(i)) return false;
                mass = items[i].mass;
                ExpandState<N, M>(c, step, items[i].key, hooks, outcome);
            }
            sums.Finish(layer);
            for (std::size_t i = 0; i < layer.Size(); ++i) all.PushBack(layer.Data()[i]);
            begin.push_back(all.Size());
            control.LinkDone(layer.Size(), noBounds);
            if (control.Interrupted()) return false;
        }

        // Backward: gamma[i * slots + j] is the probability that the node on
        // slot j of state i of the layer ends up joined to the source, given
        // the state. After the last link no state is open.
        StateTable<N, std::uint32_t> index(guard);
        Buffer<double> gamma(guard), gammaNext(guard);
        gammaNext.Append((begin[steps.size() + 1] - begin[steps.size()]) * slots, 0.0);
        for (std::size_t t = steps.size(); t-- > 0;) {
            const Step& step = steps[t];
            const Item<N>* next = all.Data() + begin[t + 1];
            const std::size_t nextSize = begin[t + 2] - begin[t + 1];
            index.Clear(nextSize);
            bool fresh = false;
            for (std::size_t j = 0; j < nextSize; ++j) index.Find(next[j].key, fresh).payload = static_cast<std::uint32_t>(j);
            const Item<N>* here = all.Data() + begin[t];
            const std::size_t size = begin[t + 1] - begin[t];
            gamma.Clear();
            gamma.Append(size * slots, 0.0);
            std::array<double, MaxSlots> joined{};
            const auto outcome = [&](Key<N> before, double weight) {
                if (weight == 0.0) return;
                Key<N> after = before;
                const Fate fate = CloseEnds<N, M>(c, step, after, [](unsigned, unsigned) {});
                const auto* found = fate == Fate::Open ? index.Lookup(after) : nullptr;
                const double* later = found ? gammaNext.Data() + std::size_t{found->payload} * slots : nullptr;
                for (unsigned j = 0; j < slots; ++j) {
                    const unsigned label = c.Get(before, j);
                    if (label == 0) continue;
                    double g = 0.0;
                    if (c.Flag(before, label - 1)) {
                        g = 1.0;  // already joined to the source
                    } else if (later && c.Get(after, j) != 0) {
                        g = later[j];
                    } else if (later) {
                        // The node has closed: its component goes on through any other member.
                        for (unsigned o = 0; o < slots; ++o)
                            if (o != j && c.Get(after, o) != 0 && c.Get(before, o) == label) {
                                g = later[o];
                                break;
                            }
                    }
                    // Otherwise the component closed without the source, or
                    // the source's component closed without this node.
                    joined[j] += weight * g;
                }
            };
            for (std::size_t i = 0; i < size; ++i) {
                if (control.Poll(i)) return false;
                joined.fill(0.0);
                ExpandState<N, M>(c, step, here[i].key, hooks, outcome);
                double* g = gamma.Data() + i * slots;
                for (unsigned j = 0; j < slots; ++j)
                    if (c.Get(here[i].key, j) != 0) g[j] = joined[j];
                // A node opening at this link is joined to the source with the
                // probability its slot has here, summed over the states.
                const SweepEdge& e = task.edges[t];
                if (step.openA && e.u > source) r[source * n + e.u] += here[i].mass * joined[step.slotA];
                if (step.openB && e.v > source) r[source * n + e.v] += here[i].mass * joined[step.slotB];
            }
            gamma.Swap(gammaNext);
        }
    } catch (const MemoryBoundError& e) {
        control.NotePeakBytes(guard.Peak());
        control.StopForMemory(e.what());
        return false;
    }
    control.NotePeakBytes(guard.Peak());
    return true;
}

}  // namespace

bool PairsWithin(const SweepTask& task, SweepControl& control, std::size_t maxMemoryBytes, std::vector<double>& r) {
    const std::size_t n = task.nodeCount;
    r.assign(n * n, 0.0);
    for (std::size_t v = 0; v < n; ++v) r[v * n + v] = 1.0;
    if (task.edges.empty()) return true;
    CheckWidth(task);
    SweepTask marked = task;
    const std::size_t words = MakeLayout(task.width, true).Words();
    for (std::uint32_t source = 0; source + 1 < n; ++source) {
        marked.terminal.assign(n, 0);
        marked.terminal[source] = 1;
        const bool done = WithKeyWords(
            words, [&]<std::size_t N>() { return FromSource<N>(marked, source, control, maxMemoryBytes, r); });
        if (!done) return false;
        for (std::size_t v = source + 1; v < n; ++v) r[v * n + source] = r[source * n + v];
    }
    return true;
}

}  // namespace attainex::frontier
