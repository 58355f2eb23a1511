// Keys of the Windows console input as the bytes the console's own key
// reader gives: a plain key as its character, any other key as 0 (or 0xE0
// for the grey keys) followed by its scan code. Both console backends read
// their keys through here.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

inline constexpr int CONSOLE_NO_BYTE = -1;  // nothing within the time
inline constexpr int CONSOLE_END = -2;      // the input is gone

// The next byte from the console input handle within timeout_ms (-1: no
// limit); the second byte of an extended key is kept for the next call.
int console_read_byte(HANDLE input, int timeout_ms);
