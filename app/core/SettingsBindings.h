#pragma once
// Which control or field of the main window takes each settings key, and the
// reactions that run between the keys while the settings load.
//
// A key can be bound to a pair of functions (put the value into the window /
// take it back). A key that nothing binds is offered to a fallback, which the
// window uses to find a control of the key's binding name; when that fails too,
// the key keeps the text it was read with and is written back unchanged.
// Reactions (charts, skin, link, ...) are registered by the code that owns them;
// a reaction that nobody registered is skipped.
#include "Settings.h"

#include <functional>
#include <map>

namespace zrm {

class TSettingsBindings {
public:
    // detached: the control's handler must not run while it is set.
    using LoadFn = std::function<void(const TSettingsValues &values, bool detached)>;
    using SaveFn = std::function<void(TSettingsValues &values)>;
    using ActionFn = std::function<void()>;
    // Fallbacks return false when they have nothing for the key.
    using LoadFallback = std::function<bool(const SettingRow &row, const TSettingsValues &values, bool detached)>;
    using SaveFallback = std::function<bool(const SettingRow &row, TSettingsValues &values)>;

    // Binds a key of the table (replacing an earlier binding). Either function may be empty:
    // a key that is written but never read (the window state) has only a save.
    void BindKey(const QString &key, LoadFn load, SaveFn save);
    void UnbindKey(const QString &key);
    bool IsBound(const QString &key) const;

    // Runs fn at its place in the load order (replacing an earlier one).
    void OnAction(SettingsLoadAction action, ActionFn fn);
    bool HasAction(SettingsLoadAction action) const;

    // Takes every key in the load order into the window, running the reactions at their places.
    void Load(const TSettingsValues &values, const LoadFallback &fallback = {}) const;
    // Takes every key that the window holds back into values, in table order; the others keep their text.
    void Save(TSettingsValues &values, const SaveFallback &fallback = {}) const;

private:
    struct Binding {
        LoadFn load;
        SaveFn save;
    };
    std::map<QString, Binding> m_keys; // lower-case key
    std::map<SettingsLoadAction, ActionFn> m_actions;
};

} // namespace zrm
