#pragma once
// The page "Зависимость от надёжности рёбер": the chosen measure against the
// common link reliability p from 0 to 1, with the threshold drawn across it,
// the present p and the reach p* (the smallest p at which the measure attains
// the threshold) marked and written out. The curve is computed on a worker
// thread, with progress and Прервать; the picture can be saved as PNG.
//
// The page does not read the network panel: its button asks the window
// (CurveRequested), and the window hands over the request with Start.

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "reliability/Engine.h"
#include "ui/WidgetHelpers.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace attainex::ui {

class BackgroundRun;

// Where the network stands now on the curve's axis of p.
struct PresentReliability {
    enum class Kind {
        Common,    // every link has the reliability p
        Partly,    // links given their own value keep it; the others have p
        None,      // every link has its own value: the measure does not depend on p
    };
    Kind kind = Kind::Common;
    double p = 0.0;
    std::size_t ownLinks = 0;
};

// The values of p at which the page computes the measure: evenly spaced from
// 0 to 1, and the present p among them in its place.
std::vector<double> CurvePoints(std::optional<double> present);

// Where the measure leaves 0: the largest multiple of 0.05 at or below every
// p at which it is at most 0.001 (0 when it is above that from the start).
// The range of p where real links live starts there.
double RangeStart(const std::vector<CurvePoint>& points);

// What the plot draws; points are (p, value), the axis of p from pFrom to
// 1 and the axis of values from 0 to 1.
struct CurvePicture {
    std::vector<QPointF> curve;
    QString title;                     // above the plot, when set (the saved picture's)
    QString valueTitle;                // the title of the axis of values: the measure
    double pFrom = 0.0;
    std::optional<double> threshold;   // drawn across when it lies within 0..1
    std::optional<QPointF> present;    // the network as it is now
    std::optional<QPointF> reach;      // (p*, threshold)
};

// The plot of a curve, drawn with QPainter: grid, axes with decimal commas,
// the curve, the threshold across it and the two marks with their values.
class CurvePlot : public QWidget {
public:
    explicit CurvePlot(QWidget* parent = nullptr);

    void SetPicture(CurvePicture picture);
    const CurvePicture& Picture() const { return picture_; }

    // Where the point (p, value) is drawn, in the widget's pixels.
    QPointF PlotPosition(double p, double value) const;

    // The colours of the curve and of the threshold.
    static const QColor CurveColour;
    static const QColor ThresholdColour;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF Frame() const;  // the area of the axes' ranges
    CurvePicture picture_;
};

class CurvePage : public QWidget {
    Q_OBJECT

public:
    explicit CurvePage(QWidget* parent = nullptr);
    ~CurvePage() override;

    // Computes the request's measure at CurvePoints and the reach of its
    // threshold. False (nothing starts) while a curve is being computed.
    bool Start(Request request, PresentReliability present);
    bool Running() const;
    // Stops a run and waits for it; nothing is shown.
    void Abandon();
    // Another network is in the panel: the run stops, and the page shows no
    // curve, as at the start.
    void Clear();

    // The picture of the plot as PNG, at SavedSize with a title that names
    // the network and the measure. False when it cannot be written.
    bool SavePlot(const QString& fileName) const;
    static constexpr QSize SavedSize{1200, 800};
    // The name the saved picture's title gives the network.
    void SetNetworkName(const QString& name) { networkName_ = name; }

    // The answer on view; nullopt before the first curve.
    const std::optional<CurveAnswer>& Shown() const { return shown_; }

    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // The file the picture's dialog proposes (beside the network's file).
    void SetPictureStart(const QString& file) { pictureStart_ = file; }

signals:
    // The page's button asks for a curve of the network in the panel.
    void CurveRequested();
    // A curve run ended and its result (or its error) is on view.
    void CurveFinished();

private:
    void ShowProgress(const ProgressReport& report);
    void Finish(const QString& error, qint64 elapsedMs);
    void ShowCurve(const CurveAnswer& answer);
    void SetRunning(bool running);
    void SavePicture();

    QPushButton* BtnCurve = nullptr;
    QPushButton* BtnCurveStop = nullptr;
    QPushButton* BtnCurvePng = nullptr;
    QLabel* LbCurveProgress = nullptr;
    CurvePlot* PlotCurve = nullptr;
    QLabel* LbCurvePresent = nullptr;
    QLabel* LbCurveReach = nullptr;
    QLabel* LbCurveMethod = nullptr;  // how the values were found
    QComboBox* CBCurveRange = nullptr;  // the whole range of p, or from where the measure leaves 0

    BackgroundRun* run_ = nullptr;
    // Set by the run, read once it has finished.
    std::optional<CurveAnswer> answer_;
    Request request_;                 // the request of the run going or last shown
    PresentReliability presentAsked_;
    std::optional<CurveAnswer> shown_;
    FileChooser chooser_;
    QString pictureStart_;
    QString networkName_;
    CurvePicture picture_;  // the picture of the curve on view, over the whole range
    double rangeStart_ = 0.0;
    void ShowRange();
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace attainex::ui
