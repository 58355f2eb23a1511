/*
 * Swaps the stop signals' handlers with sigaction, saving each old action in the slot that matches
 * its place in stop_signals, so swap_back restores exactly those. SA_RESTART lets interrupted
 * system calls carry on while a hold is active.
 */
#include "download/signal_swap.h"

#include <csignal>

#include "console/signals.h"

namespace {

constexpr int STOP_COUNT = sizeof stop_signals / sizeof stop_signals[0];
struct sigaction previous[STOP_COUNT];

}  // namespace

void stop_handlers_swap_in(stop_handler handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < STOP_COUNT; ++i)
        sigaction(stop_signals[i], &action, &previous[i]);
}

void stop_handlers_swap_back()
{
    for (int i = 0; i < STOP_COUNT; ++i)
        sigaction(stop_signals[i], &previous[i], nullptr);
}

// sigaction keeps a handler installed across deliveries.
void stop_handler_rearm(int, stop_handler) {}
