/*
 * Checks that four-line network files, GraphML, GML and edge lists are all read into the same kind
 * of result: a graph, node labels, counts of what was merged or dropped, and notices. Small
 * writers turn one five-node network into three of the formats, and the readers are then compared
 * through sorted edge lists, because their arcs may come in different orders. Most texts pass
 * through Import, which leaves unnamed options at their defaults, while real topologies are read
 * from the test data folder. Bad input must end in an Error, or in a ConversionError where a
 * reliability value is at fault. The last test damages good files at random and accepts either a
 * consistent network or an Error.
 */
#include "io/NetworkImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "model/GraphWork.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

using test::Edge;

// An empty name gives the data folder itself with a slash at its end, which one test uses to try
// opening a folder as a file.
std::string DataFile(const char* name) { return std::string(ATTAINEX_TEST_DATA) + "/" + name; }

// Binary mode keeps carriage returns as they stand in the file. A file that can't be opened gives
// an empty string rather than an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Edges each once, smaller end first, sorted: the arc order of two readers may differ.
std::vector<std::tuple<int, int, double>> SortedEdges(const Graph& g) {
    // Comparing tuples compares the reliabilities exactly, so two readers agree here only if they
    // turn the same decimal text into the same double.
    std::vector<std::tuple<int, int, double>> out;
    for (const Edge& e : test::EdgesOf(g)) out.emplace_back(e.u, e.v, e.p);
    std::sort(out.begin(), out.end());
    return out;
}

ImportedNetwork Import(std::string_view text, NetworkFormat format = NetworkFormat::Auto,
                       const std::string& relAttr = "", std::string_view fileName = "") {
    ImportOptions options;
    options.format = format;
    options.relAttr = relAttr;
    return ImportNetworkText(text, "test", fileName, options);
}

//  2 - 4 - 3      the window's default network, one reliability per link
//     / \         (the four-line file can hold none of them)
//    1 - 5
const std::vector<Edge> DefaultLinks = {{1, 4, 0.9}, {1, 5, 0.8}, {2, 4, 0.7}, {3, 4, 0.6}, {4, 5, 0.5}};

// Node i gets the id "ni" and the label "city i", so a test can tell whether a label or an id was
// taken. The reliability sits under the key id k0 but is called p, so a caller asks for it by
// attr.name, not by key id.
std::string AsGraphML(const std::vector<Edge>& links, int nodes) {
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="k0" for="edge" attr.name="p" attr.type="double"/>
  <key id="k1" for="node" attr.name="label" attr.type="string"/>
  <graph edgedefault="undirected">
)";
    for (int i = 1; i <= nodes; ++i)
        s += "    <node id=\"n" + std::to_string(i) + "\"><data key=\"k1\">city " + std::to_string(i) +
             "</data></node>\n";
    // The links are written in the order given, and their ends refer to node ids, so nodes must
    // cover every end: a link to node 6 with nodes = 5 would name an undeclared node.
    for (const Edge& e : links) {
        std::ostringstream p;
        p << e.p;
        s += "    <edge source=\"n" + std::to_string(e.u) + "\" target=\"n" + std::to_string(e.v) +
             "\"><data key=\"k0\">" + p.str() + "</data></edge>\n";
    }
    return s + "  </graph>\n</graphml>\n";
}

// Ids are ten times the node number, so node 4 is id 40. A reader that took ids for positions
// would fail on this text, since links must be matched to nodes through the declared ids.
std::string AsGML(const std::vector<Edge>& links, int nodes) {
    std::string s = "graph [\n  directed 0\n";
    for (int i = 1; i <= nodes; ++i)
        s += "  node [ id " + std::to_string(10 * i) + " label \"city " + std::to_string(i) + "\" ]\n";
    for (const Edge& e : links) {
        std::ostringstream p;
        p << e.p;
        s += "  edge [ source " + std::to_string(10 * e.u) + " target " + std::to_string(10 * e.v) + " p " + p.str() +
             " ]\n";
    }
    return s + "]\n";
}

// The heading starts with # and must be skipped as a comment; read as a link, its third word would
// be no number. Nodes without links can't be written in this form.
std::string AsEdgeList(const std::vector<Edge>& links) {
    std::string s = "# u v p\n";
    for (const Edge& e : links) {
        std::ostringstream p;
        p << e.p;
        s += std::to_string(e.u) + " " + std::to_string(e.v) + " " + p.str() + "\n";
    }
    return s;
}

TEST(NetworkImport, EveryFormatGivesTheNetworkOfTheFourLineFile) {
    // Five nodes, five links, then offsets and neighbours. Node 1 owns entries 0 to 1 of the last
    // line (4, 5), node 2 owns entry 2 (4), and node 4 owns entries 4 to 7 (1, 2, 3, 5). Every
    // link stands there twice, once from each end, which makes ten entries.
    const std::string net = "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
    const ImportedNetwork fromNet = Import(net);
    ASSERT_EQ(fromNet.format, NetworkFormat::Net);
    EXPECT_EQ(fromNet.graph, test::DefaultNetwork(0.9));  // the file's own reader, unchanged
    EXPECT_EQ(fromNet.labels, (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    const Graph perLink = test::MakeGraph(5, DefaultLinks);
    struct Case {
        std::string text;
        NetworkFormat format;
        const char* relAttr;
    };
    // The edge lists vary the separators. Between blanks or tabs a comma is a decimal mark, so "1
    // 4 0,9" means 0.9, while in "1,4,0.9" commas part the fields. Blank lines, a trailing
    // comment, mixed line ends and a last line without an end must change nothing.
    const Case cases[] = {
        {AsGraphML(DefaultLinks, 5), NetworkFormat::GraphML, "p"},
        {AsGML(DefaultLinks, 5), NetworkFormat::GML, "p"},
        {AsEdgeList(DefaultLinks), NetworkFormat::Edges, "p"},
        {"1,4,0.9\n1,5,0.8\n2,4,0.7\n3,4,0.6\n4,5,0.5\n", NetworkFormat::Edges, ""},
        {"1 4 0,9\n1\t5 0,8\n2 4 0,7 # comment\n3  4 0,6\r\n4 5 0,5", NetworkFormat::Edges, ""},
        {"1, 4, 0.9\n1, 5, 0.8\n\n2, 4, 0.7\n3, 4, 0.6\n4, 5, 0.5\n", NetworkFormat::Edges, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without the attribute every link takes the uniform value (an edge list's
        // third column excepted) ...
        const ImportedNetwork uniform = Import(c.text, c.format);
        EXPECT_EQ(uniform.format, c.format);
        // Edge lists are left out because their third column has already replaced the uniform 0.9,
        // so their links differ from those of the four-line file.
        if (c.format != NetworkFormat::Edges) {
            EXPECT_EQ(SortedEdges(uniform.graph), SortedEdges(fromNet.graph));
        }
        // ... with it, each its own, auto-detected and named the same.
        const ImportedNetwork own = Import(c.text, NetworkFormat::Auto, c.relAttr);
        EXPECT_EQ(own.format, c.format);
        EXPECT_TRUE(CheckGraph(own.graph));
        EXPECT_EQ(SortedEdges(own.graph), SortedEdges(perLink));
        EXPECT_EQ(own.linksRead, 5u);
        EXPECT_TRUE(own.notices.empty());
        // An edge list's third column is read with the attribute or without.
        EXPECT_TRUE(own.relRead);
        EXPECT_EQ(uniform.relRead, c.format == NetworkFormat::Edges);
        // The attribute may be optional (GraphML, GML): present, it is read.
        if (c.format != NetworkFormat::Edges) {
            ImportOptions optional;
            optional.relAttr = c.relAttr;
            optional.relOptional = true;
            const ImportedNetwork read = ImportNetworkText(c.text, "test", "", optional);
            EXPECT_TRUE(read.relRead);
            EXPECT_EQ(SortedEdges(read.graph), SortedEdges(perLink));
        }
    }
    // Absent, an optional attribute leaves every link the uniform value; a
    // required one is an error.
    ImportOptions optional;
    // The key in the text is called p, so this name matches nothing. The same text and name are
    // used again below without relOptional, which turns the silent fallback into an error.
    optional.relAttr = "reliability";
    optional.relOptional = true;
    const ImportedNetwork absent = ImportNetworkText(AsGraphML(DefaultLinks, 5), "test", "", optional);
    EXPECT_FALSE(absent.relRead);
    EXPECT_EQ(SortedEdges(absent.graph), SortedEdges(fromNet.graph));
    EXPECT_THROW(Import(AsGraphML(DefaultLinks, 5), NetworkFormat::Auto, "reliability"), Error);
}

TEST(NetworkImport, LabelsAreKept) {
    // Index 3 is node 4, because labels count from zero and nodes from one.
    EXPECT_EQ(Import(AsGraphML(DefaultLinks, 5)).labels[3], "city 4");
    EXPECT_EQ(Import(AsGML(DefaultLinks, 5)).labels[3], "city 4");
    // Without labels: the id.
    EXPECT_EQ(Import("graph [ node [ id 7 ] node [ id 9 ] edge [ source 7 target 9 ] ]").labels,
              (std::vector<std::string>{"7", "9"}));
    EXPECT_EQ(Import(R"(<graphml><graph edgedefault="undirected"><node id="a"/><node id="b"/>)"
                     R"(<edge source="a" target="b"/></graph></graphml>)")
                  .labels,
              (std::vector<std::string>{"a", "b"}));
    // Edge lists: names in the order met, whole numbers in numeric order.
    struct Case {
        const char* text;
        std::vector<std::string> labels;
        const char* edges;  // first ends | second ends
    };
    // Numeric order holds only if all names are whole numbers. In "10 2, 2 -1" the names sort to
    // -1, 2, 10, so the links become 3-2 and 2-1, printed as "1,2|2,3". In "a 7, 7 b" the one name
    // a is enough to keep the order met, with 7 second.
    const Case cases[] = {
        {"paris berlin\nberlin rome\n", {"paris", "berlin", "rome"}, "1,2|2,3"},
        {"10 2\n2 -1\n", {"-1", "2", "10"}, "1,2|2,3"},
        {"0 1\n1 2\n2 0\n", {"0", "1", "2"}, "1,1,2|2,3,3"},
        {"1 4\n1 5\n2 4\n3 4\n4 5\n", {"1", "2", "3", "4", "5"}, "1,1,2,3,4|4,5,4,4,5"},
        {"a 7\n7 b\n", {"a", "7", "b"}, "1,2|2,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ImportedNetwork r = Import(c.text);
        EXPECT_EQ(r.labels, c.labels);
        const NetworkTexts t = GraphToEdgeList(r.graph);
        EXPECT_EQ(t.first + "|" + t.second, c.edges);
    }
}

TEST(NetworkImport, ParallelLinksAreMergedAndLoopsDropped) {
    // Nodes 1 and 2 are joined three times, in both directions, and two lines are loops. Of six
    // links read, two vanish by merging and two as loops, which leaves two.
    const ImportedNetwork r = Import("1 2 0.5\n2 1 0.5\n2 3 0.9\n2 2 0.3\n1 2 0.2\n3 3\n");
    EXPECT_EQ(r.linksRead, 6u);
    EXPECT_EQ(r.parallelMerged, 2u);
    EXPECT_EQ(r.loopsDropped, 2u);
    ASSERT_EQ(NodeCount(r.graph), 3u);
    EXPECT_TRUE(CheckGraph(r.graph));
    const auto edges = SortedEdges(r.graph);
    ASSERT_EQ(edges.size(), 2u);
    // The merged link fails only if all three fail: 0.5 * 0.5 * 0.8 = 0.2, so it works with
    // probability 0.8.
    EXPECT_DOUBLE_EQ(std::get<2>(edges[0]), 1 - 0.5 * 0.5 * 0.8);
    EXPECT_EQ(std::get<2>(edges[1]), 0.9);  // a lone link keeps its value exactly
    EXPECT_EQ(r.notices.size(), 2u);

    // p = 1 - q1 q2 q3: links of 0.999999 leave a failure of 1e-18, not a rounded 0.
    const ImportedNetwork sure = Import("a b 0.999999\na b 0.999999\nb a 0.999999\n");
    // Doubles just below 1 lie about 1e-16 apart, so 1 - 1e-18 rounds to exactly 1.
    EXPECT_EQ(std::get<2>(SortedEdges(sure.graph)[0]), 1.0);
    const ImportedNetwork weak = Import("a b 1e-9\na b 1e-9\n");
    // The tolerance is far below the rounding error of about 1e-16 that comes from forming 1 -
    // 1e-9 and subtracting the product from 1 again. Tiny reliabilities must therefore be merged
    // without that detour, for instance as p1 + p2 - p1 p2.
    EXPECT_NEAR(std::get<2>(SortedEdges(weak.graph)[0]), 2e-9 - 1e-18, 1e-24);
    const ImportedNetwork never = Import("a b 0\na b 0\na b 1\n");
    // Both ends of the range are allowed values. One link that can't fail makes the product of
    // failures 0, whatever the other links hold.
    EXPECT_EQ(std::get<2>(SortedEdges(never.graph)[0]), 1.0);

    // The merge is exact for the measures: the two-terminal reliability of a
    // pair of parallel links equals the merged link's value.
    const ImportedNetwork heanet = ImportNetwork(DataFile("Heanet.graphml"), {});
    // Thirteen links less two merged leave eleven, stored from both ends as 22 arcs.
    EXPECT_EQ(heanet.linksRead, 13u);
    EXPECT_EQ(heanet.parallelMerged, 2u);
    EXPECT_EQ(heanet.graph.FO.size(), 22u);
    EXPECT_TRUE(CheckGraph(heanet.graph));
    // The values are compared with ==, so a merge must round to the same double as 1 - 0.1 * 0.1.
    // A triple link would give 0.999 and fail, so the two merges must be two separate pairs.
    for (const Edge& e : test::EdgesOf(heanet.graph)) EXPECT_TRUE(e.p == 0.9 || e.p == 1 - 0.1 * 0.1) << e.p;
}

TEST(NetworkImport, RealTopologiesReadTheSameFromGraphMLAndGML) {
    const ImportedNetwork xml = ImportNetwork(DataFile("Abilene.graphml"), {});
    const ImportedNetwork gml = ImportNetwork(DataFile("Abilene.gml"), {});
    EXPECT_EQ(xml.format, NetworkFormat::GraphML);
    EXPECT_EQ(gml.format, NetworkFormat::GML);
    EXPECT_EQ(NodeCount(xml.graph), 11u);
    EXPECT_EQ(xml.graph.FO.size(), 28u);
    // This compares the whole records, not sorted edges: the two readers must number the nodes and
    // order the arcs alike for these files.
    EXPECT_EQ(xml.graph, gml.graph);
    EXPECT_EQ(xml.labels, gml.labels);
    EXPECT_EQ(xml.labels.front(), "New York");
    EXPECT_EQ(xml.labels.back(), "Indianapolis");
    EXPECT_TRUE(CheckGraph(xml.graph));
    // A disconnected network would give 0 here, so this also shows that the links join all eleven
    // nodes.
    EXPECT_GT(test::BruteAllTerminal(xml.graph), 0.5);
}

TEST(NetworkImport, ADisconnectedNetworkStaysUnlessTheLargestComponentIsAsked) {
    ImportOptions options;
    const ImportedNetwork whole = ImportNetwork(DataFile("Nsfcnet.gml"), options);
    EXPECT_EQ(NodeCount(whole.graph), 10u);
    EXPECT_EQ(whole.nodesDropped, 0u);
    // No set of working links can join two components, so the value is exactly 0 and needs no
    // tolerance.
    EXPECT_EQ(test::BruteAllTerminal(whole.graph), 0.0);
    EXPECT_EQ(whole.notices.size(), 1u);  // says it has two components

    options.largestComponent = true;
    const ImportedNetwork largest = ImportNetwork(DataFile("Nsfcnet.gml"), options);
    // Nodes kept and nodes dropped must add up to the ten in the file, and a largest component of
    // more than five of them can't be tied with another.
    EXPECT_EQ(NodeCount(largest.graph) + largest.nodesDropped, 10u);
    EXPECT_GT(NodeCount(largest.graph), 5u);
    EXPECT_TRUE(CheckGraph(largest.graph));
    EXPECT_GT(test::BruteAllTerminal(largest.graph), 0.0);
    for (const std::string& label : largest.labels)
        EXPECT_NE(std::find(whole.labels.begin(), whole.labels.end(), label), whole.labels.end());

    // Ties go to the component of the first node; node order is kept.
    const ImportedNetwork tie = Import("x y\nz w\n", NetworkFormat::Edges, "", "");
    EXPECT_EQ(NodeCount(tie.graph), 4u);
    // The components are {x, y}, {z, w, v} and {a, b}: size wins over coming first. The options
    // are filled by position as format, relAttr, rel, largestComponent, so a field added before
    // the last of these would shift the values here and in the next call.
    const ImportedNetwork first = ImportNetworkText("x y\nz w\nw v\na b\n", "test", "",
                                                    {NetworkFormat::Edges, "", 0.9, true});
    EXPECT_EQ(first.labels, (std::vector<std::string>{"z", "w", "v"}));
    // Here the third and fourth lines hold first and second ends, giving links 1-2 and 3-4. The
    // components are equal in size, so that of node 1 stays.
    const ImportedNetwork net = ImportNetworkText("4\r\n2\r\n1,3\r\n2,4\r\n", "test", "",
                                                  {NetworkFormat::Auto, "", 0.9, true});
    EXPECT_EQ(net.labels, (std::vector<std::string>{"1", "2"}));
}

TEST(NetworkImport, ReliabilityAttributes) {
    const std::string graphmlStrings = R"(<graphml>
  <key id="r" for="edge" attr.name="rel" attr.type="string"/>
  <key id="w" for="edge" attr.name="weight" attr.type="boolean"/>
  <graph edgedefault="undirected"><node id="a"/><node id="b"/><node id="c"/>
  <edge source="a" target="b"><data key="r">0,95</data></edge>
  <edge source="b" target="c"><data key="r">0.5</data><data key="w">true</data></edge>
</graph></graphml>)";
    // The attribute is declared as a string, and one value has a decimal comma. What counts is
    // that the text reads as a number, not the declared type.
    const ImportedNetwork r = Import(graphmlStrings, NetworkFormat::GraphML, "rel");
    EXPECT_EQ(SortedEdges(r.graph), (std::vector<std::tuple<int, int, double>>{{1, 2, 0.95}, {2, 3, 0.5}}));

    struct Bad {
        std::string text;
        const char* relAttr;
        bool conversion;  // ConversionError (a value) rather than Error (the file)
        const char* why;
    };
    // The text holds three nodes and leaves the graph bracket open; each case adds its own links
    // and the closing bracket. Node 3 has no label on purpose, so messages must name it by its id.
    const std::string twoLinks = "graph [ node [ id 1 label \"A\" ] node [ id 2 label \"B\" ] node [ id 3 ]\n";
    // A missing attribute name is an error of the file, but a name present on some links and
    // absent on another counts as a bad value. The last case shows that a four-line file refuses
    // any attribute request, which the random test below has to take into account.
    const Bad cases[] = {
        {AsGML(DefaultLinks, 5), "rel", false, "no such attribute"},
        {twoLinks + "edge [ source 1 target 2 p 0.5 ] edge [ source 2 target 3 p 1.5 ] ]", "p", true,
         "out of range"},
        {twoLinks + "edge [ source 1 target 2 p -0.1 ] ]", "p", true, "negative"},
        {twoLinks + "edge [ source 1 target 2 p \"high\" ] ]", "p", true, "not a number"},
        {twoLinks + "edge [ source 1 target 2 p 0.5 ] edge [ source 2 target 3 ] ]", "p", true,
         "missing on one link"},
        {graphmlStrings, "weight", true, "boolean"},
        {"1 2 0.5\n2 3\n", "p", true, "edge list line without its reliability"},
        {"1 2 1.01\n", "", true, "edge list value out of range"},
        {"1 2 x\n", "", true, "edge list value not a number"},
        {"5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", "p", false, "a network file has no attributes"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.why);
        // ConversionError is a kind of Error, so its handler has to come first; in the other order
        // both kinds would land in the general handler and the flag could not be checked.
        try {
            Import(c.text, NetworkFormat::Auto, c.relAttr);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_TRUE(c.conversion) << e.what();
        } catch (const Error& e) {
            EXPECT_FALSE(c.conversion) << e.what();
        }
    }
    // The message names the link.
    try {
        Import(twoLinks + "edge [ source 1 target 2 p 0.5 ] edge [ source 2 target 3 p 2 ] ]", NetworkFormat::GML,
               "p");
    } catch (const ConversionError& e) {
        // Links are counted from 1 in file order, and each end is shown by its label, or by its id
        // where it has none: B for node 2, 3 for node 3.
        EXPECT_NE(std::string(e.what()).find("link 2 (B - 3)"), std::string::npos) << e.what();
    }
    ImportOptions badUniform;
    // The one link has no reliability of its own, so it depends on the uniform value, which must
    // obey the same range as values read from a file.
    badUniform.rel = 1.5;
    EXPECT_THROW(ImportNetworkText("1 2\n", "test", "", badUniform), ConversionError);
}

TEST(NetworkImport, BadFilesAreErrorsThatSayWhere) {
    struct Bad {
        std::string text;
        NetworkFormat format;
        const char* where;  // a piece the message must hold
    };
    const Bad cases[] = {
        {"<graphml><graph><node id=\"a\"></graph>", NetworkFormat::Auto, "GraphML"},
        {"<graphml><graph edgedefault=\"undirected\"><node id=\"a\"/><edge target=\"a\"/></graph></graphml>",
         NetworkFormat::Auto, "GraphML"},
        {"graph [ node [ id 1 ] edge [ source 1 target 2 ] ]", NetworkFormat::Auto, "GML"},
        {"graph [ node [ id 1 ", NetworkFormat::Auto, "GML"},
        {"graph [ node [ id 1 ] node [ id 1 ] ]", NetworkFormat::GML, "GML"},
        {"", NetworkFormat::GraphML, "empty"},
        {"", NetworkFormat::GML, "empty"},
        {"1 2\n3\n", NetworkFormat::Auto, "line 2"},
        {"1 2\n\n# note\n1,2,0,9\n", NetworkFormat::Auto, "line 4"},
        {"1 2 0.5 7\n", NetworkFormat::Edges, "line 1"},
        {"1 2 0.5\n2 3 0.x5\n", NetworkFormat::Edges, "test, line 2: the reliability"},
        {"1 2 0.5\n2 3 0.5\n3 4 1.5\n", NetworkFormat::Edges, "the link on line 3"},
        {"1 2\n", NetworkFormat::Net, "line 1"},
        {"5\r\n5\r\n0,2\r\n4,5\r\n", NetworkFormat::Net, "fit neither"},
        {"1 2\n", NetworkFormat::GraphML, "GraphML"},
        {"1 2\n", NetworkFormat::GML, "GML"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Import(c.text, c.format);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ImportNetwork(DataFile("no-such-file.graphml"), {}), FileError);
    EXPECT_THROW(ImportNetwork(DataFile(""), {}), FileError);  // a folder
}

TEST(NetworkImport, NetworksPastTheLimitsAreRefusedNeverCut) {
    std::string path;
    // A path over 32768 nodes has 32767 links and 65534 arcs. One more link would make 65536 arcs,
    // which is past what the graph record takes.
    for (int i = 1; i <= 32767; ++i) path += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    EXPECT_EQ(Import(path).graph.FO.size(), 65534u);
    EXPECT_THROW(Import(path + "32768 32769\n"), Error);
    // Parallel links do not count: they merge first.
    EXPECT_EQ(Import(path + "2 1\n").graph.FO.size(), 65534u);

    // Without links the arc limit plays no part, so these two calls pin the node limit alone:
    // 65535 is accepted and 65536 is not.
    EXPECT_EQ(BuildSimpleNetwork(65535, {}, false, "test").original.size(), 65535u);
    EXPECT_THROW(BuildSimpleNetwork(65536, {}, false, "test"), Error);
    // A large file whose largest component fits is fine.
    const SimpleNetwork one = BuildSimpleNetwork(70000, {{5, 69999, 0.5}}, true, "test");
    // The limit applies after the choice of component: 69998 lone nodes go and two stay. The list
    // original maps the new numbers back to the caller's, so new node 1 was 5 and new node 2 was
    // 69999.
    EXPECT_EQ(one.original, (std::vector<std::size_t>{5, 69999}));
    EXPECT_EQ(one.nodesDropped, 69998u);
}

// With a link list asked for, a network past the records comes whole as one,
// numbered as the records number it; a network that fits stays a record.
TEST(NetworkImport, NetworksPastTheRecordsComeAsALinkList) {
    ImportOptions options;
    options.beyondRecords = true;
    std::string path;
    for (int i = 1; i <= 32767; ++i) path += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    // Allowing a link list doesn't force one: this path is the largest that fits, and it still
    // comes back in graph, with large unset.
    const ImportedNetwork fits = ImportNetworkText(path, "test", "", options);
    EXPECT_FALSE(fits.large);
    EXPECT_EQ(fits.graph.FO.size(), 65534u);
    // Names far apart, out of order, and a parallel link that merges.
    const ImportedNetwork past =
        ImportNetworkText(path + "32768 32769 0.5\n70000 1 0.25\n1 70000 0.5\n", "test", "", options);
    ASSERT_TRUE(past.large);
    // The result is in one place or the other. A caller that asks for beyondRecords must look at
    // large before using graph, which is empty here.
    EXPECT_TRUE(past.graph.KAO.empty());
    // The names are 1 to 32769 and 70000, so 32770 nodes. The 32767 path links, the one to 32769
    // and the merged one to 70000 make 32769 links.
    EXPECT_EQ(past.large->nodeCount, 32770u);
    EXPECT_EQ(past.large->links.size(), 32769u);
    // Ends in the link list count from zero: names 32768 and 32769 become 32767 and 32768.
    EXPECT_EQ(past.large->links[32767], (Link{32767, 32768, 0.5}));
    EXPECT_EQ(past.large->links[32768].u, 0u);
    // Name 70000 is the last in numeric order and so gets index 32769, whatever the gap before it.
    // The smaller end comes first although the file wrote 70000 first.
    EXPECT_EQ(past.large->links[32768].v, 32769u);
    EXPECT_NEAR(past.large->links[32768].p, 1 - 0.75 * 0.5, 1e-15);
    EXPECT_EQ(past.labels.back(), "70000");
    EXPECT_EQ(past.parallelMerged, 1u);
}

TEST(NetworkImport, FormatIsChosenByContentThenExtension) {
    struct Case {
        const char* text;
        const char* fileName;
        NetworkFormat format;
    };
    // Content that identifies a format beats the extension, as with GML text in a.graphml. Plain
    // number lines such as "1 2" don't decide, so there the extension does, in upper or lower
    // case. The word graph must stand whole: "graph[" opens GML, but "graphite" is a node name. A
    // byte order mark, blanks and comments in front are passed over.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><graphml/>", "a.txt", NetworkFormat::GraphML},
        {"\xEF\xBB\xBF  <graphml/>", "", NetworkFormat::GraphML},
        {"graph [\n]", "a.graphml", NetworkFormat::GML},
        {"# made by hand\nCreator \"x\"\ngraph [ ]", "", NetworkFormat::GML},
        {"graph[ ]", "", NetworkFormat::GML},
        {"1 2\n", "net.gml", NetworkFormat::GML},
        {"1 2\n", "net.GraphML", NetworkFormat::GraphML},
        {"1 2\n", "net.txt", NetworkFormat::Edges},
        {"5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", "net.txt", NetworkFormat::Net},
        {"5\n5\n1,1,2,3,4\n4,5,4,4,5\n", "", NetworkFormat::Net},
        {"5\n5\n1,1\n4,5,6\n", "", NetworkFormat::Net},  // counts that fit no form: the file's own error
        {"5 6\n5\n", "", NetworkFormat::Edges},
        // A first line of one word opens no edge list: a damaged network file.
        {"x\r\n5\r\n1,1\r\n2,3\r\n", "", NetworkFormat::Net},
        {"1\n1 2\n", "", NetworkFormat::Net},
        {"\xEF\xBB\xBF\n  7 # nodes\n1 2\n", "", NetworkFormat::Net},
        // Comment lines and lines of separators only are no line of the list.
        {"#net\n1 2\n", "", NetworkFormat::Edges},
        {",,\n1,2\n", "", NetworkFormat::Edges},
        {"graphite 1\n", "", NetworkFormat::Edges},
        {"", "", NetworkFormat::Net},
        {" \n# nothing\n", "", NetworkFormat::Net},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DetectFormat(c.text, c.fileName), c.format);
    }
    // Each format's name must lead back to the same format, so a new format needs both directions.
    // An unknown name gives an empty optional, not an exception.
    for (NetworkFormat f : {NetworkFormat::Auto, NetworkFormat::Net, NetworkFormat::GraphML, NetworkFormat::GML,
                            NetworkFormat::Edges})
        EXPECT_EQ(NetworkFormatNamed(NameOf(f)), f);
    EXPECT_EQ(NetworkFormatNamed("xml"), std::nullopt);
}

// Damaged copies of real files: every reader must give an error or a simple
// network, never crash or read out of range (the sanitizer build runs this too).
TEST(NetworkImport, RandomDamageIsAnErrorOrANetworkNeverACrash) {
    // The fourth text gains lines with names, a decimal comma, an exponent and a loop, so damage
    // also reaches those paths. The position of the last text matters: the choice of relAttr below
    // refers to it as seeds[4].
    const std::string seeds[] = {
        Slurp(DataFile("Abilene.gml")),
        Slurp(DataFile("Heanet.graphml")),
        AsGraphML(DefaultLinks, 5),
        AsEdgeList(DefaultLinks) + "a b 0,5\nb,c,1e-3\nc c\n",
        "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n",
    };
    // These characters make up the syntax and keywords of the formats, so a random one is more
    // likely to alter structure than to spoil a label.
    const std::string alphabet = "<>/\"=[] \n#,.-0123456789eidgraphnodesourcetarget";
    // The seed is fixed and the draws use plain remainders, not library distributions, whose
    // results may differ between implementations. A failing trial therefore comes back on every
    // run.
    std::mt19937 rng(20261216);
    int parsed = 0, trials = 0;
    for (const std::string& seed : seeds) {
        for (int trial = 0; trial < 300; ++trial, ++trials) {
            std::string text = seed;
            const int damages = 1 + static_cast<int>(rng() % 4);
            // The loop stops once the text is empty, because a remainder by a size of zero is
            // undefined.
            for (int d = 0; d < damages && !text.empty(); ++d) {
                const std::size_t at = rng() % text.size();
                // One character is replaced, up to 16 are erased, one is inserted, or the text is
                // cut off at that point. Since at lies inside the text, erase simply stops at the
                // end when fewer characters are left.
                switch (rng() % 4) {
                    case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                    case 1: text.erase(at, 1 + rng() % 16); break;
                    case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                    default: text.resize(at); break;
                }
            }
            SCOPED_TRACE(text);
            ImportOptions options;
            // A four-line file with an attribute asked for is always an error, so requesting p
            // there would waste half its trials. The draw comes first in the condition, so the
            // random sequence advances equally for every seed.
            options.relAttr = rng() % 2 && &seed != &seeds[4] ? "p" : "";
            options.largestComponent = rng() % 2;
            try {
                // Only Error is caught below. Any other exception, such as std::out_of_range from
                // a string access, leaves the test body and fails it.
                const ImportedNetwork r = ImportNetworkText(text, "damaged", "", options);
                ++parsed;
                EXPECT_EQ(r.labels.size(), NodeCount(r.graph));
                if (r.format != NetworkFormat::Net && !r.graph.FO.empty()) {
                    EXPECT_TRUE(CheckGraph(r.graph));
                }
            } catch (const Error&) {
            }
        }
    }
    // There are 5 * 300 = 1500 trials, so more than 75 must give a network. Without this check the
    // test would pass even if every damaged text were refused at once.
    EXPECT_GT(parsed, trials / 20);  // the damage leaves enough files readable to reach the builder
}

}  // namespace
}  // namespace attainex
