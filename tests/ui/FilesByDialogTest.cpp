// Files by dialog: Обзор…, Load of every format, Сохранить как…, the recent
// files, a Save that cannot write, and Convert's word about dropped nodes.
// The file dialog is answered by the test, never shown.

#include <map>
#include <utility>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "WindowDriver.h"
#include "io/NetworkLoad.h"
#include "model/GraphWork.h"
#include "ui/CurvePage.h"
#include "ui/ErrorMessages.h"
#include "support/FileSizeLimit.h"

namespace attainex::uitest {
namespace {

const char* const Correct = "Информация о сети корректна";

using Links = std::map<std::pair<int, int>, double>;

class FilesByDialog : public FileWindowTest {
protected:
    void SetUp() override {
        // Every test starts with no recent files (the tests' settings are their own: test mode).
        QSettings(QStringLiteral("Attainex"), QStringLiteral("attainex")).remove(QStringLiteral("recentFiles"));
        FileWindowTest::SetUp();
        form->SetFileChooser([this](QWidget*, const ui::FileQuestion& question) {
            questions.push_back(question);
            return answer;
        });
    }

    // The network the panel holds, read back as the window reads it.
    Graph PanelGraph() const { return form->ReadPanelGraph(); }

    Links PanelLinks() const {
        const Graph g = PanelGraph();
        Links links;
        for (std::size_t node = 1; node < g.KAO.size(); ++node)
            for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
                if (node < g.FO[a]) links[{static_cast<int>(node), g.FO[a]}] = g.Rel[a];
        return links;
    }

    // The actions of the recent files' menu, by their file names.
    QStringList RecentMenu() const {
        QStringList names;
        for (QAction* action : Find<QMenu>("MenuRecent")->actions()) names << action->text();
        return names;
    }

    std::vector<SeenBox> ChooseRecent(const QString& file) {
        BoxCatcher catcher;
        // Choosing rebuilds the menu: the action is gone once triggered.
        for (QAction* action : Find<QMenu>("MenuRecent")->actions())
            if (action->text() == file) {
                action->trigger();
                break;
            }
        return catcher.boxes;
    }

    QString answer;  // what the file dialog answers
    std::vector<ui::FileQuestion> questions;
};

// One box of the information kind, and its text.
QString Information(const std::vector<SeenBox>& boxes) {
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return {};
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].okOnly);
    return boxes[0].text;
}

// ---- Load of every format ---------------------------------------------

// Load, Generate and Convert put another network in the panel: no result
// line, chosen node or curve of the previous one stays on view.
TEST_F(FilesByDialog, AnotherNetworkShowsNothingOfThePreviousOne) {
    const QString first = CreateFile("ring.txt", "a b\nb c\nc d\nd a\n");
    const QString second = CreateFile("path.txt", "x y\ny z\n");
    auto* curve = Find<ui::CurvePage>("TabCurve");
    const auto resultOnView = [&] {
        for (const char* label : {"LbResCaption", "LbRes", "LbRes1", "LbRes2", "LbValue", "LbTime"})
            if (Shown(label)) return true;
        return false;
    };
    const char* const changes[] = {"BBtnLoad", "BtnGenerate", "BBtnConvert"};
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        UseFile(first);
        ClickBoxes("BBtnLoad");
        Type("EdtTerminals", "1,3");
        QTest::mouseClick(Find<QRadioButton>("RBmeasure3"), Qt::LeftButton);
        Type("EdtPorog", "0,5");
        ClickBoxes("BBtnCalculate");
        ASSERT_TRUE(resultOnView());
        QSignalSpy drawn(curve, &ui::CurvePage::CurveFinished);
        QTest::mouseClick(Find<QPushButton>("BtnCurve"), Qt::LeftButton);
        ASSERT_TRUE(drawn.wait(RunTimeoutMs));
        ASSERT_TRUE(curve->Shown());
        if (change == std::string("BBtnLoad")) UseFile(second);
        if (change == std::string("BtnGenerate")) ShowPage(0);
        ClickBoxes(change);
        EXPECT_FALSE(resultOnView());
        EXPECT_TRUE(Text("EdtTerminals").isEmpty());
        EXPECT_FALSE(curve->Shown());
        EXPECT_FALSE(Find("BtnCurvePng")->isEnabled());
    }
}

// A link merged from two parallel links of the uniform value follows
// "Надёжность ребра" as 1 - (1 - p)^2, in the calculation and along the
// curve: the triangle with a doubled link at p = 0,5 has all-terminal
// reliability 0,625 (its merged link at 0,75), where a frozen 0,99 gave 0,745.
TEST_F(FilesByDialog, MergedParallelLinksFollowTheCommonReliability) {
    UseFile(CreateFile("doubled.txt", "a b\na b\nb c\nc a\n"));
    ClickBoxes("BBtnLoad");
    EXPECT_TRUE(Text("EdtLinksRel").isEmpty()) << Text("EdtLinksRel").toStdString();
    Type("EdtLinkRel", "0,5");
    QTest::mouseClick(Find<QRadioButton>("RBmeasure1"), Qt::LeftButton);
    Find<QComboBox>("CBMethod")->setCurrentIndex(1);
    Type("EdtPorog", "0,5");
    ClickBoxes("BBtnCalculate");
    EXPECT_TRUE(Caption("LbValue").endsWith(QStringLiteral("0,625"))) << Caption("LbValue").toStdString();
    auto* curve = Find<ui::CurvePage>("TabCurve");
    QSignalSpy drawn(curve, &ui::CurvePage::CurveFinished);
    QTest::mouseClick(Find<QPushButton>("BtnCurve"), Qt::LeftButton);
    ASSERT_TRUE(drawn.wait(RunTimeoutMs));
    ASSERT_TRUE(curve->Shown());
    for (const CurvePoint& point : curve->Shown()->points) {
        const double a = 1.0 - (1.0 - point.p) * (1.0 - point.p), b = point.p;
        // Two of the three links (a spanning tree) work.
        const double value = a * b + a * b + b * b - 2.0 * a * b * b;
        EXPECT_NEAR(point.value, value, 1e-12) << "p = " << point.p;
    }
}

TEST_F(FilesByDialog, LoadOfOtherFormatsFillsThePanelWithTheNetworkAndItsOwnReliabilities) {
    struct Row {
        const char* why;
        const char* name;
        const char* content;
        const char* heading;
        Links links;
        std::vector<std::string> labels;
        const char* said;  // the information box, or nullptr for none
    };
    const Row rows[] = {
        {"GML: a parallel link merged, a loop dropped, a last node without links kept in the KAO/FO form",
         "net.gml",
         "graph [\n node [ id 1 label \"A\" ]\n node [ id 2 label \"B\" ]\n node [ id 3 label \"C\" ]\n"
         " node [ id 4 label \"D\" ]\n edge [ source 1 target 2 ]\n edge [ source 2 target 1 ]\n"
         " edge [ source 2 target 3 ]\n edge [ source 3 target 3 ]\n]\n",
         "Представление графа: полный файл преемников",
         {{{1, 2}, 0.99}, {{2, 3}, 0.9}}  /* 1 - 0.1 * 0.1, to 15 digits */,
         {"A", "B", "C", "D"},
         "Параллельные рёбра объединены в одно ребро с надёжностью 1\u00a0−\u00a0(1\u00a0−\u00a0p1)(1\u00a0−\u00a0p2)…; "
         "убрано рёбер: 1\n"
         "Петли (рёбра из узла в тот же узел) отброшены: 1"},
        {"GraphML, without the extension telling", "net.dat",
         "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
         "<graph edgedefault=\"undirected\">\n<node id=\"x\"/><node id=\"y\"/><node id=\"z\"/>\n"
         "<edge source=\"x\" target=\"y\"/><edge source=\"y\" target=\"z\"/><edge source=\"z\" target=\"x\"/>\n"
         "</graph></graphml>\n",
         "Представление графа: список рёбер",
         {{{1, 2}, 0.9}, {{2, 3}, 0.9}, {{1, 3}, 0.9}},
         {"x", "y", "z"},
         nullptr},
        {"edge list with some reliabilities of its own", "links.txt", "# three links\na b 0.5\nb c\nc a 0.8\n",
         "Представление графа: список рёбер",
         {{{1, 2}, 0.5}, {{2, 3}, 0.9}, {{1, 3}, 0.8}},
         {"a", "b", "c"},
         nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // An earlier per-edge list names other links: it must not survive the load.
        Click("BBtnEnterLinksRel");
        UseFile(CreateFile(QString::fromLatin1(r.name), r.content));
        const std::vector<SeenBox> boxes = ClickBoxes("BBtnLoad");
        if (r.said) {
            EXPECT_EQ(Information(boxes), U(r.said));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(Caption("LabFormatCaption"), U(r.heading));
        EXPECT_EQ(PanelLinks(), r.links);
        EXPECT_EQ(NodeCount(PanelGraph()), r.labels.size());
        EXPECT_EQ(form->NodeLabels(), r.labels);
        EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
    }
}

TEST_F(FilesByDialog, RealTopologiesLoadTheSameFromGraphMLAndGML) {
    struct Row {
        const char* file;
        std::size_t nodes;
        std::size_t links;  // after merging parallel links
        int merged;
        const char* firstLabel;
    };
    const Row rows[] = {
        {"Abilene.graphml", 11, 14, 0, "New York"},
        {"Abilene.gml", 11, 14, 0, "New York"},
        {"Heanet.graphml", 7, 11, 2, nullptr},
    };
    QStringList abilene;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        UseFile(QDir(QStringLiteral(ATTAINEX_TEST_DATA)).filePath(QString::fromLatin1(r.file)));
        const std::vector<SeenBox> boxes = ClickBoxes("BBtnLoad");
        if (r.merged > 0) {
            EXPECT_TRUE(Information(boxes).endsWith(QStringLiteral(": %1").arg(r.merged)));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        const Graph g = PanelGraph();
        EXPECT_EQ(NodeCount(g), r.nodes);
        EXPECT_EQ(PanelLinks().size(), r.links);
        EXPECT_EQ(form->NodeLabels().size(), r.nodes);
        if (r.firstLabel) {
            EXPECT_EQ(form->NodeLabels().front(), r.firstLabel);
        }
        EXPECT_EQ(ClickForMessage("BBtnCheck"), U(Correct));
        if (QString::fromLatin1(r.file).startsWith(QStringLiteral("Abilene"))) {
            const QStringList texts{Text("EdtGraphFormat1"), Text("EdtGraphFormat2"), Text("EdtLinksRel")};
            if (abilene.isEmpty()) abilene = texts;
            else EXPECT_EQ(texts, abilene) << "the two formats of one network fill the panel differently";
        }
    }
}

TEST_F(FilesByDialog, LabelsAreForgottenWhenThePanelGetsAnotherNetwork) {
    const QString file = QDir(QStringLiteral(ATTAINEX_TEST_DATA)).filePath(QStringLiteral("Abilene.graphml"));
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"typed", [&] { Type("EdtGraphFormat2", Text("EdtGraphFormat2") + QStringLiteral(",")); }},
        {"generated", [&] { Click("BtnGenerate"); }},
    };
    for (const auto& [why, change] : changes) {
        SCOPED_TRACE(why);
        UseFile(file);
        Click("BBtnLoad");
        ASSERT_EQ(form->NodeLabels().size(), 11u);
        Click("BBtnConvert");  // the same nodes in the other form
        EXPECT_EQ(form->NodeLabels().size(), 11u);
        ShowPage(0);
        change();
        EXPECT_TRUE(form->NodeLabels().empty());
    }
}

// Load reads a file as the command line does: a damaged file gets the error
// that the io loader gives it, in the window's words, and changes nothing;
// a file the loader reads fills the panel.
TEST_F(FilesByDialog, LoadAnswersAFileAsTheLoaderDoes) {
    struct Row {
        const char* why;
        const char* content;
    };
    const Row rows[] = {
        {"network file with a node count that is not a number", "x\r\n5\r\n1,1\r\n2,3\r\n"},
        {"network file with an edge count that is not a number", "5\nabc\n1,1,2,3,4\n4,5,4,4,5\n"},
        {"network file cut after its first line", "5\n"},
        {"edge list with a line of one node", "1 2\n3\n"},
        {"edge list that opens with a comment of one word", "#net\n1 2\n2 3\n"},
    };
    int i = 0, refused = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const QString path = CreateFile(QStringLiteral("damaged%1.txt").arg(i++), r.content);
        const std::string file = QFile::encodeName(path).toStdString();
        UseFile(path);
        const QStringList before = Snapshot(*form);
        try {
            NetworkLoadOptions options;
            options.rel = Text("EdtLinkRel").toStdString();
            ReadNetwork(r.content, "\"" + file + "\"", file, NetworkFormat::Auto, options);
        } catch (const Error& e) {
            EXPECT_EQ(ClickForError("BBtnLoad"), ui::ErrorMessage(e));
            EXPECT_EQ(Snapshot(*form), before);
            ++refused;
            continue;
        }
        EXPECT_TRUE(ClickBoxes("BBtnLoad").empty());
        EXPECT_EQ(PanelLinks(), (Links{{{1, 2}, 0.9}, {{2, 3}, 0.9}}));
    }
    EXPECT_EQ(refused, 4);  // every row but the last
}

TEST_F(FilesByDialog, ImportReadsTheUniformReliabilityFirst) {
    UseFile(QDir(QStringLiteral(ATTAINEX_TEST_DATA)).filePath(QStringLiteral("Abilene.gml")));
    Type("EdtLinkRel", "x");
    const QStringList before = Snapshot(*form);
    EXPECT_EQ(ClickForError("BBtnLoad"), U("Надёжность ребра: «x» не является числом"));
    EXPECT_EQ(Snapshot(*form), before);
}

// ---- Обзор… and Сохранить как… -----------------------------------------

TEST_F(FilesByDialog, BrowseLoadsTheChosenFileAndCancelLeavesThePath) {
    ShowPage(1);
    const QString chosen = CreateFile(QStringLiteral("chosen.graphml"),
                                      "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
                                      "<graph edgedefault=\"undirected\">\n<node id=\"x\"/><node id=\"y\"/>\n"
                                      "<edge source=\"x\" target=\"y\"/>\n</graph></graphml>\n");
    answer = chosen;
    EXPECT_TRUE(Click("BtnBrowse").isEmpty());
    EXPECT_EQ(Text("EdtFileName"), chosen);
    EXPECT_EQ(form->NodeLabels(), (std::vector<std::string>{"x", "y"}));  // loaded at once
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_FALSE(questions[0].forWriting);
    // The first filter shows every format the window reads.
    const QStringList filters = questions[0].filters.split(QStringLiteral(";;"));
    ASSERT_EQ(filters.size(), 6);
    for (const char* pattern : {"*.txt", "*.graphml", "*.gml", "*.edges", "*.csv"})
        EXPECT_TRUE(filters[0].contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(filters[1], U("Файлы сети (*.txt)"));
    EXPECT_TRUE(filters[2].startsWith(QStringLiteral("GraphML")));
    EXPECT_TRUE(filters[3].startsWith(QStringLiteral("GML")));
    EXPECT_TRUE(filters[5].contains(QStringLiteral("(*)")));

    answer.clear();  // cancelled
    EXPECT_TRUE(Click("BtnBrowse").isEmpty());
    EXPECT_EQ(Text("EdtFileName"), chosen);
    EXPECT_EQ(questions.back().start, chosen);  // the dialog opens where the path points
}

// Saving never destroys the file a GraphML, GML or edge-list network came
// from: "Сохранить как…" proposes a new .txt beside it, Save asks for a new
// name too, a typed name gets .txt, and what the four-line file cannot keep
// is named.
TEST_F(FilesByDialog, SavingNeverWritesOverTheImportedFile) {
    const QByteArray gml = "graph [\n node [ id 1 label \"Oslo\" ]\n node [ id 2 label \"Bergen\" ]\n"
                           " node [ id 3 label \"Visby\" ]\n edge [ source 1 target 2 ]\n edge [ source 2 target 3 ]\n"
                           " edge [ source 2 target 3 ]\n]\n";
    const QString source = CreateFile(QStringLiteral("Sunet.gml"), gml);
    CreateFile(QStringLiteral("Sunet.txt"), "taken");  // a file of that name already exists
    UseFile(source);
    ClickBoxes("BBtnLoad");
    answer.clear();  // cancelled
    EXPECT_TRUE(Click("BtnSaveAs").isEmpty());
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.back().start, Path(QStringLiteral("Sunet-2.txt")));
    EXPECT_TRUE(questions.back().forWriting);
    // Save with the GML in the path asks for a name as well.
    questions.clear();
    answer = Path(QStringLiteral("saved"));
    const QString said = Information(ClickBoxes("BBtnSave"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(Contents(source), gml);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("saved.txt"))));
    EXPECT_EQ(Text("EdtFileName"), Path(QStringLiteral("saved.txt")));
    EXPECT_TRUE(said.contains(U("названий узлов (3)"))) << said.toStdString();
    EXPECT_TRUE(said.contains(U("кратности объединённых параллельных рёбер (1)"))) << said.toStdString();
    // Saved as a network file, it is saved in place from then on.
    questions.clear();
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    EXPECT_TRUE(questions.empty());
}

TEST_F(FilesByDialog, SaveAsWritesANewFileThatSaveThenAppendsTo) {
    ShowPage(1);
    answer = Path(QStringLiteral("new.txt"));
    EXPECT_TRUE(Click("BtnSaveAs").isEmpty());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].forWriting);
    const QByteArray kaofo("5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n");
    EXPECT_EQ(Contents(answer), kaofo);
    EXPECT_EQ(Text("EdtFileName"), answer);
    // The specified Save keeps its rule: it appends.
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    EXPECT_EQ(Contents(answer), kaofo + kaofo);
    // Сохранить как… replaces the file whole (the dialog has asked first).
    Click("BBtnConvert");
    EXPECT_TRUE(Click("BtnSaveAs").isEmpty());
    EXPECT_EQ(Contents(answer), QByteArray("5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));

    const QString other = Path(QStringLiteral("other.txt"));
    Type("EdtFileName", other);
    answer.clear();  // cancelled: nothing written, the path stays
    EXPECT_TRUE(Click("BtnSaveAs").isEmpty());
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(Text("EdtFileName"), other);
}

// ---- A save that cannot write -------------------------------------------

TEST_F(FilesByDialog, SaveThatCannotWriteSaysSoAndKeepsTheFile) {
    const QByteArray before("3\r\n2\r\n1,2\r\n2,3\r\n");
    struct Row {
        const char* why;
        const char* button;
        bool folder;     // the path names a folder
        bool diskFull;   // writes fail past a few bytes
        const char* error;  // %1 stands for the file's name
    };
    const Row rows[] = {
        {"Save into a folder", "BBtnSave", true, false, "«%1» — это папка, а не файл"},
        {"Сохранить как… into a folder", "BtnSaveAs", true, false, "«%1» — это папка, а не файл"},
        {"Save on a full disk", "BBtnSave", false, true, "Ошибка записи в файл «%1»"},
        {"Сохранить как… on a full disk", "BtnSaveAs", false, true, "Ошибка записи в файл «%1»"},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const QString name = QStringLiteral("target%1").arg(i++);
        QString path;
        if (r.folder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
            path = Path(name);
        } else {
            path = CreateFile(name, before);
        }
        UseFile(path);
        answer = path;
        std::vector<SeenBox> boxes;
        {
            const test::FileSizeLimit limit(r.diskFull ? static_cast<rlim_t>(before.size() + 4) : RLIM_INFINITY);
            boxes = ClickBoxes(r.button);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].text, U(r.error).arg(path));
        if (!r.folder) {
            // Save may have appended part of its lines; Сохранить как… leaves the file as it was.
            if (QString::fromLatin1(r.button) == QStringLiteral("BtnSaveAs")) {
                EXPECT_EQ(Contents(path), before);
            }
            EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
        }
        EXPECT_TRUE(form->RecentFiles().isEmpty()) << "a failed save counts as a recent file";
    }
}

// ---- Convert ------------------------------------------------------------

TEST_F(FilesByDialog, ConvertSaysWhichNodesTheEdgeListCannotHold) {
    struct Row {
        const char* kao;
        const char* said;  // nullptr: nothing dropped, nothing said
    };
    const Row rows[] = {
        {"0,2,3,4,8,10", nullptr},
        {"0,2,3,4,8,10,10", "Узел 6 отброшен: у него нет рёбер, а список рёбер не хранит узлы после последнего узла "
                            "с рёбрами"},
        {"0,2,3,4,8,10,10,10,10", "Узлы 6–8 отброшены: у них нет рёбер, а список рёбер не хранит узлы после "
                                  "последнего узла с рёбрами"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kao);
        Type("EdtGraphFormat1", r.kao);
        Type("EdtGraphFormat2", "4,5,4,4,1,2,3,5,1,4");
        const std::vector<SeenBox> boxes = ClickBoxes("BBtnConvert");
        if (r.said) {
            EXPECT_EQ(Information(boxes), U(r.said));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // The specified conversion is kept.
        EXPECT_EQ(Text("EdtGraphFormat1"), QStringLiteral("1,1,2,3,4"));
        EXPECT_EQ(Text("EdtGraphFormat2"), QStringLiteral("4,5,4,4,5"));
        // Back to KAO/FO: nothing is lost that way.
        EXPECT_TRUE(ClickBoxes("BBtnConvert").empty());
    }
}

// ---- Recent files -------------------------------------------------------

TEST_F(FilesByDialog, RecentFilesKeepTheLatestFirstAndForgetFilesThatAreGone) {
    std::vector<QString> files;
    for (int i = 0; i < ui::MaxRecentFiles + 2; ++i)
        files.push_back(CreateFile(QStringLiteral("net%1.txt").arg(i), "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));
    EXPECT_FALSE(Find<QToolButton>("BtnRecent")->isEnabled());
    for (const QString& file : files) {
        UseFile(file);
        EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    }
    // The latest first, at most MaxRecentFiles.
    QStringList expected;
    for (int i = ui::MaxRecentFiles + 1; i >= 2; --i) expected << files[i];
    EXPECT_EQ(form->RecentFiles(), expected);
    EXPECT_EQ(RecentMenu(), expected);
    EXPECT_TRUE(Find<QToolButton>("BtnRecent")->isEnabled());

    // Used again (here by Save), a file moves to the front, once.
    UseFile(files[5]);
    EXPECT_TRUE(Click("BBtnSave").isEmpty());
    expected.removeAll(files[5]);
    expected.prepend(files[5]);
    EXPECT_EQ(form->RecentFiles(), expected);

    // Chosen from the menu, a file goes into the path and is loaded, which
    // brings it to the front...
    Type("EdtFileName", "elsewhere.txt");
    EXPECT_TRUE(ChooseRecent(files[3]).empty());
    EXPECT_EQ(Text("EdtFileName"), files[3]);
    expected.removeAll(files[3]);
    expected.prepend(files[3]);
    // ... and a file that is gone leaves the list, with a word.
    ASSERT_TRUE(QFile::remove(files[4]));
    EXPECT_EQ(Information(ChooseRecent(files[4])),
              U("Файл «%1» не найден; он удалён из списка недавних файлов").arg(files[4]));
    expected.removeAll(files[4]);
    EXPECT_EQ(form->RecentFiles(), expected);
    EXPECT_EQ(RecentMenu(), expected);
    EXPECT_EQ(Text("EdtFileName"), files[3]);

    // A second window sees the same list.
    TMainForm second;
    EXPECT_EQ(second.RecentFiles(), expected);
}

}  // namespace
}  // namespace attainex::uitest
