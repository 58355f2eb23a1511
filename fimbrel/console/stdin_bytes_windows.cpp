// Standard input on Windows: the console's key events, a pipe that is looked
// into before it is read (a read would wait), or a file read as it comes.
#include "console/stdin_bytes.h"

#include <io.h>

#include "console/console_keys_windows.h"
#include "console/terminal_modes.h"

namespace {

constexpr DWORD PIPE_LOOK_MS = 10;

int from_console(HANDLE input, int timeout_ms)
{
    const bool raw = terminal_enter_raw(0);
    const int b = console_read_byte(input, timeout_ms);
    if (raw)
        terminal_leave_raw();
    return b == CONSOLE_END ? STDIN_END : (b == CONSOLE_NO_BYTE ? STDIN_NO_BYTE : b);
}

// True when a byte is waiting (or the writer has gone, which the read then
// tells); false when none came within the time.
bool pipe_ready(HANDLE input, int timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        if (timeout_ms >= 0 && GetTickCount64() - start >= ULONGLONG(timeout_ms))
            return false;
        Sleep(PIPE_LOOK_MS);
    }
}

int from_file(HANDLE input)
{
    unsigned char c = 0;
    DWORD n = 0;
    return ReadFile(input, &c, 1, &n, nullptr) && n == 1 ? c : STDIN_END;
}

}  // namespace

int stdin_read_byte(int timeout_ms)
{
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    if (input == INVALID_HANDLE_VALUE || input == nullptr)
        return STDIN_END;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode))
        return from_console(input, timeout_ms);
    if (GetFileType(input) == FILE_TYPE_PIPE && !pipe_ready(input, timeout_ms))
        return STDIN_NO_BYTE;
    return from_file(input);
}
