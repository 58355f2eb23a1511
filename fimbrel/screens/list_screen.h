// The list screens drawn inside the main window: a header, a scrollable list
// of entries in one or more columns, a footer and a prompt row, with a
// keyboard-driven selection loop. In line mode the texts are printed and
// nothing is chosen.
#pragma once

#include <cstddef>

// Entry flags.
inline constexpr unsigned LE_CHOSEN = 0x01;       // Enter in the selection loop
inline constexpr unsigned LE_CONFIRMED = 0x02;    // the countdown ran out, or Enter during it
inline constexpr unsigned LE_DIRECTORY = 0x08;    // shown with a separator; choosing it changes directory
inline constexpr unsigned LE_DRIVE_LIST = 0x10;   // choosing it shows the drive list
inline constexpr unsigned LE_DRIVE = 0x20;
inline constexpr unsigned LE_LONG_NAME = 0x40;    // shortened in the middle when too long

struct list_entry {
    list_entry* next;
    list_entry* prev;
    unsigned flags;
    void* payload;            // the device of a device list
    unsigned long number;     // the message of a menu entry
    char* text;
};

// A circular list with a header node; empty when head.next == &head.
struct entry_list {
    list_entry head;
};

void entry_list_init(entry_list* list);
// Appends a copy of text; nullptr (nothing added) when memory runs out, so
// a caller ends its list early and shows what it has.
list_entry* entry_add(entry_list* list, const char* text, unsigned flags);
void entry_list_free(entry_list* list);
int entry_count(const entry_list* list);
list_entry* entry_at(const entry_list* list, int index);
int entry_index(const entry_list* list, const list_entry* entry);
// Ascending by text, ignoring case.
void entry_list_sort(entry_list* list);
// Directory-like entries in front of the others, each group keeping its order.
void entry_list_directories_first(entry_list* list);

// Screen flags.
inline constexpr unsigned LS_SHOW_ONLY = 0x01;      // draw, run the callback once, do not wait
inline constexpr unsigned LS_NO_HIGHLIGHT = 0x02;
inline constexpr unsigned LS_COLUMNS = 0x04;        // cell width from the longest entry
inline constexpr unsigned LS_WRAP = 0x08;           // moving past either end wraps around
inline constexpr unsigned LS_KEEP_CURSOR = 0x10;    // window text cursor stays where the list ends
inline constexpr unsigned LS_PENDING_ERROR = 0x20;  // the pending report instead of the footer

struct list_area {
    int top, left, rows, width;
    int columns, margin, cell_width, gap;
};

// The file chooser's area; columns, margin, cell width and gap are computed.
inline constexpr list_area FILE_AREA = {7, 1, 16, 78, 0, 0, 0, 0};

// Kept by the caller between screens, so the highlight stays where it was.
struct list_selection {
    int row, column;
    int index;
    int first;
    list_entry* entry;
};

// Called once per pass of the selection loop with the highlighted entry: a
// negative result confirms the entry (the callback flags it), otherwise the
// result is the key.
using list_key_fn = int (*)(void* data, unsigned flags, list_entry* highlighted);

// 1 when an entry was chosen or confirmed, else 0.
int list_select(list_area* area, unsigned flags, entry_list* list, int start, list_selection* selection,
                list_key_fn callback, void* data);
// The chosen or confirmed entry, or nullptr (always in line mode). Messages
// 0 are none; width 0 is the longest entry.
list_entry* list_screen(unsigned flags, entry_list* list, int start, list_selection* selection,
                        unsigned long prompt, unsigned long header, unsigned long footer, int width,
                        list_key_fn callback, void* data);
// The text an entry shows in a cell of `width` columns (out: width + 1 bytes).
void entry_cell_text(const list_entry* entry, int width, char* out, std::size_t size);

// A menu of the catalog messages from `first` below `limit`; the index of
// the chosen item (its message in *chosen) or -1.
int menu_from_messages(unsigned long prompt, unsigned long header, unsigned long first, unsigned long limit,
                       unsigned long preselected, unsigned long footer, unsigned long* chosen);

// The bus menu: sets tool_options.bus_mask; 1 chosen, 0 not.
int choose_bus();

// The autoupdate device screen's callback: counts down, then confirms the
// highlighted entry.
struct countdown_record {
    long seconds;                // 0 once the countdown has started
    unsigned long line_message;  // row 1: "... in %d seconds"
    unsigned long prompt_message;
};
int countdown_key(void* data, unsigned flags, list_entry* highlighted);
