/*
 * Connects the window's link controls to a TConnectionControl, which does the deciding. That
 * object knows no widgets: it gets callbacks through which it reads the current choice, restarts
 * or stops the reconnect timer and retires old link handles. User actions arrive here as signals
 * or calls and are passed to it. Apart from that, the page owns the connection manager and shows
 * its status in a label. Bind must run before the address fields and the auto-connect box have any
 * effect.
 */
#include "LinkPage.h"

#include <QAbstractButton>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace zrm {

const QString &AutoConnectBoxName()
{
    // The literal is split because a hex escape takes in every hex digit that follows, and the B
    // would be read as part of it. The name must match the control's objectName exactly.
    static const QString name = QString::fromUtf8("\xD0\xA1" "BConnectToClient");
    return name;
}

namespace {

// The order matters: ReadChoice stores entry 0 as address[0] and so on, and its loop counts on
// exactly four names.
const char *const kAddressEdits[] = {"EditClientIP1", "EditClientIP2", "EditClientIP3", "EditClientIP4"};

} // namespace

TLinkPage::TLinkPage(QWidget *root, TMachineLink &link, TLinkEventRouter *router, TEnvironment env,
                     QObject *parent)
    : QObject(parent), m_root(root), m_link(link), m_env(std::move(env)),
      m_lookup([](const QString &k) { return k; })
{
    TConnectionControl::TEnvironment c;
    c.choice = [this] { return ReadChoice(); };
    c.restartTimer = [this] {
        // The timer is asked for at each use, so it may be created after this page, and having
        // none is allowed.
        if (QTimer *t = m_env.reconnectTimer ? m_env.reconnectTimer() : nullptr)
            t->start(); // a running timer starts over: 600 ms after the last edit
    };
    c.stopTimer = [this] {
        if (QTimer *t = m_env.reconnectTimer ? m_env.reconnectTimer() : nullptr)
            t->stop();
    };
    c.postApplyAfterPageChange = m_env.postApplyAfterPageChange;
    // The router is captured as a plain pointer and must outlive this page. Without one,
    // retireLink stays empty.
    if (router)
        c.retireLink = [router](TRouteHandle h) { router->Retire(h); };
    m_control = std::make_unique<TConnectionControl>(m_link, c);
}

TLinkPage::~TLinkPage() = default;

template <class T> T *TLinkPage::get(const QString &name) const
{
    return m_root ? m_root->findChild<T *>(name) : nullptr;
}

void TLinkPage::Bind()
{
    if (m_bound || !m_root)
        return;
    m_bound = true;
    for (const char *name : kAddressEdits) {
        QLineEdit *edit = get<QLineEdit>(QString::fromLatin1(name));
        if (!edit)
            continue;
        edit->setMaxLength(3);
        edit->setValidator(new QIntValidator(0, 255, edit));
        // textChanged reports every intermediate state, such as a field emptied while retyping,
        // and texts set by code as well. Restarting the timer on each edit is what joins them into
        // one reconnect.
        connect(edit, &QLineEdit::textChanged, this, [this] { EditClientChange(); });
    }
    if (QAbstractButton *box = get<QAbstractButton>(AutoConnectBoxName()))
        connect(box, &QAbstractButton::clicked, this, [this] { ConnectToClientClick(); });
}

TLinkChoice TLinkPage::ReadChoice() const
{
    // Always gives a complete choice: a missing tab control counts as the USB HID page, a missing
    // address field as 0 and a missing box as no auto-connect.
    TLinkChoice c;
    const QTabWidget *pages = get<QTabWidget>("PageControlProtocols");
    c.page = pages ? pages->currentIndex() : kProtocolPageUsbHid;
    for (int i = 0; i < 4; ++i) {
        const QLineEdit *edit = get<QLineEdit>(QString::fromLatin1(kAddressEdits[i]));
        c.address[std::size_t(i)] = edit ? AddressPartValue(edit->text()) : 0;
    }
    const QAbstractButton *box = get<QAbstractButton>(AutoConnectBoxName());
    c.autoConnect = box && box->isChecked();
    return c;
}

bool TLinkPage::PageControlProtocolsChanging()
{
    m_control->PageChanging();
    // Never refuses the page change; the control is only told of it.
    return true;
}

void TLinkPage::ConnectToClientClick()
{
    // Qt switches the box before it emits clicked, so this reads the new state.
    const QAbstractButton *box = get<QAbstractButton>(AutoConnectBoxName());
    m_control->AutoConnectClicked(box && box->isChecked());
}

void TLinkPage::CreateConnectionManager(TRouteApi api)
{
    m_manager = std::make_unique<TConnectionManager>(std::move(api));
    // Set after construction, so a status reported by the constructor itself would not reach the
    // label. The callback captures this page, which must therefore exist as long as the manager
    // does.
    m_manager->OnStatusChanged = [this](TConnectionStatus s) { ConnectionManagerStatusChanged(s); };
}

void TLinkPage::FreeConnectionManager()
{
    m_manager.reset(); // its destructor reports csDisconnected once
}

void TLinkPage::ConnectionManagerStatusChanged(TConnectionStatus status)
{
    if (QLabel *panel = get<QLabel>("spSkinStatusPanel4"))
        panel->setText(LinkStatusText(ConnectionStatusText(status), m_lookup));
}

} // namespace zrm
