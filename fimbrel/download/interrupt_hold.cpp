/*
 * Holds the stop signals during an update. interrupt_hold_begin swaps in note_signal, which notes
 * only the first signal number; interrupt_hold_end restores the kept handlers and returns that
 * number. The holding flag makes repeated begins or ends do nothing, and a registered reset ends
 * any hold left open.
 */
#include "download/interrupt_hold.h"

#include <csignal>

#include "base/state_reset.h"
#include "download/signal_swap.h"

namespace {

struct interrupt_hold_state {
    bool holding;
};
interrupt_hold_state hold;
volatile std::sig_atomic_t held_signal = 0;

extern "C" void note_signal(int number)
{
    stop_handler_rearm(number, note_signal);
    if (held_signal == 0)
        held_signal = number;
}

}  // namespace

void interrupt_hold_begin()
{
    if (hold.holding)
        return;
    held_signal = 0;
    stop_handlers_swap_in(note_signal);
    hold.holding = true;
}

int interrupt_hold_end()
{
    if (!hold.holding)
        return 0;
    stop_handlers_swap_back();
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
