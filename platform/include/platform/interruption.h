// The one switch between a program's stop signals and the hosts' blocking
// waits. A front end that takes SIGINT, SIGTERM or SIGHUP itself (quellan-cli's
// watcher) calls requestInterrupt(); from then on an iSCSI login gives up at
// once, an iSCSI command gets a moment to finish and is then abandoned (its
// session dropped), and a device-set read stops waiting for a writer.
//
// While any InterruptHold lives (a firmware download) the hosts do not see the
// request: the transfer runs to its end, and the request reaches them when the
// last hold ends. The request is never withdrawn: the program is ending.
#pragma once

namespace platform {

// Async-signal-safe; may be called from any thread.
void requestInterrupt();

// True when an interrupt was requested and no hold is in force.
bool interruptRequested();

// Holds back the request from the hosts for the object's lifetime; holds nest.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// Forgets a request and every hold (tests).
void resetInterruptForTesting();

}  // namespace platform
