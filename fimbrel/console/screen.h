// The console screen layer: line mode or a full-screen text interface of
// cells (character in the low byte, console attribute in the high byte),
// boxed windows with their own text cursor, and the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Console attributes (foreground low nibble, background high nibble).
inline constexpr unsigned ATTR_NORMAL = 0x07;     // light grey on black
inline constexpr unsigned ATTR_STATUS = 0x0E;     // yellow on black
inline constexpr unsigned ATTR_WARNING = 0x0C;    // light red on black
inline constexpr unsigned ATTR_BORDER = 0x0F;     // bright white on black
inline constexpr unsigned ATTR_SELECTED = 0x70;   // black on light grey

inline std::uint16_t make_cell(unsigned char ch, unsigned attr)
{
    return static_cast<std::uint16_t>(ch | ((attr & 0xFF) << 8));
}

// Key codes returned by key_poll: plain bytes as themselves (carriage return
// as 10), extended keys as 0x100 + their second byte.
inline constexpr int KC_NONE = 0;
inline constexpr int KC_ENTER = 10;
inline constexpr int KC_ESCAPE = 27;
inline constexpr int KC_HOME = 0x147;
inline constexpr int KC_UP = 0x148;
inline constexpr int KC_PGUP = 0x149;
inline constexpr int KC_LEFT = 0x14B;
inline constexpr int KC_RIGHT = 0x14D;
inline constexpr int KC_END = 0x14F;
inline constexpr int KC_DOWN = 0x150;
inline constexpr int KC_PGDN = 0x151;
inline constexpr int KC_EOF = -1;   // standard input ended: nothing more will arrive

// What the screen layer needs from a console. Three implementations: a real
// terminal (curses), plain line mode (no screen buffer) and an in-memory
// screen for tests.
class screen_backend {
public:
    virtual ~screen_backend() = default;
    // Takes the console for full-screen drawing; -1 when there is none.
    virtual int open() = 0;
    virtual void close() = 0;
    virtual bool has_screen() const = 0;
    virtual int width() const = 0;    // 0 when unknown
    virtual int height() const = 0;
    virtual void put_cell(int row, int col, std::uint16_t cell) = 0;
    virtual std::uint16_t get_cell(int row, int col) const = 0;
    virtual void cursor_set(int row, int col) = 0;
    virtual void cursor_get(int* row, int* col) const = 0;
    virtual void cursor_show(bool visible) = 0;
    virtual void refresh() = 0;
    // Next raw keyboard byte in console form (0 or 0xE0 before the second
    // byte of an extended key); -1 when none is waiting, -2 at end of input.
    virtual int read_byte(bool wait) = 0;
};

// In-memory screen of cells for tests: keys are queued bytes.
class memory_screen : public screen_backend {
public:
    memory_screen(int width = 80, int height = 25);
    int open() override;
    void close() override;
    bool has_screen() const override { return true; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    void put_cell(int row, int col, std::uint16_t cell) override;
    std::uint16_t get_cell(int row, int col) const override;
    void cursor_set(int row, int col) override;
    void cursor_get(int* row, int* col) const override;
    void cursor_show(bool visible) override { cursor_visible = visible; }
    void refresh() override {}
    int read_byte(bool wait) override;

    void push_keys(const char* bytes, std::size_t n);
    void push_key(int byte);
    // Row text (characters only) from column 0 to the right edge.
    const char* row_text(int row);
    unsigned attr_at(int row, int col) const { return get_cell(row, col) >> 8; }

    bool fail_open = false;
    bool end_of_input = false;   // when the key queue is empty
    bool cursor_visible = true;
    int opened = 0;

private:
    int width_, height_;
    int cur_row_ = 0, cur_col_ = 0;
    std::vector<std::uint16_t> cells_;
    char row_buf_[512];
    unsigned char keys_[256];
    std::size_t key_head_ = 0, key_tail_ = 0;
};

// The window record: outer and inner rectangles, text cursor and attributes.
struct screen_window {
    int top, left, height, width;
    int inner_top, inner_left, inner_height, inner_width;
    int line, column;
    int wrapped;
    int border;
    unsigned border_attr, fill_attr, text_attr;
};

// Process-wide screen state.
struct screen_state {
    int screen_mode;              // full-screen interface active
    screen_backend* backend;      // console in use while screen_mode is on
    screen_backend* forced;       // installed by tests; used instead of the terminal
    unsigned attr;                // current drawing attribute
    screen_window* current;       // current window
    screen_window main_window;
    int spinner;
    unsigned codepage_override;   // nonzero: used instead of GetConsoleOutputCP
};
extern screen_state screen;

// Tests install a memory screen (nullptr restores the real console).
void screen_use_backend(screen_backend* backend);
void screen_reset();
unsigned console_codepage();

// Full-screen mode (screens/main_screen.h opens it with the tool's main screen).
void screen_end();
// Installed once (at start-up, or by the first raw-mode key wait): the
// terminal modes and screen_end are restored at process exit and on fatal signals.
void screen_install_exit_hooks();

// Cell drawing.
// Shows what was drawn; nothing in line mode.
void screen_refresh();
int screen_width();
int screen_height();
void cursor_get(int* row, int* col);
void cursor_set(int row, int col);
void cursor_show();
void cursor_hide();
void set_attr(unsigned attr);
void put_cell(int row, int col, std::uint16_t cell);
void fill_cells(int row, int col, std::uint16_t cell, int count);
int put_text(int row, int col, const char* text, int n);
void put_field(int row, int col, const char* text, int n);
int scroll_region(int top, int left, int height, int width, int n, unsigned attr);
int clear_screen(unsigned attr);
void spinner_step();

// Windows.
void window_init(screen_window* w);
int window_place(screen_window* w, int top, int left, int height, int width);
void window_activate(screen_window* w);
void window_border(screen_window* w);
void window_clear();
void window_cursor_get(int* line, int* column);
void window_cursor_set(int line, int column);
void window_write(const char* text);

// Keyboard.
int key_poll();
void key_drain();
int key_wait();
int key_get();
