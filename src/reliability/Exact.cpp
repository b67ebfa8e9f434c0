#include "reliability/Exact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "model/Errors.h"
#include "model/NumberText.h"
#include "reliability/frontier/Counts.h"
#include "reliability/frontier/Plan.h"

namespace attainex {
namespace {

using frontier::CountLane;
using frontier::LinkWeights;
using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::SweepTask;

// Every lane prime passes 2^60, whichever set: the primes that hold an
// integer of `bits` bits.
std::vector<std::uint64_t> PrimesFor(std::size_t bits, unsigned set) {
    return frontier::LanePrimes(bits / 60 + 1, set);
}

mpz_class Big(std::uint64_t x) {
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    return mpz_class(static_cast<unsigned long>(x));
}

// The integer below the product of `primes` with the given residues (Garner's
// order: each prime in turn corrects what the ones before it fixed).
mpz_class FromResidues(const std::vector<std::uint64_t>& residues, const std::vector<std::uint64_t>& primes,
                       std::size_t from = 0, std::size_t stride = 1) {
    mpz_class x = 0, product = 1, t, p;
    for (std::size_t i = 0; i < primes.size(); ++i) {
        p = Big(primes[i]);
        // t = (r - x) / product mod p
        t = Big(residues[from + i * stride]) - x;
        mpz_class inverse;
        mpz_class pm = product % p;
        mpz_invert(inverse.get_mpz_t(), pm.get_mpz_t(), p.get_mpz_t());
        t = t * inverse;
        mpz_fdiv_r(t.get_mpz_t(), t.get_mpz_t(), p.get_mpz_t());
        x += t * product;
        product *= p;
    }
    return x;
}

std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}

std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
    std::uint64_t r = 1 % p;
    for (a %= p; e != 0; e >>= 1, a = MulMod(a, a, p))
        if (e & 1) r = MulMod(r, a, p);
    return r;
}

std::uint64_t InverseMod(std::uint64_t a, std::uint64_t p) { return PowMod(a, p - 2, p); }

// The coefficients, lowest first, of the polynomial of degree below
// y.size() through (j + 1, y[j]), modulo p: Newton's divided differences,
// whose nodes are 1 apart, then the Newton form multiplied out.
std::vector<std::uint64_t> Interpolate(std::vector<std::uint64_t> y, std::uint64_t p) {
    const std::size_t u = y.size();
    for (std::size_t k = 1; k < u; ++k) {
        const std::uint64_t inverse = InverseMod(k, p);
        for (std::size_t j = u - 1; j >= k; --j) y[j] = MulMod((y[j] + p - y[j - 1]) % p, inverse, p);
    }
    std::vector<std::uint64_t> poly(u, 0);
    poly[0] = y[u - 1];
    std::size_t degree = 0;
    for (std::size_t k = u - 1; k-- > 0;) {
        // poly = poly * (x - (k + 1)) + y[k]
        const std::uint64_t node = (k + 1) % p;
        for (std::size_t i = degree + 1; i-- > 0;) {
            const std::uint64_t shifted = poly[i];
            poly[i + 1] = (poly[i + 1] + shifted) % p;
            poly[i] = (p - MulMod(shifted, node, p)) % p;
        }
        ++degree;
        poly[0] = (poly[0] + y[k]) % p;
    }
    return poly;
}

// The nearest double to a / b (0 <= a <= b, b > 0), rounded once, ties to even.
double NearestDouble(const mpz_class& a, const mpz_class& b) {
    if (a == 0) return 0.0;
    // q = floor(a 2^s / b) holds at least 55 bits, so that dropping all but
    // 53 of them, with the remainder as a sticky bit, rounds correctly.
    const long s = 55 + static_cast<long>(mpz_sizeinbase(b.get_mpz_t(), 2)) -
                   static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2));
    mpz_class scaled = a, q, rem;
    if (s >= 0) mpz_mul_2exp(scaled.get_mpz_t(), scaled.get_mpz_t(), static_cast<unsigned long>(s));
    mpz_class divisor = b;
    if (s < 0) mpz_mul_2exp(divisor.get_mpz_t(), divisor.get_mpz_t(), static_cast<unsigned long>(-s));
    mpz_fdiv_qr(q.get_mpz_t(), rem.get_mpz_t(), scaled.get_mpz_t(), divisor.get_mpz_t());
    const long extra = static_cast<long>(mpz_sizeinbase(q.get_mpz_t(), 2)) - 53;
    mpz_class kept, dropped;
    mpz_fdiv_q_2exp(kept.get_mpz_t(), q.get_mpz_t(), static_cast<unsigned long>(extra));
    mpz_fdiv_r_2exp(dropped.get_mpz_t(), q.get_mpz_t(), static_cast<unsigned long>(extra));
    mpz_class half = 1;
    mpz_mul_2exp(half.get_mpz_t(), half.get_mpz_t(), static_cast<unsigned long>(extra - 1));
    const int side = cmp(dropped, half);
    if (side > 0 || (side == 0 && (rem != 0 || mpz_odd_p(kept.get_mpz_t())))) ++kept;
    return std::ldexp(kept.get_d(), static_cast<int>(extra - s));
}

mpz_class PowerOf10(std::size_t e) {
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 10, e);
    return r;
}

SweepMeasure MeasureOf(const std::vector<char>& terminal) {
    return terminal.empty() ? SweepMeasure::AllTerminal : SweepMeasure::KTerminal;
}

// The nodes a task must join, less one: no history joins them with fewer links.
std::size_t FewestLinks(const SweepTask& task) {
    const std::size_t joined =
        task.terminal.empty() ? task.nodeCount : static_cast<std::size_t>(std::count(task.terminal.begin(), task.terminal.end(), 1));
    return joined == 0 ? 0 : joined - 1;
}

// The run's account from its control, and the widest task.
void Account(SweepControl& control, const frontier::Plan& plan, RunAccount& account) {
    FrontierResult r;
    control.Finish(r, 0.0, 1.0, false);
    static_cast<RunAccount&>(account) = r;
    for (const SweepTask& t : plan.tasks) account.frontierWidth = std::max(account.frontierWidth, t.width);
}

// a * b for polynomials of integers, lowest coefficient first.
std::vector<mpz_class> Times(const std::vector<mpz_class>& a, const std::vector<mpz_class>& b) {
    std::vector<mpz_class> c(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

std::vector<std::string> Texts(const std::vector<mpz_class>& v) {
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const mpz_class& x : v) out.push_back(x.get_str());
    return out;
}

}  // namespace

ExactFraction ExactReliability(const LinkList& g, const std::vector<char>& terminal, const FrontierOptions& options) {
    const frontier::Plan plan = frontier::PlanUnreduced(g, terminal);
    const SweepMeasure measure = MeasureOf(terminal);
    ExactFraction result;
    // The numerator and denominator of each task's weights, and their lanes.
    struct TaskWeights {
        std::vector<LinkWeights> weights;
        std::size_t places = 0;
        std::vector<std::uint64_t> primes;
    };
    std::vector<TaskWeights> prepared;
    std::size_t linksTotal = 0;
    const bool zero = plan.logFactor == -std::numeric_limits<double>::infinity();
    if (!zero)
        for (const SweepTask& task : plan.tasks) {
            TaskWeights& w = prepared.emplace_back();
            std::vector<DecimalFraction> decimals;
            for (const SweepEdge& e : task.edges) {
                decimals.push_back(ShortestDecimal(e.p, "Link " + std::to_string(e.u + 1) + "-" + std::to_string(e.v + 1)));
                w.places = std::max(w.places, static_cast<std::size_t>(decimals.back().places));
            }
            std::uint64_t whole = 1;
            for (std::size_t i = 0; i < w.places; ++i) whole *= 10;
            for (const DecimalFraction& d : decimals) {
                std::uint64_t worked = d.numerator;
                for (unsigned i = d.places; i < w.places; ++i) worked *= 10;
                w.weights.push_back({worked, whole - worked});
            }
            // The count is at most whole^m.
            const std::size_t bits = mpz_sizeinbase(PowerOf10(w.places * task.edges.size()).get_mpz_t(), 2);
            w.primes = PrimesFor(bits, 0);
            linksTotal += task.edges.size() * frontier::CountSweeps(w.primes.size());
        }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 1.0, 0.0);
    mpz_class numerator = zero ? 0 : 1, denominator = 1;
    if (!zero)
        for (const double p : plan.bridges) {
            const DecimalFraction d = ShortestDecimal(p, "A link");
            numerator *= Big(d.numerator);
            denominator *= PowerOf10(d.places);
        }
    for (std::size_t t = 0; t < prepared.size(); ++t) {
        const TaskWeights& w = prepared[t];
        std::vector<CountLane> lanes;
        for (const std::uint64_t p : w.primes) lanes.push_back({p, &w.weights});
        std::vector<std::uint64_t> residues;
        if (!frontier::CountModulo(plan.tasks[t], measure, lanes, control, options, residues)) {
            Account(control, plan, result);
            return result;
        }
        numerator *= FromResidues(residues, w.primes);
        denominator *= PowerOf10(w.places * plan.tasks[t].edges.size());
    }
    mpq_class fraction(numerator, denominator);
    fraction.canonicalize();
    Account(control, plan, result);
    result.finished = true;
    result.numerator = fraction.get_num().get_str();
    result.denominator = fraction.get_den().get_str();
    result.value = NearestDouble(fraction.get_num(), fraction.get_den());
    result.unreliability = NearestDouble(fraction.get_den() - fraction.get_num(), fraction.get_den());
    return result;
}

ExactPairFractions ExactPairs(const LinkList& g, const FrontierOptions& options) {
    ExactPairFractions result;
    mpq_class sum = 0;
    std::vector<char> marks(g.nodeCount, 0);
    for (std::size_t i = 0; i < g.nodeCount; ++i)
        for (std::size_t j = i + 1; j < g.nodeCount; ++j) {
            marks[i] = marks[j] = 1;
            const ExactFraction pair = ExactReliability(g, marks, options);
            marks[i] = marks[j] = 0;
            result.linksSwept += pair.linksSwept;
            result.frontierWidth = std::max(result.frontierWidth, pair.frontierWidth);
            result.peakStates = std::max(result.peakStates, pair.peakStates);
            result.peakBytes = std::max(result.peakBytes, pair.peakBytes);
            if (!pair.finished) {
                result.stop = pair.stop;
                result.message = pair.message;
                return result;
            }
            result.numerators.push_back(pair.numerator);
            result.denominators.push_back(pair.denominator);
            result.values.push_back(pair.value);
            sum += mpq_class(mpz_class(pair.numerator), mpz_class(pair.denominator));
        }
    const std::size_t n = g.nodeCount;
    mpq_class mean = sum / mpq_class(Big(n * (n - 1) / 2));
    mean.canonicalize();
    result.finished = true;
    result.meanNumerator = mean.get_num().get_str();
    result.meanDenominator = mean.get_den().get_str();
    result.mean = NearestDouble(mean.get_num(), mean.get_den());
    return result;
}

PolynomialCounts ReliabilityPolynomial(const LinkList& g, const std::vector<char>& terminal,
                                       const FrontierOptions& options, bool countOnly, unsigned primeSet) {
    // The polynomial does not depend on the reliabilities; with each link
    // 1/2 none is a zero that would end the plan early.
    LinkList shape = g;
    for (Link& l : shape.links) l.p = 0.5;
    const frontier::Plan plan = frontier::PlanUnreduced(shape, terminal);
    const SweepMeasure measure = MeasureOf(terminal);
    PolynomialCounts result;
    result.links = g.links.size();
    const bool zero = plan.logFactor == -std::numeric_limits<double>::infinity();

    // Per task: the points x = 1..u at which it is counted (each link
    // weighing x when it works and 1 when it fails, which counts the
    // subsets of i links x^i times), the primes, and the lanes of both.
    struct TaskPoints {
        std::size_t fewest = 0;
        std::vector<std::vector<LinkWeights>> weights;  // per point
        std::vector<std::uint64_t> primes;
        std::vector<CountLane> lanes;  // point-major: lane j * primes + i
    };
    std::vector<TaskPoints> prepared;
    std::size_t linksTotal = 0, swept = 0;
    if (!zero)
        for (const SweepTask& task : plan.tasks) {
            TaskPoints& w = prepared.emplace_back();
            const std::size_t m = task.edges.size();
            w.fewest = countOnly ? 0 : std::min(FewestLinks(task), m);
            const std::size_t points = countOnly ? 1 : m - w.fewest + 1;
            // No coefficient passes C(m, i) < 2^m: the count not even 2^m.
            w.primes = PrimesFor(m + 1, primeSet);
            for (std::size_t j = 0; j < points; ++j)
                w.weights.emplace_back(m, LinkWeights{countOnly ? 1 : j + 1, 1});
            for (std::size_t j = 0; j < points; ++j)
                for (const std::uint64_t p : w.primes) w.lanes.push_back({p, &w.weights[j]});
            linksTotal += m * frontier::CountSweeps(w.lanes.size());
            swept += m;
        }
    SweepControl control(options, linksTotal);
    control.SetScale(0.0, 0.0, 1.0, 0.0);
    // G(x) = sum N_i x^i: the product of the tasks' polynomials, x for each
    // needed bridge, and 1 + x for each link that does not matter.
    std::vector<mpz_class> product{zero ? 0 : 1};
    mpz_class count = zero ? 0 : 1;
    for (std::size_t t = 0; t < prepared.size(); ++t) {
        const TaskPoints& w = prepared[t];
        std::vector<std::uint64_t> residues;
        if (!frontier::CountModulo(plan.tasks[t], measure, w.lanes, control, options, residues)) {
            Account(control, plan, result);
            return result;
        }
        const std::size_t primes = w.primes.size();
        if (countOnly) {
            count *= FromResidues(residues, w.primes);
            continue;
        }
        // H(x) = G_t(x) / x^fewest, of degree points - 1, through its values.
        const std::size_t points = w.weights.size();
        std::vector<std::vector<std::uint64_t>> coefficients(primes);
        for (std::size_t i = 0; i < primes; ++i) {
            const std::uint64_t p = w.primes[i];
            std::vector<std::uint64_t> y(points);
            for (std::size_t j = 0; j < points; ++j)
                y[j] = MulMod(residues[j * primes + i], InverseMod(PowMod(j + 1, w.fewest, p), p), p);
            coefficients[i] = Interpolate(std::move(y), p);
        }
        std::vector<mpz_class> poly(w.fewest + points, 0);
        std::vector<std::uint64_t> column(primes);
        for (std::size_t k = 0; k < points; ++k) {
            for (std::size_t i = 0; i < primes; ++i) column[i] = coefficients[i][k];
            poly[w.fewest + k] = FromResidues(column, w.primes);
        }
        product = Times(product, poly);
    }
    const std::size_t bridges = zero ? 0 : plan.bridges.size();
    const std::size_t free = zero ? 0 : g.links.size() - swept - bridges;
    Account(control, plan, result);
    result.finished = true;
    if (countOnly) {
        mpz_class power;
        mpz_ui_pow_ui(power.get_mpz_t(), 2, free);
        result.count = mpz_class(count * power).get_str();
        return result;
    }
    std::vector<mpz_class> n(bridges, 0);
    n.insert(n.end(), product.begin(), product.end());
    // (1 + x)^free, by its binomial coefficients.
    std::vector<mpz_class> binomial(free + 1);
    binomial[0] = 1;
    for (std::size_t j = 0; j < free; ++j) binomial[j + 1] = binomial[j] * Big(free - j) / Big(j + 1);
    n = Times(n, binomial);
    const std::size_t m = g.links.size();
    n.resize(m + 1, 0);
    mpz_class total = 0;
    for (const mpz_class& x : n) total += x;
    result.count = total.get_str();
    result.coefficients = Texts(n);
    // c_k = sum over i <= k of N_i (-1)^(k - i) C(m - i, k - i).
    std::vector<mpz_class> powers(m + 1, 0);
    for (std::size_t i = 0; i <= m; ++i) {
        if (n[i] == 0) continue;
        mpz_class c = 1;  // C(m - i, j)
        for (std::size_t j = 0; i + j <= m; ++j) {
            if (j % 2 == 0) powers[i + j] += n[i] * c;
            else powers[i + j] -= n[i] * c;
            c = c * Big(m - i - j) / Big(j + 1);
        }
    }
    result.powers = Texts(powers);
    return result;
}

std::size_t PolynomialSweeps(const LinkList& g, const std::vector<char>& terminal) {
    const std::size_t m = g.links.size();
    const std::size_t joined = terminal.empty() ? g.nodeCount : static_cast<std::size_t>(std::count(terminal.begin(), terminal.end(), 1));
    const std::size_t fewest = std::min(m, joined == 0 ? 0 : joined - 1);
    return frontier::CountSweeps((m - fewest + 1) * PrimesFor(m + 1, 0).size());
}

std::vector<double> PolynomialValues(const std::vector<std::string>& coefficients, const std::vector<double>& ps) {
    std::vector<mpz_class> n;
    n.reserve(coefficients.size());
    for (const std::string& c : coefficients) n.emplace_back(c);
    const std::size_t m = n.size() - 1;
    std::vector<double> values;
    values.reserve(ps.size());
    for (const double p : ps) {
        // p = a / d exactly.
        mpz_class a, d;
        DecimalFraction decimal;
        bool isDecimal = true;
        try {
            decimal = ShortestDecimal(p, "p");
        } catch (const Error&) {
            isDecimal = false;
        }
        if (isDecimal) {
            a = Big(decimal.numerator);
            d = PowerOf10(decimal.places);
        } else {
            const mpq_class q(p);
            a = q.get_num();
            d = q.get_den();
        }
        const mpz_class b = d - a;
        // sum N_i a^i b^(m - i), from N_m down (Horner in a, b's powers as they come).
        mpz_class sum = n[m], bPower = 1;
        for (std::size_t k = m; k-- > 0;) {
            bPower *= b;
            sum = sum * a + n[k] * bPower;
        }
        mpz_class whole;
        mpz_pow_ui(whole.get_mpz_t(), d.get_mpz_t(), static_cast<unsigned long>(m));
        values.push_back(NearestDouble(sum, whole));
    }
    return values;
}

}  // namespace attainex
