/*
 * Holds at most one device link and turns its numeric status events into connected or
 * disconnected. Both connect methods drop the old link, store type and address, and let Reconnect
 * open the new one; the connected status comes later, through a queued status event. Each link's
 * tag carries a generation number, and a queued event counts only if that number is still current
 * when it runs.
 */
#include "ConnectionManager.h"

#include <QMetaObject>

namespace zrm {

const TLinkText &ConnectionStatusText(TConnectionStatus status)
{
    return status == TConnectionStatus::csConnected ? LinkText::Connected : LinkText::Disconnected;
}

TConnectionManager::TConnectionManager(TRouteApi api, QObject *parent) : QObject(parent), m_api(std::move(api)) {}

TConnectionManager::~TConnectionManager()
{
    Disconnect();
}

void TConnectionManager::ConnectHID(const QString &vid, const QString &pid)
{
    // Has to come before the type is stored: Disconnect resets it to ctNone, and Reconnect opens
    // nothing for ctNone.
    Disconnect();
    FConnectionType = TConnectionType::ctHID;
    FConfig = (vid + QLatin1Char(':') + pid).toLatin1();
    Reconnect();
}

void TConnectionManager::ConnectTcpClient(const QString &host, std::int32_t port)
{
    Disconnect();
    FConnectionType = TConnectionType::ctTcpClient;
    FConfig = (host + QLatin1Char(':') + QString::number(port)).toLatin1();
    Reconnect();
}

void TConnectionManager::closeHandle()
{
    if (FHandle) {
        // Raised before the close so that events sent during it are stale too. The first link has
        // generation 1, its close moves the counter to 2, and the next link gets 3.
        ++m_generation; // whatever the old link has queued is dropped
        m_api.close(FHandle);
        FHandle = nullptr;
    }
    delete m_tag; // no callback of the link comes after its close
    m_tag = nullptr;
}

void TConnectionManager::Disconnect()
{
    closeHandle();
    FConnectionType = TConnectionType::ctNone;
    SetStatus(TConnectionStatus::csDisconnected);
}

void TConnectionManager::SendData(const QByteArray &data)
{
    // The status turns csConnected only through a queued event, so data sent right after a connect
    // call is dropped.
    if (!FHandle || FStatus != TConnectionStatus::csConnected)
        return;
    m_api.send(FHandle, reinterpret_cast<const std::uint8_t *>(data.constData()), int(data.size()));
}

void TConnectionManager::Reconnect()
{
    closeHandle();
    int transport = 0;
    switch (FConnectionType) {
    case TConnectionType::ctHID:
        transport = ROUTE_TRANSPORT_HID;
        break;
    case TConnectionType::ctTcpClient:
        transport = ROUTE_TRANSPORT_TCP;
        break;
    case TConnectionType::ctNone:
        return;
    }
    m_tag = new Tag{this, ++m_generation};
    FHandle = m_api.init(transport, FConfig.constData(), &TConnectionManager::ManagerRouteData,
                         &TConnectionManager::ManagerRouteStatus, m_tag);
    if (!FHandle) {
        delete m_tag;
        m_tag = nullptr;
        SetStatus(TConnectionStatus::csDisconnected);
    }
}

void TConnectionManager::ManagerRouteData(const std::uint8_t *data, int len, void *user)
{
    auto *tag = static_cast<Tag *>(user);
    if (!tag || !data || len <= 0)
        return;
    TConnectionManager *self = tag->manager;
    const std::uint64_t generation = tag->generation;
    const QByteArray copy(reinterpret_cast<const char *>(data), len);
    QMetaObject::invokeMethod(
        self,
        [self, generation, copy] {
            // Compared here and not in the callback, because m_generation may be read only on the
            // manager's thread.
            if (generation != self->m_generation || !self->OnDataReceived)
                return;
            self->OnDataReceived(reinterpret_cast<const std::uint8_t *>(copy.constData()),
                                 std::int32_t(copy.size()));
        },
        Qt::QueuedConnection);
}

void TConnectionManager::ManagerRouteStatus(const RouteStatusInfo *status, void *user)
{
    auto *tag = static_cast<Tag *>(user);
    // HandleRouteStatus has no case for events 1 and 2, so leaving here saves a queued call.
    if (!tag || !status || status->Event == 1 || status->Event == 2)
        return;
    TConnectionManager *self = tag->manager;
    const std::uint64_t generation = tag->generation;
    const int event = status->Event;
    QMetaObject::invokeMethod(
        self,
        [self, generation, event] {
            if (generation == self->m_generation)
                self->HandleRouteStatus(event);
        },
        Qt::QueuedConnection);
}

void TConnectionManager::HandleRouteStatus(int event)
{
    // The pair 500/501 runs opposite to the others: 501 connects and 500 disconnects, while 100
    // and 300 connect and 101 and 301 disconnect. Other codes leave the status alone.
    switch (event) {
    case 100:
    case 300:
    case 501:
        SetStatus(TConnectionStatus::csConnected);
        break;
    case 101:
    case 301:
    case 500:
    case 900:
        SetStatus(TConnectionStatus::csDisconnected);
        break;
    default:
        break;
    }
}

void TConnectionManager::SetStatus(TConnectionStatus status)
{
    // Stored before the report, so a listener that asks Status() sees the new value. There is no
    // check for a change: a connect call reports csDisconnected first.
    FStatus = status;
    if (OnStatusChanged)
        OnStatusChanged(status);
}

} // namespace zrm
