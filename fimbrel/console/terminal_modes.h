// Raw-mode key waits: whoever switches a terminal out of line mode goes
// through here, so the modes the user had come back on SIGINT, SIGTERM,
// SIGHUP, the fatal signals and at every exit, whatever the wait was doing.
#pragma once

// Saves the modes of descriptor fd and switches off canonical input and
// echo (one byte at a time, signals still generated). False when fd is not
// a terminal; nothing changed then.
bool terminal_enter_raw(int fd);
// Puts the saved modes back; nothing when raw mode is not on.
void terminal_leave_raw();
// The same, safe inside a signal handler (the exit hooks call it).
void terminal_restore();
