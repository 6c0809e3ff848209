/* A C caller that knows only tarnis.h: it opens a TCP link to a loopback peer of
 * its own, exchanges packets, loses the connection, gets it back, exchanges again
 * and closes, and checks every status report on the way and the thread it came on.
 * Runs with the library's shipped timings. Exit status 0 on success. */
#define _GNU_SOURCE
#include "tarnis.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Capacity of the report log. onStatus goes on counting past it without storing, so surplus
   reports still fail the final count check. */
#define MAX_REPORTS 64

/* Shared by the callbacks and the main thread. The mutex guards the counters and arrays, and each
   callback broadcasts changed after its update; caller is written once, before route_init, and
   only read afterwards. */
typedef struct {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    RouteStatusInfo reports[MAX_REPORTS];
    int onCaller[MAX_REPORTS];
    int count;
    uint8_t packets[8][64];
    int packetCount;
    pthread_t caller;
} Log;

/* Counts every packet but stores only those of 64 bytes that find a free slot. A packet of another
   length leaves its slot zeroed, so the comparison in exchange fails instead of the wait timing
   out. */
static void onData(const uint8_t *data, int len, void *user)
{
    Log *log = (Log *)user;
    pthread_mutex_lock(&log->mutex);
    if (len == 64 && log->packetCount < 8)
        memcpy(log->packets[log->packetCount], data, 64);
    log->packetCount++;
    pthread_cond_broadcast(&log->changed);
    pthread_mutex_unlock(&log->mutex);
}

/* Copies the report by value, so the log does not depend on how long the status pointer stays
   valid. The thread has to be compared here, because pthread_self names the delivering thread only
   inside the callback. */
static void onStatus(const RouteStatusInfo *status, void *user)
{
    Log *log = (Log *)user;
    pthread_mutex_lock(&log->mutex);
    if (log->count < MAX_REPORTS) {
        log->reports[log->count] = *status;
        log->onCaller[log->count] = pthread_equal(pthread_self(), log->caller);
    }
    log->count++;
    pthread_cond_broadcast(&log->changed);
    pthread_mutex_unlock(&log->mutex);
}

static int failures = 0;
/* Records a failure and carries on, so one run shows all mismatches. The condition is evaluated
   once, which lets calls with side effects such as route_send stand inside it. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            failures++;                                                                            \
        }                                                                                          \
    } while (0)

/* Waits until at least n reports (or packets) arrived; 0 after 15 s. */
static int waitCount(Log *log, const int *counter, int n)
{
    /* The deadline is absolute and computed once, so repeated wakeups do not extend it.
       CLOCK_REALTIME is the clock a condition variable with default attributes measures against. */
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 15;
    pthread_mutex_lock(&log->mutex);
    int rc = 0;
    /* Both callbacks signal the same condition, so a wakeup may concern the other counter; the
       loop tests again under the mutex. */
    while (*counter < n && rc == 0)
        rc = pthread_cond_timedwait(&log->changed, &log->mutex, &until);
    /* Decided by the counter and not by rc, so an arrival that coincides with the timeout still
       counts. */
    const int ok = *counter >= n;
    pthread_mutex_unlock(&log->mutex);
    return ok;
}

static int current(Log *log, const int *counter)
{
    pthread_mutex_lock(&log->mutex);
    const int n = *counter;
    pthread_mutex_unlock(&log->mutex);
    return n;
}

static int acceptOne(int listener)
{
    /* Bounded wait: a link that never connects gives -1 instead of hanging the program. */
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 15000) != 1)
        return -1;
    return accept(listener, NULL, NULL);
}

static int receiveAll(int fd, uint8_t *buf, size_t n)
{
    /* TCP may deliver the packet in pieces, so reading goes on until n bytes are in. The 15 s
       limit applies to each piece, not to the whole. */
    size_t got = 0;
    while (got < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 15000) != 1)
            return 0;
        const ssize_t k = recv(fd, buf + got, n - got, 0);
        if (k <= 0)
            return 0;
        got += (size_t)k;
    }
    return 1;
}

/* The controller sends a packet and the caller answers with one. */
static void exchange(Log *log, TRouteHandle link, int peer, uint8_t seed)
{
    /* Seed 0x10 gives in the bytes 0x10 to 0x4F, while out starts at 0x10 and reaches 0x00 at
       index 16. No value repeats within a packet, so a shifted or cut packet does not compare
       equal. */
    uint8_t in[64], out[64], echo[64];
    for (int i = 0; i < 64; ++i) {
        in[i] = (uint8_t)(seed + i);
        out[i] = (uint8_t)(seed ^ i);
    }
    /* Both counts are taken before the send; read later, they might already include the answer and
       the waits would ask for one too many. */
    const int packetsBefore = current(log, &log->packetCount);
    const int reportsBefore = current(log, &log->count);
    CHECK(send(peer, in, sizeof in, MSG_NOSIGNAL) == (ssize_t)sizeof in);
    CHECK(waitCount(log, &log->packetCount, packetsBefore + 1));
    /* Waiting here also fixes the log order: the (1, 1) of route_send below must come after this
       report. */
    CHECK(waitCount(log, &log->count, reportsBefore + 1)); /* the (1, 2) after the packet */
    pthread_mutex_lock(&log->mutex);
    CHECK(memcmp(log->packets[packetsBefore], in, 64) == 0);
    pthread_mutex_unlock(&log->mutex);

    /* The mutex must be free here, since route_send calls onStatus on this thread and onStatus
       locks it. */
    CHECK(route_send(link, out, 64) == 64);
    CHECK(receiveAll(peer, echo, sizeof echo));
    CHECK(memcmp(echo, out, 64) == 0);
}

int main(void)
{
    Log log;
    memset(&log, 0, sizeof log);
    pthread_mutex_init(&log.mutex, NULL);
    pthread_cond_init(&log.changed, NULL);
    /* Must be set before route_init, because onStatus compares against it from the first report
       on. */
    log.caller = pthread_self();

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    /* The zeroed port lets the kernel pick a free one, which getsockname reads back. Listening
       before route_init lets the first attempt succeed, as the leading (1, 300) requires. */
    if (listener < 0 || bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 ||
        getsockname(listener, (struct sockaddr *)&addr, &len) != 0 || listen(listener, 4) != 0) {
        perror("peer");
        return 2;
    }
    char config[32];
    snprintf(config, sizeof config, "127.0.0.1:%d", ntohs(addr.sin_port));

    TRouteHandle link = route_init(ROUTE_TRANSPORT_TCP, config, onData, onStatus, &log);
    CHECK(link != NULL);
    if (!link)
        return 1;

    int peer = acceptOne(listener);
    CHECK(peer >= 0);
    /* The connection can be accepted before its report arrives. Without this wait, exchange could
       take the (1, 300) for the report that follows its packet. */
    CHECK(waitCount(&log, &log.count, 1));
    exchange(&log, link, peer, 0x10);

    /* The controller goes away and comes back. */
    close(peer);
    /* Three reports from the first round plus (0, 301) and (2, 500, 410) for the loss. The
       listener stays open, so the link can reconnect by itself. */
    CHECK(waitCount(&log, &log.count, 5));
    peer = acceptOne(listener);
    CHECK(peer >= 0);
    CHECK(waitCount(&log, &log.count, 6));
    exchange(&log, link, peer, 0x80);

    route_close(link);
    const int atClose = current(&log, &log.count);
    /* Gives a late callback time to show up in the count. */
    usleep(200 * 1000);
    CHECK(current(&log, &log.count) == atClose); /* nothing after route_close returned */

    /* Entries 0 to 2 are the first connection and exchange, 3 and 4 the loss, 5 to 7 the return
       and second exchange, and 8 the close with the peer still connected. */
    const RouteStatusInfo expected[] = {
        {1, 300, 0, 0}, {1, 2, 0, 0},    {1, 1, 0, 0}, {0, 301, 0, 0},   {2, 500, 410, 0},
        {1, 501, 0, 0}, {1, 2, 0, 0},    {1, 1, 0, 0}, {0, 301, 407, 0},
    };
    const int n = (int)(sizeof expected / sizeof expected[0]);
    CHECK(log.count == n);
    for (int i = 0; i < n && i < log.count; ++i) {
        const RouteStatusInfo *got = &log.reports[i];
        /* The last report needs some nonzero system error, whatever its value; the others must
           match exactly. */
        const int sameSysError = i == n - 1 ? got->SysError != 0 : got->SysError == expected[i].SysError;
        if (got->State != expected[i].State || got->Event != expected[i].Event ||
            got->Error != expected[i].Error || !sameSysError) {
            fprintf(stderr, "report %d: (%d, %d, %d, %d), expected (%d, %d, %d, %d)\n", i, got->State,
                    got->Event, got->Error, got->SysError, expected[i].State, expected[i].Event,
                    expected[i].Error, expected[i].SysError);
            failures++;
        }
        /* The send results on this thread, the connection events on the worker. */
        CHECK(log.onCaller[i] == (expected[i].Event == 1));
    }
    CHECK(log.packetCount == 2);

    if (peer >= 0)
        close(peer);
    close(listener);
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    else
        printf("link reports as expected\n");
    return failures ? 1 : 0;
}
