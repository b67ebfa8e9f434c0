// The window at start: every control with its name, kind, place, text and
// visibility, and the positions and captions of the panel's two forms.

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>

#include "WindowDriver.h"

namespace attainex::uitest {
namespace {

// What a row of StartControls must turn out to be. OkButton and PushButton are both QPushButton
// and differ by picture: the first must carry the same icon as BBtnCheck, the second none at all.
enum class Kind { Label, Edit, OkButton, PushButton, Radio };

// One expected control. The parent is the direct parentWidget(), not some ancestor further up, so
// moving a control into a nested container fails the test even when it looks the same on screen.
struct ControlRow {
    const char* name;
    const char* parent;  // the group box or page that holds it
    Kind kind;
    const char* text;    // caption or text at start
    // Compared with isHidden(), the control's own flag, and not with what can be seen. The
    // controls of TabSheet2 therefore say false although their page is in the back at start.
    bool hidden;         // not on view at start
};

// A control added to the window goes unnoticed until it gets a row here. CBMethod has no row
// because its entries need checks of their own, which follow the loop in
// EveryControlWithItsKindTextAndVisibility.
const ControlRow StartControls[] = {
    {"LabFormatCaption", "GBStruct", Kind::Label, "Структура сети в виде графа: полный файл преемников", false},
    {"LabGraphFormat1", "GBStruct", Kind::Label, "KAO", false},
    {"EdtGraphFormat1", "GBStruct", Kind::Edit, "0,2,3,4,8,10", false},
    {"LabGraphFormat2", "GBStruct", Kind::Label, "FO", false},
    {"EdtGraphFormat2", "GBStruct", Kind::Edit, "4,5,4,4,1,2,3,5,1,4", false},
    {"LabReFormat", "GBStruct", Kind::Label, "Переконвертировать в представление", false},
    {"LabReFormatCaption", "GBStruct", Kind::Label, "списком рёбер", false},
    {"BBtnConvert", "GBStruct", Kind::OkButton, "OK", false},
    {"LbRelCaption", "GBStruct", Kind::Label, "Надёжность ребра", false},
    {"EdtLinkRel", "GBStruct", Kind::Edit, "0,9", false},
    {"LbRelEnter", "GBStruct", Kind::Label, "Задать надёжность для некоторых рёбер отдельно", false},
    {"BBtnEnterLinksRel", "GBStruct", Kind::OkButton, "OK", false},
    {"EdtLinksRel", "GBStruct", Kind::Edit, "", true},
    {"LbHint", "GBStruct", Kind::Label, "(номер ребра, надёжность ребра;)", true},
    {"Label5", "GBStruct", Kind::Label, "", false},
    {"LbCheck", "GBWork", Kind::Label, "Проверить корректность информации о сети", false},
    {"BBtnCheck", "GBWork", Kind::OkButton, "OK", false},
    {"LbMeasures", "GBWork", Kind::Label, "Показатель надежности", false},
    {"RBmeasure1", "GBWork", Kind::Radio, "Вероятность связности всех узлов", false},
    {"RBmeasure2", "GBWork", Kind::Radio, "Среднее значение для вероятности", false},
    {"LbRB2measure", "GBWork", Kind::Label, "связности всех пар узлов сети", false},
    {"LbPorog", "GBWork", Kind::Label, "Значение порога надежности", false},
    {"EdtPorog", "GBWork", Kind::Edit, "0,5", false},
    {"LabelimeDistrict", "GBWork", Kind::Label, "Ограничение времени расчёта", false},
    {"LbTimeDistrict1", "GBWork", Kind::Label, "(в секундах)", false},
    {"Label1", "GBWork", Kind::Label, "Пустое значение - без ограничения", false},
    {"EdtTmDistrict", "GBWork", Kind::Edit, "", false},
    {"LbCalculate", "GBWork", Kind::Label, "Установить надежность сети по отношению к заданному порогу ", false},
    {"BBtnCalculate", "GBWork", Kind::OkButton, "OK", false},
    {"LbResCaption", "GBWork", Kind::Label, "Результат:", true},
    {"LbRes", "GBWork", Kind::Label, "LbRes", true},
    {"LbRes1", "GBWork", Kind::Label, "LbRes", true},
    {"LbRes2", "GBWork", Kind::Label, "LbRes", true},
    {"LbTimeCaption", "GBWork", Kind::Label, "Время расчета (ч м с):", true},
    {"LbTime", "GBWork", Kind::Label, "LbTime", true},
    {"LbValue", "GBWork", Kind::Label, "Значение показателя  ", true},
    {"LbMethod", "GBWork", Kind::Label, "Метод расчёта", false},
    {"BtnStop", "GBWork", Kind::PushButton, "Прервать", true},
    {"LbProgress", "GBWork", Kind::Label, "Идёт расчёт…", true},
    {"LbNodesQual", "TabSheet1", Kind::Label, "Количестов узлов", false},
    {"EdtNodesQual", "TabSheet1", Kind::Edit, "20", false},
    {"LbEdgesQual", "TabSheet1", Kind::Label, "Количество рёбер", false},
    {"EdtEdgesQual", "TabSheet1", Kind::Edit, "30", false},
    {"BtnGenerate", "TabSheet1", Kind::PushButton, "Сгенерировать", false},
    {"LbFilePath", "TabSheet2", Kind::Label, "Путь к файлу", false},
    {"EdtFileName", "TabSheet2", Kind::Edit, "C:\\graph.txt", false},
    {"LbLoad", "TabSheet2", Kind::Label, "Загрузить граф из файла", false},
    {"BBtnLoad", "TabSheet2", Kind::OkButton, "OK", false},
    {"LbSave", "TabSheet2", Kind::Label, "Сохранить граф в файл", false},
    {"BBtnSave", "TabSheet2", Kind::OkButton, "OK", false},
};

// QIcon has no comparison of its own, so icons are compared as 16 x 16 images, pixel by pixel. An
// icon without a picture gives a null image.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// Ink in the picture's cell (col, row) of a 4 x 4 split.
bool Inked(const QImage& image, int col, int row) {
    // The width serves for both directions, so the picture has to be square. At 16 pixels a cell
    // is 4 wide: cell (1, 3) covers x 4 to 7 and y 12 to 15.
    const int cell = image.width() / 4;
    // One pixel with alpha above 64 of 255 is enough to count as ink; fainter ones, such as the
    // soft edge of a stroke, do not count.
    for (int y = row * cell; y < (row + 1) * cell; ++y)
        for (int x = col * cell; x < (col + 1) * cell; ++x)
            if (qAlpha(image.pixel(x, y)) > 64) return true;
    return false;
}

using StartState = WindowTest;

TEST_F(StartState, TheOneWindow) {
    EXPECT_EQ(form->objectName(), QStringLiteral("MainForm"));
    // The name comes from the meta object, so it also fails if the class loses its Q_OBJECT macro:
    // the base class would then answer with its own name.
    EXPECT_STREQ(form->metaObject()->className(), "TMainForm");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Reliability"));
    EXPECT_EQ(form->size(), QSize(1438, 955));
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(QApplication::topLevelWidgets().count(form.get()), 1);
}

TEST_F(StartState, EveryControlWithItsKindTextAndVisibility) {
    const QImage okPicture = IconImage(Find<QPushButton>("BBtnCheck")->icon());
    // Two null images compare equal. Without this stop, a window whose OK buttons had all lost
    // their picture would still pass the comparison in the loop.
    ASSERT_FALSE(okPicture.isNull());
    for (const ControlRow& row : StartControls) {
        SCOPED_TRACE(row.name);
        QWidget* w = Find(row.name);
        // A failed ASSERT leaves the whole test, so the rows after a missing control are not
        // checked. That is the price of not going on with a null pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(w->isHidden(), row.hidden);
        const QString text = U(row.text);
        // The casts are asserted before the text is read. They accept derived classes too, so a
        // control may be a specialised label or button.
        switch (row.kind) {
        case Kind::Label:
            ASSERT_NE(qobject_cast<QLabel*>(w), nullptr);
            EXPECT_EQ(Caption(row.name), text);
            break;
        case Kind::Edit:
            ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr);
            EXPECT_EQ(Text(row.name), text);
            break;
        case Kind::OkButton: {
            auto* b = qobject_cast<QPushButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), text);
            EXPECT_EQ(IconImage(b->icon()), okPicture);
            break;
        }
        case Kind::PushButton: {
            auto* b = qobject_cast<QPushButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), text);
            EXPECT_TRUE(b->icon().isNull());
            break;
        }
        case Kind::Radio:
            ASSERT_NE(qobject_cast<QRadioButton*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QRadioButton*>(w)->text(), text);
            break;
        }
    }
    EXPECT_FALSE(Find<QRadioButton>("RBmeasure1")->isChecked());
    // The second measure is the one chosen at start, so a test that calculates without touching
    // the radio buttons gets this one, as the first calculation in InEveryFormAndWithEveryResult
    // does.
    EXPECT_TRUE(Find<QRadioButton>("RBmeasure2")->isChecked());
    auto* methods = Find<QComboBox>("CBMethod");
    EXPECT_EQ(methods->parentWidget()->objectName(), QStringLiteral("GBWork"));
    // The order of the entries matters beyond their looks: FilesByDialogTest picks the exact
    // method by setting index 1, so inserting an entry before it would change what that test
    // calculates.
    ASSERT_EQ(methods->count(), 4);
    EXPECT_EQ(methods->currentIndex(), 0);
    EXPECT_EQ(methods->itemText(0), U("Ветвление с границами (по умолчанию)"));
    EXPECT_EQ(methods->itemText(1), U("Точно, методом фронта"));
    EXPECT_EQ(methods->itemText(2), U("Автоматически"));
    EXPECT_EQ(methods->itemText(3), U("Оценка (статистическая)"));
    EXPECT_EQ(Find<QGroupBox>("GBStruct")->title(), U("Информация о сети"));
    EXPECT_EQ(Find<QGroupBox>("GBWork")->title(), QString());
}

// The OK buttons' picture is a check mark: ink from the lower middle up to
// the top right, none at the top left or the bottom right.
TEST_F(StartState, OkButtonsShowACheckMark) {
    const QImage tick = IconImage(Find<QPushButton>("BBtnCheck")->icon()).convertToFormat(QImage::Format_ARGB32);
    // The cells named below are 4 pixels wide only at this size. In pixels, the bottom of the tick
    // is looked for at x 4 to 7, y 12 to 15, and the top right at x 12 to 15, y 0 to 3.
    ASSERT_EQ(tick.width(), 16);
    EXPECT_TRUE(Inked(tick, 0, 2));   // the short stroke, left
    EXPECT_TRUE(Inked(tick, 1, 3));   // the bottom of the tick
    EXPECT_TRUE(Inked(tick, 3, 0));   // the long stroke, top right
    EXPECT_FALSE(Inked(tick, 0, 0));  // empty top left
    EXPECT_FALSE(Inked(tick, 3, 3));  // empty bottom right
}

// On a screen smaller than the window every control can be scrolled to, and
// each keeps its place; at full size nothing scrolls.
TEST_F(StartState, ScrollAreaOnASmallScreen) {
    auto* scroll = form->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Both bars must be absent first, otherwise the vertical bar found after shrinking would prove
    // nothing.
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The controls' places and looks; the scroll area's own parts do move.
    const auto controls = [&] {
        QStringList rows = Snapshot(*form);
        // The blank after ScrollArea and Client ends the name, so a control whose name merely
        // begins with one of these words stays in the comparison. The qt_ prefix has no blank
        // because it stands for a family of names that Qt gives its inner widgets.
        rows.removeIf([](const QString& row) {
            return row.startsWith(QStringLiteral("qt_")) || row.startsWith(QStringLiteral("ScrollArea ")) ||
                   row.startsWith(QStringLiteral("Client "));
        });
        return rows;
    };
    const QStringList before = controls();
    form->resize(1000, 600);
    // The new layout and the scroll bars may depend on events still waiting in the queue; they are
    // delivered here before anything is measured.
    QApplication::processEvents();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    for (const char* name : {"BBtnCalculate", "EdtTmDistrict", "CBMethod", "BBtnCheck", "PageControl1"}) {
        SCOPED_TRACE(name);
        QWidget* w = Find(name);
        // The scroll position carries over from one control to the next, so each is reached from
        // wherever the previous one left the view, not from the top.
        scroll->ensureWidgetVisible(w);
        QApplication::processEvents();
        // Mapped into the viewport's coordinates, where the visible part starts at (0, 0).
        // Touching that part is enough; the control need not fit in whole.
        const QRect inViewport(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(inViewport));
        // The rectangle alone would also be satisfied by a control that is hidden or covered; a
        // visible region that is not empty rules that out.
        EXPECT_FALSE(w->visibleRegion().isEmpty());
    }
    // The result rows at the very bottom too.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QRect work(Find("GBWork")->mapTo(scroll->viewport(), QPoint(0, 0)), Find("GBWork")->size());
    // QRect::bottom() is top + height - 1, so a box that ends exactly at the edge of a viewport
    // 600 high gives 599 and passes.
    EXPECT_LE(work.bottom(), scroll->viewport()->height());
    // Scrolling moves the widget that holds the controls and not the controls within it, so their
    // rows must still equal those taken at full size.
    EXPECT_EQ(controls(), before);
}

// A larger window gives its room to the pages, whose tabs then show whole,
// and moves the work area down below them; back at the start size every
// control is where it was.
TEST_F(StartState, AnEnlargedWindowGivesThePagesRoom) {
    auto* pages = Find<QTabWidget>("PageControl1");
    const auto controls = [&] {
        QStringList rows = Snapshot(*form);
        // Unlike the filter in ScrollAreaOnASmallScreen, this one also drops the window's own row,
        // so only what lies inside the window is compared.
        rows.removeIf([](const QString& row) {
            return row.startsWith(QStringLiteral("qt_")) || row.startsWith(QStringLiteral("ScrollArea ")) ||
                   row.startsWith(QStringLiteral("Client ")) || row.startsWith(QStringLiteral("MainForm "));
        });
        return rows;
    };
    const QRect pagesAtStart = pages->geometry(), workAtStart = Find("GBWork")->geometry();
    const QStringList before = controls();
    form->resize(1900, 1200);
    QApplication::processEvents();
    // The room is measured after the resize, not taken from the 1900 x 1200 asked for, so whatever
    // the window keeps for itself around the viewport does not upset the sums below.
    const QSize room = Find<QScrollArea>("ScrollArea")->viewport()->size();
    const int dx = room.width() - 1438, dy = room.height() - 955;
    // If the viewport got the full size, dx is 1900 - 1438 = 462 and dy is 1200 - 955 = 245. Were
    // the window kept small, both would be near 0 and the geometry checks below would pass without
    // showing any growth.
    ASSERT_GT(dx, 400);
    ASSERT_GT(dy, 200);
    // The top left corner stays; the right and bottom edges move out by the whole gain.
    EXPECT_EQ(pages->geometry(), pagesAtStart.adjusted(0, 0, dx, dy));
    // The work area first moves down by dy as a whole, then only its right edge moves by dx: it
    // gets wider but keeps its height.
    EXPECT_EQ(Find("GBWork")->geometry(), workAtStart.translated(0, dy).adjusted(0, 0, dx, 0));
    EXPECT_LE(pages->tabBar()->sizeHint().width(), pages->width());
    form->resize(1438, 955);
    QApplication::processEvents();
    // A layout that added each resize to the places left by the last one would drift here; places
    // worked out from the start size come back exactly.
    EXPECT_EQ(controls(), before);
}

TEST_F(StartState, PagesWithTheirCaptions) {
    auto* pages = Find<QTabWidget>("PageControl1");
    // The two pages of generation and files come first; pages that show the network follow.
    ASSERT_GE(pages->count(), 2);
    // The order is relied on by ShowPage, which takes an index: 0 for generation, 1 for files.
    EXPECT_EQ(pages->widget(0)->objectName(), QStringLiteral("TabSheet1"));
    EXPECT_EQ(pages->widget(1)->objectName(), QStringLiteral("TabSheet2"));
    // The blanks around the captions are part of the expected text.
    EXPECT_EQ(pages->tabText(0), U("      Генерация графа       "));
    EXPECT_EQ(pages->tabText(1), U(" Загрузка графа из файла"));
    EXPECT_EQ(pages->currentIndex(), 0);
    // isVisible() also asks whether the ancestors are shown, so unlike isHidden() it tells the
    // page in front from the one in the back.
    EXPECT_TRUE(Find("BtnGenerate")->isVisible());
    EXPECT_FALSE(Find("BBtnLoad")->isVisible());
    ShowPage(1);
    EXPECT_TRUE(Find("BBtnLoad")->isVisible());
    EXPECT_FALSE(Find("BtnGenerate")->isVisible());
}

// Network panel at the top left, pages at the top right, work area below both.
TEST_F(StartState, ThreeRegions) {
    // geometry() counts from the parent's corner. Comparing it with the form's rectangle works
    // because at the start size nothing is scrolled.
    const QRect panel = Find("GBStruct")->geometry();
    const QRect pages = Find("PageControl1")->geometry();
    const QRect work = Find("GBWork")->geometry();
    EXPECT_TRUE(form->rect().contains(panel));
    EXPECT_TRUE(form->rect().contains(pages));
    EXPECT_TRUE(form->rect().contains(work));
    EXPECT_LT(panel.left(), pages.left());
    EXPECT_LE(panel.right(), pages.left());
    // Side by side means that the vertical spans overlap: each region begins above the other's
    // end. Tops or heights need not be equal.
    EXPECT_TRUE(panel.top() < pages.bottom() && pages.top() < panel.bottom());
    EXPECT_GT(work.top(), panel.bottom());
    EXPECT_GT(work.top(), pages.bottom());
}

// Each OK button sits to the right of the label that says what it does, on its line.
TEST_F(StartState, OkButtonsBesideTheirLabels) {
    const std::pair<const char*, const char*> pairs[] = {
        {"BBtnConvert", "LabReFormat"}, {"BBtnEnterLinksRel", "LbRelEnter"}, {"BBtnCheck", "LbCheck"},
        {"BBtnCalculate", "LbCalculate"}, {"BBtnLoad", "LbLoad"}, {"BBtnSave", "LbSave"},
    };
    for (const auto& [button, label] : pairs) {
        SCOPED_TRACE(button);
        const QRect b = Find(button)->geometry();
        const QRect l = Find(label)->geometry();
        // Positions are relative to the parent, so the two rectangles can be compared only when
        // button and label share one.
        EXPECT_EQ(Find(button)->parentWidget(), Find(label)->parentWidget());
        EXPECT_GT(b.left(), l.right());
        // The button may begin up to 8 pixels below the label's end, and must not end above its
        // top. For a label on rows 100 to 115, a button top of 123 still passes and 124 does not.
        EXPECT_TRUE(b.top() <= l.bottom() + 8 && l.top() <= b.bottom()) << "not on the label's line";
    }
}

// The panel-form table: captions and left edges (and widths) of each form.
struct PanelState {
    const char* heading;
    int headingLeft;
    const char* name1;
    const char* name2;
    int editLeft;
    int editWidth;
    const char* prompt;
    int promptLeft;
};
// The state at start and after Convert. In both forms the edits end at the same place, 120 + 457 =
// 70 + 507 = 577: the edge-list form, which has no names beside them, gives that room to the
// edits. The prompt names the form that Convert would switch to, not the one on view.
const PanelState ConvertedKAOFO{"Структура сети в виде графа: полный файл преемников", 60, "KAO", "FO", 120, 457,
                                "списком рёбер", 192};
const PanelState ConvertedEdgeList{"Структура сети в виде графа: список рёбер", 120, "", "", 70, 507,
                                   "полным файлом преемников", 120};
// After Load, or Generate from the edge-list form. Only the heading and its left edge differ from
// the Converted states; names, edits and prompt are the same.
const PanelState LoadedKAOFO{"Представление графа: полный файл преемников", 88, "KAO", "FO", 120, 457,
                             "списком рёбер", 192};
const PanelState LoadedEdgeList{"Представление графа: список рёбер", 145, "", "", 70, 507,
                                "полным файлом преемников", 120};

// Remembers the heights of four panel controls at start, so that ExpectPanel can check after each
// action that a form has shifted them sideways only. Files for Load go into a temporary folder
// that disappears with the fixture.
class PanelForms : public WindowTest {
protected:
    void SetUp() override {
        // The base class comes first: the controls looked up below belong to the window that it
        // sets up.
        WindowTest::SetUp();
        for (const char* name : {"LabFormatCaption", "EdtGraphFormat1", "EdtGraphFormat2", "LabReFormatCaption"})
            rows.push_back(Find(name)->y());
        ASSERT_TRUE(dir.isValid());
    }

    void ExpectPanel(const PanelState& s) {
        EXPECT_EQ(Caption("LabFormatCaption"), U(s.heading));
        EXPECT_EQ(Find("LabFormatCaption")->x(), s.headingLeft);
        EXPECT_EQ(Caption("LabGraphFormat1"), U(s.name1));
        EXPECT_EQ(Caption("LabGraphFormat2"), U(s.name2));
        for (const char* edit : {"EdtGraphFormat1", "EdtGraphFormat2"}) {
            SCOPED_TRACE(edit);
            EXPECT_EQ(Find(edit)->x(), s.editLeft);
            EXPECT_EQ(Find(edit)->width(), s.editWidth);
        }
        EXPECT_EQ(Caption("LabReFormatCaption"), U(s.prompt));
        EXPECT_EQ(Find("LabReFormatCaption")->x(), s.promptLeft);
        // Forms move controls sideways only.
        int i = 0;
        // Heights are matched by position, so this list must keep the same names in the same order
        // as the one in SetUp.
        for (const char* name : {"LabFormatCaption", "EdtGraphFormat1", "EdtGraphFormat2", "LabReFormatCaption"})
            EXPECT_EQ(Find(name)->y(), rows[i++]) << name;
    }

    QString WriteFile(const char* name, const char* content) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        // EXPECT and not ASSERT, because the latter can only be used in a function that returns
        // void. The file is closed when f goes out of scope, so the content is on disk before the
        // caller gets to load it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    std::vector<int> rows;
    QTemporaryDir dir;
};

TEST_F(PanelForms, ConvertSwitchesBetweenTheStructureHeadings) {
    ExpectPanel(ConvertedKAOFO);
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    ExpectPanel(ConvertedEdgeList);
    // Converting twice must restore the captions as well as the places, since ConvertedKAOFO is
    // also the state at start.
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    ExpectPanel(ConvertedKAOFO);
}

TEST_F(PanelForms, LoadAndGenerateSetTheRepresentationHeadings) {
    ShowPage(1);
    Type("EdtFileName", WriteFile("edges.txt", "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));
    EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    ExpectPanel(LoadedEdgeList);
    // The same network as edges.txt with the same two first lines, in the other form. Entries 0 to
    // 1 of FO are the neighbours of node 1 (4 and 5), entry 2 that of node 2 (4), and so on; the 5
    // edges make 10 entries because each is listed from both ends.
    Type("EdtFileName", WriteFile("kaofo.txt", "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n"));
    EXPECT_TRUE(Click("BBtnLoad").isEmpty());
    ExpectPanel(LoadedKAOFO);

    // Convert goes back to the structure headings; Generate from the edge-list
    // form switches with the representation heading, from the KAO/FO form keeps it.
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    ExpectPanel(ConvertedEdgeList);
    ShowPage(0);
    EXPECT_TRUE(Click("BtnGenerate").isEmpty());
    ExpectPanel(LoadedKAOFO);
    // Two conversions end in the same KAO/FO form but with the structure heading instead of the
    // loaded one. Only then does it show whether Generate leaves the heading alone.
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    EXPECT_TRUE(Click("BBtnConvert").isEmpty());
    ExpectPanel(ConvertedKAOFO);
    EXPECT_TRUE(Click("BtnGenerate").isEmpty());
    ExpectPanel(ConvertedKAOFO);
}

// No two controls on view cover each other, none sticks out of its group and
// no caption is cut off, in any state the actions can bring about.
class NoOverlaps : public PanelForms {
protected:
    // Checks the containers as they stand, changing nothing, so it can be called after any action.
    // The state's name appears in each failure message.
    void ExpectTidy(const char* state) {
        SCOPED_TRACE(state);
        for (const char* container : {"GBStruct", "GBWork", "TabSheet1", "TabSheet2"}) {
            QWidget* c = Find(container);
            if (!c->isVisible()) continue;  // a page in the back is laid out when shown
            std::vector<QWidget*> shown;
            // Direct children only: their geometry is in this container's coordinates, while that
            // of deeper widgets is not and could not be compared.
            for (QWidget* w : c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isHidden() || w->objectName().isEmpty()) continue;
                if (auto* l = qobject_cast<QLabel*>(w)) {
                    // A label without text shows nothing, so it may lie under another control. The
                    // two name labels are such in the edge-list form, where the edits start at 70
                    // instead of 120.
                    if (l->text().isEmpty()) continue;
                    EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString() << " is cut off";
                }
                EXPECT_TRUE(c->rect().contains(w->geometry())) << w->objectName().toStdString() << " sticks out";
                shown.push_back(w);
            }
            // Each pair is tested once. Controls that merely touch do not count as covering: one
            // that ends at x = 99 and one that starts at x = 100 have no pixel in common.
            for (std::size_t i = 0; i < shown.size(); ++i)
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                        << shown[i]->objectName().toStdString() << " covers " << shown[j]->objectName().toStdString();
        }
    }
};

// The steps build on one another: the per-edge list is opened once and the edge-list form stays
// for both calculations, so reordering them changes which combinations are checked.
TEST_F(NoOverlaps, InEveryFormAndWithEveryResult) {
    ExpectTidy("start");
    Click("BBtnEnterLinksRel");
    ExpectTidy("per-edge list on view");
    Click("BBtnConvert");
    ExpectTidy("edge-list form");
    Click("BBtnCalculate");
    ExpectTidy("verdict on view");
    QTest::mouseClick(Find<QRadioButton>("RBmeasure1"), Qt::LeftButton);
    // A limit of zero seconds is meant to leave the calculation with bounds instead of a verdict;
    // an empty field would mean no limit.
    Type("EdtTmDistrict", "0");
    Click("BBtnCalculate");
    // Without the bounds on view, the next check would only repeat an earlier layout under another
    // name.
    ASSERT_TRUE(Shown("LbRes1"));
    ExpectTidy("bounds on view");
    // From here on the files page is in front, so ExpectTidy checks TabSheet2 and passes over
    // TabSheet1, which the steps before have covered.
    ShowPage(1);
    Type("EdtFileName", WriteFile("edges.txt", "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n"));
    Click("BBtnLoad");
    ExpectTidy("loaded edge list");
    Type("EdtFileName", WriteFile("kaofo.txt", "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n"));
    Click("BBtnLoad");
    ExpectTidy("loaded KAO/FO");
}

}  // namespace
}  // namespace attainex::uitest
