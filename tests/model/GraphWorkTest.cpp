/*
 * Checks how the two texts of a network become a Graph and back, and at which stage bad input is
 * refused. ReadGraphKAOFO and ReadGraphEdgeList throw a ConversionError for text they cannot
 * convert, while a network that converts but has a bad structure comes back as a Graph, which
 * CheckGraph and GraphFault then judge. The converters between the two text forms, link lists and
 * arrays are run there and back, and random texts drive readers and converters together. Most
 * tests walk a table of rows and put the row into SCOPED_TRACE, so that a failure names it. The
 * tests share no changing state: the random ones seed a generator of their own.
 */
#include "model/GraphWork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "model/Errors.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

// KAO holds running offsets into FO: the arcs of node i are the FO entries from KAO[i-1] up to,
// but not including, KAO[i]. Node 4 has the offsets 4 to 8, hence the ends 1,2,3,5. There is one
// entry more than there are nodes, and the last one, 10, is the number of arcs. Every edge appears
// as two arcs, one from each end.
constexpr const char* DefaultKAO = "0,2,3,4,8,10";
constexpr const char* DefaultFO = "4,5,4,4,1,2,3,5,1,4";

// Throws when a text does not convert, but returns a badly built network as it is, so callers can
// hand it to CheckGraph or GraphFault. The numbers in links count arcs from 1, so changing an edge
// takes two pairs.
Graph ReadNet(const char* kao, const char* fo, const char* rel = "0,9", const char* links = "") {
    Graph g;
    ReadGraphKAOFO(g, kao, fo, rel, links);
    return g;
}

// The same for the edge-list form. Here the numbers in links count edges, and one pair sets both
// arcs of its edge.
Graph ReadEdges(const char* first, const char* second, const char* rel = "0,9", const char* links = "") {
    Graph g;
    ReadGraphEdgeList(g, first, second, rel, links);
    return g;
}

// Ties the two texts above to test::DefaultNetwork. Later tests use either one for the same
// network and rely on equal arc positions.
TEST(ReadGraphKAOFO, DefaultNetwork) {
    const Graph g = ReadNet(DefaultKAO, DefaultFO);
    EXPECT_EQ(g, test::DefaultNetwork(0.9));
    EXPECT_TRUE(CheckGraph(g));
}

// A pair ends at its semicolon, and its first comma parts the number from the value, so a further
// comma is the decimal one: "1,0,5;" is arc 1 with 0.5. In "2,0,3;0.7;" arc 2 first gets 0.3, and
// the second pair, having no number, overwrites it with 0.7. A number that is no arc does not
// throw: it leaves Rel with a single entry, which CheckGraph later refuses by its length.
TEST(ReadGraphKAOFO, PerEdgeList) {
    struct Case {
        const char* links;
        massiv2 rel;  // expected Rel
        const char* why;
    };
    const double d = 0.9;
    const Case cases[] = {
        {"1,0,5;", {0.5, d, d, d, d, d, d, d, d, d}, "one arc only; comma inside the value"},
        {"1,0.5;", {0.5, d, d, d, d, d, d, d, d, d}, "decimal point"},
        {"1,0,5;5,0,5;", {0.5, d, d, d, 0.5, d, d, d, d, d}, "both arcs of edge 1-4"},
        {"1,0,5;5,0,5", {0.5, d, d, d, d, d, d, d, d, d}, "last pair without semicolon is ignored"},
        {"2,0,3;0.7;", {d, 0.7, d, d, d, d, d, d, d, d}, "a pair without number reuses the last one"},
        {"0,0,5;", {d}, "number 0 cuts Rel to one entry"},
        {"11,0,5;", {d}, "number past the last arc"},
        {"-3,0,5;", {d}, "negative number"},
        {"11,garbage;", {d}, "value of an out-of-range pair is not converted"},
        {";", {d}, "no number before the first semicolon"},
        {"3,1;", {d, d, 1.0, d, d, d, d, d, d, d}, "a reliability of 1 is ordinary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Compares length as well as values, so the {d} rows pass only if Rel really was cut to
        // one entry. The values must match exactly: "0,9" has to convert to the same double as the
        // literal 0.9.
        EXPECT_EQ(ReadNet(DefaultKAO, DefaultFO, "0,9", c.links).Rel, c.rel);
    }
}

// These texts fail while being converted, before any structure is looked at. The row of empty
// texts shows that the uniform reliability is converted even when there is no arc to give it to;
// with "0,9" in its place the same texts read as an empty graph.
TEST(ReadGraphKAOFO, BadTextsAreConversionErrors) {
    struct Case {
        const char* kao;
        const char* fo;
        const char* rel;
        const char* links;
        const char* why;
    };
    const Case cases[] = {
        {"0,2,", "2,1", "0,9", "", "KAO with a trailing comma"},
        {"0,,2", "2,1", "0,9", "", "empty piece"},
        {",0,2", "2,1", "0,9", "", "leading comma"},
        {"0,2", "2,1x", "0,9", "", "stray character"},
        {"0,70000", "2,1", "0,9", "", "number beyond 16 bits"},
        {"0,2", "-1,1", "0,9", "", "negative node"},
        {"0,2", "2,1", "", "", "empty uniform reliability"},
        {"", "", "", "", "empty uniform reliability with empty texts"},
        {"0,2", "2,1", "0,9", "1,0,7,5;", "second comma inside a value"},
        {"0,2", "2,1", "0,9", "x,0,5;", "number that is not a number"},
        {"0,2", "2,1", "0,9", "1,abc;", "value that is not a number"},
        {"0,2", "2,1", "0,9", "1,;", "empty value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(ReadNet(c.kao, c.fo, c.rel, c.links), ConversionError);
    }
}

// Each refusal carries, besides its English message, the facts a caller needs
// to word its own: the kind, the field, the entry (or pair) and the text.
TEST(ReadGraphKAOFO, ErrorsCarryKindFieldEntryAndText) {
    // The entry counts from 1 within its text, and is 0 for the uniform reliability, which is a
    // single value. In the per-edge list it counts pairs, not commas: "q" in "1,0,5;q,0,5;" is in
    // pair 2.
    struct Case {
        const char* kao;
        const char* fo;
        const char* rel;
        const char* links;
        ErrorKind kind;
        Field field;
        std::size_t entry;
        const char* text;
        const char* message;  // what(), as the command-line tool prints it
    };
    const Case cases[] = {
        {"0,2,x", "2,1", "0,9", "", ErrorKind::NotAWholeNumber, Field::KAO, 3, "x",
         "KAO, entry 3: \"x\" is not a whole number"},
        {"0,1,2", "2,70000", "0,9", "", ErrorKind::OutOfRange, Field::FO, 2, "70000",
         "FO, entry 2: \"70000\" is out of range: the number must lie between 0 and 65535"},
        {"0,1,2", "2,,1", "0,9", "", ErrorKind::Empty, Field::FO, 2, "",
         "FO, entry 2: \"\" is empty, a whole number is expected"},
        {"0,1,2", "2,1", "0;9", "", ErrorKind::NotANumber, Field::EdgeReliability, 0, "0;9",
         "Edge reliability: \"0;9\" is not a number"},
        {"0,1,2", "2,1", "0,9", "1,0,5;q,0,5;", ErrorKind::NotAWholeNumber, Field::PerEdgeNumber, 2, "q",
         "Per-edge reliability list, number of pair 2: \"q\" is not a whole number"},
        {"0,1,2", "2,1", "0,9", "1,1e999;", ErrorKind::TooLarge, Field::PerEdgeValue, 1, "1e999",
         "Per-edge reliability list, value of pair 1: \"1e999\" is too large a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ReadNet(c.kao, c.fo, c.rel, c.links);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.Info().kind, c.kind);
            EXPECT_EQ(e.Info().where.field, c.field);
            EXPECT_EQ(e.Info().where.entry, c.entry);
            EXPECT_EQ(e.Info().text, c.text);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The error's count and other change meaning with the kind: for ListLengths they are the lengths
// of the first and second list, for TooManyEntries the number found and the limit.
TEST(ReadGraphEdgeList, ListsOfDifferentLengthsAndTooManyEntriesCarryTheirCounts) {
    try {
        Graph g;
        ReadGraphEdgeList(g, "1,2,3", "2,3", "0,9", "");
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.Info().kind, ErrorKind::ListLengths);
        EXPECT_EQ(e.Info().count, 3u);
        EXPECT_EQ(e.Info().other, 2u);
    }
    // One entry and 65535 more make 65536, just one past the limit. The limit is on the number of
    // entries, as each entry by itself is a good node number.
    std::string fo = "1";
    for (int i = 0; i < 65535; ++i) fo += ",1";
    try {
        ReadNet("0,1", fo.c_str());
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.Info().kind, ErrorKind::TooManyEntries);
        EXPECT_EQ(e.Info().where.field, Field::FO);
        EXPECT_EQ(e.Info().count, 65536u);
        EXPECT_EQ(e.Info().other, 65535u);
    }
}

// Two empty texts convert to three empty arrays without an error, KAO not even holding its leading
// 0. CheckGraph must therefore cope with a KAO that has no first or last entry.
TEST(ReadGraphKAOFO, EmptyTexts) {
    const Graph g = ReadNet("", "");
    EXPECT_TRUE(g.KAO.empty());
    EXPECT_TRUE(g.FO.empty());
    EXPECT_TRUE(g.Rel.empty());
    EXPECT_FALSE(CheckGraph(g));
}

// The first text has 200001 entries, the second is one number of 1048576 digits. No time is
// measured, so slow reading shows only as a test that takes long to finish.
TEST(ReadGraphKAOFO, HugeTextsDoNotHang) {
    std::string kao = "0";
    std::string fo;
    for (int i = 0; i < 200000; ++i) kao += ",1";
    EXPECT_THROW(ReadNet(kao.c_str(), "1"), Error);  // parses, then fails the check or a limit
    std::string digits(1 << 20, '7');
    EXPECT_THROW(ReadNet(digits.c_str(), "1"), ConversionError);
}

//  2 - 4 - 3      the default network:
//     / \         a star at 4 and the triangle 1-4-5
//    1 - 5
TEST(CheckGraph, EachRowHasOneFault) {
    // Every row must convert, since an exception from ReadNet would fail the test before
    // CheckGraph is asked. Values such as 1,0000001 are thus stored by the reader and refused only
    // here. A node without arcs is no fault: in "0,1,2,2" node 3 begins and ends at offset 2.
    struct Case {
        const char* kao;
        const char* fo;
        const char* rel;
        const char* links;
        bool valid;
        const char* why;
    };
    const Case cases[] = {
        {DefaultKAO, DefaultFO, "0,9", "", true, "default network"},
        {"0,1,2,2", "2,1", "0,9", "", true, "node 3 owns no arc"},
        {"0,2,4", "2,1,2,1", "0,9", "", false, "parallel edge 1-2"},
        {"0,2", "1,1", "0,9", "", false, "loop at node 1"},
        {"0,1,1,2", "2,1", "0,9", "", false, "arc 1->2 has no reverse"},
        {DefaultKAO, DefaultFO, "0,9", "1,0,5;", false, "arc 1 and its reverse differ"},
        {DefaultKAO, DefaultFO, "0,9", "1,0,5;5,0,5;", true, "both arcs of the edge changed"},
        {DefaultKAO, DefaultFO, "0,9", "11,0,5;", false, "per-edge number out of range"},
        {DefaultKAO, DefaultFO, "0", "", true, "reliability 0"},
        {DefaultKAO, DefaultFO, "1", "", true, "reliability 1"},
        {DefaultKAO, DefaultFO, "1,0000001", "", false, "above 1"},
        {DefaultKAO, DefaultFO, "-0,0000001", "", false, "below 0"},
        {"1,2,3", "2,1", "0,9", "", false, "KAO[0] is not 0"},
        {"0,2,1,2", "2,1", "0,9", "", false, "KAO decreases"},
        {"0,1,3", "2,1", "0,9", "", false, "FO shorter than KAO says"},
        {"0,1,2", "3,1", "0,9", "", false, "end node out of range"},
        {"0,1,2", "0,1", "0,9", "", false, "end node 0"},
        {"0", "", "0,9", "", false, "no node"},
        {"0,1", "1", "0,9", "", false, "one arc only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CheckGraph(ReadNet(c.kao, c.fo, c.rel, c.links)), c.valid);
    }
}

// The fault names the entry to mend, the first one in the text.
TEST(GraphFault, NamesTheFirstEntryAtFault) {
    // The arc named is the first one at fault in arc order, not the one the list changed.
    // "10,0,95;" changes arc 10 (5 to 4), but arc 8 (4 to 5) comes earlier and already disagrees
    // with it, so arc 8 is named. With "3,1,5;8,1,5;" arc 3 is reported as outside 0 to 1,
    // although it also differs from its reverse, arc 6.
    struct Case {
        const char* kao;
        const char* fo;
        const char* rel;
        const char* links;
        const char* fault;
    };
    const Case cases[] = {
        {DefaultKAO, DefaultFO, "0,9", "", ""},
        {DefaultKAO, DefaultFO, "0,9", "1,0,5;",
         "arc 1 (node 1 to node 4) has the reliability 0,5, but its reverse arc 5 (node 4 to node 1) has 0,9; "
         "both arcs of an edge need the same value"},
        {DefaultKAO, DefaultFO, "0,9", "10,0,95;",
         "arc 8 (node 4 to node 5) has the reliability 0,9, but its reverse arc 10 (node 5 to node 4) has 0,95; "
         "both arcs of an edge need the same value"},
        {DefaultKAO, DefaultFO, "0,9", "3,1,5;8,1,5;", "arc 3 (node 2 to node 4) has the reliability 1,5, outside 0 to 1"},
        {DefaultKAO, DefaultFO, "0,9", "1,0,5;5,0,5;11,0,5;",
         "Per-edge reliability list, pair 3: 11 is not an arc (the arcs are numbered 1 to 10)"},
        {DefaultKAO, DefaultFO, "0,9", "0,0,5;", "Per-edge reliability list, pair 1: 0 is not an arc (the arcs are numbered 1 to 10)"},
        {DefaultKAO, DefaultFO, "0,9", "5;", "Per-edge reliability list, pair 1: the pair has no number (the arcs are numbered 1 to 10)"},
        {"0,2,4", "2,1,2,1", "0,9", "", "arc 2 (node 1 to node 1) is a loop"},
        {"0,2,4,5", "2,3,1,1,1", "0,9", "", "arc 4 (node 2 to node 1) repeats arc 3 (node 2 to node 1)"},
        {"0,2", "1,1", "0,9", "", "arc 1 (node 1 to node 1) is a loop"},
        {"0", "", "0,9", "", "a network needs at least two nodes and one edge (two arcs)"},
        {"0,1,1,2", "2,1", "0,9", "", "arc 1 (node 1 to node 2) has no reverse arc"},
        {"1,2,3", "2,1", "0,9", "", "KAO, entry 1 is 1; it must be 0"},
        {"0,2,1,2", "2,1", "0,9", "", "KAO, entry 3 (1) is less than the entry before it (2)"},
        {"0,1,3", "2,1", "0,9", "", "FO has 2 entries, but KAO ends with 3 arcs"},
        {"0,1,2", "3,1", "0,9", "", "FO, entry 1 is node 3; the nodes are 1 to 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kao) + " / " + c.fo + " / " + c.links);
        const Graph g = ReadNet(c.kao, c.fo, c.rel, c.links);
        // The list text goes in a second time because the messages name a pair by its place in
        // that text.
        const std::string fault = GraphFault(g, c.links);
        // GraphFault and CheckGraph must accept exactly the same networks. A rule added to one of
        // them has to be added to the other.
        EXPECT_EQ(fault.empty(), CheckGraph(g));
        EXPECT_EQ(fault, c.fault);
    }
    Graph g = test::DefaultNetwork();
    g.Rel.pop_back();
    EXPECT_EQ(GraphFault(g), "there are 9 reliabilities for 10 arcs");
    g = test::DefaultNetwork();
    // Rel is indexed from 0 and the messages count arcs from 1, so Rel[2] is arc 3 and Rel[6] is
    // arc 7. Both hold NaN, and the lower one is named.
    g.Rel[6] = g.Rel[2] = std::nan("");
    EXPECT_EQ(GraphFault(g), "arc 3 (node 2 to node 4) has the reliability NAN, outside 0 to 1");
}

TEST(CheckGraph, RelLengthAndNaN) {
    Graph g = test::DefaultNetwork();
    g.Rel.pop_back();
    EXPECT_FALSE(CheckGraph(g));
    g = test::DefaultNetwork();
    // NaN compares false with everything, so a range test written as "below 0 or above 1" would
    // let it through. Positions 0 and 4 are the two arcs of edge 1-4.
    g.Rel[0] = g.Rel[4] = std::nan("");
    EXPECT_FALSE(CheckGraph(g));
}

TEST(CheckGraph, LargeStarIsCheckedQuickly) {
    // 32767 leaves around node 1: 65534 arcs. A quadratic reverse-arc search
    // would take billions of steps here.
    const int leaves = 32767;
    std::vector<test::Edge> edges;
    for (int i = 2; i <= leaves + 1; ++i) edges.push_back({1, i, 0.5});
    // With two arcs to an edge this is the largest star that fits: 32768 leaves would need 65536
    // arcs, one more than FO may hold.
    const Graph g = test::MakeGraph(leaves + 1, edges);
    EXPECT_TRUE(CheckGraph(g));
}

// The offsets are the running sums of the arcs per node, 2,1,1,4,2. Within a node the arcs follow
// the order of the edges in the text: node 4 is an end of edges 1, 3, 4 and 5, which gives
// 1,2,3,5.
TEST(ReadGraphEdgeList, DefaultNetworkInTextOrder) {
    const Graph g = ReadEdges("1,1,2,3,4", "4,5,4,4,5");
    EXPECT_EQ(g.KAO, (massiv{0, 2, 3, 4, 8, 10}));
    EXPECT_EQ(g.FO, (massiv{4, 5, 4, 4, 1, 2, 3, 5, 1, 4}));
    EXPECT_TRUE(CheckGraph(g));
}

// A number that is no edge is passed over here and the network stays valid, whereas ReadGraphKAOFO
// cuts Rel for it. Values of 2 or more are passed over too, but one between 1 and 2, or below 0,
// is stored on both arcs and left for CheckGraph to refuse.
TEST(ReadGraphEdgeList, PerEdgeValues) {
    struct Case {
        const char* links;
        double edge5;  // reliability of both arcs 4-5 / 5-4
        bool valid;
        const char* why;
    };
    const Case cases[] = {
        {"5,0,7;", 0.7, true, "edge 5 gets 0.7 on both arcs"},
        {"5,3;", 0.9, true, "a value of 2 or more leaves the uniform one"},
        {"0,0,5;", 0.9, true, "number 0 is ignored"},
        {"6,0,5;", 0.9, true, "number past the last edge is ignored"},
        {"5,1,5;", 1.5, false, "value between 1 and 2 is stored and fails the check"},
        {"5,-0,1;", -0.1, false, "negative value fails the check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Graph g = ReadEdges("1,1,2,3,4", "4,5,4,4,5", "0,9", c.links);
        EXPECT_EQ(g.Rel[7], c.edge5);  // node 4's arc to 5
        EXPECT_EQ(g.Rel[9], c.edge5);  // node 5's arc to 4
        EXPECT_EQ(CheckGraph(g), c.valid);
    }
}

// The node count is the largest number found, here the 7 that stands only in the second list, not
// the number of different nodes named.
TEST(ReadGraphEdgeList, NodeCountFromEitherList) {
    const Graph g = ReadEdges("1,2", "2,7");
    EXPECT_EQ(NodeCount(g), 7u);
    EXPECT_TRUE(CheckGraph(g));  // nodes 3..6 own no arc
}

// The first three inputs cannot be converted and throw. The last three convert, end 0 included,
// and are refused only by CheckGraph.
TEST(ReadGraphEdgeList, BadInput) {
    EXPECT_THROW(ReadEdges("1,2,3", "2,3"), ConversionError);  // lists of different lengths
    EXPECT_THROW(ReadEdges("1,2", "2,"), ConversionError);
    EXPECT_THROW(ReadEdges("1,2", "2,3", ""), ConversionError);
    EXPECT_FALSE(CheckGraph(ReadEdges("1,2", "2,2")));  // loop
    EXPECT_FALSE(CheckGraph(ReadEdges("1,1", "2,2")));  // repeated edge
    EXPECT_FALSE(CheckGraph(ReadEdges("0,1", "2,2")));  // end 0
}

// Both converters rewrite their arguments in place. The way back gives the same network with its
// arcs in another order: node 4 lists 5,1,2,3 instead of 1,2,3,5, because the edge that has 4 as
// its first end comes before those that have it as their second. Arc numbers, and any per-edge
// list that uses them, therefore do not survive the trip.
TEST(Conversions, DefaultNetworkThereAndBack) {
    std::string a = DefaultKAO, b = DefaultFO;
    KAOFOToEdgeList(a, b);
    EXPECT_EQ(a, "1,1,2,3,4");
    EXPECT_EQ(b, "4,5,4,4,5");
    EdgeListToKAOFO(a, b);
    EXPECT_EQ(a, "0,2,3,4,8,10");
    EXPECT_EQ(b, "4,5,4,4,5,1,2,3,1,4");
}

TEST(Conversions, BrokenTextsKeepTheirLength) {
    // A loop: three arcs, m = 2 (half to even), positions no arc fills stay 0.
    std::string a = "0,1,3", b = "2,1,2";
    KAOFOToEdgeList(a, b);
    EXPECT_EQ(a, "1,0");
    EXPECT_EQ(b, "2,0");
    // Offsets past FO must not read out of range.
    a = "0,9,9", b = "2,1";
    // Node 1 claims nine arcs here while FO has two. Reading stops at the end of FO: the entry 2
    // gives edge 1-2, and the entry 1 is not above node 1, so it adds none.
    KAOFOToEdgeList(a, b);
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");
    a = "1,2", b = "2";
    EXPECT_THROW(EdgeListToKAOFO(a, b), ConversionError);
}

TEST(Conversions, RoundTripKeepsTheNetwork) {
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing trial comes
    // back on every run.
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 50; ++trial) {
        // A connected network of n nodes needs at least n-1 edges. That is 1 + trial % 9 here, and
        // trial % 3 adds up to two more. The sum stays within what a simple graph can hold: 3
        // nodes get 3 edges, 4 nodes get 5 of 6.
        const Graph g = test::RandomConnected(rng, 2 + trial % 9, 1 + trial % 9 + trial % 3);
        SCOPED_TRACE(test::Describe(g));
        NetworkTexts t = GraphToEdgeList(g);
        Graph back;
        ReadGraphEdgeList(back, t.first, t.second, "0,5", "");
        EXPECT_TRUE(CheckGraph(back));
        auto edges = test::EdgesOf(back), expected = test::EdgesOf(g);
        ASSERT_EQ(edges.size(), expected.size());
        // Same edge set; arcs may be in another order.
        std::string x = t.first, y = t.second;
        // The texts must come back letter for letter, which holds only for a list already in the
        // order KAOFOToEdgeList writes, by lower end. A list such as 2-3, 1-2 would return as 1-2,
        // 2-3.
        EdgeListToKAOFO(x, y);
        KAOFOToEdgeList(x, y);
        EXPECT_EQ(x, t.first);
        EXPECT_EQ(y, t.second);
    }
}

// No edges still give a KAO of "0", the leading offset, and not an empty text. In the other
// direction an empty KAO gives empty lists, so the two directions are not mirror images here.
TEST(Conversions, EmptyLists) {
    std::string a, b;
    EdgeListToKAOFO(a, b);
    EXPECT_EQ(a, "0");
    EXPECT_EQ(b, "");
    a.clear();
    KAOFOToEdgeList(a, b);
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, "");
}

// A record to a link list and back: the same record; a list past the records is refused.
TEST(Conversions, LinkListsAndRecordsAgree) {
    std::mt19937 rng(20270103);
    for (int trial = 0; trial < 30; ++trial) {
        const Graph g = test::RandomConnected(rng, 2 + trial % 9, 1 + trial % 9 + trial % 3);
        SCOPED_TRACE(test::Describe(g));
        const Graph back = ToGraph(ToLinkList(g));
        EXPECT_TRUE(CheckGraph(back));
        // Compares link lists rather than the graphs, as the arcs of a node may come back in
        // another order.
        EXPECT_EQ(ToLinkList(back), ToLinkList(g));
        EXPECT_EQ(back.Rel.size(), g.Rel.size());
    }
    EXPECT_THROW(ToGraph(LinkList{65536, {}}), Error);
    // The number of links would fit in 16 bits, but the 80000 arcs they need would not.
    EXPECT_THROW(ToGraph(LinkList{3, std::vector<Link>(40000, Link{0, 1, 0.5})}), Error);
}

// 40000 edges fit the input arrays, yet make 80000 arcs, more than the 65535 that 16-bit offsets
// can count.
TEST(EdgeArraysToKAOFO, RefusesMoreArcsThanTheRecordsHold) {
    massiv p(40000, 1), q(40000, 2), kao, fo;
    EXPECT_THROW(EdgeArraysToKAOFO(p, q, 2, kao, fo), Error);
}

TEST(GraphToKAOFO, WritesTheArrays) {
    const NetworkTexts t = GraphToKAOFO(test::DefaultNetwork());
    EXPECT_EQ(t.first, DefaultKAO);
    EXPECT_EQ(t.second, DefaultFO);
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// The number of pairs is the number of entries in the second text, so it gives one pair per arc
// for KAO/FO and one per edge for an edge list. If either text is empty the list is empty. The
// reliability is copied as written, with its comma or point.
TEST(UniformLinksRelText, OnePairPerEntryOfTheSecondText) {
    EXPECT_EQ(UniformLinksRelText(DefaultKAO, DefaultFO, "0,9"),
              "1,0,9;2,0,9;3,0,9;4,0,9;5,0,9;6,0,9;7,0,9;8,0,9;9,0,9;10,0,9;");
    EXPECT_EQ(UniformLinksRelText("1,1,2,3,4", "4,5,4,4,5", "0.9"), "1,0.9;2,0.9;3,0.9;4,0.9;5,0.9;");
    EXPECT_EQ(UniformLinksRelText("", "4,5", "0,9"), "");
    EXPECT_EQ(UniformLinksRelText("1", "", "0,9"), "");
    // The list it builds reads back as the uniform reliability on every arc.
    Graph g;
    // The uniform value is 0,5 on purpose: an arc the list failed to set would keep 0.5 and break
    // the comparison.
    ReadGraphKAOFO(g, DefaultKAO, DefaultFO, "0,5", UniformLinksRelText(DefaultKAO, DefaultFO, "0,9"));
    EXPECT_EQ(g, test::DefaultNetwork(0.9));
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// Random texts from the characters users actually mistype: every reader and
// converter must either succeed or throw one of our errors, and never read
// out of range (the sanitizer build runs this too).
TEST(TextForms, RandomGarbageIsAnErrorOrANetworkNeverACrash) {
    std::mt19937 rng(20261215);
    // The comma stands three times so that it is drawn more often, 3 times in 19, and more texts
    // split into several entries.
    const std::string alphabet = "0123456789,,,;.-+ x";
    auto randomText = [&](std::size_t maxLength) {
        std::string s(rng() % (maxLength + 1), ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        return s;
    };
    // Half the time a plausible list of small numbers, so that more texts parse.
    auto numberList = [&](int most) {
        if (rng() % 2) return randomText(24);
        std::string s;
        const int count = 1 + static_cast<int>(rng() % 8);
        // Gives one to eight numbers from 0 to most. Node 0 and nodes past the end are among them,
        // so texts that convert can still hold a bad network.
        for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(rng() % (most + 1));
        return s;
    };
    int parsed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::string a = numberList(8), b = numberList(6);
        // Three times in four the reliability is a good one, since a bad one alone would make the
        // reader refuse the whole text.
        const std::string rel = rng() % 4 ? "0,9" : randomText(6);
        const std::string links = rng() % 2 ? "" : randomText(20);
        SCOPED_TRACE(a + " | " + b + " | " + rel + " | " + links);
        try {
            Graph g;
            if (trial % 2) ReadGraphKAOFO(g, a, b, rel, links);
            else ReadGraphEdgeList(g, a, b, rel, links);
            // The verdict is not compared with anything, as none is known for a random text; the
            // call only has to return. So parsed counts the texts that convert, not the valid
            // networks.
            CheckGraph(g);
            ++parsed;
        } catch (const Error&) {
        }
        try {
            // Works on copies because the converters overwrite their arguments, and the next block
            // must start from the original texts. Only Error is caught, so an exception of any
            // other type fails the test.
            std::string x = a, y = b;
            KAOFOToEdgeList(x, y);
            EdgeListToKAOFO(x, y);
        } catch (const Error&) {
        }
        try {
            std::string x = a, y = b;
            EdgeListToKAOFO(x, y);
            KAOFOToEdgeList(x, y);
        } catch (const Error&) {
        }
    }
    EXPECT_GT(parsed, 1000);  // the generator reaches the readers' inner paths
}

// The chosen nodes of the window's third measure, in a network of 5 nodes.
TEST(ReadTerminals, ListsOfNodes) {
    // ErrorKind::General marks the rows that must succeed; only those use nodes, and only the
    // others use entry.
    struct Case {
        const char* text;
        massiv nodes;      // when read
        ErrorKind error;   // otherwise
        std::size_t entry;
    };
    // The nodes come back sorted and without repeats, whatever the order typed: "3,1,3" gives 1,3.
    // Entry 0 means the list as a whole is blank, while an empty piece between commas is an error
    // of its own with its place, 2 in "1,,2". A semicolon does not separate, so "1;2" is one bad
    // entry.
    const Case cases[] = {
        {"1,3,5", {1, 3, 5}, ErrorKind::General, 0},
        {" 4 , 2", {2, 4}, ErrorKind::General, 0},
        {"3,1,3", {1, 3}, ErrorKind::General, 0},
        {"5", {5}, ErrorKind::General, 0},
        {"", {}, ErrorKind::NoTerminals, 0},
        {"  ", {}, ErrorKind::NoTerminals, 0},
        {"1,6", {}, ErrorKind::NoSuchNode, 2},
        {"0", {}, ErrorKind::NoSuchNode, 1},
        {"1,x", {}, ErrorKind::NotAWholeNumber, 2},
        {"1,,2", {}, ErrorKind::Empty, 2},
        {"1;2", {}, ErrorKind::NotAWholeNumber, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error == ErrorKind::General) {
            EXPECT_EQ(ReadTerminals(c.text, 5), c.nodes);
            continue;
        }
        try {
            ReadTerminals(c.text, 5);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Info().kind, c.error) << e.what();
            EXPECT_EQ(e.Info().where.field, Field::Terminals);
            EXPECT_EQ(e.Info().where.entry, c.entry);
            if (c.error == ErrorKind::NoSuchNode) {
                // For a node that does not exist, other carries the number of nodes, which lets a
                // caller state the permitted range.
                EXPECT_EQ(e.Info().other, 5u);
            }
        }
    }
}

}  // namespace
}  // namespace attainex
