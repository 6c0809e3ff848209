/* tarnis: the device-link library.
 *
 * Opens a link to the plotter's controller over USB HID or TCP, runs one worker
 * thread per open link that connects and reconnects on its own, and moves fixed
 * 64-byte packets between the controller and the caller. Every result reaches the
 * caller through the status callback and the -1 result of route_send.
 *
 * Threads: the data callback and the connection events (2, 100, 101, 300, 301,
 * 500, 501) arrive on the link's worker thread; the send result (Event 1) and
 * every Event 900 arrive on the thread that made the call. No callback of a link
 * is made after route_close has returned. route_init and route_close may be called
 * from any thread; route_send on one link may run beside that link's worker.
 */
#ifndef TARNIS_H
#define TARNIS_H

#include <stdint.h>

#if defined(TARNIS_BUILDING)
#define TARNIS_API __attribute__((visibility("default")))
#else
#define TARNIS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Transport codes, the first argument of route_init. */
enum { ROUTE_TRANSPORT_HID = 0, ROUTE_TRANSPORT_TCP = 2 };

/* Length of every packet in both directions. */
enum { ROUTE_PACKET_SIZE = 64 };

/* One status report: (State, Event, Error, SysError).
 * State: 0 disconnected, 1 connected, 2 waiting to retry, -1 unknown (only with
 * Errors 205 and 415). SysError: the operating-system error (errno) that goes
 * with Error, else 0. */
typedef struct RouteStatusInfo {
    int32_t State;
    int32_t Event;
    int32_t Error;
    int32_t SysError;
} RouteStatusInfo;

/* One received packet; len is always 64; data is valid only during the call. */
typedef void (*TRouteDataCallback)(const uint8_t *data, int len, void *user);
/* One status change; the record is valid only during the call. */
typedef void (*TRouteStatusCallback)(const RouteStatusInfo *status, void *user);

/* The opaque link handle. */
typedef struct RouteLink *TRouteHandle;

/* Opens a link and starts its worker. config: "VVVV:PPPP" (hexadecimal vendor and
 * product id) for HID, "a.b.c.d:port" for TCP. NULL when nothing was opened (no
 * callback made); a non-NULL handle may be a failed link whose reason was already
 * reported (Event 900) before the call returned. */
TARNIS_API TRouteHandle route_init(int transport, const char *config, TRouteDataCallback onData,
                                   TRouteStatusCallback onStatus, void *user);

/* Sends one 64-byte packet on the calling thread: 64 when it was handed to the
 * transport, else -1. */
TARNIS_API int route_send(TRouteHandle handle, const uint8_t *data, int len);

/* Stops the worker, closes the device or socket and frees the link. NULL is
 * ignored; the handle is invalid afterwards. */
TARNIS_API void route_close(TRouteHandle handle);

/* The link's last status; for NULL (0, 900, 100, -1). */
TARNIS_API RouteStatusInfo route_getLastStatusInfo(TRouteHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* TARNIS_H */
