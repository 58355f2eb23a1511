/*
 * Shows an entry_list as a selectable menu: list_screen prints the prompt, header and footer
 * messages, reserves rows in the main window, then runs list_select, which draws entries through a
 * list_view, moves the highlight on keys and scrolls the view. A key callback can stand in for
 * key_get; countdown_key is one, counting down on a status row and confirming the highlighted
 * entry when time runs out. The result is the first entry marked LE_CHOSEN or LE_CONFIRMED, and
 * the visible rows go to the log. In line mode only the text is printed and nothing is chosen.
 */
#include "screens/list_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "platform/clock.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "screens/main_screen.h"

namespace {

constexpr int TEXT_COLUMNS = 76;
constexpr int LIST_LIMIT_LINES = 20;   // header + rows + footer must stay below
constexpr int MIN_ROWS = 4;
constexpr int PROMPT_ROW = 2;
constexpr int COUNTDOWN_ROW = 1;
constexpr int CTRL_U = 21;
constexpr int CTRL_D = 4;
constexpr std::size_t CELL_SIZE = 256;

// Blanks a fixed screen row; line mode has none.
void blank_row(int row)
{
    if (screen.screen_mode)
        screen_line(row, 0, ATTR_NORMAL, "");
}

char shown_separator(const list_entry* e)
{
    // Directories other than drives get a trailing path separator, which shown_length counts as
    // one more column.
    return ((e->flags & LE_DIRECTORY) && !(e->flags & LE_DRIVE)) ? PATH_SEPARATOR : '\0';
}

int shown_length(const list_entry* e)
{
    return int(std::strlen(e->text)) + (shown_separator(e) ? 1 : 0);
}

int longest_entry(const entry_list* list)
{
    int longest = 0;
    for (const list_entry* e = list->head.next; e != &list->head; e = e->next)
        longest = std::max(longest, shown_length(e));
    return longest;
}

// The view over a list area during one selection loop.
struct list_view {
    list_area* area;
    entry_list* list;
    int count;
    int top_row = -1;   // list row shown at the area's top; -1 before the first draw
    int preferred_top = 0;   // where the first draw puts the view, when the highlight allows

    // Rows round up: 7 entries in 3 columns take 3 rows.
    int total_rows() const { return (count + area->columns - 1) / area->columns; }

    void draw_entry(int index, bool selected) const
    {
        // Entries fill row by row: with 3 columns, index 7 is row 2, column 1, drawn at area row 2
        // - top_row; indexes outside the view draw nothing.
        int row = index / area->columns - top_row;
        if (index < 0 || index >= count || row < 0 || row >= area->rows)
            return;
        int column = index % area->columns;
        char text[CELL_SIZE];
        entry_cell_text(entry_at(list, index), area->cell_width, text, sizeof text);
        menu_cell(selected, area->top + row, area->left + area->margin + column * (area->cell_width + area->gap),
                  text, area->cell_width);
    }

    void draw_row(int row) const
    {
        // The whole row is blanked first, so cells past the last entry of a short final row stay
        // empty.
        fill_cells(area->top + row, area->left, make_cell(' ', ATTR_NORMAL), area->width);
        for (int c = 0; c < area->columns; ++c)
            draw_entry((top_row + row) * area->columns + c, false);
    }

    void draw_all() const
    {
        for (int r = 0; r < area->rows; ++r)
            draw_row(r);
    }

    // Moves the view so the highlighted row keeps `keep` rows to either
    // edge; one row is a scroll, anything more a full redraw.
    void follow(int highlight, int keep, bool redraw)
    {
        int row = highlight / area->columns;
        int top = top_row < 0 ? preferred_top : top_row;
        // Example: 10 rows, keep 2, top 0: highlight row 8 is past 0+10-1-2 = 7, so top becomes 1,
        // a one-row scroll; the clamp keeps the view within the rows that exist.
        if (row < top + keep)
            top = row - keep;
        if (row > top + area->rows - 1 - keep)
            top = row - (area->rows - 1 - keep);
        top = std::clamp(top, 0, std::max(0, total_rows() - area->rows));
        const int moved = top - top_row;
        const bool was_drawn = top_row >= 0;
        top_row = top;
        // Before the first draw top_row is -1, so moved means nothing and everything is drawn.
        if (!was_drawn || redraw || std::abs(moved) > 1) {
            draw_all();
        } else if (moved != 0) {
            // Scrolls the area by moved rows and redraws only the row that came into view.
            scroll_region(area->top, area->left, area->rows, area->width, moved, ATTR_NORMAL);
            draw_row(moved > 0 ? area->rows - 1 : 0);
        }
    }
};

void compute_columns(list_area* area, unsigned flags, const entry_list* list)
{
    // Without LS_COLUMNS the caller's cell width and column count stand, with at least one column.
    if (!(flags & LS_COLUMNS)) {
        area->columns = std::max(area->columns, 1);
        return;
    }
    area->cell_width = std::min(std::max(longest_entry(list), 1), area->width);
    area->gap = area->width > 9 ? 3 : 1;
    // Example: width 40, longest entry 10: gap 3, columns (40+3)/13 = 3, margin (43-39+1)/2 = 2,
    // centring the three cells.
    area->columns = (area->width + area->gap) / (area->cell_width + area->gap);
    if (area->columns <= 1) {
        area->columns = 1;
        area->gap = 0;
    }
    area->margin = (area->width + area->gap - (area->cell_width + area->gap) * area->columns + 1) / 2;
}

int scroll_keep(int rows)
{
    // Rows kept between the highlight and an edge: none up to 2 rows, one up to 5, two otherwise.
    return rows <= 2 ? 0 : rows <= 5 ? 1 : 2;
}

// The highlight after a key; *redraw is set for moves that redraw everything.
int move_highlight(int key, int index, int count, int columns, int page, bool* redraw)
{
    // Letters h, j, k, l and Ctrl-U, Ctrl-D mirror the arrow and page keys; results may fall
    // outside the list and are fixed by clamp_highlight.
    switch (key) {
    case KC_HOME: return 0;
    case KC_END: return count - 1;
    case KC_LEFT: case 'h': return index - 1;
    case KC_RIGHT: case 'l': return index + 1;
    case KC_UP: case 'k': return index - columns;
    case KC_DOWN: case 'j': return index + columns;
    case KC_PGUP: case CTRL_U: *redraw = true; return index - page;
    case KC_PGDN: case CTRL_D: *redraw = true; return index + page;
    default: return index;
    }
}

// list_select calls this only with a non-empty list. With wrap, stepping off either end jumps to
// the other end and forces a full redraw; otherwise the index stops at the nearer end.
int clamp_highlight(int index, int count, bool wrap, bool* redraw)
{
    if (index >= 0 && index < count)
        return index;
    if (wrap) {
        *redraw = true;
        return index < 0 ? count - 1 : 0;
    }
    return std::clamp(index, 0, count - 1);
}

}  // namespace

void entry_cell_text(const list_entry* entry, int width, char* out, std::size_t size)
{
    const char separator = shown_separator(entry);
    const int length = int(std::strlen(entry->text));
    // Width is limited to the buffer, and one column is held back for a separator.
    width = std::clamp(width, 0, int(size) - 1);
    int space = width - (separator ? 1 : 0);
    if (length <= space) {
        std::snprintf(out, size, "%s", entry->text);
    } else if ((entry->flags & LE_LONG_NAME) && std::min(space, 81) / 2 >= 3 && std::min(space, 81) >= 4) {
        // The start and the end of a long name say most about it.
        const int w = std::min(space, 81);
        // Example: space 20 on a 30-character long name: w 20, tail 10, giving the first 10
        // characters, "..." and the last 7, twenty in all.
        const int tail = w / 2;
        std::snprintf(out, size, "%.*s...%s", w - tail, entry->text, entry->text + length - (tail - 3));
    } else {
        std::snprintf(out, size, "%.*s", std::max(space, 0), entry->text);
    }
    // space is negative only for width 0 with a separator, and then nothing is appended.
    if (separator && space >= 0) {
        std::size_t n = std::strlen(out);
        if (n + 1 < size) {
            out[n] = separator;
            out[n + 1] = '\0';
        }
    }
}

int list_select(list_area* area, unsigned flags, entry_list* list, int start, list_selection* selection,
                list_key_fn callback, void* data)
{
    const int count = entry_count(list);
    // Returns 0 without drawing in line mode, on an empty list or when the area has no room.
    if (area->rows <= 0 || area->width <= 0 || count == 0 || !screen.screen_mode)
        return 0;
    compute_columns(area, flags, list);
    const int keep = scroll_keep(area->rows);
    // A page is the visible rows less both kept margins: 10 rows, keep 2 and 3 columns make 18
    // entries.
    const int page = area->columns * std::max(area->rows - 2 * keep, 1);
    list_view view{area, list, count};
    // A previous selection whose entry is still in the list brings back its scroll position for
    // the first draw.
    if (selection && selection->entry && entry_index(list, selection->entry) >= 0)
        view.preferred_top = selection->first / area->columns;
    int highlight = start;
    bool redraw = true;
    for (;;) {
        // Clamping at the top of the loop corrects the previous key's move before anything is
        // drawn.
        highlight = clamp_highlight(highlight, count, flags & LS_WRAP, &redraw);
        view.follow(highlight, keep, redraw);
        redraw = false;
        list_entry* entry = entry_at(list, highlight);
        if (!(flags & LS_NO_HIGHLIGHT))
            view.draw_entry(highlight, true);
        // Filled before each key with screen row, column, index, first visible index and entry, so
        // the callback and caller see the current state.
        if (selection)
            *selection = {highlight / area->columns - view.top_row, highlight % area->columns, highlight,
                          view.top_row * area->columns, entry};
        int key;
        if (callback) {
            // A negative key ends the loop as a choice; with LS_SHOW_ONLY the callback runs once
            // and the list stays as drawn.
            key = callback(data, flags, entry);
            if (key < 0)
                return 1;
            if (flags & LS_SHOW_ONLY)
                return 0;
        } else {
            if (flags & LS_SHOW_ONLY)
                return 0;
            key = key_get();
        }
        if (key == KC_ENTER) {
            entry->flags |= LE_CHOSEN;
            view.draw_entry(highlight, true);
            return 1;
        }
        if (key == 'q' || key == 'Q' || key == KC_EOF)
            return 0;
        const int previous = highlight;
        highlight = move_highlight(key, highlight, count, area->columns, page, &redraw);
        // The old cell is drawn plain; the next pass highlights the new one.
        view.draw_entry(previous, false);
    }
}

namespace {

int count_lines(const char* text)
{
    int n = 0;
    char line[256];
    for (const char* cursor = text; cursor && wrap_next(&cursor, TEXT_COLUMNS, line, sizeof line);)
        ++n;
    return n;
}

// Prints up to `limit` wrapped lines; a newline that would scroll the main
// window (and the list with it) is left out.
void print_lines(const char* text, int limit)
{
    char line[256];
    const char* cursor = text;
    for (int i = 0; i < limit && cursor && wrap_next(&cursor, TEXT_COLUMNS, line, sizeof line); ++i) {
        std::size_t n = std::strlen(line);
        if (screen.screen_mode && screen.current && n > 0 && line[n - 1] == '\n' &&
            screen.current->line + 1 >= screen.current->inner_height)
            line[n - 1] = '\0';
        out_printf("%s", line);
    }
}

void reserve_rows(int rows)
{
    for (int i = 0; i < rows; ++i)
        print_lines("\n", 1);
}

const char* message_text(unsigned long number, char* buffer, std::size_t size)
{
    // Number 0 means no text; count_lines and print_lines both accept the nullptr.
    if (number == 0)
        return nullptr;
    copy_bounded(buffer, msg_get(number), size);
    return buffer;
}

// One column of entries under the header, as wide as asked or as the longest.
list_area device_area(const entry_list* list, int width, int* shown_header, int* shown_footer)
{
    list_area area{};
    area.rows = entry_count(list);
    // Over 75 takes all 76 text columns, a positive width is used as given, and 0 sizes to the
    // longest entry within 2..76.
    area.width = width > 75 ? TEXT_COLUMNS : width > 0 ? width : std::min(std::max(longest_entry(list), 2), 76);
    // Centres on column 40 but never starts past column 6: width 76 gives 2, anything up to 68
    // gives 6.
    area.left = std::min(40 - area.width / 2, 6);
    area.cell_width = area.width;
    area.columns = 1;
    // At 20 lines or more, a long list shrinks first to no fewer than MIN_ROWS, then footer and
    // header lines go alternately, footer first. Header 6, footer 6 and 30 entries give max(4, 7)
    // = 7 rows, 19 lines.
    if (*shown_header + area.rows + *shown_footer >= LIST_LIMIT_LINES) {
        if (area.rows > MIN_ROWS)
            area.rows = std::max(MIN_ROWS, LIST_LIMIT_LINES - 1 - *shown_header - *shown_footer);
        bool footer_turn = true;
        while (*shown_header + area.rows + *shown_footer >= LIST_LIMIT_LINES && (*shown_header || *shown_footer)) {
            if ((footer_turn && *shown_footer) || !*shown_header)
                --*shown_footer;
            else
                --*shown_header;
            footer_turn = !footer_turn;
        }
    }
    // The list follows the header lines that are shown, so the footer never
    // lands on the list's last row.
    area.top = screen.main_window.inner_top + *shown_header;
    return area;
}

void log_visible_rows(const list_area& area, const list_selection& sel, entry_list* list, const list_entry* chosen)
{
    for (int r = 0; r < area.rows; ++r) {
        for (int c = 0; c < area.columns; ++c) {
            // sel.first is the first visible index; positions past the end give nullptr and are
            // skipped, and the chosen entry is logged with an asterisk.
            list_entry* e = entry_at(list, sel.first + r * area.columns + c);
            if (e == nullptr)
                continue;
            log_printf("%s%s\n", e == chosen ? "*" : " ", e->text);
        }
    }
}

}  // namespace

list_entry* list_screen(unsigned flags, entry_list* list, int start, list_selection* selection,
                        unsigned long prompt, unsigned long header, unsigned long footer, int width,
                        list_key_fn callback, void* data)
{
    // An empty list returns nullptr before anything is drawn.
    if (entry_count(list) == 0)
        return nullptr;
    char header_text[MSG_TEXT_SIZE] = "", footer_text[MSG_TEXT_SIZE] = "", prompt_text[MSG_TEXT_SIZE] = "";
    const char* header_p = message_text(header, header_text, sizeof header_text);
    const char* footer_p = message_text(footer, footer_text, sizeof footer_text);
    int header_lines = count_lines(header_p), footer_lines = count_lines(footer_p);
    list_area area = device_area(list, width, &header_lines, &footer_lines);
    window_clear();
    screen_line(PROMPT_ROW, 0, ATTR_NORMAL, message_text(prompt, prompt_text, sizeof prompt_text));
    print_lines(header_p, header_lines);
    int list_line = 0, list_column = 0;
    if (screen.screen_mode) {
        // Blank lines hold the list's rows, and the cursor position after them is kept for the
        // selection.
        reserve_rows(area.rows);
        window_cursor_get(&list_line, &list_column);
    }
    // A pending error takes the footer's place, flushed into the window with EF_KEEP.
    if (flags & LS_PENDING_ERROR) {
        out_newline();
        err_flush(EF_SCREEN | EF_KEEP);
    } else {
        print_lines(footer_p, footer_lines);
        log_printf("\n");
    }
    // Line mode ends after the text: nothing is selectable there.
    if (!screen.screen_mode)
        return nullptr;
    int end_line = 0, end_column = 0;
    window_cursor_get(&end_line, &end_column);
    if (!(flags & LS_KEEP_CURSOR))
        window_cursor_set(list_line, list_column);
    list_selection own{};
    list_selection* sel = selection ? selection : &own;
    list_select(&area, flags, list, start, sel, callback, data);
    list_entry* chosen = nullptr;
    // The first marked entry in list order is the result, so marks already set on the list before
    // this call count too.
    for (list_entry* e = list->head.next; e != &list->head; e = e->next) {
        if (e->flags & (LE_CHOSEN | LE_CONFIRMED)) {
            chosen = e;
            break;
        }
    }
    log_visible_rows(area, *sel, list, chosen);
    // The cursor goes back below the footer, where printing continues.
    window_cursor_set(end_line, end_column);
    if (!(flags & LS_SHOW_ONLY))
        blank_row(PROMPT_ROW);
    return chosen;
}

int menu_from_messages(unsigned long prompt, unsigned long header, unsigned long first, unsigned long limit,
                       unsigned long preselected, unsigned long footer, unsigned long* chosen)
{
    entry_list list;
    entry_list_init(&list);
    int start = 0;
    // Numbers without catalog text are skipped, so positions differ from number - first and
    // e->number keeps the mapping; a failed add stops the menu there.
    for (unsigned long number = first; number < limit; ++number) {
        const char* text = msg_find(number);
        if (text == nullptr)
            continue;
        list_entry* e = entry_add(&list, text, 0);
        if (e == nullptr)
            break;
        e->number = number;
        if (number == preselected)
            start = entry_count(&list) - 1;
    }
    list_entry* e = list_screen(LS_WRAP, &list, start, nullptr, prompt, header, footer, 0, nullptr, nullptr);
    int index = e ? entry_index(&list, e) : -1;
    if (e && chosen)
        *chosen = e->number;
    entry_list_free(&list);
    return index;
}

int choose_bus()
{
    unsigned long chosen = 0;
    int index = menu_from_messages(MSG_DIALOG_BUS_HINT, MSG_DIALOG_BUS_QUESTION, MSG_BUS_MENU_FIRST,
                                   MSG_BUS_MENU_END, MSG_BUS_MENU_ALL, MSG_BUS_MENU_END, &chosen);
    blank_row(PROMPT_ROW);
    if (index < 0)
        return 0;
    // The low four bits of the chosen number pick the bus mask: 1 gives 2, 2 gives 1, anything
    // else gives 3.
    switch (chosen & 0x0F) {
    case 1: tool_options.bus_mask = 2; break;   // IDE/ATAPI
    case 2: tool_options.bus_mask = 1; break;   // SCSI
    default: tool_options.bus_mask = 3; break;
    }
    return 1;
}

namespace {

void show_countdown(const countdown_record* record, long remaining, bool first)
{
    char format[MSG_TEXT_SIZE], text[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(record->line_message), sizeof format);
    // The catalog line is the format and receives the remaining seconds as an int.
    std::snprintf(text, sizeof text, format, int(remaining));
    if (screen.screen_mode) {
        screen_line(COUNTDOWN_ROW, 0, ATTR_STATUS, text);
        return;
    }
    // In line mode a carriage return rewrites the same console line each second, while the log
    // gets every value on its own line.
    std::printf("%s%s", first ? "" : "\r", text);
    std::fflush(stdout);
    log_printf("%s\n", text);
}

constexpr std::uint64_t POLL_MS = 50;

}  // namespace

int countdown_key(void* data, unsigned flags, list_entry* highlighted)
{
    auto* record = static_cast<countdown_record*>(data);
    // Without time left this waits for an ordinary key, end of input read as 'q'; zeroing seconds
    // below makes the countdown run only once.
    if (record->seconds <= 0) {
        if (flags & LS_SHOW_ONLY)
            return 0;
        int key = key_get();
        return key == KC_EOF ? 'q' : key;
    }
    platform::Clock& clock = platform::clock();
    const std::uint64_t deadline = clock.nowMs() + std::uint64_t(record->seconds) * 1000;
    if (record->prompt_message)
        screen_line(PROMPT_ROW, 0, ATTR_NORMAL, msg_get(record->prompt_message));
    record->seconds = 0;
    key_drain();
    long shown = -1;
    int key = KC_NONE;
    for (;;) {
        const std::uint64_t now = clock.nowMs();
        // Rounded up: 1.2 seconds left shows 2, and 0 appears only once the deadline has passed.
        const long remaining = now >= deadline ? 0 : long((deadline - now + 999) / 1000);
        if (remaining != shown) {
            show_countdown(record, remaining, shown < 0);
            shown = remaining;
        }
        key = key_poll();
        // A further second with 0 shown and no key counts as Enter.
        if (key == KC_NONE && now >= deadline + 1000)
            key = KC_ENTER;
        if (key != KC_NONE)
            break;
        clock.sleepMs(POLL_MS);
    }
    if (!screen.screen_mode)
        out_newline();
    blank_row(COUNTDOWN_ROW);
    if (record->prompt_message)
        blank_row(PROMPT_ROW);
    // Enter, typed or by timeout, marks the highlighted entry LE_CONFIRMED and returns -1, so
    // list_select ends with a choice.
    if (key == KC_ENTER) {
        highlighted->flags |= LE_CONFIRMED;
        return -1;
    }
    return key == KC_EOF ? 'q' : key;
}
