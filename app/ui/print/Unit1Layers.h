#pragma once
// The layer list and the layer view of the import sheet, and the merge of the
// layers into the calibration view ("Load Layers").
//
// One object per window, made by the print binding's set-up and reached through
// LayersAreaOf(form). Its public methods are the ones other areas call: the layer
// import places and lists new layers with UpdateCanvasSize, CenterLayerRelativeToBase,
// CenterAndAlignLayer and FillLayerListBox; project load and the start-up file
// refill the list and select through the window's hooks, which forward here.
//
// Every layer's state lives in its name (LayerNameUtils.h); the list and the
// transparency box are rebuilt from it. The merge is built aside and its pixels
// are merged on a worker; the calibration view takes the result only when the
// merge succeeded. Stop() joins that worker.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

class QEvent;
class QListWidgetItem;
class TForm1;

namespace zrm
{

class TLayeredView;
class TMarkerSet;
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

    // Whether a merge is being computed on the worker.
    bool MergeRunning() const { return m_mergeRunning.load(); }
    // Joins the merge worker; its result is dropped. Runs at the window's destruction.
    void Stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TLayeredView &view() const;
    int backgroundFill() const;
    void log(const QString &text);
    void logDone();
    // With the background current: the log says so and true is returned.
    bool refuseOnBackground();
    void showCurrentPath();
    void selectItem(int item);
    void finishMerge(const TMergeResult &result, QSize canvas);
    void failMerge(const QString &reason);
    QString tooLargeText(qint64 width, qint64 height) const;

    TForm1 &m_form;
    TMarkerSet &m_markers;
    bool m_syncingList = false;
    bool m_stopped = false;
    // The layers' places when the mouse went down, to undo a move or resize whose
    // canvas would be refused.
    QVector<QRect> m_pressRects;
    std::thread m_mergeWorker;
    std::atomic<bool> m_mergeRunning{false};
};

// The window's layer area, or nullptr before the print binding is set up.
TLayersArea *LayersAreaOf(TForm1 &form);

} // namespace zrm
