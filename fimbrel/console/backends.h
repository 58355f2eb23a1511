// The console backends behind the screen layer (internal to the console).
#pragma once

#include "console/screen.h"

// Plain line mode: no screen buffer; keys from standard input.
screen_backend& line_backend();
// The real terminal: curses on POSIX, the Windows console API on Windows.
screen_backend& terminal_backend();
// Keys come from here: the full-screen console, else a test screen, else
// standard input.
screen_backend& keyboard_backend();
