// The handler a signal has now, read without changing it: what a test checks
// after code that swapped handlers in and out.
#pragma once

#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace fake {

using SignalHandler = void (*)(int);

inline SignalHandler signalHandler(int number)
{
#ifdef _WIN32
    // The Windows C library can only be asked by setting one; the old one goes back.
    const SignalHandler now = std::signal(number, SIG_DFL);
    std::signal(number, now);
    return now;
#else
    struct sigaction now {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
#endif
}

}  // namespace fake
