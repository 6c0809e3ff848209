#pragma once
// TPinArea: the pin profiles and the port pages of the "Ports" settings sheet.
//
// It builds, on spSkinTabSheet11, a page control with the pages "PORT X",
// "PORT Y", "PORT LED/LAZER" and "INDIKATOR" holding one row of combo boxes per
// signal (CBox<Signal>Port, -Pin, -Output, -Pull), and moves CBLedStatusInvert
// onto the last page. It binds, by their names under the window, the profile box
// CBoxProfilePin, BtnAddProfilePin, BtnDeleteProfilePin and CB_AutoProfile, and
// drives the light-1 controls and the light panel spSkinPanel12.
//
// The selected profile fills PinTable, which the poll sends one entry per
// SET_PARAM report; every change of a pin box or of the LED box is written into
// the profile's section of settings_port.ini at once. Combo boxes run their
// change handlers whenever their item changes, from code as well as by the
// operator; the handlers stay idle while a profile is being loaded.
// Everything runs on the main thread.
#include "LinkTexts.h"
#include "PinProfiles.h"
#include "PinTable.h"
#include "ReportTargets.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QTabWidget;
class QWidget;

namespace zrm
{

struct TPinProfile {
    QString Name;
};

class TPinArea : public QObject, public TPinTableSource
{
    Q_OBJECT
public:
    struct TEnvironment {
        TTextLookup lookup; // translated texts by key
        // The profile-name dialog with the given caption and an empty edit: the
        // edit's text on OK, nothing when cancelled.
        std::function<std::optional<QString>(const QString &caption)> askName;
        // The message dialog: a message with "OK", or a question with yes/no (true for yes).
        std::function<void(const QString &message)> showMessage;
        std::function<bool(const QString &question)> confirm;
    };

    explicit TPinArea(QObject *parent = nullptr);
    ~TPinArea() override;

    // Builds the port pages under the window (root) and binds the controls; once.
    void Attach(QWidget *root, TEnvironment env);
    bool Attached() const { return m_tabs != nullptr; }
    // Another profile file (tests); the settings folder's settings_port.ini by default.
    void SetProfileFile(TPinProfileFile file) { m_file = std::move(file); }

    // The table as SET_PARAM sends it.
    std::array<TPinEntryBytes, kPinCount> PinTable() override { return PinTableBytes(m_pinTable); }

    // At start: the auto-profile box, the list and the selected profile.
    void LoadProfileList();
    void SaveProfileList();
    void SaveProfilePortSettings(const QString &name);
    void LoadProfilePortSettings(const QString &name);
    void DeletePinProfileFromIni(const QString &name);
    // The controller named its model: with "Auto Profile" on, the profile of that name is selected.
    void TryActivateProfile(const QString &name);

    // Event handlers.
    void BtnAddProfilePinClick();
    void BtnDeleteProfilePinClick();
    void CBoxProfilePinChange();
    void PortSetingChange();
    void CB_AutoProfileClick();
    void CBLedStatusInvertClick();

    void ApplyLaserLightState();
    void EnableAllPinControls();
    void DisableAllPinControls();

    // State, for the window and tests.
    const std::vector<TPinProfile> &PinProfiles() const { return m_profiles; }
    const TPinArray &PinTableEntries() const { return m_pinTable; }
    const TPinArray &PinTableSaved() const { return m_pinTableSaved; }
    bool PinProfileLoading() const { return m_loading; }
    QComboBox *PinCombo(int row, TPinField field) const { return m_combos[row][field]; }
    QTabWidget *Pages() const { return m_tabs; }

private:
    template <class T> T *get(const char *name) const;
    QString text(const char *key) const;
    QComboBox *profileBox() const;
    // The selected profile's name, or an empty string with none selected.
    int selectedIndex() const;
    QString selectedName() const;
    // Selects a profile and runs the change handler, also when it is selected already.
    void selectProfile(int index);
    TPinSelection readSelection() const;
    void buildPages(QWidget *sheet);
    void buildPins() { LoadPinsSimple(m_pinTable, readSelection()); }

    QPointer<QWidget> m_root;
    TEnvironment m_env;
    TPinProfileFile m_file;
    QTabWidget *m_tabs = nullptr;
    std::array<std::array<QComboBox *, kPinFieldCount>, kPinSignalCount> m_combos{};
    std::vector<TPinProfile> m_profiles;
    TPinArray m_pinTable{};
    TPinArray m_pinTableSaved{};
    bool m_loading = false;
};

} // namespace zrm
