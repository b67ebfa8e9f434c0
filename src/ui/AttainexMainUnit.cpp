#include "ui/AttainexMainUnit.h"

#include <algorithm>
#include <future>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "generate/GenerateKGraphUnit.h"
#include "io/FilesWork.h"
#include "io/NetworkImport.h"
#include "io/NetworkLoad.h"
#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/Version.h"
#include "model/NumberText.h"
#include "ui/BackgroundRun.h"
#include "ui/CurvePage.h"
#include "ui/ErrorMessages.h"
#include "ui/NetworkView.h"
#include "ui/WindowTexts.h"

namespace texts = attainex::ui::texts;

namespace {

// Positions of the panel's controls that the two forms move, in pixels within
// the panel. The edits keep their right edge at 577 in both forms.
constexpr int KAOFOEditLeft = 120;
constexpr int KAOFOEditWidth = 457;
constexpr int EdgeListEditLeft = 70;
// A left edge and its width have to change together: 120 + 457 and 70 + 507 both come to 577.
constexpr int EdgeListEditWidth = 507;
constexpr int ToEdgeListLeft = 192;
constexpr int ToKAOFOLeft = 120;
constexpr int HeadingKAOFOLeft = 60;
constexpr int HeadingEdgeListLeft = 120;
// The heading has four texts, one for each pair of form and heading kind, and each has a left edge
// of its own; SetPanelForm picks text and edge by the same two tests.
constexpr int LoadedHeadingKAOFOLeft = 88;
constexpr int LoadedHeadingEdgeListLeft = 145;

constexpr int EditHeight = 28;
constexpr int OkWidth = 86;
constexpr int OkHeight = 32;

constexpr int WindowWidth = 1438;
constexpr int WindowHeight = 955;
// How long the default method runs before the window says that the exact
// sweep would answer sooner.
constexpr int MethodHintDelay = 2000;
// The places of the pages and of the work area at the start size.
constexpr QRect PagesPlace(728, 18, 698, 434);
constexpr QRect WorkPlace(12, 464, 1414, 479);

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// The result is UTF-8, which SetEditText turns back, so a text can go from an edit through the
// core and back without loss.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QString Number(double value) { return QString::fromStdString(attainex::FormatGeneral(value)); }

// A text put into an edit by an action: whole, and shown from its start.
void SetEditText(QLineEdit* edit, const std::string& text) {
    // setText emits textChanged but neither textEdited nor editingFinished. The names in labels_
    // therefore survive this call and no drawing follows: a caller that puts in another network
    // has to see to both.
    edit->setText(QString::fromStdString(text));
    edit->setCursorPosition(0);
}

// Labels size themselves to their caption, so that a caption change never
// clips the text and a move by its left edge keeps the rest of the row.
void SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

// The parent must be given here and already carry its final font: the label takes the font over
// from it, and SetCaption measures the caption in that font.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    SetCaption(label, caption);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The default limit of 32767 characters would cut a network of 65535 arcs
    // (and its per-edge list) without a word.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setGeometry(left, top, width, EditHeight);
    return edit;
}

// The standard OK button: the caption "OK" with the check-mark picture.
QPushButton* MakeOkButton(QWidget* parent, const char* name, int left, int top) {
    auto* button = new QPushButton(attainex::ui::CheckMarkIcon(), T(texts::OkCaption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, OkWidth, OkHeight);
    return button;
}

// Result texts can be selected and copied.
void MakeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A scale of 1.0 changes the weight alone; 1.2 turns the window's 11 points into 13.2. The font
// has to be set in points, since pointSizeF is -1 for one set in pixels. The label is measured
// again because the caption may now need more room.
void Emphasise(QLabel* label, double scale, bool bold) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->adjustSize();
}

}  // namespace

namespace attainex::ui {

// A run so short that its clock text equals the zero clock would seem to have taken no time, so it
// is given in milliseconds under a caption for that unit. Caption and value are returned together
// so that the unit shown fits the number.
ElapsedTexts ElapsedTimeTexts(std::int64_t milliseconds) {
    const std::string clock = FormatClock(milliseconds);
    if (clock == texts::ZeroClock) return {T(texts::TimeCaptionMs), QString::number(milliseconds)};
    return {T(texts::TimeCaptionClock), QString::fromStdString(clock)};
}

QString NetworkFileFilters() {
    QStringList filters;
    for (const char* filter : {texts::FilterReadable, texts::FilterNetwork, texts::FilterGraphML, texts::FilterGML,
                               texts::FilterEdges, texts::FilterAll})
        filters << T(filter);
    return filters.join(QStringLiteral(";;"));
}

}  // namespace attainex::ui

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(T(texts::WindowCaption));
    QFont windowFont = font();
    windowFont.setPointSize(11);
    setFont(windowFont);
    resize(WindowWidth, WindowHeight);

    // The controls keep their places on a client of the window's full size; on
    // a smaller screen the scroll area keeps every one of them reachable.
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("ScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("Client"));
    client_->setFixedSize(WindowWidth, WindowHeight);
    scroll->setWidget(client_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    CreatePanel();
    CreatePages();
    CreateWorkArea();
    const QByteArray geometry =
        QSettings(QStringLiteral("Attainex"), QStringLiteral("attainex")).value(QStringLiteral("windowGeometry")).toByteArray();
    if (!parentWidget() && !geometry.isEmpty()) restoreGeometry(geometry);

    run_ = new attainex::ui::BackgroundRun(this);
    connect(run_, &attainex::ui::BackgroundRun::Progress, this, &TMainForm::ShowProgress);
    connect(run_, &attainex::ui::BackgroundRun::Finished, this, &TMainForm::FinishRun);

    connect(BBtnConvert, &QPushButton::clicked, this, &TMainForm::BBtnConvertClick);
    connect(BBtnEnterLinksRel, &QPushButton::clicked, this, &TMainForm::BBtnEnterLinksRelClick);
    connect(BtnNodesRel, &QToolButton::clicked, this, &TMainForm::BtnNodesRelClick);
    connect(BtnGenerate, &QPushButton::clicked, this, &TMainForm::BtnGenerateClick);
    connect(BBtnLoad, &QPushButton::clicked, this, &TMainForm::BBtnLoadClick);
    connect(BBtnSave, &QPushButton::clicked, this, &TMainForm::BBtnSaveClick);
    connect(BtnBrowse, &QPushButton::clicked, this, &TMainForm::BtnBrowseClick);
    connect(BtnSaveAs, &QPushButton::clicked, this, &TMainForm::BtnSaveAsClick);
    connect(TabCurve, &attainex::ui::CurvePage::CurveRequested, this, &TMainForm::BtnCurveClick);
    connect(TabCurve, &attainex::ui::CurvePage::CurveFinished, this, &TMainForm::CalculationFinished);
    // Names and reliabilities of loaded nodes belong to the loaded network only.
    for (QLineEdit* edit : {EdtGraphFormat1, EdtGraphFormat2})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            labels_.clear();
            nodeRel_.clear();
        });
    connect(BBtnCheck, &QPushButton::clicked, this, &TMainForm::BBtnCheckClick);
    connect(BBtnCalculate, &QPushButton::clicked, this, &TMainForm::BBtnCalculateClick);
    connect(BtnStop, &QPushButton::clicked, this, &TMainForm::BtnStopClick);
    // Return in the threshold or the time limit presses Calculate (a disabled
    // button ignores it during a run).
    for (QLineEdit* edit : {EdtPorog, EdtTmDistrict, EdtTerminals})
        connect(edit, &QLineEdit::returnPressed, BBtnCalculate, &QPushButton::click);

    // A network edited by hand is drawn once the edit is done with.
    for (QLineEdit* edit : {EdtGraphFormat1, EdtGraphFormat2, EdtLinkRel, EdtLinksRel})
        connect(edit, &QLineEdit::editingFinished, this, &TMainForm::DrawPanelNetwork);
    connect(TabSheet3, &attainex::ui::NetworkView::WeakLinksRequested, this, &TMainForm::BtnWeakLinksClick);
    connect(TabSheet3, &attainex::ui::NetworkView::NodeClicked, this, &TMainForm::ToggleTerminal);
    connect(TabSheet3, &attainex::ui::NetworkView::WeakLinksFinished, this, &TMainForm::CalculationFinished);
    connect(EdtTerminals, &QLineEdit::textChanged, this, [this] { TabSheet3->SetTerminals(TypedTerminals()); });
    DrawPanelNetwork();
}

// The work of a run writes to answer_ through this window, so the run is given up here, while the
// members still exist; the base class deletes the child objects only after they are gone.
TMainForm::~TMainForm() { AbandonRun(); }

// True for a run of any of the three kinds: the main calculation, a curve or the weak links.
// calculating_ alone stands for the main calculation, and the slots that guard its question test
// just that.
bool TMainForm::Calculating() const { return calculating_ || TabCurve->Running() || TabSheet3->Computing(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    AbandonRun();
    // The window opens next time where and as large as it was left.
    if (!parentWidget())
        QSettings(QStringLiteral("Attainex"), QStringLiteral("attainex")).setValue(QStringLiteral("windowGeometry"), saveGeometry());
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    GrowIntoRoom();
}

void TMainForm::GrowIntoRoom() {
    // At the start size and below, every control keeps its place (the scroll
    // area reaches them on a small screen); the room a larger window has goes
    // to the pages, and the work area moves down below them.
    const QSize room = scroll_->viewport()->size();
    const int dx = std::max(0, room.width() - WindowWidth), dy = std::max(0, room.height() - WindowHeight);
    client_->setFixedSize(WindowWidth + dx, WindowHeight + dy);
    PageControl1->setGeometry(PagesPlace.adjusted(0, 0, dx, dy));
    GBWork->setGeometry(WorkPlace.translated(0, dy).adjusted(0, 0, dx, 0));
}

void TMainForm::CreatePanel() {
    GBStruct = new QGroupBox(T(texts::GBStruct), client_);
    GBStruct->setObjectName(QStringLiteral("GBStruct"));
    GBStruct->setGeometry(12, 12, 700, 440);
    QWidget* p = GBStruct;

    LabFormatCaption = MakeLabel(p, "LabFormatCaption", T(texts::HeadingKAOFO), HeadingKAOFOLeft, 40);
    Emphasise(LabFormatCaption, 1.0, true);
    LabGraphFormat1 = MakeLabel(p, "LabGraphFormat1", T(texts::LabGraphFormat1), 40, 94);
    EdtGraphFormat1 = MakeEdit(p, "EdtGraphFormat1", T(texts::DefaultKAO), KAOFOEditLeft, 90, KAOFOEditWidth);
    LabGraphFormat2 = MakeLabel(p, "LabGraphFormat2", T(texts::LabGraphFormat2), 40, 144);
    EdtGraphFormat2 = MakeEdit(p, "EdtGraphFormat2", T(texts::DefaultFO), KAOFOEditLeft, 140, KAOFOEditWidth);

    LabReFormat = MakeLabel(p, "LabReFormat", T(texts::LabReFormat), KAOFOEditLeft, 196);
    LabReFormatCaption = MakeLabel(p, "LabReFormatCaption", T(texts::ToEdgeList), ToEdgeListLeft, 220);
    BBtnConvert = MakeOkButton(p, "BBtnConvert", 597, 202);

    LbRelCaption = MakeLabel(p, "LbRelCaption", T(texts::LbRelCaption), 40, 278);
    EdtLinkRel = MakeEdit(p, "EdtLinkRel", T(texts::DefaultLinkRel), 240, 274, 100);
    LbNodeRelCaption = MakeLabel(p, "LbNodeRelCaption", T(texts::LbNodeRelCaption), 380, 278);
    EdtNodeRel = MakeEdit(p, "EdtNodeRel", T(texts::DefaultNodeRel), 580, 274, 74);
    for (QWidget* node : std::initializer_list<QWidget*>{LbNodeRelCaption, EdtNodeRel}) node->setToolTip(T(texts::NodeRelTip));
    BtnNodesRel = new QToolButton(p);
    BtnNodesRel->setObjectName(QStringLiteral("BtnNodesRel"));
    BtnNodesRel->setText(QStringLiteral("…"));
    BtnNodesRel->setToolTip(T(texts::NodesRelEnter));
    BtnNodesRel->setGeometry(658, 274, 24, EditHeight);
    LbRelEnter = MakeLabel(p, "LbRelEnter", T(texts::LbRelEnter), 40, 330);
    BBtnEnterLinksRel = MakeOkButton(p, "BBtnEnterLinksRel", 597, 322);
    EdtLinksRel = MakeEdit(p, "EdtLinksRel", QString(), EdgeListEditLeft, 368, EdgeListEditWidth);
    EdtLinksRel->hide();
    LbHint = MakeLabel(p, "LbHint", T(texts::LbHint), EdgeListEditLeft, 402);
    LbHint->hide();
    Label5 = MakeLabel(p, "Label5", QString(), 40, 410);
}

void TMainForm::CreatePages() {
    PageControl1 = new QTabWidget(client_);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(PagesPlace);

    // Pages get their parent before their labels are sized, so that they size
    // themselves in the window's font.
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    LbNodesQual = MakeLabel(TabSheet1, "LbNodesQual", T(texts::LbNodesQual), 30, 44);
    EdtNodesQual = MakeEdit(TabSheet1, "EdtNodesQual", T(texts::DefaultNodesQual), 260, 40, 100);
    LbEdgesQual = MakeLabel(TabSheet1, "LbEdgesQual", T(texts::LbEdgesQual), 30, 94);
    EdtEdgesQual = MakeEdit(TabSheet1, "EdtEdgesQual", T(texts::DefaultEdgesQual), 260, 90, 100);
    BtnGenerate = new QPushButton(T(texts::BtnGenerate), TabSheet1);
    BtnGenerate->setObjectName(QStringLiteral("BtnGenerate"));
    BtnGenerate->setGeometry(30, 146, 200, 34);
    PageControl1->addTab(TabSheet1, T(texts::TabSheet1));

    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    LbFilePath = MakeLabel(TabSheet2, "LbFilePath", T(texts::LbFilePath), 30, 44);
    EdtFileName = MakeEdit(TabSheet2, "EdtFileName", T(texts::DefaultFileName), 180, 40, 300);
    BtnBrowse = new QPushButton(T(texts::BtnBrowse), TabSheet2);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    BtnBrowse->setGeometry(486, 38, 90, OkHeight);
    BtnRecent = new QToolButton(TabSheet2);
    BtnRecent->setObjectName(QStringLiteral("BtnRecent"));
    BtnRecent->setText(T(texts::BtnRecent));
    BtnRecent->setToolTip(T(texts::RecentTip));
    BtnRecent->setPopupMode(QToolButton::InstantPopup);
    BtnRecent->setGeometry(582, 38, 100, OkHeight);
    MenuRecent = new QMenu(BtnRecent);
    MenuRecent->setObjectName(QStringLiteral("MenuRecent"));
    BtnRecent->setMenu(MenuRecent);
    LbLoad = MakeLabel(TabSheet2, "LbLoad", T(texts::LbLoad), 30, 100);
    BBtnLoad = MakeOkButton(TabSheet2, "BBtnLoad", 330, 94);
    LbSave = MakeLabel(TabSheet2, "LbSave", T(texts::LbSave), 30, 150);
    BBtnSave = MakeOkButton(TabSheet2, "BBtnSave", 330, 144);
    BtnSaveAs = new QPushButton(T(texts::BtnSaveAs), TabSheet2);
    BtnSaveAs->setObjectName(QStringLiteral("BtnSaveAs"));
    BtnSaveAs->setGeometry(430, 144, 160, OkHeight);
    UpdateRecentMenu();
    PageControl1->addTab(TabSheet2, T(texts::TabSheet2));

    TabCurve = new attainex::ui::CurvePage(PageControl1);
    PageControl1->addTab(TabCurve, T(texts::TabCurve));

    TabSheet3 = new attainex::ui::NetworkView(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, T(texts::TabSheet3));

    PageControl1->setCurrentIndex(0);
}

void TMainForm::CreateWorkArea() {
    GBWork = new QGroupBox(client_);
    GBWork->setObjectName(QStringLiteral("GBWork"));
    GBWork->setGeometry(WorkPlace);
    QWidget* w = GBWork;

    LbCheck = MakeLabel(w, "LbCheck", T(texts::LbCheck), 30, 34);
    BBtnCheck = MakeOkButton(w, "BBtnCheck", 620, 28);

    LbMeasures = MakeLabel(w, "LbMeasures", T(texts::LbMeasures), 30, 96);
    Emphasise(LbMeasures, 1.0, true);
    RBmeasure1 = new QRadioButton(T(texts::RBmeasure1), w);
    RBmeasure1->setObjectName(QStringLiteral("RBmeasure1"));
    RBmeasure1->move(30, 126);
    RBmeasure1->adjustSize();
    RBmeasure2 = new QRadioButton(T(texts::RBmeasure2), w);
    RBmeasure2->setObjectName(QStringLiteral("RBmeasure2"));
    RBmeasure2->move(30, 158);
    RBmeasure2->adjustSize();
    RBmeasure2->setChecked(true);
    // The second line of RBmeasure2's caption, lined up with its first line.
    const int captionIndent = RBmeasure2->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, RBmeasure2) +
                              RBmeasure2->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, RBmeasure2);
    LbRB2measure = MakeLabel(w, "LbRB2measure", T(texts::LbRB2measure), 30 + captionIndent,
                             158 + RBmeasure2->height());

    // The third measure, below the two others; its nodes are typed beside it
    // or clicked in the drawing.
    RBmeasure3 = new QRadioButton(T(texts::RBmeasure3), w);
    RBmeasure3->setObjectName(QStringLiteral("RBmeasure3"));
    RBmeasure3->move(30, LbRB2measure->y() + LbRB2measure->height() + 10);
    RBmeasure3->adjustSize();
    const int terminalsLeft = std::max(420, RBmeasure3->x() + RBmeasure3->width() + 16);
    EdtTerminals = MakeEdit(w, "EdtTerminals", QString(), terminalsLeft, RBmeasure3->y() - 2, 880 - terminalsLeft);
    EdtTerminals->setPlaceholderText(T(texts::LbTerminals));
    EdtTerminals->setToolTip(T(texts::LbTerminals));
    // The fourth measure, for nodes that may fail, beside the second.
    RBmeasure4 = new QRadioButton(T(texts::RBmeasure4), w);
    RBmeasure4->setObjectName(QStringLiteral("RBmeasure4"));
    RBmeasure4->move(440, 166);
    RBmeasure4->adjustSize();

    LbPorog = MakeLabel(w, "LbPorog", T(texts::LbPorog), 560, 96);
    Emphasise(LbPorog, 1.0, true);
    EdtPorog = MakeEdit(w, "EdtPorog", T(texts::DefaultPorog), 560, 126, 120);

    LabelimeDistrict = MakeLabel(w, "LabelimeDistrict", T(texts::LabelimeDistrict), 900, 96);
    Emphasise(LabelimeDistrict, 1.0, true);
    LbTimeDistrict1 = MakeLabel(w, "LbTimeDistrict1", T(texts::LbTimeDistrict1), 900, 122);
    EdtTmDistrict = MakeEdit(w, "EdtTmDistrict", QString(), 900, 150, 120);
    Label1 = MakeLabel(w, "Label1", T(texts::Label1), 900, 186);

    LbMethod = MakeLabel(w, "LbMethod", T(texts::LbMethod), 900, 226);
    Emphasise(LbMethod, 1.0, true);
    CBMethod = new QComboBox(w);
    CBMethod->setObjectName(QStringLiteral("CBMethod"));
    CBMethod->addItems(
        {T(texts::MethodFactoring), T(texts::MethodFrontier), T(texts::MethodAuto), T(texts::MethodEstimate)});
    CBMethod->setGeometry(900, 252, 400, EditHeight + 4);

    LbCalculate = MakeLabel(w, "LbCalculate", T(texts::LbCalculate), 30, 256);
    BBtnCalculate = MakeOkButton(w, "BBtnCalculate", 620, 250);
    BtnStop = new QPushButton(T(texts::BtnStop), w);
    BtnStop->setObjectName(QStringLiteral("BtnStop"));
    BtnStop->setGeometry(720, 250, 120, OkHeight);
    BtnStop->hide();
    // The version and what the program is, in the work area's empty corner.
    BtnAbout = new QPushButton(T(texts::BtnAbout), w);
    BtnAbout->setObjectName(QStringLiteral("BtnAbout"));
    BtnAbout->setGeometry(1270, 436, 130, OkHeight);
    connect(BtnAbout, &QPushButton::clicked, this,
            [this] { ShowMessage(T(texts::AboutText).arg(QString::fromUtf8(attainex::Version.data(),
                                                                          static_cast<qsizetype>(attainex::Version.size())))); });

    // The progress line stands where the result appears, and only during a run.
    LbProgress = MakeLabel(w, "LbProgress", T(texts::ProgressStart), 30, 320);
    LbProgress->hide();
    // Below it, during a slow run of the default method, a word on a faster one.
    LbMethodHint = MakeLabel(w, "LbMethodHint", QString(), 30, 360);
    LbMethodHint->setWordWrap(true);
    LbMethodHint->resize(1300, 44);
    LbMethodHint->hide();
    hintTimer_ = new QTimer(this);
    hintTimer_->setSingleShot(true);
    connect(hintTimer_, &QTimer::timeout, this, &TMainForm::ShowMethodHint);

    LbResCaption = MakeLabel(w, "LbResCaption", T(texts::LbResCaption), 30, 320);
    LbRes = MakeLabel(w, "LbRes", T(texts::LbRes), 200, 320);
    LbRes1 = MakeLabel(w, "LbRes1", T(texts::LbRes), 200, 320);
    LbRes2 = MakeLabel(w, "LbRes2", T(texts::LbRes), 200, 354);
    // The exact value, below the verdict, for the methods that compute it.
    LbValue = MakeLabel(w, "LbValue", T(texts::ExactValue), 200, 354);
    LbTimeCaption = MakeLabel(w, "LbTimeCaption", T(texts::TimeCaptionClock), 30, 404);
    LbTime = MakeLabel(w, "LbTime", T(texts::LbTime), 330, 404);
    for (QLabel* label : {LbResCaption, LbRes, LbRes1, LbRes2, LbValue, LbTimeCaption, LbTime, LbProgress}) {
        Emphasise(label, 1.2, label == LbResCaption || label == LbRes);
        MakeSelectable(label);
        label->hide();
    }
}

// An exception must not travel from a slot into Qt's event loop, so the slots wrap their work in
// this. Nothing is rolled back: what the action changed before it threw stays changed, which is
// why the actions read and convert their input before they touch the panel where they can.
template <class Action>
void TMainForm::Guarded(Action action) {
    try {
        action();
    } catch (const attainex::Error& e) {
        ShowError(attainex::ui::ErrorMessage(e));
    } catch (const std::exception& e) {
        // Not a failure the core foresaw; the window still survives it.
        ShowError(attainex::ui::UnexpectedErrorMessage(e.what()));
    }
}

void TMainForm::ShowMessage(const QString& text) { attainex::ui::ShowBox(this, QMessageBox::NoIcon, text); }

void TMainForm::ShowInformation(const QString& text) {
    attainex::ui::ShowBox(this, QMessageBox::Information, text);
}

void TMainForm::ShowError(const QString& text) { attainex::ui::ShowBox(this, QMessageBox::Critical, text); }

// The form is not stored in a member: the caption of the first edit is the record. SetPanelForm
// empties that caption for the edge-list form, so other code must not change it.
bool TMainForm::PanelInKAOFOForm() const { return LabGraphFormat1->text() == T(texts::LabGraphFormat1); }

namespace {

// A link's ends, the smaller first: the key of TMainForm::parallel_.
std::pair<std::uint16_t, std::uint16_t> LinkEnds(std::size_t u, std::size_t v) {
    return {static_cast<std::uint16_t>(std::min(u, v)), static_cast<std::uint16_t>(std::max(u, v))};
}

}  // namespace

attainex::Graph TMainForm::ReadPanelGraph() const {
    attainex::Graph g;
    // The per-edge list is read whether or not it is on view.
    if (PanelInKAOFOForm())
        attainex::ReadGraphKAOFO(g, Text(EdtGraphFormat1), Text(EdtGraphFormat2), Text(EdtLinkRel), Text(EdtLinksRel));
    else
        attainex::ReadGraphEdgeList(g, Text(EdtGraphFormat1), Text(EdtGraphFormat2), Text(EdtLinkRel),
                                    Text(EdtLinksRel));
    if (!parallel_.empty()) {
        // Merged links that took the uniform value stand for k links of it.
        const double p = attainex::ParseReal(Text(EdtLinkRel), attainex::Where{attainex::Field::EdgeReliability});
        for (std::size_t node = 1; node < g.KAO.size(); ++node)
            for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a) {
                const auto found = parallel_.find(LinkEnds(node, g.FO[a]));
                if (found != parallel_.end() && g.Rel[a] == p) g.Rel[a] = attainex::ParallelReliability(p, found->second);
            }
    }
    return g;
}

// Changes captions and positions but not the texts in the edits. The caller has to put in texts of
// the same form, or ReadPanelGraph would read them by the wrong rules.
void TMainForm::SetPanelForm(PanelForm form, Heading heading) {
    const bool kaofo = form == PanelForm::KAOFO;
    const bool structure = heading == Heading::Structure;
    const char* caption = kaofo ? (structure ? texts::HeadingKAOFO : texts::LoadedHeadingKAOFO)
                                : (structure ? texts::HeadingEdgeList : texts::LoadedHeadingEdgeList);
    const int captionLeft = kaofo ? (structure ? HeadingKAOFOLeft : LoadedHeadingKAOFOLeft)
                                  : (structure ? HeadingEdgeListLeft : LoadedHeadingEdgeListLeft);
    SetCaption(LabFormatCaption, T(caption));
    LabFormatCaption->move(captionLeft, LabFormatCaption->y());

    // This caption is what switches the form for the rest of the class: PanelInKAOFOForm compares
    // it and BtnGenerateClick tests whether it is empty.
    SetCaption(LabGraphFormat1, kaofo ? T(texts::LabGraphFormat1) : QString());
    SetCaption(LabGraphFormat2, kaofo ? T(texts::LabGraphFormat2) : QString());
    const int editLeft = kaofo ? KAOFOEditLeft : EdgeListEditLeft;
    const int editWidth = kaofo ? KAOFOEditWidth : EdgeListEditWidth;
    for (QLineEdit* edit : {EdtGraphFormat1, EdtGraphFormat2})
        edit->setGeometry(editLeft, edit->y(), editWidth, edit->height());

    // The caption names the form to convert to, the opposite of the present one, and
    // BBtnConvertClick takes its direction from it.
    SetCaption(LabReFormatCaption, T(kaofo ? texts::ToEdgeList : texts::ToKAOFO));
    LabReFormatCaption->move(kaofo ? ToEdgeListLeft : ToKAOFOLeft, LabReFormatCaption->y());
}

// There are three outcomes: a text that cannot be read ends in Guarded's error box, while one that
// can be read is reported as correct or incorrect.
void TMainForm::BBtnCheckClick() {
    Guarded([&] {
        const attainex::Graph g = ReadPanelGraph();
        ShowMessage(T(attainex::CheckGraph(g) ? texts::NetworkCorrect : texts::NetworkIncorrect));
    });
}

void TMainForm::HideResult() {
    for (QLabel* label : {LbRes, LbResCaption, LbTimeCaption, LbTime, LbRes1, LbRes2, LbValue}) label->hide();
    LbValue->setToolTip(QString());
}

void TMainForm::ForgetResults() {
    AbandonRun();
    HideResult();
    // Node numbers name other nodes now; the drawing of the new network
    // (DrawPanelNetwork) drops the weak links of the old one.
    EdtTerminals->clear();
    if (TabCurve) TabCurve->Clear();
}

void TMainForm::BBtnCalculateClick() {
    if (calculating_) return;
    // No result of an earlier calculation stays on view, whatever happens next.
    HideResult();

    Guarded([&] {
        if (std::optional<attainex::Request> request = PanelRequest()) StartRun(std::move(*request));
    });
}

std::optional<attainex::Request> TMainForm::PanelRequest() {
    const attainex::Graph g = ReadPanelGraph();
    if (!attainex::CheckGraph(g)) {
        ShowMessage(T(texts::NetworkIncorrect));
        return std::nullopt;
    }
    const double threshold = attainex::ParseReal(Text(EdtPorog), attainex::Where{attainex::Field::Threshold});
    // A probability is never above 1 or below 0: such a threshold asks nothing.
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        ShowMessage(T(texts::ThresholdOutside).arg(Number(threshold)));
        return std::nullopt;
    }
    return BuildRequest(g, threshold);
}

attainex::Request TMainForm::BuildRequest(const attainex::Graph& g, double threshold) const {
    using attainex::ui::Method;
    const auto method = static_cast<Method>(CBMethod->currentIndex());
    attainex::Request request = MeasureRequest(g);
    request.threshold = threshold;
    request.engine = method == Method::Frontier   ? attainex::Engine::Frontier
                     : method == Method::Auto     ? attainex::Engine::Auto
                     : method == Method::Estimate ? attainex::Engine::Sample
                                                  : attainex::Engine::Factoring;
    // The bounded factoring of the pairwise measure has no time limit and does
    // not even read the field; every other course takes the limit.
    const bool limitRead = method != Method::Factoring || request.measure != attainex::Measure::MeanPairwise;
    if (limitRead && !EdtTmDistrict->text().isEmpty()) {
        // Read before the run starts: a bad limit costs no calculation.
        const std::uint16_t seconds =
            attainex::ParseUInt16(Text(EdtTmDistrict), attainex::Where{attainex::Field::TimeLimit});
        request.timeLimit = std::chrono::seconds(seconds);
    }
    return request;
}

attainex::Request TMainForm::MeasureRequest(const attainex::Graph& g) const {
    attainex::Request request;
    request.network = g;
    request.measure = RBmeasure1->isChecked()   ? attainex::Measure::AllTerminal
                      : RBmeasure3->isChecked() ? attainex::Measure::KTerminal
                      : RBmeasure4->isChecked() ? attainex::Measure::Residual
                                                : attainex::Measure::MeanPairwise;
    if (request.measure == attainex::Measure::KTerminal)
        request.terminals = attainex::ReadTerminals(Text(EdtTerminals), attainex::NodeCount(g));
    request.nodeReliability = NodeReliabilities(g);
    return request;
}

std::vector<double> TMainForm::NodeReliabilities(const attainex::Graph& g) const {
    const std::size_t n = attainex::NodeCount(g);
    std::vector<double> works = attainex::ReadNodeReliabilities(
        n, attainex::ParseReal(Text(EdtNodeRel), attainex::Where{attainex::Field::NodeReliability}), "");
    // Values loaded for another network (the panel edited since) name other nodes.
    if (nodeRel_.size() == n)
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isnan(nodeRel_[i])) works[i] = nodeRel_[i];
    if (std::all_of(works.begin(), works.end(), [](double r) { return r == 1.0; })) works.clear();
    return works;
}

std::size_t TMainForm::NodeValuesLost() const {
    // The file keeps no node's reliability: every node below 1 loses its own.
    try {
        const std::vector<double> works = NodeReliabilities(ReadPanelGraph());
        return static_cast<std::size_t>(std::count_if(works.begin(), works.end(), [](double r) { return r < 1.0; }));
    } catch (const attainex::Error&) {
        return 0;  // a panel that does not read is refused by the save itself
    }
}

void TMainForm::StartRun(attainex::Request request) {
    runMethod_ = static_cast<attainex::ui::Method>(CBMethod->currentIndex());
    answer_.reset();
    SetRunning(true);
    if (runMethod_ == attainex::ui::Method::Factoring) {
        // What the exact sweep would take, forecast beside the run: said only
        // if the run is still going when the hint is due, and never acted on.
        attainex::Request exact = request;
        exact.engine = attainex::Engine::Frontier;
        exact.timeLimit.reset();
        exact.progress = {};
        exact.cancel = nullptr;
        exact.threads = 1;
        sweepForecast_ = std::async(std::launch::async, [exact]() -> std::optional<double> {
            try {
                for (const attainex::EngineCandidate& c : attainex::PlanRun(exact).candidates)
                    if (c.engine == attainex::Engine::Frontier && c.fits && c.seconds <= 1.0) return c.seconds;
            } catch (const attainex::Error&) {
            }
            return std::nullopt;
        });
        hintTimer_->start(MethodHintDelay);
    }
    run_->Start(std::move(request), [this](const attainex::Request& r) { answer_ = attainex::Compute(r); });
}

void TMainForm::ShowMethodHint() {
    if (!calculating_ || !sweepForecast_.valid()) return;
    if (sweepForecast_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        hintTimer_->start(200);  // the forecast is not in yet
        return;
    }
    const std::optional<double> seconds = sweepForecast_.get();
    if (!seconds) return;
    const double shown = std::max(0.1, std::ceil(*seconds * 10.0) / 10.0);
    LbMethodHint->setText(T(texts::MethodHint).arg(T(texts::MethodFrontier), Number(shown)));
    LbMethodHint->show();
}

void TMainForm::ShowProgress(const attainex::ProgressReport& report) {
    // A report that arrives after the run's end says nothing new.
    if (!calculating_) return;
    SetCaption(LbProgress, attainex::ui::ProgressText(report));
}

void TMainForm::BtnCurveClick() {
    Guarded([&] {
        std::optional<attainex::Request> request = PanelRequest();
        if (!request) return;
        const attainex::Graph& g = request->network;
        // A link keeps its own reliability along the curve when the per-edge
        // list gives it a value other than the uniform one.
        attainex::ui::PresentReliability present;
        present.p = attainex::ParseReal(Text(EdtLinkRel), attainex::Where{attainex::Field::EdgeReliability});
        request->ownReliability = attainex::LinksDifferingFrom(g, present.p);
        if (!parallel_.empty()) {
            // A merged link at 1 - (1 - p)^k follows p as k links.
            request->parallel.assign(request->ownReliability.size(), 1);
            std::size_t link = 0;
            for (std::size_t node = 1; node < g.KAO.size(); ++node)
                for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
                    if (node < g.FO[a]) {
                        const auto found = parallel_.find({static_cast<std::uint16_t>(node), g.FO[a]});
                        if (found != parallel_.end() &&
                            g.Rel[a] == attainex::ParallelReliability(present.p, found->second)) {
                            request->parallel[link] = found->second;
                            request->ownReliability[link] = 0;
                        }
                        ++link;
                    }
        }
        for (char own : request->ownReliability) present.ownLinks += own;
        using Kind = attainex::ui::PresentReliability::Kind;
        present.kind = present.ownLinks == 0                              ? Kind::Common
                       : present.ownLinks == request->ownReliability.size() ? Kind::None
                                                                            : Kind::Partly;
        TabCurve->Start(std::move(*request), present);
    });
}

void TMainForm::BtnStopClick() {
    // The run answers with the bounds it has reached, as after a time-out.
    run_->Stop();
}

void TMainForm::SetRunning(bool running) {
    calculating_ = running;
    // Nothing that changes the network, the question or the method may change
    // during the run; the pages, Check and Save stay at hand.
    for (QWidget* control : std::initializer_list<QWidget*>{GBStruct, BtnGenerate, BBtnLoad, BBtnCalculate,
                                                            RBmeasure1, RBmeasure2, LbRB2measure, RBmeasure3,
                                                            RBmeasure4, EdtTerminals, EdtPorog, EdtTmDistrict, CBMethod})
        control->setEnabled(!running);
    BtnStop->setEnabled(running);
    BtnStop->setVisible(running);
    if (running) SetCaption(LbProgress, T(texts::ProgressStart));
    LbProgress->setVisible(running);
    if (!running) {
        hintTimer_->stop();
        LbMethodHint->hide();
    }
}

void TMainForm::FinishRun(const QString& error, qint64 elapsedMs) {
    // Comes first, so that the controls are back before a result or an error box is shown.
    SetRunning(false);
    if (error.isEmpty() && answer_) ShowAnswer(*answer_, elapsedMs);
    else ShowError(error);
    // Sent last, when the result is on view. The curve page and the drawing end their runs with
    // this same signal.
    emit CalculationFinished();
}

void TMainForm::ShowAnswer(const attainex::Answer& answer, std::int64_t elapsedMs) {
    LbResCaption->show();
    if (answer.estimate && !answer.value) {
        // An estimate: its verdict only when the whole interval lies on one
        // side of the threshold, marked as the estimate's, and the estimate
        // on the value's line. The sound bounds, which it does not narrow,
        // would stand where these two lines stand: they are its tooltip.
        // Sound bounds that decide give the verdict as always; the estimate's
        // own only where they do not.
        const attainex::SampleEstimate& e = *answer.estimate;
        SetCaption(LbRes, T(answer.decided            ? (answer.reliable ? texts::Reliable : texts::NotReliable)
                            : !answer.estimateVerdict  ? texts::EstimateUndecided
                            : *answer.estimateVerdict  ? texts::EstimateReliable
                                                       : texts::EstimateNotReliable));
        LbRes->show();
        const attainex::ui::EstimateTexts shown = attainex::ui::EstimateNumbers(e.estimate, e.halfWidth);
        SetCaption(LbValue, T(texts::EstimateValue).arg(shown.estimate, shown.halfWidth, Number(e.confidence)));
        LbValue->setToolTip(T(texts::EstimateBounds).arg(Number(answer.lower), Number(answer.upper)).arg(e.samples));
        LbValue->show();
    } else if (answer.decided) {
        LbValue->setToolTip(QString());
        SetCaption(LbRes, T(answer.reliable ? texts::Reliable : texts::NotReliable));
        LbRes->show();
        // The chosen nodes' measure has no bounded course: its value is exact
        // whichever method ran.
        if (answer.value &&
            (runMethod_ != attainex::ui::Method::Factoring || answer.measure == attainex::Measure::KTerminal)) {
            const bool oneNode = answer.measure == attainex::Measure::KTerminal && TypedTerminals().size() == 1;
            SetCaption(LbValue, T(texts::ExactValue) + Number(*answer.value) + (oneNode ? T(texts::OneNodeNote) : QString()));
            LbValue->show();
        }
    } else {
        SetCaption(LbRes1, T(texts::LowerBound) + Number(answer.lower));
        SetCaption(LbRes2, T(texts::UpperBound) + Number(answer.upper));
        LbRes1->show();
        LbRes2->show();
    }
    const attainex::ui::ElapsedTexts time = attainex::ui::ElapsedTimeTexts(elapsedMs);
    LbTimeCaption->show();
    SetCaption(LbTimeCaption, time.caption);
    SetCaption(LbTime, time.value);
    LbTime->show();
}

// Gives up all three kinds of run without showing a result. Closing the window and then destroying
// it calls this twice; the second time the main run is no longer running and the method returns
// early.
void TMainForm::AbandonRun() {
    TabSheet3->AbandonRun();
    if (TabCurve) TabCurve->Abandon();
    if (!run_ || !run_->Running()) return;
    run_->Abandon();
    // The controls are released here, since an abandoned run is not to be shown through FinishRun.
    SetRunning(false);
}

void TMainForm::BBtnConvertClick() {
    Guarded([&] {
        std::string first = Text(EdtGraphFormat1);
        std::string second = Text(EdtGraphFormat2);
        // The texts are converted before the captions change: a text that does
        // not convert must not be left labelled as the other form.
        std::size_t nodesBefore = 0, nodesAfter = 0;
        if (LabReFormatCaption->text() == T(texts::ToEdgeList)) {
            nodesBefore = attainex::ListEntryCount(first) - 1;
            attainex::KAOFOToEdgeList(first, second);
            nodesAfter = attainex::CountsForFile(first, second, attainex::KindEdgeList).nodes;
            SetPanelForm(PanelForm::EdgeList, Heading::Structure);
        } else {
            attainex::EdgeListToKAOFO(first, second);
            SetPanelForm(PanelForm::KAOFO, Heading::Structure);
        }
        // Reliabilities stay as typed: the per-edge list is the user's to adapt.
        SetEditText(EdtGraphFormat1, first);
        SetEditText(EdtGraphFormat2, second);
        ForgetResults();
        // The edge list takes its node count from the largest node number:
        // nodes without links after the last linked one are lost, and the user
        // must hear of it.
        if (nodesAfter < nodesBefore)
            ShowInformation(nodesBefore == nodesAfter + 1
                                ? T(texts::DroppedNode).arg(nodesBefore)
                                : T(texts::DroppedNodes).arg(nodesAfter + 1).arg(nodesBefore));
        DrawPanelNetwork();
    });
}

void TMainForm::BBtnEnterLinksRelClick() {
    Guarded([&] {
        // The list is shown and emptied before the panel's texts are read. If they cannot be read,
        // it stays on view and empty, without the values of an earlier network.
        EdtLinksRel->show();
        EdtLinksRel->clear();
        LbHint->show();
        SetEditText(EdtLinksRel,
                    attainex::UniformLinksRelText(Text(EdtGraphFormat1), Text(EdtGraphFormat2), Text(EdtLinkRel)));
        DrawPanelNetwork();
    });
}

QString TMainForm::NodeListText() const {
    const std::size_t n = attainex::NodeCount(ReadPanelGraph());
    const QString common = EdtNodeRel->text();
    QString list;
    for (std::size_t i = 0; i < n; ++i) {
        const bool own = nodeRel_.size() == n && !std::isnan(nodeRel_[i]);
        // The list is written as the window writes numbers: a decimal comma.
        const QString value = own ? QString::fromStdString(attainex::FormatGeneral(nodeRel_[i])).replace(QLatin1Char('.'), QLatin1Char(','))
                                  : common;
        list += QString::number(i + 1) + QLatin1Char(',') + value + QLatin1Char(';');
    }
    return list;
}

void TMainForm::SetNodeList(const QString& list) {
    const std::size_t n = attainex::NodeCount(ReadPanelGraph());
    // Read over "no value of its own", so that only the listed nodes get one.
    std::vector<double> own(n, std::numeric_limits<double>::quiet_NaN());
    attainex::ApplyPerNodeList(own, list.toStdString());
    // A node listed at the common value takes it, as before.
    const QString common = EdtNodeRel->text();
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(own[i])) continue;
        try {
            if (own[i] == attainex::ParseReal(common.toStdString(), attainex::Where{attainex::Field::NodeReliability}))
                own[i] = std::numeric_limits<double>::quiet_NaN();
        } catch (const attainex::Error&) {
        }
    }
    if (std::all_of(own.begin(), own.end(), [](double r) { return std::isnan(r); })) own.clear();
    nodeRel_ = std::move(own);
}

void TMainForm::BtnNodesRelClick() {
    Guarded([&] {
        QInputDialog dialog(this);
        dialog.setWindowTitle(T(texts::NodesRelEnter));
        dialog.setLabelText(T(texts::NodesRelHint));
        dialog.setTextValue(NodeListText());
        // As wide as the per-edge list's field.
        dialog.resize(std::max(dialog.sizeHint().width(), EdgeListEditWidth), dialog.sizeHint().height());
        if (dialog.exec() == QDialog::Accepted) SetNodeList(dialog.textValue());
    });
}

void TMainForm::BtnGenerateClick() {
    Guarded([&] {
        // Counts that no network satisfies are refused before anything changes.
        const std::uint16_t n = attainex::ParseUInt16(Text(EdtNodesQual), attainex::Where{attainex::Field::NodeCount});
        const std::uint16_t m = attainex::ParseUInt16(Text(EdtEdgesQual), attainex::Where{attainex::Field::EdgeCount});
        attainex::CheckGenerateCounts(n, m);

        if (LabGraphFormat1->text().isEmpty()) {
            std::string first = Text(EdtGraphFormat1);
            std::string second = Text(EdtGraphFormat2);
            attainex::EdgeListToKAOFO(first, second);
            SetPanelForm(PanelForm::KAOFO, Heading::Representation);
            SetEditText(EdtGraphFormat1, first);
            SetEditText(EdtGraphFormat2, second);
        }

        labels_.clear();
        nodeRel_.clear();
        parallel_.clear();
        earth_.clear();
        TabCurve->SetNetworkName(QString());
        attainex::Graph g;
        attainex::GenerateKGraph(n, m, g);
        const attainex::NetworkTexts generated = attainex::GraphToKAOFO(g);
        SetEditText(EdtGraphFormat1, generated.first);
        SetEditText(EdtGraphFormat2, generated.second);
        ForgetResults();
        DrawPanelNetwork();
    });
}

void TMainForm::OpenNetworkFile(const QString& fileName) {
    EdtFileName->setText(fileName);
    BBtnLoadClick();
}

void TMainForm::BBtnLoadClick() {
    Guarded([&] {
        const QString name = EdtFileName->text();
        const std::string file = QFile::encodeName(name).toStdString();
        attainex::NetworkLoadOptions options;
        // Links the file gives no reliability take the panel's uniform one.
        options.rel = Text(EdtLinkRel);
        const std::string text = attainex::ReadNetworkText(file);
        const attainex::NetworkFormat format = attainex::DetectFormat(text, file);
        const auto read = [&] { return attainex::ReadNetwork(text, "\"" + file + "\"", file, format, options); };
        // GraphML and GML links may carry their reliabilities as p, as the
        // Python module reads them (links without take "Надёжность ребра"),
        // and their nodes as availability or as p.
        const bool attributes = format == attainex::NetworkFormat::GraphML || format == attainex::NetworkFormat::GML;
        if (attributes) {
            options.relAttr = "p";
            options.relOptional = true;
            options.nodeRelOptional = true;
        }
        attainex::LoadedNetwork net;
        nodeRel_.clear();
        std::string nodeAttr;
        if (attributes) {
            for (const char* attr : {"availability", "p"}) {
                options.nodeRelAttr = attr;
                net = read();
                if (net.nodeRel.empty()) continue;
                nodeRel_ = std::move(net.nodeRel);
                // A node the file gives no value below 1 takes "Надёжность узла".
                for (double& r : nodeRel_)
                    if (r >= 1.0) r = std::numeric_limits<double>::quiet_NaN();
                nodeAttr = attr;
                break;
            }
        } else {
            net = read();
        }
        const std::size_t linksRead = attributes && net.relRead ? net.graph.FO.size() / 2 : 0;
        importedFrom_ = net.format != attainex::NetworkFormat::Net ? name : QString();
        if (net.format != attainex::NetworkFormat::Net) {
            LoadImported(std::move(net));
        } else if (net.kind == attainex::KindUnknown) {
            ShowMessage(T(texts::FileIncorrect));
            return;
        } else {
            // The panel takes a network file's texts as they are; Check says what they hold.
            SetPanelForm(net.kind == attainex::KindKAOFO ? PanelForm::KAOFO : PanelForm::EdgeList,
                         Heading::Representation);
            SetEditText(EdtGraphFormat1, net.first);
            SetEditText(EdtGraphFormat2, net.second);
            labels_.clear();
            parallel_.clear();
            earth_.clear();
        }
        ForgetResults();
        RememberFile(name);
        // What the file's attributes gave, in one message.
        QStringList found;
        if (linksRead != 0)
            found << T(texts::LinkValuesRead).arg(QString::fromStdString(options.relAttr)).arg(linksRead);
        if (!nodeAttr.empty())
            found << T(texts::NodeValuesRead)
                         .arg(QString::fromStdString(nodeAttr))
                         .arg(std::count_if(nodeRel_.begin(), nodeRel_.end(), [](double r) { return !std::isnan(r); }));
        if (!found.isEmpty()) ShowInformation(found.join(QLatin1Char('\n')));
        // The pictures are proposed beside the network's file.
        const QFileInfo loaded(name);
        const QString base = loaded.dir().filePath(loaded.completeBaseName());
        TabSheet3->SetPictureStart(base + QStringLiteral("-drawing.png"));
        TabCurve->SetPictureStart(base + QStringLiteral("-curve.png"));
        TabCurve->SetNetworkName(loaded.completeBaseName());
        DrawPanelNetwork();
    });
}

void TMainForm::LoadImported(attainex::LoadedNetwork net) {
    const attainex::Graph& g = net.graph;
    // The edge list is the shorter text, but it cannot hold nodes without
    // links after the last linked one; the KAO/FO form holds every network.
    std::size_t lastLinked = attainex::NodeCount(g);
    while (lastLinked > 0 && g.KAO[lastLinked] == g.KAO[lastLinked - 1]) --lastLinked;
    const bool kaofo = lastLinked < attainex::NodeCount(g);
    const attainex::NetworkTexts texts = kaofo ? attainex::GraphToKAOFO(g) : attainex::GraphToEdgeList(g);
    // A link merged from parallel links of the uniform value is no link of
    // its own: it follows the uniform value (ReadPanelGraph).
    attainex::Graph followed = g;
    parallel_.clear();
    std::size_t link = 0;
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (node < g.FO[a]) {
                if (link < net.parallel.size() && net.parallel[link] > 1)
                    parallel_[{static_cast<std::uint16_t>(node), g.FO[a]}] = net.parallel[link];
                ++link;
            }
    for (std::size_t node = 1; node < g.KAO.size(); ++node)
        for (std::size_t a = g.KAO[node - 1]; a < g.KAO[node]; ++a)
            if (parallel_.count(LinkEnds(node, g.FO[a])) != 0)
                followed.Rel[a] = net.uniform;
    const std::string own = attainex::PerEdgeListText(followed, net.uniform, kaofo);

    SetPanelForm(kaofo ? PanelForm::KAOFO : PanelForm::EdgeList, Heading::Representation);
    SetEditText(EdtGraphFormat1, texts.first);
    SetEditText(EdtGraphFormat2, texts.second);
    // The per-edge list of an earlier network would name other links.
    SetEditText(EdtLinksRel, own);
    if (!own.empty()) {
        EdtLinksRel->show();
        LbHint->show();
    }
    labels_ = std::move(net.labels);
    earth_ = std::move(net.places);

    QStringList changes;
    if (net.parallelMerged > 0) changes << T(texts::MergedParallel).arg(net.parallelMerged);
    if (net.loopsDropped > 0) changes << T(texts::DroppedLoops).arg(net.loopsDropped);
    if (!changes.isEmpty()) ShowInformation(changes.join(QLatin1Char('\n')));
}

void TMainForm::BBtnSaveClick() {
    // A four-line file written over the GraphML, GML or edge list it was
    // loaded from would destroy it: that takes a new name.
    if (!importedFrom_.isEmpty() && QFileInfo(EdtFileName->text()) == QFileInfo(importedFrom_)) {
        BtnSaveAsClick();
        return;
    }
    Guarded([&] {
        // The form decides the kind, whichever heading the panel shows.
        const char* kind = PanelInKAOFOForm() ? attainex::KindKAOFO : attainex::KindEdgeList;
        attainex::SaveGraphFile(QFile::encodeName(EdtFileName->text()).toStdString(), Text(EdtGraphFormat1),
                                Text(EdtGraphFormat2), kind);
        RememberFile(EdtFileName->text());
        if (const std::size_t nodes = NodeValuesLost(); nodes != 0)
            ShowInformation(T(texts::SavedWithout).arg(EdtFileName->text(), T(texts::LostNodeValues).arg(nodes)));
    });
}

QString TMainForm::ProposedSaveName() const {
    // Beside the network's file, under its name with .txt, but never the
    // name of the file it was loaded from.
    const QFileInfo from(EdtFileName->text());
    if (from.fileName().isEmpty()) return EdtFileName->text();
    const QString base = from.dir().filePath(from.completeBaseName());
    QString name = base + QStringLiteral(".txt");
    for (int copy = 2; QFileInfo(name) == QFileInfo(importedFrom_) || (!importedFrom_.isEmpty() && QFileInfo::exists(name));
         ++copy)
        name = base + QLatin1Char('-') + QString::number(copy) + QStringLiteral(".txt");
    return name;
}

void TMainForm::BtnSaveAsClick() {
    Guarded([&] {
        QString name = AskFile({T(texts::SaveAsDialogCaption), T(texts::FilterNetwork), ProposedSaveName(), true});
        if (name.isEmpty()) return;
        // A new name typed without an extension gets the network file's.
        if (QFileInfo(name).suffix().isEmpty() && !QFileInfo::exists(name)) name += QStringLiteral(".txt");
        const char* kind = PanelInKAOFOForm() ? attainex::KindKAOFO : attainex::KindEdgeList;
        attainex::SaveGraphFileAs(QFile::encodeName(name).toStdString(), Text(EdtGraphFormat1), Text(EdtGraphFormat2),
                                  kind);
        SetEditText(EdtFileName, name.toStdString());
        RememberFile(name);
        importedFrom_.clear();
        // What the four-line file cannot hold, said once it is written.
        QStringList lost;
        std::size_t named = 0;
        for (std::size_t i = 0; i < labels_.size(); ++i) named += labels_[i] != std::to_string(i + 1);
        if (named != 0) lost << T(texts::LostLabels).arg(named);
        const std::size_t own = attainex::ListEntryCount(Text(EdtLinksRel));
        if (!Text(EdtLinksRel).empty() && own != 0) lost << T(texts::LostOwnValues).arg(own);
        if (!parallel_.empty()) lost << T(texts::LostParallel).arg(parallel_.size());
        if (const std::size_t nodes = NodeValuesLost(); nodes != 0) lost << T(texts::LostNodeValues).arg(nodes);
        if (!lost.isEmpty()) ShowInformation(T(texts::SavedWithout).arg(name, lost.join(QStringLiteral(", "))));
    });
}

void TMainForm::BtnBrowseClick() {
    const QString name =
        AskFile({T(texts::OpenDialogCaption), attainex::ui::NetworkFileFilters(), EdtFileName->text(), false});
    if (name.isEmpty()) return;
    // A file chosen is a file to load.
    EdtFileName->setText(name);
    BBtnLoadClick();
}

void TMainForm::SetFileChooser(attainex::ui::FileChooser chooser) {
    // The curve page gets its copy first, because the move on the next line empties the argument.
    TabCurve->SetFileChooser(chooser);
    chooser_ = std::move(chooser);
}

QString TMainForm::AskFile(const attainex::ui::FileQuestion& question) {
    attainex::ui::FileQuestion asked = question;
    // The dialog opens where the path points, when that place exists.
    const QFileInfo start(question.start);
    // A new file name in an existing folder keeps its start, and so does an existing file. If the
    // folder is missing too, the start is cleared and the choice of place is left to the dialog.
    if (!start.exists() && !start.dir().exists()) asked.start.clear();
    // A chooser that has been set replaces the file dialog, and it gets the adjusted question as
    // well.
    return chooser_ ? chooser_(this, asked) : attainex::ui::AskWithFileDialog(this, asked);
}

namespace {

// QSettings cannot be copied, so this has to return the object directly from the return
// expression; a named local would not compile. The callers use it as a temporary, and its end at
// the close of the statement writes out what was set.
QSettings RecentSettings() { return QSettings(QStringLiteral("Attainex"), QStringLiteral("attainex")); }
const QString RecentKey = QStringLiteral("recentFiles");

}  // namespace

QStringList TMainForm::RecentFiles() const { return RecentSettings().value(RecentKey).toStringList(); }

// Stores the list and rebuilds the menu in one step; changes to the list should go through here so
// that the menu matches it.
void TMainForm::SetRecentFiles(const QStringList& files) {
    RecentSettings().setValue(RecentKey, files);
    UpdateRecentMenu();
}

void TMainForm::RememberFile(const QString& fileName) {
    // The absolute path makes one entry of a file named in different relative ways, and it still
    // holds when the program is started in another folder.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList files = RecentFiles();
    // Removing before prepending moves a known file to the front without a duplicate: with A, B, C
    // stored, using C gives C, A, B. The cut below then drops the oldest entries.
    files.removeAll(path);
    files.prepend(path);
    SetRecentFiles(files.mid(0, attainex::ui::MaxRecentFiles));
}

void TMainForm::ChooseRecentFile(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) {
        QStringList files = RecentFiles();
        files.removeAll(fileName);
        SetRecentFiles(files);
        ShowInformation(T(texts::RecentGone).arg(fileName));
        return;
    }
    EdtFileName->setText(fileName);
    EdtFileName->setCursorPosition(0);
    BBtnLoadClick();
}

void TMainForm::UpdateRecentMenu() {
    MenuRecent->clear();
    const QStringList files = RecentFiles();
    for (const QString& file : files) {
        QAction* action = MenuRecent->addAction(file);
        // The name is captured by value because the list it comes from is gone by the time the
        // entry is clicked.
        connect(action, &QAction::triggered, this, [this, file] { ChooseRecentFile(file); });
    }
    BtnRecent->setEnabled(!files.isEmpty());
}

void TMainForm::DrawPanelNetwork() {
    try {
        const attainex::Graph g = ReadPanelGraph();
        if (!attainex::CheckGraph(g)) {
            TabSheet3->ShowUnreadable(T(texts::NetworkIncorrect));
            return;
        }
        TabSheet3->ShowNetwork(g, labels_, earth_);
        TabSheet3->SetTerminals(TypedTerminals());
    } catch (const attainex::Error& e) {
        TabSheet3->ShowUnreadable(attainex::ui::ErrorMessage(e));
    } catch (const std::exception& e) {
        TabSheet3->ShowUnreadable(attainex::ui::UnexpectedErrorMessage(e.what()));
    }
}

// A lenient reading for the drawing: "3,x,7" gives 3 and 7. Neither duplicates nor the range of
// the numbers are checked, so a calculation must use ReadTerminals instead.
attainex::massiv TMainForm::TypedTerminals() const {
    attainex::massiv nodes;
    for (const QString& piece : EdtTerminals->text().split(QLatin1Char(','))) {
        try {
            nodes.push_back(attainex::ParseUInt16(piece.toStdString(), attainex::Where{attainex::Field::Terminals}));
        } catch (const attainex::ConversionError&) {
            // Half typed: the marks show what can be read so far.
        }
    }
    return nodes;
}

void TMainForm::ToggleTerminal(int node) {
    // The chosen nodes are part of the question while a calculation runs.
    if (calculating_) return;
    // The field is rewritten from what could be read, so pieces that are not numbers disappear
    // with a click: clicking node 3 turns "2,x,5" into "2,3,5".
    attainex::massiv nodes = TypedTerminals();
    if (std::find(nodes.begin(), nodes.end(), node) != nodes.end())
        nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    else
        nodes.push_back(static_cast<std::uint16_t>(node));
    std::sort(nodes.begin(), nodes.end());
    // The change of text triggers the connection that passes the terminals on, so the drawing
    // needs no call of its own here.
    SetEditText(EdtTerminals, attainex::JoinNumbers(nodes));
    // Choosing nodes means asking about them.
    RBmeasure3->setChecked(true);
}

void TMainForm::BtnWeakLinksClick() {
    Guarded([&] {
        const attainex::Graph g = ReadPanelGraph();
        if (!attainex::CheckGraph(g)) {
            ShowMessage(T(texts::NetworkIncorrect));
            return;
        }
        attainex::Request request = MeasureRequest(g);
        // The automatic choice estimates past the exact sweeps; the estimate,
        // when it is the method chosen, even before.
        if (static_cast<attainex::ui::Method>(CBMethod->currentIndex()) == attainex::ui::Method::Estimate)
            request.engine = attainex::Engine::Sample;
        // The links are coloured on the drawing of this very network.
        TabSheet3->ShowNetwork(g, labels_, earth_);
        TabSheet3->SetTerminals(TypedTerminals());
        TabSheet3->ComputeWeakLinks(std::move(request));
    });
}
