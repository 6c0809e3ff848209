#pragma once
// The print profiles, the print sliders and the resolution edits in the main
// window: the print binding's window objects for them, with the window's
// profile-name dialog (TForm6) and message dialog, the profile load at its
// place in the settings load and the profile save after setting.ini is written.
#include "DotDensityEdits.h"
#include "PrintProfilePanel.h"

#include <memory>

class TForm1;

namespace zrm
{

class TPrintProfilesArea
{
public:
    // Binds the controls and hooks into the settings; call before they are loaded.
    explicit TPrintProfilesArea(TForm1 &form);
    ~TPrintProfilesArea();

    TPrintProfilePanel &Panel() { return *m_panel; }
    TDotDensityEdits &DotDensity() { return *m_dots; }

private:
    std::unique_ptr<TPrintProfilePanel> m_panel;
    std::unique_ptr<TDotDensityEdits> m_dots;
};

// The print sliders' change handlers of the window, for the areas that change
// their scale or range (the laser power scale, the X motion settings).
void TrackBarPrintLaserPowerChange(TForm1 &form);
void TrackBarPrintSpeedChange(TForm1 &form);

} // namespace zrm
