// The real terminal through curses: console cells become curses characters
// with the 16 console colours, OEM line-drawing characters become the
// terminal's own, and curses key codes become console key codes.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <vector>

#include <unistd.h>

#include "console/backends.h"
#include "console/terminal_modes.h"

namespace {

// The upper half of the console's OEM code page 437.
const wchar_t oem_upper_half[129] =
    L"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    L"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    L"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Console colour bits (blue 1, green 2, red 4, intensity 8) to curses.
short curses_colour(unsigned console_colour, bool sixteen)
{
    short c = 0;
    if (console_colour & 1) c |= COLOR_BLUE;
    if (console_colour & 2) c |= COLOR_GREEN;
    if (console_colour & 4) c |= COLOR_RED;
    if (sixteen && (console_colour & 8))
        c = static_cast<short>(c + 8);
    return c;
}

struct key_map {
    int curses_key;
    int console_code;
};
const key_map extended_keys[] = {
    {KEY_HOME, 0x47}, {KEY_UP, 0x48}, {KEY_PPAGE, 0x49}, {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D}, {KEY_END, 0x4F}, {KEY_DOWN, 0x50}, {KEY_NPAGE, 0x51},
};

class curses_console : public screen_backend {
public:
    int open() override
    {
        if (term_ != nullptr)
            return 0;
        std::setlocale(LC_CTYPE, "");
        // The modes the user had, for the signal and exit hooks to put back
        // should the program end without closing the screen.
        terminal_enter_raw(STDIN_FILENO);
        term_ = newterm(nullptr, stdout, stdin);
        if (term_ == nullptr) {
            terminal_leave_raw();
            return -1;
        }
        set_term(term_);
        cbreak();   // Ctrl-C stays the interrupt, as on the console
        noecho();
        keypad(stdscr, TRUE);
        sixteen_ = false;
        if (has_colors()) {
            start_color();
            sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 257;
        }
        cells_.assign(std::size_t(LINES) * std::size_t(COLS), 0x0720);
        width_ = COLS;
        height_ = LINES;
        return 0;
    }

    void close() override
    {
        if (term_ == nullptr)
            return;
        curs_set(1);
        endwin();
        delscreen(term_);
        term_ = nullptr;
        terminal_leave_raw();
    }

    bool has_screen() const override { return true; }
    int width() const override { return term_ ? width_ : 0; }
    int height() const override { return term_ ? height_ : 0; }

    void put_cell(int row, int col, std::uint16_t cell) override
    {
        if (term_ == nullptr || row < 0 || col < 0 || row >= height_ || col >= width_)
            return;
        cells_[std::size_t(row) * std::size_t(width_) + std::size_t(col)] = cell;
        draw(row, col, cell);
    }

    std::uint16_t get_cell(int row, int col) const override
    {
        if (row < 0 || col < 0 || row >= height_ || col >= width_)
            return 0;
        return cells_[std::size_t(row) * std::size_t(width_) + std::size_t(col)];
    }

    void cursor_set(int row, int col) override
    {
        if (term_) {
            cursor_row_ = row;
            cursor_col_ = col;
            move(row, col);
        }
    }

    void cursor_get(int* row, int* col) const override
    {
        *row = cursor_row_;
        *col = cursor_col_;
    }

    void cursor_show(bool visible) override
    {
        if (term_)
            curs_set(visible ? 1 : 0);
    }

    void refresh() override
    {
        if (term_) {
            move(cursor_row_, cursor_col_);
            ::refresh();
        }
    }

    int read_byte(bool wait) override
    {
        if (pending_ >= 0) {
            int b = pending_;
            pending_ = -1;
            return b;
        }
        if (term_ == nullptr)
            return -2;
        nodelay(stdscr, wait ? FALSE : TRUE);
        int k = getch();
        if (k == ERR)
            return -1;
        if (k == KEY_ENTER)
            return 13;
        if (k == KEY_RESIZE) {
            redraw_all();
            return -1;
        }
        for (const key_map& m : extended_keys) {
            if (k == m.curses_key) {
                pending_ = m.console_code;
                return 0xE0;
            }
        }
        return k < 256 ? k : -1;
    }

private:
    SCREEN* term_ = nullptr;
    bool sixteen_ = false;
    int width_ = 0, height_ = 0;
    int cursor_row_ = 0, cursor_col_ = 0;
    int pending_ = -1;
    std::vector<std::uint16_t> cells_;

    // Colour pair for a console attribute; on an 8-colour terminal a bright
    // foreground becomes bold.
    attr_t attribute(unsigned console_attr, short* pair)
    {
        unsigned fg = console_attr & 0x0F, bg = (console_attr >> 4) & 0x0F;
        attr_t extra = A_NORMAL;
        if (!has_colors()) {
            *pair = 0;
            return bg ? A_REVERSE : ((fg & 8) ? A_BOLD : A_NORMAL);
        }
        if (!sixteen_ && (fg & 8))
            extra = A_BOLD;
        short f = curses_colour(fg, sixteen_), b = curses_colour(bg, sixteen_);
        int colours = sixteen_ ? 16 : 8;
        *pair = static_cast<short>(1 + b * colours + f);
        init_pair(*pair, f, b);
        return extra;
    }

    // After a resize the terminal's contents are undefined: everything is
    // drawn again from the cells, clipped to the new size. The layout keeps
    // the size the screen was opened with.
    void redraw_all()
    {
        clear();
        for (int row = 0; row < height_ && row < LINES; ++row) {
            for (int col = 0; col < width_ && col < COLS; ++col)
                draw(row, col, cells_[std::size_t(row) * std::size_t(width_) + std::size_t(col)]);
        }
        refresh();
    }

    void draw(int row, int col, std::uint16_t cell)
    {
        unsigned char ch = cell & 0xFF;
        wchar_t text[2] = {L' ', 0};
        if (ch >= 0x80)
            text[0] = oem_upper_half[ch - 0x80];
        else if (ch >= 0x20 && ch < 0x7F)
            text[0] = static_cast<wchar_t>(ch);
        short pair = 0;
        attr_t a = attribute(cell >> 8, &pair);
        cchar_t c;
        setcchar(&c, text, a, pair, nullptr);
        mvadd_wch(row, col, &c);
    }
};

}  // namespace

screen_backend& terminal_backend()
{
    static curses_console console;
    return console;
}
