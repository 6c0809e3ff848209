#include "SkinManagerHooks.h"

#include "FileTypes.h"
#include "SkinManager.h"
#include "Translation.h"
#include "Unit1.h"

namespace zrm {

void TSkinBinding::RegisterFileTypes(TForm1 &)
{
    RegisterProgramFileTypes();
    zrm::NotifyAssocChanged();
}

void TSkinBinding::NotifyAssocChanged(TForm1 &)
{
    zrm::NotifyAssocChanged();
}

void TSkinBinding::ApplySkinToHTML(TForm1 &form)
{
    TSkinManager::Instance().ApplySkinToHTML(form.DzHTMLText1, TTranslation::Instance().ActiveLanguage());
}

QColor TSkinBinding::ButtonFaceColor(TForm1 &)
{
    return TSkinManager::Instance().ButtonFace();
}

bool TSkinBinding::IsNightTheme(TForm1 &)
{
    return TSkinManager::Instance().IsNightTheme();
}

} // namespace zrm

// The "Change Skin" button of the General settings page.
void TForm1::spSkinButton12Click()
{
    zrm::TSkinManager::Instance().ChooseSkin(this);
    // In either case: the About text and the chart colours follow the skin.
    FHooks.skin->ApplySkinToHTML(*this);
    FHooks.machine->ApplyChartTheme(*this, FHooks.skin->IsNightTheme(*this));
}
