#include "reliability/Exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "model/Errors.h"
#include "model/LinkList.h"
#include "model/NumberText.h"
#include "reliability/Curve.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Compose.h"
#include "support/ExactBruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Describe;

std::vector<char> Marks(const kGraph& g) {
    std::vector<char> marks(NodeCount(g), 0);
    for (std::size_t i = 1; i < g.Term.size(); ++i) marks[i - 1] = g.Term[i] == 1;
    return marks;
}

mpq_class FractionOf(const ExactFraction& r) {
    mpq_class q(mpz_class(r.numerator), mpz_class(r.denominator));
    return q;
}

std::vector<mpz_class> Integers(const std::vector<std::string>& texts) {
    std::vector<mpz_class> out;
    for (const std::string& t : texts) out.emplace_back(t);
    return out;
}

// A random network whose links' reliabilities are multiples of 1/32: their
// doubles are exactly the decimals they print as, so that the oracle, which
// takes each double's exact value, and the decimal reading agree.
Graph DyadicNetwork(std::mt19937& rng, int n, int m) {
    std::vector<test::Edge> edges = test::EdgesOf(test::RandomConnected(rng, n, m));
    std::uniform_int_distribution<int> k(0, 32);
    for (test::Edge& e : edges) e.p = k(rng) / 32.0;
    return test::MakeGraph(n, edges);
}

// ---------------------------------------------------------------------------
// The fraction.

TEST(ExactReliability, EqualsTheEnumerationInFractions) {
    std::mt19937 rng(20300101);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 2 + trial % 7;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 14))(rng);
        const Graph g = DyadicNetwork(rng, n, m);
        const kGraph k = test::RandomTerminals(rng, g, 1 + trial % n);
        SCOPED_TRACE(Describe(k));
        const ExactFraction all = ExactReliability(ToLinkList(g), {}, {});
        ASSERT_TRUE(all.finished);
        const test::ExactValues a = test::ExactAllTerminal(g);
        EXPECT_EQ(FractionOf(all), a.reliability);
        // Each double is the fraction rounded once.
        EXPECT_LE(test::RelativeError(all.value, a.reliability), 0x1p-53);
        EXPECT_LE(test::RelativeError(all.unreliability, a.unreliability), 0x1p-53);
        const ExactFraction some = ExactReliability(ToLinkList(g), Marks(k), {});
        ASSERT_TRUE(some.finished);
        EXPECT_EQ(FractionOf(some), test::ExactKTerminal(k).reliability);
    }
}

TEST(ExactReliability, ReadsEveryReliabilityAsItsDecimal) {
    struct Case {
        double p;
        const char* fraction;  // of the triangle, all nodes: p^3 + 3 p^2 (1 - p)
        const char* why;
    };
    const Case cases[] = {
        {0.9, "243/250", "0.9 is 9/10, not its double"},
        {0.5, "1/2", "halves"},
        {1.0, "1/1", "perfect links"},
        {0.0, "0/1", "links that never work"},
        {0.001, "2998/1000000000", "three decimal places"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Graph g = test::Cycle(3, c.p);
        const ExactFraction r = ExactReliability(ToLinkList(g), {}, {});
        ASSERT_TRUE(r.finished);
        mpq_class expected(c.fraction);
        expected.canonicalize();
        EXPECT_EQ(FractionOf(r), expected);
    }
    EXPECT_THROW(ExactReliability(ToLinkList(test::Cycle(3, 1e-19)), {}, {}), Error);
}

TEST(ExactReliability, ShortestDecimalsOfTheDoubles) {
    struct Case {
        double p;
        std::uint64_t numerator;
        unsigned places;
    };
    const Case cases[] = {{0.9, 9, 1}, {1.0, 1, 0}, {0.0, 0, 0}, {0.25, 25, 2}, {1e-5, 1, 5}, {0.123456789, 123456789, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const DecimalFraction d = ShortestDecimal(c.p, "p");
        EXPECT_EQ(d.numerator, c.numerator);
        EXPECT_EQ(d.places, c.places);
    }
    EXPECT_THROW(ShortestDecimal(1.5, "p"), Error);
}

// The fraction of a network of several blocks, bridges and a block that the
// terminals do not need, through the entry point, beside the double sweep.
TEST(ExactReliability, ThroughTheEntryPointBesideTheDoubleSweep) {
    //  1 - 2 - 3 - 1 (triangle)  3 - 4 (bridge)  4 - 5 - 6 - 4 (triangle)  6 - 7 - 8 - 6
    const Graph g = test::MakeGraph(8, {{1, 2, 0.9}, {2, 3, 0.8}, {1, 3, 0.7}, {3, 4, 0.95}, {4, 5, 0.6},
                                        {5, 6, 0.9}, {4, 6, 0.99}, {6, 7, 0.5}, {7, 8, 0.5}, {6, 8, 0.5}});
    struct Case {
        std::vector<std::uint16_t> terminals;
        bool one;  // nothing to join
    };
    for (const auto& [terminals, one] : {Case{{}, false}, Case{{1, 5}, false}, Case{{2, 2}, true}}) {
        Request request;
        request.network = g;
        request.measure = terminals.empty() ? Measure::AllTerminal : Measure::KTerminal;
        request.terminals = terminals;
        request.engine = Engine::Frontier;
        const Answer plain = Compute(request);
        request.exact = true;
        const Answer exact = Compute(request);
        ASSERT_TRUE(exact.exactFraction);
        ASSERT_TRUE(exact.value);
        EXPECT_NEAR(*exact.value, *plain.value, 1e-15);
        mpq_class q(*exact.exactFraction);
        EXPECT_EQ(q == 1, one) << "one distinct terminal needs nothing";
    }
    // The pairwise measures: the mean of the pairs' fractions beside the
    // double sweep, and each pair's.
    Request pairs;
    pairs.network = g;
    pairs.measure = Measure::EachPair;
    pairs.engine = Engine::Frontier;
    const Answer plain = Compute(pairs);
    pairs.exact = true;
    const Answer exact = Compute(pairs);
    ASSERT_TRUE(exact.value && exact.exactFraction);
    EXPECT_NEAR(*exact.value, *plain.value, 1e-15);
    ASSERT_EQ(exact.pairs.size(), 28u);
    ASSERT_EQ(exact.exactPairs.size(), 28u);
    for (std::size_t i = 0; i < exact.pairs.size(); ++i) {
        EXPECT_EQ(exact.pairs[i].i, plain.pairs[i].i);
        EXPECT_EQ(exact.pairs[i].j, plain.pairs[i].j);
        EXPECT_NEAR(exact.pairs[i].r, plain.pairs[i].r, 1e-15);
        const mpq_class q(exact.exactPairs[i]);
        EXPECT_LE(test::RelativeError(exact.pairs[i].r, q), 0x1p-53) << exact.exactPairs[i];
    }
    pairs.measure = Measure::MeanPairwise;
    EXPECT_EQ(Compute(pairs).exactFraction, exact.exactFraction);
}

// Every pair's fraction is the enumeration's, and the mean theirs.
TEST(ExactReliability, EveryPairEqualsTheEnumeration) {
    std::mt19937 rng(20300102);
    for (int trial = 0; trial < 24; ++trial) {
        const int n = 2 + trial % 6;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 12))(rng);
        const Graph g = DyadicNetwork(rng, n, m);
        SCOPED_TRACE(Describe(g));
        const ExactPairFractions r = ExactPairs(ToLinkList(g), {});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.values.size(), static_cast<std::size_t>(n * (n - 1) / 2));
        mpq_class sum = 0;
        std::size_t at = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j, ++at) {
                const mpq_class exact = test::ExactKTerminal(test::WithTerminals(g, {i, j})).reliability;
                EXPECT_EQ(mpq_class(mpz_class(r.numerators[at]), mpz_class(r.denominators[at])), exact) << i << "-" << j;
                EXPECT_LE(test::RelativeError(r.values[at], exact), 0x1p-53);
                sum += exact;
            }
        const mpq_class mean = sum / (n * (n - 1) / 2);
        EXPECT_EQ(mpq_class(mpz_class(r.meanNumerator), mpz_class(r.meanDenominator)), mean);
        EXPECT_LE(test::RelativeError(r.mean, mean), 0x1p-53);
    }
}

// ---------------------------------------------------------------------------
// The polynomial.

TEST(ReliabilityPolynomial, EqualsTheEnumerationOfLinkSets) {
    std::mt19937 rng(20300102);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 9;
        const int m = std::uniform_int_distribution<int>(n - 1, std::min(n * (n - 1) / 2, 20))(rng);
        const Graph g = test::RandomConnected(rng, n, m);
        const kGraph k = test::RandomTerminals(rng, g, 1 + trial % n);
        SCOPED_TRACE(Describe(k));
        const PolynomialCounts all = ReliabilityPolynomial(ToLinkList(g), {}, {});
        ASSERT_TRUE(all.finished);
        const std::vector<mpz_class> brute = test::BrutePolynomial(g);
        EXPECT_EQ(Integers(all.coefficients), brute);
        mpz_class sum = 0;
        for (const mpz_class& x : brute) sum += x;
        EXPECT_EQ(all.count, sum.get_str());
        EXPECT_EQ(ReliabilityPolynomial(ToLinkList(g), {}, {}, true, 1).count, sum.get_str()) << "count alone, other primes";
        const PolynomialCounts some = ReliabilityPolynomial(ToLinkList(g), Marks(k), {});
        ASSERT_TRUE(some.finished);
        EXPECT_EQ(Integers(some.coefficients), test::BrutePolynomial(k));
    }
}

TEST(ReliabilityPolynomial, NetworksWithNothingToSweep) {
    // Two components: all nodes are never joined.
    const Graph apart = test::MakeGraph(4, {{1, 2, 0.9}, {3, 4, 0.9}});
    const PolynomialCounts none = ReliabilityPolynomial(ToLinkList(apart), {}, {});
    EXPECT_EQ(none.coefficients, (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(none.count, "0");
    // A path: only all its links join its ends; one terminal needs nothing.
    const Graph path = test::Path(4, 0.3);
    EXPECT_EQ(ReliabilityPolynomial(ToLinkList(path), {}, {}).coefficients,
              (std::vector<std::string>{"0", "0", "0", "1"}));
    EXPECT_EQ(ReliabilityPolynomial(ToLinkList(path), {1, 0, 0, 0}, {}).coefficients,
              (std::vector<std::string>{"1", "3", "3", "1"}));
    // Powers of p for the path: p^3; for the triangle: 3p^2 - 2p^3.
    EXPECT_EQ(ReliabilityPolynomial(ToLinkList(path), {}, {}).powers, (std::vector<std::string>{"0", "0", "0", "1"}));
    EXPECT_EQ(ReliabilityPolynomial(ToLinkList(test::Cycle(3, 0.5)), {}, {}).powers,
              (std::vector<std::string>{"0", "0", "3", "-2"}));
}

// R(p) = sum N_i p^i (1 - p)^(m - i), evaluated in fractions and rounded
// once, against the double sweep at several p, on networks past enumeration.
TEST(ReliabilityPolynomial, EvaluatesToTheDoubleSweep) {
    std::mt19937 rng(20300103);
    std::vector<Graph> nets = {test::Grid(4, 6, 0.5), test::Complete(7, 0.5), test::Ladder(12, 0.5)};
    for (int i = 0; i < 4; ++i) nets.push_back(test::RandomConnected(rng, 12, 30));
    for (const Graph& shape : nets) {
        SCOPED_TRACE(Describe(shape));
        const PolynomialCounts poly = ReliabilityPolynomial(ToLinkList(shape), {}, {});
        ASSERT_TRUE(poly.finished);
        const std::vector<mpz_class> n = Integers(poly.coefficients);
        for (const double p : {0.1, 0.5, 0.9, 0.99}) {
            Graph g = shape;
            std::fill(g.Rel.begin(), g.Rel.end(), p);
            const mpq_class x(p), y = 1 - mpq_class(p);
            mpq_class sum = 0;
            for (std::size_t i = 0; i < n.size(); ++i) {
                mpq_class term = n[i];
                for (std::size_t j = 0; j < i; ++j) term *= x;
                for (std::size_t j = i; j + 1 < n.size(); ++j) term *= y;
                sum += term;
            }
            EXPECT_LE(test::RelativeError(ExactValue(FrontierAllTerminal(g)), sum), 1e-13) << "p = " << p;
        }
    }
}

// The counts of connected spanning subgraphs of grids, published in the
// sequences of the P_m x P_n grids (rows 2 to 4 and the diagonal).
TEST(ReliabilityPolynomial, GridCountsArePublishedTerms) {
    struct Case {
        int rows, cols;
        const char* count;
    };
    const Case cases[] = {
        {2, 2, "5"},
        {2, 6, "2185"},
        {3, 3, "431"},
        {3, 6, "2587279"},
        {4, 4, "555195"},
        {4, 9, "908271228919067"},
        {4, 15, "102869919107895518546358701"},
        {5, 5, "10286937043"},
        {5, 6, "2711895924889"},
        {6, 6, "2692324030864335"},
        {7, 7, "9852929684161379901975"},
        {8, 8, "501079193080617800221189943995"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        const LinkList g = ToLinkList(test::Grid(c.rows, c.cols, 0.5));
        const PolynomialCounts r = ReliabilityPolynomial(g, {}, {}, true);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.count, c.count);
        if (c.rows * c.cols <= 30) {
            EXPECT_EQ(ReliabilityPolynomial(g, {}, {}).count, c.count);
        }
    }
}

// A sweep of eight lanes per state that passes the memory bound is swept
// again with fewer: the same polynomial, in more links swept; where even one
// lane does not fit, the run stops at the bound.
TEST(ReliabilityPolynomial, FewerLanesPerStateUnderTheMemoryBound) {
    const LinkList g = ToLinkList(test::Grid(8, 8, 0.5));
    const PolynomialCounts free = ReliabilityPolynomial(g, {}, {});
    ASSERT_TRUE(free.finished);
    ASSERT_GT(free.peakBytes, 0u);
    FrontierOptions tight;
    tight.threads = 1;
    tight.maxMemoryBytes = free.peakBytes * 45 / 100;
    const PolynomialCounts bounded = ReliabilityPolynomial(g, {}, tight);
    ASSERT_TRUE(bounded.finished) << bounded.message;
    EXPECT_EQ(bounded.coefficients, free.coefficients);
    EXPECT_GT(bounded.linksSwept, 2 * free.linksSwept) << "swept with fewer lanes per state";
    EXPECT_EQ(ReliabilityPolynomial(g, {}, tight, true, 1).count, free.count);
    tight.maxMemoryBytes = free.peakBytes / 20;
    const PolynomialCounts stopped = ReliabilityPolynomial(g, {}, tight);
    EXPECT_FALSE(stopped.finished);
    EXPECT_EQ(stopped.stop, StopReason::MemoryBound);
    EXPECT_TRUE(stopped.coefficients.empty());
}

TEST(ReliabilityPolynomial, ThroughTheEntryPoint) {
    Request request;
    request.network = test::Grid(3, 3, 0.9);
    const PolynomialAnswer a = ComputePolynomial(request);
    ASSERT_EQ(a.coefficients.size(), 13u);
    EXPECT_EQ(a.count, "431");
    EXPECT_EQ(a.coefficients[8], "192") << "the 3 x 3 grid's spanning trees";
    EXPECT_EQ(a.coefficients[12], "1");
    request.measure = Measure::MeanPairwise;
    EXPECT_THROW(ComputePolynomial(request), Error);
}

// ---------------------------------------------------------------------------
// The curve from the polynomial.

// v is the double nearest to `exact`: neither neighbour is closer.
bool RoundedOnce(double v, const mpq_class& exact) {
    const mpq_class gap = abs(mpq_class(v) - exact);
    for (const double next : {std::nextafter(v, -1.0), std::nextafter(v, 2.0)})
        if (abs(mpq_class(next) - exact) < gap) return false;
    return true;
}

// With every link at p = i/32 (decimals and doubles alike exact), each value
// of the curve is the enumeration's exact value rounded once, all-terminal
// and k-terminal, and the answer says so; the reach is the double curve's.
TEST(PolynomialCurve, EveryValueIsTheEnumerationRoundedOnce) {
    std::mt19937 rng(3003);
    const std::vector<double> ps = EvenlySpaced(33);
    for (int trial = 0; trial < 16; ++trial) {
        const int n = 4 + trial % 5;
        const int m = std::min(n * (n - 1) / 2, n + 2 + trial % 7);
        const Graph g = test::RandomConnected(rng, n, m);
        const bool k = trial % 2 == 1;
        SCOPED_TRACE(Describe(g) + (k ? " terminals 1, 3" : " all"));
        Request request;
        request.network = g;
        request.measure = k ? Measure::KTerminal : Measure::AllTerminal;
        if (k) request.terminals = {1, 3};
        request.threshold = 0.7;
        const CurveAnswer a = ComputeCurve(request, ps);
        ASSERT_EQ(a.stop, StopReason::Finished);
        ASSERT_EQ(a.points.size(), ps.size());
        ASSERT_EQ(a.polynomial.size(), static_cast<std::size_t>(m) + 1) << "from the polynomial";
        EXPECT_EQ(a.engine, Engine::Frontier);
        for (const CurvePoint& point : a.points) {
            Graph at = g;
            for (double& r : at.Rel) r = point.p;
            const mpq_class exact = k ? test::ExactKTerminal(test::WithTerminals(at, {1, 3})).reliability
                                      : test::ExactAllTerminal(at).reliability;
            EXPECT_TRUE(RoundedOnce(point.value, exact)) << "p = " << point.p << ": " << point.value;
        }
        const LinkFollows follows;
        const ReachResult doubles = FindReach(0.7, [&](const std::vector<double>& at) {
            return k ? KTerminalCurve(test::WithTerminals(g, {1, 3}), follows, at) : AllTerminalCurve(g, follows, at);
        });
        ASSERT_TRUE(a.reach);
        EXPECT_EQ(*a.reach, doubles.kind);
        if (doubles.kind == ReachKind::Reached) {
            EXPECT_NEAR(a.reachP, doubles.p, 1e-11);
        }
    }
}

// Beside the double curve to 1e-13 on networks past the enumeration, at
// decimal p; a link of its own reliability or the pairwise measure keeps the
// curve in doubles.
TEST(PolynomialCurve, BesideTheDoubleCurveAndWhereItDoesNotApply) {
    const std::vector<double> ps = EvenlySpaced(101);
    std::mt19937 rng(3004);
    for (const Graph& g : {test::Grid(5, 5, 0.9), test::RandomConnected(rng, 12, 30)}) {
        SCOPED_TRACE(Describe(g));
        Request request;
        request.network = g;
        const CurveAnswer a = ComputeCurve(request, ps);
        ASSERT_FALSE(a.polynomial.empty());
        const CurveResult doubles = AllTerminalCurve(g, {}, ps);
        for (std::size_t i = 0; i < ps.size(); ++i)
            EXPECT_NEAR(a.points[i].value, doubles.values[i], 1e-13 * doubles.values[i]) << "p = " << ps[i];
        request.ownReliability.assign(g.Rel.size() / 2, 0);
        request.ownReliability[0] = 1;
        EXPECT_TRUE(ComputeCurve(request, ps).polynomial.empty()) << "a link keeps its own reliability";
        request.ownReliability.clear();
        request.measure = Measure::MeanPairwise;
        EXPECT_TRUE(ComputeCurve(request, ps).polynomial.empty());
    }
}

// PolynomialValues reads p as its decimal: the triangle at 0.1 is 0.028
// exactly, where at the double nearest 0.1 it rounds to 0.028000000000000004.
TEST(PolynomialCurve, ValuesReadPAsItsDecimal) {
    // The triangle: N = 0, 0, 3, 1, R(p) = 3 p^2 (1 - p) + p^3.
    const std::vector<std::string> triangle{"0", "0", "3", "1"};
    const std::vector<double> ps{0.0, 0.1, 0.7, 0.5, 1.0, 1e-20};
    const std::vector<double> v = PolynomialValues(triangle, ps);
    const mpq_class tiny(1e-20);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.028);
    EXPECT_EQ(v[2], 0.784) << "not 0.7839999999999999";
    EXPECT_EQ(v[3], 0.5);
    EXPECT_EQ(v[4], 1.0);
    EXPECT_TRUE(RoundedOnce(v[5], 3 * tiny * tiny * (1 - tiny) + tiny * tiny * tiny)) << "past 18 places: the double";
}

}  // namespace
}  // namespace attainex
