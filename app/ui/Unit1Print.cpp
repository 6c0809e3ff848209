// The print area in the main window.
#include "Unit1Print.h"

#include "Unit1.h"
#include "Unit1Import.h"
#include "Unit1Layers.h"
#include "Unit1PrintProfiles.h"

namespace zrm {

// Defined here because the header only forward-declares the area types, and a unique_ptr needs the
// complete type to delete its object.
TPrintBinding::TPrintBinding() = default;
TPrintBinding::~TPrintBinding() = default;

// Whichever hook runs first does the set-up; later calls for the same window return at once.
// Another window gets new areas and a cleared stop flag, so StopWorkers can run again for it.
void TPrintBinding::ensure(TForm1 &form)
{
    if (m_form == &form)
        return;
    m_form = &form;
    m_stopped = false;
    m_profiles = std::make_unique<TPrintProfilesArea>(form);
    Setup(form);
}

void TPrintBinding::Setup(TForm1 &form)
{
    m_layers = std::make_unique<TLayersArea>(form, m_markers);
    m_import = std::make_unique<TImportArea>(form);
}

void TPrintBinding::Stop(TForm1 &)
{
    if (m_import)
        m_import->Stop();
    if (m_layers)
        m_layers->Stop();
}

void TPrintBinding::CreateCursorManager(TForm1 &form)
{
    ensure(form);
    TPrintHooks::CreateCursorManager(form);
}

void TPrintBinding::StopWorkers(TForm1 &form)
{
    // No ensure here: a window never set up has nothing to stop. The flag is set before Stop, so a
    // second call does nothing.
    if (m_form != &form || m_stopped)
        return;
    m_stopped = true;
    Stop(form);
}

void TPrintBinding::ComboBoxBackColorChange(TForm1 &form)
{
    ensure(form);
    m_layers->ComboBoxBackColorChange();
}

void TPrintBinding::FillLayerListBox(TForm1 &form)
{
    ensure(form);
    m_layers->FillLayerListBox();
}

void TPrintBinding::ListBoxImageLayersListBoxClick(TForm1 &form)
{
    ensure(form);
    m_layers->ListBoxImageLayersListBoxClick();
}

TPrintBinding *PrintBindingOf(TForm1 &form)
{
    return dynamic_cast<TPrintBinding *>(form.Hooks().print.get());
}

} // namespace zrm
