/*
 * Keeps the process-wide screen state and draws through it. Each drawing call reaches the backend
 * only while full-screen mode is on, and the size falls back to 80 by 25 otherwise. Cells are
 * clipped to the backend's size before they reach it. screen_end and the exit and signal hooks
 * hand the console back in a fixed order, and screen_reset is registered to clear the state while
 * keeping a test backend.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/tool_state.h"
#include "console/screen.h"
#include "console/signals.h"
#include "console/terminal_modes.h"
#include "console/textutil.h"
#include "platform/win32.h"
#include "base/state_reset.h"

screen_state screen;

namespace {

constexpr int SPINNER_ROW = 2;
constexpr int SPINNER_COL = 78;

// Drawing goes to the full-screen console only; line mode draws nothing.
screen_backend* drawing()
{
    return screen.screen_mode ? screen.backend : nullptr;
}

void refresh_screen()
{
    if (screen_backend* b = drawing())
        b->refresh();
}

}  // namespace

void screen_refresh()
{
    refresh_screen();
}

void screen_use_backend(screen_backend* backend)
{
    screen.forced = backend;
}

void screen_reset()
{
    screen_backend* forced = screen.forced;
    // Zeroing ends full-screen mode and drops the backend and window pointers; only the test
    // backend is kept.
    std::memset(&screen, 0, sizeof screen);
    screen.forced = forced;
    screen.attr = ATTR_NORMAL;
}

unsigned console_codepage()
{
    return screen.codepage_override ? screen.codepage_override : GetConsoleOutputCP();
}

void screen_end()
{
    // Returns at once outside full-screen mode, so the exit hook does nothing after an earlier
    // call.
    if (!screen.screen_mode)
        return;
    clear_screen(ATTR_NORMAL);
    cursor_show();
    screen.backend->refresh();
    screen.backend->close();
    screen.backend = nullptr;
    screen.current = nullptr;
    screen.screen_mode = 0;
}

namespace {

void restore_on_signal(int signal_number)
{
    // Only put the terminal back; the default action then ends the process.
    // The screen first: closing it puts back the modes it found, which may
    // already be raw; the modes saved before it are the user's.
    if (screen.screen_mode && screen.backend)
        screen.backend->close();
    screen.screen_mode = 0;
    terminal_restore();
    // The default action is restored first, so raising the signal again ends the process instead
    // of re-entering this handler.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void screen_install_exit_hooks()
{
    // A second call would register the exit handlers again.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // atexit runs handlers in reverse order, so screen_end runs before terminal_restore, the same
    // order the signal handler uses.
    std::atexit(terminal_restore);
    std::atexit(screen_end);
    for (int sig : stop_signals)
        std::signal(sig, restore_on_signal);
    for (int sig : fault_signals)
        std::signal(sig, restore_on_signal);
}

int screen_width()
{
    screen_backend* b = drawing();
    int w = b ? b->width() : 0;
    return w > 0 ? w : 80;
}

int screen_height()
{
    screen_backend* b = drawing();
    int h = b ? b->height() : 0;
    return h > 0 ? h : 25;
}

void cursor_get(int* row, int* col)
{
    *row = 0;
    *col = 0;
    if (screen_backend* b = drawing())
        b->cursor_get(row, col);
}

void cursor_set(int row, int col)
{
    if (screen_backend* b = drawing())
        b->cursor_set(row, col);
}

void cursor_show()
{
    if (screen_backend* b = drawing())
        b->cursor_show(true);
}

void cursor_hide()
{
    if (screen_backend* b = drawing())
        b->cursor_show(false);
}

void set_attr(unsigned attr)
{
    screen.attr = attr & 0xFF;
}

void put_cell(int row, int col, std::uint16_t cell)
{
    screen_backend* b = drawing();
    if (b && row >= 0 && col >= 0 && row < b->height() && col < b->width())
        b->put_cell(row, col, cell);
}

void fill_cells(int row, int col, std::uint16_t cell, int count)
{
    for (int i = 0; i < count; ++i)
        put_cell(row, col + i, cell);
}

int put_text(int row, int col, const char* text, int n)
{
    int i = 0;
    // Stops at n cells, at the end of the text or at a newline; the returned count lets put_field
    // pad the rest with spaces.
    for (; i < n && text[i] && text[i] != '\n'; ++i)
        put_cell(row, col + i, make_cell(static_cast<unsigned char>(text[i]), screen.attr));
    return i;
}

void put_field(int row, int col, const char* text, int n)
{
    int written = put_text(row, col, text ? text : "", n);
    fill_cells(row, col + written, make_cell(' ', screen.attr), n - written);
}

int scroll_region(int top, int left, int height, int width, int n, unsigned attr)
{
    screen_backend* b = drawing();
    if (b == nullptr || height <= 0 || width <= 0)
        return -1;
    // A shift of 0, or of at least the region's height, clears the whole region: n becomes plus or
    // minus the height, so no source row lies inside.
    if (n == 0 || n >= height || -n >= height)
        n = (n < 0) ? -height : height;
    const std::uint16_t blank = make_cell(' ', attr);
    // Copy rows in the order that never overwrites a row still to be read.
    for (int i = 0; i < height; ++i) {
        // Example: n 1 over rows 0..2 writes row 0 from row 1, row 1 from row 2, and row 2 blank;
        // a negative n walks up from the bottom.
        int row = n > 0 ? top + i : top + height - 1 - i;
        int source = row + n;
        bool inside = source >= top && source < top + height;
        for (int c = left; c < left + width; ++c)
            put_cell(row, c, inside ? b->get_cell(source, c) : blank);
    }
    return 0;
}

int clear_screen(unsigned attr)
{
    if (scroll_region(0, 0, screen_height(), screen_width(), 0, attr) < 0)
        return -1;
    cursor_set(0, 0);
    return 0;
}

void spinner_step()
{
    static const char spinner_chars[] = "-\\|/";
    // Each call draws the next of four characters at row 2, column 78, then hides the cursor.
    put_cell(SPINNER_ROW, SPINNER_COL,
             make_cell(static_cast<unsigned char>(spinner_chars[screen.spinner]), ATTR_WARNING));
    screen.spinner = (screen.spinner + 1) % 4;
    cursor_hide();
    refresh_screen();
}

namespace {
const state_reset_registration screen_reset_registration(state_layer::output, screen_reset);
}
