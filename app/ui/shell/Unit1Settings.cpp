// setting.ini of the main window: the window's own keys, the load with its
// reactions, the save, and the conversion of the old settings file.
#include "Unit1Settings.h"

#include "AppPaths.h"
#include "SettingsMigration.h"
#include "SkinManager.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace zrm {

namespace {

// Sets the size of one pane of a splitter, the other panes taking the rest.
void setPaneSize(QSplitter *splitter, QWidget *pane, int size)
{
    if (!splitter || !pane)
        return;
    const int index = splitter->indexOf(pane);
    if (index < 0)
        return;
    QList<int> sizes = splitter->sizes();
    if (sizes.size() != splitter->count())
        return;
    const int total = std::max(0, [&] {
        int t = 0;
        for (int s : sizes)
            t += s;
        return t;
    }());
    const int others = splitter->count() - 1;
    if (others <= 0)
        return;
    const int rest = std::max(0, total - size);
    for (int i = 0; i < sizes.size(); ++i)
        sizes[i] = i == index ? size : rest / others;
    splitter->setSizes(sizes);
}

// Runs a function whenever the widget is shown.
class TShowAction : public QObject
{
public:
    TShowAction(QWidget *widget, std::function<void()> fn) : QObject(widget), m_fn(std::move(fn))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show)
            m_fn();
        return false;
    }

private:
    std::function<void()> m_fn;
};

// Whether a control takes every value of the type and gives it back unchanged.
bool holdsAnyValue(const QWidget *w, SettingType type)
{
    if (!w)
        return false;
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return type == SettingType::Boolean && button->isCheckable();
    if (qobject_cast<const QLineEdit *>(w))
        return type != SettingType::Boolean;
    // A list or a page control with its items: an index beyond them selects nothing.
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return type == SettingType::Integer && combo->count() > 0;
    if (auto *tabs = qobject_cast<const QTabWidget *>(w))
        return type == SettingType::Integer && tabs->count() > 0;
    return false;
}

// The geometry a window restored to the given one gets on a screen: inside
// the screen's available area with its frame, not below the window's minimum.
QRect fittedOnScreen(const QWidget &w, const QRect &geometry, const QMargins &frame, const QScreen *screen)
{
    if (!screen)
        return geometry;
    return FitWindowIntoArea(geometry, frame, w.minimumSizeHint().expandedTo(w.minimumSize()),
                             screen->availableGeometry());
}

// The place of a window restored from the settings, on the screen that holds
// its centre, else on the primary screen. The frame the desktop draws around it
// is not known before the window is shown: the window without it goes inside the
// area here, so that a place that fits with its frame stays as it is.
QRect placedOnScreen(const QWidget &w, const QRect &geometry)
{
    QScreen *screen = QGuiApplication::screenAt(geometry.center());
    return fittedOnScreen(w, geometry, QMargins(), screen ? screen : QGuiApplication::primaryScreen());
}

// Once the window is on the screen, the desktop's frame around it is known:
// the first time it is exposed, a normal window whose frame reaches past its
// screen's available area is fitted again, frame included.
class TFirstExposeFit : public QObject
{
public:
    explicit TFirstExposeFit(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle() && !m_handle) {
            m_handle = m_window->windowHandle();
            m_window->removeEventFilter(this);
            m_handle->installEventFilter(this);
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
            m_handle->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    fit();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void fit()
    {
        if (!m_window || !m_handle ||
            (m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const QRect geometry = m_window->geometry();
        const QRect fitted =
            fittedOnScreen(*m_window, geometry, m_handle->frameMargins(), m_window->screen());
        if (fitted != geometry)
            m_window->setGeometry(fitted);
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
};

int windowStateCode(const QWidget &w)
{
    if (w.isMinimized())
        return 1;
    if (w.isMaximized() || w.isFullScreen())
        return 2;
    return 0;
}

// Runs the layout of a hidden window at the size it has now. A hidden widget
// only notes a change of its size until it is shown; here each widget that has
// one pending gets its resize event, a parent before its children (which its
// layout sizes then), as showing the window would do.
void sendPendingResizes(QWidget &w)
{
    if (w.testAttribute(Qt::WA_PendingResizeEvent)) {
        w.setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent event(w.size(), QSize());
        QCoreApplication::sendEvent(&w, &event);
    }
    for (QObject *child : w.children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            sendPendingResizes(*widget);
}

// A maximised, full-screen or minimised window is hidden (so the desktop shows
// no restored frame while it closes), put into the normal state at its normal
// geometry and laid out at that size: its geometry and its panes then have the
// sizes of the normal window, which a maximised window's panes do not.
void bringToNormalState(QWidget &w)
{
    if (!(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect normal = w.normalGeometry();
    w.hide();
    w.setWindowState(Qt::WindowNoState);
    if (normal.isValid())
        w.setGeometry(normal);
    sendPendingResizes(w);
}

} // namespace

TSettingsBinding::TSettingsBinding() = default;

TSettingsBinding *SettingsBindingOf(TForm1 &form)
{
    return dynamic_cast<TSettingsBinding *>(form.Hooks().settings.get());
}

void TSettingsBinding::BindControl(const QString &key)
{
    const SettingRow *row = FindSettingRow(key);
    if (!row)
        return;
    const QString name = row->binding;
    FBindings.BindKey(
        key,
        [this, row, name](const TSettingsValues &values, bool detached) {
            if (FBoundForm)
                SetControlFromSetting(FBoundForm->Control<QWidget>(name), *row, values, detached);
        },
        [this, row, name](TSettingsValues &values) {
            if (FBoundForm)
                ControlToSetting(FBoundForm->Control<QWidget>(name), *row, values);
        });
}

void TSettingsBinding::bindWindow(TForm1 &form)
{
    if (FBoundForm == &form)
        return;
    FBoundForm = &form;
    TForm1 *f = &form;
    using A = SettingsLoadAction;
    // A key an area has bound already stays with the area.
    auto bindIfFree = [this](const QString &key, TSettingsBindings::LoadFn load, TSettingsBindings::SaveFn save) {
        if (!FBindings.IsBound(key))
            FBindings.BindKey(key, std::move(load), std::move(save));
    };
    auto actIfFree = [this](SettingsLoadAction action, TSettingsBindings::ActionFn fn) {
        if (!FBindings.HasAction(action))
            FBindings.OnAction(action, std::move(fn));
    };

    // [Window]: written from the normal-state frame, so a maximised window
    // comes back at its restored place and with its panel sizes; the state
    // itself is never read. The state is written first, then the window is
    // brought to the normal state for the keys after it.
    bindIfFree("Win_State", {}, [f](TSettingsValues &v) {
        v.SetInteger("Win_State", windowStateCode(*f));
        bringToNormalState(*f);
    });
    actIfFree(A::WindowNormalState, [f] { f->setWindowState(Qt::WindowNoState); });
    // The window goes where it was, unless that is (partly) off the screen it is on.
    auto geometry = [f](const TSettingsValues &v, bool) {
        f->setGeometry(placedOnScreen(*f, QRect(v.Integer("Win_Left"), v.Integer("Win_Top"),
                                                v.Integer("Win_Width"), v.Integer("Win_Height"))));
        if (!f->isVisible())
            new TFirstExposeFit(f);
    };
    // All four are set at once, when the last of them is reached.
    bindIfFree("Win_Top", {}, [f](TSettingsValues &v) { v.SetInteger("Win_Top", f->normalGeometry().y()); });
    bindIfFree("Win_Left", {}, [f](TSettingsValues &v) { v.SetInteger("Win_Left", f->normalGeometry().x()); });
    bindIfFree("Win_Height", {},
                      [f](TSettingsValues &v) { v.SetInteger("Win_Height", f->normalGeometry().height()); });
    bindIfFree("Win_Width", geometry,
                      [f](TSettingsValues &v) { v.SetInteger("Win_Width", f->normalGeometry().width()); });
    bindIfFree(
        "Win_VerticalSplitWidth",
        [f](const TSettingsValues &v, bool) {
            const int width = std::max(0, v.Integer("Win_VerticalSplitWidth"));
            setPaneSize(f->SplitterMain, f->Panel1, width);
        },
        [f](TSettingsValues &v) {
            if (f->Panel1)
                v.SetInteger("Win_VerticalSplitWidth", f->Panel1->width());
        });
    // The camera panel's height is set once the window has its size: sizes set
    // before are spread over the panes again when the splitter first gets its own.
    new TShowAction(f, [this, f] {
        if (FBoundForm == f && FPanel9Height >= 0)
            setPaneSize(f->SplitterRight, f->Panel9, std::exchange(FPanel9Height, -1));
    });
    bindIfFree(
        "Win_HorizontalSplitHeight",
        [this, f](const TSettingsValues &v, bool) {
            // Without a saved height the layout's own split stands: the default
            // would leave the camera view below the panel's controls a strip.
            if (!v.WasRead("Win_HorizontalSplitHeight"))
                return;
            const int height = std::max(0, v.Integer("Win_HorizontalSplitHeight"));
            if (f->isVisible())
                setPaneSize(f->SplitterRight, f->Panel9, height);
            else
                FPanel9Height = height;
        },
        [this, f](TSettingsValues &v) {
            // A window never shown keeps the height it was to show.
            if (f->Panel9)
                v.SetInteger("Win_HorizontalSplitHeight",
                             FPanel9Height >= 0 ? FPanel9Height : f->Panel9->height());
        });

    // [Interface]: the skin path is loaded with its fallbacks, then the About
    // text and the chart colours follow. The language box is bound below.
    bindIfFree("Ui_SkinFile", {}, [](TSettingsValues &v) { v.SetString("Ui_SkinFile", CurrentSkinFile()); });
    actIfFree(A::ApplySkin, [this, f] {
        TSkinManager::Instance().LoadFromSetting(FValues.String("Ui_SkinFile"));
        f->Hooks().skin->ApplySkinToHTML(*f);
        f->Hooks().machine->ApplyChartTheme(*f, f->Hooks().skin->IsNightTheme(*f));
    });

    // [Camera]: the camera name is taken into its field; which name is written
    // back is the camera code's choice, until then the name read stays.
    bindIfFree("Cam_DeviceName",
               [f](const TSettingsValues &v, bool) { f->FLastBridgeCamName = v.String("Cam_DeviceName"); }, {});

    // Reactions that the window's areas provide.
    actIfFree(A::JogCaptions, [f] { f->Hooks().machine->UpdateJogCaptions(*f); });
    actIfFree(A::ApplyRouteConnection, [f] { f->Hooks().machine->ApplyRouteConnection(*f); });
    actIfFree(A::FirstVisibleXPage, [f] {
        QTabWidget *pages = f->PageControl3;
        if (!pages)
            return;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->isTabVisible(i)) {
                pages->setCurrentIndex(i);
                return;
            }
        }
    });

    // [PCB_Processing]: fields of the Excellon export options.
    bindIfFree(
        "InvertPolarity", [f](const TSettingsValues &v, bool) { f->PCB_Invert = v.Boolean("InvertPolarity"); },
        [f](TSettingsValues &v) { v.SetBoolean("InvertPolarity", f->PCB_Invert); });
    bindIfFree(
        "UniformDrills", [f](const TSettingsValues &v, bool) { f->PCB_UniformDrills = v.Boolean("UniformDrills"); },
        [f](TSettingsValues &v) { v.SetBoolean("UniformDrills", f->PCB_UniformDrills); });
    bindIfFree(
        "BorderOffset", [f](const TSettingsValues &v, bool) { f->PCB_Border = v.Float("BorderOffset"); },
        [f](TSettingsValues &v) { v.SetFloat("BorderOffset", f->PCB_Border); });
    bindIfFree(
        "DrillDiameter", [f](const TSettingsValues &v, bool) { f->PCB_DrillDiam = v.Float("DrillDiameter"); },
        [f](TSettingsValues &v) { v.SetFloat("DrillDiameter", f->PCB_DrillDiam); });

    // Every other key whose control the window holds, when that control keeps
    // any stored value as it is. Sliders and spin boxes clamp to a range that
    // their area sets: the area binds those keys itself (BindControl) once the
    // range is in place; until then their values stay as read.
    for (const SettingRow &row : SettingsSchema()) {
        if (FBindings.IsBound(row.key))
            continue;
        if (holdsAnyValue(form.Control<QWidget>(row.binding), row.type))
            BindControl(row.key);
    }
}

void TSettingsBinding::MigrateFromDatFile(TForm1 &form)
{
    QString error;
    if (MigrateSettingsDat(SettingsFolder(), &error) == DatMigrationResult::Failed)
        form.Hooks().shell->ShowMessageBox(form, form.GetTextOrDefault("Settings_migration_error") + " " + error);
}

void TSettingsBinding::LoadSeting(TForm1 &form)
{
    bindWindow(form);
    MigrateFromDatFile(form);
    FValues = LoadSettingsFile(SettingsFileName());
    FBindings.Load(FValues);
}

void TSettingsBinding::SaveSeting(TForm1 &form)
{
    bindWindow(form);
    TSettingsValues values = FValues;
    values.SetInteger("Ver_FileVersion", 1);
    FBindings.Save(values);
    QString error;
    if (SaveSettingsFile(SettingsFileName(), values, &error))
        FValues = values;
    else
        form.Hooks().shell->ShowMessageBox(form, form.GetTextOrDefault("Settings_save_error") + " " + error);
    if (FAfterSave)
        FAfterSave(form);
}

} // namespace zrm
