#pragma once
// The main window. Every handler reads the controls, calls the core, writes
// texts and captions back and reports failures in a message box; the network
// exists only as the panel's texts, and the panel's form only as its captions.

#include <cstdint>

#include <QString>
#include <QWidget>

#include "model/TypesUnit.h"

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

}  // namespace attainex::ui

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);

public slots:
    void BtnGenerateClick();
    void BBtnConvertClick();
    void BBtnEnterLinksRelClick();
    void BBtnLoadClick();
    void BBtnSaveClick();
    void BBtnCheckClick();
    void BBtnCalculateClick();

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
    void ShowMessage(const QString& text);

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
};
