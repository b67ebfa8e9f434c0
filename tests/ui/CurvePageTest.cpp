// The page of the curve: the measure against the common link reliability p,
// checked against the enumeration of edge states, the reach against the
// core's, the present p and the threshold on the chart, Прервать, the picture.

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <QImage>
#include <QTemporaryDir>

#include "WindowDriver.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"
#include "ui/CurvePage.h"

namespace attainex::uitest {
namespace {

// Drives the curve page through the real window widgets and compares what it shows with values
// worked out independently of it. A test fills the network and threshold fields, opens the page
// and clicks the start button, then reads the answer from Page()->Shown(), the drawn data from
// Plot()->Picture() and the captions. Uniform ties the parts together: a link whose reliability
// equals it follows p, and any other value marks a link that keeps its own. The page must be
// opened before its buttons are clicked, and results are read only once the run has ended.
constexpr double Uniform = 0.9;

QString Num(double value) { return QString::fromStdString(FormatGeneral(value)); }

// g with every link of reliability Uniform set to p; the others keep theirs.
Graph AtP(const Graph& g, double p) {
    // Works on a copy, so the caller's network keeps its values for the next p. The exact
    // comparison of doubles is sound because links that follow p hold the very constant Uniform.
    Graph at = g;
    for (double& r : at.Rel)
        if (r == Uniform) r = p;
    return at;
}

// Gives the link u-v (both its arcs) the reliability p.
void SetLink(Graph& g, int u, int v, double p) {
    // Nodes count from 1: the arcs leaving u sit in FO at positions KAO[u-1] up to, but not
    // including, KAO[u]. Both directions must change together, or the link would have two
    // reliabilities. A pair that is not linked changes nothing.
    for (const auto& [from, to] : {std::pair{u, v}, std::pair{v, u}})
        for (std::size_t a = g.KAO[from - 1]; a < g.KAO[from]; ++a)
            if (g.FO[a] == to) g.Rel[a] = p;
}

double Brute(const Graph& g, bool allNodes) {
    return allNodes ? test::BruteAllTerminal(g) : test::BruteMeanPairwise(g);
}

class CurvePageTest : public WindowTest {
protected:
    // Puts g into the panel in the KAO/FO form: links of reliability Uniform
    // take the uniform text, the others come in the per-edge list.
    void Enter(const Graph& g) {
        // The list names arcs by their place in Rel counted from 1, so Rel[3] goes in as entry 4,
        // and a link with its own value appears twice, once for each direction. When no link
        // differs, the empty text clears what an earlier row left in the field.
        const NetworkTexts texts = GraphToKAOFO(g);
        Type("EdtGraphFormat1", QString::fromStdString(texts.first));
        Type("EdtGraphFormat2", QString::fromStdString(texts.second));
        Type("EdtLinkRel", Num(Uniform));
        std::string own;
        for (std::size_t a = 0; a < g.Rel.size(); ++a)
            if (g.Rel[a] != Uniform) own += std::to_string(a + 1) + "," + FormatGeneral(g.Rel[a]) + ";";
        Find<QLineEdit>("EdtLinksRel")->setText(QString::fromStdString(own));
    }

    void Ask(bool allNodes, const char* threshold) {
        QTest::mouseClick(Find<QRadioButton>(allNodes ? "RBmeasure1" : "RBmeasure2"), Qt::LeftButton);
        Type("EdtPorog", threshold);
    }

    void ShowCurvePage() {
        // The tab is looked up by its widget, so the tests do not depend on where the page stands
        // among the others.
        auto* pages = Find<QTabWidget>("PageControl1");
        ShowPage(pages->indexOf(Find("TabCurve")));
    }

    ui::CurvePage* Page() const { return Find<ui::CurvePage>("TabCurve"); }
    ui::CurvePlot* Plot() const { return Find<ui::CurvePlot>("PlotCurve"); }
};

TEST_F(CurvePageTest, CurveAndReachAgreeWithTheEnumerationAndTheCore) {
    Graph grid = test::Grid(3, 3, Uniform);
    // Two links with their own reliability: they keep it along the curve.
    SetLink(grid, 1, 2, 0.5);
    SetLink(grid, 5, 6, 0.99);
    // Two separate triangles, 1-2-3 and 4-5-6: no p connects all six nodes, so the all-nodes
    // measure is 0 along the whole curve.
    Graph twoParts = test::MakeGraph(6, {{1, 2, Uniform}, {2, 3, Uniform}, {1, 3, Uniform}, {4, 5, Uniform},
                                          {5, 6, Uniform}, {4, 6, Uniform}});
    struct Row {
        const char* why;
        Graph g;
        bool allNodes;
        const char* threshold;
        std::optional<ReachKind> reach;
        bool partly;  // some links keep their own reliability
    };
    // The rows cover each outcome of the reach. A cycle of 5 stays connected with at most one link
    // down, which gives p^5 + 5p^4(1-p); this is below 1 for every p under 1, so threshold 1 is
    // met only at p = 1.
    const Row rows[] = {
        {"the window's network, all nodes", test::DefaultNetwork(Uniform), true, "0,5", ReachKind::Reached, false},
        {"the window's network, pairs", test::DefaultNetwork(Uniform), false, "0,95", ReachKind::Reached, false},
        {"a grid with two links of their own", grid, true, "0,9", ReachKind::Reached, true},
        {"perfect links needed", test::Cycle(5, Uniform), true, "1", ReachKind::OnlyAtOne, false},
        {"two parts never all connected", twoParts, true, "0,5", ReachKind::Unreachable, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Enter(r.g);
        Ask(r.allNodes, r.threshold);
        ShowCurvePage();
        // No message box may appear. The checks for an answer and for its points come before the
        // reads below, since front() and back() need a non-empty list.
        EXPECT_TRUE(ClickBoxes("BtnCurve").empty());
        ASSERT_TRUE(Page()->Shown().has_value());
        const CurveAnswer& shown = *Page()->Shown();
        ASSERT_FALSE(shown.points.empty());

        // Every point against the enumeration, p from 0 to 1.
        EXPECT_EQ(shown.points.front().p, 0.0);
        EXPECT_EQ(shown.points.back().p, 1.0);
        for (const CurvePoint& point : shown.points)
            EXPECT_NEAR(point.value, Brute(AtP(r.g, point.p), r.allNodes), 1e-9) << "p = " << point.p;
        const ui::CurvePicture& picture = Plot()->Picture();
        ASSERT_EQ(picture.curve.size(), shown.points.size());
        for (std::size_t i = 0; i < shown.points.size(); ++i)
            EXPECT_EQ(picture.curve[i], QPointF(shown.points[i].p, shown.points[i].value));

        // The reach: the core's, and the enumeration agrees that it is the least p.
        const double t = ParseReal(std::string(r.threshold), "Threshold");
        Request request;
        request.network = r.g;
        request.measure = r.allNodes ? Measure::AllTerminal : Measure::MeanPairwise;
        request.threshold = t;
        // Links in the order of the edge-list form.
        for (std::size_t node = 1; node < r.g.KAO.size(); ++node)
            for (std::size_t a = r.g.KAO[node - 1]; a < r.g.KAO[node]; ++a)
                if (node < r.g.FO[a]) request.ownReliability.push_back(r.g.Rel[a] != Uniform);
        // Only the two end points are asked for, yet reachP must equal the page's exactly, so the
        // reach may not depend on how finely the curve is sampled.
        const CurveAnswer core = ComputeCurve(request, {0.0, 1.0});
        ASSERT_EQ(shown.reach, r.reach);
        ASSERT_EQ(core.reach, r.reach);
        const QString tText = QString::fromLatin1(r.threshold);
        if (r.reach == ReachKind::Reached) {
            EXPECT_EQ(shown.reachP, core.reachP);
            // The measure never falls as p grows, so meeting t at reachP and missing it 1e-6 lower
            // pins the least p to within 1e-6. The 1e-9 allows for rounding in the sums.
            EXPECT_GE(Brute(AtP(r.g, shown.reachP), r.allNodes), t - 1e-9);
            EXPECT_LT(Brute(AtP(r.g, shown.reachP - 1e-6), r.allNodes), t);
            EXPECT_EQ(Caption("LbCurveReach"), U("Порог %1 достигается при p* = %2").arg(tText, Num(core.reachP)));
        } else if (r.reach == ReachKind::OnlyAtOne) {
            EXPECT_EQ(Caption("LbCurveReach"),
                      U("Порог %1 достигается только при p* = 1 (абсолютно надёжные рёбра)").arg(tText));
        } else {
            EXPECT_EQ(Caption("LbCurveReach"), U("Порог %1 не достигается даже при p = 1").arg(tText));
        }

        // On the plot: the threshold, p* on it, the present p on the curve.
        EXPECT_EQ(picture.threshold, t);
        // No probability is -1, so the comparison below fails if the curve has no point at exactly
        // Uniform. The page must therefore include the present p among its points.
        double presentValue = -1;
        for (const CurvePoint& point : shown.points)
            if (point.p == Uniform) presentValue = point.value;
        EXPECT_NEAR(presentValue, Brute(r.g, r.allNodes), 1e-9);
        EXPECT_EQ(picture.present, QPointF(Uniform, presentValue));
        if (r.reach == ReachKind::Reached) {
            EXPECT_EQ(picture.reach, QPointF(shown.reachP, t));
        } else if (r.reach == ReachKind::OnlyAtOne) {
            EXPECT_EQ(picture.reach, QPointF(1.0, t));
        } else {
            EXPECT_FALSE(picture.reach.has_value());
        }
        // The 2 counts links, not arcs: Enter lists four entries for the grid's two links. It can
        // be fixed text because the grid is the only row with partly set.
        const QString present = r.partly ? U("Рёбра сети имеют разную надёжность: рёбра с отдельно заданной "
                                             "надёжностью (2) сохраняют её, остальные имеют p = 0,9; показатель %1")
                                         : U("Текущая надёжность рёбер p = 0,9; показатель %1");
        EXPECT_EQ(Caption("LbCurvePresent"), present.arg(Num(presentValue)));

        // All nodes with every link at p: the polynomial's values, and the page says so.
        const bool polynomial = r.allNodes && !r.partly;
        EXPECT_EQ(shown.polynomial.empty(), !polynomial);
        EXPECT_EQ(Caption("LbCurveMethod"),
                  polynomial ? U("Точно: по многочлену надёжности (метод фронта в целых числах), каждое значение "
                                 "округлено один раз")
                             : U("Методом фронта, в числах с плавающей точкой"));
    }
}

TEST_F(CurvePageTest, IsAPageOfItsOwnWithNothingDrawnAtStart) {
    auto* pages = Find<QTabWidget>("PageControl1");
    const int index = pages->indexOf(Find("TabCurve"));
    // Also catches a page that is not in the tabs, for which indexOf gives -1.
    ASSERT_GE(index, 2);
    EXPECT_EQ(pages->tabText(index), U("Зависимость от надёжности рёбер"));
    EXPECT_FALSE(Page()->Shown().has_value());
    EXPECT_TRUE(Plot()->Picture().curve.empty());
    // A widget on a tab that is not selected does not count as visible, so the page is opened
    // before the button is checked.
    ShowCurvePage();
    EXPECT_TRUE(Find("BtnCurve")->isVisible());
    EXPECT_FALSE(Find("BtnCurvePng")->isEnabled());
}

TEST_F(CurvePageTest, PerEdgeValuesEqualToTheUniformOneStillFollowP) {
    Ask(true, "0,5");
    Click("BBtnEnterLinksRel");  // every edge named, each with 0,9
    ShowCurvePage();
    EXPECT_TRUE(ClickBoxes("BtnCurve").empty());
    EXPECT_TRUE(Caption("LbCurvePresent").startsWith(U("Текущая надёжность рёбер p = 0,9")));
    // At p = 0 the measure is 0 only if the listed links really follow p; held at 0.9, they would
    // give a positive value here.
    EXPECT_EQ(Page()->Shown()->points.front().value, 0.0);

    // Every link with a value of its own: the measure does not move with p.
    Type("EdtLinkRel", "0,8");
    Find<QLineEdit>("EdtLinksRel")->setText(QStringLiteral("1,0,9;2,0,9;3,0,9;4,0,9;5,0,9;6,0,9;7,0,9;8,0,9;9,0,9;10,0,9;"));
    EXPECT_TRUE(ClickBoxes("BtnCurve").empty());
    EXPECT_EQ(Caption("LbCurvePresent"),
              U("Все рёбра имеют отдельно заданную надёжность: показатель не зависит от общей надёжности p"));
    const double fixed = test::BruteAllTerminal(test::DefaultNetwork(0.9));
    for (const CurvePoint& point : Page()->Shown()->points) EXPECT_NEAR(point.value, fixed, 1e-9);
    EXPECT_FALSE(Plot()->Picture().present.has_value());
}

TEST_F(CurvePageTest, StopEndsTheRunWithoutACurve) {
    // The network has to be large enough for the run to be still going when the stop button is
    // clicked; the check of Calculating() below fails if it ends too soon.
    Enter(test::Grid(10, 10, Uniform));
    Ask(false, "0,5");
    ShowCurvePage();
    QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
    // A plain click is used because the test must act during the run, whereas the other tests read
    // a finished curve right after ClickBoxes. The spy is set up first, and its wait counts only
    // signals that arrive once it has begun.
    QTest::mouseClick(Find<QAbstractButton>("BtnCurve"), Qt::LeftButton);
    ASSERT_TRUE(form->Calculating());
    EXPECT_TRUE(Shown("BtnCurveStop"));
    EXPECT_FALSE(Find("BtnCurve")->isEnabled());
    QTest::mouseClick(Find<QAbstractButton>("BtnCurveStop"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(RunTimeoutMs));
    EXPECT_FALSE(form->Calculating());
    EXPECT_EQ(Caption("LbCurveReach"), U("Расчёт прерван"));
    // A stopped run leaves an answer without points, unlike a page that has never run, where
    // Shown() holds no answer at all.
    EXPECT_TRUE(Page()->Shown()->points.empty());
    EXPECT_FALSE(Shown("BtnCurveStop"));
    EXPECT_TRUE(Find("BtnCurve")->isEnabled());
    EXPECT_FALSE(Find("BtnCurvePng")->isEnabled());
}

TEST_F(CurvePageTest, AnInvalidNetworkOrThresholdStartsNothing) {
    struct Row {
        const char* why;
        const char* fo;
        const char* threshold;
        QMessageBox::Icon icon;
        const char* said;
    };
    // The two lists differ only in their last entry, 3 against 4. The second row puts the 4 back,
    // so the threshold is the only thing wrong there and its message is the one tested.
    const Row rows[] = {
        {"an arc without its reverse", "4,5,4,4,1,2,3,5,1,3", "0,5", QMessageBox::NoIcon,
         "Введена некорректная информация о сети"},
        {"a threshold that is not a number", "4,5,4,4,1,2,3,5,1,4", "x", QMessageBox::Critical,
         "Значение порога надежности: «x» не является числом"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Type("EdtGraphFormat2", r.fo);
        Type("EdtPorog", r.threshold);
        ShowCurvePage();
        const std::vector<SeenBox> boxes = ClickBoxes("BtnCurve");
        // Exactly one box is required before boxes[0] is read, which also rules out a second
        // message for the same mistake.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, r.icon);
        EXPECT_EQ(boxes[0].text, U(r.said));
        EXPECT_FALSE(form->Calculating());
        EXPECT_FALSE(Page()->Shown().has_value());
    }
}

TEST_F(CurvePageTest, ThePictureIsSavedAsPNG) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString answer;
    // The chooser holds answer by reference, so assigning a new path before a click decides where
    // that click saves.
    form->SetFileChooser([&](QWidget*, const ui::FileQuestion& question) {
        EXPECT_TRUE(question.forWriting);
        EXPECT_TRUE(question.filters.contains(QStringLiteral("*.png")));
        return answer;
    });
    ShowCurvePage();
    EXPECT_FALSE(Find("BtnCurvePng")->isEnabled());
    EXPECT_TRUE(ClickBoxes("BtnCurve").empty());

    answer = dir.filePath(QStringLiteral("curve.png"));
    EXPECT_TRUE(Click("BtnCurvePng").isEmpty());
    // A file that was not written or cannot be read loads as a null image, which fails the size
    // check.
    const QImage picture(answer);
    EXPECT_EQ(picture.size(), ui::CurvePage::SavedSize);
    EXPECT_GE(picture.width(), 1200);
    EXPECT_GE(picture.height(), 800);
    // The picture shows the curve and the threshold where a plot of its size,
    // with its title, puts them.
    ui::CurvePlot probe;
    // The probe is never shown; it only turns p and value into pixels. Its size and the presence
    // of a title must match the saved picture, or the positions would be off.
    probe.resize(picture.size());
    ui::CurvePicture titled = Plot()->Picture();
    titled.title = QStringLiteral("title");
    probe.SetPicture(titled);
    const auto colourAt = [&](double p, double value) {
        return picture.pixelColor(probe.PlotPosition(p, value).toPoint());
    };
    const std::optional<CurveAnswer>& shown = Page()->Shown();
    ASSERT_TRUE(shown.has_value());
    // Lines are smoothed at their edges: a pixel on one is nearer its colour than white.
    const auto onLine = [](const QColor& seen, const QColor& line) {
        // Distance is the sum of the three channel differences. For a line of (0,0,200), a blended
        // pixel (100,100,220) is 220 from the line and 345 from white, so it counts as on it; pure
        // white never does.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        return distance(seen, line) < distance(seen, Qt::white);
    };
    // Four fifths of the way along the list: with 101 points this is index 80. The index is valid
    // for any non-empty list.
    const CurvePoint& high = shown->points[shown->points.size() * 4 / 5];
    EXPECT_TRUE(onLine(colourAt(high.p, high.value), ui::CurvePlot::CurveColour));
    // No threshold is typed in this test, so the check relies on the window starting with 0.5. The
    // same p at 0.75 must not match, which shows that the colour belongs to the line and not to
    // the background.
    EXPECT_TRUE(onLine(colourAt(0.05, 0.5), ui::CurvePlot::ThresholdColour));
    EXPECT_FALSE(onLine(colourAt(0.05, 0.75), ui::CurvePlot::ThresholdColour));

    // The folder "missing" is never created, so the save has to fail and the message must quote
    // the full path.
    answer = dir.filePath(QStringLiteral("missing/curve.png"));
    EXPECT_EQ(ClickForError("BtnCurvePng"), U("Рисунок не удалось сохранить в файл «%1»").arg(answer));
}

}  // namespace
}  // namespace attainex::uitest
