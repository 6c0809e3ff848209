// The machine area in the main window, and the TForm1 methods that forward to it.
#include "Unit1Machine.h"

#include "Settings.h"
#include "Translation.h"
#include "Unit1.h"
#include "Unit1Settings.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>

namespace zrm {

namespace {

// The auto-connect box; its name begins with a Cyrillic letter С (U+0421).
const QString &connectBoxName()
{
    // Split before the B, since a hex escape takes in every hex digit that follows and B is one.
    static const QString name = QString::fromUtf8("\xD0\xA1" "BConnectToClient");
    return name;
}

// The part comes from a spin box or, failing that, a line edit; a missing control or text that is
// no number gives 0.
int addressPart(const TMachineControls &c, const QString &name)
{
    if (const QSpinBox *spin = c.Get<QSpinBox>(name))
        return spin->value();
    if (const QLineEdit *edit = c.Get<QLineEdit>(name))
        return edit->text().trimmed().toInt();
    return 0;
}

} // namespace

TMachineBinding::TMachineBinding() = default;
TMachineBinding::~TMachineBinding()
{
    // The listener captures this binding's pointer, so it must be removed before the binding goes.
    if (m_languageListener)
        TTranslation::Instance().RemoveListener(m_languageListener);
}

// Builds controls, host and link for the window on first use, and again for another window; Link
// and Controls come through here. The order matters: the bars get their ranges, LinkCreating
// supplies targets and routes, the link is made from them, and LinkCreated then connects to it.
void TMachineBinding::ensure(TForm1 &form)
{
    if (m_form == &form && m_link)
        return;
    // The old link goes first: it was given a pointer to the host, and the host was made from the
    // controls, both replaced below.
    m_link.reset();
    m_form = &form;
    m_controls = std::make_unique<TMachineControls>(&form);
    ArrangeMachineControls(form);
    // Ranges first, then the keys: a bar clamps what it is given to its range.
    const QStringList bars = m_controls->SetupBars();
    if (TSettingsBinding *settings = SettingsBindingOf(form))
        for (const SettingRow &row : SettingsSchema())
            if (bars.contains(row.binding))
                settings->BindControl(row.key);
    m_host = std::make_unique<TMachineWindowHost>(*m_controls);
    // A copy, so that what LinkCreating fills in is for this link and m_targets stays as it was.
    TMachineTargets targets = m_targets;
    const TRouteApi api = LinkCreating(form, *m_host, targets);
    m_link = std::make_unique<TMachineLink>(m_host.get(), targets, api);
    TForm1 *f = &form;
    m_link->SetTextLookup([f](const QString &key) { return f->GetTextOrDefault(key); });
    // The link status is a text the code writes: it follows a language switch at once.
    // Only while its window lives: the binding may outlast it.
    if (m_languageListener)
        TTranslation::Instance().RemoveListener(m_languageListener);
    m_languageListener = TTranslation::Instance().AddListener([this, window = QPointer<TForm1>(f)] {
        // The QPointer turns null when the window is destroyed; the m_form test skips a window the
        // binding has since left.
        if (window && m_link && m_form == window.data())
            m_link->ShowLinkStatus();
    });
    // m_link is set by now, so an override may call Link(form) without starting the set-up again.
    LinkCreated(form, *m_link, *m_controls);
}

TRouteApi TMachineBinding::LinkCreating(TForm1 &, TMachineLinkHost &, TMachineTargets &)
{
    return {};
}

void TMachineBinding::LinkCreated(TForm1 &, TMachineLink &, TMachineControls &) {}

TMachineLink &TMachineBinding::Link(TForm1 &form)
{
    ensure(form);
    return *m_link;
}

TMachineControls &TMachineBinding::Controls(TForm1 &form)
{
    ensure(form);
    return *m_controls;
}

void TMachineBinding::MK_OFFline(TForm1 &form) { Link(form).MK_OFFline(); }

void TMachineBinding::ApplyRouteConnection(TForm1 &form)
{
    // Link comes first because it sets up m_controls, which the next line dereferences.
    TMachineLink &link = Link(form);
    const TMachineControls &c = *m_controls;
    const QTabWidget *pages = c.Get<QTabWidget>("PageControlProtocols");
    const TRouteChoice choice =
        ChooseRoute(pages ? pages->currentIndex() : 0, c.Checked(connectBoxName()), addressPart(c, "EditClientIP1"),
                    addressPart(c, "EditClientIP2"), addressPart(c, "EditClientIP3"),
                    addressPart(c, "EditClientIP4"), m_tcpPort);
    link.ApplyRouteConnection(choice);
}

void TMachineBinding::WaitForReconnectWorker(TForm1 &form)
{
    // No ensure here, so shut-down does not make a link just to wait on it; CloseLink does the
    // same.
    if (m_link && m_form == &form)
        m_link->WaitForReconnectWorker();
}

void TMachineBinding::CloseLink(TForm1 &form)
{
    if (m_link && m_form == &form)
        m_link->CloseLink();
}

TMachineBinding *MachineBindingOf(TForm1 &form)
{
    return dynamic_cast<TMachineBinding *>(form.Hooks().machine.get());
}

} // namespace zrm

bool TForm1::WriteHID(const zrm::TMcuReport &buf)
{
    zrm::TMachineLink *link = MachineLink();
    return link && link->WriteHID(buf);
}

zrm::TMachineLink *TForm1::MachineLink()
{
    zrm::TMachineBinding *binding = zrm::MachineBindingOf(*this);
    // More than a getter: the first call for a window sets up its link.
    return binding ? &binding->Link(*this) : nullptr;
}
