/*
 * Computes how a reliability measure changes with the common link reliability p, plots it, and
 * saves the plot as PNG. A request passed to Start runs on the BackgroundRun worker, which writes
 * answer_; Finish, back on the window's thread after the worker is joined, passes the answer to
 * ShowCurve. ShowCurve turns it into a CurvePicture, fills the text lines and keeps the full
 * picture in picture_, from which ShowRange gives the plot a copy with the chosen left end.
 * CurvePlot only draws the picture it holds, so the page and the saved file share one drawing
 * path. The request and the present reliability are remembered at Start, because ShowCurve needs
 * them once the answer arrives.
 */
#include "ui/CurvePage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>

#include "model/NumberText.h"
#include "ui/BackgroundRun.h"
#include "ui/WindowTexts.h"

namespace attainex::ui {
namespace {

namespace texts = attainex::ui::texts;

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

QString Number(double value) { return QString::fromStdString(FormatGeneral(value)); }

// The measure at p, as the answer gives it (p is one of the points asked for).
std::optional<double> ValueAt(const CurveAnswer& answer, double p) {
    // The comparison is exact on purpose: CurvePoints puts this very double into the list of
    // points, so no tolerance is needed. A p that was not among the points gives no value, and the
    // caller then draws no mark.
    for (const CurvePoint& point : answer.points)
        if (point.p == p) return point.value;
    return std::nullopt;
}

const char* AxisTitle(Measure measure) {
    switch (measure) {
    case Measure::KTerminal: return texts::AxisKTerminal;
    case Measure::Residual: return texts::AxisResidual;
    case Measure::MeanPairwise:
    case Measure::EachPair: return texts::AxisMeanPairwise;
    // Leaves the switch for the return below it. With no default label, a compiler can still warn
    // when a new Measure is not handled here.
    case Measure::AllTerminal: break;
    }
    return texts::AxisAllTerminal;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    // The parent owns the button and deletes it, so callers keep a plain pointer.
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

QLabel* MakeLine(QWidget* parent, const char* name, const QRect& place) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    // Lets the numbers in the line be selected and copied with the mouse or the keyboard.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Evenly spaced values of p: enough for a smooth line at the page's width,
// and over the range where real links live too.
constexpr std::size_t CurveSamples = 201;

}  // namespace

// The points at which the measure is computed, in ascending order. The network's present p is
// added so that its mark gets a computed value instead of one interpolated between samples.
std::vector<double> CurvePoints(std::optional<double> present) {
    std::vector<double> ps = EvenlySpaced(CurveSamples);
    // Inserted only when no sample equals it exactly, so p appears once; upper_bound keeps the
    // order that the drawn path depends on.
    if (present && std::find(ps.begin(), ps.end(), *present) == ps.end())
        ps.insert(std::upper_bound(ps.begin(), ps.end(), *present), *present);
    return ps;
}

double RangeStart(const std::vector<CurvePoint>& points) {
    double last = 0.0;
    for (const CurvePoint& point : points)
        if (point.value <= 1e-3) last = std::max(last, point.p);
    // The small addend stops a product that lands just under a whole number from dropping a full
    // step: 0.35 must stay 0.35 and not become 0.3.
    return std::floor(last * 20.0 + 1e-9) / 20.0;
}

const QColor CurvePlot::CurveColour(0x1f, 0x5f, 0xbf);
const QColor CurvePlot::ThresholdColour(0xc8, 0x28, 0x28);

namespace {

const QColor PresentColour(0x2e, 0x8b, 0x2e);
const QColor GridColour(0xe4, 0xe4, 0xe4);

// Room around the axes' ranges for the tick labels and the titles.
constexpr double LeftRoom = 66;
constexpr double BottomRoom = 46;
constexpr double TopRoom = 12;
constexpr double TitleRoom = 34;
constexpr double RightRoom = 18;
constexpr int Ticks = 10;

// A text beside a point, kept inside the frame, on a light background so
// that the curve passing behind it does not cross it out.
void Caption(QPainter& painter, const QRectF& frame, QPointF at, const QString& text, bool left) {
    const QFontMetricsF metrics(painter.font());
    const double width = metrics.horizontalAdvance(text);
    // The text starts 6 pixels right of the point, or ends 6 pixels left of it; the clamps then
    // push it back inside the frame. The y worked out below is the text's baseline, so the ascent
    // and the descent bound it differently at the top and at the bottom.
    double x = left ? at.x() - width - 6 : at.x() + 6;
    x = std::clamp(x, frame.left() + 4, frame.right() - width - 4);
    const double y = std::clamp(at.y() - 6, frame.top() + metrics.ascent() + 2, frame.bottom() - metrics.descent() - 2);
    const QRectF box(x - 3, y - metrics.ascent() - 1, width + 6, metrics.height() + 2);
    // The saved state brings back the caller's pen, which the text is drawn with; the box itself
    // is drawn without an outline.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRoundedRect(box, 3, 3);
    painter.restore();
    painter.drawText(QPointF(x, y), text);
}

}  // namespace

CurvePlot::CurvePlot(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 160);
}

void CurvePlot::SetPicture(CurvePicture picture) {
    picture_ = std::move(picture);
    update();
}

QRectF CurvePlot::Frame() const {
    // A title needs a higher top margin. The frame is worked out anew from the current size and
    // title at each call, so nothing has to be updated on a resize.
    const double top = picture_.title.isEmpty() ? TopRoom : TitleRoom;
    return QRectF(LeftRoom, top, width() - LeftRoom - RightRoom, height() - top - BottomRoom);
}

// Maps a reliability and a measure value to widget coordinates. With pFrom 0.5, p = 0.75 falls at
// (0.75 - 0.5) / 0.5, the middle of the frame. The value is subtracted from the bottom because y
// grows downwards. A p below pFrom lands left of the frame and is left to the painter's clip.
QPointF CurvePlot::PlotPosition(double p, double value) const {
    const QRectF frame = Frame();
    // The upper limit keeps the divisor below at 0.05 or more, even if the range were to start at
    // 1. paintEvent repeats this clamp, and the two must agree or the grid would not meet the
    // frame's edge.
    const double from = std::clamp(picture_.pFrom, 0.0, 0.95);
    return {frame.left() + (p - from) / (1.0 - from) * frame.width(), frame.bottom() - value * frame.height()};
}

// Draws from back to front: grid, labels and titles first, since they lie partly outside the
// frame, then under a clip the threshold, the curve and the marks. A caption therefore covers the
// lines behind it.
void CurvePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = Frame();
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    const QFontMetricsF metrics(small);

    // Grid and tick labels: every tenth of the values; along p, at round
    // steps (0,01, 0,02, 0,05 or 0,1) of about a tenth of its range.
    const double from = std::clamp(picture_.pFrom, 0.0, 0.95);
    // The finest step that covers the range in at most ten intervals wins. The whole axis keeps
    // 0.1; a range from 0.5 takes 0.05, as 0.05 * 10 reaches 0.5; one from 0.8 takes 0.02.
    double step = 0.1;
    for (const double round : {0.01, 0.02, 0.05})
        if (round * Ticks >= (1.0 - from) - 1e-9) {
            step = round;
            break;
        }
    // Counting whole steps avoids the error that repeated addition would build up, and the
    // tolerances keep a tick that falls on either end. From 0.35 with step 0.1, the first k is 4,
    // so the first label stands at 0.4 and not at the frame's edge.
    for (long k = std::lround(std::ceil(from / step - 1e-9)); k * step <= 1.0 + 1e-9; ++k) {
        const double p = static_cast<double>(k) * step;
        // Rounding to six decimals removes the floating-point tail: 3 * 0.1 is slightly more than
        // 0.3.
        const QString pLabel = Number(std::round(p * 1e6) / 1e6);
        painter.setPen(QPen(GridColour, 1));
        painter.drawLine(PlotPosition(p, 0.0), PlotPosition(p, 1.0));
        painter.setPen(Qt::black);
        const QPointF below = PlotPosition(p, 0.0);
        painter.drawText(QPointF(below.x() - metrics.horizontalAdvance(pLabel) / 2, below.y() + metrics.ascent() + 4),
                         pLabel);
    }
    for (int i = 0; i <= Ticks; ++i) {
        const double at = static_cast<double>(i) / Ticks;
        const QString label = Number(at);
        painter.setPen(QPen(GridColour, 1));
        painter.drawLine(PlotPosition(from, at), PlotPosition(1.0, at));
        painter.setPen(Qt::black);
        const QPointF beside = PlotPosition(from, at);
        painter.drawText(QPointF(beside.x() - metrics.horizontalAdvance(label) - 5, beside.y() + metrics.ascent() / 2 - 1),
                         label);
    }
    if (!picture_.title.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.15);
        // Restoring brings back the small font, whose metrics place the texts drawn after the
        // title.
        painter.save();
        painter.setFont(bold);
        painter.drawText(QRectF(0, 4, width(), TitleRoom - 8), Qt::AlignCenter, picture_.title);
        painter.restore();
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(frame);

    // Axis titles: p below, the measure along the left side.
    const QString pTitle = T(texts::AxisP);
    painter.drawText(QPointF(frame.center().x() - metrics.horizontalAdvance(pTitle) / 2, height() - 6), pTitle);
    painter.save();
    // The origin moves to the middle of the left side before the quarter turn, so the title reads
    // upwards and half its width, taken negative, centres it along the axis.
    painter.translate(metrics.ascent() + 2, frame.center().y());
    painter.rotate(-90);
    painter.drawText(QPointF(-metrics.horizontalAdvance(picture_.valueTitle) / 2, 0), picture_.valueTitle);
    painter.restore();

    // Cuts off the part of the curve below the range's start. The margin of 6 pixels leaves room
    // for marks that sit on the frame's edge, such as one at p = 1.
    painter.setClipRect(frame.adjusted(-6, -6, 6, 6));
    if (picture_.threshold && *picture_.threshold >= 0.0 && *picture_.threshold <= 1.0) {
        const double t = *picture_.threshold;
        painter.setPen(QPen(ThresholdColour, 1.5));
        painter.drawLine(PlotPosition(from, t), PlotPosition(1.0, t));
        Caption(painter, frame, PlotPosition(from, t), T(texts::SeriesThreshold).arg(Number(t)), false);
    }
    if (!picture_.curve.empty()) {
        QPainterPath path(PlotPosition(picture_.curve.front().x(), picture_.curve.front().y()));
        for (const QPointF& point : picture_.curve) path.lineTo(PlotPosition(point.x(), point.y()));
        painter.setPen(QPen(CurveColour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }

    // The marks: a dotted drop to the axis of p, the mark, and its value of p.
    const auto mark = [&](const QPointF& point, const QColor& colour, bool square, double rise, const QString& text) {
        const QPointF at = PlotPosition(point.x(), point.y());
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(at, PlotPosition(point.x(), 0.0));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(colour);
        if (square) painter.drawRect(QRectF(at.x() - 5.5, at.y() - 5.5, 11, 11));
        else painter.drawEllipse(at, 6, 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(colour.darker(130));
        // The rise lifts the caption above the axis of p; the two marks use different rises, 4 and
        // 24, so their captions do not share a line when their values of p are close. In the right
        // half the text goes to the left of the drop.
        Caption(painter, frame, PlotPosition(point.x(), 0.0) - QPointF(0, rise), text, point.x() > 0.5);
    };
    // The present point is a circle and the threshold's point a square, so they differ by more
    // than colour; the square is drawn last and lies on top when they coincide.
    if (picture_.present)
        mark(*picture_.present, PresentColour, false, 4, T(texts::SeriesPresent) + QStringLiteral(" = ") + Number(picture_.present->x()));
    if (picture_.reach)
        mark(*picture_.reach, ThresholdColour, true, 24, T(texts::SeriesReach) + QStringLiteral(" = ") + Number(picture_.reach->x()));
}

CurvePage::CurvePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabCurve"));
    BtnCurve = MakeButton(this, "BtnCurve", T(texts::BtnCurve), QRect(10, 6, 130, 32));
    BtnCurveStop = MakeButton(this, "BtnCurveStop", T(texts::BtnStop), QRect(150, 6, 110, 32));
    BtnCurveStop->hide();
    BtnCurvePng = MakeButton(this, "BtnCurvePng", T(texts::BtnCurvePng), QRect(500, 6, 180, 32));
    BtnCurvePng->setEnabled(false);
    LbCurveProgress = MakeLine(this, "LbCurveProgress", QRect(270, 6, 225, 32));
    LbCurveProgress->setWordWrap(true);
    QFont small = LbCurveProgress->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    LbCurveProgress->setFont(small);

    CBCurveRange = new QComboBox(this);
    CBCurveRange->setObjectName(QStringLiteral("CBCurveRange"));
    CBCurveRange->addItem(T(texts::RangeWhole));
    // A placeholder: ShowCurve rewrites the text of this entry, index 1, with the start found for
    // the curve. ShowRange relies on index 0 being the whole axis.
    CBCurveRange->addItem(T(texts::RangeFrom).arg(Number(0.0)));
    CBCurveRange->setEnabled(false);

    PlotCurve = new CurvePlot(this);
    PlotCurve->setObjectName(QStringLiteral("PlotCurve"));
    LbCurvePresent = MakeLine(this, "LbCurvePresent", QRect());
    LbCurveReach = MakeLine(this, "LbCurveReach", QRect());
    LbCurveMethod = MakeLine(this, "LbCurveMethod", QRect());
    // Wrapping lets Relayout ask each line how tall it gets at the page's width.
    for (QLabel* label : {LbCurvePresent, LbCurveReach, LbCurveMethod}) label->setWordWrap(true);

    Relayout();

    run_ = new BackgroundRun(this);
    connect(run_, &BackgroundRun::Progress, this, &CurvePage::ShowProgress);
    connect(run_, &BackgroundRun::Finished, this, &CurvePage::Finish);
    // The page does not build a request itself: it passes the click on, and the run begins when
    // Start is called with a ready request.
    connect(BtnCurve, &QPushButton::clicked, this, &CurvePage::CurveRequested);
    connect(BtnCurveStop, &QPushButton::clicked, run_, &BackgroundRun::Stop);
    connect(BtnCurvePng, &QPushButton::clicked, this, &CurvePage::SavePicture);
    // Connected after the entries are added, because the first addItem already changes the current
    // index and would call ShowRange during construction.
    connect(CBCurveRange, &QComboBox::currentIndexChanged, this, [this] { ShowRange(); });
}

void CurvePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// The buttons in a row, the plot taking the room the page has, and the three
// lines below it, each as tall as its text. Placed here rather than by a
// layout, so that the places change only when the page's size or the lines'
// texts do.
void CurvePage::Relayout() {
    // Below these sizes the controls keep their places and the page shows only part of them.
    const int w = std::max(width(), 560), h = std::max(height(), 300);
    BtnCurve->setGeometry(10, 6, 130, 32);
    BtnCurveStop->setGeometry(150, 6, 110, 32);
    BtnCurvePng->setGeometry(w - 190, 6, 184, 32);
    CBCurveRange->setGeometry(w - 360, 6, 164, 32);
    LbCurveProgress->setGeometry(270, 6, w - 360 - 276, 32);
    // The lines are stacked from the bottom up, so the method stands lowest, and an empty line
    // takes no height. With a page 500 high and three lines of 22, bottom goes from 496 to 430,
    // and the plot, 384 high from y = 42, ends 4 pixels above the first line.
    int bottom = h - 4;
    for (QLabel* line : {LbCurveMethod, LbCurveReach, LbCurvePresent}) {
        const int tall = line->text().isEmpty() ? 0 : std::max(22, line->heightForWidth(w - 20));
        bottom -= tall;
        line->setGeometry(10, bottom, w - 20, tall);
    }
    PlotCurve->setGeometry(4, 42, w - 8, std::max(120, bottom - 46));
}

void CurvePage::ShowRange() {
    // Only the copy gets a start, so picture_ keeps the whole curve and either range can be chosen
    // again without another computation.
    CurvePicture shown = picture_;
    shown.pFrom = CBCurveRange->currentIndex() == 1 ? rangeStart_ : 0.0;
    PlotCurve->SetPicture(std::move(shown));
}

// The run writes into this page: it must end before the page's members go.
CurvePage::~CurvePage() { Abandon(); }

bool CurvePage::Running() const { return run_->Running(); }

// Blocks until the worker has ended. Finished does not come for an abandoned run, so the buttons
// have to be put back here.
void CurvePage::Abandon() {
    if (!run_->Running()) return;
    run_->Abandon();
    SetRunning(false);
}

bool CurvePage::Start(Request request, PresentReliability present) {
    // This check comes before anything is changed: a going run still writes answer_, which the
    // code below resets.
    if (run_->Running()) return false;
    const std::optional<double> p =
        present.kind == PresentReliability::Kind::None ? std::nullopt : std::optional<double>(present.p);
    const std::vector<double> ps = CurvePoints(p);
    // Copied before the request is moved into the run; ShowCurve reads its threshold later.
    request_ = request;
    presentAsked_ = present;
    // Without this, an earlier answer could be taken for the result of a run that ended in an
    // error.
    answer_.reset();
    SetRunning(true);
    // The points are captured by value because this function returns while the worker still needs
    // them. answer_ needs no lock: the window's thread reads it in Finish, after the join.
    return run_->Start(std::move(request), [this, ps](const Request& r) { answer_ = ComputeCurve(r, ps); });
}

void CurvePage::SetRunning(bool running) {
    BtnCurve->setEnabled(!running);
    BtnCurveStop->setVisible(running);
    BtnCurveStop->setEnabled(running);
    LbCurveProgress->setText(running ? T(texts::ProgressStart) : QString());
}

void CurvePage::ShowProgress(const ProgressReport& report) { LbCurveProgress->setText(ProgressText(report)); }

// On an error the previous curve stays on view, since only ShowCurve and Clear replace it.
// CurveFinished is emitted in both cases, after the buttons are back in their idle state.
void CurvePage::Finish(const QString& error, qint64) {
    SetRunning(false);
    if (!error.isEmpty() || !answer_) {
        ShowBox(this, QMessageBox::Critical, error);
    } else {
        ShowCurve(*answer_);
    }
    emit CurveFinished();
}

void CurvePage::Clear() {
    // First of all, so that a run still going cannot bring its curve back onto the emptied page.
    Abandon();
    shown_.reset();
    LbCurvePresent->clear();
    LbCurveReach->clear();
    LbCurveMethod->clear();
    BtnCurvePng->setEnabled(false);
    CBCurveRange->setEnabled(false);
    picture_ = CurvePicture{};
    PlotCurve->SetPicture(CurvePicture{});
    Relayout();
}

// Puts an answer on view. The picture is built in a local and stored in picture_ only once
// complete, so the plot does not show a half-filled one.
void CurvePage::ShowCurve(const CurveAnswer& answer) {
    shown_ = answer;
    CurvePicture picture;
    picture.valueTitle = T(AxisTitle(answer.measure));
    for (const CurvePoint& point : answer.points) picture.curve.emplace_back(point.p, point.value);
    LbCurvePresent->clear();
    LbCurveReach->clear();
    LbCurveMethod->clear();
    BtnCurvePng->setEnabled(!answer.points.empty());

    if (answer.points.empty()) {
        // Stopped before the end: no curve, and the reason why.
        const char* why = answer.stop == StopReason::TimeLimit     ? texts::CurveTimeLimit
                          : answer.stop == StopReason::MemoryBound ? texts::CurveMemoryBound
                                                                   : texts::CurveCancelled;
        LbCurveReach->setText(T(why));
        CBCurveRange->setEnabled(false);
        picture_ = picture;
        PlotCurve->SetPicture(std::move(picture));
        Relayout();
        return;
    }
    // The range where the measure is more than nothing, chosen at first when
    // it leaves out a fifth of the axis or more.
    LbCurveMethod->setText(T(answer.polynomial.empty() ? texts::CurveBySweep : texts::CurveByPolynomial));
    // With values up to 0.001 until p = 0.23, the start is 0.2 and the shorter range is chosen at
    // once; until 0.19, it is 0.15 and is only offered; until 0.04, it is 0 and the choice is
    // disabled.
    rangeStart_ = RangeStart(answer.points);
    CBCurveRange->setItemText(1, T(texts::RangeFrom).arg(Number(rangeStart_)));
    CBCurveRange->setEnabled(rangeStart_ > 0.0);
    {
        // Changing the index would call ShowRange while picture_ still holds the previous curve;
        // the call at the end does it once, with the new one.
        const QSignalBlocker quiet(CBCurveRange);
        CBCurveRange->setCurrentIndex(rangeStart_ >= 0.2 ? 1 : 0);
    }

    // The value saved by Start, not a fresh reading of the panel, so the mark belongs to the
    // network the curve was computed for.
    const PresentReliability& present = presentAsked_;
    if (present.kind == PresentReliability::Kind::None) {
        LbCurvePresent->setText(T(texts::PresentNone));
    } else if (const std::optional<double> value = ValueAt(answer, present.p)) {
        picture.present = QPointF(present.p, *value);
        LbCurvePresent->setText(present.kind == PresentReliability::Kind::Common
                                    ? T(texts::PresentCommon).arg(Number(present.p), Number(*value))
                                    : T(texts::PresentPartly)
                                          .arg(present.ownLinks)
                                          .arg(Number(present.p), Number(*value)));
    }

    // Both are needed: the threshold comes from the request, the answer says where the curve
    // reaches it. Without either, no line, mark or text about a threshold appears.
    if (request_.threshold && answer.reach) {
        const double t = *request_.threshold;
        picture.threshold = t;
        switch (*answer.reach) {
        case ReachKind::Reached:
            picture.reach = QPointF(answer.reachP, t);
            LbCurveReach->setText(T(texts::ReachFound).arg(Number(t), Number(answer.reachP)));
            break;
        case ReachKind::OnlyAtOne:
            // The mark sits at the threshold's height on the right edge, at p = 1. An unreachable
            // threshold keeps its line and its text but gets no mark.
            picture.reach = QPointF(1.0, t);
            LbCurveReach->setText(T(texts::ReachOnlyAtOne).arg(Number(t)));
            break;
        case ReachKind::Unreachable: LbCurveReach->setText(T(texts::ReachNever).arg(Number(t))); break;
        }
    }
    // Stored before ShowRange, which copies from it; Relayout follows because the new texts may
    // change the lines' heights and so the plot's.
    picture_ = std::move(picture);
    ShowRange();
    Relayout();
}

bool CurvePage::SavePlot(const QString& fileName) const {
    // Drawn anew at the saved size, with the range on view and a title.
    CurvePlot plot;
    // The plot has no parent and is never shown, so its size must be set by hand before rendering:
    // Frame works from width and height.
    plot.resize(SavedSize);
    QFont larger = PlotCurve->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.35);  // read at the picture's size
    plot.setFont(larger);
    CurvePicture picture = PlotCurve->Picture();
    const QString measure = picture.valueTitle;
    picture.title = networkName_.isEmpty() ? measure : T(texts::CurveTitle).arg(networkName_, measure);
    plot.SetPicture(std::move(picture));
    QImage image(SavedSize, QImage::Format_RGB32);
    // A new QImage of a given size holds undefined pixels until it is filled.
    image.fill(Qt::white);
    plot.render(&image);
    return image.save(fileName, "PNG");
}

void CurvePage::SavePicture() {
    FileQuestion question{T(texts::PngDialogCaption), T(texts::FilterPng), pictureStart_, true};
    QString name = chooser_ ? chooser_(this, question) : AskWithFileDialog(this, question);
    // An empty name means that no file was chosen, so nothing is written and nothing is reported.
    if (name.isEmpty()) return;
    // The suffix is added only to a bare name that is not an existing file: "curve" becomes
    // "curve.png", while "curve.v2" stays as it is. The content is PNG either way, as SavePlot
    // names the format itself.
    if (QFileInfo(name).suffix().isEmpty() && !QFileInfo::exists(name)) name += QStringLiteral(".png");
    if (SavePlot(name)) return;
    ShowBox(this, QMessageBox::Critical, T(texts::PngFailed).arg(name));
}

}  // namespace attainex::ui
