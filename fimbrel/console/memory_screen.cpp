/*
 * Implements the in-memory test screen: a grid of cells stored row by row, a cursor that is only
 * stored, and a ring of queued key bytes that read_byte gives out in order. Cells outside the grid
 * are ignored on write and read as 0.
 */
#include <algorithm>
#include <cstring>

#include "console/screen.h"

// Width is held to 1..500 so that a row fits row_buf_ with its terminator; height is only held to
// at least 1.
memory_screen::memory_screen(int width, int height)
    : width_(std::clamp(width, 1, 500)), height_(std::max(height, 1)),
      cells_(std::size_t(width_) * std::size_t(height_), make_cell(' ', ATTR_NORMAL))
{
}

int memory_screen::open()
{
    if (fail_open)
        return -1;
    ++opened;
    return 0;
}

void memory_screen::close()
{
    --opened;
}

void memory_screen::put_cell(int row, int col, std::uint16_t cell)
{
    if (row >= 0 && row < height_ && col >= 0 && col < width_)
        cells_[std::size_t(row) * std::size_t(width_) + std::size_t(col)] = cell;
}

std::uint16_t memory_screen::get_cell(int row, int col) const
{
    if (row >= 0 && row < height_ && col >= 0 && col < width_)
        return cells_[std::size_t(row) * std::size_t(width_) + std::size_t(col)];
    return 0;
}

void memory_screen::cursor_set(int row, int col)
{
    cur_row_ = row;
    cur_col_ = col;
}

void memory_screen::cursor_get(int* row, int* col) const
{
    *row = cur_row_;
    *col = cur_col_;
}

// A wait on an empty queue would never end: it reads as the end of input.
int memory_screen::read_byte(bool wait)
{
    if (key_head_ == key_tail_)
        return (end_of_input || wait) ? -2 : -1;
    int b = keys_[key_head_];
    key_head_ = (key_head_ + 1) % sizeof keys_;
    return b;
}

void memory_screen::push_key(int byte)
{
    std::size_t next = (key_tail_ + 1) % sizeof keys_;
    // The ring keeps one slot empty, so it holds at most 255 bytes; a key pushed when it is full
    // is dropped.
    if (next == key_head_)
        return;
    keys_[key_tail_] = static_cast<unsigned char>(byte);
    key_tail_ = next;
}

void memory_screen::push_keys(const char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        push_key(static_cast<unsigned char>(bytes[i]));
}

const char* memory_screen::row_text(int row)
{
    int n = std::min(width_, int(sizeof row_buf_) - 1);
    for (int c = 0; c < n; ++c)
        row_buf_[c] = static_cast<char>(get_cell(row, c) & 0xFF);
    row_buf_[n] = '\0';
    return row_buf_;
}
