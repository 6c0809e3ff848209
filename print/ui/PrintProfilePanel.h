#pragma once
// TPrintProfilePanel: the print sliders of the printing sheet and the print
// profiles that remember them.
//
// It binds, by their names under the window: TrackBarPrintLaserPower with
// LabelPrintLaserPower, TrackBarPrintSpeed with LabelPrintSpeed, the profile box
// CmbProfileListPrint and its BtnAddProfilePrint / BtnDeleteProfilePrint. It owns
// PrintProfileArray, the profiles in the order of the box (item i is profile i),
// and keeps settings_print.ini in step: a slider move writes the selected
// profile's key at once, an add or a delete rewrites the file. The power label
// follows the power scale box CheckBoxExpoLaser as well.
// Dialogs and texts come from the environment, so the panel runs without them.
// Everything runs on the main thread.
#include "PrintProfiles.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zrm
{

class TPrintProfilePanel : public QObject
{
    Q_OBJECT
public:
    struct TEnvironment {
        // Translated texts by key (default: the key).
        std::function<QString(const QString &key)> lookup;
        // The profile-name dialog with a caption; the entered text, or none on Cancel.
        std::function<std::optional<QString>(const QString &caption)> askName;
        // The message dialog with one button, and the yes/no question.
        std::function<void(const QString &text)> message;
        std::function<bool(const QString &text)> confirm;
    };

    TPrintProfilePanel(QWidget *root, TEnvironment env, QObject *parent = nullptr);
    ~TPrintProfilePanel() override;

    // Ranges and start values of the sliders, and the connections.
    void Bind();

    const TPrintProfileList &PrintProfileArray() const { return m_profiles; }
    // The selected profile's index, or -1 when the box selects none that exists.
    int SelectedProfile() const;

    void SavePrintProfiles();
    void LoadPrintProfiles();
    void SaveProfilePrintSetting(const QString &paramName, int paramValue);
    void LoadProfileSettings(int index);

    void BtnAddProfilePrintClick();
    void BtnDeleteProfilePrintClick();
    void CmbProfileListPrintChange();
    void TrackBarPrintLaserPowerChange();
    void TrackBarPrintSpeedChange();

private:
    template <class T> T *get(const char *name) const;
    QString text(const char *key) const;
    int position(const char *bar) const;
    void setPosition(const char *bar, int value);
    void fillBox();
    // Shows why the file could not be written; a run of failing slider writes shows it once.
    bool reportWrite(bool ok, const QString &error);

    QPointer<QWidget> m_root;
    TEnvironment m_env;
    TPrintProfileList m_profiles;
    bool m_bound = false;
    bool m_writeFailing = false;
};

} // namespace zrm
