#pragma once
// Settings values into the main window's controls and back.
//
// The window's handlers listen to the signals an operator's action emits
// (clicked, activated, and the value-change signals of sliders, spin boxes,
// edits and page controls). Setting a control from code does not emit the
// first two, so SetControlFromSetting sets the value and then emits them where
// the operator's action would have, so the control's reaction runs as if the
// operator had set it:
//   check box        set, then clicked (also when the state did not change)
//   radio button     set; clicked when it becomes checked
//   combo box        the item selected, then activated
//   slider, spin box the value, clamped to the range; its change signal on a change
//   line edit        the text; textChanged on a change
//   tab widget       the page; currentChanged on a change
// With detached, every signal of the control is blocked while it is set, so no
// handler runs.
#include "Settings.h"

class QWidget;

namespace zrm {

// False when the control is of a kind that cannot take this key's type.
bool SetControlFromSetting(QWidget *control, const SettingRow &row, const TSettingsValues &values,
                           bool detached = false);
// Writes the control's state into the key; false (key unchanged) when the control
// cannot give this key's type or holds no valid value.
bool ControlToSetting(const QWidget *control, const SettingRow &row, TSettingsValues &values);

} // namespace zrm
