// The sweep on several threads: every layer large enough is shared out, and
// the answer must not depend on how many threads shared it, not even in the
// last bit; a run stopped in the middle of a shared layer must still answer
// with sound bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "model/Errors.h"
#include "reliability/frontier/Compose.h"
#include "reliability/frontier/Steps.h"
#include "support/BruteForce.h"
#include "support/SameBits.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using Sweep = std::function<FrontierResult(const FrontierOptions&)>;

struct Case {
    std::string what;
    Sweep run;
    double oracle = -1.0;  // the brute force's value where the network is small enough
};

using test::On;
using test::SameBits;

// Networks whose layers pass the size at which the sweep shares them, and
// small ones that the brute force checks on every thread count.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    const Graph grid = test::Grid(11, 11, 0.9);
    // Terminals make more states: a narrower grid is enough for them.
    const Graph narrower = test::Grid(10, 11, 0.9);
    const kGraph corners = test::WithTerminals(narrower, {1, 110});
    const kGraph scattered = test::WithTerminals(narrower, {5, 40, 61, 99});
    std::mt19937 rng(5);
    Graph random;
    // The fourth connected random network drawn, 36 nodes and 72 links, is
    // wide enough; the seed is fixed, so it is always the same one.
    for (const int n : {24, 28, 32, 36}) random = test::RandomConnected(rng, n, 2 * n, 0.5, 0.99);
    cases.push_back({"grid all-terminal", [=](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }});
    cases.push_back({"grid opposite corners", [=](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }});
    cases.push_back({"grid four terminals", [=](const FrontierOptions& o) { return FrontierKTerminal(scattered, o); }});
    cases.push_back({"random all-terminal", [=](const FrontierOptions& o) { return FrontierAllTerminal(random, o); }});
    const Graph pairsGrid = test::Grid(6, 7, 0.8);
    cases.push_back({"grid mean pairwise", [=](const FrontierOptions& o) { return FrontierMeanPairwise(pairsGrid, o); }});
    for (int trial = 0; trial < 4; ++trial) {
        const Graph g = test::RandomConnected(rng, 7 + trial, 13 + trial, 0.1, 0.95, trial % 2 == 1);
        const kGraph kg = test::RandomTerminals(rng, g, 3);
        const std::string name = " of " + test::Describe(kg);
        cases.push_back({"all-terminal" + name, [=](const FrontierOptions& o) { return FrontierAllTerminal(g, o); },
                         test::BruteAllTerminal(g)});
        cases.push_back({"k-terminal" + name, [=](const FrontierOptions& o) { return FrontierKTerminal(kg, o); },
                         test::BruteKTerminal(kg)});
        cases.push_back({"mean pairwise" + name, [=](const FrontierOptions& o) { return FrontierMeanPairwise(g, o); },
                         test::BruteMeanPairwise(g)});
    }
    return cases;
}

TEST(FrontierThreads, SameValueToTheBitOnAnyNumberOfThreads) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const FrontierResult one = c.run(On(1));
        ASSERT_TRUE(one.exact) << one.message;
        if (c.oracle >= 0.0) {
            EXPECT_NEAR(one.value, c.oracle, 1e-12);
        }
        test::ExpectSameOnMoreThreads(one, c.run);
    }
}

// The bounded sweep sets states aside in layers that the threads share: the
// same states on any number of threads, and bounds that hold the exact value.
TEST(FrontierThreads, BoundedSweepSetsTheSameStatesAside) {
    FrontierOptions bounded;
    bounded.bounded = true;
    bounded.maxStates = 20000;
    for (const Case& c : Cases()) {
        if (c.oracle >= 0.0 || c.what.find("pairwise") != std::string::npos) continue;
        SCOPED_TRACE(c.what);
        const double exact = ExactValue(c.run(On(2)));
        const FrontierResult one = c.run(On(1, bounded));
        EXPECT_EQ(one.stop, StopReason::Finished);
        EXPECT_GT(one.statesSetAside, 0u);
        EXPECT_LE(one.lower, exact);
        EXPECT_GE(one.upper, exact);
        test::ExpectSameOnMoreThreads(one, c.run, bounded);
    }
}

// A run stopped inside a layer that several threads share, by the flag, the
// deadline or the memory bound, answers with the bounds of the last whole
// layer, and they hold the exact value.
TEST(FrontierThreads, StopInsideASharedLayerGivesSoundBounds) {
    const Graph grid = test::Grid(11, 11, 0.9);
    const kGraph corners = test::WithTerminals(test::Grid(10, 11, 0.9), {1, 110});
    // A state of the mean pairwise sweep costs far more: a smaller grid.
    const Graph pairsGrid = test::Grid(10, 10, 0.9);
    struct Measure {
        const char* what;
        Sweep run;
        std::size_t large;  // states of a layer the threads share
    };
    const Measure measures[] = {
        {"all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, 40000},
        {"opposite corners", [&](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }, 40000},
        {"mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(pairsGrid, o); }, 5000},
    };
    for (const Measure& m : measures) {
        SCOPED_TRACE(m.what);
        const FrontierResult whole = m.run(On(4));
        const double exact = ExactValue(whole);
        const auto expectSound = [&](const FrontierResult& r, StopReason stop) {
            EXPECT_EQ(r.stop, stop);
            EXPECT_FALSE(r.exact);
            EXPECT_FALSE(r.message.empty());
            EXPECT_LE(r.lower, exact);
            EXPECT_GE(r.upper, exact);
            EXPECT_LT(r.linksSwept, whole.linksSwept);
        };
        {
            // Half the memory the whole sweep needed: refused in a large layer.
            FrontierOptions o = On(4);
            o.maxMemoryBytes = whole.peakBytes / 2;
            expectSound(m.run(o), StopReason::MemoryBound);
        }
        {
            // The flag, set from another thread once the layers are large.
            std::atomic<bool> cancel{false};
            FrontierOptions o = On(4);
            o.cancel = &cancel;
            std::atomic<bool> large{false};
            o.progress = [&](const FrontierProgress& p) {
                if (p.states > m.large) large = true;
            };
            std::thread canceller([&] {
                while (!large) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                cancel = true;
            });
            FrontierResult r = m.run(o);
            large = true;
            canceller.join();
            // A machine fast enough may finish before the flag is seen.
            if (r.stop != StopReason::Finished) expectSound(r, StopReason::Cancelled);
        }
        {
            FrontierOptions o = On(4);
            o.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            const FrontierResult r = m.run(o);
            if (r.stop != StopReason::Finished) expectSound(r, StopReason::TimeLimit);
        }
    }
}

// ---------------------------------------------------------------------------
// The pieces of a shared layer, against plain sequential versions.

TEST(FrontierThreads, WorkersRunEveryJobOnceAndPassOnTheFirstFailure) {
    frontier::Workers workers(4);
    for (const unsigned used : {1u, 3u, 4u, 2u, 4u}) {
        std::vector<std::atomic<int>> ran(4);
        workers.Run(used, [&](unsigned w) { ++ran[w]; });
        for (unsigned w = 0; w < 4; ++w) EXPECT_EQ(ran[w].load(), w < used ? 1 : 0) << used << " used, worker " << w;
    }
    const auto failAt = [](unsigned from) {
        return [from](unsigned w) {
            if (w >= from) throw std::runtime_error(std::to_string(w));
        };
    };
    for (const unsigned from : {0u, 1u, 3u}) {
        try {
            workers.Run(4, failAt(from));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::to_string(from));
        }
    }
    std::atomic<int> after{0};
    workers.Run(4, [&](unsigned) { ++after; });
    EXPECT_EQ(after.load(), 4);
}

// Masses from a few values, so that many states tie at the edge of what is
// kept: the first in the layer's order must stay, whatever the segments and
// the workers. Twin masses tie by their sum while their halves differ, so the
// probability set aside must come from the very states set aside.
TEST(FrontierThreads, SetAsideKeepsTheHeaviestAndTheFirstOfEqualOnes) {
    constexpr std::size_t Size = 60000;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> pick(1, 40), share(0, 8);
    // Multiples of 2^-20, whose sums are exact.
    std::vector<frontier::TwinMass> twin(Size);
    for (frontier::TwinMass& m : twin) {
        const int whole = 8 * pick(rng), down = share(rng) * pick(rng) % (whole + 1);
        m = {std::ldexp(down, -20), std::ldexp(whole - down, -20)};
    }
    const auto check = [&]<class Mass>(const std::vector<Mass>& mass) {
        // The plain answer: sort by rank, the layer's order among equal ones.
        std::vector<std::size_t> order(Size);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return frontier::RankOf(mass[a]) > frontier::RankOf(mass[b]);
        });
        const std::size_t splits[][3] = {{Size, Size, Size}, {100, 30000, 30001}, {0, 0, 59999}, {17000, 17000, 40000}};
        for (const std::size_t keep : {std::size_t{1}, std::size_t{20000}, std::size_t{31337}, Size - 1}) {
            std::vector<char> kept(Size, 0);
            for (std::size_t i = 0; i < keep; ++i) kept[order[i]] = 1;
            Mass plainAside{};
            for (std::size_t i = 0; i < Size; ++i)
                if (!kept[i]) plainAside += mass[i];
            std::optional<Mass> first;
            for (const auto& split : splits) {
                for (const unsigned threads : {1u, 2u, 4u}) {
                    SCOPED_TRACE(::testing::Message() << "keep " << keep << ", segments from " << split[0] << ", "
                                                      << threads << " workers");
                    frontier::MemoryGuard guard(0, 1);
                    frontier::Layer<1, Mass> layer(guard, 4);
                    for (std::size_t i = 0; i < Size; ++i) {
                        const unsigned s = static_cast<unsigned>(std::upper_bound(split, split + 3, i) - split);
                        layer.Segment(s).PushBack({{i}, mass[i]});
                    }
                    frontier::Workers workers(threads);
                    const Mass aside = frontier::SetAsideLightest(workers, layer, keep, guard);
                    EXPECT_NEAR(frontier::RankOf(aside), frontier::RankOf(plainAside), 1e-12);
                    if constexpr (std::is_same_v<Mass, frontier::TwinMass>) {
                        EXPECT_NEAR(aside.down, plainAside.down, 1e-12);
                    }
                    if (!first) first = aside;
                    EXPECT_TRUE(std::memcmp(&aside, &*first, sizeof(Mass)) == 0);  // the same bits
                    ASSERT_EQ(layer.Size(), keep);
                    std::vector<std::size_t> left;
                    layer.Visit(0, keep, [&](const frontier::Item<1, Mass>& item) { left.push_back(item.key[0]); });
                    EXPECT_TRUE(std::is_sorted(left.begin(), left.end()));  // the layer's order is kept
                    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [&](std::size_t i) { return kept[i] == 1; }));
                }
            }
        }
    };
    std::vector<double> single(Size);
    for (std::size_t i = 0; i < Size; ++i) single[i] = frontier::RankOf(twin[i]);
    check(single);
    check(twin);
}

// The memory guard of a sweep shared by threads: what they hold at once never
// passes the bound, and a refusal takes nothing.
TEST(FrontierThreads, MemoryGuardCountsEveryThreadsBuffers) {
    constexpr std::size_t Bound = 1 << 20;
    frontier::MemoryGuard guard(Bound, 9);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                try {
                    frontier::Buffer<double> b(guard);
                    b.Append(20000, 1.0);  // 160 KB, then growth
                    b.Append(20000, 1.0);
                } catch (const MemoryBoundError&) {
                    ++refused;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(guard.Peak(), Bound);
    // Everything was given back: the whole bound can be taken at once.
    frontier::Buffer<char> all(guard, Bound);
    EXPECT_NO_THROW(all.PushBack('x'));
    EXPECT_THROW(frontier::Buffer<char>(guard).PushBack('y'), MemoryBoundError);
}

}  // namespace
}  // namespace attainex
