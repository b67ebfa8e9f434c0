// The Python module `attainex`: the engine layer on networkx graphs.
//
// A graph comes in as a networkx Graph or MultiGraph (the reliability of each
// link in an edge attribute, "p" by default) or as an iterable of (u, v, p).
// Parallel links are merged (p = 1 - (1 - p1)(1 - p2)...), self-loops dropped;
// nodes keep their Python names in everything returned. The computation runs
// on a thread of its own with the GIL released; Ctrl-C sets the request's
// cancellation flag, waits for the engine to stop and raises KeyboardInterrupt.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <cstdint>
#include <vector>

#include "io/NetworkImport.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "reliability/Curve.h"
#include "io/FilesWork.h"
#include "io/NetworkLoad.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "model/Version.h"
#include "reliability/Engine.h"
#include "reliability/Importance.h"

namespace py = pybind11;

namespace attainex::python {
namespace {

// Turns a Python graph into a numbered network, runs an engine on it and hands the answer back
// under the caller's own node names. ToNetwork gives each name a place, SetNetwork, SettingsOf and
// ApplyResources fill a Request, and Run passes it to the engine layer on a worker thread.
// Calculate, Importance and CurveOf then copy the answer into plain structs that the module block
// binds as read-only Python classes. Terminals can be resolved after ToNetwork has built the name
// index, not before. Python objects are touched on the calling thread with the GIL held; the
// computations given to Run see C++ data alone.
struct Network {
    Graph graph;
    // When this is set, the network is here and not in graph: the check for links in ToNetwork and
    // the choice in SetNetwork both test it first. It is shared and const, so a request takes a
    // reference to the list and not a copy of it.
    std::shared_ptr<const LinkList> large;  // a network past the records, in place of graph
    std::vector<py::object> names;  // names[i - 1]: node i
    // Counts from 0, while the records count nodes from 1. Terminals therefore adds 1 to what it
    // finds here, and ToNetwork uses the value unchanged as a subscript. It must stay in step with
    // names: the name with value k stands at names[k].
    py::dict index;                 // name -> node i - 1
    // The polynomial function refuses a graph for which this is not 0, since its coefficients
    // count sets of the links as given.
    std::size_t parallelMerged = 0;
    // Used by the curve, which needs to know how many parallel links stand behind one merged link:
    // at a common p the merged link has a different reliability from a single one.
    std::vector<MergedLink> mergedLinks;
    // nodeRel[i - 1]: node i's reliability; empty when every node works.
    std::vector<double> nodeRel;
};

// Where the nodes' reliabilities come from: a node attribute of a networkx
// graph, and the value of a node without it (every node of (u, v, p) triples).
struct NodeArgs {
    std::string attr = "p";
    // Checked by ToNetwork before the graph is read. Callers fill this struct by position,
    // attribute first, so the order of the two fields matters.
    double fallback = 1.0;
};

// Runs Python code, the object's own __repr__, so the GIL must be held, and an exception raised
// there comes out as a C++ exception. It belongs on the calling thread, not inside a computation
// given to Run.
std::string Repr(py::handle h) { return py::repr(h).cast<std::string>(); }

// Converts and checks one link's reliability. The ends u and v serve the error messages alone, so
// that the caller can find the link in a large graph.
double Reliability(py::handle value, py::handle u, py::handle v) {
    const std::string link = "link (" + Repr(u) + ", " + Repr(v) + ")";
    double p = 0.0;
    try {
        // The conversion takes an int or an object with __float__ as well as a float. A string or
        // None is no number to it and fails with cast_error, which the handler turns into a
        // TypeError that names the link.
        p = value.cast<double>();
    } catch (const py::cast_error&) {
        throw py::type_error("the reliability " + Repr(value) + " of " + link + " is not a number");
    }
    // NaN needs its own test: both comparisons are false for it, so without isnan it would pass as
    // a reliability. The ends 0 and 1 are allowed.
    if (std::isnan(p) || p < 0.0 || p > 1.0)
        throw py::value_error("the reliability " + Repr(value) + " of " + link + " is not between 0 and 1");
    return p;
}

// The network of a networkx graph or of an iterable of (u, v, p) triples.
Network ToNetwork(py::handle graph, const std::string& attr, std::optional<double> fallback, const NodeArgs& nodeArgs = {}) {
    // The default is checked once, before any link is read, so the places below that use *fallback
    // can take it as it is.
    if (fallback && (std::isnan(*fallback) || *fallback < 0.0 || *fallback > 1.0))
        throw py::value_error("the default reliability is not between 0 and 1");
    // Written as a negated range so that NaN is refused too: the comparisons are false for it, and
    // the negation makes the test fire.
    if (!(nodeArgs.fallback >= 0.0 && nodeArgs.fallback <= 1.0))
        throw py::value_error("node_default is not between 0 and 1");
    std::vector<py::object> nodes;
    py::dict index;
    // One lookup per end: a million links are read in well under a second.
    const auto indexOf = [&](py::handle name) -> std::size_t {
        // Gives a borrowed reference, or null in two cases: the name is new, or the lookup itself
        // failed, as for a list, which cannot be hashed. Only the second leaves a Python error
        // set, which is what PyErr_Occurred tells apart two lines on. Names are compared as dict
        // keys, so 1 and 1.0 are one node, kept under the form met first.
        PyObject* found = PyDict_GetItemWithError(index.ptr(), name.ptr());
        if (found) return PyLong_AsSize_t(found);
        if (PyErr_Occurred()) throw py::error_already_set();
        // The place is the length of nodes before the name is added, so the first name gets 0 and
        // the name pushed below lands at exactly that subscript. The dict is written first: if
        // that fails, nodes has not changed.
        const py::int_ place(nodes.size());
        if (PyDict_SetItem(index.ptr(), name.ptr(), place.ptr()) != 0) throw py::error_already_set();
        // The handle is borrowed from the iteration, so a reference of our own is taken here; the
        // name must live on until the results are labelled with it.
        nodes.push_back(py::reinterpret_borrow<py::object>(name));
        return nodes.size() - 1;
    };
    std::vector<IndexedLink> links;
    // Only a size for reserve. An object without a length, such as a generator, gives the 0 passed
    // here, and a networkx graph gives its number of nodes, not of links. A negative hint means
    // that the object's own length method raised, and that error is passed on.
    const Py_ssize_t hint = PyObject_LengthHint(graph.ptr(), 0);
    if (hint < 0) throw py::error_already_set();
    links.reserve(static_cast<std::size_t>(hint));
    // Recognised by its attributes, without importing networkx, so a graph class with the same
    // methods is read in the same way. Everything else is taken as an iterable of links.
    const bool networkx = py::hasattr(graph, "nodes") && py::hasattr(graph, "edges") && py::hasattr(graph, "is_directed");
    if (networkx) {
        if (graph.attr("is_directed")().cast<bool>())
            throw py::value_error("the graph is directed; pass G.to_undirected() (a link and its reverse would "
                                  "otherwise count as two parallel links)");
        // All nodes are numbered before any edge is read. This keeps isolated nodes in the
        // network, makes the numbering follow G.nodes, and lets the loop over node attributes
        // further down rely on finding each name in the index.
        for (py::handle name : graph.attr("nodes")()) indexOf(name);
        // A MultiGraph yields one entry here for each parallel link, so they arrive as separate
        // links and are merged later, in BuildSimpleNetwork.
        for (py::handle edge : graph.attr("edges")(py::arg("data") = true)) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(edge);
            const py::handle u = t[0], v = t[1];
            const py::dict data = py::reinterpret_borrow<py::dict>(t[2]);
            double p = 0.0;
            // The link's own attribute goes before the default. An attribute that is present but
            // None does not count as missing: it goes to Reliability and raises a TypeError.
            if (data.contains(attr.c_str())) p = Reliability(data[attr.c_str()], u, v);
            else if (fallback) p = *fallback;
            else throw py::value_error("link (" + Repr(u) + ", " + Repr(v) + ") has no attribute " + Repr(py::str(attr)));
            links.push_back({indexOf(u), indexOf(v), p});
        }
    } else {
        for (py::handle item : py::iter(graph)) {
            const py::sequence t = py::reinterpret_borrow<py::sequence>(item);
            // The type test comes first, so that size() is not asked of something that is no
            // sequence. Lists pass as well as tuples. Two entries are accepted only when there is
            // a default, which is why the next line may use *fallback for them.
            if (!py::isinstance<py::sequence>(item) || (t.size() != 3 && !(t.size() == 2 && fallback)))
                throw py::type_error("expected a networkx graph or (u, v, p) triples, got " + Repr(item));
            const double p = t.size() == 3 ? Reliability(t[2], t[0], t[1]) : *fallback;
            // Nodes get their places in the order of first appearance, u before v: from (a, b, p),
            // (c, a, p) come a = 0, b = 1, c = 2. A node without links cannot be expressed in this
            // form.
            const std::size_t u = indexOf(t[0]);
            links.push_back({u, indexOf(t[1]), p});
        }
    }
    // Links go in with places from 0, and the network comes back with nodes numbered from 1 in the
    // same order. That is the reason names[i - 1] is node i; the code that labels pairs, links and
    // nodes depends on it.
    SimpleNetwork simple = BuildSimpleNetwork(nodes.size(), links, false, "the graph", true);
    Network net;
    net.graph = std::move(simple.graph);
    net.large = std::move(simple.large);
    net.parallelMerged = simple.parallelMerged;
    net.mergedLinks = std::move(simple.mergedLinks);
    // Every node stays, in its place (no component is dropped here).
    net.names = std::move(nodes);
    // The local index is moved out here, and nodes just before it, so the code below must go
    // through net.
    net.index = std::move(index);
    // Tested after merging, so a graph that has nothing but self-loops is refused as well as one
    // without edges.
    if (net.large ? net.large->links.empty() : net.graph.FO.empty()) throw py::value_error("the graph has no links");
    // The nodes' reliabilities, kept only when some node may fail.
    std::vector<double> works(net.names.size(), nodeArgs.fallback);
    // Only a networkx graph can carry node attributes; for triples every entry of works keeps the
    // default given by the caller.
    if (networkx)
        for (py::handle item : graph.attr("nodes")(py::arg("data") = true)) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
            const py::dict data = py::reinterpret_borrow<py::dict>(t[1]);
            // A node without the attribute keeps the default already written into works.
            if (!data.contains(nodeArgs.attr.c_str())) continue;
            const py::handle value = data[nodeArgs.attr.c_str()];
            double r = 0.0;
            try {
                r = value.cast<double>();
            } catch (const py::cast_error&) {
                throw py::type_error("the reliability " + Repr(value) + " of node " + Repr(t[0]) + " is not a number");
            }
            if (!(r >= 0.0 && r <= 1.0))
                throw py::value_error("the reliability " + Repr(value) + " of node " + Repr(t[0]) +
                                      " is not between 0 and 1");
            // The index holds places from 0, which is how works is laid out. The lookup finds
            // every node because all of them were numbered in the first loop over G.nodes.
            works[net.index[t[0]].cast<std::size_t>()] = r;
        }
    // One node below 1 is enough to keep the whole vector, entries of 1 included: for three nodes
    // of which the second has 0.9 it is {1, 0.9, 1}. If all are 1 it stays empty, which tells the
    // engine layer that no node fails.
    if (std::any_of(works.begin(), works.end(), [](double r) { return r < 1.0; })) net.nodeRel = std::move(works);
    return net;
}

// The links of a network file (the four-line file, GraphML, GML or an edge
// list, recognised as attainex-cli recognises it) as (u, v, p): nodes by their
// labels where the file has them, else by their numbers from 1.
py::list ReadNetworkFile(const std::string& path, double rel) {
    if (!(rel >= 0.0 && rel <= 1.0)) throw py::value_error("rel is not between 0 and 1");
    NetworkLoadOptions options;
    // The options take the reliability as text, so the number is checked first and then written
    // out.
    options.rel = FormatGeneral(rel);
    LoadedNetwork net;
    try {
        // Two steps: the text is parsed into net, then BuildGraph fills net.graph, which the check
        // and the loop below read. Errors of either step leave as a plain ValueError, not as the
        // module's own Error class.
        net = ReadNetwork(ReadNetworkText(path), "\"" + path + "\"", path, NetworkFormat::Auto, options);
        BuildGraph(net, options);
    } catch (const FileError& e) {
        throw py::value_error(e.what());
    } catch (const Error& e) {
        throw py::value_error(e.what());
    }
    if (!CheckGraph(net.graph)) throw py::value_error(path + " holds an invalid network");
    const auto name = [&](std::size_t node) -> py::object {
        // A label counts as a name only if it differs from the node's own number. Node 3 labelled
        // "3" comes back as the integer 3, while node 5 labelled "3" comes back as the string "3",
        // so the two stay apart. Without a label the number is used.
        if (node <= net.labels.size() && net.labels[node - 1] != std::to_string(node)) return py::str(net.labels[node - 1]);
        return py::int_(node);
    };
    py::list links;
    const Graph& g = net.graph;
    // The arcs of a node stand in FO from KAO[node - 1] up to, but not including, KAO[node], and a
    // link is stored once at each end. Taking only arcs to a higher number lists it once: node 2
    // with neighbours 1 and 3 adds (2, 3) here, and (1, 2) was added at node 1. Isolated nodes do
    // not appear in the list.
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) links.append(py::make_tuple(name(node), name(g.FO[a]), g.Rel[a]));
    return links;
}

// Runs compute(request) on a worker thread while this thread, with the GIL
// released between looks, watches for Ctrl-C.
template <class Computation>
auto Run(Request request, Computation compute) {
    // The flag, the answer and the error live on this stack frame, and the worker reaches them by
    // reference. Both ways out of the loop below therefore join the worker before the function is
    // left.
    std::atomic<bool> cancel{false};
    request.cancel = &cancel;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Made empty and then assigned by the worker, so the type a computation returns must be
    // default-constructible. It is read only after the join, and so needs no lock of its own.
    decltype(compute(request)) answer;
    std::exception_ptr error;
    std::thread worker([&] {
        // An exception that left the thread's function would end the whole process. It is kept
        // instead and thrown again on the calling thread, where pybind11 can turn it into a Python
        // exception.
        try {
            // Runs without the GIL, so a computation passed to Run must not touch a Python object,
            // not even to copy one.
            answer = compute(request);
        } catch (...) {
            error = std::current_exception();
        }
        // The flag is set under the lock so that the notification cannot fall between the waiter's
        // test of done and its going to sleep; that would cost a full waiting period.
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    const auto join = [&] {
        // The engine may need a while to notice the flag and wind down; with the GIL released,
        // other Python threads go on in the meantime.
        py::gil_scoped_release release;
        worker.join();
    };
    for (;;) {
        bool finished = false;
        {
            // Declared before the lock, hence destroyed after it: the mutex is free again before
            // this thread waits for the GIL. In the other order the worker could be held up at the
            // mutex while this thread waits for Python.
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> lock(m);
            // A finished computation wakes this at once; the 50 ms only bound how long a signal
            // can go unnoticed.
            finished = cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
        if (finished) break;
        // Runs the pending Python signal handlers, which Python does on its main thread alone. A
        // call made from another Python thread gets 0 here and runs on to its end or its time
        // limit.
        if (PyErr_CheckSignals() != 0) {
            // Takes the pending exception out of the interpreter before join gives up the GIL, and
            // keeps it until the worker has stopped. Whatever the engine had reached by then is
            // dropped.
            py::error_already_set interrupt;  // KeyboardInterrupt, or whatever the handler raised
            cancel = true;
            join();
            throw interrupt;
        }
    }
    join();
    // Only now, with the worker joined, may the exception go out; both locals it refers to are no
    // longer shared.
    if (error) std::rethrow_exception(error);
    return answer;
}

// The Python side of an Answer. An empty optional reads as None in Python, so a field left unset
// means that it does not apply or is not known. The values are copies, and the pairs hold
// references to the caller's node names.
struct Result {
    std::string measure;
    std::optional<double> value;
    std::optional<double> unreliability;
    // Until an answer is copied in, the bounds are the widest a probability can have, 0 and 1.
    double lower = 0.0;
    double upper = 1.0;
    std::string engine;
    py::dict work;
    double time = 0.0;  // seconds
    std::string stop;
    std::optional<double> threshold;
    std::optional<bool> decided;
    std::optional<bool> reliable;
    py::object pairs = py::none();  // {(u, v): r} for pair_reliabilities
    py::object plan = py::none();
    // engine="sample": the estimate, its interval and what it rests on.
    std::optional<double> estimate;
    py::object ci = py::none();
    std::optional<double> confidence;
    std::optional<std::uint64_t> samples;
    std::optional<double> relativeHalfWidth;
    std::optional<bool> estimateVerdict;
};

// The sampling engine's arguments, as every function takes them.
struct SamplingArgs {
    // The functions below fill this struct by position: seed, confidence, relative error, samples.
    // Seed and samples have the same type, so swapping the two fields would still compile and
    // would silently exchange their meaning.
    std::optional<std::uint64_t> seed;
    double confidence = 0.95;
    std::optional<double> relativeError;
    std::optional<std::uint64_t> samples;
};

// The memory bound and the threads, as every function takes them:
// max_memory in bytes or as the command line writes it ("2G"), threads a
// count (None: every core).
struct Resources {
    py::object maxMemory = py::none();
    std::optional<unsigned> threads;
};

// Writes only what the caller gave; with None the Request keeps its own default for the memory and
// the threads.
void ApplyResources(Request& request, const Resources& r) {
    if (!r.maxMemory.is_none()) {
        // Text is parsed as a size, and an int is taken as bytes. A float such as 2e9 is neither
        // and is refused, as are 0 and negative numbers.
        if (py::isinstance<py::str>(r.maxMemory))
            request.maxMemoryBytes = static_cast<std::size_t>(ParseByteSize(r.maxMemory.cast<std::string>(), "max_memory"));
        else if (py::isinstance<py::int_>(r.maxMemory) && r.maxMemory.cast<long long>() > 0)
            request.maxMemoryBytes = r.maxMemory.cast<std::size_t>();
        else
            throw py::value_error("max_memory must be a number of bytes above 0, or a size such as \"2G\"");
    }
    if (r.threads) {
        // A 0 is refused and does not stand for every core; leaving threads out does that. A
        // negative number does not get this far, since it does not convert to unsigned.
        if (*r.threads == 0 || *r.threads > 65535) throw py::value_error("threads must be from 1 to 65535");
        request.threads = *r.threads;
    }
}

// Starts from the defaults of SampleSettings and overwrites what was given. The checks run before
// a thread is started, and for every engine, so a bad confidence is an error even where nothing is
// sampled.
SampleSettings SettingsOf(const SamplingArgs& a) {
    SampleSettings s;
    if (a.seed) s.seed = *a.seed;
    // Both ends are excluded, and NaN fails the negated test as well.
    if (!(a.confidence > 0.0 && a.confidence < 1.0)) throw py::value_error("confidence must lie between 0 and 1");
    s.confidence = a.confidence;
    if (a.relativeError) {
        if (!(*a.relativeError > 0.0)) throw py::value_error("relative_error must be above 0");
        s.relativeError = *a.relativeError;
    }
    if (a.samples) {
        if (*a.samples == 0) throw py::value_error("samples must be at least 1");
        s.samples = *a.samples;
    }
    return s;
}

// The plan made before the run, with the command line's keys ("plan" of
// --explain --json); figures not known are None.
py::dict PlanOf(const RunPlan& plan) {
    // A forecast that is infinite or NaN becomes None, which Python code can test for and which
    // has a form in JSON.
    const auto number = [](double x) { return std::isfinite(x) ? py::object(py::float_(x)) : py::object(py::none()); };
    py::list candidates;
    for (const EngineCandidate& c : plan.candidates) {
        py::dict d;
        d["engine"] = std::string(NameOf(c.engine));
        d["states"] = number(c.states);
        d["bytes"] = number(c.bytes);
        d["seconds"] = number(c.seconds);
        d["fits"] = c.fits;
        candidates.append(std::move(d));
    }
    py::dict d;
    d["engine"] = std::string(NameOf(plan.chosen));
    d["reason"] = plan.reason;
    d["measured"] = plan.measured;
    d["refused"] = plan.refused;
    d["then_sample"] = plan.thenSample;
    d["candidates"] = std::move(candidates);
    return d;
}

py::dict WorkOf(const WorkDone& done) {
    py::dict work;
    work["factoring_steps"] = done.factoringSteps;
    work["pairs_computed"] = done.pairsComputed;
    work["links_swept"] = done.linksSwept;
    work["peak_states"] = done.peakStates;
    work["peak_bytes"] = done.peakBytes;
    work["frontier_width"] = done.frontierWidth;
    return work;
}

// Turns the engine's name from Python into the enum. The names in the message are written out by
// hand, so a new engine has to be added there too.
Engine EngineOf(const std::string& name) {
    const auto engine = EngineNamed(name);
    if (!engine)
        throw py::value_error("unknown engine " + Repr(py::str(name)) + "; use auto, factoring, frontier, bounded, sample or subset");
    return *engine;
}

std::optional<std::chrono::milliseconds> TimeLimit(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    // The first half refuses negative numbers and NaN. The upper limit keeps the conversion within
    // range: 1e9 seconds are 1e12 milliseconds, far inside 64 bits.
    if (!(*seconds >= 0.0) || *seconds > 1e9) throw py::value_error("time_limit must be a number of seconds, 0 or more");
    // Rounded to whole milliseconds: 0.25 becomes 250, while 0.0004 becomes 0, a limit of no time
    // at all and not the absence of a limit.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(*seconds * 1000.0)));
}

// Maps names to node numbers in the order given; a name that occurs twice is passed on twice. Any
// iterable will do, so a string is read as its single characters: "ab" asks for the nodes "a" and
// "b".
std::vector<std::uint32_t> Terminals(const Network& net, py::handle terminals) {
    std::vector<std::uint32_t> out;
    for (py::handle name : py::iter(terminals)) {
        if (!net.index.contains(name)) throw py::value_error("the terminal " + Repr(name) + " is not a node of the graph");
        // From the place in the index to the node number: the third node of the graph has place 2
        // and becomes terminal 3.
        out.push_back(net.index[name].cast<std::uint32_t>() + 1);
    }
    if (out.empty()) throw py::value_error("no terminals given");
    return out;
}

// The request's network and terminals: the graph, or a network past the
// records as its link list.
void SetNetwork(Request& request, const Network& net, const std::vector<std::uint32_t>& terminals) {
    // Exactly one of the two forms is filled, each with its own list of terminals. The record form
    // narrows the numbers to 16 bits, which is why a network past the records has to take the
    // first branch.
    if (net.large) {
        request.large = net.large;
        request.largeTerminals = terminals;
    } else {
        request.network = net.graph;
        request.terminals.assign(terminals.begin(), terminals.end());
    }
    // Given in both forms. An empty vector says that every node works, so there is no need for a
    // separate flag.
    request.nodeReliability = net.nodeRel;
}

// The common path of the single-value functions and decide. All arguments are checked while the
// request is filled, before the worker starts. The network stays with the caller's thread, because
// the names in it are needed afterwards to label the pairs. The threshold is not checked for its
// range here; decide does that before it calls.
Result Calculate(const Network& net, Measure measure, std::vector<std::uint32_t> terminals, std::optional<double> threshold,
               const std::string& engine, std::optional<double> timeLimit, const SamplingArgs& sampling,
               const Resources& resources) {
    Request request;
    request.sampling = SettingsOf(sampling);
    ApplyResources(request, resources);
    SetNetwork(request, net, terminals);
    request.measure = measure;
    request.threshold = threshold;
    request.engine = EngineOf(engine);
    request.timeLimit = TimeLimit(timeLimit);
    // The request is moved away here, so the code below takes the threshold from the parameter and
    // not from the request.
    const Answer answer = Run(std::move(request), [](const Request& r) { return Compute(r); });

    Result r;
    r.measure = std::string(NameOf(answer.measure));
    r.value = answer.value;
    r.unreliability = answer.unreliability;
    r.lower = answer.lower;
    r.upper = answer.upper;
    r.engine = std::string(NameOf(answer.engine));
    r.work = WorkOf(answer.work);
    r.time = answer.elapsedMs / 1000.0;
    r.stop = std::string(NameOf(answer.stop));
    if (answer.plan) r.plan = PlanOf(*answer.plan);
    r.threshold = threshold;
    // Without a threshold both stay None. With one, decided is True or False, and reliable is
    // filled only when the question is settled, so an open question reads as None and cannot be
    // mistaken for False.
    if (threshold) {
        r.decided = answer.decided;
        if (answer.decided) r.reliable = answer.reliable;
    }
    if (answer.estimate) {
        const SampleEstimate& e = *answer.estimate;
        r.estimate = e.estimate;
        r.ci = py::make_tuple(e.low, e.high);
        r.confidence = e.confidence;
        r.samples = e.samples;
        // The ratio has the smaller of the estimate and its complement below the line, so an
        // estimate of 0 or 1 gives no finite figure; it is then left as None.
        if (std::isfinite(e.relativeHalfWidth)) r.relativeHalfWidth = e.relativeHalfWidth;
        r.estimateVerdict = answer.estimateVerdict;
    }
    // One entry for each pair, under a single order of its ends: four nodes give six keys, and a
    // lookup with the ends the other way round finds nothing. The keys are the caller's own
    // objects, taken back through names.
    if (measure == Measure::EachPair) {
        py::dict pairs;
        for (const PairReliability& p : answer.pairs)
            pairs[py::make_tuple(net.names[p.i - 1], net.names[p.j - 1])] = p.r;
        r.pairs = std::move(pairs);
    }
    return r;
}

// Shows the exact value where there is one and the bounds otherwise, then the estimate and the
// verdict if they apply. A threshold that was not decided prints reliable=None. Numbers go through
// Python's own repr of a float and so read back exactly.
std::string ResultRepr(const Result& r) {
    std::string s = "Result(measure=" + r.measure;
    if (r.value) s += ", value=" + Repr(py::float_(*r.value));
    else s += ", lower=" + Repr(py::float_(r.lower)) + ", upper=" + Repr(py::float_(r.upper));
    if (r.estimate) s += ", estimate=" + Repr(py::float_(*r.estimate)) + ", ci=" + Repr(r.ci);
    if (r.threshold) {
        s += ", threshold=" + Repr(py::float_(*r.threshold));
        s += ", reliable=" + (r.reliable ? std::string(*r.reliable ? "True" : "False") : std::string("None"));
    }
    s += ", engine=" + r.engine + ", stop=" + r.stop + ", time=" + Repr(py::float_(r.time)) + ")";
    return s;
}

// Compares with the names NameOf gives, so a measure is spelt the same in an argument and in a
// result. EachPair is left out on purpose of the loop's list: it is reached through
// pair_reliabilities and is unknown to decide, importance, curve and polynomial.
Measure MeasureOf(const std::string& name) {
    for (Measure m : {Measure::AllTerminal, Measure::KTerminal, Measure::MeanPairwise, Measure::Residual})
        if (NameOf(m) == name) return m;
    throw py::value_error("unknown measure " + Repr(py::str(name)) + "; use all, terminals, pairs or residual");
}

// The request of a measure named in Python, with its terminals for "terminals".
Request MeasureRequest(const Network& net, const std::string& measure, py::handle terminals,
                       std::optional<double> timeLimit) {
    // Sets the measure, the network and the time limit only. The engine, the sampling, the
    // resources and a threshold are for the caller to add before the request is run.
    Request request;
    request.measure = MeasureOf(measure);
    std::vector<std::uint32_t> marked;
    if (request.measure == Measure::KTerminal) {
        // Asked before the list is read, so that a forgotten argument gets a message of its own.
        // For the other measures any terminals given are ignored, and the request goes out with
        // none.
        if (terminals.is_none()) throw py::value_error("measure=\"terminals\" needs terminals=[...]");
        marked = Terminals(net, terminals);
    }
    SetNetwork(request, net, marked);
    request.timeLimit = TimeLimit(timeLimit);
    return request;
}

// One link's importance, its ends by their Python names.
struct PyLink {
    // Importance fills this struct, and PyNode below, by position. The doubles stand next to each
    // other, so a change of their order compiles without complaint and mixes up the figures.
    py::object u, v;
    double p = 0.0;
    double birnbaum = 0.0;
    double improvement = 0.0;
    py::object ci = py::none();  // estimated: (low, high) on birnbaum
};

std::string LinkRepr(const PyLink& l) {
    return "Link(u=" + Repr(l.u) + ", v=" + Repr(l.v) + ", p=" + Repr(py::float_(l.p)) +
           ", birnbaum=" + Repr(py::float_(l.birnbaum)) + ", improvement=" + Repr(py::float_(l.improvement)) + ")";
}

// One node's importance, the node by its Python name.
struct PyNode {
    py::object node;
    double r = 1.0;
    double birnbaum = 0.0;
    double improvement = 0.0;
    py::object ci = py::none();  // estimated: (low, high) on birnbaum
};

// An exact run fills value; an estimating run fills estimate, ci, confidence and samples, and
// gives each link and node an interval of its own.
struct PyImportance {
    std::string measure;
    std::string engine;
    std::optional<double> value;
    // Estimated: the measure's estimate from the same draws, its interval.
    std::optional<double> estimate;
    py::object ci = py::none();
    std::optional<double> confidence;
    std::optional<std::uint64_t> samples;
    // Converted for Python on each access: .links builds a new list every time, so changing that
    // list leaves the result as it was, and code in a loop does better to keep it in a variable.
    // The same holds for .nodes.
    std::vector<PyLink> links;  // most important first
    std::vector<PyNode> nodes;  // nodes that may fail: every node, most important first
    py::dict work;
    double time = 0.0;
    std::string stop;
};

PyImportance Importance(const Network& net, Request request) {
    // Takes the request by move, while net stays behind on this thread for the names used below.
    const ImportanceAnswer a = Run(std::move(request), [](const Request& r) { return ComputeImportance(r); });
    PyImportance r;
    r.measure = std::string(NameOf(a.measure));
    r.engine = std::string(NameOf(a.engine));
    r.value = a.value;
    // The presence of the estimate decides for the whole result: the same test below gives the
    // links and nodes either their interval or None.
    if (a.estimate) {
        r.estimate = a.estimate->estimate;
        r.ci = py::make_tuple(a.estimate->low, a.estimate->high);
        r.confidence = a.estimate->confidence;
        r.samples = a.estimate->samples;
    }
    r.work = WorkOf(a.work);
    r.time = a.elapsedMs / 1000.0;
    r.stop = std::string(NameOf(a.stop));
    for (const LinkImportance& l : a.links)
        r.links.push_back({net.names[l.u - 1], net.names[l.v - 1], l.p, l.birnbaum, l.improvement,
                           a.estimate ? py::object(py::make_tuple(l.birnbaumLow, l.birnbaumHigh)) : py::none()});
    // Most important first; equal ones in the order of the links.
    std::stable_sort(r.links.begin(), r.links.end(),
                     [](const PyLink& x, const PyLink& y) { return x.birnbaum > y.birnbaum; });
    // The engine layer's list is empty when no node may fail, and then this loop and the sort
    // after it do nothing.
    for (const NodeImportance& x : a.nodes)
        r.nodes.push_back({net.names[x.node - 1], x.r, x.birnbaum, x.improvement,
                           a.estimate ? py::object(py::make_tuple(x.birnbaumLow, x.birnbaumHigh)) : py::none()});
    std::stable_sort(r.nodes.begin(), r.nodes.end(),
                     [](const PyNode& x, const PyNode& y) { return x.birnbaum > y.birnbaum; });
    return r;
}

struct PyCurve {
    std::string measure;
    std::vector<std::pair<double, double>> points;  // (p, value)
    std::optional<double> threshold;
    std::optional<std::string> reach;  // reached, only-at-one or unreachable
    // Stays None when the threshold is unreachable, and also when no reach was computed at all;
    // the two are told apart by reach.
    std::optional<double> reachP;      // the smallest p that attains the threshold
    std::string engine;
    bool fromPolynomial = false;  // every value the reliability polynomial's, rounded once
    py::dict work;
    double time = 0.0;
    std::string stop;
};

// The values of p: `count` evenly spaced from 0 to 1, or those given.
std::vector<double> CurvePs(py::handle points) {
    // An integer is a number of points, anything else a list of values. At least two points are
    // needed because both ends belong to the grid: 3 gives 0, 0.5 and 1.
    if (py::isinstance<py::int_>(points)) {
        const long long count = points.cast<long long>();
        if (count < 2 || count > 65535) throw py::value_error("points must be 2 to 65535 values of p, or a list of them");
        return EvenlySpaced(static_cast<std::size_t>(count));
    }
    std::vector<double> ps;
    for (py::handle item : py::iter(points)) {
        const double p = item.cast<double>();
        if (!(p >= 0.0 && p <= 1.0)) throw py::value_error("the value of p " + Repr(item) + " is not between 0 and 1");
        // The values keep the order in which they were given, and repeated ones stay; nothing is
        // sorted here.
        ps.push_back(p);
    }
    if (ps.empty()) throw py::value_error("no values of p given");
    return ps;
}

PyCurve CurveOf(Request request, const std::vector<double>& ps) {
    // Copied out first, because the request is moved into Run on the next line and must not be
    // read after that.
    const std::optional<double> threshold = request.threshold;
    // The list is captured by reference although another thread reads it. That holds because Run
    // does not return or throw before the worker has ended, and ps belongs to the caller of this
    // function.
    const CurveAnswer a = Run(std::move(request), [&ps](const Request& r) { return ComputeCurve(r, ps); });
    PyCurve r;
    r.measure = std::string(NameOf(a.measure));
    for (const CurvePoint& point : a.points) r.points.emplace_back(point.p, point.value);
    r.threshold = threshold;
    if (a.reach) {
        r.reach = *a.reach == ReachKind::Reached     ? "reached"
                  : *a.reach == ReachKind::OnlyAtOne ? "only-at-one"
                                                     : "unreachable";
        // There is a smallest p both when the threshold is reached below 1 and when it is reached
        // only at 1; for an unreachable one the field is left empty.
        if (*a.reach != ReachKind::Unreachable) r.reachP = a.reachP;
    }
    r.engine = std::string(NameOf(a.engine));
    r.fromPolynomial = !a.polynomial.empty();
    r.work = WorkOf(a.work);
    r.time = a.elapsedMs / 1000.0;
    r.stop = std::string(NameOf(a.stop));
    return r;
}

}  // namespace
}  // namespace attainex::python

// Binds the functions and the result classes. The docstrings are put together from temporary
// strings whose c_str() is passed on; this works because pybind11 copies a function's docstring
// when it is defined.
PYBIND11_MODULE(_attainex, m) {
    m.attr("__version__") = std::string(attainex::Version);
    using namespace attainex;
    using namespace attainex::python;
    using py::arg;
    m.doc() = "Exact reliability of networks whose links fail independently.";
    m.def("read_network", &ReadNetworkFile, arg("path"), py::kw_only(), arg("rel") = 0.9,
          "The links of a network file (the four-line file, GraphML, GML or an edge list) as a list of "
          "(u, v, p), ready for every function here: nodes by their labels where the file has them, else by "
          "their numbers from 1; links the file gives no reliability take rel. Parallel links are merged and "
          "loops dropped, as attainex-cli reads files. ValueError for a file that cannot be read or holds an "
          "invalid network.");

    // Errors thrown by the engine layer, also those Run carries over from the worker, reach Python
    // as this class. It derives from ValueError, so a caller who catches ValueError gets them
    // together with the argument errors raised above.
    py::register_exception<attainex::Error>(m, "Error", PyExc_ValueError);

    // No constructor is bound, here or for the other result classes, so Python code can receive
    // these objects but not make them. The fields cannot be reassigned, though a dict held in one
    // is an ordinary dict.
    py::class_<Result>(m, "Result", "The answer of one computation.")
        .def_readonly("measure", &Result::measure, "all, terminals, pairs or each-pair")
        .def_readonly("value", &Result::value, "the exact value, or None when only bounds were reached")
        .def_readonly("unreliability", &Result::unreliability,
                      "all and terminals: 1 - value to full relative precision, when known, else None")
        .def_readonly("lower", &Result::lower, "a sound lower bound (the value when exact)")
        .def_readonly("upper", &Result::upper, "a sound upper bound (the value when exact)")
        .def_readonly("engine", &Result::engine, "the engine that ran: factoring, frontier, bounded or sample")
        .def_readonly("work", &Result::work, "counters of the work done")
        .def_readonly("time", &Result::time, "the computation's time in seconds")
        .def_readonly("stop", &Result::stop,
                      "why it stopped: finished, decided, time-limit, cancelled or memory-bound")
        .def_readonly("threshold", &Result::threshold, "the threshold asked about (decide), else None")
        .def_readonly("decided", &Result::decided, "whether the threshold question is settled (decide only)")
        .def_readonly("reliable", &Result::reliable, "the verdict when decided, else None")
        .def_readonly("pairs", &Result::pairs, "{(u, v): reliability} (pair_reliabilities only)")
        .def_readonly("plan", &Result::plan,
                      "the plan made before the run: {engine, reason, measured, refused, then_sample, candidates: "
                      "[{engine, states, bytes, seconds, fits}]}")
        .def_readonly("estimate", &Result::estimate,
                      "engine=\"sample\", or the automatic choice within a time limit: a statistical estimate of the measure, never a bound; else None")
        .def_readonly("ci", &Result::ci, "the estimate's confidence interval (low, high), or None")
        .def_readonly("confidence", &Result::confidence, "the interval's confidence, or None")
        .def_readonly("samples", &Result::samples, "the draws the estimate rests on, or None")
        .def_readonly("relative_half_width", &Result::relativeHalfWidth,
                      "the interval's half-width over the smaller of the estimate and its complement")
        .def_readonly("estimate_verdict", &Result::estimateVerdict,
                      "decide with engine=\"sample\": True or False when the whole interval lies on one side "
                      "of the threshold, else None (a statistical verdict, never .decided)")
        .def("__repr__", &ResultRepr);

    // These pieces are shared by the docstrings below, each of which takes those that apply to it.
    // A changed default must be changed in the text here and in the argument lists of the
    // functions.
    const char* sampleDoc =
        " engine=\"sample\" estimates by sampling: seed (the same estimate on any number of threads), confidence "
        "(default 0.95), and either relative_error (default 0.01 of the smaller of the estimate and its complement) "
        "or a number of samples; the result's estimate and ci then say what it is.";
    const char* resourcesDoc =
        " max_memory bounds the sweeps' states (bytes, or a size such as \"2G\"; default: half the memory "
        "available), threads the sweeps' and draws' threads (default: every core).";
    const char* graphDoc =
        "G is a networkx Graph or MultiGraph whose links carry their reliability in the edge attribute `attr`, "
        "or an iterable of (u, v, p). Links without the attribute take `default`, or are an error when it is None.";
    const char* nodeDoc =
        " Nodes fail too when they carry a reliability in the node attribute `node_attr`; nodes without it take "
        "`node_default` (default 1: they never fail). A failed node takes its links with it; the factoring "
        "engine and every pair's value keep every node working.";
    // all_terminal, mean_pairwise and pair_reliabilities differ only in their measure.
    const auto defineMeasure = [&](const char* name, Measure measure, const char* what) {
        // The lambda takes the measure by value. It is kept by Python for as long as the function
        // exists, long after defineMeasure has returned, so a reference would dangle.
        m.def(
            name,
            [measure](py::handle g, const std::string& attr, std::optional<double> fallback, const std::string& engine,
                      std::optional<double> timeLimit, std::optional<std::uint64_t> seed, double confidence,
                      std::optional<double> relativeError, std::optional<std::uint64_t> samples, py::object maxMemory,
                      std::optional<unsigned> threads, const std::string& nodeAttr, double nodeDefault) {
                // The network is a temporary that lives until Calculate has returned, which is
                // long enough: the result holds its own references to the names. No terminals and
                // no threshold go with these measures.
                return Calculate(ToNetwork(g, attr, fallback, {nodeAttr, nodeDefault}), measure, {}, std::nullopt,
                                 engine, timeLimit, {seed, confidence, relativeError, samples}, {maxMemory, threads});
            },
            arg("G"), py::kw_only(), arg("attr") = "p", arg("default") = py::none(), arg("engine") = "auto",
            arg("time_limit") = py::none(), arg("seed") = py::none(), arg("confidence") = 0.95,
            arg("relative_error") = py::none(), arg("samples") = py::none(), arg("max_memory") = py::none(),
            arg("threads") = py::none(), arg("node_attr") = "p", arg("node_default") = 1.0,
            (std::string(what) + graphDoc + nodeDoc + sampleDoc + resourcesDoc).c_str());
    };
    defineMeasure("all_terminal", Measure::AllTerminal, "The probability that all nodes are connected. ");
    defineMeasure("mean_pairwise", Measure::MeanPairwise,
                  "The mean over all node pairs of the probability that the pair is connected. ");
    defineMeasure("pair_reliabilities", Measure::EachPair,
                  "Every pair's two-terminal reliability in .pairs, their mean in .value. ");
    defineMeasure("residual", Measure::Residual,
                  "The probability that the working nodes, at least one, are connected (with every node working: "
                  "the all-terminal reliability). ");
    m.def(
        "k_terminal",
        [](py::handle g, py::handle terminals, const std::string& attr, std::optional<double> fallback,
           const std::string& engine, std::optional<double> timeLimit, std::optional<std::uint64_t> seed,
           double confidence, std::optional<double> relativeError, std::optional<std::uint64_t> samples,
           py::object maxMemory, std::optional<unsigned> threads, const std::string& nodeAttr, double nodeDefault) {
            // The network needs a name here, since it is used twice: first to look up the
            // terminals, then for the computation.
            const Network net = ToNetwork(g, attr, fallback, {nodeAttr, nodeDefault});
            return Calculate(net, Measure::KTerminal, Terminals(net, terminals), std::nullopt, engine, timeLimit,
                             {seed, confidence, relativeError, samples}, {maxMemory, threads});
        },
        arg("G"), arg("terminals"), py::kw_only(), arg("attr") = "p", arg("default") = py::none(),
        arg("engine") = "auto", arg("time_limit") = py::none(), arg("seed") = py::none(), arg("confidence") = 0.95,
        arg("relative_error") = py::none(), arg("samples") = py::none(), arg("max_memory") = py::none(),
        arg("threads") = py::none(), arg("node_attr") = "p", arg("node_default") = 1.0,
        (std::string("The probability that the terminal nodes are connected. ") + graphDoc + nodeDoc + sampleDoc +
         resourcesDoc)
            .c_str());
    m.def(
        "decide",
        [](py::handle g, double threshold, const std::string& measure, std::optional<double> timeLimit,
           const std::string& engine, py::object terminals, const std::string& attr, std::optional<double> fallback,
           std::optional<std::uint64_t> seed, double confidence, std::optional<double> relativeError,
           std::optional<std::uint64_t> samples, py::object maxMemory, std::optional<unsigned> threads,
           const std::string& nodeAttr, double nodeDefault) {
            // The threshold and the measure are checked before the graph is read, so a mistake in
            // them does not cost a pass over a large graph. NaN is refused by the negated form.
            if (!(threshold >= 0.0 && threshold <= 1.0)) throw py::value_error("the threshold is not between 0 and 1");
            const Measure which = MeasureOf(measure);
            const Network net = ToNetwork(g, attr, fallback, {nodeAttr, nodeDefault});
            std::vector<std::uint32_t> marked;
            if (which == Measure::KTerminal) {
                if (terminals.is_none()) throw py::value_error("measure=\"terminals\" needs terminals=[...]");
                // Only this measure reads terminals; for the others marked stays empty and the
                // argument has no effect.
                marked = Terminals(net, terminals);
            }
            return Calculate(net, which, std::move(marked), threshold, engine, timeLimit,
                             {seed, confidence, relativeError, samples}, {maxMemory, threads});
        },
        arg("G"), arg("threshold"), arg("measure") = "all", arg("time_limit") = py::none(), arg("engine") = "auto",
        py::kw_only(), arg("terminals") = py::none(), arg("attr") = "p", arg("default") = py::none(),
        arg("seed") = py::none(), arg("confidence") = 0.95, arg("relative_error") = py::none(),
        arg("samples") = py::none(), arg("max_memory") = py::none(), arg("threads") = py::none(),
        arg("node_attr") = "p", arg("node_default") = 1.0,
        (std::string("Whether the measure (all, terminals, pairs or residual) reaches the threshold: .decided and "
                     ".reliable, with the bounds reached. ") +
         graphDoc + nodeDoc + sampleDoc + resourcesDoc)
            .c_str());

    py::class_<PyLink>(m, "Link", "The importance of one link.")
        .def_readonly("u", &PyLink::u, "one end, by its name in G")
        .def_readonly("v", &PyLink::v, "the other end")
        .def_readonly("p", &PyLink::p, "its reliability")
        .def_readonly("birnbaum", &PyLink::birnbaum, "dM/dp: how much the measure gains per unit of p")
        .def_readonly("improvement", &PyLink::improvement, "the measure with the link perfect, less the measure")
        .def_readonly("ci", &PyLink::ci, "estimated: the confidence interval (low, high) on birnbaum; else None")
        .def("__repr__", &LinkRepr);
    py::class_<PyNode>(m, "Node", "The importance of one node that may fail.")
        .def_readonly("node", &PyNode::node, "the node, by its name in G")
        .def_readonly("r", &PyNode::r, "its reliability")
        .def_readonly("birnbaum", &PyNode::birnbaum, "dM/dr: how much the measure gains per unit of r")
        .def_readonly("improvement", &PyNode::improvement, "the measure with the node perfect, less the measure")
        .def_readonly("ci", &PyNode::ci, "estimated: the confidence interval (low, high) on birnbaum; else None")
        .def("__repr__", [](const PyNode& x) {
            return "Node(node=" + Repr(x.node) + ", r=" + Repr(py::float_(x.r)) + ", birnbaum=" +
                   Repr(py::float_(x.birnbaum)) + ", improvement=" + Repr(py::float_(x.improvement)) + ")";
        });
    py::class_<PyImportance>(m, "ImportanceResult", "The importance of every link.")
        .def_readonly("measure", &PyImportance::measure, "all, terminals or pairs")
        .def_readonly("engine", &PyImportance::engine, "frontier or subset (exact), or sample (estimates)")
        .def_readonly("value", &PyImportance::value, "the exact measure; None when estimated or stopped early")
        .def_readonly("estimate", &PyImportance::estimate, "estimated: the measure's estimate from the same draws")
        .def_readonly("ci", &PyImportance::ci, "estimated: its confidence interval (low, high)")
        .def_readonly("confidence", &PyImportance::confidence, "estimated: the intervals' confidence, else None")
        .def_readonly("samples", &PyImportance::samples, "estimated: the draws, else None")
        .def_readonly("links", &PyImportance::links,
                      "every link, most important (Birnbaum) first; estimated, each with its ci")
        .def_readonly("nodes", &PyImportance::nodes,
                      "with nodes that may fail: every node, most important (Birnbaum) first; else empty")
        .def_readonly("work", &PyImportance::work, "counters of the work done")
        .def_readonly("time", &PyImportance::time, "the computation's time in seconds")
        .def_readonly("stop", &PyImportance::stop, "why it stopped: finished, time-limit, cancelled or memory-bound")
        .def("__repr__", [](const PyImportance& r) {
            return "ImportanceResult(measure=" + r.measure + ", engine=" + r.engine + ", value=" +
                   (r.value ? Repr(py::float_(*r.value)) : std::string("None")) +
                   (r.estimate ? ", estimate=" + Repr(py::float_(*r.estimate)) : std::string()) +
                   ", links=" + std::to_string(r.links.size()) + ", stop=" + r.stop + ")";
        });
    py::class_<PyCurve>(m, "CurveResult", "The measure against the common link reliability p.")
        .def_readonly("measure", &PyCurve::measure, "all, terminals or pairs")
        .def_readonly("points", &PyCurve::points, "[(p, value), ...]; empty when the run stopped early")
        .def_readonly("threshold", &PyCurve::threshold, "the threshold whose reach was asked for, else None")
        .def_readonly("reach", &PyCurve::reach, "reached, only-at-one or unreachable (with a threshold)")
        .def_readonly("reach_p", &PyCurve::reachP, "the smallest p at which the measure attains the threshold")
        .def_readonly("engine", &PyCurve::engine, "the engine that found the values")
        .def_readonly("from_polynomial", &PyCurve::fromPolynomial,
                      "True when every value is the reliability polynomial's, exact and rounded once (all nodes "
                      "or terminals, every link at p, the polynomial forecast and found within two seconds); False: the "
                      "exact sweep in doubles")
        .def_readonly("work", &PyCurve::work, "counters of the work done")
        .def_readonly("time", &PyCurve::time, "the computation's time in seconds")
        .def_readonly("stop", &PyCurve::stop, "why it stopped: finished, time-limit, cancelled or memory-bound")
        .def("__repr__", [](const PyCurve& r) {
            std::string s = "CurveResult(measure=" + r.measure + ", points=" + std::to_string(r.points.size());
            if (r.reach) s += ", reach=" + *r.reach + (r.reachP ? ", reach_p=" + Repr(py::float_(*r.reachP)) : "");
            return s + ", stop=" + r.stop + ")";
        });

    m.def(
        "importance",
        [](py::handle g, const std::string& measure, py::object terminals, const std::string& attr,
           std::optional<double> fallback, const std::string& engine, std::optional<double> timeLimit,
           std::optional<std::uint64_t> seed, double confidence, std::optional<double> relativeError,
           std::optional<std::uint64_t> samples, py::object maxMemory, std::optional<unsigned> threads,
           const std::string& nodeAttr, double nodeDefault) {
            const Network net = ToNetwork(g, attr, fallback, {nodeAttr, nodeDefault});
            Request request = MeasureRequest(net, measure, terminals, timeLimit);
            // The engine, the sampling and the resources are what MeasureRequest leaves open; they
            // must be in place before Importance moves the request away.
            request.engine = EngineOf(engine);
            request.sampling = SettingsOf({seed, confidence, relativeError, samples});
            ApplyResources(request, {maxMemory, threads});
            return Importance(net, std::move(request));
        },
        arg("G"), arg("measure") = "all", py::kw_only(), arg("terminals") = py::none(), arg("attr") = "p",
        arg("default") = py::none(), arg("engine") = "auto", arg("time_limit") = py::none(), arg("seed") = py::none(),
        arg("confidence") = 0.95, arg("relative_error") = py::none(), arg("samples") = py::none(),
        arg("max_memory") = py::none(), arg("threads") = py::none(), arg("node_attr") = "p", arg("node_default") = 1.0,
        (std::string("The importance of every link for the measure (all, terminals, pairs or residual): its "
                     "Birnbaum importance and its improvement potential, exact by the frontier sweep or, for dense "
                     "networks, the subset recursion; estimated from plain draws with engine=\"sample\", or by the "
                     "automatic choice where the exact sweeps do not fit the memory bound or hold the frontier. With "
                     "nodes that may fail, every node's too, in .nodes, from exact values. ") +
         graphDoc + nodeDoc + sampleDoc + resourcesDoc)
            .c_str());
    m.def(
        "curve",
        [](py::handle g, const std::string& measure, py::handle points, std::optional<double> threshold,
           py::object terminals, std::optional<double> timeLimit, py::object maxMemory,
           std::optional<unsigned> threads, std::optional<std::string> attr, const std::string& engine,
           const std::string& nodeAttr, double nodeDefault) {
            // Every point needs the exact value: the sweep or the subset recursion.
            const Engine chosen = EngineOf(engine);
            if (chosen != Engine::Auto && chosen != Engine::Frontier && chosen != Engine::Subset)
                throw py::value_error(
                    "the curve is computed exactly: engine is \"auto\", \"frontier\" or \"subset\"");
            // Without attr every link takes the common p. With it, a link that
            // carries the attribute keeps its value: read with 0 and with 1 for
            // the links without it, those are the links whose values agree.
            // Nodes keep their own reliabilities along the curve.
            const Network net = ToNetwork(g, attr ? *attr : std::string("p"), 1.0, {nodeAttr, nodeDefault});
            if (threshold && !(*threshold >= 0.0 && *threshold <= 1.0))
                throw py::value_error("the threshold is not between 0 and 1");
            Request request = MeasureRequest(net, measure, terminals, timeLimit);
            request.threshold = threshold;
            request.engine = chosen;
            ApplyResources(request, {maxMemory, threads});
            if (attr) {
                // The second reading differs from the first in the value for links without the
                // attribute, 0 in place of 1. A link with 0.7 has 0.7 in both and is marked as
                // keeping its own; one without has 1 against 0 and takes the common p. Node
                // reliabilities play no part in the comparison.
                const Network low = ToNetwork(g, *attr, 0.0);
                for (std::size_t node = 1; node < net.graph.KAO.size(); ++node)
                    for (std::size_t a = net.graph.KAO[node - 1]; a < net.graph.KAO[node]; ++a)
                        if (node < net.graph.FO[a]) request.ownReliability.push_back(net.graph.Rel[a] == low.graph.Rel[a]);
            }
            // k parallel links at p, merged into one, are one link of 1 - (1 - p)^k.
            request.parallel = MergedCounts(net.graph, net.mergedLinks, [](const MergedLink&) { return true; });
            return CurveOf(std::move(request), CurvePs(points));
        },
        arg("G"), arg("measure") = "all", arg("points") = 101, py::kw_only(), arg("threshold") = py::none(),
        arg("terminals") = py::none(), arg("time_limit") = py::none(), arg("max_memory") = py::none(),
        arg("threads") = py::none(), arg("attr") = py::none(), arg("engine") = "auto", arg("node_attr") = "p",
        arg("node_default") = 1.0,
        (std::string("The measure (all, terminals, pairs or residual) when the links of G have the common "
                     "reliability p, "
                     "at `points` values of p evenly spaced from 0 to 1 (or at the values of p given as a list), "
                     "by the exact sweep, or for dense networks the subset recursion, one p at a time. With a threshold, "
                     "also the reach: the smallest p at which the measure "
                     "attains it. G is a networkx Graph or MultiGraph, or an iterable of (u, v) or (u, v, p). "
                     "Without attr every link takes p; with attr, a link that carries that attribute keeps its "
                     "value, as links with a value of their own do on the command line, and the others take p. "
                     "k parallel links that take p count as k links of reliability p. Nodes keep their own "
                     "reliabilities, from the node attribute `node_attr` (`node_default` for nodes without it).") +
         resourcesDoc)
            .c_str());
    m.def(
        "polynomial",
        [](py::handle g, const std::string& measure, py::object terminals, const std::string& form,
           std::optional<double> timeLimit, py::object maxMemory, std::optional<unsigned> threads) {
            if (form != "links" && form != "powers" && form != "count")
                throw py::value_error("form is \"links\", \"powers\" or \"count\"");
            // The reliabilities do not matter: links without one are welcome.
            const Network net = ToNetwork(g, "p", 0.5);
            if (net.parallelMerged != 0)
                throw py::value_error("the polynomial counts sets of links, and G has parallel links, which "
                                      "would merge into one: give a simple graph");
            Request request = MeasureRequest(net, measure, terminals, timeLimit);
            ApplyResources(request, {maxMemory, threads});
            PolynomialAnswer a;
            {
                // Called directly and not through Run: the GIL is released for the whole
                // computation and taken back at the closing brace, also when an exception passes
                // through, before the first Python object is made below.
                py::gil_scoped_release release;
                a = ComputePolynomial(request, form == "count");
            }
            // There is no partial result to give: a run that stopped early becomes a RuntimeError
            // with the engine layer's message.
            if (a.stop != StopReason::Finished) throw std::runtime_error(a.message);
            // The numbers come as decimal text, because they can outgrow 64 bits; Python's int
            // reads them at any usual size without loss.
            const auto integer = [](const std::string& text) { return py::int_(py::str(text)); };
            // Wrapped in py::object because both returns of the lambda must have the same type, an
            // integer here and a list below.
            if (form == "count") return py::object(integer(a.count));
            py::list out;
            // For a triangle and all nodes, no set of fewer than two links connects it, 3 sets of
            // two do, and so does the set of all three: "links" gives 0, 0, 3, 1 and "count" gives
            // 4. Multiplied out, 3p^2(1 - p) + p^3 = 3p^2 - 2p^3, so coefficients of "powers" can
            // be negative.
            for (const std::string& c : form == "powers" ? a.powers : a.coefficients) out.append(integer(c));
            return py::object(out);
        },
        arg("G"), arg("measure") = "all", py::kw_only(), arg("terminals") = py::none(), arg("form") = "links",
        arg("time_limit") = py::none(), arg("max_memory") = py::none(), arg("threads") = py::none(),
        (std::string("The reliability polynomial of G for the measure (all or terminals), exactly, whatever the "
                     "links' reliabilities: with form=\"links\" the list N_0 .. N_m of Python integers, N_i the "
                     "sets of i links that join what the measure asks, so that R(p) = sum N_i p^i (1 - p)^(m - i); "
                     "with form=\"powers\" the c_k of R(p) = sum c_k p^k; with form=\"count\" the sum of the "
                     "N_i alone (for all nodes: the connected spanning subgraphs), which takes far less work. "
                     "G is a networkx Graph or an iterable of (u, v) or (u, v, p), without parallel links. "
                     "A run stopped by the time limit or the memory bound raises RuntimeError.") +
         resourcesDoc)
            .c_str());
}
