// The calibration sheet of the main window.
#include "Unit1Calibration.h"

#include "CalibrationPick.h"
#include "CameraOffset.h"
#include "FileDialogs.h"
#include "LayeredView.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "Unit1.h"
#include "Unit4.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zrm
{

namespace
{

// The hourglass while a pad is searched for, restored on every path.
class TWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each push needs exactly one matching pop. Tying the
    // pair to a scope keeps them balanced when the search returns early or throws.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would run the destructor a second time and pop a cursor that was pushed once.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// Text for the status panel. The " (A)" suffix is added when the point came from the pad snap
// instead of the raw click.
QString pixelText(int x, int y, bool snapped = false)
{
    return QStringLiteral("X=%1 px  Y=%2 px%3")
        .arg(x)
        .arg(y)
        .arg(snapped ? QStringLiteral(" (A)") : QString());
}

} // namespace

// The window's controls are looked up by name and may be missing; those that are missing are
// skipped one by one. Every connection uses this object as its context, so Qt drops them when the
// area is destroyed.
TCalibrationArea::TCalibrationArea(TForm1 &form, TMarkerSet &markers, TFileDialogs &dialogs)
    : m_form(form), m_markers(markers), m_dialogs(dialogs)
{
    TForm1 *f = &form;
    if (TLayeredView *view = f->IEVCalibration) {
        connect(view, &TLayeredView::MouseDown, this,
                [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint, QPoint bitmap) {
                    IEVCalibrationMouseDown(button, bitmap);
                });
        connect(view, &TLayeredView::MouseMove, this,
                [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint, QPoint bitmap) {
                    IEVCalibrationMouseMove(bitmap);
                });
        // The double click fits the view: the window connects that for every view.
    }
    const struct {
        const char *set, *reset;
        TMarkerId marker;
    } buttons[] = {{"ButtonSetLB", "ButtonResetLB", TMarkerId::LB},
                   {"ButtonSetRB", "ButtonResetRB", TMarkerId::RB},
                   {"ButtonSetLT", "ButtonResetLT", TMarkerId::LT}};
    // Each marker's Bind and Reset stand at the end of its row of labels.
    auto *markerPanel = f->findChild<QWidget *>(QStringLiteral("PanelMarkers"));
    // Null when the panel is missing or laid out differently. The buttons then stay where they
    // are, but are still connected below.
    auto *grid = markerPanel ? qobject_cast<QGridLayout *>(markerPanel->layout()) : nullptr;
    for (const auto &b : buttons) {
        // Copied because the lambdas outlive the local table that b refers to.
        const TMarkerId id = b.marker;
        if (grid) {
            // Bind goes to column 5 and Reset to column 6. The column advances even when a button
            // is missing, so a lone Reset still lands in column 6.
            int column = 5;
            for (const char *name : {b.set, b.reset}) {
                if (QWidget *w = f->Control<QWidget>(QString::fromLatin1(name))) {
                    w->setParent(markerPanel); // leaves the page's layout

                    // The marker's enum value is its grid row: LB 0, RB 1, LT 2. Renumbering
                    // TMarkerId would move the buttons away from their labels.
                    grid->addWidget(w, int(id), column);
                    // Changing a widget's parent hides it, so it has to be shown again.
                    w->show();
                }
                ++column;
            }
        }
        if (auto *set = f->Control<QAbstractButton>(QString::fromLatin1(b.set)))
            connect(set, &QAbstractButton::clicked, this, [this, id] { ButtonSetClick(id); });
        if (auto *reset = f->Control<QAbstractButton>(QString::fromLatin1(b.reset)))
            connect(reset, &QAbstractButton::clicked, this, [this, id] { ButtonResetClick(id); });
    }
    // The snap box and the two file buttons on the row of the cursor labels.
    if (grid) {
        // Row 3 follows the three marker rows. The snap box covers columns 3 and 4, which leaves 5
        // and 6 for the file buttons, under Bind and Reset.
        const struct {
            const char *name;
            int column, span;
        } cells[] = {{"cbSnapToCenterCalibration", 3, 2}, {"spSkinButton14", 5, 1}, {"spSkinButton18", 6, 1}};
        for (const auto &c : cells) {
            if (QWidget *w = f->Control<QWidget>(QString::fromLatin1(c.name))) {
                w->setParent(markerPanel);
                grid->addWidget(w, 3, c.column, 1, c.span);
                w->show();
            }
        }
    }
    if (auto *save = f->Control<QAbstractButton>(QStringLiteral("spSkinButton14")))
        connect(save, &QAbstractButton::clicked, this, [this] { spSkinButton14Click(); });
    if (auto *load = f->Control<QAbstractButton>(QStringLiteral("spSkinButton18")))
        connect(load, &QAbstractButton::clicked, this, [this] { spSkinButton18Click(); });
    // The "modified" prefix follows a language switch (after the window's own reaction).
    if (f->ComboBoxLang)
        connect(f->ComboBoxLang, &QComboBox::activated, this, [this] { UpdateStatusPanelAIXPath(); });
}

TCalibrationArea::~TCalibrationArea() = default;

// Until this has run, and again after FreeCursorManager, DrawCursors does nothing. A second call
// replaces the earlier manager.
void TCalibrationArea::CreateCursorManager()
{
    m_cursors = std::make_unique<TCursorManager>(m_form.ProgramFolder);
    m_cursors->SetMarkerIndicators(m_form.ImageIndicatorLB, m_form.ImageIndicatorRB, m_form.ImageIndicatorLT);
    m_cursors->SetInfoLabels(m_form.MarkerLabels);
}

void TCalibrationArea::FreeCursorManager()
{
    m_cursors.reset();
}

// Changes the flags only. The view shows them at the next DrawCursors.
void TCalibrationArea::SetMarkerCursorFlags(bool cursorsEnabled, bool cursorCurrentEnabled)
{
    m_markers.CursorsEnabled = cursorsEnabled;
    m_markers.CursorCurrentEnabled = cursorCurrentEnabled;
}

void TCalibrationArea::DrawCursors(TLayeredView *view)
{
    if (m_cursors)
        m_cursors->DrawCursors(view, m_markers);
}

QImage TCalibrationArea::layer0() const
{
    return m_form.IEVCalibration ? m_form.IEVCalibration->Layer(0).Image : QImage();
}

// Returns a reference into the shared marker set, so a write through it changes the marker itself.
// A value outside the enum falls back to LB.
TExtendedPoint &TCalibrationArea::point(TMarkerId marker)
{
    switch (marker) {
    case TMarkerId::RB:
        return m_markers.RB;
    case TMarkerId::LT:
        return m_markers.LT;
    case TMarkerId::LB:
    default:
        return m_markers.LB;
    }
}

void TCalibrationArea::message(const QString &text)
{
    MessageDialog()->ShowMessageDialog(text, false);
}

// Picks the current point with the right button. The view position is made relative to layer 0,
// optionally snapped to a pad, then stored with Y counted from the bottom edge. No marker is bound
// here: ButtonSetClick later copies the stored point into one.
void TCalibrationArea::IEVCalibrationMouseDown(Qt::MouseButton button, QPoint bitmap)
{
    TLayeredView *view = m_form.IEVCalibration;
    if (button != Qt::RightButton || !view)
        return;
    view->SetLayersCurrent(0);
    const TLayer &base = view->Layer(0);
    // A QImage copy shares its pixels, so this is cheap and keeps them alive during the search.
    const QImage image = base.Image;
    if (image.isNull())
        return;
    const QPoint clicked(bitmap.x() - base.PosX, bitmap.y() - base.PosY);
    const auto *snapBox = m_form.Control<QAbstractButton>(QStringLiteral("cbSnapToCenterCalibration"));
    // A missing snap box counts as unchecked.
    const bool snap = snapBox && snapBox->isChecked();
    TCalibrationPick pick;
    if (snap) {
        const auto *dpiEdit = m_form.Control<QLineEdit>(QStringLiteral("EGerberDPI"));
        // The search size follows the Gerber DPI typed in the window. Without that edit an empty
        // text is passed on.
        const int h = PadSnapHalfSize(GerberDpiFromText(dpiEdit ? dpiEdit->text() : QString()));
        // Lives to the end of this block, so the normal cursor is back before the markers are
        // redrawn.
        TWaitCursor wait;
        pick = PickCalibrationPoint(image, clicked, true, h);
    } else {
        pick = PickCalibrationPoint(image, clicked, false, 0);
    }
    m_markers.Current.X = pick.Pixel.x();
    // Image rows count from the top, marker Y from the bottom. With a height of 100, row 0 becomes
    // 99 and row 99 becomes 0.
    m_markers.Current.Y = image.height() - pick.Pixel.y() - 1;
    // Both flags are set before DrawCursors, which draws from the marker set.
    m_markers.CursorsEnabled = true;
    m_markers.CursorCurrentEnabled = true;
    DrawCursors(view);
    if (m_form.StatusPanelImage)
        m_form.StatusPanelImage->setText(pixelText(m_markers.Current.X, m_markers.Current.Y, pick.Snapped));
}

void TCalibrationArea::IEVCalibrationMouseMove(QPoint bitmap)
{
    TLayeredView *view = m_form.IEVCalibration;
    if (!view || !m_form.StatusPanelImage)
        return;
    const TLayer &base = view->Layer(0);
    // Without an image the layer's own height serves for the flip, so the position can still be
    // shown.
    const int height = base.Image.isNull() ? base.Height : base.Image.height();
    const int x = bitmap.x() - base.PosX, y = bitmap.y() - base.PosY;
    // The position is not clamped: with a height of 100, row 100 just below the image reads Y=-1.
    m_form.StatusPanelImage->setText(pixelText(x, height - y - 1));
}

void TCalibrationArea::IEVCalibrationDblClick()
{
    if (m_form.IEVCalibration)
        m_form.IEVCalibration->Fit();
}

// Binds a marker by pairing the carriage position with the last picked pixel. The point has to be
// picked first, since Current is taken as it stands.
void TCalibrationArea::ButtonSetClick(TMarkerId marker)
{
    TExtendedPoint &p = point(marker);
    // A copy by value, taken before p is overwritten, so the comparison below can tell whether
    // anything changed.
    const TExtendedPoint before = p;
    TLaserOffset position;
    // Without a controller link the position keeps its default value and the marker is bound all
    // the same.
    if (TMachineLink *link = m_form.MachineLink())
        position = CurrentPosition(link->ReportBuffers[Cmd::SET_X], link->ReportBuffers[Cmd::SET_Y]);
    p.Cam.X = position.X;
    p.Cam.Y = position.Y;
    p.Bit = m_markers.Current;
    p.Enabled = true;
    m_markers.CursorsEnabled = true;
    // Binding the same values again does not raise the modified flag, and it does not clear one
    // that is already set.
    if (!(p == before)) {
        m_aixModified = true;
        UpdateStatusPanelAIXPath();
    }
    DrawCursors(m_form.IEVCalibration);
}

void TCalibrationArea::ButtonResetClick(TMarkerId marker)
{
    point(marker).Reset();
    DrawCursors(m_form.IEVCalibration);
    // Set without a comparison, unlike in ButtonSetClick: resetting an empty marker also counts as
    // a change.
    m_aixModified = true;
    UpdateStatusPanelAIXPath();
}

void TCalibrationArea::spSkinButton14Click()
{
    // The dialog object belongs to a set held outside this class, so title, filter and extension
    // are filled in before each run.
    TFileDialog &dialog = m_dialogs.SaveDialog1;
    const auto *button = m_form.Control<QAbstractButton>(QStringLiteral("spSkinButton14"));
    dialog.Title = button ? button->text() : QString();
    dialog.Filter = m_form.GetTextOrDefault(QStringLiteral("AIX_files"));
    dialog.DefaultExt = QStringLiteral("aix");
    if (!dialog.Execute(&m_form))
        return;
    const QString name = dialog.FileName;
    QString error;
    // The path and the flag change only after the file has been written. A failed save keeps the
    // old path and the modified state.
    if (!m_markers.SaveToIniFileAIX(name, &error)) {
        message(m_form.GetTextOrDefault(QStringLiteral("AIX_file_save_error")) + error);
        return;
    }
    m_form.update();
    m_aixPath = name;
    m_aixModified = false;
    UpdateStatusPanelAIXPath();
}

void TCalibrationArea::spSkinButton18Click()
{
    TFileDialog &dialog = m_dialogs.OpenDialog1;
    dialog.Title = m_form.GetTextOrDefault(QStringLiteral("Select_file"));
    dialog.Filter = m_form.GetTextOrDefault(QStringLiteral("AIX_files"));
    dialog.DefaultExt = QStringLiteral("aix");
    if (!dialog.Execute(&m_form))
        return;
    QString error;
    // The load updates the markers, the path and the status text, but not the view, which is why
    // the cursors are redrawn afterwards.
    if (!LoadCalibrationAIX(dialog.FileName, &error)) {
        message(error);
        return;
    }
    m_form.update();
    DrawCursors(m_form.IEVCalibration);
}

bool TCalibrationArea::LoadCalibrationAIX(const QString &path, QString *error)
{
    // Returns before the path and flag are touched, leaving the reader's text in error for the
    // caller to show.
    if (!m_markers.LoadFromIniFileAIX(path, error))
        return false;
    m_aixPath = path;
    m_aixModified = false;
    UpdateStatusPanelAIXPath();
    return true;
}

// Takes over the path and flag without reading the file or touching the markers.
void TCalibrationArea::SetAixFile(const QString &path, bool modified)
{
    m_aixPath = path;
    m_aixModified = modified;
    UpdateStatusPanelAIXPath();
}

void TCalibrationArea::UpdateStatusPanelAIXPath()
{
    QLabel *panel = m_form.StatusPanelAIXPath;
    if (!panel)
        return;
    // Without a file the panel stays empty even if the markers were modified, so changes made
    // before the first save show no prefix.
    if (m_aixPath.isEmpty()) {
        panel->clear();
        return;
    }
    // A changed file reads as the translated prefix, one space, then the path. The text is looked
    // up at each call, so calling this again after a language switch is enough.
    const QString prefix = m_aixModified
                               ? m_form.GetTextOrDefault(QStringLiteral("ModifiedPrefix")) + QLatin1Char(' ')
                               : QString();
    panel->setText(prefix + m_aixPath);
}

} // namespace zrm
