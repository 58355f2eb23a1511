#include "download/signal_swap.h"

#include <csignal>

#include "console/signals.h"

namespace {

constexpr int STOP_COUNT = sizeof stop_signals / sizeof stop_signals[0];
stop_handler previous[STOP_COUNT];

}  // namespace

void stop_handlers_swap_in(stop_handler handler)
{
    for (int i = 0; i < STOP_COUNT; ++i)
        previous[i] = std::signal(stop_signals[i], handler);
}

void stop_handlers_swap_back()
{
    for (int i = 0; i < STOP_COUNT; ++i) {
        if (previous[i] != SIG_ERR)
            std::signal(stop_signals[i], previous[i]);
    }
}

// The Windows C library puts the default action back before it calls a
// handler; a second Ctrl-C would otherwise end the process mid-download.
void stop_handler_rearm(int number, stop_handler handler) { std::signal(number, handler); }
