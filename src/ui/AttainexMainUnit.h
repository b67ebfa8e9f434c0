#pragma once
// The main window. Every handler reads the controls, calls the core, writes
// texts and captions back and reports failures in a message box; the network
// exists only as the panel's texts, and the panel's form only as its captions.
//
// Calculate runs on a worker thread: the window builds a Request, the worker
// calls Compute, and the answer comes back to the window's thread as a queued
// call. Meanwhile the window repaints, switches pages, shows what the run
// knows so far, and can stop the run (Прервать) or be closed (which stops it).

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "model/GeoPoint.h"
#include "model/TypesUnit.h"
#include "reliability/Engine.h"
#include "ui/WidgetHelpers.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;

namespace attainex::ui {

class BackgroundRun;
class CurvePage;
class NetworkView;

// What the result rows say about an elapsed time: milliseconds under one
// second, hours, minutes and seconds from then on.
struct ElapsedTexts {
    QString caption;  // the caption of LbTimeCaption
    QString value;    // the caption of LbTime
};
ElapsedTexts ElapsedTimeTexts(std::int64_t milliseconds);

// The methods of the work area's choice, in the order of its entries, each
// named after the engine it runs.
enum class Method { Factoring, Frontier, Auto, Estimate };

// The filters of the window's file dialogs: network files, GraphML, GML, edge
// lists, all files.
QString NetworkFileFilters();

// At most this many recent files are kept.
inline constexpr int MaxRecentFiles = 8;

}  // namespace attainex::ui

namespace attainex {
struct LoadedNetwork;
}

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // The network in the panel, as every action reads it.
    attainex::Graph ReadPanelGraph() const;
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // True from the start of a calculation's run (or a curve's, or the weak
    // links') on a worker thread until its result is on view.
    bool Calculating() const;

    // The file dialogs go through the chooser (tests answer them without a dialog).
    void SetFileChooser(attainex::ui::FileChooser chooser);

    // The names of the nodes of the network last loaded from a GraphML, GML or
    // edge-list file: labels[i - 1] names node i. Empty once the panel holds
    // another network (typed, generated or loaded from a network file).
    const std::vector<std::string>& NodeLabels() const { return labels_; }

    // The per-node list "node,reliability;..." of the panel's network: every
    // node, with its own value or the text of "Надёжность узла".
    QString NodeListText() const;
    // Takes a per-node list as the nodes' own reliabilities. Throws
    // attainex::Error for a list that does not read, naming the pair.
    void SetNodeList(const QString& list);

    // Loads a network file as "Загрузить" does with its name in the path.
    void OpenNetworkFile(const QString& fileName);

    // The files last loaded or saved, the latest first.
    QStringList RecentFiles() const;

signals:
    // A calculation (or a curve, or the weak links) that had started its run
    // has ended and its result (or its error report) has been shown.
    void CalculationFinished();

public slots:
    void BtnGenerateClick();
    void BBtnConvertClick();
    void BBtnEnterLinksRelClick();
    // Opens the per-node list for editing.
    void BtnNodesRelClick();
    void BBtnLoadClick();
    void BBtnSaveClick();
    void BtnBrowseClick();
    void BtnSaveAsClick();
    // Puts a recent file's name into the path; a file that is gone leaves the list.
    void ChooseRecentFile(const QString& fileName);
    void BBtnCheckClick();
    void BBtnCalculateClick();
    void BtnStopClick();
    // The curve page's button: the curve of the panel's network, for the
    // work area's measure and threshold.
    void BtnCurveClick();
    // The weak-links button of the drawing: the importance of every link of
    // the panel's network for the work area's measure.
    void BtnWeakLinksClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class PanelForm { KAOFO, EdgeList };
    // Convert keeps the heading the window starts with; Load and Generate name
    // the form by the other heading.
    enum class Heading { Structure, Representation };

    void CreatePanel();
    void CreatePages();
    void CreateWorkArea();

    bool PanelInKAOFOForm() const;
    void SetPanelForm(PanelForm form, Heading heading);
    // The drawing follows the panel: every action that changes the network
    // redraws it, and a panel that cannot be read leaves the last drawing.
    void DrawPanelNetwork();
    // The chosen nodes as far as the text names them; pieces that are not
    // numbers are passed over. For the marks of the drawing.
    attainex::massiv TypedTerminals() const;
    void ToggleTerminal(int node);

    // Runs one action; an error ends it with its message in a box, and what
    // the action changed before stays changed.
    template <class Action>
    void Guarded(Action action);
    // Plain box for the window's own messages; the critical icon for errors.
    void ShowMessage(const QString& text);
    void ShowInformation(const QString& text);
    void ShowError(const QString& text);

    // Fills the panel with a network read from a GraphML, GML or edge-list file.
    void LoadImported(attainex::LoadedNetwork net);
    void RememberFile(const QString& fileName);
    void SetRecentFiles(const QStringList& files);
    void UpdateRecentMenu();
    QString AskFile(const attainex::ui::FileQuestion& question);
    // The name "Сохранить как…" proposes.
    QString ProposedSaveName() const;

    attainex::Request BuildRequest(const attainex::Graph& g, double threshold) const;
    // The request for the panel's network and the work area's question; when
    // the network is invalid the user is told so, and there is none.
    std::optional<attainex::Request> PanelRequest();
    // The request of the chosen measure for g, with the chosen nodes for the
    // third; throws for a bad list of them.
    attainex::Request MeasureRequest(const attainex::Graph& g) const;
    void StartRun(attainex::Request request);
    void ShowProgress(const attainex::ProgressReport& report);
    void FinishRun(const QString& error, qint64 elapsedMs);
    void ShowAnswer(const attainex::Answer& answer, std::int64_t elapsedMs);
    void SetRunning(bool running);
    // Stops a run and waits for its thread; its result is not shown.
    // Hides the result lines, as before the first calculation.
    void HideResult();
    // Another network is in the panel: no result, chosen node, weak link or
    // curve of the previous one stays on view.
    void ForgetResults();
    void AbandonRun();

    QWidget* client_ = nullptr;  // holds every control, inside the scroll area
    QGroupBox* GBStruct = nullptr;
    QLabel* LabFormatCaption = nullptr;
    QLabel* LabGraphFormat1 = nullptr;
    QLineEdit* EdtGraphFormat1 = nullptr;
    QLabel* LabGraphFormat2 = nullptr;
    QLineEdit* EdtGraphFormat2 = nullptr;
    QLabel* LabReFormat = nullptr;
    QLabel* LabReFormatCaption = nullptr;
    QPushButton* BBtnConvert = nullptr;
    QLabel* LbRelCaption = nullptr;
    QLineEdit* EdtLinkRel = nullptr;
    QLabel* LbNodeRelCaption = nullptr;
    QLineEdit* EdtNodeRel = nullptr;
    QToolButton* BtnNodesRel = nullptr;  // the per-node list
    QLabel* LbRelEnter = nullptr;
    QPushButton* BBtnEnterLinksRel = nullptr;
    QLineEdit* EdtLinksRel = nullptr;
    QLabel* LbHint = nullptr;
    QLabel* Label5 = nullptr;

    QGroupBox* GBWork = nullptr;
    QLabel* LbCheck = nullptr;
    QPushButton* BBtnCheck = nullptr;
    QLabel* LbMeasures = nullptr;
    QRadioButton* RBmeasure1 = nullptr;
    QRadioButton* RBmeasure2 = nullptr;
    QLabel* LbRB2measure = nullptr;
    QRadioButton* RBmeasure3 = nullptr;
    QLineEdit* EdtTerminals = nullptr;
    QRadioButton* RBmeasure4 = nullptr;
    QLabel* LbPorog = nullptr;
    QLineEdit* EdtPorog = nullptr;
    QLabel* LabelimeDistrict = nullptr;
    QLabel* LbTimeDistrict1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EdtTmDistrict = nullptr;
    QLabel* LbCalculate = nullptr;
    QPushButton* BBtnCalculate = nullptr;
    QLabel* LbResCaption = nullptr;
    QLabel* LbRes = nullptr;
    QLabel* LbRes1 = nullptr;
    QLabel* LbRes2 = nullptr;
    QLabel* LbTimeCaption = nullptr;
    QLabel* LbTime = nullptr;
    QLabel* LbValue = nullptr;
    QLabel* LbMethod = nullptr;
    QComboBox* CBMethod = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnAbout = nullptr;
    QLabel* LbProgress = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QLabel* LbNodesQual = nullptr;
    QLineEdit* EdtNodesQual = nullptr;
    QLabel* LbEdgesQual = nullptr;
    QLineEdit* EdtEdgesQual = nullptr;
    QPushButton* BtnGenerate = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* LbFilePath = nullptr;
    QLineEdit* EdtFileName = nullptr;
    QLabel* LbLoad = nullptr;
    QPushButton* BBtnLoad = nullptr;
    QLabel* LbSave = nullptr;
    QPushButton* BBtnSave = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QToolButton* BtnRecent = nullptr;
    QMenu* MenuRecent = nullptr;
    QPushButton* BtnSaveAs = nullptr;
    attainex::ui::CurvePage* TabCurve = nullptr;
    attainex::ui::NetworkView* TabSheet3 = nullptr;  // "Схема сети"

    attainex::ui::FileChooser chooser_;
    std::vector<std::string> labels_;
    std::vector<attainex::GeoPoint> earth_;  // the loaded nodes' places on the Earth, or empty
    // The nodes' own reliabilities (node i at i - 1), loaded from a file or
    // given in the per-node list; NaN for a node that takes "Надёжность
    // узла". Empty: every node takes it.
    std::vector<double> nodeRel_;
    // The nodes' reliabilities for g: "Надёжность узла" for each, the loaded
    // values where they apply; empty when every node works.
    std::vector<double> NodeReliabilities(const attainex::Graph& g) const;
    // The nodes whose reliability a four-line file would drop.
    std::size_t NodeValuesLost() const;
    // Links of the loaded network merged from k parallel links of the uniform
    // reliability, by their ends: they follow "Надёжность ребра" as
    // 1 - (1 - p)^k wherever it changes, unless the per-edge list gives them
    // a value of their own.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> parallel_;
    // The GraphML, GML or edge-list file the panel's network was loaded
    // from (empty for a network file): Save never writes over it.
    QString importedFrom_;
    QScrollArea* scroll_ = nullptr;
    // The hint on a slow run of the default method: the exact sweep's forecast.
    QLabel* LbMethodHint = nullptr;
    QTimer* hintTimer_ = nullptr;
    std::future<std::optional<double>> sweepForecast_;
    void ShowMethodHint();
    void GrowIntoRoom();

    attainex::ui::BackgroundRun* run_ = nullptr;
    std::optional<attainex::Answer> answer_;  // written by the run, read once it has finished
    bool calculating_ = false;
    attainex::ui::Method runMethod_ = attainex::ui::Method::Factoring;
};
