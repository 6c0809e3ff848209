/*
 * Ties the profile panel and the dot density edits to the main window and to its settings, so that
 * profiles are read as one of the load actions and written by the after-save hook. The two free
 * functions pass a slider change on to the panel, which they reach through the window's print
 * binding; without that binding or its profiles area they do nothing.
 */
#include "Unit1PrintProfiles.h"

#include "Unit1.h"
#include "Unit1Print.h"
#include "Unit1Settings.h"
#include "Unit4.h"
#include "Unit6.h"

#include <QLineEdit>

namespace zrm
{

TPrintProfilesArea::TPrintProfilesArea(TForm1 &form)
{
    TForm1 *f = &form;
    TPrintProfilePanel::TEnvironment env;
    env.lookup = [f](const QString &key) { return f->GetTextOrDefault(key); };
    env.askName = [f](const QString &caption) { return AskProfileName(f, caption); };
    env.message = [](const QString &text) { MessageDialog()->ShowMessageDialog(text, false); };
    env.confirm = [](const QString &text) { return MessageDialog()->ShowMessageDialog(text, true); };
    m_panel = std::make_unique<TPrintProfilePanel>(&form, env);
    m_panel->Bind();
    m_dots = std::make_unique<TDotDensityEdits>(&form);
    m_dots->Bind();

    // The load action keeps a bare pointer to the panel, so it must not run after this area is
    // gone. The save hook instead looks the area up on every call.
    if (TSettingsBinding *settings = SettingsBindingOf(form)) {
        TPrintProfilePanel *panel = m_panel.get();
        settings->Bindings().OnAction(SettingsLoadAction::LoadPrintProfiles,
                                      [panel] { panel->LoadPrintProfiles(); });
        settings->SetAfterSave([f](TForm1 &) {
            if (TPrintBinding *print = PrintBindingOf(*f))
                if (TPrintProfilesArea *area = print->PrintProfiles())
                    area->Panel().SavePrintProfiles();
        });
    }
}

TPrintProfilesArea::~TPrintProfilesArea() = default;

void TrackBarPrintLaserPowerChange(TForm1 &form)
{
    if (TPrintBinding *print = PrintBindingOf(form))
        if (TPrintProfilesArea *area = print->PrintProfiles())
            area->Panel().TrackBarPrintLaserPowerChange();
}

void TrackBarPrintSpeedChange(TForm1 &form)
{
    if (TPrintBinding *print = PrintBindingOf(form))
        if (TPrintProfilesArea *area = print->PrintProfiles())
            area->Panel().TrackBarPrintSpeedChange();
}

} // namespace zrm
