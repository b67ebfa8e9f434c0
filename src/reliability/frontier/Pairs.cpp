#include "reliability/frontier/Pairs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "model/Errors.h"
#include "reliability/frontier/Placement.h"
#include "reliability/frontier/StateStorage.h"
#include "reliability/frontier/Sweeps.h"

namespace attainex::frontier {
namespace {

constexpr SweepMeasure M = SweepMeasure::KTerminal;

// The buffers of one thread's backward sweeps, kept from source to source.
template <std::size_t N>
struct Scratch {
    explicit Scratch(MemoryGuard& guard) : layers(guard), index(guard), gamma(guard), gammaNext(guard) {}
    LayerRecord<N> layers;
    StateTable<N, std::uint32_t> index;
    Buffer<double> gamma, gammaNext;
};

// The backward sweep of one source: gamma[i * slots + j] is the probability
// that the node on slot j of state i of a layer ends up joined to the source,
// given the state. After the last link no state is open. Adds to row[v] the
// probability for each node v that opens after the source (rank).
template <std::size_t N>
bool Backward(const Codec<N>& c, const std::vector<Step>& steps, Scratch<N>& scratch, const SweepTask& task,
              const std::vector<std::uint32_t>& rank, std::uint32_t source, SweepControl& watch, double* row) {
    const std::size_t slots = c.l.slots;
    const LayerRecord<N>& layers = scratch.layers;
    StateTable<N, std::uint32_t>& index = scratch.index;
    Buffer<double>& gamma = scratch.gamma;
    Buffer<double>& gammaNext = scratch.gammaNext;
    gammaNext.Clear();
    gammaNext.Append(layers.Size(steps.size()) * slots, 0.0);
    NoHooks hooks;
    std::array<double, MaxSlots> joined{};
    for (std::size_t t = steps.size(); t-- > layers.First();) {
        const Step& step = steps[t];
        const Item<N>* next = layers.Layer(t + 1);
        const std::size_t nextSize = layers.Size(t + 1);
        index.Clear(nextSize);
        bool fresh = false;
        for (std::size_t j = 0; j < nextSize; ++j) index.Find(next[j].key, fresh).payload = static_cast<std::uint32_t>(j);
        const Item<N>* here = layers.Layer(t);
        const std::size_t size = layers.Size(t);
        gamma.Clear();
        gamma.Append(size * slots, 0.0);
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
                // Otherwise the component closed without the source, or the
                // source's component closed without this node.
                joined[j] += weight * g;
            }
        };
        const SweepEdge& e = task.edges[t];
        const bool recordA = step.openA && rank[e.u] > rank[source];
        const bool recordB = step.openB && rank[e.v] > rank[source];
        for (std::size_t i = 0; i < size; ++i) {
            if (watch.Poll(i)) return false;
            joined.fill(0.0);
            ExpandState<N, M>(c, step, here[i].key, hooks, outcome);
            double* g = gamma.Data() + i * slots;
            for (unsigned j = 0; j < slots; ++j)
                if (c.Get(here[i].key, j) != 0) g[j] = joined[j];
            // A node opening at this link is joined to the source with the
            // probability its slot has here, summed over the states.
            if (recordA) row[e.u] += here[i].mass * joined[step.slotA];
            if (recordB) row[e.v] += here[i].mass * joined[step.slotB];
        }
        gamma.Swap(gammaNext);
        if (watch.Interrupted()) return false;
    }
    return true;
}

template <std::size_t N>
bool Pairs(const SweepTask& task, SweepControl& control, const FrontierOptions& options, std::vector<double>& r) {
    const std::size_t n = task.nodeCount;
    SweepTask unmarked = task;
    unmarked.terminal.assign(n, 0);
    std::size_t slotCount = 0;
    const std::vector<Step> plain = PlanSteps(unmarked, M, slotCount);
    const Layout layout = MakeLayout(slotCount, true);
    const Codec<N> c{layout};

    // Nodes ranked by the order they open in; a source looks at later nodes.
    std::vector<std::uint32_t> rank(n, 0), sources;
    std::vector<std::size_t> opensAt(n, 0);
    for (std::size_t t = 0; t < plain.size(); ++t) {
        const SweepEdge& e = task.edges[t];
        for (const auto& [opens, v] : {std::pair{plain[t].openA, e.u}, std::pair{plain[t].openB, e.v}})
            if (opens) {
                rank[v] = static_cast<std::uint32_t>(sources.size());
                opensAt[v] = t;
                sources.push_back(v);
            }
    }
    sources.pop_back();  // the last node to open has no later node

    std::atomic<bool> stopAll{false};
    MemoryGuard prefixGuard(options.maxMemoryBytes, task.width);
    LayerRecord<N> prefix(prefixGuard);
    std::string memoryMessage;
    std::size_t peakBytes = 0;
    try {
        const Item<N> empty{Key<N>{}, 1.0};
        prefix.Start(0, &empty, 1);
        if (!RecordLayers<N, M, false>(unmarked, control, options, options.threads, prefix, prefixGuard)) {
            control.NotePeakBytes(prefixGuard.Peak());
            return false;
        }
    } catch (const MemoryBoundError& e) {
        control.NotePeakBytes(prefixGuard.Peak());
        control.StopForMemory(e.what());
        return false;
    }

    // The sources, shared out among the threads as they come free. Only the
    // calling thread owns the control (it reports progress and may run the
    // caller's callback); the others have one of their own, which stops
    // with the deadline or when any thread stops.
    const unsigned threads =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(SweepThreads(options.threads), sources.size())));
    const std::size_t left = options.maxMemoryBytes == 0 ? 0 : options.maxMemoryBytes - std::min(options.maxMemoryBytes, prefixGuard.Peak());
    const std::size_t perThread = options.maxMemoryBytes == 0 ? 0 : std::max<std::size_t>(1, left / threads);
    FrontierOptions helping = options;
    helping.progress = nullptr;
    helping.threshold.reset();
    helping.cancel = &stopAll;
    std::atomic<std::size_t> nextSource{0};
    std::mutex failures;
    std::exception_ptr failure;
    std::vector<std::size_t> threadPeak(threads, 0);
    const auto work = [&](unsigned id) {
        try {
            SweepControl own(helping, 0);
            SweepControl& watch = id == 0 ? control : own;
            SweepTask marked = task;
            MemoryGuard guard(perThread, task.width);
            struct PeakNote {
                std::size_t& to;
                const MemoryGuard& guard;
                ~PeakNote() { to = guard.Peak(); }
            } note{threadPeak[id], guard};
            Scratch<N> scratch(guard);
            for (;;) {
                const std::size_t k = nextSource.fetch_add(1);
                if (k >= sources.size() || stopAll.load(std::memory_order_relaxed)) break;
                const std::uint32_t source = sources[k];
                marked.terminal.assign(n, 0);
                marked.terminal[source] = 1;
                std::size_t count = 0;
                const std::vector<Step> steps = PlanSteps(marked, M, count);
                const std::size_t at = opensAt[source];
                scratch.layers.Start(at, prefix.Layer(at), prefix.Size(at));
                if (!RecordLayers<N, M, false>(marked, watch, options, 1, scratch.layers, guard) ||
                    !Backward(c, steps, scratch, task, rank, source, watch, r.data() + std::size_t{source} * n)) {
                    if (watch.Stop() == StopReason::MemoryBound) {
                        const std::lock_guard<std::mutex> lock(failures);
                        if (memoryMessage.empty()) memoryMessage = watch.Message();
                    }
                    stopAll = true;
                    break;
                }
            }
        } catch (const MemoryBoundError& e) {
            const std::lock_guard<std::mutex> lock(failures);
            if (memoryMessage.empty()) memoryMessage = e.what();
            stopAll = true;
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failures);
            if (!failure) failure = std::current_exception();
            stopAll = true;
        }
    };
    Workers(threads).Run(threads, work);
    peakBytes = prefixGuard.Peak();
    for (const std::size_t p : threadPeak) peakBytes += p;
    control.NotePeakBytes(peakBytes);
    if (failure) std::rethrow_exception(failure);
    if (!memoryMessage.empty()) {
        control.StopForMemory(memoryMessage);
        return false;
    }
    if (stopAll) {
        control.Interrupted();  // records why, if a helper saw it first
        return false;
    }
    // Each pair was found from the node that opens first.
    for (std::size_t u = 0; u < n; ++u)
        for (std::size_t v = 0; v < n; ++v)
            if (rank[v] > rank[u]) r[v * n + u] = r[u * n + v];
    return true;
}

}  // namespace

bool PairsWithin(const SweepTask& task, SweepControl& control, const FrontierOptions& options, std::vector<double>& r) {
    const std::size_t n = task.nodeCount;
    r.assign(n * n, 0.0);
    for (std::size_t v = 0; v < n; ++v) r[v * n + v] = 1.0;
    if (task.edges.empty()) return true;
    CheckWidth(task, NarrowSlots);
    const std::size_t words = MakeLayout(task.width, true).Words();
    return WithKeyWords(words, [&]<std::size_t N>() { return Pairs<N>(task, control, options, r); });
}

}  // namespace attainex::frontier
