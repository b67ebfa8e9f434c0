#pragma once
// The main window. Every handler reads the controls, calls the core, writes
// texts and captions back and reports failures in a message box; the network
// exists only as the panel's texts, and the panel's form only as its captions.
//
// Calculate runs on a worker thread: the window builds a Request, the worker
// calls Compute, and the answer comes back to the window's thread as a queued
// call. Meanwhile the window repaints, switches pages, shows what the run
// knows so far, and can stop the run (Прервать) or be closed (which stops it).

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "model/TypesUnit.h"
#include "reliability/Engine.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace attainex::ui {

// What the result rows say about an elapsed time: milliseconds under one
// second, hours, minutes and seconds from then on.
struct ElapsedTexts {
    QString caption;  // the caption of LbTimeCaption
    QString value;    // the caption of LbTime
};
ElapsedTexts ElapsedTimeTexts(std::int64_t milliseconds);

// The line that shows what a running calculation knows so far.
QString ProgressText(const ProgressReport& report);

// The picture of the OK buttons: a check mark.
QIcon CheckMarkIcon();

// The methods of the work area's choice, in the order of its entries.
enum class Method { Bounded, Frontier, Automatic };

}  // namespace attainex::ui

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // True from the start of a calculation's run on the worker thread until
    // its result is on view.
    bool Calculating() const { return calculating_; }

signals:
    // A calculation that had started its run has ended and its result (or its
    // error report) has been shown.
    void CalculationFinished();

public slots:
    void BtnGenerateClick();
    void BBtnConvertClick();
    void BBtnEnterLinksRelClick();
    void BBtnLoadClick();
    void BBtnSaveClick();
    void BBtnCheckClick();
    void BBtnCalculateClick();
    void BtnStopClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class PanelForm { KAOFO, EdgeList };
    // Convert keeps the heading the window starts with; Load and Generate name
    // the form by the other heading.
    enum class Heading { Structure, Representation };

    void CreatePanel();
    void CreatePages();
    void CreateWorkArea();

    attainex::Graph ReadPanelGraph() const;
    bool PanelInKAOFOForm() const;
    void SetPanelForm(PanelForm form, Heading heading);

    // Runs one action; an error ends it with its message in a box, and what
    // the action changed before stays changed.
    template <class Action>
    void Guarded(Action action);
    // Plain box for the window's own messages; the critical icon for errors.
    void ShowMessage(const QString& text);
    void ShowError(const QString& text);

    // What the worker hands back to the window's thread.
    struct RunOutcome {
        std::optional<attainex::Answer> answer;
        QString error;  // set when the run raised an error
        std::int64_t elapsedMs = 0;
    };
    attainex::Request BuildRequest(const attainex::Graph& g, double threshold) const;
    void StartRun(attainex::Request request);
    void ShowProgress(const attainex::ProgressReport& report);
    void FinishRun(const RunOutcome& outcome);
    void ShowAnswer(const attainex::Answer& answer, std::int64_t elapsedMs);
    void SetRunning(bool running);
    // Stops a run and waits for its thread; its result is not shown.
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

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool calculating_ = false;
    attainex::ui::Method runMethod_ = attainex::ui::Method::Bounded;
};
