// The console's input modes: one key at a time without echo while a key is
// awaited, Ctrl-C still the interrupt; the modes the user had come back as on
// a terminal (terminal_modes.h).
#include "console/terminal_modes.h"

#include <io.h>

#include <csignal>

#include "console/console_keys_windows.h"
#include "console/screen.h"

namespace {

// Read by the signal handler: the mode is complete before `active` is set.
DWORD saved_mode;
HANDLE saved_handle;
volatile std::sig_atomic_t active = 0;

HANDLE console_of(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

bool terminal_enter_raw(int fd)
{
    HANDLE handle = console_of(fd);
    DWORD mode = 0;
    if (handle == nullptr || !GetConsoleMode(handle, &mode))
        return false;
    screen_install_exit_hooks();
    if (!active) {
        saved_mode = mode;
        saved_handle = handle;
        active = 1;
    }
    const DWORD raw = (mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
    return SetConsoleMode(handle, raw) != 0;
}

void terminal_leave_raw() { terminal_restore(); }

void terminal_restore()
{
    if (!active)
        return;
    SetConsoleMode(saved_handle, saved_mode);
    active = 0;
}
