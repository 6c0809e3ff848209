#pragma once
// TLinkEventRouter: hands the device link's events to the machine link, each
// only while the link that sent it is still the one in use.
//
// Every link the machine link opens goes through the router's route functions
// (Api()), which give the library callbacks of their own with a tag for that
// link. A callback on the link's worker thread copies what it got and queues
// one call to the main thread; there the event reaches the machine link's
// window-message handlers (WMRouteData, WMRouteOnline, ...) only when its link
// is still the one in use. A link counts as gone from the moment it is taken out
// of use (Retire) or its close begins, and once a newer link is being opened:
// its own last events (the off-line event a closing TCP link reports, a packet
// that was still on its way) and everything it queued before are dropped, so an
// old link can neither take the controller off line, nor pass for the new link
// coming on line, nor fill a report buffer once another link has taken its place.
//
// The router must outlive the machine link that uses its functions. Init and
// close may be called from any thread (the machine link reopens on a worker).
#include "MachineLink.h"
#include "tarnis.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace zrm {

class TLinkEventRouter : public QObject {
    Q_OBJECT
public:
    // real: the library's functions (tarnis by default; tests pass a scripted link).
    explicit TLinkEventRouter(TRouteApi real = {}, QObject *parent = nullptr);
    ~TLinkEventRouter() override;

    TLinkEventRouter(const TLinkEventRouter &) = delete;
    TLinkEventRouter &operator=(const TLinkEventRouter &) = delete;

    // The route functions to give the machine link. The callbacks and user
    // pointer passed to their init are not used: events go to the link set here.
    TRouteApi Api();
    void SetLink(TMachineLink *link) { m_link = link; }

    // The link is no longer in use (a reopen is about to close it): from now on
    // its events are dropped, also those already on their way.
    void Retire(TRouteHandle handle);

    // Links opened through the router and not closed yet.
    int OpenLinks() const;
    // Events dropped because their link was gone (for diagnostics and tests).
    int DroppedEvents() const { return m_dropped; }

private:
    struct Tag {
        TLinkEventRouter *router;
        std::uint64_t id;
    };

    TRouteHandle init(int transport, const char *config);
    void close(TRouteHandle handle);
    bool isLive(std::uint64_t id) const;

    static void onData(const std::uint8_t *data, int len, void *user);
    static void onStatus(const RouteStatusInfo *status, void *user);
    void deliverData(std::uint64_t id, const TMcuReport &packet);
    void deliverStatus(std::uint64_t id, const RouteStatusInfo &status);

    TRouteApi m_real;
    QPointer<TMachineLink> m_link;

    mutable std::mutex m_mutex; // guards everything below
    std::map<TRouteHandle, Tag *> m_tags;
    std::set<std::uint64_t> m_live;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_newest = 0; // the link opened last; only it can be in use
    int m_dropped = 0; // main thread only
};

} // namespace zrm
