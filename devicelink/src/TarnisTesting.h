// The library's internal C++ interface, reachable through the static target
// `tarnis_testable` (tests, the controller simulator). The shared `libtarnis.so`
// exports only the four C functions of tarnis.h.
#pragma once

#include "HidBackend.h"

#include <memory>

namespace tarnis {

// The library's timings. The defaults are the shipped values; tests shorten them.
// A link takes a copy when it is opened, so a change reaches only later links.
struct Timing
{
    int retryPauseMs = 2000;     // pause after every failed attempt or lost connection
    int pauseStepMs = 50;        // the pause ends early within this step after a stop
    int connectTimeoutMs = 3000; // TCP connect deadline
    int connectSliceMs = 50;     // TCP connect readiness is polled in these slices
    int closeWaitMs = 5000;      // route_close waits this long for the worker
    int sendTimeoutMs = 1000;    // a TCP send that cannot go out in this time fails
    int hidReadSliceMs = 50;     // HID reads wait at most this long, then check for a stop
};

Timing timing();
void setTiming(const Timing &t);
void resetTiming();

// The HID backend used by links opened from now on (links keep the one they were
// opened with). Null restores the shipped hidapi backend.
void setHidBackend(std::shared_ptr<HidBackend> backend);
std::shared_ptr<HidBackend> hidBackend();

// Worker threads that have not yet ended, over all links (a worker that outlived
// the close wait ends on its own later).
int liveWorkers();

} // namespace tarnis
