"""The Python module against a plain enumeration of link states and the command-line tool."""

import itertools
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading

import networkx as nx
import pytest

import attainex


# ---- the oracle: every state of the links, union-find per state --------------------------

def _connected_parts(nodes, working):
    parent = {v: v for v in nodes}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for u, v in working:
        parent[find(u)] = find(v)
    return find


def brute(G, attr="p"):
    """(all-terminal, {frozenset pair: reliability}) of a small graph."""
    nodes = list(G.nodes())
    links = [(u, v, d[attr]) for u, v, d in G.edges(data=True) if u != v]
    assert len(links) <= 16
    all_terminal = 0.0
    pairs = {frozenset(p): 0.0 for p in itertools.combinations(nodes, 2)}
    for state in itertools.product((False, True), repeat=len(links)):
        weight = 1.0
        for up, (_, _, p) in zip(state, links):
            weight *= p if up else 1.0 - p
        if weight == 0.0:
            continue
        find = _connected_parts(nodes, [(u, v) for up, (u, v, _) in zip(state, links) if up])
        if len({find(v) for v in nodes}) == 1:
            all_terminal += weight
        for pair in pairs:
            a, b = tuple(pair)
            if find(a) == find(b):
                pairs[pair] += weight
    return all_terminal, pairs


def brute_terminals(G, terminals, attr="p"):
    nodes = list(G.nodes())
    links = [(u, v, d[attr]) for u, v, d in G.edges(data=True) if u != v]
    total = 0.0
    for state in itertools.product((False, True), repeat=len(links)):
        weight = 1.0
        for up, (_, _, p) in zip(state, links):
            weight *= p if up else 1.0 - p
        find = _connected_parts(nodes, [(u, v) for up, (u, v, _) in zip(state, links) if up])
        if len({find(t) for t in terminals}) == 1:
            total += weight
    return total


def random_network(rng, n, m):
    while True:
        G = nx.gnm_random_graph(n, m, seed=rng.randrange(1 << 30))
        if nx.is_connected(G):
            break
    # Names of mixed kinds, so that nothing depends on nodes being 0..n-1.
    names = {v: (f"site-{v}" if v % 3 == 0 else (v, "x") if v % 3 == 1 else 100 + v) for v in G}
    G = nx.relabel_nodes(G, names)
    for u, v in G.edges():
        G[u][v]["p"] = rng.choice([0.0, 1.0, round(rng.uniform(0.05, 0.99), 3)])
    return G


ENGINES = ["auto", "factoring", "frontier"]


@pytest.mark.parametrize("engine", ENGINES)
def test_every_measure_matches_the_enumeration_on_random_networks(engine):
    rng = random.Random(20261216)
    for _ in range(12):
        n = rng.randint(2, 7)
        m = rng.randint(n - 1, min(12, n * (n - 1) // 2))
        G = random_network(rng, n, m)
        all_terminal, pairs = brute(G)
        assert attainex.all_terminal(G, engine=engine).value == pytest.approx(all_terminal, abs=1e-12)
        mean = sum(pairs.values()) / len(pairs)
        assert attainex.mean_pairwise(G, engine=engine).value == pytest.approx(mean, abs=1e-12)
        each = attainex.pair_reliabilities(G, engine=engine)
        assert each.value == pytest.approx(mean, abs=1e-12)
        assert {frozenset(k) for k in each.pairs} == set(pairs)
        for (a, b), r in each.pairs.items():
            assert r == pytest.approx(pairs[frozenset((a, b))], abs=1e-12)
        terminals = rng.sample(list(G.nodes()), min(3, n))
        assert attainex.k_terminal(G, terminals, engine=engine).value == pytest.approx(
            brute_terminals(G, terminals), abs=1e-12)


def test_result_carries_value_engine_work_and_time():
    G = nx.cycle_graph(5)
    nx.set_edge_attributes(G, 0.9, "p")
    r = attainex.all_terminal(G)
    assert r.value == pytest.approx(0.9 ** 5 + 5 * 0.1 * 0.9 ** 4)
    assert r.lower == r.upper == r.value
    assert r.engine in ("factoring", "frontier", "bounded")
    assert r.stop == "finished"
    assert isinstance(r.work, dict) and "factoring_steps" in r.work
    assert r.time >= 0.0
    assert r.pairs is None and r.decided is None
    assert "value=" in repr(r)
    # The plan names the engine that ran and every candidate weighed.
    assert r.plan["engine"] == r.engine
    assert r.plan["reason"]
    assert {c["engine"] for c in r.plan["candidates"]} >= {"frontier", "bounded", "factoring"}
    assert all(isinstance(c["fits"], bool) for c in r.plan["candidates"])


def test_node_names_round_trip():
    G = nx.Graph()
    G.add_edge("Paris", ("Lyon", 2), p=0.9)
    G.add_edge(("Lyon", 2), 7, p=0.8)
    G.add_node("alone")  # an isolated node stays: no pair with it is ever connected
    each = attainex.pair_reliabilities(G)
    assert set(each.pairs) == {("Paris", ("Lyon", 2)), ("Paris", 7), ("Paris", "alone"),
                               (("Lyon", 2), 7), (("Lyon", 2), "alone"), (7, "alone")}
    assert each.pairs[("Paris", 7)] == pytest.approx(0.72)
    assert each.pairs[(7, "alone")] == 0.0
    assert attainex.all_terminal(G).value == 0.0
    assert attainex.k_terminal(G, ["Paris", 7]).value == pytest.approx(0.72)
    with pytest.raises(ValueError, match="Marseille"):
        attainex.k_terminal(G, ["Paris", "Marseille"])


def test_triples_and_multigraphs_merge_parallel_links():
    triples = [("a", "b", 0.5), ("b", "c", 0.9), ("b", "a", 0.5), ("c", "c", 0.1)]
    merged = nx.Graph()
    merged.add_edge("a", "b", p=0.75)
    merged.add_edge("b", "c", p=0.9)
    multi = nx.MultiGraph()
    multi.add_edges_from((u, v, {"p": p}) for u, v, p in triples)
    expected = attainex.all_terminal(merged).value
    assert expected == pytest.approx(0.675)
    assert attainex.all_terminal(triples).value == pytest.approx(expected, abs=1e-15)
    assert attainex.all_terminal(multi).value == pytest.approx(expected, abs=1e-15)
    # Another attribute, and a default for links without one.
    G = nx.Graph([("a", "b", {"rel": 0.5}), ("b", "c", {})])
    assert attainex.all_terminal(G, attr="rel", default=0.9).value == pytest.approx(0.45)
    assert attainex.all_terminal([("a", "b"), ("b", "c")], default=0.5).value == pytest.approx(0.25)


@pytest.mark.parametrize("call, error", [
    (lambda: attainex.all_terminal(nx.Graph([(1, 2)])), ValueError),                       # no "p"
    (lambda: attainex.all_terminal(nx.Graph([(1, 2, {"p": 1.5})])), ValueError),
    (lambda: attainex.all_terminal(nx.Graph([(1, 2, {"p": "high"})])), TypeError),
    (lambda: attainex.all_terminal(nx.DiGraph([(1, 2, {"p": 0.5})])), ValueError),
    (lambda: attainex.all_terminal([(1, 2, 0.5, 9)]), TypeError),
    (lambda: attainex.all_terminal([(1, 1, 0.5)]), ValueError),                              # no links left
    (lambda: attainex.all_terminal([(1, 2, 0.5)], engine="magic"), ValueError),
    (lambda: attainex.decide([(1, 2, 0.5)], 1.5), ValueError),
    (lambda: attainex.decide([(1, 2, 0.5)], 0.5, measure="terminals"), ValueError),
    (lambda: attainex.decide([(1, 2, 0.5)], 0.5, measure="most"), ValueError),
    (lambda: attainex.k_terminal([(1, 2, 0.5)], []), ValueError),
    (lambda: attainex.all_terminal([(1, 2, 0.5)], engine="sample", confidence=1.0), ValueError),
    (lambda: attainex.all_terminal([(1, 2, 0.5)], engine="sample", samples=0), ValueError),
    (lambda: attainex.pair_reliabilities([(1, 2, 0.5)], engine="sample"), ValueError),
])
def test_bad_input_is_a_python_error(call, error):
    with pytest.raises(error):
        call()


def test_sampling_says_it_estimates_and_repeats_for_a_seed():
    # The mean pairwise measure of a small network against the enumeration;
    # the 12x12 grid, too large for the sampler's first sweep to keep every
    # state, against the exact sweep.
    rng = random.Random(5)
    G = random_network(rng, 7, 11)
    for u, v in G.edges():
        G[u][v]["p"] = 0.9
    _, pairs = brute(G)
    grid = nx.grid_2d_graph(12, 12)
    nx.set_edge_attributes(grid, 0.9, "p")
    corners = [(0, 0), (11, 11), (0, 11)]
    for call, exact in [
        (lambda **k: attainex.all_terminal(grid, engine="sample", **k), attainex.all_terminal(grid).value),
        (lambda **k: attainex.k_terminal(grid, corners, engine="sample", **k), attainex.k_terminal(grid, corners).value),
        (lambda **k: attainex.mean_pairwise(grid, engine="sample", **k), attainex.mean_pairwise(grid).value),
    ]:
        r = call(seed=3, samples=5000, confidence=0.999)
        assert r.value is None and r.engine == "sample"
        assert r.samples == 5000 and r.confidence == 0.999
        low, high = r.ci
        assert low <= r.estimate <= high
        assert r.lower <= low and high <= r.upper
        assert low - 1e-12 <= exact <= high + 1e-12
        assert call(seed=3, samples=5000, confidence=0.999).estimate == r.estimate
        assert call(relative_error=0.05).relative_half_width <= 0.05
    verdict = attainex.decide(grid, 0.01, measure="all", engine="sample", samples=2000)
    assert verdict.estimate_verdict is True and verdict.decided == (verdict.lower >= 0.01)
    # What the first sweep keeps whole is the exact value, said as such.
    assert attainex.all_terminal(G, engine="sample").value == pytest.approx(brute(G)[0], abs=1e-12)
    assert attainex.mean_pairwise(G, engine="sample").value == pytest.approx(
        sum(pairs.values()) / len(pairs), abs=1e-12)


def test_decide_answers_the_threshold_question():
    G = nx.complete_graph(5)
    nx.set_edge_attributes(G, 0.9, "p")
    exact = attainex.all_terminal(G).value
    for measure, value in (("all", exact), ("pairs", attainex.mean_pairwise(G).value)):
        for threshold, verdict in ((value - 1e-6, True), (value + 1e-6, False)):
            r = attainex.decide(G, threshold, measure=measure)
            assert r.decided is True and r.reliable is verdict, (measure, threshold, r)
            assert r.lower <= value + 1e-12 and value - 1e-12 <= r.upper
    r = attainex.decide(G, 0.5, measure="terminals", terminals=[0, 3])
    assert r.decided and r.reliable


# ---- importance and curves ------------------------------------------------------------

def _measure_of(measure, terminals):
    """The measure as a function of a graph, by the enumeration."""
    def value(G):
        if measure == "all":
            return brute(G)[0]
        if measure == "pairs":
            pairs = brute(G)[1]
            return sum(pairs.values()) / len(pairs)
        return brute_terminals(G, terminals)
    return value


def _with_link(G, u, v, p):
    H = G.copy()
    H[u][v]["p"] = p
    return H


@pytest.mark.parametrize("measure", ["all", "terminals", "pairs"])
def test_importance_matches_the_enumeration(measure):
    rng = random.Random(1216 + len(measure))
    for _ in range(4):
        n = rng.randint(3, 6)
        G = random_network(rng, n, rng.randint(n, min(10, n * (n - 1) // 2)))
        terminals = rng.sample(list(G.nodes()), 2) if measure == "terminals" else None
        value = _measure_of(measure, terminals)
        r = attainex.importance(G, measure, terminals=terminals)
        assert r.stop == "finished" and r.value == pytest.approx(value(G), abs=1e-12)
        assert len(r.links) == G.number_of_edges()
        assert [l.birnbaum for l in r.links] == sorted((l.birnbaum for l in r.links), reverse=True)
        for link in r.links:
            up, down = value(_with_link(G, link.u, link.v, 1.0)), value(_with_link(G, link.u, link.v, 0.0))
            assert link.p == G[link.u][link.v]["p"]
            assert link.birnbaum == pytest.approx(up - down, abs=1e-12)
            assert link.improvement == pytest.approx(up - value(G), abs=1e-12)


def test_importance_and_curve_by_the_subset_recursion():
    G = random_network(random.Random(29), 7, 15)
    for measure, terminals in (("all", None), ("pairs", None), ("terminals", list(G.nodes())[1:3])):
        swept = attainex.importance(G, measure, terminals=terminals, engine="frontier")
        by_subsets = attainex.importance(G, measure, terminals=terminals, engine="subset")
        assert swept.engine == "frontier" and by_subsets.engine == "subset"
        assert by_subsets.value == pytest.approx(swept.value, abs=1e-12)
        want = {(l.u, l.v): l.birnbaum for l in swept.links}
        for link in by_subsets.links:
            assert link.birnbaum == pytest.approx(want[(link.u, link.v)], abs=1e-12)
        ps = [0.2, 0.5, 0.9]
        a = attainex.curve(G, measure, ps, terminals=terminals, engine="subset")
        b = attainex.curve(G, measure, ps, terminals=terminals, engine="frontier")
        assert [v for _, v in a.points] == pytest.approx([v for _, v in b.points], abs=1e-12)


def test_importance_estimated_from_draws_says_so():
    G = nx.grid_2d_graph(4, 4)
    nx.set_edge_attributes(G, 0.9, "p")
    exact = {frozenset((l.u, l.v)): l.birnbaum for l in attainex.importance(G).links}
    r = attainex.importance(G, engine="sample", samples=20000, seed=5)
    assert r.engine == "sample" and r.value is None and r.samples == 20000
    assert r.ci[0] <= r.estimate <= r.ci[1]
    covered = 0
    for link in r.links:
        low, high = link.ci
        assert low <= link.birnbaum <= high
        covered += low <= exact[frozenset((link.u, link.v))] <= high
    assert covered >= 0.8 * len(r.links)
    # With nodes that may fail, every node's estimate has its interval too.
    nx.set_node_attributes(G, 0.95, "p")
    exact = {x.node: x.birnbaum for x in attainex.importance(G, "residual").nodes}
    assert all(x.ci is None for x in attainex.importance(G, "residual").nodes)
    r = attainex.importance(G, "residual", engine="sample", samples=20000, seed=5)
    assert r.engine == "sample" and r.value is None and len(r.nodes) == 16
    covered = 0
    for node in r.nodes:
        low, high = node.ci
        assert low <= node.birnbaum <= high
        covered += low <= exact[node.node] <= high
    assert covered >= 0.8 * len(r.nodes)


def test_every_function_takes_the_memory_bound_and_the_threads():
    G = nx.grid_2d_graph(5, 5)
    nx.set_edge_attributes(G, 0.9, "p")
    exact = attainex.all_terminal(G).value
    for threads in (1, 3):
        assert attainex.all_terminal(G, threads=threads, max_memory="64M").value == exact
    assert attainex.k_terminal(G, [(0, 0), (4, 4)], threads=2, max_memory=1 << 26).value is not None
    assert attainex.decide(G, 0.5, threads=2, max_memory="64M").decided
    assert attainex.importance(G, threads=2, max_memory="64M").value == pytest.approx(exact, abs=1e-12)
    assert len(attainex.curve(G, "all", 3, threads=2, max_memory="64M").points) == 3
    # A bound too small for the exact sweep stops it, as on the command line.
    assert attainex.all_terminal(G, engine="frontier", max_memory="1K").stop == "memory-bound"
    for bad in ({"threads": 0}, {"max_memory": -5}, {"max_memory": "lots"}):
        with pytest.raises(ValueError):
            attainex.all_terminal(G, **bad)


def test_the_curve_of_parallel_links_counts_each_of_them():
    # Two and three parallel links at p, merged: 1 - (1 - p)^2 and 1 - (1 - p)^3 along the curve.
    M = nx.MultiGraph([(1, 2), (1, 2), (2, 3), (3, 4), (3, 4), (3, 4), (4, 1)])
    ps = [0.0, 0.25, 0.6, 0.9, 1.0]
    for measure in ("all", "pairs"):
        value = _measure_of(measure, None)
        c = attainex.curve(M, measure, ps)
        for p, v in c.points:
            H = nx.MultiGraph()
            H.add_edges_from((u, w, {"p": p}) for u, w in M.edges())
            assert v == pytest.approx(value(H), abs=1e-12), (measure, p)


def test_the_curve_keeps_links_with_a_reliability_of_their_own():
    # With attr, the links that carry it keep their value, as on the command line; the others follow p.
    G = nx.Graph([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")])
    G["c"]["d"]["p"] = 0.5
    ps = [0.0, 0.4, 1.0]
    value = _measure_of("all", None)
    kept = attainex.curve(G, "all", ps, attr="p")
    for p, v in kept.points:
        H = nx.Graph([(u, w, {"p": G[u][w].get("p", p)}) for u, w in G.edges()])
        assert v == pytest.approx(value(H), abs=1e-12), p
    assert kept.points[-1][1] == pytest.approx(0.5, abs=1e-12)
    # Without it every link follows p, the pendant one too.
    assert attainex.curve(G, "all", ps).points[-1][1] == 1.0


def test_curve_matches_the_enumeration_and_finds_the_reach():
    G = nx.Graph([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d"), ("d", "a")])
    ps = [0.0, 0.3, 0.77, 1.0]
    for measure, terminals in (("all", None), ("pairs", None), ("terminals", ["b", "d"])):
        value = _measure_of(measure, terminals)
        at = lambda p: value(nx.Graph([(u, v, {"p": p}) for u, v in G.edges()]))
        c = attainex.curve(G, measure, ps, terminals=terminals)
        assert [p for p, _ in c.points] == ps
        for p, v in c.points:
            assert v == pytest.approx(at(p), abs=1e-12)
        # Every link at p: all nodes and terminals from the polynomial, the pairs from the sweep in doubles.
        assert c.engine == "frontier" and c.from_polynomial == (measure != "pairs")
        assert c.reach is None and c.reach_p is None
        r = attainex.curve(G, measure, 11, threshold=0.8, terminals=terminals)
        assert len(r.points) == 11 and r.points[0][0] == 0.0 and r.points[-1][0] == 1.0
        assert r.reach == "reached" and r.threshold == 0.8
        assert at(r.reach_p) == pytest.approx(0.8, abs=1e-9)
        assert at(r.reach_p - 1e-6) < 0.8
    # Perfect links are needed for a threshold of 1, and no p reaches 1 on a network that cannot connect.
    assert attainex.curve(G, "all", 3, threshold=1.0).reach == "only-at-one"
    apart = nx.Graph([(1, 2)])
    apart.add_node(3)
    unreachable = attainex.curve(apart, "all", 3, threshold=0.5)
    assert unreachable.reach == "unreachable" and unreachable.reach_p is None


@pytest.mark.parametrize("call", [
    lambda: attainex.importance([(1, 2, 0.5)], "most"),
    lambda: attainex.importance([(1, 2, 0.5)], "terminals"),
    lambda: attainex.curve([(1, 2)], "all", 1),
    lambda: attainex.curve([(1, 2)], "all", [0.5, 1.5]),
    lambda: attainex.curve([(1, 2)], "all", threshold=2.0),
    lambda: attainex.curve([(1, 2)], "all", engine="sample"),
])
def test_bad_importance_and_curve_input_is_a_value_error(call):
    with pytest.raises(ValueError):
        call()


def hard_network():
    """A grid that no engine finishes in the lifetime of a test run."""
    G = nx.grid_2d_graph(24, 24)
    nx.set_edge_attributes(G, 0.9, "p")
    return G


def test_a_time_limit_gives_sound_bounds():
    r = attainex.all_terminal(hard_network(), time_limit=0.3, engine="factoring")
    assert r.stop == "time-limit"
    assert r.value is None and r.decided is None
    assert 0.0 <= r.lower <= r.upper <= 1.0


def test_ctrl_c_cancels_and_the_next_call_works():
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            attainex.all_terminal(hard_network(), engine="factoring")
    finally:
        timer.cancel()
    G = nx.cycle_graph(4)
    nx.set_edge_attributes(G, 0.5, "p")
    assert attainex.all_terminal(G).value == pytest.approx(5 / 16)


def test_the_gil_is_released_while_computing():
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.01)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        attainex.all_terminal(hard_network(), engine="factoring", time_limit=0.5)
    finally:
        stop.set()
        counter.join()
    assert len(ticks) > 5  # a held GIL would have let the counter run once or twice


# ---- against the command-line tool ----------------------------------------------------------

CLI = os.environ.get("ATTAINEX_CLI")
DATA = os.environ.get("ATTAINEX_TEST_DATA")


def cli_json(*args):
    out = subprocess.run([CLI, *args, "--json"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)


@pytest.mark.skipif(not CLI, reason="ATTAINEX_CLI names the command-line tool")
def test_the_version_is_the_command_line_tools():
    out = subprocess.run([CLI, "--version"], capture_output=True, text=True, check=True).stdout
    assert out == f"attainex-cli {attainex.__version__}\n"


@pytest.mark.skipif(not CLI or not DATA, reason="ATTAINEX_CLI and ATTAINEX_TEST_DATA name the tool and the files")
def test_files_read_and_python_m_attainex_answer_as_the_command_line_tool():
    path = os.path.join(DATA, "Abilene.gml")
    links = attainex.read_network(path)
    assert len(links) == 14 and all(p == 0.9 for _, _, p in links)
    assert ("Chicago", "Indianapolis", 0.9) in links or ("Indianapolis", "Chicago", 0.9) in links
    for flag, key in (("--all", "all_terminal"), ("--pairs", "mean_pairwise")):
        ours = json.loads(subprocess.run([sys.executable, "-m", "attainex", path, flag, "--json"], capture_output=True,
                                         text=True, check=True, env=dict(os.environ)).stdout)
        assert ours[key] == cli_json("reliability", path, flag)[key]
    with pytest.raises(ValueError):
        attainex.read_network(os.path.join(DATA, "no such file.gml"))


@pytest.mark.skipif(not CLI, reason="ATTAINEX_CLI names the command-line tool")
def test_values_match_the_command_line_tool():
    rng = random.Random(7)
    G = nx.convert_node_labels_to_integers(random_network(rng, 8, 13), first_label=1)
    nx.set_edge_attributes(G, 0.9, "p")
    edges = list(G.edges())
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "net.txt")
        with open(path, "w", newline="") as f:
            f.write(f"{G.number_of_nodes()}\r\n{len(edges)}\r\n")
            f.write(",".join(str(u) for u, _ in edges) + "\r\n")
            f.write(",".join(str(v) for _, v in edges) + "\r\n")
        for flag, key, ours in (("--all", "all_terminal", attainex.all_terminal(G).value),
                                ("--pairs", "mean_pairwise", attainex.mean_pairwise(G).value)):
            theirs = cli_json("reliability", path, flag, "--rel", "0.9")
            assert ours == pytest.approx(theirs[key], abs=1e-12), flag


@pytest.mark.skipif(not CLI, reason="ATTAINEX_CLI names the command-line tool")
def test_graphml_written_by_networkx_gives_the_values_of_the_command_line_tool():
    rng = random.Random(11)
    G = random_network(rng, 9, 15)
    G = nx.relabel_nodes(G, {v: str(v) for v in G})  # GraphML ids are texts
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "net.graphml")
        nx.write_graphml(G, path)
        theirs = cli_json("reliability", path, "--pairs", "--each-pair", "--rel-attr", "p")
        ours = attainex.pair_reliabilities(G)
        assert ours.value == pytest.approx(theirs["mean_pairwise"], abs=1e-12)
        names = theirs["labels"]
        for i, j, r in theirs["pairs"]:
            key = (names[i - 1], names[j - 1])
            mine = ours.pairs[key] if key in ours.pairs else ours.pairs[key[::-1]]
            assert mine == pytest.approx(r, abs=1e-12)
        assert attainex.all_terminal(nx.read_graphml(path)).value == pytest.approx(
            cli_json("reliability", path, "--all", "--rel-attr", "p")["all_terminal"], abs=1e-12)



# ---- networks past the records of 65535 nodes ----------------------------------------------

def _path_mean_pairwise(n, p):
    """A pair d links apart on a path is joined with p**d."""
    return sum((n - d) * p ** d for d in range(1, n)) / (n * (n - 1) / 2)


def test_a_path_past_the_records_gets_its_closed_forms():
    n, p = 70000, 0.99999
    triples = [(i, i + 1, p) for i in range(n - 1)]
    assert attainex.mean_pairwise(triples).value == pytest.approx(_path_mean_pairwise(n, p), rel=1e-10)
    assert attainex.all_terminal(triples).value == pytest.approx(p ** (n - 1), rel=1e-10)
    assert attainex.k_terminal(triples, [10, 60010]).value == pytest.approx(p ** 60000, rel=1e-10)
    G = nx.path_graph(n)
    nx.set_edge_attributes(G, p, "p")
    assert attainex.mean_pairwise(G, engine="bounded").value == pytest.approx(_path_mean_pairwise(n, p), rel=1e-10)


def test_what_needs_the_records_refuses_a_network_past_them():
    triples = [(i, i + 1, 0.9) for i in range(69999)]
    for call in (lambda: attainex.all_terminal(triples, engine="factoring"),
                 lambda: attainex.pair_reliabilities(triples),
                 lambda: attainex.importance(triples)):
        with pytest.raises(attainex.Error, match="65535"):
            call()


def test_the_type_stub_names_what_the_module_has():
    import ast
    import re
    stub_path = os.path.join(os.path.dirname(attainex.__file__), "__init__.pyi")
    tree = ast.parse(open(stub_path).read())
    stub_functions = {f.name: f for f in tree.body if isinstance(f, ast.FunctionDef)}
    stub_classes = {c.name for c in tree.body if isinstance(c, ast.ClassDef)}
    for name in dir(attainex):
        if name.startswith("_"):
            continue
        thing = getattr(attainex, name)
        if isinstance(thing, type):
            assert name in stub_classes, name
        elif callable(thing):
            assert name in stub_functions, name
            # The stub's parameters are the function's, in order.
            signature = thing.__doc__.split("\n")[0]
            runtime = re.findall(r"(\w+):", signature[signature.index("(") + 1:signature.rindex(")")])
            f = stub_functions[name].args
            stubbed = [a.arg for a in f.posonlyargs + f.args + f.kwonlyargs]
            assert stubbed == runtime, (name, stubbed, runtime)


def test_every_result_field_says_what_it_is():
    for cls in (attainex.Result, attainex.ImportanceResult, attainex.Link, attainex.CurveResult):
        for name in dir(cls):
            if not name.startswith("_"):
                assert (getattr(cls, name).__doc__ or "").strip(), f"{cls.__name__}.{name}"


def test_polynomial_counts_the_link_sets_that_join():
    # The enumeration: every set of links of a small random network.
    rng = random.Random(30)
    for trial in range(20):
        g = nx.gnm_random_graph(6, rng.randint(5, 12), seed=rng.randint(0, 10**6))
        links = list(g.edges())
        terminals = rng.sample(sorted(g.nodes()), 3)
        for measure, must in (("all", list(g.nodes())), ("terminals", terminals)):
            counts = [0] * (len(links) + 1)
            for chosen in itertools.product((0, 1), repeat=len(links)):
                h = nx.Graph()
                h.add_nodes_from(g.nodes())
                h.add_edges_from(e for e, on in zip(links, chosen) if on)
                if all(nx.has_path(h, must[0], t) for t in must):
                    counts[sum(chosen)] += 1
            got = attainex.polynomial(g, measure, terminals=terminals if measure == "terminals" else None)
            assert got == counts, (measure, links)
            assert all(isinstance(c, int) for c in got)
            assert attainex.polynomial(g, measure, terminals=terminals if measure == "terminals" else None,
                                       form="count") == sum(counts)


def test_polynomial_forms_and_their_value():
    grid = nx.grid_2d_graph(8, 8)
    assert attainex.polynomial(grid, form="count") == 501079193080617800221189943995  # published
    n = attainex.polynomial(grid)
    assert len(n) == grid.number_of_edges() + 1 and max(n) > 2**53
    c = attainex.polynomial(grid, form="powers")
    p, m = 0.9, grid.number_of_edges()
    value = attainex.all_terminal(grid, default=p).value
    from fractions import Fraction
    x = Fraction(9, 10)
    assert abs(float(sum(k * x**i * (1 - x)**(m - i) for i, k in enumerate(n))) / value - 1) < 1e-13
    assert abs(float(sum(k * x**i for i, k in enumerate(c))) / value - 1) < 1e-13
    with pytest.raises(ValueError):
        attainex.polynomial(nx.MultiGraph([(0, 1), (0, 1)]))
def brute_with_nodes(G, terminals, attr="p", node_attr="p"):
    """(all, terminals, mean pairwise, residual) with nodes that fail too."""
    nodes = list(G.nodes())
    works = {v: G.nodes[v].get(node_attr, 1.0) for v in nodes}
    links = [(u, v, d[attr]) for u, v, d in G.edges(data=True)]
    sums = [0.0, 0.0, 0.0, 0.0]
    pair_count = len(nodes) * (len(nodes) - 1) / 2
    for up_nodes in itertools.product((False, True), repeat=len(nodes)):
        up = dict(zip(nodes, up_nodes))
        node_weight = 1.0
        for v in nodes:
            node_weight *= works[v] if up[v] else 1.0 - works[v]
        if node_weight == 0.0:
            continue
        live = [(u, v, p) for u, v, p in links if up[u] and up[v]]
        for state in itertools.product((False, True), repeat=len(live)):
            weight = node_weight
            for on, (_, _, p) in zip(state, live):
                weight *= p if on else 1.0 - p
            find = _connected_parts(nodes, [(u, v) for on, (u, v, _) in zip(state, live) if on])
            working = [v for v in nodes if up[v]]
            parts = {find(v) for v in working}
            if len(working) == len(nodes) and len(parts) == 1:
                sums[0] += weight
            if all(up[t] for t in terminals) and len({find(t) for t in terminals}) == 1:
                sums[1] += weight
            sums[2] += weight * sum(1 for a, b in itertools.combinations(working, 2) if find(a) == find(b)) / pair_count
            if len(parts) == 1:
                sums[3] += weight
    return sums


def test_nodes_that_fail_match_the_enumeration():
    rng = random.Random(28)
    for _ in range(10):
        n = rng.randint(2, 6)
        m = rng.randint(n - 1, min(8, n * (n - 1) // 2))
        G = random_network(rng, n, m)
        for v in G.nodes():
            if rng.random() < 0.7:
                G.nodes[v]["avail"] = rng.choice([0.0, 1.0, round(rng.uniform(0.05, 0.99), 3)])
        terminals = rng.sample(list(G.nodes()), min(2, n))
        want = brute_with_nodes(G, terminals, node_attr="avail")
        kw = {"node_attr": "avail"}
        assert attainex.all_terminal(G, **kw).value == pytest.approx(want[0], abs=1e-12)
        assert attainex.k_terminal(G, terminals, **kw).value == pytest.approx(want[1], abs=1e-12)
        assert attainex.mean_pairwise(G, **kw).value == pytest.approx(want[2], abs=1e-12)
        assert attainex.residual(G, **kw).value == pytest.approx(want[3], abs=1e-12)
        result = attainex.importance(G, "residual", **kw)
        assert result.value == pytest.approx(want[3], abs=1e-12)
        failing = any(G.nodes[v].get("avail", 1.0) < 1.0 for v in G)
        assert len(result.nodes) == (n if failing else 0)
    # Without the attribute, node_default gives every node its reliability.
    G = nx.cycle_graph(4)
    nx.set_edge_attributes(G, 0.9, "p")
    for v in G:
        G.nodes[v]["q"] = 0.8
    assert attainex.residual(G, node_default=0.8).value == pytest.approx(
        attainex.residual(G, node_attr="q").value, abs=1e-15)
    with pytest.raises(attainex.Error):
        attainex.all_terminal(G, node_default=0.8, engine="factoring")


def test_curves_with_nodes_that_fail_match_the_enumeration():
    rng = random.Random(2804)
    for _ in range(6):
        n = rng.randint(2, 5)
        m = rng.randint(n - 1, min(7, n * (n - 1) // 2))
        G = random_network(rng, n, m)
        for v in G.nodes():
            G.nodes[v]["avail"] = round(rng.uniform(0.3, 1.0), 3)
        terminals = rng.sample(list(G.nodes()), 2)
        ps = [0.0, 0.4, 0.85, 1.0]
        want = []
        for p in ps:
            at = G.copy()
            nx.set_edge_attributes(at, p, "p")
            want.append(brute_with_nodes(at, terminals, node_attr="avail"))
        for i, measure in enumerate(["all", "terminals", "pairs", "residual"]):
            c = attainex.curve(G, measure, ps, terminals=terminals if measure == "terminals" else None,
                               node_attr="avail")
            assert [v for _, v in c.points] == pytest.approx([w[i] for w in want], abs=1e-12)
