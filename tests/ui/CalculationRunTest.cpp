// Calculate on the worker thread: the window stays responsive during a long
// run, shows its progress, stops it on Прервать or on closing, and shows the
// bounds it reached; the choice of method, and the exact value it shows.
// Expected values come from the brute-force oracle and from the exact sweep.

#include <cmath>
#include <random>

#include <QComboBox>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "WindowDriver.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"
#include "reliability/Engine.h"
#include "support/BruteForce.h"
#include "support/TestNets.h"

namespace attainex::uitest {
namespace {

const char* const LowerPrefix = "Нижняя граница надёжности  ";
const char* const UpperPrefix = "Верхняя граница надёжности  ";
const char* const ValuePrefix = "Значение показателя  ";

// A bound or value as the window writes it: 0, 1, or a decimal comma and at
// most 15 significant digits.
const QRegularExpression WindowNumber(QStringLiteral("^(0|1|0,[0-9]{0,14}[1-9]|0,0*[1-9][0-9]{0,14})$"));

double NumberOf(const QString& text) {
    QString number = text;
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return value;
}

int SignificantDigits(const QString& number) {
    QString digits = number;
    digits.remove(QLatin1Char(','));
    while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    return static_cast<int>(digits.size());
}

class Runs : public WindowTest {
protected:
    // Puts a network into the panel as KAO/FO texts with a per-edge list, and
    // returns the network the window reads back from them.
    Graph Enter(const Graph& g) {
        const NetworkTexts texts = GraphToKAOFO(g);
        std::string links;
        for (std::size_t a = 0; a < g.Rel.size(); ++a)
            links += std::to_string(a + 1) + "," + FormatGeneral(g.Rel[a]) + ";";
        Find<QLineEdit>("EdtGraphFormat1")->setText(QString::fromStdString(texts.first));
        Find<QLineEdit>("EdtGraphFormat2")->setText(QString::fromStdString(texts.second));
        if (!Shown("EdtLinksRel")) Click("BBtnEnterLinksRel");
        Find<QLineEdit>("EdtLinksRel")->setText(QString::fromStdString(links));
        Graph read;
        ReadGraphKAOFO(read, texts.first, texts.second, "0,9", links);
        return read;
    }

    void Choose(int measure, int method) {
        QTest::mouseClick(Find<QRadioButton>(measure == 1 ? "RBmeasure1" : "RBmeasure2"), Qt::LeftButton);
        Find<QComboBox>("CBMethod")->setCurrentIndex(method);
    }

    // Starts Calculate without waiting for its end.
    void Start() {
        QTest::mouseClick(Find<QAbstractButton>("BBtnCalculate"), Qt::LeftButton);
        ASSERT_TRUE(form->Calculating());
    }

    // The 8 x 8 grid at p = 0.9, all nodes, threshold 0.9: the bounded
    // factoring needs far more than a minute for it.
    double EnterLongRun() {
        const Graph read = Enter(test::Grid(8, 8, 0.9));
        Choose(1, 0);
        Type("EdtPorog", "0,9");
        Type("EdtTmDistrict", "");
        Request exact;
        exact.network = read;
        exact.measure = Measure::AllTerminal;
        exact.engine = Engine::Frontier;
        const Answer answer = Compute(exact);
        EXPECT_TRUE(answer.value.has_value());
        return answer.value.value_or(-1.0);
    }

    QString Progress() const { return Caption("LbProgress"); }

    // The two bound lines of a stopped run: the lower one, then the upper one,
    // each written as the window writes numbers, on either side of the value.
    void ExpectBoundsAround(double exact) {
        ASSERT_TRUE(Shown("LbRes1"));
        ASSERT_TRUE(Shown("LbRes2"));
        ASSERT_TRUE(Caption("LbRes1").startsWith(U(LowerPrefix)));
        ASSERT_TRUE(Caption("LbRes2").startsWith(U(UpperPrefix)));
        const QString lower = Caption("LbRes1").mid(U(LowerPrefix).size());
        const QString upper = Caption("LbRes2").mid(U(UpperPrefix).size());
        EXPECT_TRUE(WindowNumber.match(lower).hasMatch()) << lower.toStdString();
        EXPECT_TRUE(WindowNumber.match(upper).hasMatch()) << upper.toStdString();
        // Bounds reached mid-run are no round numbers: all 15 digits are written.
        EXPECT_GT(std::max(SignificantDigits(lower), SignificantDigits(upper)), 6) << lower.toStdString();
        EXPECT_LT(NumberOf(lower), exact);
        EXPECT_GT(NumberOf(upper), exact);
    }

    // The elapsed time shown lies between what the test saw of the run.
    void ExpectElapsedWithin(qint64 atLeastMs, qint64 atMostMs) {
        const QString caption = Caption("LbTimeCaption");
        const QString value = Caption("LbTime");
        if (caption == U("Время расчета (мс):")) {
            bool number = false;
            const qint64 ms = value.toLongLong(&number);
            ASSERT_TRUE(number) << value.toStdString();
            EXPECT_GE(ms, atLeastMs);
            EXPECT_LE(ms, atMostMs);
            EXPECT_LT(ms, 1000);
        } else {
            ASSERT_EQ(caption, U("Время расчета (ч м с):"));
            const QStringList parts = value.split(QLatin1Char(':'));
            ASSERT_EQ(parts.size(), 3) << value.toStdString();
            const qint64 seconds = parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
            EXPECT_GE(seconds, atLeastMs / 1000);
            EXPECT_LE(seconds, atMostMs / 1000);
            EXPECT_GE(seconds, 1);
        }
    }
};

TEST_F(Runs, CalculateRunsOnAWorkerThreadAndSignalsItsEnd) {
    QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
    Start();
    // The click has returned while the run goes on; the result is not yet on view.
    EXPECT_FALSE(Shown("LbResCaption"));
    EXPECT_TRUE(Shown("BtnStop"));
    ASSERT_TRUE(finished.wait(RunTimeoutMs));
    EXPECT_FALSE(form->Calculating());
    EXPECT_EQ(Caption("LbRes"), U("Сеть надёжна"));
    EXPECT_FALSE(Shown("BtnStop"));
    EXPECT_FALSE(Shown("LbProgress"));
    EXPECT_TRUE(Find("BBtnCalculate")->isEnabled());
}

// "Оценка (статистическая)": the estimate and its interval on the value
// line, and the verdict of the sound bounds where they decide, as always;
// where only the estimate's interval lies on one side, a verdict marked as
// the estimate's; where it holds the threshold, none.
TEST_F(Runs, AnEstimateSaysWhatItIs) {
    const Graph read = Enter(test::Grid(12, 12, 0.9));  // more states than the sampler's first sweep keeps
    Request same;
    same.network = read;
    same.engine = Engine::Sample;
    const Answer a = Compute(same);
    ASSERT_TRUE(a.estimate);
    ASSERT_FALSE(a.value);
    const auto text = [](double x) { return QString::fromStdString(FormatGeneral(x)); };
    struct Case {
        QString threshold;
        const char* verdict;
    };
    const Case cases[] = {
        {"0,5", "Сеть надёжна"},
        {"0,9999", "Сеть ненадёжна"},
        // Inside the sound bounds and the interval: nothing decides.
        {text(a.estimate->estimate), "Оценка не решает вопрос: доверительный интервал содержит порог"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold.toStdString());
        Choose(1, 3);
        Find<QLineEdit>("EdtPorog")->setText(c.threshold);
        Type("EdtTmDistrict", "");
        QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
        Start();
        ASSERT_TRUE(finished.wait(RunTimeoutMs));
        EXPECT_EQ(Caption("LbRes"), U(c.verdict));
        const QString value = Caption("LbValue");
        EXPECT_TRUE(value.startsWith(U("Оценка показателя  "))) << value.toStdString();
        EXPECT_TRUE(value.contains(U(" ± "))) << value.toStdString();
        EXPECT_TRUE(value.endsWith(U(" (доверительная вероятность 0,95)"))) << value.toStdString();
        // The sound bounds stay at hand, never in place of the estimate.
        EXPECT_FALSE(Shown("LbRes1"));
        EXPECT_TRUE(Find<QLabel>("LbValue")->toolTip().startsWith(U("Гарантированные границы показателя")));
    }
}

// A slow run of the default method that the exact sweep would answer in
// under a second gets, after two seconds, a line naming the method to
// choose; nothing switches by itself, and the line goes with the run.
TEST_F(Runs, ASlowDefaultRunNamesTheFasterMethod) {
    EnterLongRun();
    Start();
    EXPECT_FALSE(Shown("LbMethodHint"));
    QElapsedTimer clock;
    clock.start();
    while (!Shown("LbMethodHint") && clock.elapsed() < RunTimeoutMs) QTest::qWait(50);
    ASSERT_TRUE(Shown("LbMethodHint"));
    EXPECT_GE(clock.elapsed(), 1900);
    const QString hint = Caption("LbMethodHint");
    EXPECT_TRUE(hint.startsWith(U("Метод «Точно, методом фронта» ответил бы на этот вопрос примерно за ")))
        << hint.toStdString();
    EXPECT_TRUE(form->Calculating());
    EXPECT_EQ(Find<QComboBox>("CBMethod")->currentIndex(), 0);
    Click("BtnStop");  // returns once the run has ended
    EXPECT_FALSE(form->Calculating());
    EXPECT_FALSE(Shown("LbMethodHint"));
}

TEST_F(Runs, StopDuringALongRunShowsBoundsAroundTheExactValue) {
    const double exact = EnterLongRun();
    // An earlier result (here the sweep's) is hidden as the run starts.
    Find<QComboBox>("CBMethod")->setCurrentIndex(1);
    Click("BBtnCalculate");
    ASSERT_TRUE(Shown("LbValue"));
    Find<QComboBox>("CBMethod")->setCurrentIndex(0);
    QElapsedTimer clock;
    clock.start();
    QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
    Start();
    for (const char* label : {"LbResCaption", "LbRes", "LbRes1", "LbRes2", "LbValue", "LbTimeCaption", "LbTime"})
        EXPECT_FALSE(Shown(label)) << label;

    // Nothing that changes the network or the question can be used meanwhile.
    for (const char* name : {"BBtnCalculate", "EdtGraphFormat1", "EdtGraphFormat2", "EdtLinkRel", "EdtLinksRel",
                             "BBtnConvert", "BBtnEnterLinksRel", "BtnGenerate", "BBtnLoad", "EdtPorog",
                             "EdtTmDistrict", "RBmeasure1", "RBmeasure2", "CBMethod"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    EXPECT_TRUE(Find("BtnStop")->isEnabled());

    // The progress line changes as the bounds tighten, and is repainted.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    Find("LbProgress")->installEventFilter(&counter);
    QStringList seen{Progress()};
    const auto changed = [&] {
        if (Progress() != seen.back()) seen << Progress();
        return seen.size() >= 3 && clock.elapsed() >= 600;
    };
    ASSERT_TRUE(QTest::qWaitFor(changed, 30000)) << seen.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(counter.paints, 0);
    const QRegularExpression progressLine(QStringLiteral("^") + U("Идёт расчёт: нижняя граница  ") +
                                          QStringLiteral("(\\S+)") + U(", верхняя граница  ") +
                                          QStringLiteral("(\\S+)$"));
    for (int i = 1; i < seen.size(); ++i) {
        const QRegularExpressionMatch m = progressLine.match(seen[i]);
        ASSERT_TRUE(m.hasMatch()) << seen[i].toStdString();
        EXPECT_LE(NumberOf(m.captured(1)), exact);
        EXPECT_GE(NumberOf(m.captured(2)), exact);
    }

    // The window answers meanwhile: its pages switch.
    ShowPage(1);
    ShowPage(0);
    EXPECT_TRUE(form->Calculating());

    const qint64 stoppedAt = clock.elapsed();
    QTest::mouseClick(Find<QAbstractButton>("BtnStop"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(RunTimeoutMs));
    const qint64 endedAt = clock.elapsed();

    EXPECT_TRUE(Shown("LbResCaption"));
    EXPECT_FALSE(Shown("LbRes"));
    EXPECT_FALSE(Shown("LbValue"));
    ExpectBoundsAround(exact);
    ExpectElapsedWithin(stoppedAt - 100, endedAt);
    EXPECT_TRUE(Find("BBtnCalculate")->isEnabled());
    EXPECT_TRUE(Find("EdtGraphFormat1")->isEnabled());
}

TEST_F(Runs, ClosingTheWindowDuringARunEndsTheRun) {
    EnterLongRun();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress() != U("Идёт расчёт…"); }, 30000));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Calculating());
    EXPECT_FALSE(form->isVisible());
    form.reset();  // the worker has been joined; nothing of the run is left
}

TEST_F(Runs, ATimeLimitOfTwoSecondsShowsTheBoundsAndTheClock) {
    const double exact = EnterLongRun();
    Type("EdtTmDistrict", "2");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    const qint64 ended = clock.elapsed();
    ExpectBoundsAround(exact);
    ExpectElapsedWithin(2000, ended);
}

// The sweep answers the grid at once, with its exact value.
TEST_F(Runs, TheExactMethodsAnswerTheLongRunAtOnce) {
    const double exact = EnterLongRun();
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        Find<QComboBox>("CBMethod")->setCurrentIndex(method);
        EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
        EXPECT_EQ(Caption("LbRes"), U(exact >= 0.9 ? "Сеть надёжна" : "Сеть ненадёжна"));
        ASSERT_TRUE(Shown("LbValue"));
        EXPECT_EQ(Caption("LbValue"), U(ValuePrefix) + QString::fromStdString(FormatGeneral(exact)));
    }
}

// Every method gives the oracle's verdict on random networks, with thresholds
// just below and just above the value; only the exact methods show it.
TEST_F(Runs, EveryMethodGivesTheOraclesVerdict) {
    std::mt19937 rng(20261216);
    for (int round = 0; round < 8; ++round) {
        const int n = 4 + round % 4;
        const int m = std::min(n * (n - 1) / 2, n + 2 + round % 5);
        const Graph read = Enter(test::RandomConnected(rng, n, m, 0.05, 0.95, round % 3 == 0));
        for (int measure : {1, 2}) {
            const double value = measure == 1 ? test::BruteAllTerminal(read) : test::BruteMeanPairwise(read);
            for (double threshold : {value - 1e-7, value + 1e-7}) {
                Type("EdtPorog", QString::fromStdString(FormatGeneral(threshold)));
                const bool reliable = value >= NumberOf(Text("EdtPorog"));
                for (int method : {0, 1, 2}) {
                    SCOPED_TRACE(test::Describe(read) + " measure " + std::to_string(measure) + " threshold " +
                                 FormatGeneral(threshold) + " method " + std::to_string(method));
                    Choose(measure, method);
                    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
                    ASSERT_TRUE(Shown("LbRes"));
                    EXPECT_EQ(Caption("LbRes"), U(reliable ? "Сеть надёжна" : "Сеть ненадёжна"));
                    // Only an exact method shows the value; the sweep always is one.
                    if (method == 0) {
                        EXPECT_FALSE(Shown("LbValue"));
                    } else if (method == 1) {
                        EXPECT_TRUE(Shown("LbValue"));
                    }
                    if (Shown("LbValue")) {
                        const QString shown = Caption("LbValue").mid(U(ValuePrefix).size());
                        EXPECT_TRUE(WindowNumber.match(shown).hasMatch()) << shown.toStdString();
                        EXPECT_NEAR(NumberOf(shown), value, 1e-13);
                    }
                }
            }
        }
    }
}

// For the methods other than the default, the time limit holds for the
// pairwise measure too, and a bad limit is refused there.
TEST_F(Runs, OtherMethodsReadTheTimeLimitForThePairwiseMeasure) {
    Type("EdtTmDistrict", "abc");
    Choose(2, 0);
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());  // the default ignores it
    EXPECT_TRUE(Shown("LbRes"));
    Choose(2, 1);
    EXPECT_EQ(ClickForError("BBtnCalculate"),
              U("Ограничение времени расчёта (в секундах): «abc» не является целым числом"));
    EXPECT_FALSE(Shown("LbResCaption"));
}

TEST_F(Runs, ReturnInTheThresholdOrTheTimeLimitPressesCalculate) {
    for (const char* edit : {"EdtPorog", "EdtTmDistrict"}) {
        SCOPED_TRACE(edit);
        Type("EdtPorog", "0,5");
        QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
        QTest::keyClick(Find<QLineEdit>(edit), Qt::Key_Return);
        if (form->Calculating()) {
            ASSERT_TRUE(finished.wait(RunTimeoutMs));
        }
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(Caption("LbRes"), U("Сеть надёжна"));
    }
}

TEST_F(Runs, ResultTextsCanBeSelected) {
    Find<QComboBox>("CBMethod")->setCurrentIndex(1);
    Click("BBtnCalculate");
    for (const char* name : {"LbResCaption", "LbRes", "LbValue", "LbTimeCaption", "LbTime"}) {
        SCOPED_TRACE(name);
        QLabel* label = Find<QLabel>(name);
        ASSERT_TRUE(label->isVisible());
        label->setSelection(0, static_cast<int>(label->text().size()));
        EXPECT_EQ(label->selectedText(), label->text());
    }
}

// What the progress line says for each engine's report.
TEST(ProgressText, BoundsPairsOrLinks) {
    ProgressReport factoring;
    factoring.lower = 0.193604103382790;
    factoring.upper = 0.954284652032297;
    ProgressReport pairs = factoring;
    pairs.pairsDone = 12;
    pairs.pairsTotal = 45;
    ProgressReport sweep;
    sweep.engine = Engine::Frontier;
    sweep.linksDone = 40;
    sweep.linksTotal = 112;
    const std::pair<ProgressReport, const char*> rows[] = {
        {factoring, "Идёт расчёт: нижняя граница  0,19360410338279, верхняя граница  0,954284652032297"},
        {pairs, "Идёт расчёт: пар узлов обработано 12 из 45; нижняя граница  0,19360410338279, верхняя граница  "
                "0,954284652032297"},
        {sweep, "Идёт расчёт: рёбер пройдено 40 из 112"},
    };
    for (const auto& [report, text] : rows) EXPECT_EQ(attainex::ui::ProgressText(report), U(text));
}

}  // namespace
}  // namespace attainex::uitest
