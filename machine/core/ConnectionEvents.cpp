/*
 * Gives each opened link a tag with its own id and lets its events through to the machine link
 * only while that id is live and the newest. A callback checks the id, copies the event and queues
 * a call to the router's thread, which checks the id again because the link may have been retired
 * or replaced meanwhile. The mutex is released around the library's init and close: callbacks take
 * the same non-recursive mutex in isLive and could otherwise deadlock.
 */
#include "ConnectionEvents.h"

#include "RouteEvents.h"

#include <QMetaObject>

namespace zrm {

TLinkEventRouter::TLinkEventRouter(TRouteApi real, QObject *parent) : QObject(parent), m_real(std::move(real)) {}

TLinkEventRouter::~TLinkEventRouter()
{
    // Links still open here were not closed by their owner: close them now, so
    // that no callback can reach the router once it is gone.
    std::map<TRouteHandle, Tag *> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_tags);
        m_live.clear();
    }
    // The tags were swapped out first so that these closes run without the lock; with m_live
    // empty, an event reported during a close is refused.
    for (auto &[handle, tag] : left) {
        m_real.close(handle);
        delete tag;
    }
}

TRouteApi TLinkEventRouter::Api()
{
    TRouteApi api;
    api.init = [this](int transport, const char *config, TRouteDataCallback, TRouteStatusCallback, void *) {
        return init(transport, config);
    };
    api.send = m_real.send;
    api.close = [this](TRouteHandle handle) { close(handle); };
    return api;
}

int TLinkEventRouter::OpenLinks() const
{
    std::lock_guard lock(m_mutex);
    return int(m_tags.size());
}

TRouteHandle TLinkEventRouter::init(int transport, const char *config)
{
    auto *tag = new Tag{this, 0};
    {
        std::lock_guard lock(m_mutex);
        tag->id = m_nextId++;
        // Set before the library call, so the previous link's events are refused even when this
        // open fails: with link 3 in use, a failed open as 4 still shuts out id 3.
        m_newest = tag->id;
        m_live.insert(tag->id);
    }
    // A configuration error is reported inside this call (Event 900): the tag is
    // live already, so it is delivered once the handle is in use.
    const TRouteHandle handle = m_real.init(transport, config, &TLinkEventRouter::onData,
                                            &TLinkEventRouter::onStatus, tag);
    std::lock_guard lock(m_mutex);
    if (!handle) {
        m_live.erase(tag->id); // nothing was opened and no callback was made
        delete tag;
        return nullptr;
    }
    m_tags[handle] = tag;
    return handle;
}

void TLinkEventRouter::close(TRouteHandle handle)
{
    if (!handle)
        return;
    Tag *tag = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tags.find(handle);
        if (it != m_tags.end()) {
            tag = it->second;
            m_tags.erase(it);
            // Removed before the library closes the link, so an off-line event sent during the
            // close is already refused.
            m_live.erase(tag->id);
        }
    }
    m_real.close(handle);
    // No callback of the link comes after its close has returned.
    delete tag;
}

void TLinkEventRouter::Retire(TRouteHandle handle)
{
    std::lock_guard lock(m_mutex);
    // Only the id goes; the tag stays in m_tags because the library holds a pointer to it until
    // the close.
    auto it = m_tags.find(handle);
    if (it != m_tags.end())
        m_live.erase(it->second->id);
}

bool TLinkEventRouter::isLive(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    // A link neither retired nor closed stays in m_live after a newer one is opened, so membership
    // alone does not prove that it is in use.
    return id == m_newest && m_live.count(id) != 0;
}

void TLinkEventRouter::onData(const std::uint8_t *data, int len, void *user)
{
    auto *tag = static_cast<Tag *>(user);
    if (!tag || !data || len < int(kMcuReportSize))
        return;
    TLinkEventRouter *self = tag->router;
    const std::uint64_t id = tag->id;
    if (!self->isLive(id))
        return;
    const TMcuReport packet = TMcuReport::FromBytes(data, kMcuReportSize);
    QMetaObject::invokeMethod(
        self, [self, id, packet] { self->deliverData(id, packet); }, Qt::QueuedConnection);
}

void TLinkEventRouter::onStatus(const RouteStatusInfo *status, void *user)
{
    auto *tag = static_cast<Tag *>(user);
    if (!tag || !status)
        return;
    TLinkEventRouter *self = tag->router;
    const std::uint64_t id = tag->id;
    if (RouteEventAction(status->Event).message == TRouteMessage::rmNone || !self->isLive(id))
        return;
    const RouteStatusInfo copy = *status;
    QMetaObject::invokeMethod(
        self, [self, id, copy] { self->deliverStatus(id, copy); }, Qt::QueuedConnection);
}

void TLinkEventRouter::deliverData(std::uint64_t id, const TMcuReport &packet)
{
    // Only events refused here are counted, not those refused in a callback, which keeps m_dropped
    // on one thread.
    if (!isLive(id) || !m_link) {
        ++m_dropped;
        return;
    }
    m_link->WMRouteData(packet);
}

void TLinkEventRouter::deliverStatus(std::uint64_t id, const RouteStatusInfo &status)
{
    if (!isLive(id) || !m_link) {
        ++m_dropped;
        return;
    }
    switch (RouteEventAction(status.Event).message) {
    case TRouteMessage::rmOnline:
        m_link->WMRouteOnline();
        break;
    case TRouteMessage::rmOffline:
        m_link->WMRouteOffline();
        break;
    case TRouteMessage::rmReconnect:
        m_link->WMRouteReconnect();
        break;
    case TRouteMessage::rmError:
        m_link->WMRouteError(status.Error, status.SysError);
        break;
    case TRouteMessage::rmNone:
        break;
    }
}

} // namespace zrm
