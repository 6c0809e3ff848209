/*
 * Keeps the computer and its display awake over D-Bus while the guard is on. TSystemCritical
 * passes only real changes of its flag to a backend, made on first need if none was given. The
 * D-Bus backend asks the desktop portal first and, without a handle from it, tries the screensaver
 * service and logind. What was granted is kept in members that release() needs to give it back, so
 * an acquire() must be followed by release() before the next one. Calls block, and their failures
 * are not reported.
 */
#include "SystemCritical.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace zrm {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kAppName = QStringLiteral("ZRM");
const QString kReason = QStringLiteral("The photoplotter control program is running");

// The limit for one call. acquire() makes up to four (portal, two screensaver paths, logind), so
// silent services can hold the caller for about 12 seconds.
constexpr int kCallTimeoutMs = 3000;
// Flag bits, combined to 4 | 8 = 12 for the portal. They are uint because D-Bus signatures are
// typed: an int would be sent as a different type.
constexpr uint kPortalSuspend = 4;
constexpr uint kPortalIdle = 8;

class TDBusKeepAwake final : public TKeepAwakeBackend {
public:
    TDBusKeepAwake(QString sessionAddress, QString systemAddress)
        : m_sessionAddress(std::move(sessionAddress)), m_systemAddress(std::move(systemAddress))
    {
        // Qt finds connections by name within the process. A number per backend keeps one
        // backend's disconnect from cutting the connection of another.
        static std::atomic<int> counter{0};
        const QString n = QString::number(++counter);
        m_sessionName = QStringLiteral("zrm-keepawake-session-") + n;
        m_systemName = QStringLiteral("zrm-keepawake-system-") + n;
    }

    ~TDBusKeepAwake() override
    {
        // Must come before the disconnects, since giving back the portal request or the cookie
        // still uses the session connection.
        release();
        // Only a connection opened under this backend's own name is closed; the default session
        // and system buses are shared with the rest of the process.
        if (!m_sessionAddress.isEmpty() && m_sessionConnected)
            QDBusConnection::disconnectFromBus(m_sessionName);
        if (!m_systemAddress.isEmpty() && m_systemConnected)
            QDBusConnection::disconnectFromBus(m_systemName);
    }

    void SetKeepAwake(bool on) override
    {
        if (on)
            acquire();
        else
            release();
    }

private:
    QDBusConnection session()
    {
        if (m_sessionAddress.isEmpty())
            return QDBusConnection::sessionBus();
        // Set at the attempt, even if connecting fails, so that the destructor removes the name.
        // Later calls with the same name get the same connection back.
        m_sessionConnected = true;
        return QDBusConnection::connectToBus(m_sessionAddress, m_sessionName);
    }
    QDBusConnection system()
    {
        if (m_systemAddress.isEmpty())
            return QDBusConnection::systemBus();
        m_systemConnected = true;
        return QDBusConnection::connectToBus(m_systemAddress, m_systemName);
    }

    // An error reply, a timeout and a reply without arguments all give nullopt, so acquire()
    // simply moves on to the next service.
    static std::optional<QVariant> call(QDBusConnection &bus, QDBusMessage msg)
    {
        const QDBusMessage reply = bus.call(msg, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first();
    }

    void acquire()
    {
        // D-Bus needs the application object; at process end nothing is asked.
        if (!QCoreApplication::instance())
            return;
        QDBusConnection bus = session();
        if (!bus.isConnected())
            return;

        QDBusMessage portal =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
        portal << QString() << (kPortalSuspend | kPortalIdle)
               << QVariantMap{{QStringLiteral("reason"), kReason}};
        // A non-empty handle ends the search, as the request already covers both suspend and idle.
        if (const auto handle = call(bus, portal); handle && handle->canConvert<QDBusObjectPath>()) {
            m_portalHandle = handle->value<QDBusObjectPath>().path();
            if (!m_portalHandle.isEmpty())
                return;
        }

        // Services differ in the object path they answer on. The path that gave the cookie is
        // kept, because UnInhibit has to go to the same object.
        for (const QString &path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
            QDBusMessage ss =
                QDBusMessage::createMethodCall(kScreenSaverService, path, kScreenSaverService, QStringLiteral("Inhibit"));
            ss << kAppName << kReason;
            if (const auto cookie = call(bus, ss); cookie && cookie->canConvert<uint>()) {
                m_screenSaverCookie = cookie->toUInt();
                m_screenSaverPath = path;
                break;
            }
        }

        // Tried whether or not the screensaver gave a cookie.
        QDBusConnection sys = system();
        if (sys.isConnected()) {
            QDBusMessage inhibit =
                QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
            inhibit << QStringLiteral("sleep:idle") << kAppName << kReason << QStringLiteral("block");
            // logind keeps the inhibitor for as long as the descriptor is open, so holding it in
            // the member is what holds the lock.
            if (const auto fd = call(sys, inhibit); fd && fd->canConvert<QDBusUnixFileDescriptor>())
                m_sleepLock = fd->value<QDBusUnixFileDescriptor>();
        }
    }

    void release()
    {
        // Closing the descriptor ends logind's inhibitor; it needs no bus.
        m_sleepLock = QDBusUnixFileDescriptor();
        const bool canCall = QCoreApplication::instance() != nullptr;
        if (!m_portalHandle.isEmpty()) {
            if (canCall) {
                QDBusConnection bus = session();
                if (bus.isConnected())
                    bus.call(QDBusMessage::createMethodCall(kPortalService, m_portalHandle, kPortalRequest,
                                                            QStringLiteral("Close")),
                             QDBus::Block, kCallTimeoutMs);
            }
            // Cleared even when no call could be made, so a repeated release() sends nothing.
            m_portalHandle.clear();
        }
        if (m_screenSaverCookie) {
            if (canCall) {
                QDBusConnection bus = session();
                if (bus.isConnected()) {
                    QDBusMessage un = QDBusMessage::createMethodCall(kScreenSaverService, m_screenSaverPath,
                                                                     kScreenSaverService, QStringLiteral("UnInhibit"));
                    un << *m_screenSaverCookie;
                    bus.call(un, QDBus::Block, kCallTimeoutMs);
                }
            }
            m_screenSaverCookie.reset();
        }
    }

    QString m_sessionAddress, m_systemAddress;
    QString m_sessionName, m_systemName;
    bool m_sessionConnected = false, m_systemConnected = false;
    QString m_portalHandle;
    // Optional rather than 0 for "none", so that a cookie of 0 is given back too.
    std::optional<uint> m_screenSaverCookie;
    QString m_screenSaverPath;
    QDBusUnixFileDescriptor m_sleepLock;
};

} // namespace

std::unique_ptr<TKeepAwakeBackend> MakeDBusKeepAwakeBackend(const QString &sessionBusAddress,
                                                            const QString &systemBusAddress)
{
    return std::make_unique<TDBusKeepAwake>(sessionBusAddress, systemBusAddress);
}

TSystemCritical::TSystemCritical(std::unique_ptr<TKeepAwakeBackend> backend) : m_backend(std::move(backend)) {}

TSystemCritical::~TSystemCritical()
{
    // Virtual dispatch is over here; the base version reaches the backend.
    SetIsCritical(false);
}

void TSystemCritical::SetIsCritical(bool value)
{
    // Also keeps the destructor of a guard that was never switched on from creating a backend just
    // to switch it off.
    if (value == FIsCritical)
        return;
    FIsCritical = value;
    UpdateExecutionState(value);
}

void TSystemCritical::UpdateExecutionState(bool value)
{
    if (!m_backend)
        m_backend = MakeDBusKeepAwakeBackend();
    m_backend->SetKeepAwake(value);
}

TSystemCritical &SystemCriticalInstance()
{
    // In main this outlives the QApplication, so if the guard is still on at exit, release() makes
    // no D-Bus calls and only drops the descriptor and its stored state.
    static TSystemCritical instance;
    return instance;
}

} // namespace zrm
