// The scripted run behind scripts/screenshot: options, steps and the picture.

#include <QComboBox>
#include <QImage>
#include <QTemporaryDir>

#include "WindowDriver.h"
#include "model/Errors.h"
#include "ui/ScriptedRun.h"

namespace attainex::uitest {
namespace {

using attainex::ui::ParseScript;
using attainex::ui::RunScript;
using attainex::ui::ScriptStep;

// Checks the command-line script in two stages: ParseScript turns the arguments, program name
// first, into a network file, a picture file and an ordered list of steps, and RunScript carries
// these out on a window. The ParseScript tests need no window and cover which option combinations
// are accepted. The ScriptedRun tests pass a parsed script to a real window and look at its
// controls and the saved picture. Errors in the form of the options are thrown while parsing,
// those about controls and their entries only while running.
QStringList Args(std::initializer_list<const char*> items) {
    QStringList out{QStringLiteral("attainex")};
    for (const char* item : items) out << U(item);
    return out;
}

TEST(ParseScript, NoOptionsMeanTheOrdinaryWindow) { EXPECT_FALSE(ParseScript(Args({})).has_value()); }

TEST(ParseScript, StepsKeepTheirOrder) {
    // The set value is split at its first equals sign, so "0,7=x" stays whole as the text. The
    // picture option stands between the two steps but does not become a step itself.
    const auto script = ParseScript(Args({"--set", "EdtPorog=0,7=x", "--screenshot", "w.png", "--click", "BBtnCalculate"}));
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->screenshotFile, QStringLiteral("w.png"));
    ASSERT_EQ(script->steps.size(), 2u);
    EXPECT_EQ(script->steps[0].kind, ScriptStep::Kind::Set);
    EXPECT_EQ(script->steps[0].name, QStringLiteral("EdtPorog"));
    EXPECT_EQ(script->steps[0].text, QStringLiteral("0,7=x"));
    EXPECT_EQ(script->steps[1].kind, ScriptStep::Kind::Click);
    EXPECT_EQ(script->steps[1].name, QStringLiteral("BBtnCalculate"));
}

TEST(ParseScript, BadOptionsAreRefused) {
    // In order: an option without its value, an unknown option, a step without a picture file, a
    // set without an equals sign, a set without a control name, and two network files.
    const QStringList bad[] = {
        Args({"--screenshot"}),
        Args({"--bogus", "x"}),
        Args({"--click", "BBtnCheck"}),  // nothing to save the picture to
        Args({"--screenshot", "w.png", "--set", "EdtPorog"}),
        Args({"--screenshot", "w.png", "--set", "=0,7"}),
        Args({"a.graphml", "b.graphml"}),  // one network at a time
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_THROW(ParseScript(args), attainex::Error);
    }
}

TEST(ParseScript, ANetworkFileIsLoadedWithOrWithoutAPicture) {
    // As the desktop starts the window for a file: attainex FILE.
    const auto plain = ParseScript(Args({"/home/u/Sunet.gml"}));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->networkFile, QStringLiteral("/home/u/Sunet.gml"));
    EXPECT_TRUE(plain->screenshotFile.isEmpty());
    EXPECT_TRUE(plain->steps.empty());
    // The file name may stand between options; an argument that is neither an option nor an
    // option's value is taken as the network.
    const auto pictured = ParseScript(Args({"--screenshot", "w.png", "net.txt", "--click", "BBtnCalculate"}));
    ASSERT_TRUE(pictured.has_value());
    EXPECT_EQ(pictured->networkFile, QStringLiteral("net.txt"));
    EXPECT_EQ(pictured->steps.size(), 1u);
}

using ScriptedRun = WindowTest;

TEST_F(ScriptedRun, TheNetworkFileIsLoadedBeforeTheSteps) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("w.png"));
    const QString gml = QStringLiteral(ATTAINEX_TEST_DATA "/Abilene.gml");
    // The file comes first here, and the steps then calculate on the loaded network.
    const auto script = ParseScript(QStringList{QStringLiteral("attainex"), gml, QStringLiteral("--screenshot"), png,
                                                QStringLiteral("--click"), QStringLiteral("RBmeasure1"),
                                                QStringLiteral("--set"), QStringLiteral("CBMethod=1"),
                                                QStringLiteral("--click"), QStringLiteral("BBtnCalculate")});
    ASSERT_TRUE(script.has_value());
    RunScript(*form, *script);
    EXPECT_EQ(form->NodeLabels().size(), 11u);  // Abilene's eleven nodes, by name
    // There is no wait here: RunScript must return only once the calculation has ended and its
    // result is on view.
    EXPECT_TRUE(Shown("LbValue"));
}

TEST_F(ScriptedRun, StepsActOnTheWindowAndThePictureIsSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("w.png"));
    // A click step also works on a tab page: TabSheet2 is the page with index 1, checked below. It
    // comes last, so the calculation is started before the page changes.
    const auto script = ParseScript(QStringList{QStringLiteral("attainex"), QStringLiteral("--screenshot"), png,
                                                QStringLiteral("--click"), QStringLiteral("BBtnCheck"),
                                                QStringLiteral("--click"), QStringLiteral("RBmeasure1"),
                                                QStringLiteral("--set"), QStringLiteral("EdtTmDistrict=0"),
                                                QStringLiteral("--click"), QStringLiteral("BBtnCalculate"),
                                                QStringLiteral("--click"), QStringLiteral("TabSheet2")});
    ASSERT_TRUE(script.has_value());
    RunScript(*form, *script);  // the box of the Check is closed on its own
    EXPECT_EQ(Caption("LbRes1"), U("Нижняя граница надёжности  0"));
    EXPECT_TRUE(Shown("LbRes1"));
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 1);
    const QImage picture(png);
    // The picture is read back from disk; a file that is missing or cannot be decoded gives a null
    // image.
    ASSERT_FALSE(picture.isNull());
    // The picture is measured in device pixels. At a ratio of 2 it would be 2876 by 1910, and the
    // division brings it back to the window's 1438 by 955.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(1438, 955));
}

TEST_F(ScriptedRun, SetPicksAnEntryOfAChoiceByCaptionOrNumber) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("w.png"));
    for (const char* entry : {"CBMethod=Точно, методом фронта", "CBMethod=1"}) {
        SCOPED_TRACE(entry);
        // Put back to the first entry on each pass; otherwise the second pass would find index 1
        // left by the first and succeed even if its set did nothing.
        Find<QComboBox>("CBMethod")->setCurrentIndex(0);
        const auto script = ParseScript(QStringList{QStringLiteral("attainex"), QStringLiteral("--screenshot"), png,
                                                    QStringLiteral("--set"), U(entry), QStringLiteral("--click"),
                                                    QStringLiteral("BBtnCalculate")});
        ASSERT_TRUE(script.has_value());
        RunScript(*form, *script);
        // Both spellings mean the same entry, so numbers count from 0.
        EXPECT_EQ(Find<QComboBox>("CBMethod")->currentIndex(), 1);
        EXPECT_TRUE(Shown("LbValue"));
    }
    // Parsing accepts this, as it does not look at the controls. Only the run finds that 7 is
    // neither a caption nor the number of an entry.
    const auto bad = ParseScript(
        QStringList{QStringLiteral("attainex"), QStringLiteral("--screenshot"), png, QStringLiteral("--set"),
                    QStringLiteral("CBMethod=7")});
    EXPECT_THROW(RunScript(*form, *bad), attainex::Error);
}

TEST_F(ScriptedRun, UnknownControlIsRefused) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("w.png"));
    for (const char* option : {"--click", "--set"}) {
        SCOPED_TRACE(option);
        const auto script = ParseScript(QStringList{QStringLiteral("attainex"), QStringLiteral("--screenshot"), png,
                                                    U(option), QStringLiteral("NoSuchControl=1")});
        // The option is well formed, so parsing must succeed; the unknown name is refused when the
        // step looks for its control.
        ASSERT_TRUE(script.has_value());
        EXPECT_THROW(RunScript(*form, *script), attainex::Error);
    }
}

}  // namespace
}  // namespace attainex::uitest
