// One byte of standard input within a time limit, read without echo where
// standard input is a terminal or console (its modes put back after each
// read): stdin_bytes_posix.cpp, stdin_bytes_windows.cpp.
#pragma once

inline constexpr int STDIN_NO_BYTE = -1;  // none arrived within the time
inline constexpr int STDIN_END = -2;      // the input has ended

// The byte, STDIN_NO_BYTE or STDIN_END; timeout_ms -1 waits without limit.
int stdin_read_byte(int timeout_ms);
