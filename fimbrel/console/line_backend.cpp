// Line mode: no screen buffer. Keys are read from standard input, one byte
// at a time without echo when it is a terminal.
#include "console/backends.h"
#include "console/stdin_bytes.h"

namespace {

constexpr int ESCAPE = 27;
constexpr int ESCAPE_FOLLOW_MS = 30;

// Terminal escape sequences of the keys that have console codes.
struct escape_key {
    char final;
    int code;
};
// Arrow, Home and End keys arrive as ESC [ or ESC O followed by one letter; each maps to the scan
// code the console gives that key.
constexpr escape_key escape_keys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F},
};
// Keys sent as ESC [ digit ~; Home and End come in both the 1/4 and the 7/8 numbering.
constexpr escape_key tilde_keys[] = {
    {'1', 0x47}, {'4', 0x4F}, {'5', 0x49}, {'6', 0x51}, {'7', 0x47}, {'8', 0x4F},
};

class line_console : public screen_backend {
public:
    // open returns -1: this backend never takes a screen.
    int open() override { return -1; }
    void close() override {}
    bool has_screen() const override { return false; }
    int width() const override { return 0; }
    int height() const override { return 0; }
    void put_cell(int, int, std::uint16_t) override {}
    std::uint16_t get_cell(int, int) const override { return 0; }
    void cursor_set(int, int) override {}
    void cursor_get(int* row, int* col) const override { *row = *col = 0; }
    void cursor_show(bool) override {}
    void refresh() override {}

    int read_byte(bool wait) override
    {
        // Bytes held back by translate_escape are given out before standard input is read again.
        if (pending_count_ > 0)
            return pending_[--pending_count_];
        int b = raw_read(wait ? -1 : 0);
        if (b != ESCAPE)
            return b;
        return translate_escape();
    }

private:
    int pending_[2] = {};
    int pending_count_ = 0;

    // One byte within timeout_ms (-1 = no limit).
    static int raw_read(int timeout_ms) { return stdin_read_byte(timeout_ms); }

    void push_extended(int code)
    {
        pending_[0] = code;
        pending_count_ = 1;
    }

    int translate_escape()
    {
        int b = raw_read(ESCAPE_FOLLOW_MS);
        // An ESC not followed by a sequence within 30 ms is returned as ESC itself, and the byte
        // that did follow is kept for the next read.
        if (b != '[' && b != 'O') {
            if (b >= 0) {
                pending_[0] = b;
                pending_count_ = 1;
            }
            return ESCAPE;
        }
        int c = raw_read(ESCAPE_FOLLOW_MS);
        for (const escape_key& k : escape_keys) {
            if (c == k.final) {
                push_extended(k.code);
                return 0xE0;
            }
        }
        for (const escape_key& k : tilde_keys) {
            // Example: ESC [ 5 ~ gives 0xE0 now and 0x49 on the next read, which decodes to
            // KC_PGUP.
            if (c == k.final && raw_read(ESCAPE_FOLLOW_MS) == '~') {
                push_extended(k.code);
                return 0xE0;
            }
        }
        // An unknown sequence returns ESC, and the bytes read after it are dropped.
        return ESCAPE;
    }
};

}  // namespace

screen_backend& line_backend()
{
    static line_console console;
    return console;
}
