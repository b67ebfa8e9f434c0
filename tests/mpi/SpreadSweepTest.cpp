// The sweep spread over the ranks of an MPI job against the sweep of one
// process and the enumeration of edge states. Run under mpirun: rank 0 runs
// the tests, the other ranks take their share of every sweep it starts.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/NetworkImport.h"
#include "mpi/SpreadSweep.h"
#include "model/LinkList.h"
#include "reliability/Engine.h"
#include "reliability/Exact.h"
#include "reliability/frontier/Compose.h"
#include "support/BruteForce.h"
#include "support/ExactBruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;

// The ranks on this machine, found by all ranks before the tests start.
int ranksHere = 0;

FrontierOptions Spread(FrontierOptions options = {}) {
    options.taskSweep = mpi::SpreadSweeper(MPI_COMM_WORLD, nullptr, ranksHere);
    return options;
}

struct Net {
    std::string name;
    Graph g;
};

// Grids, random networks and real backbones, none of them trivial after the
// reductions, with a seed for their terminals.
std::vector<Net> Networks() {
    std::vector<Net> nets;
    nets.push_back({"grid 3x3", test::Grid(3, 3, 0.9)});
    nets.push_back({"grid 4x5", test::Grid(4, 5, 0.7)});
    nets.push_back({"grid 7x7", test::Grid(7, 7, 0.9)});
    nets.push_back({"complete 7", test::Complete(7, 0.6)});
    nets.push_back({"ladder 9", test::Ladder(9, 0.8)});
    std::mt19937 rng(20261216);
    for (int i = 0; i < 3; ++i) nets.push_back({"random " + std::to_string(i), test::RandomConnected(rng, 9, 15 + i, 0.05, 0.95, i % 2 == 1)});
    nets.push_back({"random 30/50", test::RandomConnected(rng, 30, 50)});
    nets.push_back({"geometric", test::Geometric(7, 40, 0.25)});
    for (const char* file : {"Abilene.gml", "Heanet.graphml"}) {
        ImportOptions options;
        options.rel = 0.95;
        options.largestComponent = true;
        nets.push_back({file, ImportNetwork(std::string(ATTAINEX_TEST_DATA) + "/" + file, options).graph});
    }
    return nets;
}

void ExpectSame(const FrontierResult& spread, const FrontierResult& local) {
    ASSERT_TRUE(local.exact);
    ASSERT_TRUE(spread.exact) << spread.message;
    EXPECT_NEAR(spread.value, local.value, 1e-12);
    // 1 - R keeps its digits across the ranks too.
    ASSERT_EQ(spread.unreliability.has_value(), local.unreliability.has_value());
    if (local.unreliability) {
        EXPECT_NEAR(*spread.unreliability, *local.unreliability, 1e-12 * *local.unreliability);
    }
    EXPECT_EQ(spread.linksSwept, local.linksSwept);
    EXPECT_EQ(spread.frontierWidth, local.frontierWidth);
}

TEST(SpreadSweep, EveryMeasureAsTheSweepOfOneProcess) {
    std::mt19937 rng(11);
    for (const Net& net : Networks()) {
        SCOPED_TRACE(net.name + ": " + Describe(net.g));
        ExpectSame(FrontierAllTerminal(net.g, Spread()), FrontierAllTerminal(net.g));
        const kGraph k = test::RandomTerminals(rng, net.g, 2 + static_cast<int>(rng() % 3));
        ExpectSame(FrontierKTerminal(k, Spread()), FrontierKTerminal(k));
        const FrontierResult pairs = FrontierMeanPairwise(net.g, Spread());
        ExpectSame(pairs, FrontierMeanPairwise(net.g));
        if (net.g.FO.size() / 2 <= 18) {
            EXPECT_NEAR(FrontierAllTerminal(net.g, Spread()).value, test::BruteAllTerminal(net.g), 1e-12);
            EXPECT_NEAR(FrontierKTerminal(k, Spread()).value, test::BruteKTerminal(k), 1e-12);
            EXPECT_NEAR(pairs.value, test::BruteMeanPairwise(net.g), 1e-12);
        }
    }
}

TEST(SpreadSweep, BoundsUnderATinyBoundPerRankHoldTheExactValue) {
    std::mt19937 rng(5);
    for (const Net& net : Networks()) {
        SCOPED_TRACE(net.name + ": " + Describe(net.g));
        const kGraph k = test::RandomTerminals(rng, net.g, 3);
        const double all = FrontierAllTerminal(net.g).value, terminals = FrontierKTerminal(k).value;
        const double pairs = FrontierMeanPairwise(net.g).value;
        for (const std::size_t states : {1, 3, 16}) {
            FrontierOptions o;
            o.bounded = true;
            o.maxStates = states;
            o.maxMemoryBytes = 1 << 20;
            for (const auto& [r, exact] : {std::pair{FrontierAllTerminal(net.g, Spread(o)), all},
                                          std::pair{FrontierKTerminal(k, Spread(o)), terminals},
                                          std::pair{FrontierMeanPairwise(net.g, Spread(o)), pairs}}) {
                EXPECT_EQ(r.stop, StopReason::Finished) << r.message;
                EXPECT_LE(r.lower, exact + 1e-12);
                EXPECT_GE(r.upper, exact - 1e-12);
                if (!r.exact) {
                    EXPECT_GT(r.statesSetAside, 0u);
                }
            }
        }
    }
    // The memory bound alone sets the states each rank keeps.
    const Graph grid = test::Grid(9, 9, 0.9);
    FrontierOptions o;
    o.bounded = true;
    o.maxMemoryBytes = 256 * 1024;
    const FrontierResult r = FrontierAllTerminal(grid, Spread(o));
    EXPECT_FALSE(r.exact);
    EXPECT_LE(r.peakBytes, o.maxMemoryBytes);
    EXPECT_LE(r.lower, FrontierAllTerminal(grid).value);
    EXPECT_GE(r.upper, FrontierAllTerminal(grid).value);
    EXPECT_LT(r.upper - r.lower, 1e-3);
    // The same for the mean pairwise measure, whose states weigh far more.
    const Graph pairGrid = test::Grid(8, 8, 0.9);
    const double pairs = FrontierMeanPairwise(pairGrid).value;
    o.maxMemoryBytes = 512 * 1024;
    const FrontierResult m = FrontierMeanPairwise(pairGrid, Spread(o));
    EXPECT_EQ(m.stop, StopReason::Finished) << m.message;
    EXPECT_FALSE(m.exact);
    EXPECT_GT(m.statesSetAside, 0u);
    EXPECT_LE(m.peakBytes, o.maxMemoryBytes);
    EXPECT_LE(m.lower, pairs);
    EXPECT_GE(m.upper, pairs);
    EXPECT_LT(m.upper - m.lower, 1e-2);
}

TEST(SpreadSweep, AnExactSweepPastTheBoundOfOneRankStopsEveryRank) {
    const Graph grid = test::Grid(9, 9, 0.9);
    const double exact = FrontierAllTerminal(grid).value;
    const Graph wide = test::Grid(8, 8, 0.9);
    const double pairs = FrontierMeanPairwise(wide).value;
    for (const std::size_t bound : {std::size_t{4} << 10, std::size_t{200} << 10}) {
        SCOPED_TRACE(bound);
        FrontierOptions o;
        o.maxMemoryBytes = bound;
        const FrontierResult r = FrontierAllTerminal(grid, Spread(o));
        EXPECT_EQ(r.stop, StopReason::MemoryBound);
        EXPECT_NE(r.message.find("raise the memory bound"), std::string::npos) << r.message;
        EXPECT_LE(r.lower, exact);
        EXPECT_GE(r.upper, exact);
        const FrontierResult m = FrontierMeanPairwise(wide, Spread(o));
        EXPECT_EQ(m.stop, StopReason::MemoryBound);
        EXPECT_LE(m.lower, pairs);
        EXPECT_GE(m.upper, pairs);
    }
    // The ranks go on with the next sweep as if nothing happened.
    ExpectSame(FrontierAllTerminal(grid, Spread()), FrontierAllTerminal(grid));
}

// The ranks set aside and fold as the sweep of one process does: with the
// states of all ranks together as many as one process keeps, the bounds are
// less than half as wide again, for every measure the bounded sweep serves,
// and far narrower than those of a sweep that only drops what it sets aside.
TEST(SpreadSweep, TheRanksFoldWhatTheySetAside) {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const Graph grid = test::Grid(9, 9, 0.9);
    const kGraph corners = test::WithTerminals(test::Grid(9, 9, 0.9), {1, 81});
    const Graph pairGrid = test::Grid(8, 8, 0.9);
    struct Case {
        std::string what;
        std::function<FrontierResult(const FrontierOptions&)> run;
        std::size_t states;
    };
    const Case cases[] = {
        {"all-terminal", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, 600},
        {"two corners", [&](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }, 600},
        {"mean pairwise", [&](const FrontierOptions& o) { return FrontierMeanPairwise(pairGrid, o); }, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrontierOptions o;
        o.bounded = true;
        o.maxStates = c.states * static_cast<std::size_t>(size);
        const FrontierResult one = c.run(o);
        o.foldSetAside = false;
        const FrontierResult dropping = c.run(o);
        o.foldSetAside = true;
        o.maxStates = c.states;
        const FrontierResult spread = c.run(Spread(o));
        ASSERT_FALSE(one.exact);
        ASSERT_GT(spread.statesSetAside, 0u);
        EXPECT_LE(spread.lower, one.upper);
        EXPECT_GE(spread.upper, one.lower);
        const double width = spread.upper - spread.lower;
        EXPECT_LT(width, 1.5 * (one.upper - one.lower));
        EXPECT_LT(2 * width, dropping.upper - dropping.lower);
    }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every rank shares its layers among its threads: the values must not depend
// on how many, not even in the last bit, exact or bounded. The memory bounds
// cut the largest layers into several rounds of 4096 states (128 of the
// far heavier states of the pairwise sweep), each shared by two threads.
TEST(SpreadSweep, TheSameValueToTheBitOnAnyNumberOfThreads) {
    const Graph grid = test::Grid(11, 11, 0.9);
    const kGraph corners = test::WithTerminals(test::Grid(10, 10, 0.9), {1, 10, 100});
    const Graph small = test::Grid(8, 8, 0.85);
    const auto within = [](std::size_t megabytes, bool bounded = false) {
        FrontierOptions o;
        o.maxMemoryBytes = megabytes << 20;
        o.bounded = bounded;
        o.maxStates = bounded ? 12000 : 0;
        return o;
    };
    struct Case {
        std::string what;
        std::function<FrontierResult(const FrontierOptions&)> run;
        FrontierOptions options;
    };
    const Case cases[] = {
        {"all-terminal 11x11", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, within(24)},
        {"corners of 10x10", [&](const FrontierOptions& o) { return FrontierKTerminal(corners, o); }, within(48)},
        {"mean pairwise 8x8", [&](const FrontierOptions& o) { return FrontierMeanPairwise(small, o); }, within(24)},
        {"bounded 11x11", [&](const FrontierOptions& o) { return FrontierAllTerminal(grid, o); }, within(24, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrontierOptions o = c.options;
        o.threads = 1;
        const FrontierResult one = c.run(Spread(o));
        const FrontierResult local = c.run({});
        if (c.options.bounded) {
            EXPECT_GT(one.statesSetAside, 0u);
            EXPECT_LE(one.lower, local.value);
            EXPECT_GE(one.upper, local.value);
        } else {
            ExpectSame(one, local);
        }
        o.threads = 2;
        const FrontierResult two = c.run(Spread(o));
        EXPECT_EQ(two.exact, one.exact);
        EXPECT_TRUE(SameBits(two.lower, one.lower)) << two.lower << " vs " << one.lower;
        EXPECT_TRUE(SameBits(two.upper, one.upper)) << two.upper << " vs " << one.upper;
        EXPECT_EQ(two.peakStates, one.peakStates);
        EXPECT_EQ(two.statesSetAside, one.statesSetAside);
    }
}

// The ranks of a test all run on this machine; a rank's own threads and
// memory are its share of it unless asked for.
TEST(SpreadSweep, EachRankTakesItsShareOfTheMachine) {
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    EXPECT_EQ(ranksHere, size);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const int ranks : {1, 2, 3, 64}) {
        SCOPED_TRACE(ranks);
        EXPECT_GE(mpi::RankThreads(0, ranks), 1u);
        EXPECT_LE(mpi::RankThreads(0, ranks), std::max(1u, cores / static_cast<unsigned>(ranks)));
        EXPECT_EQ(mpi::RankThreads(3, ranks), 3u);
    }
    // What one process may take, shared: never more than a rank's part.
    const std::size_t one = mpi::RankMemoryBound(1), three = mpi::RankMemoryBound(3);
    EXPECT_GT(three, 0u);
    EXPECT_LT(three, one / 2);
}

// The exact sweep in integers spread over the ranks: the same fraction and
// the same polynomial as the sweep of one process, all-terminal and
// k-terminal, on the networks above that the enumeration cannot reach.
TEST(SpreadSweep, ExactCountsAsTheSweepOfOneProcess) {
    mpi::SpreadStats stats;
    FrontierOptions spread;
    spread.taskCount = mpi::SpreadCounter(MPI_COMM_WORLD, &stats, ranksHere);
    const std::vector<Net> nets = Networks();
    for (std::size_t i = 0; i < 9; ++i) {
        const Net& net = nets[i];
        SCOPED_TRACE(net.name + ": " + Describe(net.g));
        const LinkList g = ToLinkList(net.g);
        std::vector<char> marks(g.nodeCount, 0);
        for (std::size_t v = 0; v < marks.size(); v += 3) marks[v] = 1;
        for (const std::vector<char>& terminal : {std::vector<char>{}, marks}) {
            const ExactFraction local = ExactReliability(g, terminal, {});
            const ExactFraction ranks = ExactReliability(g, terminal, spread);
            ASSERT_TRUE(ranks.finished) << ranks.message;
            EXPECT_EQ(ranks.numerator, local.numerator);
            EXPECT_EQ(ranks.denominator, local.denominator);
            const PolynomialCounts poly = ReliabilityPolynomial(g, terminal, {});
            const PolynomialCounts spreadPoly = ReliabilityPolynomial(g, terminal, spread);
            ASSERT_TRUE(spreadPoly.finished) << spreadPoly.message;
            EXPECT_EQ(spreadPoly.coefficients, poly.coefficients);
            EXPECT_EQ(spreadPoly.peakStates, poly.peakStates) << "the ranks' states together";
        }
    }
    EXPECT_GT(stats.links, 0u);
    EXPECT_GT(stats.bytesSent, 0u) << "states went to the other ranks";
}

// A rank whose share of eight lanes per state passes the bound stops every
// rank, and all sweep again with fewer lanes per state; where one lane does
// not fit either, the run stops at the bound, and the ranks go on after it.
TEST(SpreadSweep, ExactCountsTakeFewerLanesUnderTheBound) {
    const LinkList g = ToLinkList(test::Grid(9, 9, 0.5));
    FrontierOptions spread;
    spread.taskCount = mpi::SpreadCounter(MPI_COMM_WORLD, nullptr, ranksHere);
    // A bound, so that the exchange's buffers take their share of it, not
    // the most they may.
    spread.maxMemoryBytes = std::size_t{16} << 20;
    const PolynomialCounts roomy = ReliabilityPolynomial(g, {}, spread);
    ASSERT_TRUE(roomy.finished) << roomy.message;
    // Bounds ever tighter: the same polynomial, in more sweeps once eight
    // lanes per state do not fit, until not even one does.
    FrontierOptions tight = spread;
    bool fewer = false;
    for (std::size_t bound = roomy.peakBytes;; bound = bound * 3 / 4) {
        SCOPED_TRACE(bound);
        tight.maxMemoryBytes = bound;
        const PolynomialCounts r = ReliabilityPolynomial(g, {}, tight);
        if (!r.finished) {
            EXPECT_EQ(r.stop, StopReason::MemoryBound);
            break;
        }
        EXPECT_EQ(r.coefficients, roomy.coefficients);
        fewer = fewer || r.linksSwept > 2 * roomy.linksSwept;
    }
    EXPECT_TRUE(fewer) << "no bound took fewer lanes per state";
    EXPECT_EQ(ReliabilityPolynomial(g, {}, spread, true).count, roomy.count);
}

TEST(SpreadSweep, TheEntryPointAnswersAsWithoutRanks) {
    Request request;
    request.network = test::Grid(6, 7, 0.85);
    request.engine = Engine::Frontier;
    for (const Measure measure : {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise}) {
        request.measure = measure;
        request.terminals = {1, 20, 42};
        request.taskSweep = {};
        const Answer local = Compute(request);
        request.taskSweep = mpi::SpreadSweeper(MPI_COMM_WORLD, nullptr, ranksHere);
        const Answer spread = Compute(request);
        ASSERT_TRUE(local.value && spread.value);
        EXPECT_NEAR(*spread.value, *local.value, 1e-12);
        EXPECT_EQ(spread.engine, local.engine);
        EXPECT_EQ(spread.work.peakStates, local.work.peakStates);
    }
}

// Nodes that may fail: each state makes up to MostOutcomes outcomes, and the
// exchange must carry them all. Every measure through the entry point, the
// ranks against the sweep of one process and, where the network is small,
// against the enumeration of node and link states in rationals.
TEST(SpreadSweep, NodesThatMayFailAsTheSweepOfOneProcess) {
    std::mt19937 rng(28);
    std::vector<Net> nets;
    nets.push_back({"grid 2x4", test::Grid(2, 4, 0.8)});
    nets.push_back({"grid 3x3", test::Grid(3, 3, 0.9)});
    nets.push_back({"random 6/9", test::RandomConnected(rng, 6, 9)});
    nets.push_back({"random 7/11", test::RandomConnected(rng, 7, 11, 0.05, 0.95, true)});
    nets.push_back({"grid 6x7", test::Grid(6, 7, 0.85)});
    nets.push_back({"complete 7", test::Complete(7, 0.6)});
    nets.push_back({"random 30/50", test::RandomConnected(rng, 30, 50)});
    for (const char* file : {"Abilene.gml", "Heanet.graphml"}) {
        ImportOptions options;
        options.rel = 0.95;
        options.largestComponent = true;
        nets.push_back({file, ImportNetwork(std::string(ATTAINEX_TEST_DATA) + "/" + file, options).graph});
    }
    std::uniform_real_distribution<double> chance(0.5, 0.999);
    for (const Net& net : nets) {
        SCOPED_TRACE(net.name + ": " + Describe(net.g));
        const std::size_t n = NodeCount(net.g);
        // Some nodes perfect, one that never works, the rest anywhere between.
        std::vector<double> nodes(n);
        for (std::size_t i = 0; i < n; ++i) nodes[i] = i % 4 == 1 ? 1.0 : chance(rng);
        if (n > 6) nodes[n / 2] = 0.0;
        const kGraph k = test::RandomTerminals(rng, net.g, 2 + static_cast<int>(rng() % 2));
        massiv terminals;
        for (std::size_t i = 1; i < k.Term.size(); ++i)
            if (k.Term[i] && nodes[i - 1] > 0.0) terminals.push_back(static_cast<std::uint16_t>(i));
        std::optional<test::NodeFailureValues> exact;
        if (n + net.g.FO.size() / 2 <= 18)
            exact = test::ExactWithNodes(test::WithTerminals(net.g, std::vector<int>(terminals.begin(), terminals.end())), nodes);
        for (const Measure measure : {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise, Measure::Residual}) {
            SCOPED_TRACE(NameOf(measure));
            Request request;
            request.network = net.g;
            request.measure = measure;
            request.engine = Engine::Frontier;
            request.nodeReliability = nodes;
            request.terminals = terminals;
            const Answer local = Compute(request);
            mpi::SpreadStats stats;
            request.taskSweep = mpi::SpreadSweeper(MPI_COMM_WORLD, &stats, ranksHere);
            const Answer spread = Compute(request);
            ASSERT_TRUE(local.value && spread.value);
            EXPECT_NEAR(*spread.value, *local.value, 1e-12);
            ASSERT_EQ(spread.unreliability.has_value(), local.unreliability.has_value());
            if (local.unreliability) {
                EXPECT_NEAR(*spread.unreliability, *local.unreliability, 1e-12);
            }
            EXPECT_EQ(spread.work.peakStates, local.work.peakStates);
            // What the sweep of this process swept went through the ranks (a
            // node that never works leaves the all-terminal measure nothing to sweep).
            EXPECT_EQ(spread.work.linksSwept, local.work.linksSwept);
            EXPECT_EQ(stats.links, local.work.linksSwept);
            if (exact) {
                const mpq_class& want = measure == Measure::AllTerminal  ? exact->allTerminal
                                        : measure == Measure::KTerminal  ? exact->kTerminal
                                        : measure == Measure::Residual   ? exact->residual
                                                                         : exact->meanPairwise;
                EXPECT_LT(test::RelativeError(*spread.value, want), 1e-12) << *spread.value << " vs " << want.get_d();
            }
        }
    }
}

// The bounded sweep over the ranks with nodes that may fail: a state's eight
// outcomes count in what each rank keeps under its bound, so that the sweep
// finishes within it, with bounds that hold the exact value.
TEST(SpreadSweep, NodesThatMayFailBoundedWithinTheBound) {
    Request request;
    request.network = test::Grid(8, 8, 0.9);
    request.nodeReliability.assign(64, 0.95);
    request.terminals = {1, 64};
    for (const Measure measure : {Measure::KTerminal, Measure::MeanPairwise, Measure::Residual}) {
        SCOPED_TRACE(NameOf(measure));
        request.measure = measure;
        request.engine = Engine::Frontier;
        request.maxMemoryBytes = 0;
        request.taskSweep = {};
        const Answer exact = Compute(request);
        ASSERT_TRUE(exact.value);
        request.engine = Engine::Bounded;
        request.maxMemoryBytes = 4u << 20;
        request.taskSweep = mpi::SpreadSweeper(MPI_COMM_WORLD, nullptr, ranksHere);
        const Answer spread = Compute(request);
        EXPECT_EQ(spread.stop, StopReason::Finished);
        EXPECT_LE(spread.lower, *exact.value + 1e-12);
        EXPECT_GE(spread.upper, *exact.value - 1e-12);
        EXPECT_LT(spread.upper - spread.lower, 0.5);
        EXPECT_LE(spread.work.peakBytes, request.maxMemoryBytes);
    }
}

}  // namespace
}  // namespace attainex

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    attainex::ranksHere = attainex::mpi::RanksOnNode(MPI_COMM_WORLD);
    int status = 0;
    if (rank == 0) {
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        attainex::mpi::EndSweeps(MPI_COMM_WORLD);
    } else {
        attainex::mpi::ServeSweeps(MPI_COMM_WORLD, nullptr, attainex::ranksHere);
    }
    MPI_Finalize();
    return status;
}
