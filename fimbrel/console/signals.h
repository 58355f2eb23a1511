// The signals that end the process, as this system has them: POSIX adds the
// hang-up, quit and bus-error signals; the Windows C library adds Ctrl-Break.
#pragma once

#include <csignal>

// Requests to stop, from the terminal or from another process.
inline constexpr int stop_signals[] = {
    SIGINT,   SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGQUIT
    SIGQUIT,
#endif
#ifdef SIGBREAK
    SIGBREAK,
#endif
};

// Faults that end the process wherever it stands.
inline constexpr int fault_signals[] = {
    SIGSEGV,
#ifdef SIGBUS
    SIGBUS,
#endif
    SIGABRT, SIGFPE, SIGILL,
};
