#include "reliability/frontier/Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphops/GraphOperations.h"
#include "graphops/kGraphOperations.h"
#include "model/GraphWork.h"
#include "reliability/frontier/LinkBlocks.h"
#include "reliability/frontier/Order.h"

namespace attainex::frontier {
namespace {

// ---------------------------------------------------------------------------
// From records to sweep tasks.

// Multiplies the plan's factor by a chance, keeping its logarithm.
void TakeFactor(Plan& plan, double chance) {
    if (chance == 0.0) {
        plan.SetZero();
        return;
    }
    plan.factor *= chance;
    plan.logFactor += std::log(chance);
}

// The sweep task of g, its links carrying the unreliabilities of its arcs.
template <class Net>
SweepTask TaskOfNet(const Net& g, const massiv2& unrel) {
    std::vector<SweepEdge> edges;
    std::vector<std::size_t> arcOf;
    const std::size_t n = NodeCount(g);
    // The order depends on the ends alone: each link's arc rides along in p
    // and is swapped back for its reliability afterwards.
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
            if (i < g.FO[a]) {
                edges.push_back({static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(g.FO[a] - 1),
                                 static_cast<double>(arcOf.size())});
                arcOf.push_back(a);
            }
    std::vector<char> terminal;
    if constexpr (requires { g.Term; }) {
        terminal.assign(n, 0);
        for (std::size_t i = 1; i <= n; ++i) terminal[i - 1] = g.Term[i] == 1;
    }
    SweepTask task = TaskOf(n, std::move(edges), std::move(terminal));
    task.unrel.reserve(task.edges.size());
    for (SweepEdge& e : task.edges) {
        const std::size_t a = arcOf[static_cast<std::size_t>(e.p)];
        e.p = g.Rel[a];
        task.unrel.push_back(unrel[a]);
    }
    return task;
}

// Blocks whose own order is at least this wide are tried in the order of
// the whole network too: the searches start from peripheral nodes, and the
// trees hanging from a block can lead them to a better order of the block
// than they find on the block alone.
constexpr std::size_t WholeOrderWidth = 10;

// The links of a tree of blocks in the order of the whole network, ordered
// for nodes that may fail (nodeRel, by node) as the sweeps that settle them
// take them; empty: as for perfect nodes.
class WholeOrder {
public:
    WholeOrder(std::size_t nodeCount, const std::vector<SweepBlock>& blocks, const std::vector<double>& nodeRel) {
        std::vector<SweepEdge> all;
        for (const SweepBlock& block : blocks)
            for (const SweepEdge& e : block.edges) all.push_back({block.nodes[e.u], block.nodes[e.v], 0.0});
        std::vector<char> mayFail;
        for (const double r : nodeRel) mayFail.push_back(r < 1.0 ? 1 : 0);
        OrderForSweep(nodeCount, all, mayFail);
        for (std::size_t i = 0; i < all.size(); ++i) rank_.emplace(Key(all[i].u, all[i].v), i);
    }
    // The block's links (ends are places in block.nodes) in that order.
    std::vector<SweepEdge> Sorted(const SweepBlock& block) const {
        std::vector<SweepEdge> edges = block.edges;
        const auto rank = [&](const SweepEdge& e) { return rank_.at(Key(block.nodes[e.u], block.nodes[e.v])); };
        std::sort(edges.begin(), edges.end(), [&](const SweepEdge& x, const SweepEdge& y) { return rank(x) < rank(y); });
        return edges;
    }

private:
    static std::uint64_t Key(std::uint32_t u, std::uint32_t v) {
        return (std::uint64_t{std::min(u, v)} << 32) | std::max(u, v);
    }
    std::unordered_map<std::uint64_t, std::size_t> rank_;
};

// The tasks of a tree of blocks, made by make(b, edges, tryGiven) for each
// block b that wide(b) says has one: first in each block's own order, and
// again, for the blocks whose task is still wide, with the order of the
// whole network as a candidate (nodeRel as WholeOrder takes it).
template <class Make, class Wide>
void BlockTasks(const Plan& plan, const std::vector<double>& nodeRel, Make&& make, Wide&& wide) {
    const std::vector<SweepBlock>& blocks = plan.tree.blocks;
    bool any = false;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (!IsBridge(blocks[b])) {
            make(b, blocks[b].edges, false);
            any = any || wide(b);
        }
    if (!any) return;
    const WholeOrder whole(plan.nodeCount, blocks, nodeRel);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (!IsBridge(blocks[b]) && wide(b)) make(b, whole.Sorted(blocks[b]), true);
}

// A task per block of the tree but the bridges, whose one pair is counted
// in closed form and never swept. nodeRel (by node, or empty): the chances
// of nodes that may fail, which each task carries for its own nodes.
void PairwiseTasks(Plan& plan, const std::vector<double>& nodeRel = {}) {
    const std::vector<SweepBlock>& blocks = plan.tree.blocks;
    plan.taskOf.assign(blocks.size(), NoNode);
    BlockTasks(
        plan, nodeRel,
        [&](std::size_t b, std::vector<SweepEdge> edges, bool tryGiven) {
            const SweepBlock& block = blocks[b];
            std::vector<double> works;
            for (const std::uint32_t v : block.nodes)
                if (!nodeRel.empty()) works.push_back(nodeRel[v]);
            SweepTask task = TaskOf(block.nodes.size(), std::move(edges), {}, std::move(works), !nodeRel.empty(), tryGiven);
            if (plan.taskOf[b] == NoNode) {
                plan.taskOf[b] = static_cast<std::uint32_t>(plan.tasks.size());
                plan.tasks.push_back(std::move(task));
            } else {
                plan.tasks[plan.taskOf[b]] = std::move(task);
            }
        },
        [&](std::size_t b) { return plan.tasks[plan.taskOf[b]].width >= WholeOrderWidth; });
}

// A k-terminal block where nodes may fail, reduced: two links between the
// same nodes become one that works when either does; a node the terminals
// do not need (mark 0) with two links, to a and to b, becomes one link
// a-b that works when both links and the node do; one with a single link
// can join nothing and goes. Each link's unreliability is kept as well as
// its reliability, so that neither loses its digits.
//
// The block as it is is ordered first (with `tryGiven`, the order its
// links come in is a candidate), and the reduced links are tried in that
// order too (each where the last of the links it stands for came):
// the searches can find a worse order for fewer nodes. Where the reduced
// block is still the wider, the block is swept as it is.
SweepTask ReducedKTerminalBlock(std::size_t k, const std::vector<SweepEdge>& edges, const std::vector<char>& mark,
                                const std::vector<double>& works, bool tryGiven = false) {
    SweepTask whole = TaskOf(k, edges, mark, works, true, tryGiven);
    struct Link {
        double p, q;
        std::size_t last;  // the latest place in whole's order of the links it stands for
    };
    std::vector<std::map<std::uint32_t, Link>> adj(k);
    const auto join = [&](std::uint32_t u, std::uint32_t v, Link l) {
        auto [at, fresh] = adj[u].try_emplace(v, l);
        if (!fresh) {
            Link& old = at->second;
            old.p = old.p + l.p * old.q;
            old.q *= l.q;
            old.last = std::max(old.last, l.last);
        }
        adj[v][u] = at->second;
    };
    for (std::size_t i = 0; i < whole.edges.size(); ++i) {
        const SweepEdge& e = whole.edges[i];
        join(e.u, e.v, {e.p, 1.0 - e.p, i});
    }
    std::vector<char> gone(k, 0);
    std::vector<std::uint32_t> work;
    for (std::uint32_t v = 0; v < k; ++v)
        if (!mark[v]) work.push_back(v);
    bool reduced = false;
    while (!work.empty()) {
        const std::uint32_t m = work.back();
        work.pop_back();
        if (gone[m] || adj[m].size() > 2) continue;
        std::vector<std::pair<std::uint32_t, Link>> ends(adj[m].begin(), adj[m].end());
        gone[m] = 1;
        reduced = true;
        adj[m].clear();
        for (const auto& [v, l] : ends) adj[v].erase(m);
        if (ends.size() == 2) {
            const auto& [a, la] = ends[0];
            const auto& [b, lb] = ends[1];
            const double r = works[m];
            // Fails unless both links and the node work: 1 - pa r pb.
            join(a, b, {la.p * r * lb.p, la.q + la.p * (lb.q + lb.p * (1.0 - r)), std::max(la.last, lb.last)});
        }
        for (const auto& [v, l] : ends)
            if (!mark[v]) work.push_back(v);
    }
    if (!reduced) return whole;
    std::vector<std::uint32_t> place(k, NoNode);
    std::vector<char> terminal;
    std::vector<double> chance;
    for (std::uint32_t v = 0; v < k; ++v)
        if (!gone[v]) {
            place[v] = static_cast<std::uint32_t>(terminal.size());
            terminal.push_back(mark[v]);
            chance.push_back(works[v]);
        }
    // The order depends on the ends alone: each link's index rides along in
    // p and is swapped back for its reliability afterwards.
    std::vector<Link> links;
    std::vector<SweepEdge> ordered;
    for (std::uint32_t u = 0; u < k; ++u)
        for (const auto& [v, l] : adj[u])
            if (u < v) {
                ordered.push_back({place[u], place[v], static_cast<double>(links.size())});
                links.push_back(l);
            }
    std::sort(ordered.begin(), ordered.end(), [&](const SweepEdge& x, const SweepEdge& y) {
        return links[static_cast<std::size_t>(x.p)].last < links[static_cast<std::size_t>(y.p)].last;
    });
    const std::size_t left = terminal.size();
    SweepTask task = TaskOf(left, std::move(ordered), std::move(terminal), std::move(chance), true, true);
    if (task.width > whole.width) return whole;
    for (SweepEdge& e : task.edges) {
        const Link& l = links[static_cast<std::size_t>(e.p)];
        e.p = l.p;
        task.unrel.push_back(l.q);
    }
    return task;
}

// The all-terminal (no marks) or k-terminal plan of a link list, by its tree
// of blocks: a block is needed when terminals lie on two of its sides, and
// the nodes it must join are those with a terminal beyond them. A needed
// bridge must work (a factor p); a needed block that fits the records takes
// the reductions of the records, as the plans above do; a larger one is
// swept as it is. Without `reduce` every needed block is swept as it is,
// and the plan keeps the reliability of each needed bridge in `bridges`.
//
// Nodes that may fail (k-terminal, nodeRel by node): a node the terminals
// need in a block, a terminal or a cut node with terminals beyond it, must
// work, and given that it works the blocks fail independently. So each such
// node's chance is a factor, once, and it works in the tasks of its blocks;
// the other nodes keep their chances in the tasks, which take series and
// parallel merges through them (ReducedKTerminalBlock), not the records'
// reductions, which know no failing nodes.
Plan PlanReliabilityOfList(const LinkList& g, const std::vector<char>& marks, bool reduce = true,
                           const std::vector<double>& nodeRel = {}) {
    const bool nodesFail = !nodeRel.empty();
    const bool all = marks.empty();
    const std::size_t n = g.nodeCount;
    Plan plan;
    plan.measure = all ? SweepMeasure::AllTerminal : SweepMeasure::KTerminal;
    plan.nodeCount = n;
    plan.linkCount = g.links.size();
    const std::size_t terminals = all ? n : static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 1));
    if (terminals < 2) return plan;
    const auto isTerminal = [&](std::uint32_t v) { return all || marks[v] != 0; };
    const BlockTree tree = SplitIntoSweepBlocks(g);
    std::optional<WholeOrder> wholeOrder;

    // The blocks of one component are consecutive, from its root: the
    // terminals are joined only when they are all in one component.
    constexpr std::uint32_t Apart = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> component(n, Apart);
    std::uint32_t components = 0;
    for (const SweepBlock& block : tree.blocks) {
        if (block.parent == NoNode) ++components;
        for (const std::uint32_t v : block.nodes) component[v] = components - 1;
    }
    std::uint32_t terminalComponent = Apart;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (!isTerminal(v)) continue;
        if (component[v] == Apart || (terminalComponent != Apart && component[v] != terminalComponent)) {
            plan.SetZero();
            return plan;
        }
        terminalComponent = component[v];
    }

    // From the leaves up: hanging[v], the terminals in the blocks that hang
    // from node v; a block's own count, those beyond its nodes but its parent.
    std::vector<std::size_t> hanging(n, 0);
    std::vector<char> mark;
    massiv2 unrel;
    std::vector<char> required(nodesFail ? n : 0, 0);
    for (std::size_t b = tree.blocks.size(); b-- > 0 && plan.factor != 0.0;) {
        const SweepBlock& block = tree.blocks[b];
        const std::size_t k = block.nodes.size();
        mark.assign(k, 0);
        std::size_t below = 0, sides = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (i == block.parent) continue;
            const std::uint32_t v = block.nodes[i];
            const std::size_t beyond = hanging[v] + (isTerminal(v) ? 1 : 0);
            below += beyond;
            mark[i] = beyond > 0;
            sides += beyond > 0;
        }
        if (block.parent != NoNode) {
            hanging[block.nodes[block.parent]] += below;
            mark[block.parent] = below < terminals;
            sides += below < terminals;
        }
        // Terminals on one side at most: the block joins nothing they need.
        if (sides < 2) continue;
        if (nodesFail)
            for (std::size_t i = 0; i < k; ++i)
                if (mark[i]) required[block.nodes[i]] = 1;
        if (IsBridge(block)) {
            plan.factor *= block.edges.front().p;
            plan.logFactor += std::log(block.edges.front().p);
            plan.bridges.push_back(block.edges.front().p);
            continue;
        }
        if (nodesFail) {
            std::vector<double> works(k);
            for (std::size_t i = 0; i < k; ++i) works[i] = mark[i] ? 1.0 : nodeRel[block.nodes[i]];
            // A block that may be wide (its links as they come keep that
            // many nodes open, at least as many as its best order) tries
            // the whole network's order too (WholeOrder), made once for all.
            std::vector<SweepEdge> edges = block.edges;
            const bool wide = SweepWidth(k, edges) >= WholeOrderWidth;
            if (wide) {
                if (!wholeOrder) wholeOrder.emplace(n, tree.blocks, nodeRel);
                edges = wholeOrder->Sorted(block);
            }
            plan.tasks.push_back(reduce ? ReducedKTerminalBlock(k, edges, mark, works, wide)
                                        : TaskOf(k, std::move(edges), mark, std::move(works), true, wide));
            continue;
        }
        if (!reduce || !FitsRecords(k, block.edges.size())) {
            plan.tasks.push_back(TaskOf(k, block.edges, all ? std::vector<char>{} : mark));
            continue;
        }
        LinkList piece{k, {}};
        for (const SweepEdge& e : block.edges) piece.links.push_back({e.u, e.v, e.p});
        Graph record = ToGraph(piece);
        kGraph net{std::move(record.KAO), std::move(record.FO), std::move(record.Rel), {}};
        double f = 1.0;
        if (all) {
            Graph reduced;
            ReduceGraphCarrying(WithoutMarks(net), f, plan.logFactor, reduced, unrel);
            plan.factor *= f;
            if (NodeCount(reduced) >= 2 && plan.factor != 0.0) plan.tasks.push_back(TaskOfNet(reduced, unrel));
        } else {
            net.Term.assign(k + 1, 0);
            for (std::size_t i = 0; i < k; ++i) net.Term[i + 1] = mark[i];
            ReduceKGraphCarrying(net, f, plan.logFactor, unrel);
            plan.factor *= f;
            if (TerminalCount(net) >= 2 && plan.factor != 0.0) plan.tasks.push_back(TaskOfNet(net, unrel));
        }
    }
    for (std::uint32_t v = 0; v < required.size() && plan.factor != 0.0; ++v)
        if (required[v]) TakeFactor(plan, nodeRel[v]);
    if (plan.factor == 0.0) plan.SetZero();
    return plan;
}

}  // namespace

Plan PlanAllTerminal(const LinkList& g) { return PlanReliabilityOfList(g, {}); }

Plan PlanUnreduced(const LinkList& g, const std::vector<char>& terminal) {
    if (!terminal.empty() && std::find(terminal.begin(), terminal.end(), 1) == terminal.end()) {
        Plan plan;
        plan.measure = SweepMeasure::KTerminal;
        plan.nodeCount = g.nodeCount;
        plan.linkCount = g.links.size();
        return plan;
    }
    return PlanReliabilityOfList(g, terminal, false);
}

Plan PlanKTerminal(const LinkList& g, const std::vector<char>& terminal) {
    // Marks for no node at all would read as every node.
    if (std::find(terminal.begin(), terminal.end(), 1) == terminal.end()) {
        Plan plan;
        plan.measure = SweepMeasure::KTerminal;
        plan.nodeCount = g.nodeCount;
        return plan;
    }
    return PlanReliabilityOfList(g, terminal);
}

// The sound preprocessing of the k-terminal measure, with every block the
// terminals need as a task of its own; factor 0 settles it (terminals apart).
Plan PlanKTerminal(const kGraph& g) {
    Plan plan;
    plan.measure = SweepMeasure::KTerminal;
    plan.nodeCount = NodeCount(g);
    if (TerminalCount(g) < 2) return plan;
    kGraph work = g;
    if (!TerminalsConnected(work)) {
        plan.SetZero();
        return plan;
    }
    RemovePendant(work, plan.factor, &plan.logFactor);
    if (TerminalCount(work) < 2) return plan;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (kGraph& block : ExtractBlocks(work, labels)) {
        // A needed block with one terminal is one the terminals pass through
        // nowhere else; it joins nothing and contributes 1.
        if (TerminalCount(block) < 2) continue;
        double f = 1.0;
        ReduceKGraphCarrying(block, f, plan.logFactor, unrel);
        plan.factor *= f;
        if (TerminalCount(block) < 2 || plan.factor == 0.0) continue;
        plan.tasks.push_back(TaskOfNet(block, unrel));
    }
    return plan;
}

// The same for the all-terminal measure: every block is needed, and the
// series-parallel reduction of the all-terminal measure shrinks each one.
Plan PlanAllTerminal(const Graph& g) {
    Plan plan;
    plan.measure = SweepMeasure::AllTerminal;
    plan.nodeCount = NodeCount(g);
    if (NodeCount(g) < 2) return plan;
    if (!IsConnected(g)) {
        plan.SetZero();
        return plan;
    }
    kGraph work = WithoutTerminals(g);
    std::fill(work.Term.begin() + 1, work.Term.end(), 1);
    RemovePendant(work, plan.factor, &plan.logFactor);
    if (NodeCount(work) < 2) return plan;
    const massiv labels = SplitIntoBlocks(work);
    massiv2 unrel;
    for (const kGraph& block : ExtractBlocks(work, labels)) {
        double f = 1.0;
        Graph reduced;
        ReduceGraphCarrying(WithoutMarks(block), f, plan.logFactor, reduced, unrel);
        plan.factor *= f;
        if (NodeCount(reduced) < 2 || plan.factor == 0.0) continue;
        plan.tasks.push_back(TaskOfNet(reduced, unrel));
    }
    return plan;
}

void Plan::SetZero() {
    factor = 0.0;
    logFactor = -std::numeric_limits<double>::infinity();
}

std::size_t Plan::Width() const {
    std::size_t width = 0;
    for (const SweepTask& t : tasks) width = std::max(width, t.width);
    return width;
}

Plan PlanPairwise(const Graph& g) {
    Plan plan;
    plan.measure = SweepMeasure::Pairwise;
    plan.nodeCount = NodeCount(g);
    if (plan.nodeCount < 2) return plan;
    plan.tree = SplitIntoSweepBlocks(g);
    PairwiseTasks(plan);
    return plan;
}

Plan PlanAllTerminal(const Graph& g, const std::vector<double>& nodeRel) {
    Plan plan = PlanAllTerminal(g);
    for (const double r : nodeRel)
        if (plan.factor != 0.0) TakeFactor(plan, r);
    return plan;
}

Plan PlanKTerminal(const kGraph& g, const std::vector<double>& nodeRel) {
    const std::size_t n = NodeCount(g);
    std::vector<char> terminal(n, 0);
    std::size_t terminals = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (g.Term[i + 1] == 1) {
            terminal[i] = 1;
            ++terminals;
        }
    if (terminals >= 2) return PlanReliabilityOfList(ToLinkList(WithoutMarks(g)), terminal, true, nodeRel);
    // One terminal is joined to itself when it works.
    Plan plan;
    plan.measure = SweepMeasure::KTerminal;
    plan.nodeCount = n;
    for (std::size_t i = 0; i < n && plan.factor != 0.0; ++i)
        if (terminal[i]) TakeFactor(plan, nodeRel[i]);
    return plan;
}

Plan PlanPairwise(const Graph& g, const std::vector<double>& nodeRel) {
    Plan plan;
    plan.measure = SweepMeasure::Pairwise;
    plan.nodeCount = NodeCount(g);
    if (plan.nodeCount < 2) return plan;
    // Given that a cut node works, its sides fail independently, so the tree
    // of blocks still splits the work (MeanPairwise weighs each side by that
    // node's chance); each block's task decides its own nodes.
    plan.tree = SplitIntoSweepBlocks(g);
    PairwiseTasks(plan, nodeRel);
    plan.nodeRel = nodeRel;
    return plan;
}

// With I the nodes without links and S the others, the survivors are one
// network when all of I fail and those of S are one network, or when one
// node of I works alone: (prod over I of 1 - r) R(S), plus (sum over i in I
// of r_i times prod over the rest of I of 1 - r) (prod over S of 1 - r).
AloneNodes ResidualAlone(const std::vector<double>& nodeRel, const std::vector<char>& linked) {
    AloneNodes out;
    double allLinkedFail = 1.0, oneAlone = 0.0;
    for (std::size_t v = 0; v < nodeRel.size(); ++v) {
        const double r = nodeRel[v];
        if (linked[v]) {
            allLinkedFail *= 1.0 - r;
        } else {
            // Exactly one of the nodes so far works: it is this one, or one before it.
            oneAlone = oneAlone * (1.0 - r) + out.allFail * r;
            out.allFail *= 1.0 - r;
        }
    }
    out.shift = oneAlone * allLinkedFail;
    return out;
}

Plan PlanResidual(const Graph& g, const std::vector<double>& nodeRel) {
    Plan plan;
    plan.measure = SweepMeasure::Residual;
    const std::size_t n = NodeCount(g);
    plan.nodeCount = n;
    const std::vector<SweepEdge> links = LinksOf(g);
    std::vector<std::uint32_t> place(n, NoNode);
    std::vector<char> hasLinks(n, 0);
    for (const SweepEdge& e : links) hasLinks[e.u] = hasLinks[e.v] = 1;
    std::uint32_t linked = 0;
    std::vector<double> works;
    for (std::size_t v = 0; v < n; ++v)
        if (hasLinks[v]) {
            place[v] = linked++;
            works.push_back(nodeRel[v]);
        }
    const AloneNodes alone = ResidualAlone(nodeRel, hasLinks);
    plan.shift = alone.shift;
    if (linked == 0) {
        plan.SetZero();
        return plan;
    }
    TakeFactor(plan, alone.allFail);
    if (plan.factor == 0.0) return plan;
    plan.whole.nodeCount = linked;
    for (const SweepEdge& e : links) plan.whole.edges.push_back({place[e.u], place[e.v], e.p});
    plan.whole.nodeRel = std::move(works);
    plan.nodeRel = nodeRel;
    plan.tree = SplitIntoSweepBlocks(g);
    const std::vector<SweepBlock>& blocks = plan.tree.blocks;
    plan.taskOf.assign(blocks.size(), NoNode);
    plan.restOf.assign(blocks.size(), NoNode);
    const auto put = [&](std::uint32_t& at, SweepTask task) {
        if (at == NoNode) {
            at = static_cast<std::uint32_t>(plan.tasks.size());
            plan.tasks.push_back(std::move(task));
        } else {
            plan.tasks[at] = std::move(task);
        }
    };
    BlockTasks(
        plan, {},
        [&](std::size_t b, std::vector<SweepEdge> edges, bool tryGiven) {
            const SweepBlock& block = blocks[b];
            // The chances are set again for each sweep, to carry what hangs
            // below the nodes; the parent node works in the first task.
            std::vector<double> works;
            for (const std::uint32_t v : block.nodes) works.push_back(nodeRel[v]);
            std::vector<double> rest;
            if (block.parent != NoNode) {
                rest = works;
                rest.erase(rest.begin() + block.parent);
                works[block.parent] = 1.0;
            }
            // Without the parent node the others keep their places, shifted
            // down past it, and their links their order.
            std::vector<SweepEdge> without;
            const auto placeOf = [&](std::uint32_t i) { return i < block.parent ? i : i - 1; };
            if (block.parent != NoNode)
                for (const SweepEdge& e : edges)
                    if (e.u != block.parent && e.v != block.parent) without.push_back({placeOf(e.u), placeOf(e.v), e.p});
            put(plan.taskOf[b], TaskOf(block.nodes.size(), std::move(edges), {}, std::move(works), false, tryGiven));
            if (block.parent != NoNode)
                put(plan.restOf[b], TaskOf(block.nodes.size() - 1, std::move(without), {}, std::move(rest), false, tryGiven));
        },
        [&](std::size_t b) { return plan.tasks[plan.taskOf[b]].width >= WholeOrderWidth; });
    return plan;
}

Plan PlanPairwise(const LinkList& g) {
    Plan plan;
    plan.measure = SweepMeasure::Pairwise;
    plan.nodeCount = g.nodeCount;
    if (plan.nodeCount < 2) return plan;
    plan.tree = SplitIntoSweepBlocks(g);
    PairwiseTasks(plan);
    return plan;
}

}  // namespace attainex::frontier
