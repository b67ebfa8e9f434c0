#include "reliability/frontier/Order.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>

#include "reliability/frontier/Steps.h"

namespace attainex {
namespace {

// Adjacency in compressed form: the links of node v are at start[v] .. start[v + 1] - 1
// of `to` and `edge`.
struct Adjacency {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> to;
    std::vector<std::uint32_t> edge;

    std::uint32_t Degree(std::uint32_t v) const { return start[v + 1] - start[v]; }
};

Adjacency BuildAdjacency(std::size_t n, const std::vector<SweepEdge>& edges) {
    Adjacency a;
    a.start.assign(n + 1, 0);
    for (const SweepEdge& e : edges) {
        ++a.start[e.u + 1];
        ++a.start[e.v + 1];
    }
    for (std::size_t v = 0; v < n; ++v) a.start[v + 1] += a.start[v];
    a.to.resize(2 * edges.size());
    a.edge.resize(2 * edges.size());
    std::vector<std::uint32_t> fill(a.start.begin(), a.start.end() - 1);
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
        const SweepEdge& e = edges[i];
        a.to[fill[e.u]] = e.v;
        a.edge[fill[e.u]++] = i;
        a.to[fill[e.v]] = e.u;
        a.edge[fill[e.v]++] = i;
    }
    return a;
}

// The number of ways to split m nodes into blocks of which at most b hold more
// than one node: Sum over k, j <= b of C(m, k) S2(k, j), with S2(k, j) the ways to
// split k nodes into j blocks of two or more. Past the table it is as good as
// infinite: such orders are refused anyway.
constexpr std::size_t PartitionTableSize = 64;

double PartitionsWithFewBlocks(std::size_t m, std::size_t b) {
    struct Table {
        std::vector<double> at;  // [m * PartitionTableSize + b]
        Table() : at(PartitionTableSize * PartitionTableSize, 0.0) {
            constexpr std::size_t T = PartitionTableSize;
            std::vector<double> s2(T * T, 0.0), choose(T * T, 0.0);
            s2[0] = 1.0;
            for (std::size_t k = 2; k < T; ++k)
                for (std::size_t j = 1; 2 * j <= k; ++j)
                    s2[k * T + j] = static_cast<double>(j) * s2[(k - 1) * T + j] + static_cast<double>(k - 1) * s2[(k - 2) * T + j - 1];
            for (std::size_t n = 0; n < T; ++n) {
                choose[n * T] = 1.0;
                for (std::size_t k = 1; k <= n; ++k) choose[n * T + k] = choose[(n - 1) * T + k - 1] + (k < n ? choose[(n - 1) * T + k] : 0.0);
            }
            for (std::size_t m = 0; m < T; ++m)
                for (std::size_t b = 0; b < T; ++b) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k <= m; ++k)
                        for (std::size_t j = 0; j <= b && 2 * j <= k; ++j) sum += choose[m * T + k] * s2[k * T + j];
                    at[m * T + b] = sum;
                }
        }
    };
    static const Table table;
    if (m >= PartitionTableSize) return std::numeric_limits<double>::max();
    return table.at[m * PartitionTableSize + std::min(b, PartitionTableSize - 1)];
}

// What a sweep of an order would cost: its width, the sum over links of
// 2^open (the work were every way of joining the open nodes reached), and an
// estimate of the states it creates.
//
// The states are estimated per link as the ways to split the open nodes into
// blocks with at most b blocks of two or more nodes: such a block is joined
// through a link between two of its open nodes or through a closed node next
// to it, and blocks share neither. So b is at most the closed nodes next to an
// open one plus a matching of the links between open nodes (kept greedily).
// The same links in the opposite order are exactly as wide and as much work,
// but may create far fewer states: taking a dense network's links node by
// node towards the nodes still to come closes each node early and leaves few
// such blocks, while the other way round keeps every node open and joined to
// every other. The estimate is loose on thin networks, where both ways come
// out about the same, so it only chooses the way of each order.
struct OrderCost {
    std::size_t width = 0;
    double work = 0.0;
    double states = 0.0;
    // With nodes that may fail: the work, each open node that may fail and
    // has two links or more to come adding a quarter (the ways in which it
    // failed, beside those in which it joins the others).
    double failingWork = 0.0;

    bool operator<(const OrderCost& o) const { return width != o.width ? width < o.width : work < o.work; }
};

// How much fewer the estimated states must be for an order to be taken the
// other way round: rounding and the looseness on thin networks stay below it.
constexpr double ReverseMargin = 1.05;

// Per-node scratch space of CostOf: all zero (match: NoPartner) on entry and
// on return; only the nodes of the order are touched, so many small
// components stay cheap.
struct CostScratch {
    static constexpr std::uint32_t NoPartner = 0xFFFFFFFF;
    std::vector<std::size_t> last;
    std::vector<char> open;              // 0 not yet, 1 open, 2 closed
    std::vector<std::uint32_t> match;    // the partner of an open node in the matching
    std::vector<std::uint32_t> openNext; // closed nodes: how many open nodes they link to
    std::vector<std::uint32_t> left;     // links still to come, where nodes may fail

    explicit CostScratch(std::size_t n) : last(n, 0), open(n, 0), match(n, NoPartner), openNext(n, 0) {}
};

// Each open node that may fail with two links or more to come multiplies the
// states by about this much.
constexpr double FailingNodeFactor = 1.25;

OrderCost CostOf(const Adjacency& adj, const std::vector<SweepEdge>& edges, const std::vector<std::uint32_t>& order,
                 CostScratch& s, const std::vector<char>& mayFail = {}) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        s.last[edges[order[i]].u] = i;
        s.last[edges[order[i]].v] = i;
    }
    const bool failing = !mayFail.empty();
    if (failing) {
        s.left.resize(adj.start.size() - 1, 0);
        for (std::uint32_t e : order) {
            ++s.left[edges[e].u];
            ++s.left[edges[e].v];
        }
    }
    OrderCost cost;
    std::size_t openCount = 0, matched = 0, closedNext = 0;
    // Open nodes that may fail and have two links or more to come.
    int undecided = 0;
    const auto close = [&](std::uint32_t x) {
        s.open[x] = 2;
        --openCount;
        if (s.match[x] != CostScratch::NoPartner) {
            s.match[s.match[x]] = CostScratch::NoPartner;
            s.match[x] = CostScratch::NoPartner;
            --matched;
        }
        for (std::uint32_t k = adj.start[x]; k < adj.start[x + 1]; ++k) {
            const std::uint32_t y = adj.to[k];
            if (s.open[y] == 1) {
                if (s.openNext[x]++ == 0) ++closedNext;
            } else if (y != x && s.open[y] == 2 && s.openNext[y] != 0) {
                if (--s.openNext[y] == 0) --closedNext;
            }
        }
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SweepEdge& e = edges[order[i]];
        for (std::uint32_t x : {e.u, e.v})
            if (!s.open[x]) {
                s.open[x] = 1;
                ++openCount;
                if (failing && mayFail[x] && s.left[x] >= 2) ++undecided;
            }
        if (failing)
            for (std::uint32_t x : {e.u, e.v})
                if (mayFail[x] && s.left[x]-- == 2) --undecided;
        cost.width = std::max(cost.width, openCount);
        // Capped so that the sum stays finite; orders that wide are refused anyway.
        cost.work += std::ldexp(1.0, static_cast<int>(std::min<std::size_t>(openCount, 900)));
        if (s.match[e.u] == CostScratch::NoPartner && s.match[e.v] == CostScratch::NoPartner) {
            s.match[e.u] = e.v;
            s.match[e.v] = e.u;
            ++matched;
        }
        for (std::uint32_t x : {e.u, e.v})
            if (s.last[x] == i && s.open[x] == 1) close(x);
        cost.states += PartitionsWithFewBlocks(openCount, std::min(openCount / 2, closedNext + matched));
        if (failing)
            cost.failingWork += std::ldexp(std::pow(FailingNodeFactor, undecided),
                                           2 * static_cast<int>(std::min<std::size_t>(openCount, 450)));
    }
    for (std::uint32_t e : order)
        for (std::uint32_t x : {edges[e].u, edges[e].v}) {
            if (failing) s.left[x] = 0;
            s.last[x] = 0;
            s.open[x] = 0;
            s.match[x] = CostScratch::NoPartner;
            s.openNext[x] = 0;
        }
    return cost;
}

// Links in the order of a node order: at each node, its links to nodes placed
// earlier, those whose earlier end is then finished first, so that it closes
// as soon as possible.
std::vector<std::uint32_t> EdgesFromNodeOrder(const Adjacency& adj, const std::vector<std::uint32_t>& nodes,
                                              std::vector<std::uint32_t>& position) {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) position[nodes[i]] = i;
    std::vector<std::uint32_t> lastNeighbour(position.size(), 0);
    for (std::uint32_t v : nodes)
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k)
            lastNeighbour[v] = std::max(lastNeighbour[v], position[adj.to[k]]);
    std::vector<std::uint32_t> order;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> back;  // (rank, edge)
    for (std::uint32_t v : nodes) {
        back.clear();
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k) {
            const std::uint32_t u = adj.to[k];
            if (position[u] < position[v]) back.push_back({lastNeighbour[u] == position[v] ? 0u : 1u, adj.edge[k]});
        }
        std::sort(back.begin(), back.end());
        for (const auto& [rank, e] : back) order.push_back(e);
    }
    return order;
}

// Breadth-first order of one component; neighbours of lower degree first.
std::vector<std::uint32_t> BreadthFirstOrder(const Adjacency& adj, std::uint32_t startNode, std::size_t size,
                                             std::vector<char>& seen) {
    std::vector<std::uint32_t> order;
    order.reserve(size);
    order.push_back(startNode);
    seen[startNode] = 1;
    std::vector<std::uint32_t> next;
    for (std::size_t head = 0; head < order.size(); ++head) {
        const std::uint32_t v = order[head];
        next.clear();
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k)
            if (!seen[adj.to[k]]) {
                seen[adj.to[k]] = 1;
                next.push_back(adj.to[k]);
            }
        std::stable_sort(next.begin(), next.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return adj.Degree(a) < adj.Degree(b); });
        order.insert(order.end(), next.begin(), next.end());
    }
    for (std::uint32_t v : order) seen[v] = 0;
    return order;
}

// The scans of the candidates that an order of one component may make
// before it is given up: hubs with thousands of neighbours would make them
// quadratic, and the breadth-first orders must do then.
std::size_t WorkLimit(const Adjacency& adj, const std::vector<std::uint32_t>& component) {
    std::size_t arcs = 0;
    for (std::uint32_t v : component) arcs += adj.Degree(v);
    return std::max<std::size_t>(2'000'000, 100 * arcs);
}

// Depth-first order of one component: from the node placed last that still
// has unplaced neighbours, on to the one of them with the most placed
// neighbours, then the fewest links, then the lowest number. On a grid from
// a corner it runs row by row, turning at each side. Empty when the work
// limit is reached (hubs make the scans quadratic).
std::vector<std::uint32_t> DepthFirstOrder(const Adjacency& adj, std::uint32_t startNode,
                                           const std::vector<std::uint32_t>& component,
                                           std::vector<std::uint32_t>& placedNeighbours, std::vector<char>& seen) {
    std::vector<std::uint32_t> order;
    order.reserve(component.size());
    for (std::uint32_t v : component) placedNeighbours[v] = 0;
    std::size_t work = 0;
    const std::size_t workLimit = WorkLimit(adj, component);
    const auto place = [&](std::uint32_t v) {
        seen[v] = 1;
        order.push_back(v);
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k) ++placedNeighbours[adj.to[k]];
    };
    std::vector<std::uint32_t> path{startNode};
    place(startNode);
    while (!path.empty()) {
        const std::uint32_t v = path.back();
        std::uint32_t best = 0;
        bool found = false;
        work += adj.Degree(v);
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k) {
            const std::uint32_t u = adj.to[k];
            if (seen[u]) continue;
            const bool better = !found || placedNeighbours[u] > placedNeighbours[best] ||
                                (placedNeighbours[u] == placedNeighbours[best] &&
                                 (adj.Degree(u) < adj.Degree(best) || (adj.Degree(u) == adj.Degree(best) && u < best)));
            if (better) {
                best = u;
                found = true;
            }
        }
        if (!found) {
            path.pop_back();
            continue;
        }
        place(best);
        path.push_back(best);
        if (work > workLimit) {
            order.clear();
            break;
        }
    }
    for (std::uint32_t v : component) seen[v] = 0;
    return order;
}

// Node order that adds, at each step, the node keeping the set of placed nodes
// with unplaced neighbours smallest; ties go to the node with more placed
// neighbours, then fewer unplaced ones, then the lower number. Empty when the
// work limit is reached.
std::vector<std::uint32_t> GreedyOrder(const Adjacency& adj, std::uint32_t startNode,
                                       const std::vector<std::uint32_t>& component,
                                       std::vector<std::uint32_t>& remaining, std::vector<std::uint32_t>& placedNeighbours,
                                       std::vector<char>& state) {
    enum : char { Unseen = 0, Candidate = 1, Placed = 2 };
    std::vector<std::uint32_t> order;
    order.reserve(component.size());
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t v : component) {
        remaining[v] = adj.Degree(v);
        placedNeighbours[v] = 0;
    }
    auto place = [&](std::uint32_t v) {
        state[v] = Placed;
        order.push_back(v);
        for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k) {
            const std::uint32_t u = adj.to[k];
            --remaining[u];
            if (state[u] != Placed) {
                ++placedNeighbours[u];
                if (state[u] == Unseen) {
                    state[u] = Candidate;
                    candidates.push_back(u);
                }
            }
        }
    };
    place(startNode);
    std::size_t work = 0;
    const std::size_t workLimit = WorkLimit(adj, component);
    while (order.size() < component.size()) {
        std::size_t bestAt = 0;
        long bestDelta = std::numeric_limits<long>::max();
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const std::uint32_t v = candidates[c];
            long closes = 0;
            work += adj.Degree(v);
            for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k)
                if (state[adj.to[k]] == Placed && remaining[adj.to[k]] == 1) ++closes;
            const long delta = (remaining[v] > 0 ? 1 : 0) - closes;
            if (delta < bestDelta) {
                bestDelta = delta;
                bestAt = c;
                continue;
            }
            if (delta > bestDelta) continue;
            const std::uint32_t b = candidates[bestAt];
            if (placedNeighbours[v] != placedNeighbours[b]) {
                if (placedNeighbours[v] > placedNeighbours[b]) bestAt = c;
            } else if (remaining[v] != remaining[b]) {
                if (remaining[v] < remaining[b]) bestAt = c;
            } else if (v < b) {
                bestAt = c;
            }
        }
        const std::uint32_t v = candidates[bestAt];
        candidates[bestAt] = candidates.back();
        candidates.pop_back();
        place(v);
        if (work > workLimit) {
            order.clear();
            break;
        }
    }
    for (std::uint32_t v : component) state[v] = Unseen;
    return order;
}

// Nodes at the far end of a breadth-first search: the last level, lowest
// degree first (the start of the classic pseudo-peripheral node search).
std::uint32_t FarNode(const Adjacency& adj, std::uint32_t from, std::vector<char>& seen, std::size_t& eccentricity) {
    std::vector<std::uint32_t> level = {from};
    std::vector<std::uint32_t> all = {from};
    seen[from] = 1;
    eccentricity = 0;
    for (;;) {
        std::vector<std::uint32_t> next;
        for (std::uint32_t v : level)
            for (std::uint32_t k = adj.start[v]; k < adj.start[v + 1]; ++k)
                if (!seen[adj.to[k]]) {
                    seen[adj.to[k]] = 1;
                    next.push_back(adj.to[k]);
                    all.push_back(adj.to[k]);
                }
        if (next.empty()) break;
        ++eccentricity;
        level.swap(next);
    }
    for (std::uint32_t v : all) seen[v] = 0;
    return *std::min_element(level.begin(), level.end(), [&](std::uint32_t a, std::uint32_t b) {
        return adj.Degree(a) != adj.Degree(b) ? adj.Degree(a) < adj.Degree(b) : a < b;
    });
}

// Start nodes worth trying for one component: pseudo-peripheral nodes first,
// then, while the budget allows, further nodes of the component.
std::vector<std::uint32_t> StartNodes(const Adjacency& adj, const std::vector<std::uint32_t>& component,
                                      std::vector<char>& seen) {
    std::vector<std::uint32_t> starts;
    auto add = [&](std::uint32_t v) {
        if (std::find(starts.begin(), starts.end(), v) == starts.end()) starts.push_back(v);
    };
    const std::uint32_t minDegree = *std::min_element(component.begin(), component.end(), [&](std::uint32_t a, std::uint32_t b) {
        return adj.Degree(a) != adj.Degree(b) ? adj.Degree(a) < adj.Degree(b) : a < b;
    });
    std::size_t ecc = 0;
    std::uint32_t v = FarNode(adj, minDegree, seen, ecc);
    for (int round = 0; round < 4; ++round) {
        add(v);
        std::size_t farEcc = 0;
        const std::uint32_t far = FarNode(adj, v, seen, farEcc);
        add(far);
        if (farEcc <= ecc) break;
        ecc = farEcc;
        v = far;
    }
    add(minDegree);
    // The greedy costs about size * frontier * degree per start; the budget keeps
    // the whole search well below the cost of any sweep worth doing.
    const std::size_t budget = std::max<std::size_t>(4, 40000 / std::max<std::size_t>(component.size(), 1));
    const std::size_t step = std::max<std::size_t>(1, component.size() / budget);
    for (std::size_t i = 0; i < component.size() && starts.size() < budget; i += step) add(component[i]);
    return starts;
}

// The orders found lately, by what they were found for: the node count, the
// links' ends in the order given, the nodes that may fail and whether the
// given order was a candidate. The order depends on nothing else, not on
// the reliabilities; so plans made again for the same network with other
// reliabilities (importance takes one value per link and per node) and the
// plans of one computation that meet the same part twice take it from here.
class OrderMemo {
public:
    struct Found {
        std::vector<std::uint32_t> permutation;
        std::size_t width = 0;
    };

    static OrderMemo& Shared() {
        static OrderMemo memo;
        return memo;
    }

    bool Find(std::size_t nodeCount, const std::vector<SweepEdge>& edges, const std::vector<char>& mayFail,
              bool tryGiven, Found& found) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.nodeCount == nodeCount && e.tryGiven == tryGiven && e.mayFail == mayFail && SameEnds(e.ends, edges)) {
                found = e.found;
                return true;
            }
        return false;
    }

    void Add(std::size_t nodeCount, const std::vector<SweepEdge>& edges, const std::vector<char>& mayFail,
             bool tryGiven, const Found& found) {
        if (edges.size() > MostLinks) return;
        Entry e{nodeCount, {}, mayFail, tryGiven, found};
        e.ends.reserve(edges.size());
        for (const SweepEdge& l : edges) e.ends.push_back(std::uint64_t{l.u} << 32 | l.v);
        const std::lock_guard<std::mutex> lock(mutex_);
        links_ += edges.size();
        entries_.push_front(std::move(e));
        while (entries_.size() > MostEntries || links_ > MostLinks) {
            links_ -= entries_.back().ends.size();
            entries_.pop_back();
        }
    }

private:
    // Enough for every part of one computation's plans; a few tens of MB at most.
    static constexpr std::size_t MostEntries = 256;
    static constexpr std::size_t MostLinks = std::size_t{1} << 21;

    struct Entry {
        std::size_t nodeCount;
        std::vector<std::uint64_t> ends;
        std::vector<char> mayFail;
        bool tryGiven;
        Found found;
    };

    static bool SameEnds(const std::vector<std::uint64_t>& ends, const std::vector<SweepEdge>& edges) {
        if (ends.size() != edges.size()) return false;
        for (std::size_t i = 0; i < ends.size(); ++i)
            if (ends[i] != (std::uint64_t{edges[i].u} << 32 | edges[i].v)) return false;
        return true;
    }

    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::size_t links_ = 0;
};

}  // namespace

std::size_t SweepWidth(std::size_t nodeCount, const std::vector<SweepEdge>& order) {
    std::vector<std::uint32_t> identity(order.size());
    std::iota(identity.begin(), identity.end(), 0u);
    CostScratch scratch(nodeCount);
    return CostOf(BuildAdjacency(nodeCount, order), order, identity, scratch).width;
}

std::size_t OrderForSweep(std::size_t nodeCount, std::vector<SweepEdge>& edges, const std::vector<char>& mayFail,
                          bool tryGiven) {
    if (edges.empty()) return 0;
    const bool failing = std::find(mayFail.begin(), mayFail.end(), 1) != mayFail.end();
    const std::vector<char> noneFail;
    const std::vector<char>& fails = failing ? mayFail : noneFail;
    const auto reorder = [&](const std::vector<std::uint32_t>& permutation) {
        std::vector<SweepEdge> ordered;
        ordered.reserve(edges.size());
        for (std::uint32_t e : permutation) ordered.push_back(edges[e]);
        edges.swap(ordered);
    };
    if (OrderMemo::Found known; OrderMemo::Shared().Find(nodeCount, edges, fails, tryGiven, known)) {
        reorder(known.permutation);
        return known.width;
    }
    const Adjacency adj = BuildAdjacency(nodeCount, edges);
    // Per-node scratch space of one search: each thread has its own.
    struct Scratch {
        std::vector<char> seen, state;
        std::vector<std::uint32_t> position, remaining, placedNeighbours;
        CostScratch cost;
        explicit Scratch(std::size_t n)
            : seen(n, 0), state(n, 0), position(n, 0), remaining(n, 0), placedNeighbours(n, 0), cost(n) {}
    };
    std::vector<Scratch> scratch;
    scratch.emplace_back(nodeCount);
    std::vector<char> done(nodeCount, 0);
    // Started only by the first component large enough to share its searches.
    frontier::Workers workers(frontier::SweepThreads(0));

    // The cost of the links in a node order, and the way round they are taken.
    struct Candidate {
        std::vector<std::uint32_t> order;
        OrderCost cost{std::numeric_limits<std::size_t>::max(), 0.0, 0.0, std::numeric_limits<double>::infinity()};
    };
    const auto consider = [&](const std::vector<std::uint32_t>& nodes, Scratch& s) {
        Candidate c;
        if (nodes.empty()) return c;  // a greedy run given up
        c.order = EdgesFromNodeOrder(adj, nodes, s.position);
        c.cost = CostOf(adj, edges, c.order, s.cost, fails);
        // The other way round when that clearly creates fewer states.
        std::reverse(c.order.begin(), c.order.end());
        const OrderCost reversed = CostOf(adj, edges, c.order, s.cost, fails);
        if (reversed.states * ReverseMargin < c.cost.states) c.cost = reversed;
        else std::reverse(c.order.begin(), c.order.end());
        return c;
    };

    std::vector<std::uint32_t> result;
    result.reserve(edges.size());
    std::size_t width = 0;
    for (std::uint32_t root = 0; root < nodeCount; ++root) {
        if (done[root] || adj.Degree(root) == 0) continue;
        std::vector<std::uint32_t> component = BreadthFirstOrder(adj, root, 0, scratch[0].seen);
        for (std::uint32_t v : component) done[v] = 1;
        const std::vector<std::uint32_t> starts = StartNodes(adj, component, scratch[0].seen);
        // Two orders from each start: breadth first, then the greedy one;
        // where nodes may fail, a depth-first one as well.
        const std::size_t kinds = failing ? 3 : 2;
        std::vector<Candidate> found(kinds * starts.size());
        const auto search = [&](std::size_t i, Scratch& s) {
            const std::uint32_t start = starts[i / kinds];
            const std::size_t kind = i % kinds;
            found[i] = consider(kind == 0   ? BreadthFirstOrder(adj, start, component.size(), s.seen)
                                : kind == 1 ? GreedyOrder(adj, start, component, s.remaining, s.placedNeighbours,
                                                          s.state)
                                            : DepthFirstOrder(adj, start, component, s.placedNeighbours, s.seen),
                                s);
        };
        // A large component's searches run on every core; which order wins
        // does not depend on it.
        constexpr std::size_t SharedFrom = 400;
        const unsigned used = component.size() < SharedFrom
                                  ? 1u
                                  : static_cast<unsigned>(std::min<std::size_t>(workers.Count(), found.size()));
        while (scratch.size() < used) scratch.emplace_back(nodeCount);
        std::atomic<std::size_t> next{0};
        workers.Run(used, [&](unsigned w) {
            for (std::size_t i; (i = next.fetch_add(1)) < found.size();) search(i, scratch[w]);
        });
        if (tryGiven) {
            // The component's links in the order given, last, so that it wins
            // only where it is cheaper than every search.
            Candidate given;
            for (const std::uint32_t v : component)
                for (std::uint32_t a = adj.start[v]; a < adj.start[v + 1]; ++a)
                    if (edges[adj.edge[a]].u == v) given.order.push_back(adj.edge[a]);
            std::sort(given.order.begin(), given.order.end());
            given.cost = CostOf(adj, edges, given.order, scratch[0].cost, fails);
            found.push_back(std::move(given));
        }
        // The first of the cheapest, in the order of the searches.
        const auto cheaper = [&](const OrderCost& a, const OrderCost& b) {
            if (failing && a.failingWork != b.failingWork) return a.failingWork < b.failingWork;
            return a < b;
        };
        std::size_t best = 0;
        for (std::size_t i = 1; i < found.size(); ++i)
            if (cheaper(found[i].cost, found[best].cost)) best = i;
        width = std::max(width, found[best].cost.width);
        result.insert(result.end(), found[best].order.begin(), found[best].order.end());
    }
    OrderMemo::Shared().Add(nodeCount, edges, fails, tryGiven, {result, width});
    reorder(result);
    return width;
}

}  // namespace attainex
