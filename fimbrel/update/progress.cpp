#include "update/progress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "console/screen.h"
#include "platform/clock.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// More than often enough to be seen moving every second, and not so often
// that a fast device spends its time on the terminal.
constexpr std::uint64_t REDRAW_MS = 200;

constexpr int ROW_CELLS = 256;

struct progress_state {
    bool active;
    bool shown;
    std::uint64_t last_ms;
    // The full-screen row the progress borrows, given back at the end.
    int saved_width;
    std::uint16_t saved_row[ROW_CELLS];
};
progress_state progress;

void save_row()
{
    if (!screen.screen_mode || screen.backend == nullptr)
        return;
    progress.saved_width = std::min(screen_width(), ROW_CELLS);
    for (int col = 0; col < progress.saved_width; ++col)
        progress.saved_row[col] = screen.backend->get_cell(STATUS_ROW, col);
}

void restore_row()
{
    if (!screen.screen_mode || screen.backend == nullptr)
        return;
    for (int col = 0; col < progress.saved_width; ++col)
        put_cell(STATUS_ROW, col, progress.saved_row[col]);
    screen.backend->refresh();
}

// The catalog text of `number` with its inserts, on the status line.
void show(bool force, unsigned long number, ...)
{
    std::uint64_t now = platform::clock().nowMs();
    if (!force && progress.shown && now - progress.last_ms < REDRAW_MS)
        return;
    char format[MSG_TEXT_SIZE];
    std::snprintf(format, sizeof format, "%s", msg_get(number));
    char text[80];
    va_list args;
    va_start(args, number);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (screen.screen_mode) {
        // The full-screen interface shows it on the device row, the status row.
        status_row_put(text);
    } else {
        std::printf("\r%s\033[K", text);
        std::fflush(stdout);
    }
    progress.shown = true;
    progress.last_ms = now;
}

}  // namespace

void progress_begin()
{
    progress = progress_state{};
    progress.active = ::isatty(STDOUT_FILENO) == 1 || screen.screen_mode != 0;
    if (progress.active)
        save_row();
}

void progress_bytes(long sent, long total)
{
    if (progress.active)
        show(sent >= total, MSG_SENDING_FIRMWARE, sent, total);
}

void progress_seconds(int waited, int total)
{
    // The wait goes in steps of two seconds, which may pass an odd total.
    if (progress.active)
        show(true, MSG_ACTIVATING_FIRMWARE, std::min(waited, total), total);
}

void progress_end()
{
    if (progress.active && progress.shown) {
        if (screen.screen_mode) {
            restore_row();
        } else {
            std::printf("\r\033[K");
            std::fflush(stdout);
        }
    }
    progress = progress_state{};
}
