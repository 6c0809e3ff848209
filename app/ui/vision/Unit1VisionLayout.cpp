// The vision area's controls on their pages and panels: each input beside the
// caption that names it.
#include "Unit1Vision.h"

#include "CaptionLayout.h"
#include "Unit1.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

namespace zrm {

namespace {

// Shows and hides a caption with the control it names.
class TCaptionFollower : public QObject {
public:
    TCaptionFollower(QWidget *control, QWidget *caption) : QObject(control), m_caption(caption)
    {
        control->installEventFilter(this);
        caption->setVisible(!control->isHidden());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_caption && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            m_caption->setVisible(event->type() == QEvent::ShowToParent);
        return false;
    }

private:
    QPointer<QWidget> m_caption;
};

QWidget *page(TForm1 &form, const char *name) { return form.Control<QWidget>(QString::fromLatin1(name)); }

// The camera page: the camera-server switch, its address, the rotation, the capture button's box.
void arrangeCameraPage(TForm1 &form)
{
    QWidget *sheet = page(form, "spSkinTabSheet7");
    QGridLayout *grid = ControlGrid(sheet);
    PlaceCells(sheet, grid,
               {{"CBUsePythonBridge", 0, 0, 5},
                {"spSkinLabel46", 1, 0},
                {"EditVideoIP1", 1, 1},
                {"EditVideoIP2", 1, 2},
                {"EditVideoIP3", 1, 3},
                {"EditVideoIP4", 1, 4},
                {"spSkinLabel47", 2, 0},
                {"CBCamRotate", 2, 1},
                {"chkShowCaptureBtn", 3, 0, 5}});
    StretchColumns(grid, {1, 2, 3, 4});
}

// The navigation page: the vision profile row over the search methods; the
// Hough page's bars and the neural page's model and threshold after their captions.
void arrangeSearchPages(TForm1 &form)
{
    QWidget *sheet = page(form, "spSkinTabSheet8");
    auto *box = sheet ? qobject_cast<QBoxLayout *>(sheet->layout()) : nullptr;
    auto *methods = form.Control<QTabWidget>(QStringLiteral("pcCVMethod"));
    if (box && methods) {
        QGridLayout *profile = PlaceGrid(sheet,
                                         {{"spSkinLabel48", 0, 0},
                                          {"CBoxProfileCV", 0, 1},
                                          {"BtnAddProfileCV", 0, 2},
                                          {"BtnDeleteProfileCV", 0, 3}},
                                         box->indexOf(methods));
        StretchColumns(profile, {1});
    }

    QWidget *hough = page(form, "spSkinTabSheet18");
    QGridLayout *grid = ControlGrid(hough);
    PlaceCells(hough, grid,
               {{"spSkinLabel50", 0, 0}, {"tbCamSensBlur", 0, 1},      {"lbCamSensBlur", 0, 2},
                {"spSkinLabel51", 1, 0}, {"tbCamSensThreshold", 1, 1}, {"lbCamSensThreshold", 1, 2},
                {"spSkinLabel52", 2, 0}, {"tbCamSensMinR", 2, 1},      {"lbCamSensMinR", 2, 2},
                {"spSkinLabel53", 3, 0}, {"tbCamSensMaxR", 3, 1},      {"lbCamSensMaxR", 3, 2}});
    StretchColumns(grid, {1});
    for (const char *value : {"lbCamSensBlur", "lbCamSensThreshold", "lbCamSensMinR", "lbCamSensMaxR"})
        if (auto *l = form.Control<QLabel>(QString::fromLatin1(value)))
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("000x000 px")));

    QWidget *neural = page(form, "spSkinTabSheet19");
    grid = PlaceGrid(neural,
                     {{"chkCVUseNeural", 0, 0, 3},
                      {"spSkinLabel54", 1, 0},
                      {"edtCVNeuralPath", 1, 1},
                      {"btnBrowseModel", 1, 2},
                      {"spSkinStdLabel134", 2, 0},
                      {"tbCVNeuralThreshold", 2, 1},
                      {"lbCVNeuralThreshold", 2, 2}},
                     0);
    StretchColumns(grid, {1});
    if (auto *browse = form.Control<QPushButton>(QStringLiteral("btnBrowseModel")))
        browse->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The data-set panel: the nick, the count over the pair list, the four pair
// buttons in a row, packing beside its progress, the log below.
void arrangeDataSets(TForm1 &form)
{
    QWidget *panel = form.PanelDS;
    QGridLayout *grid = ControlGrid(panel);
    PlaceCells(panel, grid,
               {{"spSkinLabel44", 0, 0},
                {"EditUserNickDS", 0, 1, 3},
                {"LabelCountDS", 1, 0, 4},
                {"ListBoxFileListDS", 2, 0, 4},
                {"BtnCreateDS", 3, 0},
                {"BtnSaveDS", 3, 1},
                {"BtnCancelDS", 3, 2},
                {"BtnDeleteDS", 3, 3},
                {"BtnPackAndSendDS", 4, 0, 2},
                {"spSkinLabel45", 4, 2},
                {"ProgressBarSendDS", 4, 3},
                {"MemoLogDS", 5, 0, 4}});
    StretchColumns(grid, {0, 1, 2, 3});
    // The upload bar shows only while packs go out; its caption with it.
    auto *bar = form.Control<QWidget>(QStringLiteral("ProgressBarSendDS"));
    auto *caption = form.Control<QWidget>(QStringLiteral("spSkinLabel45"));
    if (bar && caption)
        new TCaptionFollower(bar, caption);
}

// The panes under the camera view (the jog and laser panels, then the data-set
// panel) scroll as one in their splitter pane, which asks only for the room the
// jog and laser panels need. Showing the data-set panel (where frames are
// marked, in the camera view) thus takes no room from the camera view and never
// makes the window taller: the pane scrolls to the panel instead.
class TLowerPaneRoom : public QObject
{
public:
    TLowerPaneRoom(QScrollArea *scroll, QWidget *jog, QWidget *dataSets)
        : QObject(scroll), m_scroll(scroll), m_jog(jog), m_dataSets(dataSets)
    {
        dataSets->installEventFilter(this);
        jog->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::LayoutRequest || t == QEvent::ShowToParent || t == QEvent::HideToParent)
            QTimer::singleShot(0, this, [this, shown = watched == m_dataSets && t == QEvent::ShowToParent] {
                fit();
                if (shown && m_scroll && m_dataSets)
                    m_scroll->ensureWidgetVisible(m_dataSets, 0, 0);
            });
        return false;
    }

private:
    void fit()
    {
        if (!m_scroll || !m_jog || !m_scroll->widget())
            return;
        const QMargins margins = m_scroll->widget()->contentsMargins();
        const QLayout *layout = m_scroll->widget()->layout();
        const QMargins inner = layout ? layout->contentsMargins() : QMargins();
        m_scroll->setMinimumHeight(m_jog->minimumSizeHint().height() + margins.top() + margins.bottom() +
                                   inner.top() + inner.bottom() + 2 * m_scroll->frameWidth());
    }

    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_jog, m_dataSets;
};

void arrangeLowerPane(TForm1 &form)
{
    QSplitter *splitter = form.SplitterRight;
    QWidget *lower = form.Control<QWidget>(QStringLiteral("PanelLower"));
    QWidget *jog = form.Control<QWidget>(QStringLiteral("PanelJog"));
    if (!splitter || !lower || !jog || !form.PanelDS ||
        form.Control<QScrollArea>(QStringLiteral("ScrollLower")))
        return;
    const int index = splitter->indexOf(lower);
    if (index < 0)
        return;
    auto *scroll = new QScrollArea(); // the splitter takes it over below
    scroll->setObjectName(QStringLiteral("ScrollLower"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QList<int> sizes = splitter->sizes();
    splitter->replaceWidget(index, scroll);
    scroll->setWidget(lower);
    splitter->setSizes(sizes);
    new TLowerPaneRoom(scroll, jog, form.PanelDS);
}

} // namespace

void ArrangeVisionControls(TForm1 &form)
{
    arrangeCameraPage(form);
    arrangeSearchPages(form);
    arrangeDataSets(form);
    arrangeLowerPane(form);
}

} // namespace zrm
