/*
 * Rings the terminal bell, when a stream is set, then sleeps for the tone's length.
 */
#include "app/TerminalBeeper.h"

#include "platform/clock.h"

void TerminalBeeper::Beep(unsigned /*frequencyHz*/, unsigned durationMs)
{
    if (terminal_ != nullptr) {
        std::fputc('\a', terminal_);
        std::fflush(terminal_);
    }
    platform::clock().sleepMs(durationMs);
}
