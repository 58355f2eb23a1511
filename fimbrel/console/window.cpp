/*
 * Draws bordered text windows on the cell screen and writes text into the inner area of
 * screen.current. window_init, window_place, then window_activate set a window up and make it
 * current for window_clear, the cursor calls and window_write. Writing wraps at the inner width
 * and scrolls once the last inner line is full.
 */
#include <cstring>

#include "console/screen.h"

namespace {

struct box_chars {
    unsigned char top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};

// Line-drawing characters exist in the OEM code pages and in a UTF-8
// console; anything else gets plain ASCII.
box_chars border_chars()
{
    unsigned cp = console_codepage();
    if (cp == 437 || cp == 850 || cp == 65001)
        return {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    return {'+', '-', '+', '|', '+', '+'};
}

void clear_inner(screen_window* w)
{
    scroll_region(w->inner_top, w->inner_left, w->inner_height, w->inner_width, 0, w->fill_attr);
    // Writing starts again at the inner top-left, and any pending wrap is dropped.
    w->line = 0;
    w->column = 0;
    w->wrapped = 0;
}

void line_break(screen_window* w)
{
    w->column = 0;
    // Above the last inner line the position just moves down; on it, the area scrolls up one and
    // line stays.
    if (w->line + 1 < w->inner_height) {
        ++w->line;
        return;
    }
    scroll_region(w->inner_top, w->inner_left, w->inner_height, w->inner_width, 1, w->text_attr);
}

void window_put_char(screen_window* w, unsigned char ch)
{
    put_cell(w->inner_top + w->line, w->inner_left + w->column, make_cell(ch, w->text_attr));
    w->wrapped = 0;
    if (++w->column >= w->inner_width) {
        line_break(w);
        // Set after the break so that a newline right after a full line does not break a second
        // time.
        w->wrapped = 1;
    }
}

}  // namespace

void window_init(screen_window* w)
{
    std::memset(w, 0, sizeof *w);
    w->border = 1;
    w->border_attr = ATTR_BORDER;
    w->fill_attr = ATTR_BORDER;
    w->text_attr = ATTR_BORDER;
}

int window_place(screen_window* w, int top, int left, int height, int width)
{
    w->top = top;
    w->left = left;
    w->height = height;
    w->width = width;
    // The inner area is one row in from top and bottom and two columns in from each side: (5, 10,
    // 12, 40) gives inner 6, 12, 10, 36.
    w->inner_top = top + 1;
    w->inner_left = left + 2;
    w->inner_height = height - 2;
    w->inner_width = width - 4;
    return 0;
}

void window_activate(screen_window* w)
{
    screen.current = w;
    set_attr(w->fill_attr);
    clear_inner(w);
    window_border(w);
}

void window_border(screen_window* w)
{
    box_chars box = border_chars();
    if (!w->border)
        box = {' ', ' ', ' ', ' ', ' ', ' '};
    const unsigned a = w->border_attr;
    const int bottom = w->top + w->height - 1;
    const int right = w->left + w->width - 1;
    put_cell(w->top, w->left, make_cell(box.top_left, a));
    fill_cells(w->top, w->left + 1, make_cell(box.horizontal, a), w->width - 2);
    put_cell(w->top, right, make_cell(box.top_right, a));
    for (int row = w->top + 1; row < bottom; ++row) {
        put_cell(row, w->left, make_cell(box.vertical, a));
        // Interior rows are blanked in the current screen attribute, not border_attr.
        fill_cells(row, w->left + 1, make_cell(' ', screen.attr), w->width - 2);
        put_cell(row, right, make_cell(box.vertical, a));
    }
    put_cell(bottom, w->left, make_cell(box.bottom_left, a));
    fill_cells(bottom, w->left + 1, make_cell(box.horizontal, a), w->width - 2);
    put_cell(bottom, right, make_cell(box.bottom_right, a));
    cursor_hide();
    if (screen.screen_mode && screen.backend)
        screen.backend->refresh();
}

void window_clear()
{
    if (screen.current)
        clear_inner(screen.current);
}

void window_cursor_get(int* line, int* column)
{
    *line = screen.current ? screen.current->line : 0;
    *column = screen.current ? screen.current->column : 0;
}

void window_cursor_set(int line, int column)
{
    if (screen_window* w = screen.current) {
        w->line = line;
        w->column = column;
        // A set position cancels a pending wrap, so the next newline breaks normally.
        w->wrapped = 0;
    }
}

void window_write(const char* text)
{
    screen_window* w = screen.current;
    // Nothing is written without a current window or with an inner area of zero or negative size.
    if (w == nullptr || w->inner_width <= 0 || w->inner_height <= 0)
        return;
    for (const char* p = text; *p; ++p) {
        if (*p != '\n') {
            window_put_char(w, static_cast<unsigned char>(*p));
        } else if (w->wrapped) {
            w->wrapped = 0;   // the automatic wrap already broke this line
        } else {
            line_break(w);
        }
    }
    // The visible cursor ends at the next write position.
    cursor_set(w->inner_top + w->line, w->inner_left + w->column);
    if (screen.screen_mode && screen.backend)
        screen.backend->refresh();
}
