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
#include "MainWindowHooks.h"
#include "Settings.h"
#include "SettingsBindings.h"

#include <functional>

class QWidget;

namespace zrm {

// False when the control is of a kind that cannot take this key's type.
bool SetControlFromSetting(QWidget *control, const SettingRow &row, const TSettingsValues &values,
                           bool detached = false);
// Writes the control's state into the key; false (key unchanged) when the control
// cannot give this key's type or holds no valid value.
bool ControlToSetting(const QWidget *control, const SettingRow &row, TSettingsValues &values);

// setting.ini of the main window: LoadSeting, SaveSeting and MigrateFromDatFile.
//
// Keys are taken into the window through the bindings: the window's own keys
// (geometry, panel sizes, language, skin, the fields it holds) are bound here;
// each area binds the keys of its controls once it has built them, with
// BindControl (the control of the key's name, set as the operator would) or
// with a pair of functions. Keys that no one binds keep the text they were
// read with and are written back unchanged.
class TSettingsBinding : public TSettingsHooks {
public:
    TSettingsBinding();

    void LoadSeting(TForm1 &form) override;
    void SaveSeting(TForm1 &form) override;
    // Converts and deletes settings/setting.dat when it exists; a failure is shown
    // to the operator and the old file stays for the next start.
    void MigrateFromDatFile(TForm1 &form);

    TSettingsBindings &Bindings() { return FBindings; }
    // Binds a key to the window's control named by the key table.
    void BindControl(const QString &key);
    // Runs after the file has been written (the print profiles save there).
    void SetAfterSave(std::function<void(TForm1 &)> fn) { FAfterSave = std::move(fn); }

    // The values as last loaded or saved.
    const TSettingsValues &Values() const { return FValues; }

private:
    void bindWindow(TForm1 &form);

    TSettingsValues FValues;
    TSettingsBindings FBindings;
    std::function<void(TForm1 &)> FAfterSave;
    TForm1 *FBoundForm = nullptr;
    // The camera panel's height read before the window was shown, set at its show; -1 for none.
    int FPanel9Height = -1;
};

// The settings binding of the window, or nullptr when its hooks use another.
TSettingsBinding *SettingsBindingOf(TForm1 &form);

} // namespace zrm
