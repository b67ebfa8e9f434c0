// The page "Схема сети": the drawing follows the panel, the weak links match
// the core's importance (and the enumeration on small networks), the third
// measure matches the enumeration, and clicking nodes chooses them.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>

#include "WindowDriver.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "reliability/Engine.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"
#include "ui/NetworkView.h"

namespace attainex::uitest {
namespace {

using ui::NetworkCanvas;
using ui::NetworkView;

// The tests drive the real window through its widgets and then read the drawing back from the
// page's view: its node and link items, colours, tooltips and table. A network gets in through the
// panel texts, a file, the generator or a direct call to the view, and the expected one is built
// separately and compared with the items by position. The helpers depend on order: a page must be
// shown before its nodes are clicked, and the weak links are read only after their finished
// signal. Numerical results are held to an enumeration on small networks and to the core on a
// larger one.
class Drawing : public WindowTest {
protected:
    NetworkView* View() { return Find<NetworkView>("TabSheet3"); }

    // Puts g into the panel as KAO/FO texts with its own reliabilities, and
    // returns the network the window reads back from them.
    Graph Enter(const Graph& g) {
        // The reliability list gets one entry for each element of Rel, numbered from one. Rel runs
        // parallel to FO, where a link stands once from each of its ends, so a link has two
        // entries here.
        const NetworkTexts texts = GraphToKAOFO(g);
        std::string links;
        for (std::size_t a = 0; a < g.Rel.size(); ++a)
            links += std::to_string(a + 1) + "," + FormatGeneral(g.Rel[a]) + ";";
        // A test may call this several times on one window, so the button is pressed only while
        // the list field is not on show.
        if (!Shown("EdtLinksRel")) Click("BBtnEnterLinksRel");
        Type("EdtGraphFormat1", QString::fromStdString(texts.first));
        Type("EdtGraphFormat2", QString::fromStdString(texts.second));
        Type("EdtLinksRel", QString::fromStdString(links));
        QTest::keyClick(Find<QLineEdit>("EdtLinksRel"), Qt::Key_Return);  // an edit done draws the network
        Graph read;
        // Parsing the very texts that were typed gives the expected values the same numbers as the
        // window, including any rounding from writing them as text. Without that, comparisons to
        // 1e-12 could fail on formatting alone.
        ReadGraphKAOFO(read, texts.first, texts.second, "0,9", links);
        return read;
    }

    // Every link joins the centres of the nodes it links, in the order of the
    // edge-list form, and there is one item per node and per link.
    void ExpectDrawn(const Graph& g) {
        NetworkView* view = View();
        massiv p, q;
        KAOFOToEdgeArrays(g.KAO, g.FO, p, q);
        // The sizes are asserted before the loop because it indexes both item lists by position. A
        // failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(view->NodeItems().size(), NodeCount(g));
        ASSERT_EQ(view->LinkItems().size(), p.size());
        for (std::size_t k = 0; k < p.size(); ++k) {
            const QLineF line = view->LinkItems()[k]->line();
            // p and q hold node numbers from one while the items are indexed from zero, hence the
            // minus one.
            const QPointF a = view->NodeItems()[p[k] - 1]->rect().center();
            const QPointF b = view->NodeItems()[q[k] - 1]->rect().center();
            EXPECT_EQ(line.p1(), a) << "link " << k + 1;
            EXPECT_EQ(line.p2(), b) << "link " << k + 1;
        }
    }

    QString Status() { return View()->StatusText(); }

    void ShowDrawing() { ShowPage(Find<QTabWidget>("PageControl1")->indexOf(View())); }

    // Presses the weak-links button and waits for the colours.
    void ComputeWeakLinks() {
        ShowDrawing();
        // The spy is connected before the click, and wait() then runs an event loop until a new
        // signal comes, so the result has to arrive after the click has returned.
        QSignalSpy done(View(), &NetworkView::WeakLinksFinished);
        BoxCatcher catcher;
        QTest::mouseClick(Find<QAbstractButton>("BtnWeakLinks"), Qt::LeftButton);
        // Boxes are checked before waiting, so a refused request fails at once with its own text
        // instead of running into the timeout. The message is built only on failure, so front() is
        // not reached on an empty list.
        ASSERT_TRUE(catcher.boxes.empty()) << catcher.boxes.front().text.toStdString();
        ASSERT_TRUE(done.wait(RunTimeoutMs)) << "the weak links did not come";
    }

    void ClickNode(int node) {
        auto* canvas = Find<NetworkCanvas>("NetworkCanvas");
        QApplication::processEvents();  // the page lays itself out once shown
        // The centre goes from scene coordinates to viewport pixels through the canvas, so the
        // click lands on the node whatever the current scale or scroll. The page must already be
        // showing, as mapFromScene depends on the final layout.
        const QPointF centre = View()->NodeItems()[node - 1]->sceneBoundingRect().center();
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, canvas->mapFromScene(centre));
    }

    // Each test gets its own fixture object, so the files written here go away with the test and
    // do not meet those of another.
    QTemporaryDir dir;
};

TEST_F(Drawing, FollowsConvertGenerateLoadAndPerEdgeChanges) {
    // At start: the default network.
    ExpectDrawn(test::DefaultNetwork());
    EXPECT_TRUE(Status().startsWith(U("Узлов: 5, рёбер: 5"))) << Status().toStdString();
    const QPointF before = View()->NodeItems()[3]->rect().center();

    // Convert changes the texts, not the network: the places stay.
    Click("BBtnConvert");
    ExpectDrawn(test::DefaultNetwork());
    EXPECT_EQ(View()->NodeItems()[3]->rect().center(), before);

    // Generate, from the edge-list form too.
    ShowPage(0);
    Click("BtnGenerate");
    Graph generated;
    // The expected network is whatever the generator left in the texts. The reliability passed
    // here does not matter, because ExpectDrawn looks only at KAO and FO.
    ReadGraphKAOFO(generated, Text("EdtGraphFormat1").toStdString(), Text("EdtGraphFormat2").toStdString(), "0,9",
                   "");
    EXPECT_EQ(NodeCount(generated), 20u);
    ExpectDrawn(generated);

    // Load of an edge-list file.
    const QString path = dir.filePath(QStringLiteral("ring.txt"));
    {
        // The inner block closes the file, which flushes it to disk before the window loads it.
        // The last two lines of the text pair up by column: 1-2, 2-3, 3-4, 4-5, 5-6 and 1-6.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("6\r\n6\r\n1,2,3,4,5,1\r\n2,3,4,5,6,6\r\n");
    }
    ShowPage(1);
    Type("EdtFileName", path);
    Click("BBtnLoad");
    ExpectDrawn(test::Cycle(6, 0.9));

    // The per-edge list: the reliability of edge 2 of the file, 2 - 3, is
    // written at its midpoint.
    Click("BBtnEnterLinksRel");
    // In each entry the first comma ends the edge number and the second is the decimal comma:
    // "2,0,25" gives edge 2 the value 0.25.
    Type("EdtLinksRel", "1,0,9;2,0,25;3,0,9;4,0,9;5,0,9;6,0,9;");
    QTest::keyClick(Find<QLineEdit>("EdtLinksRel"), Qt::Key_Return);
    ExpectDrawn(test::Cycle(6, 0.9));
    QStringList tips;
    for (const QGraphicsLineItem* line : View()->LinkItems()) tips << line->toolTip();
    // The tooltips come in drawing order, sorted by the lower node, not in file order. Link 1-6 is
    // last in the file but second here, which moves 2-3, edge 2 of the file, to third place with
    // its 0,25.
    EXPECT_EQ(tips, QStringList({U("1 – 2: 0,9"), U("1 – 6: 0,9"), U("2 – 3: 0,25"), U("3 – 4: 0,9"), U("4 – 5: 0,9"),
                                 U("5 – 6: 0,9")}));
}

TEST_F(Drawing, AnUnreadablePanelLeavesTheLastDrawing) {
    struct Case {
        const char* edit;
        const char* text;
    };
    const Case cases[] = {
        {"EdtGraphFormat1", "0,2,x"},           // not a number
        {"EdtGraphFormat2", "4,5,4,4,1,2,3,5,1,1"},  // not a valid network
        {"EdtLinkRel", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // The readable text is kept and typed back at the end of each round, so every case starts
        // from a good panel and spoils one field only.
        const QString kept = Text(c.edit);
        Type(c.edit, c.text);
        QTest::keyClick(Find<QLineEdit>(c.edit), Qt::Key_Return);
        EXPECT_TRUE(Status().startsWith(U("Показана последняя прочитанная сеть."))) << Status().toStdString();
        ExpectDrawn(test::DefaultNetwork());
        Type(c.edit, kept);
        QTest::keyClick(Find<QLineEdit>(c.edit), Qt::Key_Return);
        EXPECT_TRUE(Status().startsWith(U("Узлов: 5"))) << Status().toStdString();
    }
}

TEST_F(Drawing, TooLargeANetworkIsNotDrawn) {
    // One node above the limit is the smallest network that must be refused. It goes straight to
    // the view, without passing through the panel texts.
    const std::size_t n = NetworkView::MaxDrawnNodes + 1;
    View()->ShowNetwork(test::Path(static_cast<int>(n), 0.9));
    EXPECT_TRUE(View()->NodeItems().empty());
    EXPECT_TRUE(View()->LinkItems().empty());
    EXPECT_TRUE(Status().contains(U("не рисуется"))) << Status().toStdString();
}

TEST_F(Drawing, LabelsAreShownBesideTheNumbers) {
    View()->ShowNetwork(test::Path(3, 0.9), {"Chicago", "2", "New York"});
    ASSERT_EQ(View()->NodeItems().size(), 3u);
    EXPECT_EQ(View()->NodeItems()[0]->toolTip(), U("1 (Chicago)"));
    EXPECT_EQ(View()->NodeItems()[1]->toolTip(), U("2")) << "a label that repeats the number is not shown twice";
    EXPECT_EQ(View()->NodeItems()[2]->toolTip(), U("3 (New York)"));
}

// A topology whose file gives its nodes' latitude and longitude is drawn on
// the map, east to the right and north up, until "По координатам" is
// unticked; a network without places has no such switch.
TEST_F(Drawing, ATopologyWithCoordinatesIsDrawnOnTheMap) {
    ShowPage(1);
    Type("EdtFileName", QDir(QStringLiteral(ATTAINEX_TEST_DATA)).filePath(QStringLiteral("Abilene.gml")));
    Click("BBtnLoad");
    // A widget counts as visible only when all its parents are, so the page has to be shown before
    // the switch is checked.
    ShowDrawing();
    auto* byMap = Find<QCheckBox>("CBByMap");
    ASSERT_TRUE(byMap->isVisible());
    EXPECT_TRUE(byMap->isChecked());
    // Labels and node items share one order, so the position of a label in the list is also the
    // index of its node's item.
    const auto at = [&](const char* label) {
        const std::vector<std::string>& labels = form->NodeLabels();
        const auto found = std::find(labels.begin(), labels.end(), label);
        EXPECT_NE(found, labels.end()) << label;
        return View()->NodeItems()[static_cast<std::size_t>(found - labels.begin())]->rect().center();
    };
    EXPECT_LT(at("Seattle").x(), at("Denver").x());
    EXPECT_LT(at("Denver").x(), at("Chicago").x());
    EXPECT_LT(at("Chicago").x(), at("New York").x());
    // Scene y grows downwards, so the more northern city must have the smaller y.
    EXPECT_LT(at("Seattle").y(), at("Houston").y());  // north is up
    EXPECT_LT(at("Chicago").y(), at("Atlanta").y());
    const QPointF mapped = at("Houston");
    byMap->setChecked(false);
    EXPECT_NE(at("Houston"), mapped);
    byMap->setChecked(true);
    // Exact equality is meant: ticking the switch again must bring back the same places, not
    // merely similar ones.
    EXPECT_EQ(at("Houston"), mapped);
    // Generated, the network has no places.
    ShowPage(0);
    Click("BtnGenerate");
    EXPECT_FALSE(Find<QCheckBox>("CBByMap")->isVisible());
}

TEST_F(Drawing, SavesThePicture) {
    const QString path = dir.filePath(QStringLiteral("drawing.png"));
    ASSERT_TRUE(View()->SavePicture(path));
    QImage picture(path);
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 100);
    // The folder does not exist in the fresh temporary directory, so the failed write must come
    // back as false.
    EXPECT_FALSE(View()->SavePicture(dir.filePath(QStringLiteral("no/such/folder/drawing.png"))));
}

// Birnbaum importance of every link by the enumeration: the measure with the
// link always working, less the measure with it always failing.
std::vector<double> BruteBirnbaum(const Graph& g, const std::function<double(const Graph&)>& measure) {
    std::vector<double> out;
    massiv p, q;
    KAOFOToEdgeArrays(g.KAO, g.FO, p, q);
    for (std::size_t k = 0; k < p.size(); ++k) {
        Graph works = g, fails = g;
        for (std::size_t a = 0; a < g.FO.size(); ++a) {
            // KAO holds the offsets at which each node's neighbours start in FO, beginning with 0,
            // so the index of the first offset above a is the node that owns position a. With KAO
            // 0,2,3, position 1 belongs to node 1 and position 2 to node 2.
            const std::size_t from = std::upper_bound(g.KAO.begin(), g.KAO.end(), a) - g.KAO.begin();
            // Both directions are matched because the link is stored from each end, and changing
            // one copy alone would leave the two disagreeing about its reliability.
            const bool same = (from == p[k] && g.FO[a] == q[k]) || (from == q[k] && g.FO[a] == p[k]);
            if (same) works.Rel[a] = 1.0, fails.Rel[a] = 0.0;
        }
        // With independent links each measure is linear in the reliability of one link, so this
        // difference equals the derivative by that reliability, whatever value the link has in g.
        out.push_back(measure(works) - measure(fails));
    }
    return out;
}

TEST_F(Drawing, WeakLinksOfSmallNetworksMatchTheEnumeration) {
    // A fixed seed yields the same sequence on every run, so a failing trial can be repeated.
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 3; ++trial) {
        const Graph g = Enter(test::RandomConnected(rng, 6, 8 + trial));
        SCOPED_TRACE(test::Describe(g));
        for (const char* measure : {"RBmeasure1", "RBmeasure2", "RBmeasure3"}) {
            SCOPED_TRACE(measure);
            QTest::mouseClick(Find<QRadioButton>(measure), Qt::LeftButton);
            std::function<double(const Graph&)> oracle = test::BruteAllTerminal;
            // One side is made a std::string so that the text is compared, not the pointers.
            if (measure == std::string("RBmeasure2")) oracle = test::BruteMeanPairwise;
            if (measure == std::string("RBmeasure3")) {
                Type("EdtTerminals", "2,5");
                // The nodes are marked inside the oracle because BruteBirnbaum hands it altered
                // copies of the plain network. They must be the same two that were typed into the
                // panel.
                oracle = [](const Graph& net) { return test::BruteKTerminal(test::WithTerminals(net, {2, 5})); };
            }
            ComputeWeakLinks();
            const std::vector<double> expected = BruteBirnbaum(g, oracle);
            ASSERT_EQ(View()->Importance().size(), expected.size()) << Status().toStdString();
            for (std::size_t k = 0; k < expected.size(); ++k)
                EXPECT_NEAR(View()->Importance()[k].birnbaum, expected[k], 1e-12) << "link " << k + 1;
        }
    }
}

TEST_F(Drawing, WeakLinksOfTheGridMatchTheCoreInColoursAndTable) {
    // A 5 by 5 grid has 40 links, and 2^40 states are too many to enumerate, so the core is the
    // reference here. It also has more links than the table's ten rows.
    const Graph g = Enter(test::Grid(5, 5, 0.9));
    QTest::mouseClick(Find<QRadioButton>("RBmeasure1"), Qt::LeftButton);
    ComputeWeakLinks();

    Request request;
    request.network = g;
    request.measure = Measure::AllTerminal;
    const ImportanceAnswer core = ComputeImportance(request);
    NetworkView* view = View();
    ASSERT_EQ(view->Importance().size(), core.links.size());
    ASSERT_EQ(view->LinkItems().size(), core.links.size());
    double largest = 0.0;
    for (const LinkImportance& l : core.links) largest = std::max(largest, l.birnbaum);
    for (std::size_t k = 0; k < core.links.size(); ++k) {
        SCOPED_TRACE(k + 1);
        // The values are compared exactly, since the window should pass on the core's numbers
        // unchanged for the same network and measure.
        EXPECT_EQ(view->Importance()[k].birnbaum, core.links[k].birnbaum);
        // Colours are relative to the most important link: with a largest value of 0.04, a link at
        // 0.01 is coloured as 0.25 and the top one as 1.
        EXPECT_EQ(view->LinkItems()[k]->pen().color(), ui::ImportanceColour(core.links[k].birnbaum / largest));
    }

    auto* table = Find<QTableWidget>("TblWeakLinks");
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(Find<QLabel>("LbLegend")->pixmap().isNull());
    // The result holds indices into core.links, not links, so it also serves to index the view's
    // link items below.
    const std::vector<std::size_t> top = ui::MostImportant(core.links);
    ASSERT_EQ(top.size(), 10u);
    ASSERT_EQ(table->rowCount(), 10);
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        const LinkImportance& l = core.links[top[row]];
        if (row > 0) {
            // Equal neighbours are allowed, because the symmetry of the grid gives many links the
            // same importance.
            EXPECT_GE(core.links[top[row - 1]].birnbaum, l.birnbaum);
        }
        EXPECT_EQ(table->item(row, 0)->text(), QString::number(l.u) + U(" – ") + QString::number(l.v));
        EXPECT_EQ(table->item(row, 1)->text(), U("0,9"));
        EXPECT_EQ(table->item(row, 2)->text(), QString::fromStdString(FormatSignificant(l.birnbaum, 6)));
        EXPECT_EQ(table->item(row, 3)->text(), QString::fromStdString(FormatSignificant(l.improvement, 6)));
    }

    // A click on a row highlights its link, and only that one.
    for (int row : {3, 7}) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualItemRect(table->item(row, 0)).center());
        ASSERT_EQ(view->HighlightedLink(), static_cast<int>(top[row]));
        int thick = 0;
        // Each comparison adds 0 or 1, so the sum is the number of links drawn with a pen at least
        // 8 wide.
        for (const QGraphicsLineItem* line : view->LinkItems()) thick += line->pen().widthF() >= 8.0;
        EXPECT_EQ(thick, 1);
        EXPECT_EQ(view->LinkItems()[top[row]]->pen().widthF(), 8.0);
    }
}

TEST_F(Drawing, ClickingNodesTogglesTheChosenNodes) {
    ShowDrawing();
    // The brush is taken before any node is chosen and serves as the unmarked look for the rest of
    // the test.
    const QBrush plain = View()->NodeItems()[0]->brush();
    ClickNode(3);
    EXPECT_EQ(Text("EdtTerminals"), U("3"));
    EXPECT_TRUE(Find<QRadioButton>("RBmeasure3")->isChecked());
    ClickNode(1);
    // Node 3 was clicked first, so the text shows that the list is kept in ascending order and not
    // in the order of clicks.
    EXPECT_EQ(Text("EdtTerminals"), U("1,3"));
    ClickNode(3);
    EXPECT_EQ(Text("EdtTerminals"), U("1"));
    EXPECT_NE(View()->NodeItems()[0]->brush(), plain);
    EXPECT_EQ(View()->NodeItems()[2]->brush(), plain);

    // Typed nodes are marked as well.
    Type("EdtTerminals", "2, 5");
    for (int node = 1; node <= 5; ++node)
        EXPECT_EQ(View()->NodeItems()[node - 1]->brush() != plain, node == 2 || node == 5) << node;
}

// ---------------------------------------------------------------------------
// The third measure through Calculate.

class ChosenNodes : public Drawing {
protected:
    double ShownValue() {
        const QString prefix = U("Значение показателя  ");
        const QString value = Caption("LbValue");
        EXPECT_TRUE(Shown("LbValue"));
        EXPECT_TRUE(value.startsWith(prefix)) << value.toStdString();
        // Only the part after the prefix is parsed.
        return ParseReal(value.mid(prefix.size()).toStdString(), "value");
    }
};

TEST_F(ChosenNodes, MatchTheEnumerationWithEveryMethod) {
    std::mt19937 rng(7);
    QTest::mouseClick(Find<QRadioButton>("RBmeasure3"), Qt::LeftButton);
    // This threshold decides the verdict checked below, where a value of exactly 0.5 counts as
    // reliable.
    Type("EdtPorog", "0,5");
    for (int trial = 0; trial < 8; ++trial) {
        // The node count cycles through 5, 6 and 7, small enough for the enumeration. The other
        // arguments cycle with different periods, so the trials mix sizes, numbers of chosen nodes
        // and the final flag, which is set on odd trials.
        const int n = 5 + trial % 3;
        const Graph g = Enter(test::RandomConnected(rng, n, n + 2 + trial % 4, 0.05, 0.95, trial % 2 == 1));
        const kGraph marked = test::RandomTerminals(rng, g, 2 + trial % 3);
        massiv terminals;
        // Term is indexed by node number and its element 0 stands for no node, so the loop starts
        // at 1. Marks on nodes 1 and 3 give the text "1,3".
        for (std::size_t i = 1; i < marked.Term.size(); ++i)
            if (marked.Term[i]) terminals.push_back(static_cast<std::uint16_t>(i));
        Type("EdtTerminals", QString::fromStdString(JoinNumbers(terminals)));
        const double expected = test::BruteKTerminal(marked);
        SCOPED_TRACE(test::Describe(marked));
        for (int method : {0, 1, 2}) {
            SCOPED_TRACE(method);
            Find<QComboBox>("CBMethod")->setCurrentIndex(method);
            // An empty answer means that no message box came up. It is asserted because the
            // caption read next would otherwise not belong to this run.
            ASSERT_TRUE(Click("BBtnCalculate").isEmpty());
            EXPECT_NEAR(ShownValue(), expected, 1e-13);
            EXPECT_EQ(Caption("LbRes"), U(expected >= 0.5 ? "Сеть надёжна" : "Сеть ненадёжна"));
        }
    }
}

TEST_F(ChosenNodes, BadListsAreReportedInRussian) {
    // The list of nodes matters only to the third measure, so that measure is chosen before the
    // bad texts are tried.
    QTest::mouseClick(Find<QRadioButton>("RBmeasure3"), Qt::LeftButton);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "Не выбраны узлы: щёлкните узлы на схеме сети или перечислите их номера через запятую"},
        {"1,9", "Выбранные узлы, элемент 2: узла 9 нет в сети (узлы от 1 до 5)"},
        {"1,x", "Выбранные узлы, элемент 2: «x» не является целым числом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Type("EdtTerminals", c.text);
        EXPECT_EQ(ClickForError("BBtnCalculate"), U(c.message));
        // A refused calculation must not put a result on show beside the error.
        EXPECT_FALSE(Shown("LbResCaption"));
    }
}

}  // namespace
}  // namespace attainex::uitest
