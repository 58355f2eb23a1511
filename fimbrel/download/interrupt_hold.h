// Holding back interrupts while firmware goes to a device: from the first
// WRITE BUFFER of an update until its last step (the new identity read, after
// every download of it), the stop signals (console/signals.h: SIGINT, SIGTERM
// and SIGHUP, SIGQUIT or SIGBREAK where the system has them) are only noted,
// so that no drive is left half-written or between two downloads. The
// terminal's own signal handling is restored untouched when the hold ends.
#pragma once

// Starts holding (nothing when already holding).
void interrupt_hold_begin();
// Ends the hold and restores the previous handlers; the signal that arrived
// meanwhile (the first one), or 0.
int interrupt_hold_end();
bool interrupt_holding();
