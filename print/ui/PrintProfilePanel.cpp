/*
 * Keeps the list of print profiles, the profile box, the power and speed bars and the profiles
 * file in step. A bar change updates its label, the selected profile in memory and one value in
 * the file; adding, deleting or an explicit save goes through SavePrintProfiles with the whole
 * list. Code that moves a control blocks its signals and then calls the change handlers itself, so
 * each runs once and after all controls are set. Box rows and m_profiles share their indices and
 * must be changed together.
 */
#include "PrintProfilePanel.h"

#include "AxisScales.h"
#include "Format.h"
#include "LaserControl.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>

namespace zrm
{

namespace
{

constexpr const char *kPower = "TrackBarPrintLaserPower";
constexpr const char *kSpeed = "TrackBarPrintSpeed";
constexpr const char *kBox = "CmbProfileListPrint";

} // namespace

TPrintProfilePanel::TPrintProfilePanel(QWidget *root, TEnvironment env, QObject *parent)
    : QObject(parent), m_root(root), m_env(std::move(env))
{
    if (!m_env.lookup)
        m_env.lookup = [](const QString &key) { return key; };
    if (!m_env.message)
        m_env.message = [](const QString &) {};
    if (!m_env.confirm)
        m_env.confirm = [](const QString &) { return false; };
    if (!m_env.askName)
        m_env.askName = [](const QString &) { return std::optional<QString>(); };
}

TPrintProfilePanel::~TPrintProfilePanel() = default;

// Looks the control up by object name on each use, so a missing control or a destroyed root yields
// null instead of a stale pointer.
template <class T> T *TPrintProfilePanel::get(const char *name) const
{
    return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

QString TPrintProfilePanel::text(const char *key) const
{
    return m_env.lookup(QString::fromLatin1(key));
}

int TPrintProfilePanel::position(const char *bar) const
{
    const QAbstractSlider *s = get<QAbstractSlider>(bar);
    return s ? s->value() : 0;
}

// The signal is blocked, so no label or profile follows by itself; the caller runs the matching
// change handler. The bar clamps the value to its range.
void TPrintProfilePanel::setPosition(const char *bar, int value)
{
    if (QAbstractSlider *s = get<QAbstractSlider>(bar)) {
        const QSignalBlocker block(s);
        s->setValue(value);
    }
}

void TPrintProfilePanel::Bind()
{
    if (m_bound || !m_root)
        return;
    m_bound = true;
    if (QAbstractSlider *power = get<QAbstractSlider>(kPower)) {
        // Setting the range and start value must not reach listeners that are already connected to
        // the bar.
        const QSignalBlocker block(power);
        power->setRange(0, 100);
        power->setValue(1);
        connect(power, &QAbstractSlider::valueChanged, this, [this] { TrackBarPrintLaserPowerChange(); });
    }
    if (QAbstractSlider *speed = get<QAbstractSlider>(kSpeed)) {
        const QSignalBlocker block(speed);
        speed->setRange(30, 1500);
        speed->setValue(30);
        connect(speed, &QAbstractSlider::valueChanged, this, [this] { TrackBarPrintSpeedChange(); });
    }
    if (QComboBox *box = get<QComboBox>(kBox)) {
        const QSignalBlocker block(box);
        box->clear();
        box->setCurrentIndex(-1);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { CmbProfileListPrintChange(); });
    }
    if (QAbstractButton *add = get<QAbstractButton>("BtnAddProfilePrint"))
        connect(add, &QAbstractButton::clicked, this, [this] { BtnAddProfilePrintClick(); });
    if (QAbstractButton *del = get<QAbstractButton>("BtnDeleteProfilePrint"))
        connect(del, &QAbstractButton::clicked, this, [this] { BtnDeleteProfilePrintClick(); });
    // The shown power depends on this box too, so a click reruns the power handler. clicked does
    // not fire when code sets the check state.
    if (QAbstractButton *expo = get<QAbstractButton>("CheckBoxExpoLaser"))
        connect(expo, &QAbstractButton::clicked, this, [this] { TrackBarPrintLaserPowerChange(); });
}

int TPrintProfilePanel::SelectedProfile() const
{
    const QComboBox *box = get<QComboBox>(kBox);
    const int i = box ? box->currentIndex() : -1;
    // The box and the list are checked against each other, so a result of 0 or more is a valid
    // index into m_profiles.
    return i >= 0 && i < int(m_profiles.size()) ? i : -1;
}

// Just the first failure in a row is shown, since dragging a bar writes at each step and would
// otherwise raise a message each time. A successful write rearms the message.
bool TPrintProfilePanel::reportWrite(bool ok, const QString &error)
{
    if (ok) {
        m_writeFailing = false;
        return true;
    }
    if (!m_writeFailing) {
        bool formatted = false;
        const QString shown = Format(text("Print_profiles_save_error"), {error}, &formatted);
        // If the translated text cannot be formatted with the error, the two are joined so that
        // the cause is still shown.
        m_env.message(formatted ? shown : shown + QLatin1Char(' ') + error);
    }
    m_writeFailing = true;
    return false;
}

void TPrintProfilePanel::fillBox()
{
    QComboBox *box = get<QComboBox>(kBox);
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->clear();
    for (const TPrintProfile &p : m_profiles)
        box->addItem(p.Name);
    // Adding the first item to an empty box selects it, so the selection is cleared again and left
    // to the caller.
    box->setCurrentIndex(-1);
}

void TPrintProfilePanel::SavePrintProfiles()
{
    const QComboBox *box = get<QComboBox>(kBox);
    const int selected = box ? box->currentIndex() : -1;
    // The bar positions are handed over as well, so there are values to store even when the list
    // is empty.
    const int power = position(kPower), speed = position(kSpeed);
    QString error;
    const bool ok = UpdatePrintProfilesFile(
        [&](IniFile &ini) { WritePrintProfiles(ini, m_profiles, selected, power, speed); }, &error);
    // Every save is told apart: the operator asked for it.
    m_writeFailing = false;
    reportWrite(ok, error);
}

void TPrintProfilePanel::LoadPrintProfiles()
{
    const TPrintProfilesFile file = ReadPrintProfiles(IniFile(PrintProfilesFileName()));
    m_profiles = file.Profiles;
    fillBox();
    if (m_profiles.empty()) {
        setPosition(kPower, file.FallbackPower);
        setPosition(kSpeed, file.FallbackSpeed);
        // With no profile selected the handlers refresh the labels and write nothing to the file.
        TrackBarPrintLaserPowerChange();
        TrackBarPrintSpeedChange();
        return;
    }
    if (QComboBox *box = get<QComboBox>(kBox)) {
        const QSignalBlocker block(box);
        // The selection must be in place before LoadProfileSettings, whose handlers store into the
        // selected profile.
        box->setCurrentIndex(file.Selected);
    }
    LoadProfileSettings(file.Selected);
}

void TPrintProfilePanel::SaveProfilePrintSetting(const QString &paramName, int paramValue)
{
    const int i = SelectedProfile();
    if (i < 0)
        return;
    // Writes a single value into the profile's own section; the other profiles are not passed
    // along.
    const QString section = PrintProfileSection(m_profiles[std::size_t(i)].Name);
    QString error;
    const bool ok = UpdatePrintProfilesFile(
        [&](IniFile &ini) { ini.WriteInteger(section, paramName, paramValue); }, &error);
    reportWrite(ok, error);
}

// Expects index to be selected in the box already: the handlers called at the end save to
// SelectedProfile(), not to index. Loading therefore also writes both values back, after clamping:
// a stored speed of 20 moves the bar to its minimum of 30, and 30 is what gets saved.
void TPrintProfilePanel::LoadProfileSettings(int index)
{
    if (index < 0 || index >= int(m_profiles.size()))
        return;
    // A copy, because the handlers below write into the same list entry.
    const TPrintProfile p = m_profiles[std::size_t(index)];
    setPosition(kPower, p.LaserPower);
    setPosition(kSpeed, p.PrintSpeed);
    TrackBarPrintLaserPowerChange();
    TrackBarPrintSpeedChange();
}

void TPrintProfilePanel::CmbProfileListPrintChange()
{
    const int i = SelectedProfile();
    // Clearing the selection gives -1 and leaves the bars where they are.
    if (i >= 0)
        LoadProfileSettings(i);
}

void TPrintProfilePanel::BtnAddProfilePrintClick()
{
    const std::optional<QString> entered = m_env.askName(text("Adding_print_profile"));
    if (!entered)
        return;
    // Trimmed before the check, so names that differ just in outer spaces count as the same and
    // blanks alone count as empty.
    const QString name = entered->trimmed();
    switch (CheckNewProfileName(m_profiles, name)) {
    case TProfileNameCheck::Empty:
        return;
    case TProfileNameCheck::Unstorable:
        m_env.message(text("Print_profile_name_not_allowed"));
        return;
    case TProfileNameCheck::Duplicate:
        m_env.message(text("Profile_already_exists"));
        return;
    case TProfileNameCheck::Ok:
        break;
    }
    // The new profile starts from the current bar positions. It joins the list before the box, so
    // the new row's index is valid once it is selected.
    m_profiles.push_back({name, position(kPower), position(kSpeed)});
    if (QComboBox *box = get<QComboBox>(kBox)) {
        const QSignalBlocker block(box);
        box->addItem(name);
        box->setCurrentIndex(box->count() - 1);
    }
    // Called by hand because the box's signal was blocked above.
    CmbProfileListPrintChange();
    SavePrintProfiles();
}

void TPrintProfilePanel::BtnDeleteProfilePrintClick()
{
    const int i = SelectedProfile();
    if (i < 0) {
        m_env.message(text("Select_profile_to_delete"));
        return;
    }
    const QString name = m_profiles[std::size_t(i)].Name;
    // Only the closing quote and question mark are added here, after the name.
    if (!m_env.confirm(text("Confirm_profile_deletion") + name + QStringLiteral("\"?")))
        return;
    // The save below writes no section for a profile that is no longer listed.
    m_profiles.erase(m_profiles.begin() + i);
    if (QComboBox *box = get<QComboBox>(kBox)) {
        const QSignalBlocker block(box);
        box->removeItem(i);
        // Removing a row can leave a neighbour selected, so the first profile is chosen explicitly
        // to match the settings loaded next.
        box->setCurrentIndex(m_profiles.empty() ? -1 : 0);
    }
    // After the last profile is gone the bars keep their positions, and the save below takes them
    // from there.
    if (!m_profiles.empty())
        LoadProfileSettings(0);
    SavePrintProfiles();
}

void TPrintProfilePanel::TrackBarPrintLaserPowerChange()
{
    const int pos = position(kPower);
    const QAbstractButton *expo = get<QAbstractButton>("CheckBoxExpoLaser");
    // A missing expo box counts as unchecked. The label shows the computed laser value, while the
    // profile stores the plain bar position.
    if (QLabel *label = get<QLabel>("LabelPrintLaserPower"))
        label->setText(LaserPowerText(CalcLaserPWM(pos, expo && expo->isChecked())));
    const int i = SelectedProfile();
    if (i >= 0) {
        m_profiles[std::size_t(i)].LaserPower = pos;
        SaveProfilePrintSetting(QStringLiteral("LaserPower"), pos);
    }
}

void TPrintProfilePanel::TrackBarPrintSpeedChange()
{
    const QAbstractSlider *bar = get<QAbstractSlider>(kSpeed);
    const int pos = bar ? bar->value() : 0;
    // Without a step scale the label keeps its text, but the position is still saved below.
    if (StepsPerMmX != 0) {
        if (QLabel *label = get<QLabel>("LabelPrintSpeed")) {
            if (XMotorMode.ModeID == kXModeStepper) {
                // A missing bar gets the range 0 to 10 with position 0, so the logarithmic
                // conversion still has a valid span.
                const TTrackBarState state{bar ? bar->minimum() : 0, bar ? bar->maximum() : 10, pos};
                // At least 1, which prevents a division by zero and limits the display to 500 kHz.
                // A period of 10 shows 1000 / 10 / 2 = 50 kHz.
                const int period = std::max(1, TrackBarLogValue(state));
                label->setText(Format(QStringLiteral("%.2f kHz"), {1000.0 / period / 2.0}));
            } else {
                label->setText(Format(text("Speed_d_mm_s"), {pos}));
            }
        }
    }
    const int i = SelectedProfile();
    if (i >= 0) {
        m_profiles[std::size_t(i)].PrintSpeed = pos;
        SaveProfilePrintSetting(QStringLiteral("PrintSpeed"), pos);
    }
}

} // namespace zrm
