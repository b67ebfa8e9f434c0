// Convert, the per-edge list, Generate, Save and Load, driven through the window.

#include <queue>
#include <set>

#include <QFile>
#include <QTemporaryDir>

#include "WindowDriver.h"
#include "model/Version.h"

namespace attainex::uitest {
namespace {

// Drives the network panel through its named controls and compares the resulting texts, captions
// and message boxes. A network is held as two texts in one of two forms: KAO/FO, where KAO gives
// each node's offsets into the successor list FO, or an edge list, with the two ends of an edge at
// the same position in both texts. Each test gets a new window in the KAO/FO form, so earlier
// Convert, Generate and Load clicks decide which form it is in. Click accepts only plain boxes, so
// even a click whose result is dropped fails the test if an error box opens.
const char* const Correct = "Информация о сети корректна";

using PanelActions = FileWindowTest;

// "О программе" names the program and its version.
TEST_F(PanelActions, AboutGivesTheVersion) {
    const QString about = ClickForMessage("BtnAbout");
    // The size is passed along with the data, so the version text needs no terminating zero. Only
    // the start of the message is fixed; whatever follows the version is free.
    EXPECT_TRUE(about.startsWith(U("Attainex, версия ") + QString::fromUtf8(Version.data(), static_cast<qsizetype>(Version.size()))))
        << about.toStdString();
}

// ---- Convert -----------------------------------------------------------

using Convert = PanelActions;

// The way back gives the same network but not the same text. FO starts with node 4's successors as
// 1,2,3,5 and returns with 5,1,2,3: edge 4-5 is listed under its first end before the edges that
// have 4 as their second end. KAO is unchanged, as the number of successors per node is.
TEST_F(Convert, ThereAndBackOnTheDefaults) {
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("1,1,2,3,4"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,5"));
    EXPECT_EQ(Caption("LabFormatCaption"), U("Структура сети в виде графа: список рёбер"));
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("0,2,3,4,8,10"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,5,1,2,3,1,4"));
    EXPECT_EQ(Caption("LabFormatCaption"), U("Структура сети в виде графа: полный файл преемников"));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
}

TEST_F(Convert, LeavesTheReliabilitiesAsTyped) {
    Type("EdtLinkRel", "0.75");
    Click("BBtnEnterLinksRel");
    // A decimal comma looks like the separator within a pair: "3,0,5;" is number 3 with
    // reliability 0,5. The text is deliberately not a full list, so a Convert that rebuilt it
    // would be noticed.
    Type("EdtLinksRel", "3,0,5;");
    Click("BBtnConvert");
    EXPECT_EQ(Text("EdtLinkRel"), QStringLiteral("0.75"));
    EXPECT_EQ(Text("EdtLinksRel"), QStringLiteral("3,0,5;"));
}

TEST_F(Convert, TextThatIsNotANumberListIsReportedAndTheTextsStay) {
    // The second piece is empty. Elements are counted from 1 in the message, hence "элемент 2".
    Type("EdtGraphFormat1", "0,,3,4,8,10");
    EXPECT_EQ(ClickForError("BBtnConvert"), U("KAO, элемент 2: пустое значение, ожидается целое число"));
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("0,,3,4,8,10"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,1,2,3,5,1,4"));
    // The texts were not converted, so the panel must still say KAO/FO: read
    // as an edge list once fixed, they would describe another network.
    EXPECT_EQ(Caption("LabGraphFormat1"), QStringLiteral("KAO"));
    EXPECT_EQ(Caption("LabReFormatCaption"), U("списком рёбер"));
}

// ---- Per-edge reliability list ----------------------------------------

using PerEdge = PanelActions;

TEST_F(PerEdge, OnePairPerArcThenPerEdgeAfterAConvert) {
    ASSERT_FALSE(Shown("EdtLinksRel"));
    ASSERT_FALSE(Shown("LbHint"));
    EXPECT_TRUE(Click("BBtnEnterLinksRel").isEmpty());
    EXPECT_TRUE(Shown("EdtLinksRel"));
    EXPECT_TRUE(Shown("LbHint"));
    // FO has ten entries, so there are ten pairs, numbered from 1, each with the "0,9" of
    // EdtLinkRel.
    EXPECT_EQ(Text("EdtLinksRel"), QStringLiteral("1,0,9;2,0,9;3,0,9;4,0,9;5,0,9;6,0,9;7,0,9;8,0,9;9,0,9;10,0,9;"));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));

    Click("BBtnConvert");
    // Convert leaves the list as it was, so it still has a pair for each of the ten arcs. This
    // second click rebuilds it for the five edges; the Check below then sees a list that matches
    // the form.
    Click("BBtnEnterLinksRel");
    EXPECT_EQ(Text("EdtLinksRel"), QStringLiteral("1,0,9;2,0,9;3,0,9;4,0,9;5,0,9;"));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
}

TEST_F(PerEdge, RebuildsFromTheStartWithTheReliabilityAsTyped) {
    // Two nodes joined by one edge: two arcs, so the list gets two pairs.
    Type("EdtGraphFormat1", "0,1,2");
    Type("EdtGraphFormat2", "2,1");
    Click("BBtnEnterLinksRel");
    Type("EdtLinksRel", "1,0,5;2,0,5;");
    // The decimal point must come through as typed: the pairs read "1,0.95;" and not "1,0,95;".
    // The 0,5 values entered by hand are dropped, because the click builds the whole list anew.
    Type("EdtLinkRel", "0.95");
    Click("BBtnEnterLinksRel");
    EXPECT_EQ(Text("EdtLinksRel"), QStringLiteral("1,0.95;2,0.95;"));
}

TEST_F(PerEdge, EmptyNetworkTextGivesAnEmptyListOnView) {
    for (const char* emptied : {"EdtGraphFormat1", "EdtGraphFormat2"}) {
        SCOPED_TRACE(emptied);
        // Both texts are put back on each pass, since the pass before left one of them empty.
        Type("EdtGraphFormat1", "0,2,3,4,8,10");
        Type("EdtGraphFormat2", "4,5,4,4,1,2,3,5,1,4");
        Click("BBtnEnterLinksRel");
        // The list must hold something first; otherwise its being empty at the end would not show
        // that the click rebuilt it.
        ASSERT_FALSE(Text("EdtLinksRel").isEmpty());
        Type(emptied, "");
        EXPECT_TRUE(Click("BBtnEnterLinksRel").isEmpty());
        EXPECT_TRUE(Shown("EdtLinksRel"));
        EXPECT_TRUE(Shown("LbHint"));
        EXPECT_EQ(Text("EdtLinksRel"), QString());
    }
}

TEST_F(PerEdge, StaysOnViewThroughOtherActions) {
    Click("BBtnEnterLinksRel");
    Click("BBtnConvert");
    // Click returns only after the calculation has ended, so Generate does not run into it.
    Click("BBtnCalculate");
    Click("BtnGenerate");
    // Shown asks whether the control itself is hidden, not whether it can be seen at the moment,
    // so a control on a page in the background still counts as shown.
    EXPECT_TRUE(Shown("EdtLinksRel"));
    EXPECT_TRUE(Shown("LbHint"));
}

// ---- Generate ----------------------------------------------------------

std::vector<int> Numbers(const QString& text) {
    std::vector<int> out;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        // A piece that is no number is stored as 0 and fails the test. An empty text splits into
        // one empty piece, so it gives one failure and a single 0, not an empty list.
        out.push_back(piece.toInt(&ok));
        EXPECT_TRUE(ok) << piece.toStdString();
    }
    return out;
}

// A simple connected network of n nodes and m edges in KAO/FO form, tested
// here on the texts themselves.
void ExpectConnectedSimpleNetwork(const QString& kaoText, const QString& foText, int n, int m) {
    // The ASSERT lines below leave only this function, not the test that called it; the test goes
    // on with its next line, though it is already marked as failed.
    const std::vector<int> kao = Numbers(kaoText);
    const std::vector<int> fo = Numbers(foText);
    // KAO has one offset more than there are nodes, and FO holds every edge twice, once from each
    // end. The default network of 5 nodes and 5 edges has 6 offsets and 10 entries.
    ASSERT_EQ(kao.size(), static_cast<std::size_t>(n + 1));
    ASSERT_EQ(fo.size(), static_cast<std::size_t>(2 * m));
    ASSERT_EQ(kao.front(), 0);
    ASSERT_EQ(kao.back(), 2 * m);
    std::set<std::pair<int, int>> arcs;
    for (int i = 1; i <= n; ++i) {
        // Node i owns the FO entries from KAO[i-1] up to, but not including, KAO[i]. With KAO
        // 0,2,3,4,8,10 node 4 owns entries 4 to 7. Equal offsets mean a node without successors,
        // which only the search below rejects.
        ASSERT_LE(kao[i - 1], kao[i]);
        for (int a = kao[i - 1]; a < kao[i]; ++a) {
            // The range is asserted because the search uses these entries as indexes into seen.
            // The last condition rules out an edge from a node to itself.
            ASSERT_TRUE(fo[a] >= 1 && fo[a] <= n && fo[a] != i);
            EXPECT_TRUE(arcs.insert({i, fo[a]}).second) << "parallel arc " << i << "-" << fo[a];
        }
    }
    // With 2m different arcs, no loops and a reverse for each, the texts describe exactly m edges.
    for (const auto& [u, v] : arcs) EXPECT_TRUE(arcs.count({v, u})) << "no reverse of " << u << "-" << v;
    // Nodes are numbered from 1, so slot 0 stays unused.
    std::vector<bool> seen(n + 1, false);
    std::queue<int> queue;
    queue.push(1);
    seen[1] = true;
    int reached = 1;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop();
        for (int a = kao[u - 1]; a < kao[u]; ++a)
            if (!seen[fo[a]]) {
                // Marked when queued, not when taken out, so a node with several neighbours is
                // counted once.
                seen[fo[a]] = true;
                ++reached;
                queue.push(fo[a]);
            }
    }
    EXPECT_EQ(reached, n);
}

using Generate = PanelActions;

TEST_F(Generate, DefaultsGiveTwentyNodesAndThirtyEdges) {
    const QStringList before = Snapshot(*form);
    EXPECT_TRUE(Click("BtnGenerate").isEmpty());
    ExpectConnectedSimpleNetwork(Text("EdtGraphFormat1"), Text("EdtGraphFormat2"), 20, 30);
    EXPECT_EQ(Caption("LabFormatCaption"), U("Структура сети в виде графа: полный файл преемников"));
    EXPECT_EQ(Text("EdtLinkRel"), QStringLiteral("0,9"));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
    // Only the two network texts changed.
    QStringList after = Snapshot(*form);
    // Rows are sorted and begin with the control's name, so a changed text does not move its row
    // and the two lists can be compared index by index.
    EXPECT_EQ(after.size(), before.size());
    int changed = 0;
    for (int i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) {
            ++changed;
            EXPECT_TRUE(after[i].startsWith(QStringLiteral("EdtGraphFormat"))) << after[i].toStdString();
        }
    EXPECT_EQ(changed, 2);
}

TEST_F(Generate, FromTheEdgeListFormSwitchesToKAOFO) {
    Click("BBtnConvert");
    Type("EdtNodesQual", "2");
    Type("EdtEdgesQual", "1");
    EXPECT_TRUE(Click("BtnGenerate").isEmpty());
    // A change of form by Generate or Load writes this heading, while Convert writes the one that
    // begins "Структура сети в виде графа". When Generate finds the panel already in the KAO/FO
    // form, the heading stays as it is.
    EXPECT_EQ(Caption("LabFormatCaption"), U("Представление графа: полный файл преемников"));
    EXPECT_EQ(Caption("LabGraphFormat1"), QStringLiteral("KAO"));
    // Two nodes and one edge allow only one network, so a random result can be compared literally.
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("0,1,2"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("2,1"));

    // Seven nodes have 7 * 6 / 2 = 21 pairs, so every pair must be chosen, and none twice.
    Type("EdtNodesQual", "7");
    Type("EdtEdgesQual", "21");  // the complete network
    Click("BtnGenerate");
    ExpectConnectedSimpleNetwork(Text("EdtGraphFormat1"), Text("EdtGraphFormat2"), 7, 21);
}

TEST_F(Generate, CountsItCannotSatisfyChangeNothing) {
    struct Counts {
        const char* nodes;
        const char* edges;
        const char* error;
    };
    // The counts are typed as text, so non-numbers can be tried too. 300 nodes have 44850 pairs,
    // enough for 40000 edges, so that row can only be refused by the separate limit of 32767: that
    // many edges make 65534 arcs, one more would make 65536.
    const Counts refused[] = {
        // more than the 10 pairs of 5 nodes
        {"5", "20", "Простая сеть с количеством узлов 5: количество рёбер должно быть не более 10 (задано: 20)"},
        // too few to connect 20 nodes
        {"20", "10", "Связная сеть с количеством узлов 20: количество рёбер должно быть не менее 19 (задано: 10)"},
        // no network of one node
        {"1", "0", "Случайная сеть: количество узлов должно быть не менее 2 (задано: 1)"},
        {"0", "0", "Случайная сеть: количество узлов должно быть не менее 2 (задано: 0)"},
        {"300", "40000", "Количество рёбер должно быть не более 32767 (задано: 40000)"},
        {"abc", "30", "Количество узлов: «abc» не является целым числом"},
        {"20", "", "Количество рёбер: пустое значение, ожидается целое число"},
        // beyond 16 bits: not taken modulo 65536
        {"70000", "30", "Количество узлов: «70000» вне допустимого диапазона: число должно лежать между 0 и 65535"},
        // would wrap to 30
        {"20", "65566", "Количество рёбер: «65566» вне допустимого диапазона: число должно лежать между 0 и 65535"},
    };
    Click("BBtnConvert");  // the edge-list form, which a Generate would switch
    for (const Counts& c : refused) {
        SCOPED_TRACE(std::string(c.nodes) + " nodes, " + c.edges + " edges");
        Type("EdtNodesQual", c.nodes);
        Type("EdtEdgesQual", c.edges);
        // Taken after the counts are typed, so they are in both snapshots and only the click can
        // make a difference.
        const QStringList before = Snapshot(*form);
        EXPECT_EQ(ClickForError("BtnGenerate"), U(c.error));
        EXPECT_EQ(Snapshot(*form), before);
    }
}

// ---- Save and Load -----------------------------------------------------

using Files = PanelActions;

TEST_F(Files, SaveThenLoadInTheKAOFOForm) {
    // The file has to exist before the click, since Save refuses a missing one.
    const QString file = CreateFile("net.txt");
    UseFile(file);
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    // A record is the node count, the edge count and the two texts, each line ending in CR LF. The
    // counts come from the texts: 6 offsets give 5 nodes, 10 arcs give 5 edges.
    EXPECT_EQ(Contents(file), QByteArray("5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n"));

    // Moves the panel away from what was saved, so Load has to bring back both the form and the
    // texts.
    Click("BBtnConvert");
    Type("EdtLinkRel", "0,8");
    EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    EXPECT_EQ(Caption("LabFormatCaption"), U("Представление графа: полный файл преемников"));
    EXPECT_EQ(Caption("LabGraphFormat1"), QStringLiteral("KAO"));
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("0,2,3,4,8,10"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,1,2,3,5,1,4"));
    EXPECT_EQ(Text("EdtLinkRel"), QStringLiteral("0,8"));  // the file holds no reliabilities
}

TEST_F(Files, SaveThenLoadInTheEdgeListForm) {
    const QString file = CreateFile("net.txt");
    Click("BBtnConvert");
    UseFile(file);
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    EXPECT_EQ(Contents(file), QByteArray("5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));

    Click("BBtnConvert");
    EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    EXPECT_EQ(Caption("LabFormatCaption"), U("Представление графа: список рёбер"));
    EXPECT_EQ(Caption("LabGraphFormat1"), QString());
    EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("1,1,2,3,4"));
    EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,5"));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));

    // Saved again under the other heading: the form, not the heading, decides.
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    // Save appends to the file: the second record follows the first, which stays unchanged.
    EXPECT_EQ(Contents(file), QByteArray("5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));
}

TEST_F(Files, LoadOfCountsThatFitNeitherFormChangesNothing) {
    // The KAO/FO form needs n+1 and 2m entries, the edge list m and m. The first content has 6 and
    // 10 entries for 7 edges, where 14 or 7 arcs would be needed. In the second, the trailing
    // comma makes 6 entries, which matches n+1, but the other text has 5 instead of 10.
    const QByteArray unfit[] = {
        "5\r\n7\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n",
        "5\r\n5\r\n1,1,2,3,4,\r\n4,5,4,4,5\r\n",  // a trailing comma counts one entry more
    };
    int i = 0;
    for (const QByteArray& content : unfit) {
        SCOPED_TRACE(content.toStdString());
        UseFile(CreateFile(("unfit" + std::to_string(i++) + ".txt").c_str(), content));
        const QStringList before = Snapshot(*form);
        EXPECT_EQ(ClickForMessage("BBtnLoad"), U("Некорректная информация в файле"));
        EXPECT_EQ(Snapshot(*form), before);
    }
}

TEST_F(Files, FailuresAreReportedAndChangeNothing) {
    struct Row {
        const char* why;
        const char* content;  // nullptr: the file does not exist
        const char* button;
        const char* error;    // %1 stands for the file's name
    };
    const Row rows[] = {
        {"load of a missing file", nullptr, "BBtnLoad", "Файл «%1» не существует или недоступен"},
        {"load of an empty file", "", "BBtnLoad",
         "Количество узлов (строка 1 файла «%1»): пустое значение, ожидается целое число"},
        {"load with a node count that is not a number", "x\r\n5\r\n1,1\r\n2,3\r\n", "BBtnLoad",
         "Количество узлов (строка 1 файла «%1»): «x» не является целым числом"},
        {"load with an edge count beyond 16 bits", "5\r\n65536\r\n1,1\r\n2,3\r\n", "BBtnLoad",
         "Количество рёбер (строка 2 файла «%1»): «65536» вне допустимого диапазона: число должно лежать между 0 "
         "и 65535"},
        {"save into a missing file", nullptr, "BBtnSave", "Файл «%1» не существует или недоступен"},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row has a file name of its own, so the rows for a missing file cannot find one
        // created by another row.
        const std::string name = "file" + std::to_string(i++) + ".txt";
        // A null content means no file, an empty string an existing file of no bytes; the two give
        // different errors.
        const QString path = r.content ? CreateFile(name.c_str(), r.content) : Path(name.c_str());
        UseFile(path);
        const QStringList before = Snapshot(*form);
        EXPECT_EQ(ClickForError(r.button), U(r.error).arg(path));
        EXPECT_EQ(Snapshot(*form), before);
        if (!r.content) {
            EXPECT_FALSE(QFile::exists(path)) << "a failed save created the file";
        }
    }
}

// The records hold 65535 arcs; the panel's edits must hold their texts whole
// (an edit's default limit of 32767 characters would cut them), and show them
// from their start.
TEST_F(Files, SixtyThousandArcsSurviveGenerateCheckSaveAndLoadWhole) {
    Type("EdtNodesQual", "20000");
    Type("EdtEdgesQual", "30000");
    EXPECT_TRUE(Click("BtnGenerate").isEmpty());
    const QString kao = Text("EdtGraphFormat1");
    const QString fo = Text("EdtGraphFormat2");
    // Even with one digit per entry, 60000 entries and 59999 commas make 119999 characters, so the
    // text is sure to be past the limit.
    EXPECT_GT(fo.size(), 32767);
    ExpectConnectedSimpleNetwork(kao, fo, 20000, 30000);
    // QLineEdit puts the cursor at the end when its text is set, which would show the tail of a
    // long text; the window has to move it back after Generate and again after Load.
    const auto expectShownFromTheStart = [&] {
        for (const char* edit : {"EdtGraphFormat1", "EdtGraphFormat2"})
            EXPECT_EQ(Find<QLineEdit>(edit)->cursorPosition(), 0) << edit;
    };
    expectShownFromTheStart();
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));

    Click("BBtnEnterLinksRel");
    EXPECT_TRUE(Text("EdtLinksRel").startsWith(QStringLiteral("1,0,9;2,0,9;")));
    EXPECT_TRUE(Text("EdtLinksRel").endsWith(QStringLiteral(";60000,0,9;")));
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));

    const QString file = CreateFile("big.txt");
    UseFile(file);
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    // Emptied first, so that the texts compared below can only come from the file.
    Find<QLineEdit>("EdtGraphFormat1")->clear();
    Find<QLineEdit>("EdtGraphFormat2")->clear();
    EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    EXPECT_EQ(Text("EdtGraphFormat1"), kao);
    EXPECT_EQ(Text("EdtGraphFormat2"), fo);
    expectShownFromTheStart();
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));

    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    // Entries are counted as commas plus one. Each text now has one entry per edge, half of the
    // 60000 arcs.
    EXPECT_EQ(Text("EdtGraphFormat1").count(QLatin1Char(',')) + 1, 30000);
    EXPECT_EQ(Text("EdtGraphFormat2").count(QLatin1Char(',')) + 1, 30000);
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
}

// Counts of 0 write nothing; the window says so instead of staying silent.
TEST_F(Files, SaveThatWritesNothingSaysSo) {
    const QString file = CreateFile("net.txt");
    // A single offset means no nodes, as KAO has one entry more than there are nodes; an empty FO
    // means no edges.
    Type("EdtGraphFormat1", "0");
    Type("EdtGraphFormat2", "");
    UseFile(file);
    EXPECT_EQ(ClickForError("BBtnSave"),
              U("В файл «%1» ничего не записано: количество узлов 0, количество рёбер 0").arg(file));
    EXPECT_EQ(Contents(file), QByteArray());
}

}  // namespace
}  // namespace attainex::uitest
