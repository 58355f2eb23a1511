#include "cli/Interruption.h"

#include <csignal>

#include "platform/interruption.h"

void InterruptionWatch::Take(int signal)
{
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
    stop_.store(true);
    // Also ends a host's blocking wait (a login, a command, a device-set read),
    // unless a firmware download holds it back.
    platform::requestInterrupt();
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
#ifdef SIGQUIT
    case SIGQUIT: return "SIGQUIT";
#endif
    default: return "a signal";
    }
}
