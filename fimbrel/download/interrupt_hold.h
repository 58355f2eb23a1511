// Holding back interrupts while firmware goes to a device: from the first
// WRITE BUFFER of a download until the download has ended, SIGINT, SIGTERM
// and SIGHUP are only noted, so that no drive is left half-written. The
// terminal's own signal handling is restored untouched when the hold ends.
#pragma once

// Starts holding (nothing when already holding).
void interrupt_hold_begin();
// Ends the hold and restores the previous handlers; the signal that arrived
// meanwhile (the first one), or 0.
int interrupt_hold_end();
bool interrupt_holding();
