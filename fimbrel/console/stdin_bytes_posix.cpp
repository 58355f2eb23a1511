/*
 * Polls standard input for one byte, with a terminal in raw mode only for that wait and read.
 */
#include "console/stdin_bytes.h"

#include <poll.h>
#include <unistd.h>

#include "console/terminal_modes.h"

int stdin_read_byte(int timeout_ms)
{
    const bool tty = terminal_enter_raw(STDIN_FILENO);
    int result = STDIN_NO_BYTE;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready > 0) {
        unsigned char c = 0;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        // Readiness without a byte means end of file or a read error.
        result = n == 1 ? c : STDIN_END;
    } else if (ready < 0) {
        result = STDIN_END;
    }
    if (tty)
        terminal_leave_raw();
    return result;
}
