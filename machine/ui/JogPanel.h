#pragma once
// TJogPanel: the jog panel of the main window and the camera-laser offset page.
//
// It binds, by their names under the window:
//   - the four jog buttons, which act as the arrow keys while held (press: the
//     key goes down and its 10 ms timer repeats it, so the jog turns
//     continuous after 500 ms; release: the key goes up);
//   - the jog step bars TBarJampX / TBarJampY with their maxima TBarMaxStepX /
//     TBarMaxStepY, the button captions ("Left 50") and the digit keys' divisor
//     edits EditStepDivKey0..9;
//   - "To position (X=0, Y=0)", "Reset Camera Position X,Y" (also on the
//     offset page), "Controller Reset";
//   - the offset page: the two offset edits, "Set Offset", "Move Camera to
//     Point" and the two labels.
// Every jog stops (ReleaseAll) when the jog buttons are disabled, which is how
// the window shows that the controller went off line.
// Everything runs on the main thread.
#include "CameraOffset.h"
#include "JogModel.h"
#include "LinkTexts.h"
#include "MachineLink.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QAbstractSlider;
class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace zrm {

class TJogPanel : public QObject {
    Q_OBJECT
public:
    // root: the window; the controls are found under it by name.
    TJogPanel(QWidget *root, TMachineLink &link, TJogModel &jog, QObject *parent = nullptr);
    ~TJogPanel() override;

    // The step bars whose ranges Bind sets (their stored values load after it).
    static const QStringList &StepBarNames();

    // Sets the bar ranges and connects the controls. Call before the settings are
    // loaded: the stored step values need the ranges, and the stored maxima widen them.
    void Bind();

    // The translation lookup of the captions (default: the key itself).
    void SetTextLookup(TTextLookup lookup) { m_lookup = std::move(lookup); }
    // The millisecond clock of the hold detection (default: a steady clock).
    void SetClock(std::function<std::uint32_t()> clock) { m_clock = std::move(clock); }
    // Where the offset goes besides the panel (the marker set's LaserOffset).
    std::function<void(const TLaserOffset &offset)> OnLaserOffsetChanged;

    // ---- Keys (from the key filter) ----
    void JogKeyDown(int vk);
    void JogKeyUp(int vk);
    bool JogKeyIsDown(int vk) const { return m_jog.Key(vk).Down; }
    // Every jog key up, every jog button timer stopped.
    void ReleaseAll();
    // FormKeyDown / FormKeyUp of the digit keys: the divisor of the edit of that
    // digit while it is held, 1 after.
    void FormKeyDown(int vk);
    void FormKeyUp(int vk);

    // ---- Captions and step bars ----
    // The captions with the undivided steps (TBarJampXChange and TBarJampYChange).
    void UpdateJogCaptions();
    void TBarJampXChange();
    void TBarJampYChange();
    void TBarMaxStepXChange();
    void TBarMaxStepYChange();

    // ---- Jog buttons ----
    void ButtonMouseDown(int vk);
    void ButtonMouseUp(int vk);
    void ButtonTimer(int vk);

    // ---- Position commands and the offset ----
    void ButtonGotoXY0Click();
    void ButtonResetXYClick();
    void ButtonResetMKClick();
    void ButtonSetBiasClick();
    void ButtonGoBiasClick();
    void EditBiasChange();
    void TabSheet11Show();
    TLaserOffset LaserOffset() const { return m_offset; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class T> T *get(const QString &name) const;
    QString text(const char *key) const;
    void captions(int stepX, int stepY);
    // The jog model takes the step bars' positions.
    void syncSteps();
    QTimer *timerOf(int vk) const;
    std::uint32_t now() const;

    QPointer<QWidget> m_root;
    TMachineLink &m_link;
    TJogModel &m_jog;
    TTextLookup m_lookup;
    std::function<std::uint32_t()> m_clock;
    TLaserOffset m_offset;
    bool m_bound = false;
};

} // namespace zrm
