// The Check and Calculate actions, driven through the window. The expected
// reliabilities are worked out by hand for each network (see the sketches),
// and each threshold is set just below or just above the true value, so a
// verdict can only come out right when the window passes the right network,
// measure and threshold on and shows the right answer.

#include <QRegularExpression>

#include "WindowDriver.h"

namespace attainex::uitest {
namespace {

// Full texts of the Check messages and of the Calculate verdicts. The tests compare them whole, so
// a change of wording in the window has to be repeated here.
const char* const Correct = "Информация о сети корректна";
const char* const Incorrect = "Введена некорректная информация о сети";
const char* const Reliable = "Сеть надёжна";
const char* const NotReliable = "Сеть ненадёжна";

// The result, bound and time labels that have to be hidden together after a refused calculation;
// ExpectNoResult goes through them.
const char* const ResultLabels[] = {"LbResCaption", "LbRes", "LbRes1", "LbRes2", "LbTimeCaption", "LbTime"};

// One fixture under two aliases, Check and Calculate, so the tests report as two suites but share
// these helpers. The helpers type into the window as a user would and read the answer from its
// labels.
class Actions : public WindowTest {
protected:
    // Fills the network fields completely, because the rows of a table share one window and a row
    // must not inherit text from the row before.
    void EnterNetwork(const char* first, const char* second, const char* linkRel, const char* linksRel = "") {
        Type("EdtGraphFormat1", first);
        Type("EdtGraphFormat2", second);
        Type("EdtLinkRel", linkRel);
        if (*linksRel) {
            // The per-edge field starts out hidden behind a button. The button is pressed just
            // when the field is not on view, so a later row can reuse the open field.
            if (!Shown("EdtLinksRel")) Click("BBtnEnterLinksRel");
            Type("EdtLinksRel", linksRel);
        } else if (Shown("EdtLinksRel")) {
            // An open field is emptied when a row has no per-edge list; otherwise the list of an
            // earlier row would still change this network.
            Type("EdtLinksRel", "");
        }
    }

    // Takes 1 for the all-nodes measure; another number selects the pairs measure.
    void ChooseMeasure(int measure) {
        auto* radio = Find<QRadioButton>(measure == 1 ? "RBmeasure1" : "RBmeasure2");
        QTest::mouseClick(radio, Qt::LeftButton);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // old measure and may report further failures.
        ASSERT_TRUE(radio->isChecked());
    }

    void ExpectNoResult() {
        for (const char* label : ResultLabels) EXPECT_FALSE(Shown(label)) << label;
    }

    // Checks the time against lastClickMs, the length of the latest click, so it has to be called
    // before another button is clicked. The caption decides which of the two formats the value
    // must have.
    void ExpectTimeShown() {
        ASSERT_TRUE(Shown("LbTimeCaption"));
        ASSERT_TRUE(Shown("LbTime"));
        const QString caption = Caption("LbTimeCaption");
        const QString value = Caption("LbTime");
        if (caption == U("Время расчета (мс):")) {
            bool number = false;
            const int ms = value.toInt(&number);
            EXPECT_TRUE(number && ms >= 0 && ms < 1000) << value.toStdString();
            // Milliseconds, not a finer unit: the run took no longer than the click.
            EXPECT_LE(ms, lastClickMs) << value.toStdString();
        } else {
            EXPECT_EQ(caption, U("Время расчета (ч м с):"));
            // Hours may have one digit or more, minutes and seconds exactly two, each from 00 to
            // 59.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+:[0-5][0-9]:[0-5][0-9]$")).match(value).hasMatch())
                << value.toStdString();
            // The clock format starts at 1000 ms, so a value of zero seconds would mean that the
            // wrong format was chosen.
            EXPECT_NE(value, QStringLiteral("0:00:00"));
            const QStringList parts = value.split(QLatin1Char(':'));
            const qint64 seconds = parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
            // Both sides are rounded down to whole seconds, so the comparison holds without slack:
            // a run of 1990 ms inside a click of 2010 ms gives 1 <= 2.
            EXPECT_LE(seconds, lastClickMs / 1000) << value.toStdString();
        }
    }

    // A verdict and a pair of bounds exclude each other, so this also requires both bound lines to
    // be hidden. Call it right after the click that calculated, since the time is compared with
    // that click.
    void ExpectVerdict(const char* verdict) {
        EXPECT_TRUE(Shown("LbResCaption"));
        EXPECT_TRUE(Shown("LbRes"));
        EXPECT_EQ(Caption("LbRes"), U(verdict));
        EXPECT_FALSE(Shown("LbRes1"));
        EXPECT_FALSE(Shown("LbRes2"));
        ExpectTimeShown();
    }
};

// ---- Check -------------------------------------------------------------

using Check = Actions;

// Comparing the window before and after shows that Check only reports and leaves fields and labels
// as they were.
TEST_F(Check, DefaultsAreCorrectAndNothingChanges) {
    const QStringList before = Snapshot(*form);
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
    EXPECT_EQ(Snapshot(*form), before);
}

// One network as typed and the answer Check owes to it. The same struct serves both input forms,
// so the meaning of first, second and the per-edge numbers depends on the form the window is in.
struct CheckCase {
    const char* why;
    // In the KAO/FO form these are offsets into second: node i owns the entries after offset i up
    // to offset i + 1. With "0,2,3,4,8,10" node 1 owns arcs 1 and 2, node 4 arcs 5 to 8. Two equal
    // offsets, as at the end of "0,1,2,2", give a node without neighbours.
    const char* first;
    const char* second;
    const char* linkRel;
    // Pairs of a number and a value, each closed by a semicolon; "1,0,5;" gives number 1 the value
    // 0.5. In the default network arc 1 runs from 1 to 4 and arc 5 from 4 to 1, so "1,0,5;5,0,5;"
    // keeps the edge symmetric while "1,0,5;" alone does not.
    const char* linksRel;
    const char* message;  // the message, or with `error` the error report
    // False for a network that could be read and was judged, true for text that could not be
    // converted; it selects the click helper the test uses.
    bool error = false;
};

//  2 - 4 - 3      the default network:
//     / \         a star at 4 and the triangle 1-4-5
//    1 - 5
const CheckCase KAOFOChecks[] = {
    {"isolated node 3 is allowed", "0,1,2,2", "2,1", "0,9", "", Correct},
    {"loops at the only node", "0,2", "1,1", "0,9", "", Incorrect},
    {"missing reverse arc", "0,1,1,2", "2,1", "0,9", "", Incorrect},
    {"parallel edge 1-2", "0,2,4", "2,2,1,1", "0,9", "", Incorrect},
    {"reliability above 1", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "1,0000001", "", Incorrect},
    {"reliability with a point", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0.9", "", Correct},
    {"one arc of edge 1-4 changed", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "1,0,5;", Incorrect},
    {"both arcs of edge 1-4 changed", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "1,0,5;5,0,5;", Correct},
    {"per-edge number past the arcs", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "11,0,5;", Incorrect},
    {"per-edge number 0", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "0,0,5;", Incorrect},
    {"empty edge reliability", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "", "",
     "Надёжность ребра: пустое значение, ожидается число", true},
    {"doubled comma", "0,,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "",
     "KAO, элемент 2: пустое значение, ожидается целое число", true},
    {"not a number", "0,2,3,4,8,x", "4,5,4,4,1,2,3,5,1,4", "0,9", "", "KAO, элемент 6: «x» не является целым числом",
     true},
    // 65546 would wrap to 10 and pass as the default network.
    {"offset beyond 16 bits", "0,2,3,4,8,65546", "4,5,4,4,1,2,3,5,1,4", "0,9", "",
     "KAO, элемент 6: «65546» вне допустимого диапазона: число должно лежать между 0 и 65535", true},
    {"per-edge value that is not a number", "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "1,0,5;2,x;",
     "Надёжность отдельных рёбер, надёжность в паре 2: «x» не является числом", true},
};

TEST_F(Check, KAOFOForm) {
    for (const CheckCase& c : KAOFOChecks) {
        SCOPED_TRACE(c.why);
        EnterNetwork(c.first, c.second, c.linkRel, c.linksRel);
        // Taken after the entry, since EnterNetwork may itself open the per-edge field; only what
        // Check changes should count.
        const QStringList before = Snapshot(*form);
        EXPECT_EQ(c.error ? ClickForError("BBtnCheck") : ClickForMessage("BBtnCheck"), U(c.message));
        EXPECT_EQ(Snapshot(*form), before);
    }
}

// In the edge-list form the numbers of the per-edge list count edges.
const CheckCase EdgeListChecks[] = {
    {"default network", "1,1,2,3,4", "4,5,4,4,5", "0,9", "", Correct},
    {"edge 5 changed sets both arcs", "1,1,2,3,4", "4,5,4,4,5", "0,9", "5,0,7;", Correct},
    {"value 3 counts as not given", "1,1,2,3,4", "4,5,4,4,5", "0,9", "2,3;", Correct},
    {"number 0 is ignored", "1,1,2,3,4", "4,5,4,4,5", "0,9", "0,0,5;", Correct},
    {"loop", "1,2", "1,3", "0,9", "", Incorrect},
    {"repeated edge", "1,2", "2,1", "0,9", "", Incorrect},
    {"lists of different lengths", "1,1,2", "4,5", "0,9", "",
     "Списки концов рёбер разной длины: первых концов 3, вторых концов 2", true},
    {"empty edge reliability", "1,1,2,3,4", "4,5,4,4,5", "", "", "Надёжность ребра: пустое значение, ожидается число",
     true},
    {"second end that is not a number", "1,1,2,3,4", "4,5,4,4,-5", "0,9", "",
     "Вторые концы рёбер, элемент 5: «-5» вне допустимого диапазона: число должно лежать между 0 и 65535", true},
};

TEST_F(Check, EdgeListForm) {
    // The window starts in the KAO/FO form, and this switches it to the edge list, where the i-th
    // entries of the two texts are the ends of edge i.
    Click("BBtnConvert");
    // The empty caption confirms the switch. Without it the rows would be read as offsets and
    // arcs, and their failures would mislead.
    ASSERT_EQ(Caption("LabGraphFormat1"), QString());
    for (const CheckCase& c : EdgeListChecks) {
        SCOPED_TRACE(c.why);
        EnterNetwork(c.first, c.second, c.linkRel, c.linksRel);
        EXPECT_EQ(c.error ? ClickForError("BBtnCheck") : ClickForMessage("BBtnCheck"), U(c.message));
    }
}

// The same per-edge text addresses arcs in one form and edges in the other.
TEST_F(Check, PerEdgeListKeepsBeingReadAfterAConvert) {
    // Number 5 is the arc from 4 to 1 here, and its reverse, arc 1, keeps 0.9, so the network is
    // refused.
    EnterNetwork("0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", "0,9", "5,0,7;");
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Incorrect));
    Click("BBtnConvert");
    EXPECT_TRUE(Shown("EdtLinksRel"));
    EXPECT_EQ(Text("EdtLinksRel"), QStringLiteral("5,0,7;"));
    // Now 5 counts edges and sets both directions at once, so the unchanged text describes a
    // symmetric network.
    EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
}

// ---- Calculate ---------------------------------------------------------

struct CalcCase {
    const char* why;
    const char* kao;
    const char* fo;
    const char* linkRel;
    const char* linksRel;
    int measure;
    const char* threshold;
    // The verdict is reliable when the value is at least the threshold, equality included: the
    // disconnected network has the all-nodes value 0 and still passes the threshold 0.
    bool reliable;
};

// Worked values, p = 0.9 unless said otherwise:
//  default network: all nodes p^2 (p^3 + 3p^2(1-p)) = 0.78732;
//    pairs: triangle pairs 0.981 (x3), 2-4 and 3-4 0.9, 2-3 0.81,
//    2 or 3 with 1 or 5 0.8829 (x4): mean 9.0846 / 10 = 0.90846.
//    With p = 0.5 all nodes: 0.25 * 0.5 = 0.125.
//  4-cycle 1-2-3-4-1: all nodes p^4 + 4p^3(1-p) = 0.9477; pairs: neighbours
//    1 - 0.1 * 0.271 = 0.9729 (x4), opposite 1 - 0.19^2 = 0.9639 (x2): 0.9699.
//  two separate edges 1-2 and 3-4: all nodes 0; pairs 1.8 / 6 = 0.3.
//  path 1-2-3 with p = 0 (the middle node's two edges both fail): 0 and 0.
//  4-cycle with both edges of node 2 at 0 (arcs 1, 3, 4, 5): all nodes 0;
//    pairs on the path 1-4-3: 0.9 + 0.9 + 0.81 = 2.61, mean 0.435.
const char* const DefKAO = "0,2,3,4,8,10";
const char* const DefFO = "4,5,4,4,1,2,3,5,1,4";
const char* const CycleKAO = "0,2,4,6,8";
// Each node owns two arcs: node 1 has arcs 1 and 2, node 2 arcs 3 and 4, node 3 arcs 5 and 6.
// Cutting off node 2 therefore takes arcs 3 and 4 and their reverses, arc 1 (from 1 to 2) and arc
// 5 (from 3 to 2).
const char* const CycleFO = "2,4,1,3,2,4,1,3";
// The rows mostly come in pairs that enclose the value, such as 0.7873 < 0.78732 < 0.7874. They
// also expose a mixed-up measure: at 0.7874 the pairs value 0.90846 would pass where all nodes
// must fail, and at 0.9084 the all-nodes value would fail where the pairs must pass.
const CalcCase CalcCases[] = {
    {"default, all nodes, just below", DefKAO, DefFO, "0,9", "", 1, "0,7873", true},
    {"default, all nodes, just above", DefKAO, DefFO, "0,9", "", 1, "0,7874", false},
    {"default, pairs, just below", DefKAO, DefFO, "0,9", "", 2, "0,9084", true},
    {"default, pairs, just above", DefKAO, DefFO, "0,9", "", 2, "0,9085", false},
    {"threshold with a decimal point", DefKAO, DefFO, "0,9", "", 2, "0.9084", true},
    {"edge reliability 0.5, below", DefKAO, DefFO, "0.5", "", 1, "0,1249", true},
    {"edge reliability 0.5, above", DefKAO, DefFO, "0,5", "", 1, "0,1251", false},
    {"4-cycle, all nodes, below", CycleKAO, CycleFO, "0,9", "", 1, "0,9476", true},
    {"4-cycle, all nodes, above", CycleKAO, CycleFO, "0,9", "", 1, "0,9478", false},
    {"4-cycle, pairs, below", CycleKAO, CycleFO, "0,9", "", 2, "0,9698", true},
    {"4-cycle, pairs, above", CycleKAO, CycleFO, "0,9", "", 2, "0,97", false},
    {"disconnected, all nodes", "0,1,2,3,4", "2,1,4,3", "0,9", "", 1, "0,5", false},
    {"disconnected, all nodes, threshold 0", "0,1,2,3,4", "2,1,4,3", "0,9", "", 1, "0", true},
    {"disconnected, pairs, below", "0,1,2,3,4", "2,1,4,3", "0,9", "", 2, "0,29", true},
    {"disconnected, pairs, above", "0,1,2,3,4", "2,1,4,3", "0,9", "", 2, "0,31", false},
    {"zero edges at a degree-two node, all nodes", "0,1,3,4", "2,1,3,2", "0", "", 1, "0,5", false},
    {"zero edges at a degree-two node, pairs", "0,1,3,4", "2,1,3,2", "0", "", 2, "0,5", false},
    {"zero branch in a cycle, all nodes", CycleKAO, CycleFO, "0,9", "1,0;3,0;4,0;5,0;", 1, "0,001", false},
    {"zero branch in a cycle, pairs, below", CycleKAO, CycleFO, "0,9", "1,0;3,0;4,0;5,0;", 2, "0,43", true},
    {"zero branch in a cycle, pairs, above", CycleKAO, CycleFO, "0,9", "1,0;3,0;4,0;5,0;", 2, "0,44", false},
};

using Calculate = Actions;

TEST_F(Calculate, VerdictsAgainstWorkedValues) {
    for (const CalcCase& c : CalcCases) {
        SCOPED_TRACE(c.why);
        EnterNetwork(c.kao, c.fo, c.linkRel, c.linksRel);
        ChooseMeasure(c.measure);
        Type("EdtPorog", c.threshold);
        EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
        // Read straight after the click, which has to return with the calculation finished.
        ExpectVerdict(c.reliable ? Reliable : NotReliable);
    }
}

TEST_F(Calculate, DefaultsUseThePairsMeasure) {
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    ExpectVerdict(Reliable);  // 0.90846 >= 0.5
}

TEST_F(Calculate, EdgeListFormReadsTheSameNetwork) {
    Click("BBtnConvert");
    for (int measure : {1, 2}) {
        SCOPED_TRACE(measure);
        ChooseMeasure(measure);
        // The same enclosing thresholds as for the default network in the table, so a conversion
        // that lost or changed an edge would turn a verdict.
        Type("EdtPorog", measure == 1 ? "0,7873" : "0,9084");
        Click("BBtnCalculate");
        ExpectVerdict(Reliable);
        Type("EdtPorog", measure == 1 ? "0,7874" : "0,9085");
        Click("BBtnCalculate");
        ExpectVerdict(NotReliable);
    }
}

TEST_F(Calculate, TimeLimitZeroShowsTheBoundsZeroAndOne) {
    // The all-nodes measure is needed here, because the pairs measure ignores the limit under the
    // default method.
    ChooseMeasure(1);
    Type("EdtTmDistrict", "0");
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    EXPECT_TRUE(Shown("LbResCaption"));
    EXPECT_FALSE(Shown("LbRes"));
    ASSERT_TRUE(Shown("LbRes1"));
    ASSERT_TRUE(Shown("LbRes2"));
    // With no time to calculate, the bounds stay at 0 and 1, which hold for every probability.
    EXPECT_EQ(Caption("LbRes1"), U("Нижняя граница надёжности  0"));
    EXPECT_EQ(Caption("LbRes2"), U("Верхняя граница надёжности  1"));
    // Window coordinates grow downwards, so the lower bound stands above the upper one.
    EXPECT_LT(Find("LbRes1")->y(), Find("LbRes2")->y());
    ExpectTimeShown();

    // A verdict afterwards replaces the bounds.
    Type("EdtTmDistrict", "65535");
    Click("BBtnCalculate");
    ExpectVerdict(Reliable);
}

TEST_F(Calculate, TimeLimitThatIsNotA16BitWholeNumberIsAnError) {
    ChooseMeasure(1);
    // Besides text that is no whole number, values just outside the range: cut to 16 bits, -1
    // would become 65535, 65536 would become 0 and 65537 would become 1, each a limit that looks
    // valid.
    const std::pair<const char*, const char*> limits[] = {
        {"1,5", "Ограничение времени расчёта (в секундах): «1,5» не является целым числом"},
        {"abc", "Ограничение времени расчёта (в секундах): «abc» не является целым числом"},
        {"-1", "Ограничение времени расчёта (в секундах): «-1» вне допустимого диапазона: число должно лежать между 0 "
               "и 65535"},
        {"65536", "Ограничение времени расчёта (в секундах): «65536» вне допустимого диапазона: число должно лежать "
                  "между 0 и 65535"},
        {"65537", "Ограничение времени расчёта (в секундах): «65537» вне допустимого диапазона: число должно лежать "
                  "между 0 и 65535"},
    };
    for (const auto& [limit, error] : limits) {
        SCOPED_TRACE(limit);
        // Every round first calculates without a limit, so that a result is on view and the
        // refused click has something to hide.
        Type("EdtTmDistrict", "");
        Click("BBtnCalculate");
        ASSERT_TRUE(Shown("LbRes"));
        Type("EdtTmDistrict", limit);
        EXPECT_EQ(ClickForError("BBtnCalculate"), U(error));
        ExpectNoResult();
    }
}

TEST_F(Calculate, PairsMeasureIgnoresTheTimeLimit) {
    Type("EdtTmDistrict", "abc");
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    ExpectVerdict(Reliable);
    // Under the all-nodes measure this limit yields the bounds 0 and 1; a verdict here shows that
    // it is not applied to the pairs.
    Type("EdtTmDistrict", "0");
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    ExpectVerdict(Reliable);
}

TEST_F(Calculate, ThresholdThatIsNotANumberHidesTheEarlierResult) {
    Click("BBtnCalculate");
    ASSERT_TRUE(Shown("LbRes"));
    // "0,5,1" has one separator too many for a single number, and "1e999" is well formed but
    // beyond the range of a double, so it gets its own wording.
    const std::pair<const char*, const char*> thresholds[] = {
        {"abc", "Значение порога надежности: «abc» не является числом"},
        {"", "Значение порога надежности: пустое значение, ожидается число"},
        {"0,5,1", "Значение порога надежности: «0,5,1» не является числом"},
        {"1e999", "Значение порога надежности: «1e999» — слишком большое число"},
    };
    for (const auto& [threshold, error] : thresholds) {
        SCOPED_TRACE(threshold);
        Type("EdtPorog", threshold);
        EXPECT_EQ(ClickForError("BBtnCalculate"), U(error));
        ExpectNoResult();
    }
}

// A threshold no probability can be compared with is refused in words, and
// the third measure of one chosen node says why it is 1.
TEST_F(Calculate, ThresholdOutsideZeroToOneAndOneChosenNode) {
    for (const char* threshold : {"5", "-0,1", "1,0001"}) {
        SCOPED_TRACE(threshold);
        Type("EdtPorog", threshold);
        // These thresholds are readable numbers, so the refusal comes as a message and not as a
        // conversion error.
        const QString said = ClickForMessage("BBtnCalculate");
        EXPECT_TRUE(said.startsWith(U("Порог надёжности "))) << said.toStdString();
        EXPECT_TRUE(said.contains(U("вне отрезка от 0 до 1"))) << said.toStdString();
        ExpectNoResult();
    }
    // A valid threshold again, since the last one from the loop would be refused before the
    // measure mattered.
    Type("EdtPorog", "0,5");
    Type("EdtTerminals", "3");
    // ChooseMeasure knows just the first two measures, so the third button is clicked directly.
    QTest::mouseClick(Find<QRadioButton>("RBmeasure3"), Qt::LeftButton);
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    EXPECT_EQ(Caption("LbValue"), U("Значение показателя  1 (один узел всегда связан сам с собой)"));
}

// The network is checked before the threshold is read.
TEST_F(Calculate, InvalidNetworkIsReportedBeforeABadThreshold) {
    Click("BBtnCalculate");
    ASSERT_TRUE(Shown("LbRes"));
    // The last entry changes from 4 to 1: node 5 now lists node 1 twice, and the arc from 4 to 5
    // has lost its reverse.
    Type("EdtGraphFormat2", "4,5,4,4,1,2,3,5,1,1");
    Type("EdtPorog", "abc");
    // Both inputs are bad, so the answer tells which is examined first.
    EXPECT_EQ(ClickForMessage("BBtnCalculate"), U(Incorrect));
    ExpectNoResult();
}

TEST_F(Calculate, ConversionErrorInThePanelShowsNoResult) {
    Click("BBtnCalculate");
    Type("EdtLinkRel", "");
    EXPECT_EQ(ClickForError("BBtnCalculate"), U("Надёжность ребра: пустое значение, ожидается число"));
    ExpectNoResult();
}

// A network whose all-terminal question the factoring cannot settle in one
// second: once the bounds are shown the limit has run out, so the time is
// at least one second and is shown in hours, minutes and seconds.
TEST_F(Calculate, BoundsAfterARunOutLimitComeWithTheClockTime) {
    // The 8 x 8 grid with p = 0.9 and the threshold 0.9: ten million
    // factoring steps still leave the bounds at about 0.12 and 0.96.
    QStringList kao{QStringLiteral("0")};
    QStringList fo;
    // Arcs written so far, which is also the offset that closes the current node's list.
    int arcs = 0;
    const int side = 8;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            // Nodes are numbered from 1, row by row. Node 1 lists 2 and 9, giving the offset 2;
            // node 2 lists 1, 3 and 10, giving the offset 5.
            const int node = r * side + c + 1;
            for (int n : {node - side, node - 1, node + 1, node + side}) {
                // The number alone does not show a neighbour: node 8 ends the first row and node 9
                // begins the second, so the column is tested as well.
                const bool sameRow = (n == node - 1 && c > 0) || (n == node + 1 && c < side - 1);
                const bool sameColumn = (n == node - side && r > 0) || (n == node + side && r < side - 1);
                if (!sameRow && !sameColumn) continue;
                fo << QString::number(n);
                ++arcs;
            }
            // Appended once per node, after its arcs, so the list ends with 65 offsets for 64
            // nodes.
            kao << QString::number(arcs);
        }
    Type("EdtGraphFormat1", kao.join(QLatin1Char(',')));
    Type("EdtGraphFormat2", fo.join(QLatin1Char(',')));
    // Confirms the generated texts first, so that a slip in the loops fails here and not as a
    // puzzling result below.
    ASSERT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
    ChooseMeasure(1);
    Type("EdtPorog", "0,9");
    Type("EdtTmDistrict", "1");
    EXPECT_TRUE(Click("BBtnCalculate").isEmpty());
    // Whether one second suffices depends on the machine; a verdict in time leaves no bounds to
    // examine, so the test is skipped.
    if (Shown("LbRes")) GTEST_SKIP() << "the factoring settled the question within the limit";
    ASSERT_TRUE(Shown("LbRes1"));
    ASSERT_TRUE(Shown("LbRes2"));
    EXPECT_TRUE(Caption("LbRes1").startsWith(U("Нижняя граница надёжности  ")));
    EXPECT_TRUE(Caption("LbRes2").startsWith(U("Верхняя граница надёжности  ")));
    EXPECT_EQ(Caption("LbTimeCaption"), U("Время расчета (ч м с):"));
    ExpectTimeShown();
}

TEST(ElapsedTimeTexts, MillisecondsUnderOneSecondThenTheClock) {
    struct Row {
        std::int64_t ms;
        const char* caption;
        const char* value;
    };
    // The rows sit on the borders: 999 and 1000 ms separate the formats, 59999 ms is cut to 59
    // seconds and not rounded up, 3723000 ms is 3600 + 120 + 3 seconds, and ten hours show that
    // the hour is neither padded nor limited to one digit.
    const Row rows[] = {
        {0, "Время расчета (мс):", "0"},
        {7, "Время расчета (мс):", "7"},
        {999, "Время расчета (мс):", "999"},
        {1000, "Время расчета (ч м с):", "0:00:01"},
        {59999, "Время расчета (ч м с):", "0:00:59"},
        {3723000, "Время расчета (ч м с):", "1:02:03"},
        {36000000, "Время расчета (ч м с):", "10:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ms);
        const attainex::ui::ElapsedTexts t = attainex::ui::ElapsedTimeTexts(r.ms);
        EXPECT_EQ(t.caption, U(r.caption));
        EXPECT_EQ(t.value, U(r.value));
    }
}

}  // namespace
}  // namespace attainex::uitest
