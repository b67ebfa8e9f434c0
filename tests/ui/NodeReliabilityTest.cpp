// Nodes that fail, in the window: "Надёжность узла", the per-node list, the
// availabilities of a GraphML file, the fourth measure, and what a save drops.
// The values shown are compared with the entry point's for the same network
// and node reliabilities (the engines' own tests hold them to the oracle).

#include <algorithm>
#include <cmath>
#include <vector>

#include <QComboBox>

#include "WindowDriver.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "reliability/Engine.h"

namespace attainex::uitest {
namespace {

class NodeReliabilities : public FileWindowTest {
protected:
    // The exact sweep shows the value itself ("Значение показателя  …").
    double ShownValue(int measure) {
        Find<QRadioButton>(measure == 4 ? "RBmeasure4" : measure == 1 ? "RBmeasure1" : "RBmeasure2")->setChecked(true);
        Find<QComboBox>("CBMethod")->setCurrentIndex(static_cast<int>(ui::Method::Frontier));
        EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
        QString value = Caption("LbValue");
        EXPECT_TRUE(value.startsWith(U("Значение показателя  "))) << value.toStdString();
        return value.mid(value.lastIndexOf(QLatin1Char(' ')) + 1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    }

    static double Exact(const Graph& g, Measure measure, const std::vector<double>& nodes) {
        Request r;
        r.network = g;
        r.measure = measure;
        r.engine = Engine::Frontier;
        r.nodeReliability = nodes;
        return Compute(r).value.value_or(std::nan(""));
    }
};

TEST_F(NodeReliabilities, TheCommonValueAndThePerNodeListReachTheMeasures) {
    const Graph g = form->ReadPanelGraph();  // the default network of five nodes
    EXPECT_EQ(form->NodeListText(), U("1,1;2,1;3,1;4,1;5,1;"));
    Type("EdtNodeRel", "0,9");
    EXPECT_EQ(form->NodeListText(), U("1,0,9;2,0,9;3,0,9;4,0,9;5,0,9;"));
    EXPECT_NEAR(ShownValue(4), Exact(g, Measure::Residual, std::vector<double>(5, 0.9)), 1e-12);
    EXPECT_NEAR(ShownValue(2), Exact(g, Measure::MeanPairwise, std::vector<double>(5, 0.9)), 1e-12);

    // The list as the dialog returns it: a node listed at the common value
    // keeps following it; the others keep their own.
    form->SetNodeList(U("1,0,9;2,0,5;3,1;4,0,9;5,0,9"));
    EXPECT_EQ(form->NodeListText(), U("1,0,9;2,0,5;3,1;4,0,9;5,0,9;"));
    Type("EdtNodeRel", "0,8");
    EXPECT_EQ(form->NodeListText(), U("1,0,8;2,0,5;3,1;4,0,8;5,0,8;"));
    EXPECT_NEAR(ShownValue(1), Exact(g, Measure::AllTerminal, {0.8, 0.5, 1.0, 0.8, 0.8}), 1e-12);

    // A bad pair is refused and changes nothing.
    for (const char* bad : {"7,0,5;", "2,1,5;", "x;"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(form->SetNodeList(U(bad)), Error);
        EXPECT_EQ(form->NodeListText(), U("1,0,8;2,0,5;3,1;4,0,8;5,0,8;"));
    }
    // Nodes that may fail are refused by the factoring, in Russian.
    Find<QComboBox>("CBMethod")->setCurrentIndex(static_cast<int>(ui::Method::Factoring));
    const QString refused = ClickForError("BBtnCalculate");
    EXPECT_FALSE(refused.contains(QLatin1String("node"))) << refused.toStdString();
}

TEST_F(NodeReliabilities, AvailabilitiesOfAGraphMLFileAreTheNodesOwn) {
    const QString file = CreateFile(QStringLiteral("ring.graphml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="a" for="node" attr.name="availability" attr.type="double"/>
  <graph edgedefault="undirected">
    <node id="A"><data key="a">0.95</data></node>
    <node id="B"><data key="a">0.99</data></node>
    <node id="C"/>
    <node id="D"><data key="a">0.9</data></node>
    <edge source="A" target="B"/><edge source="B" target="C"/><edge source="C" target="D"/>
    <edge source="D" target="A"/><edge source="A" target="C"/>
  </graph>
</graphml>)");
    UseFile(file);
    const std::vector<SeenBox> read = ClickBoxes("BBtnLoad");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].text, U("Надёжность узлов прочитана из файла (атрибут «availability»), узлов: 3"));
    // C has no value: it takes "Надёжность узла".
    EXPECT_EQ(form->NodeListText(), U("1,0,95;2,0,99;3,1;4,0,9;"));
    Type("EdtNodeRel", "0,97");
    const Graph g = form->ReadPanelGraph();
    EXPECT_NEAR(ShownValue(4), Exact(g, Measure::Residual, {0.95, 0.99, 0.97, 0.9}), 1e-12);

    // The four-line file has no room for them, and saving says so.
    form->SetFileChooser([&](QWidget*, const ui::FileQuestion&) { return Path(QStringLiteral("ring")); });
    const std::vector<SeenBox> boxes = ClickBoxes("BBtnSave");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(U("надёжностей узлов (4)"))) << boxes[0].text.toStdString();
}

// Links that carry p (as the Python module reads them) keep their own
// values beside the nodes' availabilities; links without the attribute
// take "Надёжность ребра", as in the test above.
TEST_F(NodeReliabilities, LinkReliabilitiesOfAGraphMLFileAreTheLinksOwn) {
    const QString file = CreateFile(QStringLiteral("path.graphml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="a" for="node" attr.name="availability" attr.type="double"/>
  <key id="p" for="edge" attr.name="p" attr.type="double"/>
  <graph edgedefault="undirected">
    <node id="A"><data key="a">0.95</data></node>
    <node id="B"/>
    <node id="C"><data key="a">0.9</data></node>
    <edge source="A" target="B"><data key="p">0.8</data></edge>
    <edge source="B" target="C"><data key="p">0.9</data></edge>
    <edge source="A" target="C"><data key="p">0.6</data></edge>
  </graph>
</graphml>)");
    UseFile(file);
    const std::vector<SeenBox> read = ClickBoxes("BBtnLoad");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].text, U("Надёжность рёбер прочитана из файла (атрибут «p»), рёбер: 3\n"
                              "Надёжность узлов прочитана из файла (атрибут «availability»), узлов: 2"));
    const Graph g = form->ReadPanelGraph();
    std::vector<double> linkRel;
    for (std::size_t a = 0; a < g.FO.size(); ++a) linkRel.push_back(g.Rel[a]);
    std::sort(linkRel.begin(), linkRel.end());
    EXPECT_EQ(linkRel, (std::vector<double>{0.6, 0.6, 0.8, 0.8, 0.9, 0.9}));
    EXPECT_NEAR(ShownValue(4), Exact(g, Measure::Residual, {0.95, 1.0, 0.9}), 1e-12);
}

}  // namespace
}  // namespace attainex::uitest
