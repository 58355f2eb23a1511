/*
 * Breaks text into word-wrapped lines one at a time: wrap_next copies one line into the caller's
 * buffer and advances a caller-held cursor past it, so repeated calls walk the text until nullptr.
 * Tabs expand to stops every three columns, blanks at a break or before a line end are dropped,
 * and a word wider than the line is cut.
 */
#include <algorithm>
#include <cstring>

#include "report/report.h"

namespace {

constexpr int TAB_STOP = 3;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool ends_word(char c)
{
    return c == '\0' || c == '\n' || is_blank(c);
}

int word_length(const char* p)
{
    int n = 0;
    while (!ends_word(p[n]))
        ++n;
    return n;
}

// Column after a run of blanks and tabs starting at column col.
int column_after_blanks(const char* p, int col, const char** end)
{
    // A tab at column 4 moves to (4/3+1)*3 = 6, and a tab at column 3 also moves to 6.
    for (; is_blank(*p); ++p)
        col = (*p == '\t') ? (col / TAB_STOP + 1) * TAB_STOP : col + 1;
    *end = p;
    return col;
}

struct line_builder {
    char* out;
    std::size_t size;
    std::size_t used = 0;
    void add(char c)
    {
        // One byte is kept for the terminator; characters beyond it are dropped, while wrap_next
        // still moves its cursor past them.
        if (used + 1 < size)
            out[used++] = c;
    }
    void add_blanks(int n)
    {
        for (int i = 0; i < n; ++i)
            add(' ');
    }
    const char* finish(bool newline)
    {
        if (newline)
            add('\n');
        out[std::min(used, size - 1)] = '\0';
        return out;
    }
};

}  // namespace

const char* wrap_next(const char** cursor, int width, char* line, std::size_t size)
{
    const char* p = *cursor;
    if (p == nullptr || *p == '\0' || line == nullptr || size == 0)
        return nullptr;
    // The width is forced into 10..80, so a width of 0 wraps at 10.
    width = std::clamp(width, 10, 80);
    line_builder b{line, size};
    int col = 0;
    bool content = false;
    for (;;) {
        if (*p == '\0') {
            *cursor = p;
            return content || b.used > 0 ? b.finish(false) : nullptr;
        }
        if (*p == '\n') {
            *cursor = p + 1;
            return b.finish(true);
        }
        if (is_blank(*p)) {
            const char* after = nullptr;
            int next_col = column_after_blanks(p, col, &after);
            int next_word = word_length(after);
            // A break needs a word already on the line: width 10 and "abcdef ghij" give next_col 7
            // plus 4 = 11 > 10, so "abcdef" ends the line.
            if (next_word > 0 && content && next_col + next_word > width) {
                // Break: the blanks go, and so do blanks opening the next line.
                while (is_blank(*after))
                    ++after;
                *cursor = after;
                return b.finish(true);
            }
            if (next_word == 0) {
                p = after;   // blanks before a line end are not kept
                continue;
            }
            b.add_blanks(next_col - col);
            col = next_col;
            p = after;
            continue;
        }
        int n = word_length(p);
        if (col + n > width) {
            // Col > 0 with no content means only blanks precede, so the word waits for the next
            // call instead of being cut.
            if (content || col > 0) {
                *cursor = p;
                return b.finish(true);
            }
            // Only width characters are taken and the rest of the word starts the next call.
            n = width;   // a word longer than the line is cut
            for (int i = 0; i < n; ++i)
                b.add(p[i]);
            *cursor = p + n;
            return b.finish(true);
        }
        for (int i = 0; i < n; ++i)
            b.add(p[i]);
        col += n;
        content = true;
        p += n;
    }
}
