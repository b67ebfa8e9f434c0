"""python3 -m attainex FILE (--all | --terminals LIST | --pairs) [options]

The measures of attainex-cli's ``reliability`` command, for those who have the
module only: a network file (the four-line file, GraphML, GML or an edge list),
its measure, and the answer in words or as JSON.
"""

import argparse
import json
import sys

import attainex


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m attainex", description=__doc__.split("\n\n")[1])
    parser.add_argument("file", help="the network file")
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--all", action="store_true", help="all nodes connected")
    which.add_argument("--terminals", metavar="LIST", help="the listed nodes connected: 1,3,5 (names or numbers)")
    which.add_argument("--pairs", action="store_true", help="the mean pairwise connectivity")
    parser.add_argument("--rel", type=float, default=0.9,
                        help="reliability of links the file gives none (default 0.9)")
    parser.add_argument("--engine", default="auto", help="auto, factoring, frontier, bounded or sample")
    parser.add_argument("--time-limit", type=float, metavar="S", help="seconds; the bounds reached are answered then")
    parser.add_argument("--json", action="store_true", help="print the result as JSON")
    parser.add_argument("--version", action="version", version=f"attainex {attainex.__version__}")
    args = parser.parse_args(argv)

    try:
        links = attainex.read_network(args.file, rel=args.rel)
    except (OSError, ValueError) as e:
        print(f"python3 -m attainex: {e}", file=sys.stderr)
        return 3
    options = {"engine": args.engine, "time_limit": args.time_limit}
    if args.all:
        name, key, result = "all-terminal reliability", "all_terminal", attainex.all_terminal(links, **options)
    elif args.pairs:
        name, key, result = "mean pairwise connectivity", "mean_pairwise", attainex.mean_pairwise(links, **options)
    else:
        nodes = {str(u) for u, _, _ in links} | {str(v) for _, v, _ in links}
        names = {str(n): n for u, v, _ in links for n in (u, v)}
        chosen = []
        for t in args.terminals.split(","):
            if t.strip() not in nodes:
                print(f"python3 -m attainex: terminals: no node {t.strip()!r} in the network", file=sys.stderr)
                return 2
            chosen.append(names[t.strip()])
        name, key, result = "reliability of the terminals", "reliability", attainex.k_terminal(links, chosen, **options)

    if args.json:
        out = {key: result.value, "lower": result.lower, "upper": result.upper, "engine": result.engine,
               "stop": result.stop}
        if result.estimate is not None:
            out.update({"estimate": result.estimate, "ci": list(result.ci), "confidence": result.confidence})
        print(json.dumps(out))
    elif result.value is not None:
        print(f"{name}: {result.value!r}")
    elif result.estimate is not None:
        low, high = result.ci
        print(f"{name}: estimate {result.estimate!r}, {result.confidence:g} interval [{low!r}, {high!r}]")
        print(f"sound bounds: [{result.lower!r}, {result.upper!r}] ({result.stop})")
    else:
        print(f"{name}: between {result.lower!r} and {result.upper!r} ({result.stop})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
