/*
 * Runs the collecting and marking of camera frames as training pairs, a picture with a text file
 * of circles, and their packing and upload. Work modes drive it: the manager reports a change to
 * OnDataSetModeChange, which settles unsaved markup, shows or hides the panel and sets the
 * buttons. In marking mode the right mouse button draws circles that are held by the manager and
 * painted on layer 2 of the camera view. Packing runs on a worker thread and comes back to the
 * main thread through a queued call, after which the uploader takes over. CreateImageManager has
 * to run before the handlers do anything, since they return early without a manager.
 */
#include "Unit1DataSets.h"

#include "Format.h"
#include "LayeredView.h"
#include "LinkArea.h"
#include "Unit1.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "Unit1Sight.h"
#include "Unit1Vision.h"
#include "Unit4.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <limits>

namespace zrm
{

namespace
{
// The fixed prompt of the mode change (the same in every language).
const char *const kLeavePrompt = "Сохранить изменения в текущей разметке перед выходом?";
} // namespace

TDataSetPanel::TDataSetPanel(TForm1 &form, TVisionBinding &vision) : m_form(form), m_vision(vision) {}

TDataSetPanel::~TDataSetPanel()
{
    // Destroying a std::thread that is still joinable ends the program, and the worker uses this
    // object for its queued call, so a pack run in progress is waited for here.
    joinPackWorker();
}

// The panel takes its room below the camera: the view keeps at least half of
// its height (the window grows when it must), and the window comes back to its
// size when the panel goes.
void TDataSetPanel::showPanel(bool show)
{
    QWidget *panel = m_form.PanelDS;
    TLayeredView *view = m_form.IEVCamera;
    // Nothing is done when the panel is already in the wanted state; a repeated show would
    // otherwise record the enlarged window as the size to return to. isHidden also gives the right
    // answer while the window itself is not on screen yet, where isVisible would be false.
    if (!panel || !view || show == !panel->isHidden())
        return;
    if (show) {
        m_sizeBeforePanel = m_form.size();
        m_viewMinimumBeforePanel = view->minimumHeight();
        // A view 480 high gets a minimum of 240, unless its own minimum is larger. Before the view
        // is on screen its height means nothing, so the minimum stays.
        if (view->isVisible())
            view->setMinimumHeight(std::max(m_viewMinimumBeforePanel, view->height() / 2));
        panel->setVisible(true);
        return;
    }
    panel->setVisible(false);
    view->setMinimumHeight(m_viewMinimumBeforePanel);
    // A maximized or full-screen window keeps its size; only the remembered value is dropped.
    if (m_sizeBeforePanel && !m_form.isMaximized() && !m_form.isFullScreen()) {
        // Once the layouts have given up the panel's room, the window takes its size back.
        const QSize size = *m_sizeBeforePanel;
        // With the form as context, Qt drops the call if the form is destroyed first. The size is
        // captured by value because the member is reset right below.
        QTimer::singleShot(0, &m_form, [form = &m_form, size] {
            if (QLayout *l = form->layout())
                l->activate();
            form->resize(size);
        });
    }
    m_sizeBeforePanel.reset();
}

void TDataSetPanel::joinPackWorker()
{
    // join throws on a thread that was never started or has been joined already, so this can be
    // called at any point of a run.
    if (m_packWorker.joinable())
        m_packWorker.join();
}

QString TDataSetPanel::text(const char *key) const
{
    return m_form.GetTextOrDefault(QString::fromLatin1(key));
}

void TDataSetPanel::log(const QString &line)
{
    if (auto *memo = m_form.Control<QPlainTextEdit>("MemoLogDS"))
        memo->appendPlainText(line);
}

void TDataSetPanel::Bind()
{
    TForm1 &f = m_form;
    // Buttons the form does not have are skipped, and the member pointer lets one lambda serve all
    // five.
    auto button = [&](const char *name, void (TDataSetPanel::*slot)()) {
        if (auto *b = f.Control<QPushButton>(name))
            QObject::connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    };
    button("BtnCreateDS", &TDataSetPanel::BtnCreateDSClick);
    button("BtnSaveDS", &TDataSetPanel::BtnSaveDSClick);
    button("BtnCancelDS", &TDataSetPanel::BtnCancelDSClick);
    button("BtnDeleteDS", &TDataSetPanel::BtnDeleteDSClick);
    button("BtnPackAndSendDS", &TDataSetPanel::BtnPackAndSendDSClick);
    if (auto *bar = f.Control<QProgressBar>("ProgressBarSendDS"))
        bar->setVisible(false);
    if (f.btnAddToDataset) {
        f.btnAddToDataset->setEnabled(false);
        QObject::connect(f.btnAddToDataset, &QPushButton::clicked, this, [this] { btnAddToDatasetClick(); });
    }
    if (auto *list = f.Control<QListWidget>("ListBoxFileListDS")) {
        // m_selecting is set while the code itself changes the list, so rebuilding it or moving
        // the selection does not open a pair.
        QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this] {
            if (!m_selecting)
                ListBoxFileListDSListBoxClick();
        });
        // A click on the item that is selected already (the pair just saved)
        // changes no selection, yet opens that pair too; a click that did change
        // it finds the pair open and does nothing more.
        QObject::connect(list, &QListWidget::itemClicked, this, [this] {
            if (!m_selecting)
                ListBoxFileListDSListBoxClick();
        });
    }
    if (f.EditUserNickDS) {
        m_nickEdit = f.EditUserNickDS;
        f.EditUserNickDS->installEventFilter(this);
        QObject::connect(f.EditUserNickDS, &QLineEdit::textChanged, this, [this] { EditUserNickDSChange(); });
    }
    // The nick is read from setting.ini into the edit, through the filter above.
    if (TSettingsBinding *settings = SettingsBindingOf(f))
        settings->BindControl(QStringLiteral("Ds_UserNick"));
    if (f.PanelDS)
        f.PanelDS->setVisible(false);
    for (const char *name : {"BtnSaveDS", "BtnCancelDS", "BtnDeleteDS"})
        if (auto *b = f.Control<QPushButton>(name))
            b->setEnabled(false);
}

bool TDataSetPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_nickEdit && watched == m_nickEdit && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const QString t = k->text();
        // Only a printable character a nick may not hold is dropped; the editing
        // keys (arrows, Home...) and the shortcuts (select all, copy, paste, undo,
        // whose text is a control character) pass.
        if (t.size() == 1 && t.at(0).isPrint() && !NickKeyAllowed(t.at(0)) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void TDataSetPanel::EditUserNickDSChange()
{
    QLineEdit *edit = m_form.EditUserNickDS;
    if (!edit)
        return;
    const QString filtered = FilterNick(edit->text());
    if (filtered != edit->text()) {
        edit->setText(filtered); // runs this handler again with nothing to remove
        edit->setCursorPosition(int(filtered.size()));
        return;
    }
    // Before the manager exists the nick simply stays in the edit, and CreateImageManager reads it
    // from there.
    if (m_manager)
        m_manager->SetUserNick(filtered);
}

void TDataSetPanel::CreateImageManager()
{
    if (m_manager)
        return;
    m_manager = std::make_unique<TImageDataSetManager>(m_form.EditUserNickDS ? m_form.EditUserNickDS->text()
                                                                             : QString());
    // The callback is registered before the first mode is set, so a change reported by that call
    // already reaches the panel.
    m_manager->SetOnModeChange(
        [this](TImageDataSetManager &, TWorkModeDS mode) { OnDataSetModeChange(mode); });
    m_manager->SetCurrentWorkMode(TWorkModeDS::wmCNC);
    UpdateDataSetFileList();
}

void TDataSetPanel::ToggleMode()
{
    if (!m_manager)
        return;
    // Any mode other than wmIdle leads to wmIdle, marking included. Marking is therefore left by
    // way of wmIdle, where unsaved markup is asked about, and a second toggle leads on to wmCNC.
    m_manager->SetCurrentWorkMode(m_manager->CurrentWorkMode() == TWorkModeDS::wmIdle ? TWorkModeDS::wmCNC
                                                                                      : TWorkModeDS::wmIdle);
}

QImage TDataSetPanel::frame() const
{
    TLayeredView *view = m_form.IEVCamera;
    if (!view || view->LayersCount() < 1)
        return QImage();
    // The copy shares its pixels with the layer until one of them is changed, so the caller keeps
    // this picture even if the layer gets a new one. A null image, width 0, means there is no
    // frame.
    return view->Layer(0).Image;
}

void TDataSetPanel::OnDataSetModeChange(TWorkModeDS NewMode)
{
    // 1.
    if (NewMode == TWorkModeDS::wmIdle && m_manager->Modified()) {
        if (MessageDialog()->ShowMessageDialog(QString::fromUtf8(kLeavePrompt), true)) {
            const QImage img = frame();
            if (img.width() > 0) {
                try {
                    m_manager->SavePair(img);
                } catch (const TDataSetError &e) {
                    log(text("SaveError") + e.Message());
                }
            }
        }
        // Cleared after either answer, so a further call for wmIdle, such as the one from
        // BtnDeleteDSClick, does not ask a second time.
        m_manager->SetModified(false);
    }
    // 2.
    showPanel(NewMode != TWorkModeDS::wmCNC);
    // 3.
    if (NewMode == TWorkModeDS::wmIdle)
        runIdleSteps();
    // 4.
    applyButtonStates();
    // 5.
    if (NewMode == TWorkModeDS::wmMarking && m_form.IEVCamera && m_form.IEVCamera->LayersCount() > 2) {
        m_form.IEVCamera->Layers().SetVisible(2, true);
        DrawAllPoints();
    }
}

// Save, Cancel and Delete only while marking, Create and Pack and send only in
// wmIdle; while the images are packed nothing that changes the folder, and while a
// run goes no second pack-and-send.
void TDataSetPanel::applyButtonStates()
{
    // Without a manager the panel behaves as in wmCNC, with all five buttons off.
    const TWorkModeDS mode = m_manager ? m_manager->CurrentWorkMode() : TWorkModeDS::wmCNC;
    const bool marking = mode == TWorkModeDS::wmMarking, idle = mode == TWorkModeDS::wmIdle;
    for (const char *name : {"BtnSaveDS", "BtnCancelDS", "BtnDeleteDS"})
        if (auto *b = m_form.Control<QPushButton>(name))
            b->setEnabled(marking && !m_packing);
    if (auto *b = m_form.Control<QPushButton>("BtnCreateDS"))
        b->setEnabled(idle && !m_packing);
    if (auto *b = m_form.Control<QPushButton>("BtnPackAndSendDS"))
        b->setEnabled(idle && !PackAndSendRunning());
    if (auto *list = m_form.Control<QListWidget>("ListBoxFileListDS"))
        list->setEnabled(!m_packing);
}

void TDataSetPanel::runIdleSteps()
{
    UpdateDataSetFileList();
    ResetToCameraMode();
    m_vision.Sight().RefreshDynamicSight(m_form);
}

void TDataSetPanel::ResetToCameraMode()
{
    if (m_manager)
        m_manager->SetCurrentWorkMode(TWorkModeDS::wmIdle);
    // Zero sizes and index -1 match no real frame, so the next camera frame counts as changed
    // after a stored picture has been on view.
    m_form.FLastVideoWidth = 0;
    m_form.FLastVideoHeight = 0;
    m_form.FLastRotateIndex = -1;
    m_form.FSightNeedsReload = true;
    if (m_form.IEVCamera)
        m_form.IEVCamera->Update();
}

void TDataSetPanel::UpdateDataSetFileList()
{
    auto *list = m_form.Control<QListWidget>("ListBoxFileListDS");
    if (!list || !m_manager)
        return;
    // Clearing the list changes its selection, which would run the click handler in the middle of
    // the rebuild.
    m_selecting = true;
    list->setUpdatesEnabled(false);
    list->clear();
    m_colors.clear();
    m_missing = 0;
    for (const QString &name : m_manager->GetImageList()) {
        // Created with the list as parent, the item appends itself and belongs to the list.
        // m_colors gets one entry per item in the same order, where nullopt stands for the default
        // colour.
        auto *item = new QListWidgetItem(name, list);
        if (m_manager->HasMarkup(name)) {
            m_colors.push_back(std::nullopt);
        } else {
            m_colors.push_back(QColor(Qt::red));
            item->setForeground(QColor(Qt::red));
            ++m_missing;
        }
    }
    // The counts are kept in members so that LanguageChanged can write the captions again without
    // reading the folder.
    m_items = list->count();
    m_zips = m_manager->PackCount();
    list->setUpdatesEnabled(true);
    m_selecting = false;
    applyCounts();
}

void TDataSetPanel::applyCounts()
{
    if (auto *label = m_form.Control<QLabel>("LabelCountDS"))
        label->setText(Format(text("FilesEmptyCount"), {m_items, m_items - m_missing, m_zips}));
    if (m_form.btnAddToDataset)
        m_form.btnAddToDataset->setText(Format(text("btnCaptureFormat"), {m_items, m_items - m_missing}));
}

void TDataSetPanel::LanguageChanged()
{
    if (m_manager)
        applyCounts();
}

void TDataSetPanel::selectRow(int row)
{
    auto *list = m_form.Control<QListWidget>("ListBoxFileListDS");
    if (!list)
        return;
    m_selecting = true;
    // Clearing the selection alone would leave a current item behind, so the current row is reset
    // as well. A row outside the list, like -1, means no selection.
    if (row < 0 || row >= list->count())
        list->clearSelection(), list->setCurrentRow(-1);
    else
        list->setCurrentRow(row);
    m_selecting = false;
}

void TDataSetPanel::DrawPointOnLayer(const TImageDataPoint &p)
{
    TLayeredView *view = m_form.IEVCamera;
    if (!view || view->LayersCount() < 3)
        return;
    QImage *layer = view->Layers().EditImage(2);
    if (!layer)
        return;
    // Limited to 0..255, the range QColor accepts for alpha.
    const int alpha = std::clamp(m_vision.Sight().ControlSettings(m_form).Opacity, 0, 255);
    QPainter painter(layer);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // The two-point QRect includes both corners: centre 100 and radius 10 give 90 to 110.
    const QRect circle(
        QPoint(int(std::lround(p.CenterX - p.Radius)), int(std::lround(p.CenterY - p.Radius))),
        QPoint(int(std::lround(p.CenterX + p.Radius)), int(std::lround(p.CenterY + p.Radius))));
    painter.setPen(QPen(QColor(255, 0, 0, alpha), 2));
    painter.drawEllipse(circle);
    // The green box reaches 15 percent beyond the circle: a radius of 20 gives 23 to each side, so
    // a centre of 100 gives 77 to 123.
    const double b = 1.15 * p.Radius;
    const QRect box(QPoint(int(std::lround(p.CenterX - b)), int(std::lround(p.CenterY - b))),
                    QPoint(int(std::lround(p.CenterX + b)), int(std::lround(p.CenterY + b))));
    painter.setPen(QPen(QColor(0, 255, 0, alpha), 3));
    painter.drawRect(box);
    // The painter has to let go of the image before EditDone announces the change.
    painter.end();
    view->Layers().EditDone(2, layer->rect());
}

void TDataSetPanel::DrawAllPoints()
{
    TLayeredView *view = m_form.IEVCamera;
    if (!view || view->LayersCount() < 3 || !m_manager)
        return;
    TLayerModel &layers = view->Layers();
    // The layer keeps its own size if it already holds an ARGB32 image; otherwise it takes the
    // size of the frame in layer 0, so that circles and frame pixels match.
    QSize size = layers.Layer(2).Image.size();
    if (size.isEmpty() || layers.Layer(2).Image.format() != QImage::Format_ARGB32)
        size = layers.Layer(0).Image.size();
    if (size.isEmpty())
        return;
    QImage blank(size, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    // The layer starts empty at each redraw, which is how deleted points and earlier stages of a
    // dragged circle disappear.
    layers.SetImage(2, blank);
    for (const TImageDataPoint &p : m_manager->Points())
        DrawPointOnLayer(p);
    // A press alone, with radius 0, is not drawn. A circle between 1 and 1.5 shows while it is
    // dragged, but MarkingMouseUp does not add it.
    if (m_manager->ActivePoint().Radius > 1)
        DrawPointOnLayer(m_manager->ActivePoint());
    view->Update();
}

void TDataSetPanel::ListBoxFileListDSListBoxClick()
{
    auto *list = m_form.Control<QListWidget>("ListBoxFileListDS");
    if (!list || !m_manager || !list->currentItem() || list->selectedItems().isEmpty())
        return;
    // 1.
    QString name = list->currentItem()->text();
    int sel = list->currentRow();
    // Both the name and the row must match. After a save the editing name is empty while
    // m_lastIndex is the saved row, so clicking that row opens the pair.
    if (name == m_manager->EditingFileName() && sel == m_lastIndex)
        return;
    // 2.
    if (m_manager->Modified()) {
        switch (MessageDialog()->ShowYesNoCancel(text("SaveMarkupConfirmation"))) {
        case TDialogAnswer::Cancel:
            // The selection goes back to the pair still open; for a new frame m_lastIndex is -1
            // and nothing is selected.
            selectRow(m_lastIndex);
            return;
        case TDialogAnswer::Yes: {
            const QImage img = frame();
            if (img.width() > 0) {
                // Read before SavePair, because a new pair gets its name there and would no longer
                // look new.
                const bool isNew = m_manager->EditingFileName().isEmpty();
                try {
                    m_manager->SavePair(img);
                } catch (const TDataSetError &e) {
                    log(text("SaveError") + e.Message());
                    selectRow(m_lastIndex);
                    return;
                }
                log(text(isNew ? "NewFrameCreated" : "ChangesSaved"));
                UpdateDataSetFileList();
                // The rebuild replaced the items, and a newly saved pair may have shifted the
                // rows, so the clicked pair is looked up again by its name.
                const auto found = list->findItems(name, Qt::MatchExactly);
                if (found.isEmpty())
                    return;
                sel = list->row(found.first());
                selectRow(sel);
            }
            break;
        }
        case TDialogAnswer::No:
            m_manager->SetModified(false);
            break;
        }
    }
    // 3.
    const QString jpg = m_manager->Path() + QLatin1Char('/') + name + QStringLiteral(".jpg");
    // The picture is checked before the mode, the editing name or the layers change, so a missing
    // or unreadable file leaves the view as it was.
    if (sel < 0 || !QFile::exists(jpg))
        return;
    QImage img(jpg);
    if (img.isNull())
        return;
    img = img.convertToFormat(QImage::Format_RGB888);
    // The mode change may redraw the circles of the previous pair; the DrawAllPoints at the end
    // replaces them with those of this one.
    m_manager->SetCurrentWorkMode(TWorkModeDS::wmMarking);
    m_manager->SetEditingFileName(name);
    TLayeredView *view = m_form.IEVCamera;
    if (view) {
        m_vision.EnsureLayersExist(m_form);
        view->Layers().SetImage(0, img);
        // The other layers follow the stored picture's size, which can differ from the camera's,
        // so that circle positions stay frame pixels.
        m_vision.ResizeLayersIfNeeded(m_form, img.width(), img.height());
        m_vision.Sight().LoadCameraSight(m_form, QString());
    }
    if (QFile::exists(m_manager->Path() + QLatin1Char('/') + name + QStringLiteral(".txt"))) {
        m_manager->LoadPoints(name, img.width(), img.height());
    } else {
        m_manager->ClearPoints();
        m_manager->SetModified(false);
    }
    DrawAllPoints();
    // Set only after the pair has been opened, as this is the row a cancelled switch returns to.
    m_lastIndex = sel;
    log(Format(text("FileLoaded"), {name}));
}

void TDataSetPanel::BtnCreateDSClick()
{
    if (!m_manager)
        return;
    // 1.
    if (m_form.EditUserNickDS)
        m_manager->SetUserNick(m_form.EditUserNickDS->text());
    m_manager->SetCurrentWorkMode(TWorkModeDS::wmMarking);
    // 2.
    m_manager->SetEditingFileName(QString());
    m_manager->ClearPoints();
    // A new frame counts as unsaved even without points, so leaving it asks first. The state is
    // set again below, after the sight and the points have been refreshed.
    m_manager->SetModified(true);
    // 3.
    m_lastIndex = -1;
    selectRow(-1);
    // 4.
    TLayeredView *view = m_form.IEVCamera;
    if (view && view->LayersCount() > 0) {
        const QSize size = view->Layer(0).Image.size();
        m_vision.ResizeLayersIfNeeded(m_form, size.width(), size.height());
        if (view->LayersCount() > 2)
            view->Layers().SetVisible(2, true);
    }
    // 5.
    m_vision.Sight().LoadCameraSight(m_form, QString());
    DrawAllPoints();
    m_manager->SetModified(true);
    if (view)
        view->Update();
}

void TDataSetPanel::BtnSaveDSClick()
{
    if (!m_manager)
        return;
    // 1.
    const QImage img = frame();
    if (img.width() == 0) {
        log(text("NoImageToSave"));
        return;
    }
    // 2.-5.
    try {
        const bool isNew = m_manager->EditingFileName().isEmpty();
        m_manager->SavePair(img);
        // A new pair has its name only after SavePair. It is copied here because the editing name
        // is emptied before the row is looked up.
        const QString name = m_manager->EditingFileName();
        log(text(isNew ? "NewFrameCreated" : "ChangesSaved") + QStringLiteral(": ") + name);
        // Cleared before the change to wmIdle, which would otherwise ask to save what has just
        // been saved.
        m_manager->SetModified(false);
        m_manager->SetEditingFileName(QString());
        m_manager->SetCurrentWorkMode(TWorkModeDS::wmIdle);
        UpdateDataSetFileList();
        if (auto *list = m_form.Control<QListWidget>("ListBoxFileListDS")) {
            const auto found = list->findItems(name, Qt::MatchExactly);
            if (!found.isEmpty()) {
                m_lastIndex = list->row(found.first());
                // This only selects the row: m_selecting holds back the click handler, so the pair
                // is not opened again for marking.
                selectRow(m_lastIndex);
            }
        }
    } catch (const TDataSetError &e) {
        // 6. The pair, its points and the mode stay as they were.
        log(text("SaveError") + e.Message());
    }
}

void TDataSetPanel::BtnCancelDSClick()
{
    if (!m_manager)
        return;
    // Dropping the Modified state first makes the change to wmIdle go through without the save
    // question.
    m_manager->SetModified(false);
    m_manager->SetCurrentWorkMode(TWorkModeDS::wmIdle);
    selectRow(-1);
    m_lastIndex = -1;
    log(text("ActionCancelled"));
}

void TDataSetPanel::BtnDeleteDSClick()
{
    auto *list = m_form.Control<QListWidget>("ListBoxFileListDS");
    if (!m_manager || !list)
        return;
    // 1.
    if (!list->currentItem() || list->selectedItems().isEmpty()) {
        MessageDialog()->ShowMessageDialog(text("SelectFileToDelete"), false);
        return;
    }
    // 2.
    const QString name = list->currentItem()->text();
    if (!MessageDialog()->ShowMessageDialog(
            text("DeleteFileConfirmation") + QLatin1Char(' ') + name + QLatin1Char('?'), true))
        return;
    // 4. (3. only once the pair is gone, so a failure leaves the markup as it was)
    try {
        m_manager->DeletePair(name);
    } catch (const TDataSetError &e) {
        MessageDialog()->ShowMessageDialog(text("DeleteError") + QStringLiteral(": ") + e.Message(), false);
        return;
    }
    // If the deleted pair is the open one, its markup is dropped so that the mode change does not
    // offer to save it again. Unsaved changes to another pair still lead to the question.
    if (name == m_manager->EditingFileName()) {
        m_manager->SetModified(false);
        m_manager->SetEditingFileName(QString());
    }
    m_manager->SetCurrentWorkMode(TWorkModeDS::wmIdle);
    selectRow(-1);
    m_lastIndex = -1;
    // Called directly so that the list is rebuilt also when the mode was wmIdle before the
    // deletion.
    OnDataSetModeChange(TWorkModeDS::wmIdle);
    log(text("FileDeleted") + QStringLiteral(": ") + name);
}

void TDataSetPanel::btnAddToDatasetClick()
{
    auto *video = m_form.Control<QCheckBox>("CBVideoStartStop");
    const QImage img = frame();
    // Without running video layer 0 may hold a stored picture, which would go in as a second copy.
    if (!video || !video->isChecked() || img.width() == 0 || !m_manager)
        return;
    if (m_form.EditUserNickDS)
        m_manager->SetUserNick(m_form.EditUserNickDS->text());
    // The frame goes in as a new pair without points; a frame being marked keeps
    // its points, its name and its Modified state.
    try {
        m_manager->SaveFrameCopy(img);
    } catch (const TDataSetError &e) {
        log(text("SaveError") + e.Message());
    }
    UpdateDataSetFileList();
}

// ---- Pack and send ----

void TDataSetPanel::BtnPackAndSendDSClick()
{
    if (!m_manager || PackAndSendRunning())
        return;
    // 1.
    if (m_form.EditUserNickDS)
        m_manager->SetUserNick(m_form.EditUserNickDS->text());
    const QStringList images = m_manager->ImageFiles();
    // A thread object that is still joinable must not be assigned to, so an earlier worker is
    // joined before the new one is stored below.
    joinPackWorker();
    m_packing = true;
    applyButtonStates();
    if (images.isEmpty()) {
        // With no new pictures there is nothing to pack, but packs already in the folder are still
        // sent: packsMade goes straight on to PackFiles.
        packsMade(TDataSetPackRun{});
        return;
    }
    // 2.
    log(Format(QStringLiteral("[%s] ") + text("FramesFound"),
               {QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), int(images.size())}));
    // The worker gets copies of the folder, the nick, the file list and the time, so it touches
    // neither the manager nor a widget.
    const QString folder = m_manager->Path(), nick = m_manager->UserNick();
    const QDateTime now = QDateTime::currentDateTime();
    QPointer<TDataSetPanel> self(this);
    m_packWorker = std::thread([this, self, folder, nick, images, now] {
        const TDataSetPackRun run = TImageDataSetManager::PackImages(folder, nick, images, now);
        // The panel joins this thread before it goes, so the queued call finds it or is dropped.
        QMetaObject::invokeMethod(
            this,
            [self, run] {
                if (self)
                    self->packsMade(run);
            },
            Qt::QueuedConnection);
    });
}

void TDataSetPanel::packsMade(const TDataSetPackRun &run)
{
    // The worker posts this call as its last step, so the join returns almost at once. After an
    // empty run there is no thread to join.
    joinPackWorker();
    m_packing = false;
    // A single failed pack is logged and the run goes on; an error of the run as a whole ends it
    // below with a message box.
    for (const TDataSetPack &pack : run.packs)
        if (!pack.packed)
            log(Format(text("PackFailed"), {QFileInfo(pack.zipPath).fileName()}));
    if (!run.error.isEmpty()) {
        endPackAndSend();
        m_form.Hooks().shell->ShowMessageBox(m_form, run.error);
        return;
    }
    // 3.
    const QStringList packs = m_manager->PackFiles();
    if (packs.isEmpty()) {
        endPackAndSend();
        UpdateDataSetFileList();
        return;
    }
    // 4.
    if (!m_uploader) {
        m_uploader = std::make_unique<TDataSetUploader>([this](const char *key) { return text(key); });
        connect(m_uploader.get(), &TDataSetUploader::Log, this, [this](const QString &line) { log(line); });
        connect(m_uploader.get(), &TDataSetUploader::Progress, this, [this](int percent) {
            if (auto *bar = m_form.Control<QProgressBar>("ProgressBarSendDS"))
                bar->setValue(percent);
        });
        connect(m_uploader.get(), &TDataSetUploader::Finished, this,
                [this](const QString &error) { uploadFinished(error); });
    }
    if (auto *bar = m_form.Control<QProgressBar>("ProgressBarSendDS")) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setVisible(true);
    }
    TUploadOptions options;
    if (TSettingsBinding *settings = SettingsBindingOf(m_form)) {
        options.host = settings->Values().String(QStringLiteral("Ds_UploadHost"));
        options.manualPage = settings->Values().String(QStringLiteral("Ds_ManualUploadPage"));
    }
    options.connectTimeoutMs = m_connectTimeoutMs;
    options.idleTimeoutMs = m_idleTimeoutMs;
    // 5.
    m_uploader->Start(m_manager->Path(), m_manager->UserNick(), packs, options);
    applyButtonStates();
}

void TDataSetPanel::uploadFinished(const QString &error)
{
    endPackAndSend();
    // An empty string means success. After an error the list is left alone and the message is
    // shown, with the bar already hidden and the buttons updated.
    if (!error.isEmpty()) {
        m_form.Hooks().shell->ShowMessageBox(m_form, error);
        return;
    }
    // 6.
    UpdateDataSetFileList();
}

void TDataSetPanel::endPackAndSend()
{
    m_packing = false;
    if (auto *bar = m_form.Control<QProgressBar>("ProgressBarSendDS"))
        bar->setVisible(false);
    applyButtonStates();
}

// ---- Marking ----

bool TDataSetPanel::MarkingActive() const
{
    // Without a manager this is false, and the right button stays with the carriage moves.
    return m_manager && m_manager->IsMarkingActive();
}

void TDataSetPanel::MarkingMouseDown(QPoint client, QPoint pixel)
{
    m_mouseDownPos = client;
    const auto &points = m_manager->Points();
    for (int i = 0; i < int(points.size()); ++i) {
        const double d = std::hypot(points[i].CenterX - pixel.x(), points[i].CenterY - pixel.y());
        // Five pixels of margin make small circles easier to hit: with radius 20 a press 24 pixels
        // from the centre removes the point. The loop stops there, since the deletion shifts the
        // indices, so one press removes at most one point.
        if (d < points[i].Radius + 5) {
            m_manager->DeletePoint(i);
            break;
        }
    }
    // The new circle starts at the press with radius 0, and class 0 as its last value.
    m_manager->SetActivePoint({double(pixel.x()), double(pixel.y()), 0, 0});
    DrawAllPoints();
}

void TDataSetPanel::MarkingMouseMove(QPoint, QPoint pixel)
{
    // The press point is converted now, following the view's zoom and scroll.
    const QPoint a = m_form.IEVCamera ? CameraFramePixel(*m_form.IEVCamera, m_mouseDownPos) : m_mouseDownPos;
    // The drag is the circle's diameter. From (100, 100) to (140, 130) the centre is (120, 115)
    // and the radius is half of 50, so 25.
    const double cx = (a.x() + pixel.x()) / 2.0, cy = (a.y() + pixel.y()) / 2.0;
    const double r = std::hypot(pixel.x() - a.x(), pixel.y() - a.y()) / 2.0;
    m_manager->SetActivePoint({cx, cy, r, m_manager->ActivePoint().ClassID});
    DrawAllPoints();
}

void TDataSetPanel::MarkingMouseUp(QPoint, QPoint)
{
    const TImageDataPoint active = m_manager->ActivePoint();
    // The radius is half the drag, so it takes more than 3 pixels to add a circle. A plain right
    // click adds none and serves just to delete a point.
    if (active.Radius > 1.5) {
        // The points the new circle overlaps go, last to first.
        const auto &points = m_manager->Points();
        // Going backwards keeps the indices still to be visited valid after a deletion. Radii 20
        // and 25 overlap at a centre distance of 40, below 45; circles that just touch at 45 both
        // stay.
        for (int i = int(points.size()) - 1; i >= 0; --i) {
            const double d =
                std::hypot(points[i].CenterX - active.CenterX, points[i].CenterY - active.CenterY);
            if (d < points[i].Radius + active.Radius)
                m_manager->DeletePoint(i);
        }
        m_manager->AddPoint(active);
    }
    TImageDataPoint rest = active;
    // Radius 0 keeps the finished circle from being drawn a second time as the active one.
    rest.Radius = 0;
    m_manager->SetActivePoint(rest);
    DrawAllPoints();
}

// ---- The vision binding's share ----

void TVisionBinding::CreateImageManager(TForm1 &form)
{
    // The panel is looked at only after ensure has run, and without one nothing is created or
    // connected.
    ensure(form);
    if (!m_dataSets)
        return;
    m_dataSets->CreateImageManager();
    if (TLinkJogBinding *link = LinkJogBindingOf(form)) {
        TDataSetPanel *panel = m_dataSets.get();
        // The callback holds a plain pointer to the panel, so it must not be called once
        // m_dataSets has been destroyed or replaced.
        link->Area(form).ToggleDataSetMode = [panel] { panel->ToggleMode(); };
    }
}

bool TVisionBinding::DataSetMarking() const
{
    return m_dataSets && m_dataSets->MarkingActive();
}

} // namespace zrm
