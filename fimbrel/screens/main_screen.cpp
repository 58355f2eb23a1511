/*
 * Opens the full-screen console, or leaves the tool in line mode. screen_begin picks a backend and
 * opens it, then draws the main window through do_main_screen and puts the two banner rows on rows
 * 0 and 1. If the main window cannot be drawn, the backend is closed and the shared screen state
 * is put back. screen_line and menu_cell check screen.screen_mode on every call: they draw into
 * the screen when it is set and print plain output lines when it is not.
 */
#include "screens/main_screen.h"

#include <unistd.h>

#include <cstring>

#include "base/tool_state.h"
#include "console/backends.h"
#include "console/screen.h"
#include "report/messages.h"
#include "report/report.h"

namespace {

// A forced backend wins. Otherwise the terminal backend is used only when both stdout and stdin
// are terminals, and the line backend is used in every other case.
screen_backend& choose_backend()
{
    if (screen.forced)
        return *screen.forced;
    if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO))
        return terminal_backend();
    return line_backend();
}

}  // namespace

int screen_begin()
{
    if (tool_options.console_mode)
        return 0;
    if (screen.screen_mode)
        return 0;
    screen_backend& backend = choose_backend();
    // Without a screen buffer (output redirected) the tool stays in line mode.
    if (!backend.has_screen())
        return 0;
    if (backend.open() < 0)
        return -1;
    screen.backend = &backend;
    screen.screen_mode = 1;
    // The backend is already open and marked active here, so a failure closes it and clears
    // screen.backend and screen_mode. This leaves the state as it was before the call.
    if (do_main_screen() < 0) {
        backend.close();
        screen.backend = nullptr;
        screen.screen_mode = 0;
        return -1;
    }
    set_attr(ATTR_NORMAL);
    put_field(0, 0, tool_frame.banner, screen_width());
    put_field(1, 0, override_strings.banner_line2, screen_width());
    cursor_hide();
    screen_refresh();
    return 0;
}

int do_main_screen()
{
    screen_window* w = &screen.main_window;
    if (clear_screen(ATTR_NORMAL) < 0) {
        err_msg(MSG_OUT_OF_MEMORY, "do_main_screen");
        return -1;
    }
    window_init(w);
    w->fill_attr = ATTR_NORMAL;
    w->text_attr = ATTR_NORMAL;
    window_place(w, 3, 0, 21, 80);
    window_activate(w);
    return 0;
}

void screen_line(int row, int col, unsigned attr, const char* text)
{
    // A newline is added only when the text has none of its own. The same choice serves the
    // line-mode output and the log line.
    const char* newline = (text && !std::strchr(text, '\n')) ? "\n" : "";
    if (!screen.screen_mode) {
        if (text)
            out_printf("%s%s", text, newline);
        return;
    }
    int width = screen_width() - col;
    fill_cells(row, col, make_cell(' ', ATTR_NORMAL), width);
    cursor_set(row, col);
    char line[256] = "";
    const char* cursor = text ? text : "";
    // Only the first wrapped line is drawn, at most width = screen width minus col characters. The
    // whole text still goes to the log below.
    wrap_next(&cursor, width, line, sizeof line);
    // The current attribute is saved and restored around the field, so drawing that follows keeps
    // its own attribute.
    unsigned saved = screen.attr;
    set_attr(attr);
    put_field(row, col, line, width);
    set_attr(saved);
    cursor_hide();
    screen_refresh();
    log_printf("line%d: %s%s", row, text ? text : "", newline);
}

void menu_cell(int selected, int row, int col, const char* text, int width)
{
    if (!screen.screen_mode) {
        out_printf("%s\n", text);
        return;
    }
    unsigned saved = screen.attr;
    set_attr(selected ? ATTR_SELECTED : ATTR_NORMAL);
    put_field(row, col, text, width);
    set_attr(saved);
    screen_refresh();
}
