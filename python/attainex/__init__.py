"""Attainex: whether a communication network is reliable enough.

The reliability of networks whose links fail independently: the probability
that all nodes, or chosen ones, are connected, and the mean pairwise
connectivity, exactly, as sound bounds, or as a statistical estimate; every
link's importance; the measure against the common link reliability.
``python3 -m attainex FILE --all`` runs the computations from a shell.
"""

from ._attainex import *  # noqa: F401,F403
from ._attainex import __version__  # noqa: F401
