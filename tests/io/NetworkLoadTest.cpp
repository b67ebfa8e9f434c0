#include "io/NetworkLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/FilesWork.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

// Both steps, as the command line takes them.
LoadedNetwork Load(std::string_view text, const NetworkLoadOptions& options = {}) {
    LoadedNetwork net = ReadNetwork(text, "\"net.txt\"", "net.txt", NetworkFormat::Auto, options);
    BuildGraph(net, options);
    return net;
}

// The marks of the links a per-edge list sets, found by reading the texts
// twice, with every other link at 0 and then at 1: a link the list sets has
// the same value both times.
std::vector<char> SetByTwoReadings(const std::string& first, const std::string& second, const std::string& kind,
                                   const std::string& edgeRel) {
    Graph zero, one;
    const auto read = [&](Graph& g, const char* rel) {
        if (kind == KindKAOFO) ReadGraphKAOFO(g, first, second, rel, edgeRel);
        else ReadGraphEdgeList(g, first, second, rel, edgeRel);
    };
    read(zero, "0");
    read(one, "1");
    std::vector<char> own;
    for (std::size_t i = 1; i < zero.KAO.size(); ++i)
        for (std::size_t a = zero.KAO[i - 1]; a < zero.KAO[i]; ++a)
            if (i < zero.FO[a]) own.push_back(zero.Rel[a] == one.Rel[a] ? 1 : 0);
    return own;
}

// ---- Damaged files ------------------------------------------------------

// Every damaged file gets one answer, whoever loads it: the format chosen,
// and the error with the line or entry at fault. The window words the same
// error from its facts (kind and place), the command line prints what().
TEST(NetworkLoad, DamagedFilesGetTheirOwnReadersMessages) {
    struct Row {
        const char* why;
        std::string text;
        NetworkFormat format;  // what DetectFormat makes of it
        ErrorKind kind;        // the error's kind; General for one only what() says
        Field field;
        const char* says;      // a piece of what()
    };
    const Row rows[] = {
        {"empty", "", NetworkFormat::Net, ErrorKind::Empty, Field::NodeCount, "line 1"},
        {"node count not a number", "x\r\n5\r\n1,1\r\n2,3\r\n", NetworkFormat::Net, ErrorKind::NotAWholeNumber,
         Field::NodeCount, "\"x\""},
        {"edge count beyond 16 bits", "5\r\n65536\r\n1,1\r\n2,3\r\n", NetworkFormat::Net, ErrorKind::OutOfRange,
         Field::EdgeCount, "65536"},
        {"edge count not a number", "5\nabc\n1,1,2,3,4\n4,5,4,4,5\n", NetworkFormat::Net, ErrorKind::NotAWholeNumber,
         Field::EdgeCount, "\"abc\""},
        {"node count with a comment", "5 # nodes\n5\n1,1,2,3,4\n4,5,4,4,5\n", NetworkFormat::Net,
         ErrorKind::NotAWholeNumber, Field::NodeCount, "line 1"},
        {"one line only", "5\n", NetworkFormat::Net, ErrorKind::Empty, Field::EdgeCount, "line 2"},
        {"counts that fit neither form", "5\r\n7\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", NetworkFormat::Net,
         ErrorKind::General, Field::None, "fit neither"},
        {"a trailing comma counts one entry more", "5\r\n5\r\n1,1,2,3,4,\r\n4,5,4,4,5\r\n", NetworkFormat::Net,
         ErrorKind::General, Field::None, "fit neither"},
        {"a KAO entry not a number", "5\r\n5\r\n0,2,x,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n", NetworkFormat::Net,
         ErrorKind::NotAWholeNumber, Field::KAO, "\"x\""},
        {"edge list with a line of one node", "1 2\n3\n", NetworkFormat::Edges, ErrorKind::LineFields, Field::FileLine,
         "line 2"},
        {"edge list with a reliability out of range", "1 2 0.5\n2 3 7\n", NetworkFormat::Edges, ErrorKind::OutOfRange,
         Field::FileLineReliability, "line 2"},
        {"edge list with a reliability that is no number", "1 2 0.5\n2 3 x\n", NetworkFormat::Edges,
         ErrorKind::NotANumber, Field::FileLineReliability, "line 2: the reliability"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(DetectFormat(r.text, "net.txt"), r.format);
        try {
            Load(r.text);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Info().kind, r.kind) << e.what();
            EXPECT_EQ(e.Info().where.field, r.field) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
}

// A file whose counts fit neither form is read (its texts are there to see);
// only building its graph refuses it.
TEST(NetworkLoad, CountsThatFitNeitherFormAreRefusedWhenTheGraphIsBuilt) {
    const std::string text = "5\r\n7\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
    LoadedNetwork net = ReadNetwork(text, "\"net.txt\"", "net.txt", NetworkFormat::Auto, {});
    EXPECT_EQ(net.format, NetworkFormat::Net);
    EXPECT_EQ(net.kind, KindUnknown);
    EXPECT_EQ(net.first, "0,2,3,4,8,10");
    EXPECT_THROW(BuildGraph(net, {}), ConversionError);
}

// The reliabilities of a network file are read only with its graph: the
// window loads the texts whatever its reliability field holds. Any other
// format needs them at once.
TEST(NetworkLoad, ANetworkFileReadsNothingOfTheOptionsUntilItsGraphIsBuilt) {
    NetworkLoadOptions bad;
    bad.rel = "x";
    LoadedNetwork net = ReadNetwork("5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n", "\"net.txt\"", "net.txt",
                                    NetworkFormat::Auto, bad);
    EXPECT_EQ(net.kind, KindEdgeList);
    EXPECT_TRUE(net.graph.KAO.empty());
    try {
        BuildGraph(net, bad);
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.Info().where.field, Field::EdgeReliability);
    }
    try {
        ReadNetwork("1 2\n2 3\n", "\"links.txt\"", "links.txt", NetworkFormat::Auto, bad);
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.Info().where.field, Field::EdgeReliability);
    }
}

TEST(NetworkLoad, EdgeListsThatOpenWithACommentAreEdgeLists) {
    for (const char* text : {"#net\n1 2\n2 3\n", "# made by hand\n\n1,2\n2,3\n", ",,\n1 2\n2 3\n"}) {
        SCOPED_TRACE(text);
        const LoadedNetwork net = Load(text);
        EXPECT_EQ(net.format, NetworkFormat::Edges);
        EXPECT_EQ(test::EdgesOf(net.graph).size(), 2u);
        EXPECT_TRUE(CheckGraph(net.graph));
    }
}

// ---- Reliabilities ------------------------------------------------------

// The links the per-edge list sets come from the one reading of the network,
// and agree with two readings at different uniform values: for both forms,
// lists that set some links, all, none, values equal to the uniform one, and
// numbers past the last link.
TEST(NetworkLoad, LinksThePerEdgeListSetsComeFromOneReading) {
    std::mt19937 rng(20260101);
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 7);
        const int m = n - 1 + static_cast<int>(rng() % (n * (n - 1) / 2 - (n - 1) + 1));
        const Graph g = test::RandomConnected(rng, n, m);
        const bool kaofo = rng() % 2 == 0;
        const NetworkTexts texts = kaofo ? GraphToKAOFO(g) : GraphToEdgeList(g);
        const std::size_t numbered = kaofo ? g.FO.size() : g.FO.size() / 2;
        std::string edgeRel;
        for (std::size_t k = 1; k <= numbered + 1; ++k) {
            const unsigned pick = rng() % 8;
            // Past the last link only now and then: it makes a KAO/FO network invalid.
            if (k == numbered + 1 && pick != 0) break;
            if (pick < 3) edgeRel += std::to_string(k) + "," + (pick == 0 ? "0,9" : pick == 1 ? "0.5" : "2") + ";";
        }
        const std::string kind = kaofo ? KindKAOFO : KindEdgeList;
        const std::string file = GraphFileText(texts.first, texts.second, kind);
        NetworkLoadOptions options;
        options.edgeRel = edgeRel;
        SCOPED_TRACE(file + " --edge-rel " + edgeRel);
        const LoadedNetwork net = Load(file, options);
        EXPECT_EQ(net.ownReliability, SetByTwoReadings(texts.first, texts.second, kind, edgeRel));
        Graph once;
        if (kaofo) ReadGraphKAOFO(once, texts.first, texts.second, "0,9", edgeRel);
        else ReadGraphEdgeList(once, texts.first, texts.second, "0,9", edgeRel);
        EXPECT_EQ(net.graph, once);
        EXPECT_EQ(net.edgeRel, edgeRel);
        checked += CheckGraph(net.graph);
    }
    EXPECT_GT(checked, 50);
}

//  1 - 2 - 3     4 - 5      two components; the largest keeps its own marks
//       \ /                 under its new numbers
//        6
TEST(NetworkLoad, TheLargestComponentKeepsTheMarksOfItsLinks) {
    // Edge list: 1-2, 4-5, 2-3, 2-6, 3-6; the list sets 2-3 (edge 3) and 4-5 (edge 2).
    NetworkLoadOptions options;
    options.edgeRel = "2,0,5;3,0,9;";
    options.largestComponent = true;
    const LoadedNetwork net = Load("6\r\n5\r\n1,4,2,2,3\r\n2,5,3,6,6\r\n", options);
    EXPECT_TRUE(net.kind.empty());
    EXPECT_EQ(net.labels, (std::vector<std::string>{"1", "2", "3", "6"}));
    ASSERT_EQ(net.notices.size(), 1u);
    EXPECT_NE(net.notices[0].find("\"net.txt\": kept the largest component: 4 of 6 nodes"), std::string::npos)
        << net.notices[0];
    // The links by their new ends, with the mark each must carry.
    const std::map<std::pair<int, int>, char> expected = {{{1, 2}, 0}, {{2, 3}, 1}, {{2, 4}, 0}, {{3, 4}, 0}};
    const std::vector<test::Edge> links = test::EdgesOf(net.graph);
    ASSERT_EQ(net.ownReliability.size(), links.size());
    std::map<std::pair<int, int>, char> marks;
    for (std::size_t i = 0; i < links.size(); ++i) marks[{links[i].u, links[i].v}] = net.ownReliability[i];
    EXPECT_EQ(marks, expected);
}

TEST(NetworkLoad, OtherFormatsMarkTheLinksThatDifferFromTheUniformValue) {
    NetworkLoadOptions options;
    options.rel = "0,9";
    const LoadedNetwork net = Load("# three links\na b 0.5\nb c\nc a 0.9\nc a 0.8\n", options);
    EXPECT_EQ(net.format, NetworkFormat::Edges);
    EXPECT_EQ(net.uniform, 0.9);
    EXPECT_EQ(net.parallelMerged, 1u);
    ASSERT_EQ(net.notices.size(), 1u);
    EXPECT_EQ(net.notices[0].rfind("\"net.txt\": merged 1 parallel link", 0), 0u) << net.notices[0];
    // a-b 0.5 and a-c 0.98 (1 - 0.1 * 0.2) keep their own; b-c has the uniform 0.9.
    std::vector<char> expected;
    for (const test::Edge& e : test::EdgesOf(net.graph)) expected.push_back(e.p != 0.9 ? 1 : 0);
    EXPECT_EQ(net.ownReliability, expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 1), 2);
}

TEST(NetworkLoad, AnEdgeListFileWhoseFirstLineDiffersFromItsLargestNodeSaysSo) {
    const LoadedNetwork same = Load("5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n");
    EXPECT_TRUE(same.notices.empty());
    const LoadedNetwork more = Load("\xEF\xBB\xBF" "7\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n");
    ASSERT_EQ(more.notices.size(), 1u);
    EXPECT_EQ(more.notices[0], "line 1 of \"net.txt\" gives 7 nodes, but the largest node number of the edge list "
                               "is 5; the network has 5 nodes");
    EXPECT_EQ(NodeCount(more.graph), 5u);
}

// The per-edge list of a network's own values reads back to the network, in
// both numberings, and names no link that has the uniform value.
TEST(NetworkLoad, PerEdgeListTextReadsBackToTheNetwork) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 8);
        Graph g = test::RandomConnected(rng, n, n - 1 + static_cast<int>(rng() % (n * (n - 1) / 2 - n + 2)));
        // Values of three decimals, which the list's 15 digits hold exactly.
        for (std::size_t a = 0; a < g.FO.size(); ++a) g.Rel[a] = rng() % 2 ? 0.75 : (1 + rng() % 999) / 1000.0;
        // Both arcs of a link carry one value.
        for (std::size_t i = 1; i < g.KAO.size(); ++i)
            for (std::size_t a = g.KAO[i - 1]; a < g.KAO[i]; ++a)
                for (std::size_t b = g.KAO[g.FO[a] - 1]; b < g.KAO[g.FO[a]]; ++b)
                    if (g.FO[b] == i && i < g.FO[a]) g.Rel[b] = g.Rel[a];
        SCOPED_TRACE(test::Describe(g));
        for (const bool byArcs : {true, false}) {
            const std::string list = PerEdgeListText(g, 0.75, byArcs);
            EXPECT_EQ(list.find(",0,75;"), std::string::npos) << list;
            EXPECT_EQ(list.find(",0.75;"), std::string::npos) << list;
            const NetworkTexts texts = byArcs ? GraphToKAOFO(g) : GraphToEdgeList(g);
            Graph back;
            if (byArcs) ReadGraphKAOFO(back, texts.first, texts.second, "0,75", list);
            else ReadGraphEdgeList(back, texts.first, texts.second, "0,75", list);
            EXPECT_EQ(test::EdgesOf(back).size(), test::EdgesOf(g).size());
            std::map<std::pair<int, int>, double> want, got;
            for (const test::Edge& e : test::EdgesOf(g)) want[{e.u, e.v}] = e.p;
            for (const test::Edge& e : test::EdgesOf(back)) got[{e.u, e.v}] = e.p;
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
}  // namespace attainex
