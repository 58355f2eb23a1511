/*
 * Keeps one saved copy of a terminal's modes: the first raw entry records them, and restore puts
 * them back once, from normal code or from a signal handler.
 */
#include "console/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "console/screen.h"

namespace {

// Read by the signal handler: the modes are complete before `active` is set.
termios saved_modes;
int saved_fd = -1;
volatile std::sig_atomic_t active = 0;

}  // namespace

bool terminal_enter_raw(int fd)
{
    termios modes{};
    if (!isatty(fd) || tcgetattr(fd, &modes) != 0)
        return false;
    screen_install_exit_hooks();
    // Nested entries keep the outermost modes, so a single leave undoes them all.
    if (!active) {
        saved_modes = modes;
        saved_fd = fd;
        active = 1;
    }
    termios raw = modes;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // VMIN 1 with VTIME 0: a read returns as soon as one byte has arrived.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void terminal_leave_raw()
{
    terminal_restore();
}

void terminal_restore()
{
    if (!active)
        return;
    tcsetattr(saved_fd, TCSANOW, &saved_modes);
    active = 0;
}
