// The print area in the main window.
#include "Unit1Print.h"

#include "Unit1.h"
#include "Unit1PrintImage.h"
#include "Unit1PrintProfiles.h"

namespace zrm {

TPrintBinding::TPrintBinding() = default;
TPrintBinding::~TPrintBinding() = default;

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
    m_printImage = std::make_unique<TPrintImageArea>(form, m_markers);
}

void TPrintBinding::Stop(TForm1 &)
{
    if (m_printImage)
        m_printImage->Stop();
}

bool TPrintBinding::LoadProjectFromZip(TForm1 &form, const QString &path, QString *error)
{
    ensure(form);
    if (m_printImage)
        m_printImage->CancelGeneration();
    return TPrintHooks::LoadProjectFromZip(form, path, error);
}

void TPrintBinding::CreateCursorManager(TForm1 &form)
{
    ensure(form);
    TPrintHooks::CreateCursorManager(form);
}

void TPrintBinding::StopWorkers(TForm1 &form)
{
    if (m_form != &form || m_stopped)
        return;
    m_stopped = true;
    Stop(form);
}

TPrintBinding *PrintBindingOf(TForm1 &form)
{
    return dynamic_cast<TPrintBinding *>(form.Hooks().print.get());
}

} // namespace zrm
