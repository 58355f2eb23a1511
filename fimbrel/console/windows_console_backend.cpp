// The full-screen interface on the Windows console: cells drawn into a
// screen buffer of the program's own, shown while the screen is open, so the
// user's buffer and its scroll-back come back untouched; keys from the
// console input as the console's own key reader gives them. Without a console
// (output or input redirected, or none to be had) the tool stays in line mode.
#include <cstddef>
#include <vector>

#include "console/backends.h"
#include "console/console_keys_windows.h"
#include "console/terminal_modes.h"

namespace {

constexpr DWORD CURSOR_SIZE_PERCENT = 25;

HANDLE standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE standard_input() { return GetStdHandle(STD_INPUT_HANDLE); }

bool is_console_output(HANDLE h, CONSOLE_SCREEN_BUFFER_INFO* info)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleScreenBufferInfo(h, info);
}

bool is_console_input(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

class windows_console : public screen_backend {
public:
    int open() override
    {
        if (buffer_ != nullptr)
            return 0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        user_buffer_ = standard_output();
        input_ = standard_input();
        if (!is_console_output(user_buffer_, &info) || !is_console_input(input_))
            return -1;
        width_ = info.srWindow.Right - info.srWindow.Left + 1;
        height_ = info.srWindow.Bottom - info.srWindow.Top + 1;
        buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (buffer_ == INVALID_HANDLE_VALUE || buffer_ == nullptr) {
            buffer_ = nullptr;
            return -1;
        }
        // A buffer the size of the window: nothing to scroll to.
        SetConsoleScreenBufferSize(buffer_, COORD{SHORT(width_), SHORT(height_)});
        if (!SetConsoleActiveScreenBuffer(buffer_)) {
            CloseHandle(buffer_);
            buffer_ = nullptr;
            return -1;
        }
        // The modes the user had, for the signal and exit hooks to put back
        // should the program end without closing the screen.
        terminal_enter_raw(0);
        cells_.assign(std::size_t(width_) * std::size_t(height_), 0x0720);
        cursor_row_ = cursor_col_ = 0;
        dirty_ = true;
        return 0;
    }

    void close() override
    {
        if (buffer_ == nullptr)
            return;
        SetConsoleActiveScreenBuffer(user_buffer_);
        CloseHandle(buffer_);
        buffer_ = nullptr;
        terminal_leave_raw();
    }

    bool has_screen() const override
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        return is_console_output(standard_output(), &info) && is_console_input(standard_input());
    }

    int width() const override { return buffer_ ? width_ : 0; }
    int height() const override { return buffer_ ? height_ : 0; }

    void put_cell(int row, int col, std::uint16_t cell) override
    {
        if (buffer_ == nullptr || row < 0 || col < 0 || row >= height_ || col >= width_)
            return;
        cells_[index(row, col)] = cell;
        dirty_ = true;
    }

    std::uint16_t get_cell(int row, int col) const override
    {
        if (row < 0 || col < 0 || row >= height_ || col >= width_)
            return 0;
        return cells_[index(row, col)];
    }

    void cursor_set(int row, int col) override
    {
        if (buffer_ == nullptr)
            return;
        cursor_row_ = row;
        cursor_col_ = col;
        SetConsoleCursorPosition(buffer_, COORD{SHORT(col), SHORT(row)});
    }

    void cursor_get(int* row, int* col) const override
    {
        *row = cursor_row_;
        *col = cursor_col_;
    }

    void cursor_show(bool visible) override
    {
        if (buffer_ == nullptr)
            return;
        CONSOLE_CURSOR_INFO cursor{CURSOR_SIZE_PERCENT, visible ? TRUE : FALSE};
        SetConsoleCursorInfo(buffer_, &cursor);
    }

    void refresh() override
    {
        if (buffer_ == nullptr || !dirty_)
            return;
        std::vector<CHAR_INFO> out(cells_.size());
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            out[i].Char.AsciiChar = static_cast<CHAR>(cells_[i] & 0xFF);
            out[i].Attributes = static_cast<WORD>(cells_[i] >> 8);
        }
        SMALL_RECT area{0, 0, SHORT(width_ - 1), SHORT(height_ - 1)};
        WriteConsoleOutputA(buffer_, out.data(), COORD{SHORT(width_), SHORT(height_)}, COORD{0, 0}, &area);
        SetConsoleCursorPosition(buffer_, COORD{SHORT(cursor_col_), SHORT(cursor_row_)});
        dirty_ = false;
    }

    int read_byte(bool wait) override
    {
        if (buffer_ == nullptr)
            return -2;
        // What was drawn is on the screen before a key is awaited.
        refresh();
        const int b = console_read_byte(input_, wait ? -1 : 0);
        return b == CONSOLE_END ? -2 : (b == CONSOLE_NO_BYTE ? -1 : b);
    }

private:
    HANDLE user_buffer_ = nullptr;
    HANDLE input_ = nullptr;
    HANDLE buffer_ = nullptr;
    int width_ = 0, height_ = 0;
    int cursor_row_ = 0, cursor_col_ = 0;
    bool dirty_ = false;
    std::vector<std::uint16_t> cells_;

    std::size_t index(int row, int col) const { return std::size_t(row) * std::size_t(width_) + std::size_t(col); }
};

}  // namespace

screen_backend& terminal_backend()
{
    static windows_console console;
    return console;
}
