#pragma once
// The page "Схема сети": the network of the panel drawn as nodes and links,
// with zoom, pan, a picture to save, and the weak links. The window hands it
// every network the panel reads; the page lays it out (graphops/Layout),
// keeps the places while only reliabilities change, and keeps the last good
// drawing when the panel cannot be read. Clicking a node reports it, for the
// choice of the nodes whose connectivity the window's third measure asks.
//
// The weak links: the importance of every link for the window's measure, by
// ComputeImportance on a thread of its own with progress and Прервать; the
// links are coloured by their Birnbaum importance, with a legend, and the ten
// most important ones listed in a table whose rows highlight their link.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QGraphicsView>
#include <QString>
#include <QWidget>

#include "model/GeoPoint.h"
#include "model/TypesUnit.h"
#include "reliability/Engine.h"

class QCheckBox;
class QDialog;
class QGraphicsEllipseItem;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace attainex::ui {

class BackgroundRun;

// The colour of a link whose Birnbaum importance is `share` (0..1) of the
// largest one: from a pale green-grey for unimportant links through yellow and
// orange to red for the most important.
QColor ImportanceColour(double share);

// The ten most important links (or all, when fewer), most important first;
// links of equal importance keep their order. Indices into `links`.
std::vector<std::size_t> MostImportant(const std::vector<LinkImportance>& links, std::size_t count = 10);

// The drawing itself: zoom with the wheel or + and -, pan by dragging or with
// the arrows, 0 fits the drawing in the view. A click on a node reports it.
class NetworkCanvas : public QGraphicsView {
    Q_OBJECT

public:
    explicit NetworkCanvas(QWidget* parent = nullptr);

    // Zoom by the user: the drawing keeps its scale from then on.
    void ZoomBy(double factor);
    // Fits the drawing in the view, and keeps fitting it when the view
    // changes its size, until the user zooms or pans.
    void Fit();

signals:
    void NodeClicked(int node);
    // The scale changed (a zoom or a fit): one scene unit is `zoom` pixels.
    void ZoomChanged(double zoom);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FitOnce();
    bool keepFitting_ = true;
    bool fitting_ = false;
};

class NetworkView : public QWidget {
    Q_OBJECT

public:
    explicit NetworkView(QWidget* parent = nullptr);
    ~NetworkView() override;

    // Larger networks are not drawn: the page says so instead.
    static constexpr std::size_t MaxDrawnNodes = 5000;
    // Reliabilities are written at the links' midpoints up to this many links.
    static constexpr std::size_t MaxLinkTexts = 200;

    // Draws g, a valid network; labels[i - 1] names node i (fewer labels, or
    // a label that only repeats the number, show the number alone). A network
    // with the same links as the one on view keeps its places; the weak links
    // of an earlier network are cleared.
    // `earth`: every node's place on the Earth, when the file gave them; the
    // nodes are then drawn there, unless "По координатам" is unticked.
    void ShowNetwork(const Graph& g, const std::vector<std::string>& labels = {},
                     const std::vector<GeoPoint>& earth = {});

    // The panel could not be read: the last good drawing stays, and the page
    // says why it is not the panel's network.
    void ShowUnreadable(const QString& why);

    // Marks the chosen nodes (numbers outside the drawing are ignored).
    void SetTerminals(const massiv& nodes);

    // Computes the importance of every link for the request's measure on its
    // own thread; request.network must be the network on view.
    void ComputeWeakLinks(Request request);

    // Stops a weak-links run and waits for its thread; nothing is shown.
    void AbandonRun();

    bool Computing() const;

    // What is drawn, for the window and its tests: one item per node (node i
    // at index i - 1) and one per link, in the order of the edge-list form.
    const std::vector<QGraphicsEllipseItem*>& NodeItems() const { return nodeItems_; }
    const std::vector<QGraphicsLineItem*>& LinkItems() const { return linkItems_; }
    // The importance on view; empty before the weak links are computed.
    const std::vector<LinkImportance>& Importance() const { return importance_; }
    QGraphicsScene* Scene() const { return scene_; }
    // What the page says about the drawing on view.
    QString StatusText() const;
    // The link highlighted from the table, or -1.
    int HighlightedLink() const;

    // Writes the whole drawing as a PNG picture; false when it cannot be written.
    bool SavePicture(const QString& fileName) const;
    // The file the picture's dialog proposes (beside the network's file).
    void SetPictureStart(const QString& file) { pictureStart_ = file; }

signals:
    void NodeClicked(int node);
    // The weak-links button was pressed: the window answers with ComputeWeakLinks.
    void WeakLinksRequested();
    // A weak-links run has ended and its result or its error is on view.
    void WeakLinksFinished();

private:
    void BuildScene();
    void ShowStatus(const QString& text);
    void FinishWeakLinks(const QString& error);
    void ShowImportance();
    void ClearImportance();
    void HighlightLink(int row);
    void PaintLink(std::size_t link);
    void PaintNode(std::size_t node);
    QString LabelOf(std::size_t node) const;  // empty when the node has none
    QString NodeName(std::size_t node) const;  // "3 (Chicago)", or "3"
    void ExportPicture();
    void ToggleDetached();
    void SetComputing(bool on);

    // The network on view and its places.
    Graph graph_;
    std::vector<std::string> labels_;
    std::vector<std::pair<double, double>> places_;
    std::vector<GeoPoint> earth_;  // the nodes' places on the Earth, or empty
    bool onMap_ = false;           // places_ come from earth_
    QCheckBox* byMap_ = nullptr;
    std::vector<QGraphicsItem*> nameItems_;  // the nodes' names, hidden when zoomed far out
    void PlaceNodes();
    void ShowNamesAt(double zoom);
    std::vector<std::size_t> linkArc_;  // the arc of every link (its reliability)
    std::vector<char> terminal_;        // per node (index i - 1)
    std::vector<LinkImportance> importance_;
    // With nodes that may fail, the nodes' importance too: each node is
    // filled by its share of the largest importance of any link or node.
    std::vector<NodeImportance> nodeImportance_;
    bool estimated_ = false;  // importance_ holds estimates, with their intervals
    QString pictureStart_;
    int highlighted_ = -1;

    QGraphicsScene* scene_ = nullptr;
    NetworkCanvas* canvas_ = nullptr;
    std::vector<QGraphicsEllipseItem*> nodeItems_;
    std::vector<QGraphicsLineItem*> linkItems_;

    QWidget* body_ = nullptr;  // everything but the placeholder; moves to its own window
    QVBoxLayout* pageLayout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QDialog* detached_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* legend_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* side_ = nullptr;
    QSplitter* split_ = nullptr;
    QPushButton* weakLinks_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* detach_ = nullptr;

    BackgroundRun* run_ = nullptr;
    std::optional<ImportanceAnswer> answer_;  // written by the run, read once it has finished
};

}  // namespace attainex::ui
