/*
 * Walks the fixed load order to put settings values into the window, and the settings table to
 * collect them back. Both walks look keys up in one lower-case map, so letter case does not
 * matter, and offer unbound keys to the caller's fallback. Reactions must be registered before
 * Load, which passes over a missing one silently.
 */
#include "SettingsBindings.h"

#include <cstdio>
#include <cstdlib>

namespace zrm {

namespace {

const SettingRow &rowOf(const QString &key)
{
    const SettingRow *row = FindSettingRow(key);
    if (!row) {
        // Binding a key outside the table is a programming error.
        std::fprintf(stderr, "settings: unknown key %s\n", qPrintable(key));
        std::abort();
    }
    return *row;
}

} // namespace

void TSettingsBindings::BindKey(const QString &key, LoadFn load, SaveFn save)
{
    // Called only for its check: a key outside the table aborts here, at binding, instead of being
    // ignored later.
    rowOf(key);
    m_keys[key.toLower()] = Binding{std::move(load), std::move(save)};
}

void TSettingsBindings::UnbindKey(const QString &key) { m_keys.erase(key.toLower()); }

bool TSettingsBindings::IsBound(const QString &key) const { return m_keys.count(key.toLower()) != 0; }

void TSettingsBindings::OnAction(SettingsLoadAction action, ActionFn fn) { m_actions[action] = std::move(fn); }

bool TSettingsBindings::HasAction(SettingsLoadAction action) const
{
    auto a = m_actions.find(action);
    return a != m_actions.end() && a->second;
}

void TSettingsBindings::Load(const TSettingsValues &values, const LoadFallback &fallback) const
{
    for (const SettingsLoadStep &step : SettingsLoadOrder()) {
        if (step.action != SettingsLoadAction::Key && step.action != SettingsLoadAction::KeyDetached) {
            auto a = m_actions.find(step.action);
            if (a != m_actions.end() && a->second)
                a->second();
            continue;
        }
        const bool detached = step.action == SettingsLoadAction::KeyDetached;
        auto b = m_keys.find(step.key.toLower());
        // A binding with an empty load still claims the key, so the fallback is not asked for it.
        if (b != m_keys.end()) {
            if (b->second.load)
                b->second.load(values, detached);
        } else if (fallback) {
            fallback(rowOf(step.key), values, detached);
        }
    }
}

void TSettingsBindings::Save(TSettingsValues &values, const SaveFallback &fallback) const
{
    for (const SettingRow &row : SettingsSchema()) {
        auto b = m_keys.find(row.key.toLower());
        if (b != m_keys.end()) {
            // With an empty save the text in values stays as it was; the fallback is not tried.
            if (b->second.save)
                b->second.save(values);
        } else if (fallback) {
            fallback(row, values);
        }
    }
}

} // namespace zrm
