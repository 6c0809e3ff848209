// The layer list and the layer view of the import sheet, and the merge of the
// layers into the calibration view.
#include "Unit1Layers.h"

#include "Format.h"
#include "ImageCap.h"
#include "LargeImage.h"
#include "LayerCanvas.h"
#include "LayerModel.h"
#include "LayerNameUtils.h"
#include "LayeredView.h"
#include "MarkerTypes.h"
#include "PreviewPyramid.h"
#include "Translation.h"
#include "Unit1.h"
#include "Unit1Import.h"
#include "Unit1Print.h"
#include "Unit4.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace zrm
{

namespace
{

QString sizeText(int width, int height)
{
    return QStringLiteral("%1\u00D7%2 px").arg(width).arg(height);
}

// The items as the window is designed; the translation table replaces their texts.
void fillDesignItems(QComboBox *combo, const QStringList &items)
{
    // A box that already has items keeps them, so the design texts fill only an empty one. A
    // window without this box is accepted.
    if (!combo || combo->count() > 0)
        return;
    // Choosing item 0 here is set-up, not a choice of the operator, so the box's change signal
    // must not go out.
    const QSignalBlocker block(combo);
    combo->addItems(items);
    combo->setCurrentIndex(0);
}

// Delete is taken with or without modifiers. For the letters only the Control bit is tested, so
// Ctrl+Shift+Z is taken as well as Ctrl+Z.
bool isSwallowedKey(const QKeyEvent &key)
{
    if (key.key() == Qt::Key_Delete)
        return true;
    if (!(key.modifiers() & Qt::ControlModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

// Turns the item index of ComboBoxLayerAlpha into the letter kept in the layer's name;
// alphaItemOfLetter is its inverse. Both depend on the item order given in the constructor, so a
// reordered list needs both changed. An index of -1 (no selection) gives 'N'.
QChar letterOfAlphaItem(int item)
{
    switch (item) {
    case 1:
        return QLatin1Char('B');
    case 2:
        return QLatin1Char('W');
    default:
        return QLatin1Char('N');
    }
}

int alphaItemOfLetter(QChar letter)
{
    if (letter == QLatin1Char('B'))
        return 1;
    if (letter == QLatin1Char('W'))
        return 2;
    return 0;
}

// The preview levels the view would build for the image, built here on the worker
// so that the image is shown through them from the moment it is installed; null
// for an image the view builds none for, or when cancelled.
std::shared_ptr<TPreviewPyramid> previewOf(const QImage &image, qint64 from, const std::atomic<bool> &cancel)
{
    // The threshold counts pixels. The width is widened to 64 bits before the multiplication,
    // because a 50000 by 50000 image has 2500000000 pixels, more than an int holds.
    if (image.isNull() || image.format() != QImage::Format_Grayscale8 ||
        qint64(image.width()) * image.height() < from)
        return nullptr;
    auto preview = std::make_shared<TPreviewPyramid>();
    return preview->Build(image, cancel) ? preview : nullptr;
}

} // namespace

TLayersArea::TLayersArea(TForm1 &form, TMarkerSet &markers) : m_form(form), m_markers(markers)
{
    auto *alpha = form.Control<QComboBox>(QStringLiteral("ComboBoxLayerAlpha"));
    auto *back = form.Control<QComboBox>(QStringLiteral("ComboBoxBackColor"));
    fillDesignItems(alpha, {QString::fromUtf8("Не Прозр."), QString::fromUtf8("Прозр. Черн."),
                            QString::fromUtf8("Прозр. Бел.")});
    fillDesignItems(back, {QString::fromUtf8("Фон Бел."), QString::fromUtf8("Фон Черн.")});
    if (alpha)
        connect(alpha, &QComboBox::currentIndexChanged, this, [this] { ComboBoxLayerAlphaChange(); });
    if (back)
        connect(back, &QComboBox::currentIndexChanged, this, [this] { ComboBoxBackColorChange(); });

    // Each entry pairs a control's object name with its handler. A name the window lacks is
    // skipped without a message, so renaming a button in the form breaks its connection silently.
    const std::pair<const char *, void (TLayersArea::*)()> buttons[] = {
        {"ButtonLayerUp", &TLayersArea::ButtonLayerUpClick},
        {"ButtonLayerDown", &TLayersArea::ButtonLayerDownClick},
        {"ButtonLayerDelete", &TLayersArea::ButtonLayerDeleteClick},
        {"spSkinButton5", &TLayersArea::spSkinCheckRadioBox2Click},
        {"spSkinButton6", &TLayersArea::spSkinCheckRadioBox3Click},
        {"spSkinButton7", &TLayersArea::spSkinCheckRadioBox4Click},
        {"spSkinButton20", &TLayersArea::spSkinButton20Click},
        {"ButtonImportImage", &TLayersArea::ButtonImportImageClick},
    };
    // The init-capture copies the member pointer, since C++17 does not allow a structured binding
    // to be captured by its plain name.
    for (const auto &[name, handler] : buttons)
        if (auto *b = form.Control<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });

    // m_syncingList is true while the code itself changes the list. The three list handlers then
    // do nothing, so a refill or a new row text is not taken for an operator's click.
    QListWidget *list = form.ListBoxImageLayers;
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_syncingList)
            ListBoxImageLayersClickCheck(item);
    });
    connect(list, &QListWidget::currentRowChanged, this, [this] {
        if (!m_syncingList)
            ListBoxImageLayersListBoxClick();
    });
    // A click on the row that is already current does not change the row, so it needs this second
    // signal. A click that does change the row runs the handler twice, with the same layer.
    connect(list, &QListWidget::itemClicked, this, [this] {
        if (!m_syncingList)
            ListBoxImageLayersListBoxClick();
    });

    TLayeredView *v = form.IEVLayers;
    connect(v, &TLayeredView::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint, QPoint bitmap) {
                IEVLayersMouseDown(button, bitmap);
            });
    connect(v, &TLayeredView::MouseUp, this, [this] { IEVLayersMouseUp(); });
    connect(v, &TLayeredView::LayerNotify, this,
            [this](int layer, TLayerEvent event) { IEVLayersLayerNotify(layer, event); });
    connect(v, &TLayeredView::InteractionHint, this,
            [this](int operation, int x, int y) { IEVLayersInteractionHint(operation, x, y); });
    // Key events may reach either the scroll area or its viewport, so both are filtered;
    // eventFilter tests for both objects.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    // A converting row's text is the code's: it follows a language switch.
    m_languageListener = TTranslation::Instance().AddListener([this] {
        if (!m_stopped)
            relabelRows();
    });
}

TLayersArea::~TLayersArea()
{
    Stop();
}

// Blocks until every worker has ended. The cancel flag reaches only the preview building; a
// canvas, pixel operation or merge under way runs to its end first. A second call, such as the
// destructor's after an explicit one, finds nothing left to stop.
void TLayersArea::Stop()
{
    // Set first, so that completions already queued for the UI thread return before they touch the
    // layers or the window.
    m_stopped = true;
    if (m_languageListener) {
        TTranslation::Instance().RemoveListener(m_languageListener);
        m_languageListener = 0;
    }
    m_cancel = true;
    if (m_mergeWorker.joinable())
        m_mergeWorker.join();
    m_mergeRunning = false;
    // Needs no joinable() test: an entry is added only with its thread started, and joinWorker
    // erases it right after joining.
    for (auto &w : m_workers)
        w->Thread.join();
    m_workers.clear();
    m_canvasWorker = m_pixelWorker = 0;
    m_pixelJobs.clear();
}

// Covers the canvas worker, the pixel worker and the pixel jobs still waiting. A running merge is
// not counted here; it has its own flag.
bool TLayersArea::LayerWorkPending() const
{
    return m_canvasWorker != 0 || m_pixelWorker != 0 || !m_pixelJobs.empty();
}

// Called from a worker's completion, which the worker posts as its last step, so the wait is
// short. After Stop() the list is empty and the id is simply not found. The join has to come
// before the erase, because destroying a joinable std::thread ends the program.
void TLayersArea::joinWorker(std::uint64_t id)
{
    const auto it = std::find_if(m_workers.begin(), m_workers.end(), [id](const auto &w) { return w->Id == id; });
    if (it == m_workers.end())
        return;
    (*it)->Thread.join();
    m_workers.erase(it);
}

// ---- The canvas and the layers' pixels, made on workers ----

bool TLayersArea::RequestCanvas()
{
    return requestCanvas(TSizeShown::Canvas);
}

// Returns false only when the layers need a canvas over the size limit; that is logged at once and
// no worker starts. True means the request was accepted, not that the canvas is in place: it
// arrives later through canvasMade. IEVLayersLayerNotify relies on the immediate refusal to undo a
// drag.
bool TLayersArea::requestCanvas(TSizeShown shown)
{
    // Stored even when a worker is already running, so the latest request decides which size the
    // status panel shows at completion.
    m_canvasShows = shown;
    TLayerModel &model = view().Layers();
    if (model.Count() < 1)
        return true;
    // The margin of 50 must be the same here, in startCanvas and in canvasMade, or the finished
    // canvas would be compared with a different plan. It also accounts for the 100 that
    // IEVLayersLayerNotify takes off the background's size.
    const TCanvasPlan plan = PlanCanvas(model, 50);
    if (plan.Width > std::numeric_limits<int>::max() || plan.Height > std::numeric_limits<int>::max() ||
        !ImageFitsCap(plan.Width, plan.Height, 1)) {
        TDialogHooks &dialogs = *m_form.Hooks().dialogs;
        dialogs.ShowLogWindow(m_form);
        log(tooLargeText(plan.Width, plan.Height));
        logDone();
        return false;
    }
    // The canvas being made is checked against the layers when it is done.
    if (m_canvasWorker == 0 && !CanvasIsCurrent(model, 50, plan))
        startCanvas();
    return true;
}

// Plan, fill and threshold are read on the UI thread and handed over by value, so the worker never
// reads the model or a widget. Of this object it uses only the cancel flag and the address to post
// back to.
void TLayersArea::startCanvas()
{
    const TCanvasPlan plan = PlanCanvas(view().Layers(), 50);
    const int fill = backgroundFill();
    const qint64 previewFrom = view().PreviewCacheThreshold();
    auto worker = std::make_unique<TWorker>();
    const std::uint64_t id = worker->Id = ++m_workerSerial;
    m_canvasWorker = id;
    worker->Thread = std::thread([this, id, plan, fill, previewFrom] {
        QImage canvas;
        std::shared_ptr<TPreviewPyramid> preview;
        try {
            canvas = MakeCanvas(plan, fill);
            preview = previewOf(canvas, previewFrom, m_cancel);
        } catch (const std::exception &) {
            // A null canvas is the sign of failure for canvasMade. An exception while building the
            // preview drops the finished canvas too.
            canvas = QImage();
        }
        // Posted with this object as context, so Qt runs it on the object's thread and drops it if
        // the object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, id, plan, fill, canvas = std::move(canvas), preview = std::move(preview)] {
                canvasMade(id, plan, fill, canvas, preview);
            },
            Qt::QueuedConnection);
    });
    // Adding the entry after the thread has started is in order: the completion is queued for the
    // UI thread, which is still busy here, so joinWorker cannot look for the id too early.
    m_workers.push_back(std::move(worker));
}

// Has three outcomes: the canvas still fits and is installed, it could not be made and that is
// logged, or the layers or the fill changed meanwhile and another one is requested.
void TLayersArea::canvasMade(std::uint64_t id, const TCanvasPlan &plan, int fill, const QImage &canvas,
                             const std::shared_ptr<TPreviewPyramid> &preview)
{
    joinWorker(id);
    // Cleared before the request at the end, which starts a new worker only while this is 0.
    if (m_canvasWorker == id)
        m_canvasWorker = 0;
    if (m_stopped)
        return;
    TLayerModel &model = view().Layers();
    // The fill is compared because the operator may have switched the background colour while the
    // worker ran; a canvas in the old colour must not replace the repainted one.
    if (fill == backgroundFill() && ApplyCanvas(model, 50, plan, canvas)) {
        // The background's serial is read after the canvas is installed, so the preview is tied to
        // the new image and not to the one it replaced.
        if (preview)
            model.SetPreview(model.Layer(0).ImageSerial, preview);
        if (m_canvasShows == TSizeShown::CurrentLayer) {
            showCurrentLayer();
        } else {
            const TLayer &background = model.Layer(0);
            m_form.StatusPanelImageInfoWH->setText(sizeText(background.Width, background.Height));
        }
        view().Update();
    } else if (canvas.isNull() && PlanCanvas(model, 50).Width == plan.Width &&
               PlanCanvas(model, 50).Height == plan.Height) {
        // No memory for it: said once, the layers stay where they are.
        TDialogHooks &dialogs = *m_form.Hooks().dialogs;
        dialogs.ShowLogWindow(m_form);
        log(tooLargeText(plan.Width, plan.Height));
        logDone();
        // Must not fall through to the new request: the plan is the same, so the allocation would
        // be tried again and again.
        return;
    }
    // The layers moved on meanwhile: the canvas they need now.
    requestCanvas(m_canvasShows);
}

// The job remembers the image's serial instead of the layer's index, since layers can be moved or
// deleted before its turn. One worker runs at a time, so two quick operations on a layer apply in
// the order they were asked for.
void TLayersArea::queuePixels(int layer, TPixelOp op)
{
    m_pixelJobs.push_back({view().Layers().Layer(layer).ImageSerial, op});
    if (m_pixelWorker == 0)
        startPixels();
}

namespace
{

// The search starts at 1, so the background is never a target. -1 means that no layer holds this
// image any more.
int layerOfSerial(const TLayerModel &model, std::uint64_t serial)
{
    for (int i = 1; i < model.Count(); ++i)
        if (model.Layer(i).ImageSerial == serial)
            return i;
    return -1;
}

} // namespace

// Starts at most one worker. Jobs whose layer is gone or has no image are dropped until a usable
// one is found; pixelsMade calls this again for the next.
void TLayersArea::startPixels()
{
    TLayerModel &model = view().Layers();
    while (!m_pixelJobs.empty()) {
        const TPixelJob job = m_pixelJobs.front();
        m_pixelJobs.pop_front();
        const int layer = layerOfSerial(model, job.Serial);
        if (layer <= 0 || model.Layer(layer).Image.isNull())
            continue; // deleted or replaced meanwhile
        // Shared with the layer, not copied: the layer's pixels are only replaced, never
        // written in place, while they are made.
        QImage image = model.Layer(layer).Image;
        // A negative leaves the transparency plane as it is, so no plane is passed to the worker;
        // pixelsMade then keeps the layer's own.
        QImage alpha = job.Op == TPixelOp::Negative ? QImage() : model.Layer(layer).Alpha;
        const qint64 previewFrom = view().PreviewCacheThreshold();
        auto worker = std::make_unique<TWorker>();
        const std::uint64_t id = worker->Id = ++m_workerSerial;
        m_pixelWorker = id;
        worker->Thread = std::thread(
            [this, id, job, image = std::move(image), alpha = std::move(alpha), previewFrom]() mutable {
                QImage outImage, outAlpha;
                std::shared_ptr<TPreviewPyramid> preview;
                try {
                    outImage = ApplyPixelOp(image, job.Op);
                    outAlpha = ApplyPixelOp(alpha, job.Op);
                    // A turned or mirrored image with its plane missing would be wrong, so a
                    // failed plane makes the whole job fail.
                    if (!alpha.isNull() && outAlpha.isNull())
                        outImage = QImage(); // no memory for the plane
                    preview = previewOf(outImage, previewFrom, m_cancel);
                } catch (const std::exception &) {
                    // pixelsMade judges success by the image alone, so a plane that was already
                    // made is ignored.
                    outImage = QImage();
                }
                // Let go of the source here: when the layer moved on meanwhile this is its
                // last copy, and it is freed on this thread, not while the UI thread joins it.
                image = QImage();
                // Both images can be reset here only because the lambda is mutable; its captures
                // would otherwise be const.
                alpha = QImage();
                QMetaObject::invokeMethod(
                    this,
                    [this, id, job, outImage = std::move(outImage), outAlpha = std::move(outAlpha),
                     preview = std::move(preview)] { pixelsMade(id, job, outImage, outAlpha, preview); },
                    Qt::QueuedConnection);
            });
        m_workers.push_back(std::move(worker));
        // One job per call; the rest wait, since a later job may need the image this one produces.
        return;
    }
}

// Installs the result in the layer that still holds the source image, wherever it now stands in
// the stack. A layer deleted meanwhile simply drops the result.
void TLayersArea::pixelsMade(std::uint64_t id, const TPixelJob &job, const QImage &image, const QImage &alpha,
                             const std::shared_ptr<TPreviewPyramid> &preview)
{
    joinWorker(id);
    if (m_pixelWorker == id)
        m_pixelWorker = 0;
    if (m_stopped)
        return;
    TLayerModel &model = view().Layers();
    const int layer = layerOfSerial(model, job.Serial);
    // After a failed allocation the layer keeps its old image and serial, so jobs still waiting
    // for it can find it.
    if (layer > 0 && image.isNull()) {
        TDialogHooks &dialogs = *m_form.Hooks().dialogs;
        dialogs.ShowLogWindow(m_form);
        log(m_form.GetTextOrDefault("Memory_allocation_error"));
        logDone();
    } else if (layer > 0) {
        // The place and display size were set when the operation was asked for.
        const TLayer &l = model.Layer(layer);
        // Copied by value before SetImage, because l refers into the model and would show whatever
        // the call changes. The size read is the one requested: after a quarter turn of a 300 by
        // 200 box it is already 200 by 300.
        const int width = l.Width, height = l.Height;
        const bool keepAlpha = job.Op == TPixelOp::Negative;
        const QImage oldAlpha = keepAlpha ? l.Alpha : QImage();
        model.SetImage(layer, image);
        model.SetAlpha(layer, keepAlpha ? oldAlpha : alpha);
        model.SetDisplaySize(layer, width, height);
        const std::uint64_t now = model.Layer(layer).ImageSerial;
        if (preview)
            model.SetPreview(now, preview);
        // Waiting jobs follow the layer to its new image. With a turn and a mirror both queued for
        // serial 7, the turn may produce an image with serial 9; the mirror's job is changed from
        // 7 to 9, or startPixels would find no layer for it and drop it.
        for (TPixelJob &next : m_pixelJobs)
            if (next.Serial == job.Serial)
                next.Serial = now;
        view().Update();
    }
    // Runs after a success, a failure and a vanished layer alike, so one lost result does not hold
    // up the queue.
    startPixels();
}

TLayeredView &TLayersArea::view() const
{
    return *m_form.IEVLayers;
}

// Gives the grey value of an empty canvas: 0 for the second item, 255 for the first, for no
// selection and for a missing box. ComboBoxBackColorChange paints with the same two values, and
// canvasMade compares against this one.
int TLayersArea::backgroundFill() const
{
    auto *back = m_form.Control<QComboBox>(QStringLiteral("ComboBoxBackColor"));
    return back && back->currentIndex() == 1 ? 0 : 255;
}

void TLayersArea::log(const QString &text)
{
    m_form.Hooks().dialogs->PrintText(m_form, text);
}

void TLayersArea::logDone()
{
    m_form.Hooks().dialogs->SetLogCloseEnabled(m_form, true);
}

QString TLayersArea::tooLargeText(qint64 width, qint64 height) const
{
    return Format(m_form.GetTextOrDefault("Layer_canvas_too_large"), {width, height});
}

// Does its work before returning, unlike RequestCanvas, and can serve a view other than the import
// view; null means the import view. It returns false only for a canvas that is too large; having
// no layers counts as success.
bool TLayersArea::UpdateCanvasSize(TLayeredView *target, int pad)
{
    TLayeredView *v = target ? target : &view();
    TLayerModel &model = v->Layers();
    // The zrm:: prefix is needed, because the plain name would find this member function instead
    // of the free one.
    const TCanvasResult result = zrm::UpdateCanvasSize(model, pad, backgroundFill());
    if (result == TCanvasResult::NoLayers)
        return true;
    if (result == TCanvasResult::TooLarge) {
        // The plan is computed again only to name the refused size in the message.
        const TCanvasPlan plan = PlanCanvas(model, pad);
        TDialogHooks &dialogs = *m_form.Hooks().dialogs;
        dialogs.ShowLogWindow(m_form);
        log(tooLargeText(plan.Width, plan.Height));
        logDone();
        return false;
    }
    v->Update();
    // The status panel shows the size only for the import view; another target leaves it alone.
    if (v == &view()) {
        const TLayer &background = model.Layer(0);
        m_form.StatusPanelImageInfoWH->setText(sizeText(background.Width, background.Height));
    }
    return true;
}

void TLayersArea::CenterLayerRelativeToBase(int layer)
{
    if (zrm::CenterLayerRelativeToBase(view().Layers(), layer))
        view().Update();
}

void TLayersArea::CenterAndAlignLayer(int layer)
{
    // An axis whose shift was skipped is reported with the shift and its limit. The call can still
    // count as done, so the view is updated in that case too.
    const TAlignResult r = zrm::CenterAndAlignLayer(view().Layers(), layer);
    if (!r.Done)
        return;
    if (r.SkippedX)
        log(Format(m_form.GetTextOrDefault("Layer_align_skip_x"), {qint64(r.ShiftX), r.LimitX}));
    if (r.SkippedY)
        log(Format(m_form.GetTextOrDefault("Layer_align_skip_y"), {qint64(r.ShiftY), r.LimitY}));
    view().Update();
}

// Rebuilds the whole list with the top layer first: layer i goes to row Count - 1 - i. With a
// background and three layers, row 0 is layer 3 and row 2 is layer 1; the background has no row.
// The rebuild loses the highlighted row, so callers restore it afterwards.
void TLayersArea::FillLayerListBox()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    TLayerModel &model = view().Layers();
    {
        // The inner block ends this guard before the view is updated; clearing and filling the
        // list must not run the row and check handlers.
        const QScopedValueRollback<bool> guard(m_syncingList, true);
        list->clear();
        if (model.Count() <= 1)
            return;
        for (int i = model.Count() - 1; i >= 1; --i) {
            const TLayerNameInfo info = ParseLayerName(model.Layer(i).Name);
            // The name's letter is the source of truth for visibility.
            model.SetVisible(i, info.IsVisible);
            auto *item = new QListWidgetItem(rowText(i));
            // The place of a conversion has nothing to show or hide yet.
            if (converting(i)) {
                item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            } else {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(info.IsVisible ? Qt::Checked : Qt::Unchecked);
            }
            list->addItem(item);
        }
    }
    view().Update();
}

int TLayersArea::AddLayer(const QImage &image, const QString &name)
{
    // The highlight is kept by layer id because the rows shift: with layers 0 to 2, layer 2 is on
    // row 0, and once layer 3 is added it is on row 1. The new layer does not take the highlight.
    const std::uint64_t highlighted = highlightedLayer();
    const int layer = view().Layers().AddLayer(image, name);
    FillLayerListBox();
    highlightLayer(highlighted);
    return layer;
}

void TLayersArea::RelistLayers()
{
    const std::uint64_t highlighted = highlightedLayer();
    FillLayerListBox();
    highlightLayer(highlighted);
}

// The import area does not exist until the print binding is set up; until then no layer counts as
// converting. The index is tested before the layer is read.
bool TLayersArea::converting(int layer) const
{
    const TImportArea *import = ImportAreaOf(m_form);
    return import && layer > 0 && import->Converts(view().Layers().Layer(layer));
}

QString TLayersArea::rowText(int layer) const
{
    const QString name = ParseLayerName(view().Layers().Layer(layer).Name).Name;
    return converting(layer) ? Format(m_form.GetTextOrDefault("Layer_converting_s"), {name}) : name;
}

// Changes only the texts, so highlight and check marks survive a language switch, which a refill
// would not guarantee.
void TLayersArea::relabelRows()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    const TLayerModel &model = view().Layers();
    // When the rows and the layers are out of step, a row cannot be matched to its layer, so the
    // texts are left alone.
    if (list->count() != model.Count() - 1)
        return;
    // Setting an item's text sends itemChanged, the same signal as a click on its check box.
    const QScopedValueRollback<bool> guard(m_syncingList, true);
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setText(rowText(model.Count() - 1 - row));
}

// Removes without asking and without requesting a new canvas. The background and indexes out of
// range are ignored. The highlight stays on its layer, or passes to a neighbour when that very
// layer goes.
void TLayersArea::RemoveLayer(int layer)
{
    TLayerModel &model = view().Layers();
    if (layer <= 0 || layer >= model.Count())
        return;
    QListWidget *list = m_form.ListBoxImageLayers;
    const int row = list->currentRow();
    const std::uint64_t highlighted = highlightedLayer();
    // Decided before the removal, while the index still points at the layer in question.
    const bool highlightedGoes = highlighted == model.Layer(layer).Id;
    model.RemoveLayer(layer);
    FillLayerListBox();
    if (!highlightedGoes) {
        highlightLayer(highlighted);
    } else if (list->count() > 0) {
        // The layer that moved into the freed row is highlighted. When the last row goes, the new
        // last one is taken: after removing row 2 of rows 0 to 2 that is row 1.
        selectItem(row < list->count() ? row : list->count() - 1);
        // selectItem keeps the handlers quiet, so the new row is made the current layer by this
        // explicit call.
        ListBoxImageLayersListBoxClick();
    }
}

// Returns a layer id, which outlives a change of order, or 0 when no row stands for a layer;
// highlightLayer does nothing for 0.
std::uint64_t TLayersArea::highlightedLayer() const
{
    const QListWidget *list = m_form.ListBoxImageLayers;
    const TLayerModel &model = view().Layers();
    const int layer = LayerOfItem(model, list->currentRow(), list->count());
    return layer > 0 ? model.Layer(layer).Id : 0;
}

void TLayersArea::highlightLayer(std::uint64_t id)
{
    const TLayerModel &model = view().Layers();
    const int layer = id != 0 ? model.IndexOfId(id) : -1;
    if (layer > 0)
        selectItem(model.Count() - 1 - layer);
}

// Moves the highlight only; the current layer and the transparency box stay as they are. A caller
// that wants the effect of a click calls ListBoxImageLayersListBoxClick afterwards. A row outside
// the list is ignored.
void TLayersArea::selectItem(int item)
{
    QListWidget *list = m_form.ListBoxImageLayers;
    if (item < 0 || item >= list->count())
        return;
    const QScopedValueRollback<bool> guard(m_syncingList, true);
    list->setCurrentRow(item);
}

void TLayersArea::showCurrentPath()
{
    const TLayeredView &v = view();
    m_form.StatusPanelimagePath->setText(ParseLayerName(v.Layer(v.LayersCurrent()).Name).FullName);
}

// Everything up to the first '#' is cut off before the file name is taken: "xx#top.gbr" becomes
// "top.gbr". A name without '#' is passed on whole.
void TLayersArea::showLayerName(int layer)
{
    QString name = view().Layer(layer).Name;
    const qsizetype hash = name.indexOf(QLatin1Char('#'));
    if (name.size() > 2 && hash >= 0)
        name = name.mid(hash + 1);
    m_form.StatusPanelImage->setText(LayerFileNamePart(name));
}

void TLayersArea::showCurrentLayer()
{
    const int current = view().LayersCurrent();
    const TLayer &l = view().Layer(current);
    showLayerName(current);
    // A place still converting has no size yet.
    m_form.StatusPanelImageInfoWH->setText(current > 0 && l.Image.isNull() ? QString()
                                                                           : sizeText(l.Width, l.Height));
}

// Makes the highlighted row the current and only selected layer, and shows its transparency and
// path. If the box changes, ComboBoxLayerAlphaChange runs for the same row and writes back the
// letter just read from its name.
void TLayersArea::ListBoxImageLayersListBoxClick()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    TLayerModel &model = view().Layers();
    const int idx = LayerOfItem(model, list->currentRow(), list->count());
    if (idx <= 0)
        return;
    model.SetCurrent(idx);
    model.SelectOnly(idx);
    const TLayerNameInfo info = ParseLayerName(model.Layer(idx).Name);
    // A changed item runs its change handler, as the operator's choice would.
    if (auto *alpha = m_form.Control<QComboBox>(QStringLiteral("ComboBoxLayerAlpha")))
        alpha->setCurrentIndex(alphaItemOfLetter(info.TransparencyType));
    view().Update();
    m_form.StatusPanelimagePath->setText(info.FullName);
}

void TLayersArea::ListBoxImageLayersClickCheck(QListWidgetItem *item)
{
    QListWidget *list = m_form.ListBoxImageLayers;
    if (!item)
        return;
    TLayerModel &model = view().Layers();
    const int idx = LayerOfItem(model, list->row(item), list->count());
    if (idx <= 0)
        return;
    ApplyLayerVisibility(model, idx, item->checkState() == Qt::Checked);
    view().Update();
}

// Works on the highlighted row, not on the model's current layer, so the list has to be on the
// right row before the box is changed by code.
void TLayersArea::ComboBoxLayerAlphaChange()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    TLayerModel &model = view().Layers();
    const int idx = LayerOfItem(model, list->currentRow(), list->count());
    if (idx <= 0 || idx >= model.Count())
        return;
    auto *alpha = m_form.Control<QComboBox>(QStringLiteral("ComboBoxLayerAlpha"));
    ApplyLayerTransparency(model, idx, letterOfAlphaItem(alpha ? alpha->currentIndex() : 0));
    view().Update();
}

void TLayersArea::ComboBoxBackColorChange()
{
    auto *back = m_form.Control<QComboBox>(QStringLiteral("ComboBoxBackColor"));
    const int item = back ? back->currentIndex() : 0;
    TLayerModel &model = view().Layers();
    if (item == 0 || item == 1) {
        // Choosing a colour also makes the background the current layer, so the pixel operations
        // refuse until another layer is chosen.
        model.SetCurrent(0);
        if (QImage *background = model.EditImage(0)) {
            // Repaints the existing canvas in place. A canvas still being made in the old colour
            // is turned down in canvasMade by its fill.
            background->fill(item == 0 ? 255 : 0);
            model.EditDone(0, background->rect());
        }
    }
    view().Update();
}

void TLayersArea::ButtonLayerUpClick()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    // The result is the row to highlight afterwards, or a negative number when nothing moved.
    const int select = MoveLayerItemUp(view().Layers(), list->currentRow(), list->count());
    if (select < 0)
        return;
    view().Update();
    // The refill clears the highlight, so the row is selected only after it.
    FillLayerListBox();
    selectItem(select);
}

void TLayersArea::ButtonLayerDownClick()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    const int select = MoveLayerItemDown(view().Layers(), list->currentRow(), list->count());
    if (select < 0)
        return;
    view().Update();
    FillLayerListBox();
    selectItem(select);
}

void TLayersArea::ButtonLayerDeleteClick()
{
    QListWidget *list = m_form.ListBoxImageLayers;
    TLayerModel &model = view().Layers();
    // asked is the layer the question is about; idx stays -1 until the operator has agreed to
    // exactly that layer. The loop asks again whenever the layers changed under the open dialog.
    int asked = LayerOfItem(model, list->currentRow(), list->count());
    int idx = -1;
    while (idx <= 0) {
        // The place of a conversion goes only with its import.
        if (asked <= 0 || converting(asked))
            return;
        // Id, serial and name are copied, because the reference may no longer be valid once the
        // dialog has let other events change the layers.
        const TLayer &l = model.Layer(asked);
        const std::uint64_t id = l.Id;
        const std::uint64_t serial = l.ImageSerial;
        const QString name = l.Name;
        const QString question =
            m_form.GetTextOrDefault("Confirm_layer_deletion") + rowText(asked) + QStringLiteral("\"?");
        if (!MessageDialog()->ShowMessageDialog(question, true))
            return;
        // The dialog's event loop may have changed the layers (an import that completed
        // or failed, a layer's new pixels, a project): only the layer as the question
        // named it goes. Otherwise nothing goes, and the question is about what is there now.
        const int now = model.IndexOfId(id);
        // The same layer must still have the same name and the same pixels. If a mirror finished
        // while the dialog was open, the serial differs and the question is put again for that
        // layer; if the layer is gone, it is put for the row now highlighted.
        if (now > 0 && model.Layer(now).Name == name && model.Layer(now).ImageSerial == serial)
            idx = now;
        else
            asked = now > 0 ? now : LayerOfItem(model, list->currentRow(), list->count());
    }
    // Taken before the removal, while Count still includes the layer. Of four layers, layer 2 is
    // on row 1; after the removal row 1 holds layer 1, the one that lay beneath it.
    const int item = model.Count() - 1 - idx;
    model.RemoveLayer(idx);
    // Asks for the current layer's size because the canvas may be finished after this handler: its
    // completion would otherwise overwrite the size that showCurrentLayer puts in the status
    // panel.
    requestCanvas(TSizeShown::CurrentLayer);
    view().Update();
    FillLayerListBox();
    // The item highlighted now is the current layer in every respect, as a click on it makes it.
    if (list->count() > 0) {
        selectItem(item < list->count() ? item : list->count() - 1);
        ListBoxImageLayersListBoxClick();
    } else {
        // Only the background is left (current, so the operations refuse): the box
        // shows no deleted layer's state.
        if (auto *alpha = m_form.Control<QComboBox>(QStringLiteral("ComboBoxLayerAlpha"))) {
            // Resetting the box is not a choice of transparency, so its change handler must not
            // run.
            const QSignalBlocker block(alpha);
            alpha->setCurrentIndex(0);
        }
    }
    showCurrentPath();
    showCurrentLayer();
}

bool TLayersArea::refuseOnBackground()
{
    if (view().LayersCurrent() > 0)
        return false;
    TDialogHooks &dialogs = *m_form.Hooks().dialogs;
    dialogs.ShowLogWindow(m_form);
    log(m_form.GetTextOrDefault("Operation_cannot_be_applied_to_background_layer"));
    logDone();
    return true;
}

// Gives the layer a pixel operation may work on, or -1. The background is refused with a message
// in the log; an overlay or a layer that has no image yet is refused silently.
int TLayersArea::currentImageLayer()
{
    if (refuseOnBackground())
        return -1;
    const TLayerModel &model = view().Layers();
    const int cur = model.Current();
    const TLayer &l = model.Layer(cur);
    return l.IsOverlay() || l.Image.isNull() ? -1 : cur;
}

void TLayersArea::spSkinCheckRadioBox2Click()
{
    const int cur = currentImageLayer();
    if (cur >= 0)
        queuePixels(cur, TPixelOp::Negative);
}

// The mirror mark in the name and the layer's place change at once, while the pixels follow from
// the worker. x chooses MirrorX, otherwise MirrorY.
void TLayersArea::mirrorCurrent(bool x)
{
    const int cur = currentImageLayer();
    if (cur < 0)
        return;
    TLayerModel &model = view().Layers();
    queuePixels(cur, x ? TPixelOp::MirrorX : TPixelOp::MirrorY);
    TLayerNameInfo info = ParseLayerName(model.Layer(cur).Name);
    bool &flag = x ? info.MirrorX : info.MirrorY;
    // The mark is toggled, not set, so a second mirror along the same axis clears it again.
    flag = !flag;
    model.SetName(cur, FormatLayerName(info));
    // A board layer keeps its place against the reference layer; a picture flips where it lies.
    if (IsPlacedByOffsets(model, cur)) {
        // The position is copied to tell whether aligning really moved the layer. Mirroring keeps
        // its size, so an unmoved layer needs no new canvas.
        const QPoint was(model.Layer(cur).PosX, model.Layer(cur).PosY);
        CenterAndAlignLayer(cur);
        if (QPoint(model.Layer(cur).PosX, model.Layer(cur).PosY) != was)
            RequestCanvas();
    }
    view().Update();
}

void TLayersArea::spSkinCheckRadioBox3Click() { mirrorCurrent(true); }

void TLayersArea::spSkinCheckRadioBox4Click() { mirrorCurrent(false); }

void TLayersArea::spSkinButton20Click()
{
    const int cur = currentImageLayer();
    if (cur < 0)
        return;
    TLayerModel &model = view().Layers();
    const TLayer &l = model.Layer(cur);
    // The box turns at once; the pixels follow.
    queuePixels(cur, TPixelOp::Rotate90);
    // Width and height change places: a 300 by 200 box becomes 200 by 300. pixelsMade reads this
    // size back when the turned image arrives, so a layer the operator has resized keeps its
    // scale.
    model.SetDisplaySize(cur, l.Height, l.Width);
    // The request need not wait for the pixels, since the plan is made from the box that has just
    // been turned.
    RequestCanvas();
    view().Update();
}

// Any button records where each layer lies, so that IEVLayersLayerNotify can put a layer back.
// Only the right button on the import page also shows the coordinates.
void TLayersArea::IEVLayersMouseDown(Qt::MouseButton button, QPoint bitmap)
{
    const TLayerModel &model = view().Layers();
    // Keyed by layer id, as indexes may change before the drag ends.
    m_pressRects.clear();
    for (int i = 0; i < model.Count(); ++i)
        m_pressRects.insert(model.Layer(i).Id, model.Layer(i).DisplayRect());

    if (button != Qt::RightButton || m_form.PCTabsPrint->currentWidget() != m_form.TSPrintImport)
        return;
    const TLayer &background = model.Layer(0);
    if (auto *x = m_form.Control<QLabel>(QStringLiteral("LCursorX")))
        x->setText(QStringLiteral("X: ") + QString::number(bitmap.x() - background.PosX));
    // Y is counted upwards from the background's bottom edge: with a height of 100 and PosY 0,
    // bitmap row 99 shows 0 and row 0 shows 99.
    if (auto *y = m_form.Control<QLabel>(QStringLiteral("LCursorY")))
        y->setText(QStringLiteral("Y: ") +
                   QString::number(background.Height + background.PosY - bitmap.y() - 1));
}

void TLayersArea::IEVLayersMouseUp()
{
    const TLayeredView &v = view();
    // With the background current this is one past the last row, for example 3 for the rows 0 to 2
    // of four layers; selectItem ignores it and the highlight stays where it was.
    selectItem(v.LayersCount() - v.LayersCurrent() - 1);
    showCurrentPath();
}

// Shows the name and size of the layer for any event; only a finished move or resize also needs a
// new canvas.
void TLayersArea::IEVLayersLayerNotify(int layer, TLayerEvent event)
{
    TLayerModel &model = view().Layers();
    if (layer < 0 || layer >= model.Count())
        return;
    const TLayer &l = model.Layer(layer);
    showLayerName(layer);
    // The background is shown without its margin of 50 on each side: a canvas of 1100 by 900 reads
    // 1000(+100) × 800(+100).
    if (layer > 0)
        m_form.StatusPanelImageInfoWH->setText(sizeText(l.Width, l.Height));
    else
        m_form.StatusPanelImageInfoWH->setText(
            QStringLiteral("%1(+100) \u00D7 %2(+100) px").arg(l.Width - 100).arg(l.Height - 100));

    if (event != TLayerEvent::Moved && event != TLayerEvent::Resized)
        return;
    const auto pressed = m_pressRects.constFind(l.Id);
    // RequestCanvas stands first, so it runs whether or not the mouse press was recorded. Without
    // a recorded rectangle there is nothing to go back to.
    if (!RequestCanvas() && pressed != m_pressRects.cend()) {
        // Refused: the layer goes back to where the mouse took it from.
        const QRect was = *pressed;
        model.SetPos(layer, was.x(), was.y());
        model.SetDisplaySize(layer, was.width(), was.height());
    }
    view().Update();
}

void TLayersArea::IEVLayersInteractionHint(int operation, int x, int y)
{
    const TLayeredView &v = view();
    const int c = v.LayersCurrent();
    QString hint;
    if (operation == TLayeredView::HintMove || operation == TLayeredView::HintResize) {
        // The vertical position is that of the layer's lower edge, counted upwards: with a
        // background height of 1000, a layer 200 high at PosY 300 gives 1000 - 200 - 300 = 500.
        if (c >= 1 && c < v.LayersCount()) {
            const TLayer &l = v.Layer(c);
            const TLayer &background = v.Layer(0);
            hint = Format(m_form.GetTextOrDefault("Bottom_left_corner"),
                          {l.PosX, background.Height - l.Height - l.PosY}) +
                   QLatin1Char('\n') + Format(m_form.GetTextOrDefault("Size_d_x_d"), {l.Width, l.Height});
        } else {
            // Without a layer under the operation the hint shows the cursor, again counted
            // upwards: in a bitmap 600 high, row 0 gives 599 and row 599 gives 0.
            const int hb = v.IEBitmap().height();
            hint = Format(m_form.GetTextOrDefault(c == 0 ? "Background_layer" : "Position"), {x, hb - y - 1});
        }
    } else {
        hint = Format(m_form.GetTextOrDefault("Operation_d_X_d_Y_d"), {operation, x, y});
    }
    view().SetInteractionHintText(hint);
}

bool TLayersArea::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before it looks for a matching shortcut; accepting it turns the
    // key into an ordinary key press, which is then swallowed here as well. Both event types carry
    // a QKeyEvent, as the cast below needs.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        (watched == m_form.IEVLayers || watched == m_form.IEVLayers->viewport())) {
        if (isSwallowedKey(*static_cast<QKeyEvent *>(event))) {
            // Neither the view nor a shortcut of the window acts on these keys.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- The merge ----

void TLayersArea::ButtonImportImageClick()
{
    TDialogHooks &dialogs = *m_form.Hooks().dialogs;
    dialogs.ShowLogWindow(m_form);
    // A second click only brings up the log. It must not go further: assigning to m_mergeWorker
    // while it still holds a joinable thread would end the program.
    if (MergeRunning())
        return;
    const TLayerModel &layers = view().Layers();
    // The place of an import still converting holds no image and adds nothing.
    auto merged = [&layers](int i) { return !layers.Layer(i).IsOverlay() && !layers.Layer(i).Image.isNull(); };
    int toMerge = 0;
    // Layer 0 is left out of the count and of the copy below, because the merged image gets a
    // canvas of its own size.
    for (int i = 1; i < layers.Count(); ++i)
        toMerge += merged(i);
    if (toMerge == 0) {
        log(m_form.GetTextOrDefault("No_layers_to_merge"));
        log(QStringLiteral("-----"));
        logDone();
        return;
    }
    log(m_form.GetTextOrDefault("Merging_layers"));
    log(QStringLiteral("-----"));
    m_form.Hooks().shell->ProcessMessages();

    QVector<TLayer> snapshot;
    try {
        // Built aside: the calibration view keeps its image until the merge succeeded.
        TLayerModel staging;
        // Layers are appended from the bottom up, which keeps their stacking order for the merge.
        for (int i = 1; i < layers.Count(); ++i)
            if (merged(i))
                staging.InsertLayer(staging.Count(), layers.Layer(i));
        // Padding 0 leaves out the margin the import view has around its layers. This step still
        // runs on the UI thread.
        if (zrm::UpdateCanvasSize(staging, 0, backgroundFill()) != TCanvasResult::Done) {
            const TCanvasPlan plan = PlanCanvas(staging, 0);
            failMerge(tooLargeText(plan.Width, plan.Height));
            return;
        }
        log(m_form.GetTextOrDefault("Canvas_size_updated"));
        log(m_form.GetTextOrDefault("Merging_all_layers"));
        // The worker merges this snapshot, so later changes to the import layers do not touch the
        // running merge.
        snapshot = staging.Snapshot();
    } catch (const std::exception &e) {
        failMerge(QString::fromLocal8Bit(e.what()));
        return;
    }

    // Read before the snapshot is moved into the worker's lambda, which leaves it without its
    // layers. The size serves the error message in finishMerge.
    const QSize canvas(snapshot.front().Width, snapshot.front().Height);
    // Set before the thread starts and cleared only in the completion or by Stop(), both on the UI
    // thread, so a click in between sees the merge as running.
    m_mergeRunning = true;
    m_mergeWorker = std::thread([this, canvas, snapshot = std::move(snapshot)] {
        TMergeResult result;
        QString error;
        try {
            result = MergeLayers(snapshot);
        } catch (const std::exception &e) {
            result = TMergeResult();
            error = QString::fromLocal8Bit(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, canvas, result = std::move(result), error] {
                // After Stop() the thread has already been joined, and a late completion then
                // finds nothing to join.
                if (m_mergeWorker.joinable())
                    m_mergeWorker.join();
                m_mergeRunning = false;
                if (m_stopped)
                    return;
                if (!error.isEmpty())
                    failMerge(error);
                else
                    finishMerge(result, canvas);
            },
            Qt::QueuedConnection);
    });
}

void TLayersArea::failMerge(const QString &reason)
{
    log(Format(m_form.GetTextOrDefault("Error_merging_layers_s"), {reason}));
    logDone();
}

// Puts the merged image into the calibration view as its only picture. An error or a null image is
// reported as a canvas that is too large, and the view is not touched.
void TLayersArea::finishMerge(const TMergeResult &result, QSize canvas)
{
    if (result.Error != TMergeError::None || result.Image.isNull()) {
        failMerge(tooLargeText(canvas.width(), canvas.height()));
        return;
    }
    TLayeredView *cal = m_form.IEVCalibration;
    try {
        cal->Clear();
        // The calibration view is given an 8-bit grey image; any other format is converted, and a
        // grey result is passed on as it is.
        cal->Layers().SetImage(0, result.Image.format() == QImage::Format_Grayscale8
                                      ? result.Image
                                      : result.Image.convertToFormat(QImage::Format_Grayscale8));
        cal->SetLayersCurrent(0);
        cal->Fit();
        cal->Update();
        // By value: drawing the cursors adds overlay layers, which may move the layer list.
        const QSize merged = cal->Layer(0).Image.size();
        m_form.StatusPanelImageInfoWH->setText(sizeText(merged.width(), merged.height()));
        // Reset before the cursors are drawn on the new picture.
        m_markers.CursorCurrentEnabled = false;
        m_form.Hooks().print->DrawCursors(m_form, cal);
        if (cal->isVisible()) {
            cal->hide();
            cal->show();
        }
        log(m_form.GetTextOrDefault("Layers_merged_successfully"));
        log(Format(m_form.GetTextOrDefault("Merged_image_dimensions"), {merged.width(), merged.height()}));
        log(QStringLiteral("-----"));
        log(m_form.GetTextOrDefault("Done"));
        logDone();
    } catch (const std::exception &e) {
        failMerge(QString::fromLocal8Bit(e.what()));
    }
}

// Returns nullptr while the window has no print binding, so callers have to test the result.
TLayersArea *LayersAreaOf(TForm1 &form)
{
    TPrintBinding *print = PrintBindingOf(form);
    return print ? print->Layers() : nullptr;
}

} // namespace zrm
