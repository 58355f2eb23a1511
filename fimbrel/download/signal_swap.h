// The handlers of the stop signals (console/signals.h) swapped for a while,
// as this system keeps handlers: signal_swap_posix.cpp, signal_swap_windows.cpp.
#pragma once

using stop_handler = void (*)(int);

// Installs handler for every stop signal, keeping the handlers it replaces.
void stop_handlers_swap_in(stop_handler handler);
// Puts the kept handlers back.
void stop_handlers_swap_back();
// First thing in the handler: where the system puts the default action back
// before each delivery, the handler installs itself again.
void stop_handler_rearm(int number, stop_handler handler);
