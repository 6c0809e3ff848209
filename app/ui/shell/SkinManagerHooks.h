#pragma once
// The main window's skin, file-type and About page hooks.
#include "MainWindowHooks.h"

namespace zrm {

class TSkinBinding : public TSkinHooks
{
public:
    // Both types for the running program, then the desktop's caches.
    void RegisterFileTypes(TForm1 &form) override;
    void NotifyAssocChanged(TForm1 &form) override;
    // The About text of DzHTMLText1 in the active language and the skin's colours.
    void ApplySkinToHTML(TForm1 &form) override;
    QColor ButtonFaceColor(TForm1 &form) override;
    // Night with no skin loaded, or with a button face below luma 115.
    bool IsNightTheme(TForm1 &form) override;
};

} // namespace zrm
