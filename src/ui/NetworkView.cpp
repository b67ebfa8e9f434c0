/*
 * Draws a network that can be zoomed and panned, colours it by how much its links and nodes
 * matter, and lists the most important links beside it. ShowNetwork takes the graph, PlaceNodes
 * finds the places and BuildScene makes the items; painting and table then find links by their
 * index in linkItems_. ComputeWeakLinks starts a background run whose result waits in answer_
 * until FinishWeakLinks checks it against the drawing. A new network abandons the run and drops
 * the old importances first. NetworkCanvas handles zoom, fitting and clicks, and reports them by
 * signals.
 */
#include "ui/NetworkView.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "graphops/Layout.h"
#include "model/Errors.h"
#include "model/NumberText.h"
#include "ui/WidgetHelpers.h"
#include "ui/BackgroundRun.h"
#include "ui/WindowTexts.h"

namespace attainex::ui {
namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Scene units: one link length of the layout, and the size of a node.
constexpr double LinkLength = 90.0;
constexpr double NodeRadius = 13.0;
// The drawing never shows nodes larger than this against their scene size:
// a network of two nodes should not fill the screen.
constexpr double LargestZoom = 1.6;
// Below this zoom (a node some 7 pixels across) the nodes' names are hidden.
constexpr double NamesFromZoom = 0.28;
// Pictures keep their longer side within this many pixels.
constexpr int LargestPicture = 8000;

// What an item of the scene stands for, kept in its data.
constexpr int KindKey = 0;
constexpr int NumberKey = 1;
// Neither kind is 0, which toInt gives for an item without this data, so the number or name on a
// node is not taken for a node itself.
constexpr int NodeKind = 1;
constexpr int LinkKind = 2;

const QColor NodeFill(206, 226, 255);
const QColor NodeEdge(30, 60, 120);
const QColor TerminalFill(255, 176, 32);
const QColor TerminalEdge(150, 40, 0);
const QColor PlainLink(120, 120, 130);
const QColor HighlightColour(20, 90, 255);

QString Short(double value) { return QString::fromStdString(FormatSignificant(value, 6)); }

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(T(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

// The colour for a share of the largest importance, clamped to 0..1. Share 0 gives hue 1/3 at
// saturation 0.25, a pale green; 0.5 gives hue 1/6 at 0.60, a yellow; 1 gives hue 0 at 0.95, a
// strong red.
QColor ImportanceColour(double share) {
    if (!(share >= 0.0)) share = 0.0;  // NaN too
    share = std::min(share, 1.0);
    // Hue from green (1/3) down to red (0); stronger and darker as it matters more.
    return QColor::fromHsvF(static_cast<float>((1.0 - share) / 3.0), static_cast<float>(0.25 + 0.7 * share),
                            static_cast<float>(0.80 - 0.05 * share));
}

// Returns indexes into links, so that a table row can be tied to its link item. The sort is
// stable: importances 0.2, 0.5, 0.2, 0.4 with count 3 give 1, 3, 0, equal links keeping their
// order. A count above the number of links returns them all.
std::vector<std::size_t> MostImportant(const std::vector<LinkImportance>& links, std::size_t count) {
    std::vector<std::size_t> order(links.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return links[a].birnbaum > links[b].birnbaum; });
    if (order.size() > count) order.resize(count);
    return order;
}

// ---------------------------------------------------------------------------

NetworkCanvas::NetworkCanvas(QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("NetworkCanvas"));
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundBrush(Qt::white);
}

// A zoom by hand ends the automatic fitting, or the next resize would undo it. Both axes are
// scaled alike, so m11 alone is the zoom.
void NetworkCanvas::ZoomBy(double factor) {
    keepFitting_ = false;
    scale(factor, factor);
    emit ZoomChanged(transform().m11());
}

void NetworkCanvas::Fit() {
    keepFitting_ = true;
    FitOnce();
}

void NetworkCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // A page in the back has no size of its own yet: the drawing is fitted
    // again once it is shown.
    // A fit that shows or hides a scroll bar resizes the view once more.
    if (keepFitting_ && !fitting_) {
        // Set for the time of the fit, so that a nested resizeEvent does not fit in its turn and
        // recurse.
        fitting_ = true;
        FitOnce();
        fitting_ = false;
    }
}

// Fits the bounding box of the items, widened by a node radius on each side. With no scene or
// nothing drawn it returns without a signal; otherwise ZoomChanged goes out last, with the final
// zoom.
void NetworkCanvas::FitOnce() {
    if (!scene()) return;
    const QRectF all = scene()->itemsBoundingRect();
    if (all.isEmpty()) return;
    fitInView(all.adjusted(-NodeRadius, -NodeRadius, NodeRadius, NodeRadius), Qt::KeepAspectRatio);
    // If the fit of a small network came out at zoom 5, the transform would be replaced by a plain
    // scale of 1.6. That drops the fitted position, so the drawing is centred again.
    if (transform().m11() > LargestZoom) {
        setTransform(QTransform::fromScale(LargestZoom, LargestZoom));
        centerOn(all.center());
    }
    emit ZoomChanged(transform().m11());
}

void NetworkCanvas::wheelEvent(QWheelEvent* event) {
    // Turns of the wheel multiply: a usual notch of 120 gives 1.0015^120, about 1.2, and a notch
    // back gives the inverse, which restores the zoom.
    ZoomBy(std::pow(1.0015, event->angleDelta().y()));
    event->accept();
}

void NetworkCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomBy(1.25); return;
    case Qt::Key_Minus: ZoomBy(0.8); return;
    case Qt::Key_0: Fit(); return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: keepFitting_ = false; [[fallthrough]];
    default: QGraphicsView::keyPressEvent(event);  // the arrows scroll
    }
}

void NetworkCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The topmost item may be the number or name belonging to a node, so the search climbs
        // through the parents to the disc, which carries the node's number. The press is then used
        // up and starts no pan.
        for (QGraphicsItem* item = itemAt(event->position().toPoint()); item; item = item->parentItem())
            if (item->data(KindKey).toInt() == NodeKind) {
                emit NodeClicked(item->data(NumberKey).toInt());
                event->accept();
                return;
            }
    }
    if (event->button() == Qt::LeftButton) keepFitting_ = false;
    QGraphicsView::mousePressEvent(event);  // a drag pans
}

// ---------------------------------------------------------------------------

NetworkView::NetworkView(QWidget* parent) : QWidget(parent) {
    // Everything but the placeholder sits in body_, so that ToggleDetached can move the whole
    // drawing to a window and back by moving one widget.
    setObjectName(QStringLiteral("NetworkView"));
    pageLayout_ = new QVBoxLayout(this);
    pageLayout_->setContentsMargins(6, 6, 6, 6);
    placeholder_ = new QLabel(T(texts::DrawingDetached), this);
    placeholder_->setObjectName(QStringLiteral("LbDrawingDetached"));
    placeholder_->hide();
    pageLayout_->addWidget(placeholder_);

    body_ = new QWidget(this);
    pageLayout_->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* tools = new QHBoxLayout;
    QPushButton* zoomIn = MakeButton(body_, "BtnZoomIn", texts::BtnZoomIn);
    QPushButton* zoomOut = MakeButton(body_, "BtnZoomOut", texts::BtnZoomOut);
    QPushButton* fit = MakeButton(body_, "BtnFit", texts::BtnFit);
    QPushButton* picture = MakeButton(body_, "BtnExportPicture", texts::BtnExportPicture);
    detach_ = MakeButton(body_, "BtnDetach", texts::BtnDetach);
    weakLinks_ = MakeButton(body_, "BtnWeakLinks", texts::BtnWeakLinks);
    stop_ = MakeButton(body_, "BtnStopWeakLinks", texts::BtnStop);
    stop_->hide();
    for (QPushButton* b : {zoomIn, zoomOut}) b->setFixedWidth(34);
    for (QPushButton* b : {zoomIn, zoomOut, fit, picture, detach_}) tools->addWidget(b);
    byMap_ = new QCheckBox(T(texts::ByMap), body_);
    byMap_->setObjectName(QStringLiteral("CBByMap"));
    byMap_->setChecked(true);
    byMap_->hide();  // only for networks whose file gives the nodes' places
    tools->addWidget(byMap_);
    tools->addStretch();
    tools->addWidget(weakLinks_);
    tools->addWidget(stop_);
    column->addLayout(tools);

    // The status line follows every change of the panel; it has no name, so
    // that it is no control of the window's own state.
    status_ = new QLabel(body_);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    column->addWidget(status_);
    progress_ = new QLabel(body_);
    progress_->setObjectName(QStringLiteral("LbWeakLinksProgress"));
    progress_->hide();
    column->addWidget(progress_);

    // The table stands beside the drawing: the page is wider than it is tall.
    split_ = new QSplitter(Qt::Horizontal, body_);
    QSplitter* split = split_;
    scene_ = new QGraphicsScene(this);
    // The order of creation fixes the places in the splitter: canvas 0, side panel 1. The stretch
    // factors below and the sizes set in ShowImportance rely on it.
    canvas_ = new NetworkCanvas(split);
    canvas_->setScene(scene_);
    side_ = new QWidget(split);
    auto* sideColumn = new QVBoxLayout(side_);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    legend_ = new QLabel(side_);
    legend_->setObjectName(QStringLiteral("LbLegend"));
    sideColumn->addWidget(legend_);
    table_ = new QTableWidget(0, 4, side_);
    table_->setObjectName(QStringLiteral("TblWeakLinks"));
    table_->setHorizontalHeaderLabels({T(texts::ColumnLink), T(texts::ColumnReliability), T(texts::ColumnBirnbaum),
                                       T(texts::ColumnImprovement)});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sideColumn->addWidget(table_);
    side_->hide();
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    column->addWidget(split, 1);

    connect(canvas_, &NetworkCanvas::ZoomChanged, this, &NetworkView::ShowNamesAt);
    connect(byMap_, &QCheckBox::toggled, this, [this] {
        // The same network drawn the other way: its weak links stay coloured.
        PlaceNodes();
        BuildScene();
        canvas_->Fit();
    });
    connect(zoomIn, &QPushButton::clicked, canvas_, [this] { canvas_->ZoomBy(1.25); });
    connect(zoomOut, &QPushButton::clicked, canvas_, [this] { canvas_->ZoomBy(0.8); });
    connect(fit, &QPushButton::clicked, canvas_, &NetworkCanvas::Fit);
    connect(picture, &QPushButton::clicked, this, &NetworkView::ExportPicture);
    connect(detach_, &QPushButton::clicked, this, &NetworkView::ToggleDetached);
    connect(weakLinks_, &QPushButton::clicked, this, &NetworkView::WeakLinksRequested);
    run_ = new BackgroundRun(this);
    connect(stop_, &QPushButton::clicked, run_, &BackgroundRun::Stop);
    connect(run_, &BackgroundRun::Progress, this,
            [this](const ProgressReport& report) { progress_->setText(ProgressText(report)); });
    connect(run_, &BackgroundRun::Finished, this, [this](const QString& error) { FinishWeakLinks(error); });
    connect(canvas_, &NetworkCanvas::NodeClicked, this, &NetworkView::NodeClicked);
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) { HighlightLink(row); });
}

// The job of a run writes answer_ through this. run_ is a child object, deleted by the base class
// only after the members are gone, so the run must be given up here.
NetworkView::~NetworkView() { run_->Abandon(); }

bool NetworkView::Computing() const { return run_->Running(); }

void NetworkView::ShowStatus(const QString& text) { status_->setText(text); }

QString NetworkView::StatusText() const { return status_->text(); }

// Fills places_ with scene coordinates, node i at index i - 1. The map is used only when each node
// has a place on earth and the box is checked; otherwise the layout decides. A place (2, -1)
// becomes (180, -90).
void NetworkView::PlaceNodes() {
    places_.clear();
    onMap_ = !earth_.empty() && earth_.size() == NodeCount(graph_) && byMap_->isChecked();
    const std::vector<NodePlace> places = onMap_ ? PlaceOnMap(graph_, earth_) : LayoutNetwork(graph_);
    for (const NodePlace& p : places) places_.emplace_back(p.x * LinkLength, p.y * LinkLength);
}

void NetworkView::ShowNamesAt(double zoom) {
    // Names keep a readable size at any zoom; where the nodes shrink to
    // specks, they would only cover the drawing.
    const bool readable = zoom >= NamesFromZoom;
    // Hiding a name's ground hides its text too. Visibility belongs to the item and not to the
    // view, so a saved picture follows it as well.
    for (QGraphicsItem* name : nameItems_) name->setVisible(readable);
}

// When only reliabilities or labels differ from the network on view, the nodes keep their places,
// the chosen nodes their marks and the view its zoom. When the links or the places on earth
// differ, all three start afresh. Importances are dropped either way, for they belong to the
// former values.
void NetworkView::ShowNetwork(const Graph& g, const std::vector<std::string>& labels,
                              const std::vector<GeoPoint>& earth) {
    // A drawing that changes under a run would be coloured by another network.
    AbandonRun();
    const std::size_t n = NodeCount(g);
    if (n > MaxDrawnNodes) {
        // The view is emptied so that it does not go on showing the former network. With places_
        // empty, the next network that can be drawn is laid out anew.
        graph_ = Graph{};
        places_.clear();
        terminal_.clear();
        ClearImportance();
        BuildScene();
        ShowStatus(T(texts::DrawingSkipped).arg(n).arg(MaxDrawnNodes));
        return;
    }
    const bool sameLinks = g.KAO == graph_.KAO && g.FO == graph_.FO && places_.size() == n && earth == earth_;
    graph_ = g;
    labels_ = labels;
    earth_ = earth.size() == n ? earth : std::vector<GeoPoint>{};
    byMap_->setVisible(!earth_.empty());
    if (!sameLinks) {
        PlaceNodes();
        terminal_.assign(n, 0);
    }
    // PaintLink and PaintNode compare only counts, and another network may have as many links or
    // nodes. The old importances must therefore go before new items are painted.
    ClearImportance();
    BuildScene();
    if (!sameLinks) canvas_->Fit();
    ShowStatus(T(texts::DrawnNetwork).arg(n).arg(linkItems_.size()));
}

void NetworkView::ShowUnreadable(const QString& why) { ShowStatus(T(texts::DrawingStale).arg(why)); }

// Empty for a node without a label and for a label that is just the node's number, so that
// NodeName gives "5" and not "5 (5)".
QString NetworkView::LabelOf(std::size_t node) const {
    if (node == 0 || node > labels_.size()) return {};
    // A label comes from a file: shown escaped, and not too long.
    const QString label = QString::fromStdString(Escaped(labels_[node - 1], 40));
    return label == QString::number(node) ? QString() : label;
}

QString NetworkView::NodeName(std::size_t node) const {
    const QString label = LabelOf(node);
    const QString number = QString::number(node);
    return label.isEmpty() ? number : number + QStringLiteral(" (") + label + QLatin1Char(')');
}

// Rebuilds the items from graph_ and places_. Clearing the scene deletes the old items, so the
// lists of pointers to them are emptied with it. Of the two arcs of a link, the one from the
// smaller node is kept: KAO 0, 1, 3, 4 with FO 2, 1, 3, 2 gives linkArc_ 0 and 2, the links 1 – 2
// and 2 – 3.
void NetworkView::BuildScene() {
    scene_->clear();
    nodeItems_.clear();
    nameItems_.clear();
    linkItems_.clear();
    linkArc_.clear();
    highlighted_ = -1;
    const std::size_t n = places_.size();
    if (n == 0) {
        scene_->setSceneRect(QRectF());
        return;
    }
    const auto at = [&](std::size_t node) { return QPointF(places_[node - 1].first, places_[node - 1].second); };

    // Links in the order of the edge-list form: every arc i -> w with i < w.
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t a = graph_.KAO[i - 1]; a < graph_.KAO[i]; ++a)
            if (i < graph_.FO[a]) linkArc_.push_back(a);
    QFont small;
    small.setPointSizeF(7.5);
    const bool linkTexts = linkArc_.size() <= MaxLinkTexts;
    for (std::size_t k = 0; k < linkArc_.size(); ++k) {
        const std::size_t a = linkArc_[k];
        // KAO gives the node an arc starts from: node i has the arcs KAO[i - 1] to KAO[i] - 1, so
        // the first entry greater than a stands at index i. With KAO 0, 2, 4, 6 and a = 3 that
        // entry is 4, at index 2, and u is 2.
        const std::size_t u = std::upper_bound(graph_.KAO.begin(), graph_.KAO.end(), a) - graph_.KAO.begin();
        const std::size_t v = graph_.FO[a];
        auto* line = scene_->addLine(QLineF(at(u), at(v)));
        line->setData(KindKey, LinkKind);
        line->setData(NumberKey, static_cast<int>(k));
        line->setZValue(0);
        const QString reliability = QString::fromStdString(FormatGeneral(graph_.Rel[a]));
        line->setToolTip(NodeName(u) + QStringLiteral(" – ") + NodeName(v) + QStringLiteral(": ") + reliability);
        linkItems_.push_back(line);
        PaintLink(k);
        if (linkTexts) {
            auto* text = new QGraphicsSimpleTextItem(reliability, line);
            text->setFont(small);
            text->setBrush(QColor(40, 40, 90));
            const QPointF mid = (at(u) + at(v)) / 2;
            text->setPos(mid + QPointF(3, -text->boundingRect().height() - 1));
        }
    }

    QFont names;
    names.setPointSizeF(8.0);
    QFont numberFont;
    numberFont.setPointSizeF(8.5);
    numberFont.setBold(true);
    for (std::size_t node = 1; node <= n; ++node) {
        const QPointF c = at(node);
        auto* disc = scene_->addEllipse(QRectF(c.x() - NodeRadius, c.y() - NodeRadius, 2 * NodeRadius, 2 * NodeRadius));
        disc->setData(KindKey, NodeKind);
        disc->setData(NumberKey, static_cast<int>(node));
        disc->setZValue(2);
        auto* number = new QGraphicsSimpleTextItem(QString::number(node), disc);
        number->setFont(numberFont);
        const QRectF box = number->boundingRect();
        // The disc stays at the origin and only its rectangle lies at the node, so its children
        // are placed by scene coordinates. Subtracting the box's centre puts the middle of the
        // number on the node.
        number->setPos(c - box.center());
        disc->setToolTip(NodeName(node));
        if (const QString name = LabelOf(node); !name.isEmpty()) {
            // Below the node, on a light ground, at the same size whatever
            // the zoom: the box is placed in the scene, drawn in pixels.
            auto* label = new QGraphicsSimpleTextItem(name);
            label->setFont(names);
            label->setBrush(QColor(20, 20, 20));
            const QRectF text = label->boundingRect();
            auto* ground = new QGraphicsRectItem(QRectF(-text.width() / 2 - 2, 1, text.width() + 4, text.height()), disc);
            ground->setPen(Qt::NoPen);
            ground->setBrush(QColor(255, 255, 255, 215));
            // The label follows the ground as its child and so ignores the zoom too. The rectangle
            // is measured in pixels from the point set by setPos, the lowest point of the disc.
            ground->setFlag(QGraphicsItem::ItemIgnoresTransformations);
            ground->setPos(c.x(), c.y() + NodeRadius);
            label->setParentItem(ground);
            label->setPos(-text.width() / 2, 1);
            nameItems_.push_back(ground);
        }
        nodeItems_.push_back(disc);
        PaintNode(node - 1);
    }
    scene_->setSceneRect(scene_->itemsBoundingRect().adjusted(-40, -40, 40, 40));
}

// The index counts from 0. A chosen node keeps its own colour whatever its importance. Others are
// coloured by importance when there is one for each node item, as a share of the largest over
// links and nodes: 0.1 against 0.4 gives 0.25. If the largest is 0, nothing is divided.
void NetworkView::PaintNode(std::size_t index) {
    if (index >= nodeItems_.size()) return;
    const bool chosen = index < terminal_.size() && terminal_[index];
    QBrush fill = chosen ? TerminalFill : NodeFill;
    if (!chosen && nodeImportance_.size() == nodeItems_.size()) {
        double largest = 0.0;
        for (const LinkImportance& l : importance_) largest = std::max(largest, l.birnbaum);
        for (const NodeImportance& x : nodeImportance_) largest = std::max(largest, x.birnbaum);
        fill = ImportanceColour(largest > 0.0 ? nodeImportance_[index].birnbaum / largest : 0.0);
    }
    nodeItems_[index]->setBrush(fill);
    nodeItems_[index]->setPen(QPen(chosen ? TerminalEdge : NodeEdge, chosen ? 3.5 : 1.5));
}

// The highlight comes first, then the importance if there is one for each link item, then plain
// grey. The width grows with the share from 2 to 6: 0.3 against a largest of 0.4 gives 0.75 and
// width 5.
void NetworkView::PaintLink(std::size_t k) {
    if (k >= linkItems_.size()) return;
    QPen pen(PlainLink, 2.0);
    if (static_cast<int>(k) == highlighted_) {
        pen = QPen(HighlightColour, 8.0);
    } else if (importance_.size() == linkItems_.size()) {
        double largest = 0.0;
        for (const LinkImportance& l : importance_) largest = std::max(largest, l.birnbaum);
        const double share = largest > 0.0 ? importance_[k].birnbaum / largest : 0.0;
        pen = QPen(ImportanceColour(share), 2.0 + 4.0 * share);
    }
    pen.setCapStyle(Qt::RoundCap);
    linkItems_[k]->setPen(pen);
}

// Replaces the whole choice, so nodes left out lose their mark. Numbers outside the drawn nodes
// are passed over, and repeated ones do no harm.
void NetworkView::SetTerminals(const massiv& nodes) {
    terminal_.assign(nodeItems_.size(), 0);
    for (std::uint16_t node : nodes)
        if (node >= 1 && node <= terminal_.size()) terminal_[node - 1] = 1;
    for (std::size_t i = 0; i < nodeItems_.size(); ++i) PaintNode(i);
}

// ---------------------------------------------------------------------------
// The weak links.

void NetworkView::SetComputing(bool on) {
    weakLinks_->setEnabled(!on);
    stop_->setVisible(on);
    progress_->setVisible(on);
    if (on) progress_->setText(T(texts::ProgressStart));
}

// Does nothing while a run is going. answer_ is emptied first, so that a run without a result
// cannot pass off the former one as its own. The job writes only answer_; the widgets wait for
// FinishWeakLinks.
void NetworkView::ComputeWeakLinks(Request request) {
    if (run_->Running()) return;
    answer_.reset();
    SetComputing(true);
    run_->Start(std::move(request), [this](const Request& r) { answer_ = ComputeImportance(r); });
}

void NetworkView::AbandonRun() {
    if (!run_->Running()) return;
    run_->Abandon();
    SetComputing(false);
}

// An answer is shown only if it has an entry for each drawn link, since importance_[k] is matched
// to link item k by position alone, and if it holds a value or an estimate. Otherwise the status
// tells why it stopped. WeakLinksFinished is emitted in each case.
void NetworkView::FinishWeakLinks(const QString& error) {
    SetComputing(false);
    if (!error.isEmpty() || !answer_) {
        ShowStatus(error);
    } else if (answer_->links.size() != linkItems_.size() || (!answer_->value && !answer_->estimate)) {
        ShowStatus(T(answer_->stop == StopReason::MemoryBound ? texts::WeakLinksMemory : texts::WeakLinksStopped));
    } else {
        importance_ = answer_->links;
        nodeImportance_ = answer_->nodes;
        estimated_ = answer_->estimate.has_value();
        ShowImportance();
        for (std::size_t i = 0; i < nodeItems_.size(); ++i) PaintNode(i);
        if (answer_->estimate) {
            // Estimates, said as such: the measure's with its interval, each link's in the table.
            const SampleEstimate& e = *answer_->estimate;
            const EstimateTexts shown = EstimateNumbers(e.estimate, e.halfWidth);
            ShowStatus(T(texts::WeakLinksEstimated)
                           .arg(shown.estimate, shown.halfWidth, QString::fromStdString(FormatGeneral(e.confidence))));
        } else {
            ShowStatus(T(texts::WeakLinksDone).arg(QString::fromStdString(FormatGeneral(*answer_->value))));
        }
    }
    emit WeakLinksFinished();
}

// The lists are emptied before the repainting, because PaintNode and PaintLink read them; that is
// what brings the plain colours back.
void NetworkView::ClearImportance() {
    importance_.clear();
    const bool nodesPainted = !nodeImportance_.empty();
    nodeImportance_.clear();
    if (nodesPainted)
        for (std::size_t i = 0; i < nodeItems_.size(); ++i) PaintNode(i);
    estimated_ = false;
    highlighted_ = -1;
    table_->setRowCount(0);
    side_->hide();
    for (std::size_t k = 0; k < linkItems_.size(); ++k) PaintLink(k);
}

void NetworkView::ShowImportance() {
    highlighted_ = -1;
    for (std::size_t k = 0; k < linkItems_.size(); ++k) PaintLink(k);

    double largest = 0.0;
    for (const LinkImportance& l : importance_) largest = std::max(largest, l.birnbaum);
    // The legend: the colours from no importance to the largest one.
    QPixmap picture(320, 40);
    picture.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&picture);
        p.setFont(legend_->font());
        const QFontMetrics metrics(legend_->font());
        const QString caption = T(texts::LegendCaption);
        p.setPen(Qt::black);
        p.drawText(0, metrics.ascent(), caption);
        QLinearGradient gradient(0, 0, 200, 0);
        // Eleven stops follow the colour through its hues; blending only the two ends, green and
        // red, would miss the yellow between them.
        for (int i = 0; i <= 10; ++i) gradient.setColorAt(i / 10.0, ImportanceColour(i / 10.0));
        const int top = metrics.height() + 2;
        p.fillRect(QRect(0, top, 200, 10), gradient);
        p.drawText(206, top + 10,
                   QStringLiteral("0 … ") + (estimated_ ? QString::fromStdString(FormatSignificant(largest, 3)) : Short(largest)));
    }
    legend_->setPixmap(picture);

    const std::vector<std::size_t> top = MostImportant(importance_);
    table_->setRowCount(static_cast<int>(top.size()));
    for (std::size_t row = 0; row < top.size(); ++row) {
        const LinkImportance& l = importance_[top[row]];
        // Estimates to the digits their intervals allow, the interval on hover.
        const auto shown = [&](double x) {
            return estimated_ ? QString::fromStdString(FormatSignificant(x, 3)) : Short(x);
        };
        // The link by its node numbers, which the drawing shows too; the
        // nodes' names on hover.
        const QString cells[] = {QString::number(l.u) + QStringLiteral(" – ") + QString::number(l.v), Short(l.p),
                                 shown(l.birnbaum), shown(l.improvement)};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 0) item->setToolTip(NodeName(l.u) + QStringLiteral(" – ") + NodeName(l.v));
            if (estimated_ && column == 2)
                item->setToolTip(T(texts::EstimateInterval)
                                     .arg(QString::fromStdString(FormatSignificant(l.birnbaumLow, 3)),
                                          QString::fromStdString(FormatSignificant(l.birnbaumHigh, 3))));
            // Rows are ordered by importance and link items are not, so each cell keeps its link's
            // index; HighlightLink reads it from column 0.
            item->setData(Qt::UserRole, static_cast<int>(top[row]));
            if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(static_cast<int>(row), column, item);
        }
    }
    side_->show();
    // The table as wide as its columns, at most two thirds of the page; the
    // drawing takes the rest.
    table_->resizeColumnsToContents();
    int columns = 0;
    for (int column = 0; column < table_->columnCount(); ++column) columns += table_->columnWidth(column);
    const int width = split_->width();
    const int wanted = columns + 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width() + 12;
    // In a splitter 900 pixels wide, a wish for 700 is cut to 600 and leaves 300 to the drawing; a
    // wish for 200 is raised to 300.
    const int side = std::clamp(wanted, width / 3, 2 * width / 3);
    split_->setSizes({width - side, side});
}

// A negative row, or a row whose item is not yet set, leaves no link highlighted. highlighted_
// changes before the repainting, because PaintLink reads it: the former link thus gets its usual
// look back.
void NetworkView::HighlightLink(int row) {
    const int before = highlighted_;
    highlighted_ = -1;
    if (row >= 0 && row < table_->rowCount() && table_->item(row, 0))
        highlighted_ = table_->item(row, 0)->data(Qt::UserRole).toInt();
    if (before >= 0) PaintLink(static_cast<std::size_t>(before));
    if (highlighted_ >= 0) {
        PaintLink(static_cast<std::size_t>(highlighted_));
        canvas_->centerOn(linkItems_[static_cast<std::size_t>(highlighted_)]);
    }
}

int NetworkView::HighlightedLink() const { return highlighted_; }

// ---------------------------------------------------------------------------
// The picture, and the drawing in a window of its own.

bool NetworkView::SavePicture(const QString& fileName) const {
    const QRectF area = scene_->sceneRect();
    if (area.isEmpty()) return false;
    // Two pixels to a scene unit, fewer for a large scene: 1000 by 600 gives 2000 by 1200, while
    // 5000 by 3000 is scaled by 1.6 to 8000 by 4800.
    const double scale = std::min(2.0, LargestPicture / std::max(area.width(), area.height()));
    QImage image(QSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale)),
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene_->render(&painter, QRectF(image.rect()), area);
    painter.end();
    return image.save(fileName, "PNG");
}

void NetworkView::ExportPicture() {
    QString fileName = QFileDialog::getSaveFileName(this, T(texts::ExportTitle), pictureStart_, T(texts::ExportFilter));
    if (fileName.isEmpty()) return;
    // The picture is written as PNG whatever its name: "net" becomes "net.png", while "NET.PNG"
    // stays as it is.
    if (!fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) fileName += QStringLiteral(".png");
    if (!SavePicture(fileName)) {
        QMessageBox box(QMessageBox::Critical, window()->windowTitle(), T(texts::ExportFailed).arg(fileName),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void NetworkView::ToggleDetached() {
    if (!detached_) {
        detached_ = new QDialog(this, Qt::Window);
        detached_->setObjectName(QStringLiteral("DetachedDrawing"));
        detached_->setWindowTitle(T(texts::DetachedCaption));
        auto* layout = new QVBoxLayout(detached_);
        layout->addWidget(body_);
        detach_->setText(T(texts::BtnAttach));
        placeholder_->show();
        detached_->resize(1200, 800);
        // Closing the window puts the drawing back on its page.
        connect(detached_, &QDialog::finished, this, [this] {
            if (detached_) ToggleDetached();
        });
        detached_->show();
        canvas_->Fit();
        return;
    }
    QDialog* window = detached_;
    // Cleared before the window is hidden, so that a finished signal from it finds nothing to do
    // and does not toggle again.
    detached_ = nullptr;
    // body_ returns to the page before the window is deleted, or it would go with it. A change of
    // parent hides a widget, hence the show.
    pageLayout_->addWidget(body_);
    body_->show();
    placeholder_->hide();
    detach_->setText(T(texts::BtnDetach));
    window->hide();
    // Not deleted at once, since this can run inside the window's own finished signal.
    window->deleteLater();
    canvas_->Fit();
}

}  // namespace attainex::ui
