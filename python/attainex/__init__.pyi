# Types of the package attainex, for editors and type checkers. The functions'
# own docstrings (help(attainex.all_terminal)) tell what each argument does.

from typing import Any, Dict, FrozenSet, Hashable, Iterable, List, Optional, Sequence, Tuple, Union

__version__: str

# A networkx Graph or MultiGraph, or an iterable of (u, v, p) (or (u, v) with a default).
GraphLike = Any
Size = Union[int, str, None]  # bytes, or a size such as "2G"

class Error(ValueError): ...

class Result:
    measure: str
    value: Optional[float]
    unreliability: Optional[float]
    lower: float
    upper: float
    engine: str
    work: Dict[str, Any]
    time: float
    stop: str
    plan: Optional[Dict[str, Any]]
    threshold: Optional[float]
    decided: Optional[bool]
    reliable: Optional[bool]
    pairs: Optional[Dict[Tuple[Hashable, Hashable], float]]
    estimate: Optional[float]
    ci: Optional[Tuple[float, float]]
    confidence: Optional[float]
    samples: Optional[int]
    relative_half_width: Optional[float]
    estimate_verdict: Optional[bool]

class Link:
    u: Hashable
    v: Hashable
    p: float
    birnbaum: float
    improvement: float
    ci: Optional[Tuple[float, float]]

class Node:
    node: Hashable
    r: float
    birnbaum: float
    improvement: float

class ImportanceResult:
    measure: str
    engine: str
    value: Optional[float]
    estimate: Optional[float]
    ci: Optional[Tuple[float, float]]
    confidence: Optional[float]
    samples: Optional[int]
    links: List[Link]
    nodes: List[Node]
    work: Dict[str, Any]
    time: float
    stop: str

class CurveResult:
    measure: str
    points: List[Tuple[float, float]]
    threshold: Optional[float]
    reach: Optional[str]
    reach_p: Optional[float]
    engine: str
    from_polynomial: bool
    work: Dict[str, Any]
    time: float
    stop: str

def all_terminal(G: GraphLike, *, attr: str = "p", default: Optional[float] = None, engine: str = "auto",
                 time_limit: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
                 relative_error: Optional[float] = None, samples: Optional[int] = None, max_memory: Size = None,
                 threads: Optional[int] = None,
                 node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def mean_pairwise(G: GraphLike, *, attr: str = "p", default: Optional[float] = None, engine: str = "auto",
                  time_limit: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
                  relative_error: Optional[float] = None, samples: Optional[int] = None, max_memory: Size = None,
                  threads: Optional[int] = None,
                  node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def pair_reliabilities(G: GraphLike, *, attr: str = "p", default: Optional[float] = None, engine: str = "auto",
                       time_limit: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
                       relative_error: Optional[float] = None, samples: Optional[int] = None,
                       max_memory: Size = None, threads: Optional[int] = None,
                       node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def residual(G: GraphLike, *, attr: str = "p", default: Optional[float] = None, engine: str = "auto",
             time_limit: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
             relative_error: Optional[float] = None, samples: Optional[int] = None, max_memory: Size = None,
             threads: Optional[int] = None,
             node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def k_terminal(G: GraphLike, terminals: Iterable[Hashable], *, attr: str = "p", default: Optional[float] = None,
               engine: str = "auto", time_limit: Optional[float] = None, seed: Optional[int] = None,
               confidence: float = 0.95, relative_error: Optional[float] = None, samples: Optional[int] = None,
               max_memory: Size = None, threads: Optional[int] = None,
               node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def decide(G: GraphLike, threshold: float, measure: str = "all", time_limit: Optional[float] = None,
           engine: str = "auto", *, terminals: Optional[Iterable[Hashable]] = None, attr: str = "p",
           default: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
           relative_error: Optional[float] = None, samples: Optional[int] = None, max_memory: Size = None,
           threads: Optional[int] = None,
           node_attr: str = "p", node_default: float = 1.0) -> Result: ...
def importance(G: GraphLike, measure: str = "all", *, terminals: Optional[Iterable[Hashable]] = None,
               attr: str = "p", default: Optional[float] = None, engine: str = "auto",
               time_limit: Optional[float] = None, seed: Optional[int] = None, confidence: float = 0.95,
               relative_error: Optional[float] = None, samples: Optional[int] = None, max_memory: Size = None,
               threads: Optional[int] = None,
               node_attr: str = "p", node_default: float = 1.0) -> ImportanceResult: ...
def curve(G: GraphLike, measure: str = "all", points: Union[int, Sequence[float]] = 101, *,
          threshold: Optional[float] = None, terminals: Optional[Iterable[Hashable]] = None,
          time_limit: Optional[float] = None, max_memory: Size = None,
          threads: Optional[int] = None, attr: Optional[str] = None, engine: str = "auto",
          node_attr: str = "p", node_default: float = 1.0) -> CurveResult: ...
def polynomial(G: GraphLike, measure: str = "all", *, terminals: Optional[Iterable[Hashable]] = None,
               form: str = "links", time_limit: Optional[float] = None, max_memory: Size = None,
               threads: Optional[int] = None) -> Union[List[int], int]: ...
def read_network(path: str, *, rel: float = 0.9) -> List[Tuple[Hashable, Hashable, float]]: ...
