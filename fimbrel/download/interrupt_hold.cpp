#include "download/interrupt_hold.h"

#include <csignal>

#include "base/state_reset.h"

namespace {

constexpr int held_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int HELD_COUNT = sizeof held_signals / sizeof held_signals[0];

struct interrupt_hold_state {
    bool holding;
    struct sigaction previous[HELD_COUNT];
};
interrupt_hold_state hold;
volatile std::sig_atomic_t held_signal = 0;

extern "C" void note_signal(int number)
{
    if (held_signal == 0)
        held_signal = number;
}

}  // namespace

void interrupt_hold_begin()
{
    if (hold.holding)
        return;
    held_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < HELD_COUNT; ++i)
        sigaction(held_signals[i], &action, &hold.previous[i]);
    hold.holding = true;
}

int interrupt_hold_end()
{
    if (!hold.holding)
        return 0;
    for (int i = 0; i < HELD_COUNT; ++i)
        sigaction(held_signals[i], &hold.previous[i], nullptr);
    hold.holding = false;
    int number = held_signal;
    held_signal = 0;
    return number;
}

bool interrupt_holding() { return hold.holding; }

namespace {
// A test case that ends inside an update leaves no hold to the next one.
void interrupt_hold_reset() { static_cast<void>(interrupt_hold_end()); }
const state_reset_registration interrupt_hold_reset_registration(state_layer::download, interrupt_hold_reset);
}  // namespace
