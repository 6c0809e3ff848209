/*
 * Copies a single settings value into a widget, or a widget's state back into the settings,
 * choosing the accessor from the widget's run-time class. Both directions walk a chain of casts
 * that ends at the first class that fits, and there the key's type decides between a transfer and
 * a false result. Setting can run the control's handlers before the function returns, because
 * signals are emitted or caused by the setters directly. Reading changes only the values object.
 */
#include "Unit1Settings.h"

#include "Round.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <optional>

namespace zrm {

namespace {

bool isIntegral(SettingType t) { return t == SettingType::Integer; }

// Checking reports a click only on the change from unchecked to checked, so loading a button that
// is already on runs no clicked handler. Unchecking emits no clicked at all.
void setRadio(QRadioButton *radio, bool on, bool detached)
{
    // Read before setChecked, which would otherwise hide whether the button had been off.
    const bool was = radio->isChecked();
    if (on) {
        radio->setChecked(true);
        if (!was && !detached)
            emit radio->clicked(true);
        return;
    }
    // An exclusive radio button refuses to be unchecked on its own; the stored
    // state of its partner follows in the file and checks that one.
    QButtonGroup *group = radio->group();
    // Exclusivity comes from the button group when there is one, otherwise from the button's own
    // autoExclusive flag. Both are lifted, since Qt would ignore setChecked(false) on the checked
    // button while the one in force is on.
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = radio->autoExclusive();
    if (groupExclusive)
        group->setExclusive(false);
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    // Both flags go back to what they were, so that checking the partner later unchecks its
    // neighbours again. Until then the group may have no checked button.
    radio->setAutoExclusive(autoExclusive);
    if (groupExclusive)
        group->setExclusive(true);
}

// The text of a line edit as the key's type; nullopt when it holds no such value.
std::optional<QString> editText(const QString &text, SettingType type)
{
    switch (type) {
    case SettingType::Integer: {
        int v = 0;
        if (!ParseSettingInteger(text, &v))
            return std::nullopt;
        return QString::number(v);
    }
    case SettingType::Float: {
        double v = 0;
        if (!ParseSettingFloat(text, &v))
            return std::nullopt;
        return SettingFloatText(v);
    }
    case SettingType::Boolean:
        return std::nullopt; // a check box holds a Boolean, not an edit
    case SettingType::String:
        // Free text has no invalid form; an empty edit gives an empty string, not nullopt.
        return text;
    }
    return std::nullopt;
}

} // namespace

bool SetControlFromSetting(QWidget *control, const SettingRow &row, const TSettingsValues &values, bool detached)
{
    if (!control)
        return false;
    // Declared at function level so that the block lasts through whichever branch runs; its
    // destructor restores the previous blocking state on every return. It is optional because a
    // QSignalBlocker starts blocking as soon as it is constructed.
    std::optional<QSignalBlocker> blocker;
    if (detached)
        blocker.emplace(control);
    const QString &key = row.key;

    // Has to come before the QAbstractButton test, which a radio button also passes; that branch
    // emits clicked even when the button ends up unchecked.
    if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        if (row.type != SettingType::Boolean)
            return false;
        setRadio(radio, values.Boolean(key), detached);
        return true;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        if (row.type != SettingType::Boolean || !button->isCheckable())
            return false;
        const bool on = values.Boolean(key);
        // The state is set before clicked is emitted, so a handler that reads isChecked() sees the
        // new value.
        button->setChecked(on);
        if (!detached)
            emit button->clicked(on);
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        if (!isIntegral(row.type))
            return false;
        const int index = values.Integer(key);
        // An index without an item clears the selection: with three items, 2 selects the last one,
        // while 3 or -1 gives -1. In that case activated is not emitted, so handlers get no index
        // that lacks an item.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
        if (!detached && combo->currentIndex() >= 0)
            emit combo->activated(combo->currentIndex());
        return true;
    }
    if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        if (!isIntegral(row.type))
            return false;
        slider->setValue(values.Integer(key));
        return true;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        if (!isIntegral(row.type))
            return false;
        spin->setValue(values.Integer(key));
        return true;
    }
    if (auto *dspin = qobject_cast<QDoubleSpinBox *>(control)) {
        // The spin box rounds to its own number of decimals: with two, 0.126 becomes 0.13, and
        // that is what a later save reads back.
        if (row.type == SettingType::Float)
            dspin->setValue(values.Float(key));
        else if (isIntegral(row.type))
            dspin->setValue(values.Integer(key));
        else
            return false;
        return true;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        switch (row.type) {
        case SettingType::Integer:
            // setText emits textChanged but not textEdited, so a handler tied to textEdited does
            // not run on a load.
            edit->setText(QString::number(values.Integer(key)));
            break;
        case SettingType::Float:
            edit->setText(SettingFloatText(values.Float(key)));
            break;
        case SettingType::String:
            edit->setText(values.String(key));
            break;
        case SettingType::Boolean:
            return false;
        }
        return true;
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(control)) {
        if (!isIntegral(row.type))
            return false;
        // Qt ignores an index that has no page: the current page stays and the result is still
        // true. The stacked widget below behaves the same.
        tabs->setCurrentIndex(values.Integer(key));
        return true;
    }
    if (auto *stack = qobject_cast<QStackedWidget *>(control)) {
        if (!isIntegral(row.type))
            return false;
        stack->setCurrentIndex(values.Integer(key));
        return true;
    }
    return false;
}

bool ControlToSetting(const QWidget *control, const SettingRow &row, TSettingsValues &values)
{
    if (!control)
        return false;
    const QString &key = row.key;
    // Radio buttons are read here too, as reading needs no care about exclusivity. Each stores its
    // own state under its own key.
    if (auto *button = qobject_cast<const QAbstractButton *>(control)) {
        if (row.type != SettingType::Boolean || !button->isCheckable())
            return false;
        values.SetBoolean(key, button->isChecked());
        return true;
    }
    if (auto *combo = qobject_cast<const QComboBox *>(control)) {
        if (!isIntegral(row.type))
            return false;
        // With nothing selected this stores -1, which SetControlFromSetting turns back into an
        // empty selection.
        values.SetInteger(key, combo->currentIndex());
        return true;
    }
    if (auto *slider = qobject_cast<const QAbstractSlider *>(control)) {
        if (!isIntegral(row.type))
            return false;
        values.SetInteger(key, slider->value());
        return true;
    }
    if (auto *spin = qobject_cast<const QSpinBox *>(control)) {
        if (!isIntegral(row.type))
            return false;
        values.SetInteger(key, spin->value());
        return true;
    }
    if (auto *dspin = qobject_cast<const QDoubleSpinBox *>(control)) {
        if (row.type == SettingType::Float)
            values.SetFloat(key, dspin->value());
        else if (isIntegral(row.type))
            values.SetInteger(key, Round32(dspin->value()));
        else
            return false;
        return true;
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(control)) {
        // Text that does not parse as the key's type, or a Boolean key, ends here with the stored
        // value untouched.
        const std::optional<QString> text = editText(edit->text(), row.type);
        if (!text)
            return false;
        if (row.type == SettingType::String)
            values.SetString(key, *text);
        else
            values.SetText(key, *text);
        return true;
    }
    if (auto *tabs = qobject_cast<const QTabWidget *>(control)) {
        if (!isIntegral(row.type))
            return false;
        // A tab widget without pages gives -1, which has no effect when it is set again.
        values.SetInteger(key, tabs->currentIndex());
        return true;
    }
    if (auto *stack = qobject_cast<const QStackedWidget *>(control)) {
        if (!isIntegral(row.type))
            return false;
        values.SetInteger(key, stack->currentIndex());
        return true;
    }
    return false;
}

} // namespace zrm
