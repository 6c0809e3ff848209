#pragma once
// The layer list and the layer view of the import sheet, and the merge of the
// layers into the calibration view ("Load Layers").
//
// One object per window, made by the print binding's set-up and reached through
// LayersAreaOf(form). Its public methods are the ones other areas call: the layer
// import places and lists new layers with UpdateCanvasSize, CenterLayerRelativeToBase,
// CenterAndAlignLayer and FillLayerListBox, and adds and removes its empty layers
// through AddLayer and RemoveLayer (its place is listed as converting while the
// import fills it: not checkable, not deleted); project load and the start-up file
// refill the list and select through the window's hooks, which forward here.
//
// Every layer's state lives in its name (LayerNameUtils.h); the list and the
// transparency box are rebuilt from it. The merge is built aside and its pixels
// are merged on a worker; the calibration view takes the result only when the
// merge succeeded.
//
// The operations on a board-sized layer (move, resize, delete, negative, mirror,
// rotate) change its place, size and name at once and leave the pixel work to
// workers: the background canvas is made aside (one at a time, the newest layout
// wins) and installed only when the layers still need exactly that canvas; a
// layer's new pixels are made aside (one operation at a time, in the order they
// were asked for) and installed only when the layer still holds the image they
// were made from. Stop() joins every worker; their results are dropped.
#include "LayerCanvas.h"
#include "LayerModel.h"
#include "LayerPixelOps.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class QEvent;
class QListWidgetItem;
class TForm1;

namespace zrm
{

class TLayeredView;
class TMarkerSet;
class TPreviewPyramid;
struct TMergeResult;
enum class TLayerEvent;

class TLayersArea : public QObject
{
    Q_OBJECT
public:
    TLayersArea(TForm1 &form, TMarkerSet &markers);
    ~TLayersArea() override;

    // ---- Called by other areas ----
    // Sizes the background of `view` (nullptr: IEVLayers) around its layers with a
    // margin of `pad` and shifts the layers into it. False when the canvas would be
    // over the image cap: the log says so and canvas and layers stay as they were.
    bool UpdateCanvasSize(TLayeredView *view, int pad);
    void CenterLayerRelativeToBase(int layer);
    // Places the layer by its converter offsets against layer 1; a skipped axis is logged.
    void CenterAndAlignLayer(int layer);
    void FillLayerListBox();
    // A layer another area adds or removes (the place of an import, added when it
    // starts and removed when it fails), with the list kept in step: the highlighted
    // layer stays highlighted; when it is the one removed, the item at its row (or
    // the last) is highlighted and made current, as after a delete.
    int AddLayer(const QImage &image, const QString &name = QString());
    void RemoveLayer(int layer);
    // Rebuilds the list from the layers (a conversion started or ended); the
    // highlighted layer stays highlighted.
    void RelistLayers();
    void ListBoxImageLayersListBoxClick();
    void ComboBoxBackColorChange();

    // ---- Handlers of the import sheet ----
    void ListBoxImageLayersClickCheck(QListWidgetItem *item);
    void ComboBoxLayerAlphaChange();
    void ButtonLayerUpClick();
    void ButtonLayerDownClick();
    void ButtonLayerDeleteClick();
    void spSkinCheckRadioBox2Click(); // Negative
    void spSkinCheckRadioBox3Click(); // Mirror X
    void spSkinCheckRadioBox4Click(); // Mirror Y
    void spSkinButton20Click();       // Rotate +90
    void IEVLayersMouseDown(Qt::MouseButton button, QPoint bitmap);
    void IEVLayersMouseUp();
    void IEVLayersLayerNotify(int layer, TLayerEvent event);
    void IEVLayersInteractionHint(int operation, int x, int y);
    // "Load Layers": merges every layer into the calibration view.
    void ButtonImportImageClick();

    // Sizes IEVLayers' canvas as UpdateCanvasSize(nullptr, 50) does, the canvas
    // made on a worker; the layers shift when it is installed. False when the canvas
    // would be over the image cap: logged, nothing changes.
    bool RequestCanvas();

    // Whether a merge is being computed on the worker.
    bool MergeRunning() const { return m_mergeRunning.load(); }
    // Canvas or layer pixels being made on a worker, or waiting for their turn.
    bool LayerWorkPending() const;
    // Joins every worker; their results are dropped. Runs at the window's destruction.
    void Stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the size panel shows when the canvas asked for last is installed.
    enum class TSizeShown { Canvas, CurrentLayer };
    bool requestCanvas(TSizeShown shown);

    TLayeredView &view() const;
    int backgroundFill() const;
    void log(const QString &text);
    void logDone();
    // With the background current: the log says so and true is returned.
    bool refuseOnBackground();
    // The current layer when an operation may change its pixels (refused on the
    // background, nothing for an overlay or an empty layer), else -1.
    int currentImageLayer();
    // Mirrors the current layer's pixels and flips its name's mirror flag.
    void mirrorCurrent(bool x);
    // The Id of the layer the highlighted item stands for, 0 for none.
    std::uint64_t highlightedLayer() const;
    void highlightLayer(std::uint64_t id);
    void showCurrentPath();
    // StatusPanelImage: the file name of the layer's path.
    void showLayerName(int layer);
    // The status panels name the current layer and give its size (the canvas's
    // when only the background is left).
    void showCurrentLayer();
    // The empty place of an import still converting.
    bool converting(int layer) const;
    // The list's text for the layer: its file name, and whether it converts.
    QString rowText(int layer) const;
    // The rows' texts again, in the language now chosen.
    void relabelRows();
    void selectItem(int item);
    void finishMerge(const TMergeResult &result, QSize canvas);
    void failMerge(const QString &reason);
    QString tooLargeText(qint64 width, qint64 height) const;

    // The pixel work of a layer operation.
    struct TPixelJob {
        std::uint64_t Serial = 0; // the layer's image when the job was asked for
        TPixelOp Op = TPixelOp::Negative;
    };
    struct TWorker {
        std::uint64_t Id = 0;
        std::thread Thread;
    };
    void startCanvas();
    void canvasMade(std::uint64_t id, const TCanvasPlan &plan, int fill, const QImage &canvas,
                    const std::shared_ptr<TPreviewPyramid> &preview);
    void queuePixels(int layer, TPixelOp op);
    void startPixels();
    void pixelsMade(std::uint64_t id, const TPixelJob &job, const QImage &image, const QImage &alpha,
                    const std::shared_ptr<TPreviewPyramid> &preview);
    void joinWorker(std::uint64_t id);

    TForm1 &m_form;
    TMarkerSet &m_markers;
    bool m_syncingList = false;
    bool m_stopped = false;
    // Set by Stop(): the workers' preview builds give up.
    std::atomic<bool> m_cancel{false};
    // The layers' places when the mouse went down, by layer Id (layers may come and
    // go during the drag), to undo a move or resize whose canvas would be refused.
    QHash<std::uint64_t, QRect> m_pressRects;
    std::thread m_mergeWorker;
    std::atomic<bool> m_mergeRunning{false};
    std::vector<std::unique_ptr<TWorker>> m_workers;
    std::uint64_t m_workerSerial = 0;
    std::uint64_t m_canvasWorker = 0; // the canvas being made, 0 for none
    std::uint64_t m_pixelWorker = 0;  // the layer pixels being made, 0 for none
    TSizeShown m_canvasShows = TSizeShown::Canvas;
    int m_languageListener = 0;
    std::deque<TPixelJob> m_pixelJobs;
};

// The window's layer area, or nullptr before the print binding is set up.
TLayersArea *LayersAreaOf(TForm1 &form);

} // namespace zrm
