#pragma once
// TConnectionManager: a small wrapper of one device link with connect,
// disconnect, send and status events.
//
// The library's callbacks arrive on the link's worker thread (and on the
// calling thread for the results of a send); the manager copies what they carry
// and queues it to the thread it lives on, so its events reach its owner there,
// one after the other. Events of a link the manager has since closed or
// replaced are dropped. The main window creates one manager and listens to its
// status, but opens and uses the controller link itself.
#include "MachineLink.h"
#include "tarnis.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace zrm {

enum class TConnectionType { ctNone, ctHID, ctTcpClient };
enum class TConnectionStatus { csDisconnected, csConnected };

// The status panel texts for the manager's status.
namespace LinkText {
constexpr TLinkText Disconnected{"TCP_Disconnected", "Disconnected"};
} // namespace LinkText
const TLinkText &ConnectionStatusText(TConnectionStatus status);

class TConnectionManager : public QObject {
    Q_OBJECT
public:
    using TDataReceivedEvent = std::function<void(const std::uint8_t *data, std::int32_t size)>;
    using TStatusChangedEvent = std::function<void(TConnectionStatus status)>;

    // No link, ctNone, csDisconnected.
    explicit TConnectionManager(TRouteApi api = {}, QObject *parent = nullptr);
    // Disconnects (which reports csDisconnected once more).
    ~TConnectionManager() override;

    TConnectionManager(const TConnectionManager &) = delete;
    TConnectionManager &operator=(const TConnectionManager &) = delete;

    TConnectionStatus Status() const { return FStatus; }
    TConnectionType ConnectionType() const { return FConnectionType; }
    QByteArray Config() const { return FConfig; }

    // Both run on the manager's thread.
    TDataReceivedEvent OnDataReceived;
    TStatusChangedEvent OnStatusChanged;

    // "VVVV:PPPP".
    void ConnectHID(const QString &vid, const QString &pid);
    // "host:port".
    void ConnectTcpClient(const QString &host, std::int32_t port);
    // Closes the link when there is one; ctNone; reports csDisconnected, also
    // when the status already was csDisconnected.
    void Disconnect();
    // Sends only with a link whose status is csConnected; the result is not looked at.
    void SendData(const QByteArray &data);
    bool IsConnected() const { return FStatus == TConnectionStatus::csConnected; }

private:
    struct Tag {
        TConnectionManager *manager;
        std::uint64_t generation;
    };

    void SetStatus(TConnectionStatus status);
    void HandleRouteStatus(int event);
    void Reconnect();
    void closeHandle();

    static void ManagerRouteData(const std::uint8_t *data, int len, void *user);
    static void ManagerRouteStatus(const RouteStatusInfo *status, void *user);

    TRouteHandle FHandle = nullptr;
    TConnectionType FConnectionType = TConnectionType::ctNone;
    QByteArray FConfig;
    TConnectionStatus FStatus = TConnectionStatus::csDisconnected;

    TRouteApi m_api;
    Tag *m_tag = nullptr;          // the open link's tag, freed after its close
    std::uint64_t m_generation = 0; // the open link's; main thread only
};

} // namespace zrm
