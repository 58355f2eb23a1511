/*
 * Tests the text-screen layer against an in-memory 80x25 console backend that records cells,
 * attributes, the cursor and queued keys. Each test starts from the fixture's reset state, forces
 * code page 437 and sets both banner rows. screen_begin then takes the console and draws the
 * banners and the boxed main window, and screen_end releases it. window_write fills the main
 * window's inner area, while screen_line, menu_cell and spinner_step draw at fixed positions; in
 * console mode the same calls print lines to standard output instead. The key routines turn queued
 * console bytes into key codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/tool_state.h"
#include "console/screen.h"
#include "frame_fixture.h"
#include "report/report.h"
#include "screens/main_screen.h"

namespace {

class screen_test : public frame_test {
protected:
    // The backend has to be installed after frame_test::SetUp, which clears it; the banner texts
    // are set here so that screen_begin can draw them.
    void SetUp() override
    {
        frame_test::SetUp();
        screen_use_backend(&memory);
        screen.codepage_override = 437;
        std::strcpy(tool_frame.banner, "BANNER ROW");
        override_strings.banner_line2 = "SECOND ROW";
    }

    std::string row(int r) { return memory.row_text(r); }
    // The inner area starts at row 4, column 2 and is 76 columns wide, so inner line n is screen
    // row 4 + n, columns 2 to 77.
    std::string inner_line(int line) { return row(4 + line).substr(2, 76); }
    // Requires s to be no longer than n, since the pad length is n minus the size of s.
    static std::string padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

    memory_screen memory{80, 25};
};

TEST_F(screen_test, ConsoleModeStaysInLineModeWithoutTouchingTheConsole)
{
    // With console_mode set, screen_begin succeeds without opening the backend and still reports
    // an 80x25 size.
    tool_options.console_mode = 1;
    EXPECT_EQ(screen_begin(), 0);
    EXPECT_EQ(screen.screen_mode, 0);
    EXPECT_EQ(memory.opened, 0);
    EXPECT_EQ(screen_width(), 80);
    EXPECT_EQ(screen_height(), 25);
    EXPECT_EQ(scroll_region(0, 0, 5, 5, 1, 0x07), -1) << "no console to scroll";
}

TEST_F(screen_test, BeginFailsCleanlyWhenTheConsoleCannotBeTaken)
{
    // A failed open must leave mode 0 and no backend, so that no half-taken console is left over.
    memory.fail_open = true;
    EXPECT_EQ(screen_begin(), -1);
    EXPECT_EQ(screen.screen_mode, 0);
    EXPECT_EQ(screen.backend, nullptr);
}

TEST_F(screen_test, BeginDrawsBannerRowsAndTheBoxedMainWindow)
{
    ASSERT_EQ(screen_begin(), 0);
    EXPECT_EQ(screen.screen_mode, 1);
    EXPECT_EQ(row(0), padded("BANNER ROW", 80));
    EXPECT_EQ(row(1), padded("SECOND ROW", 80));
    EXPECT_EQ(memory.attr_at(0, 0), 0x07u);
    // Rows 3 and 23 hold the borders, and the 19 inner lines are rows 4 to 22. Columns 0 and 79
    // are border, column 1 and column 78 stay blank, and the 76 text columns are 2 to 77.
    const std::string top = row(3), bottom = row(23);
    EXPECT_EQ(static_cast<unsigned char>(top[0]), 0xDA);
    EXPECT_EQ(static_cast<unsigned char>(top[1]), 0xC4);
    EXPECT_EQ(static_cast<unsigned char>(top[79]), 0xBF);
    EXPECT_EQ(static_cast<unsigned char>(row(10)[0]), 0xB3);
    EXPECT_EQ(static_cast<unsigned char>(row(10)[79]), 0xB3);
    EXPECT_EQ(static_cast<unsigned char>(bottom[0]), 0xC0);
    EXPECT_EQ(static_cast<unsigned char>(bottom[79]), 0xD9);
    EXPECT_EQ(memory.attr_at(3, 0), 0x0Fu);
    EXPECT_EQ(memory.attr_at(4, 2), 0x07u) << "inner area in the fill attribute";
    EXPECT_FALSE(memory.cursor_visible);
    const screen_window& w = screen.main_window;
    EXPECT_EQ(screen.current, &w);
    EXPECT_EQ(w.inner_top, 4);
    EXPECT_EQ(w.inner_left, 2);
    EXPECT_EQ(w.inner_height, 19);
    EXPECT_EQ(w.inner_width, 76);

    screen_end();
    EXPECT_EQ(screen.screen_mode, 0);
    EXPECT_EQ(memory.opened, 0);
    EXPECT_EQ(row(0), std::string(80, ' '));
    EXPECT_TRUE(memory.cursor_visible);
}

TEST_F(screen_test, BordersFollowTheConsoleCodePage)
{
    struct {
        unsigned codepage;
        char corner, horizontal, vertical;
    } cases[] = {
        {1252, '+', '-', '|'},
        {850, static_cast<char>(0xDA), static_cast<char>(0xC4), static_cast<char>(0xB3)},
        {65001, static_cast<char>(0xDA), static_cast<char>(0xC4), static_cast<char>(0xB3)},
    };
    // Code page 1252 gets plain ASCII borders, while 850 and 65001 keep the same bytes as 437.
    // Each pass sets the override before screen_begin and closes with screen_end.
    for (const auto& c : cases) {
        screen.codepage_override = c.codepage;
        ASSERT_EQ(screen_begin(), 0);
        EXPECT_EQ(row(3)[0], c.corner) << c.codepage;
        EXPECT_EQ(row(3)[40], c.horizontal) << c.codepage;
        EXPECT_EQ(row(12)[79], c.vertical) << c.codepage;
        screen_end();
    }
}

TEST_F(screen_test, BorderFlagZeroDrawsBlanks)
{
    ASSERT_EQ(screen_begin(), 0);
    // The check at row 5, column 10 shows that window_place takes the top row and left column
    // first. With border 0, activating the window blanks the frame cells but still gives them the
    // border attribute.
    screen_window w;
    window_init(&w);
    EXPECT_EQ(w.border_attr, 0x0Fu);
    w.border = 0;
    window_place(&w, 5, 10, 4, 20);
    window_activate(&w);
    EXPECT_EQ(row(5).substr(10, 20), std::string(20, ' '));
    EXPECT_EQ(memory.attr_at(5, 10), 0x0Fu);
    EXPECT_EQ(row(3)[0], static_cast<char>(0xDA)) << "the rest of the screen stays";
}

TEST_F(screen_test, FullLineFollowedByNewlineMakesOneLine)
{
    ASSERT_EQ(screen_begin(), 0);
    window_write(std::string(76, 'a').append("\n").c_str());
    window_write("next");
    EXPECT_EQ(inner_line(0), std::string(76, 'a'));
    EXPECT_EQ(inner_line(1), padded("next", 76));
    int line = 0, column = 0;
    window_cursor_get(&line, &column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 4);
    int row_at = 0, col_at = 0;
    memory.cursor_get(&row_at, &col_at);
    EXPECT_EQ(row_at, 5);
    EXPECT_EQ(col_at, 6) << "the console cursor follows the window cursor";
}

TEST_F(screen_test, LongTextWrapsAtTheInnerWidthAndNewlinesBreakLines)
{
    ASSERT_EQ(screen_begin(), 0);
    window_write(std::string(80, 'b').append("\n\nc").c_str());
    EXPECT_EQ(inner_line(0), std::string(76, 'b'));
    EXPECT_EQ(inner_line(1), padded("bbbb", 76));
    EXPECT_EQ(inner_line(2), std::string(76, ' ')) << "a newline that is not after a wrap breaks";
    EXPECT_EQ(inner_line(3), padded("c", 76));
    EXPECT_EQ(memory.attr_at(4, 2), 0x07u);
}

TEST_F(screen_test, TwentiethLineScrollsTheInnerAreaOnly)
{
    ASSERT_EQ(screen_begin(), 0);
    for (int i = 0; i < 20; ++i)
        window_write(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(inner_line(0), padded("line 2", 76)) << "two lines scrolled out: 20 lines and the open one";
    EXPECT_EQ(inner_line(17), padded("line 19", 76));
    EXPECT_EQ(inner_line(18), std::string(76, ' '));
    EXPECT_EQ(row(0), padded("BANNER ROW", 80));
    EXPECT_EQ(row(3)[0], static_cast<char>(0xDA));
    EXPECT_EQ(row(23)[0], static_cast<char>(0xC0));
    EXPECT_EQ(row(10)[0], static_cast<char>(0xB3)) << "the border is not scrolled";
}

TEST_F(screen_test, CursorSetClearsTheWrapSoTheNewlineBreaks)
{
    ASSERT_EQ(screen_begin(), 0);
    window_write(std::string(76, 'x').c_str());
    window_cursor_set(5, 0);
    window_write("\nz");
    EXPECT_EQ(inner_line(6), padded("z", 76));
}

TEST_F(screen_test, ScrollRegionMovesUpDownAndClears)
{
    ASSERT_EQ(screen_begin(), 0);
    // Column 40 of rows 10 to 13 holds A to D. As the checks show, a count of 1 moves the region
    // up one row and fills the bottom row with the given attribute, leaving B C D blank. Then -2
    // moves it down two rows, leaving blank blank B C, and 0 clears the whole region.
    for (int r = 0; r < 4; ++r)
        put_cell(10 + r, 40, make_cell(static_cast<unsigned char>('A' + r), 0x07));
    ASSERT_EQ(scroll_region(10, 40, 4, 1, 1, 0x1E), 0);
    EXPECT_EQ(row(10)[40], 'B');
    EXPECT_EQ(row(12)[40], 'D');
    EXPECT_EQ(row(13)[40], ' ');
    EXPECT_EQ(memory.attr_at(13, 40), 0x1Eu);
    ASSERT_EQ(scroll_region(10, 40, 4, 1, -2, 0x07), 0);
    EXPECT_EQ(row(10)[40], ' ');
    EXPECT_EQ(row(12)[40], 'B');
    EXPECT_EQ(row(13)[40], 'C');
    ASSERT_EQ(scroll_region(10, 40, 4, 1, 0, 0x07), 0);
    for (int r = 10; r < 14; ++r)
        EXPECT_EQ(row(r)[40], ' ');
}

TEST_F(screen_test, ScreenLineMenuCellAndSpinnerDrawTheirCells)
{
    ASSERT_EQ(screen_begin(), 0);
    // screen_line drops the trailing newline, pads from column 5 to the end of the row, and gives
    // all of it the 0x0C attribute; column 0 keeps its old attribute.
    screen_line(2, 5, 0x0C, "warning text\n");
    EXPECT_EQ(row(2), std::string(5, ' ') + padded("warning text", 75));
    EXPECT_EQ(memory.attr_at(2, 5), 0x0Cu);
    EXPECT_EQ(memory.attr_at(2, 79), 0x0Cu);
    EXPECT_EQ(memory.attr_at(2, 0), 0x07u);

    // A first argument of 1 draws the cell in attribute 0x70 across its full width of 12, and 0
    // uses 0x07. Text stops at a newline and is cut at the width, so only "other entry " fits.
    menu_cell(1, 8, 10, "chosen\nrest", 12);
    menu_cell(0, 9, 10, "other entry that is long", 12);
    EXPECT_EQ(row(8).substr(10, 12), padded("chosen", 12));
    EXPECT_EQ(memory.attr_at(8, 21), 0x70u);
    EXPECT_EQ(row(9).substr(10, 12), "other entry ");
    EXPECT_EQ(memory.attr_at(9, 10), 0x07u);

    std::string drawn;
    // Each spinner_step draws the next frame at row 2, column 78, and the 0x0C attribute that
    // screen_line left there stays. The fifth frame repeats the first, so the cycle is four frames
    // long.
    for (int i = 0; i < 5; ++i) {
        spinner_step();
        drawn += row(2)[78];
        EXPECT_EQ(memory.attr_at(2, 78), 0x0Cu);
    }
    EXPECT_EQ(drawn, "-\\|/-");
}

TEST_F(screen_test, LineModeRoutinesPrintThroughTheOutputChannel)
{
    tool_options.console_mode = 1;
    ASSERT_EQ(screen_begin(), 0);
    // In console mode screen_line prints its text and a newline, a null text prints nothing,
    // menu_cell prints the entry on its own line, and spinner_step prints nothing.
    std::string out = captured_stdout([] {
        screen_line(2, 0, 0x07, "prompt");
        screen_line(2, 0, 0x07, nullptr);
        menu_cell(1, 5, 5, "entry", 20);
        spinner_step();
    });
    EXPECT_EQ(out, "prompt\nentry\n");
}

struct key_case {
    const char* bytes;
    std::size_t length;
    int code;
};

TEST_F(screen_test, KeyPollTranslatesConsoleBytesToKeyCodes)
{
    // Carriage return and line feed both give 10, and other single bytes give themselves. A
    // two-byte sequence led by 0xE0 or 0x00 gives 0x100 plus its second byte, so 0xE0 0x48 gives
    // 0x148.
    const key_case cases[] = {
        {"\r", 1, 10},          {"\n", 1, 10},          {"a", 1, 'a'},          {"\x1b", 1, 27},
        {"\xe0\x48", 2, 0x148}, {"\x00\x50", 2, 0x150}, {"\xe0\x47", 2, 0x147}, {"\xe0\x49", 2, 0x149},
        {"\xe0\x4b", 2, 0x14B}, {"\xe0\x4d", 2, 0x14D}, {"\xe0\x4f", 2, 0x14F}, {"\xe0\x51", 2, 0x151},
    };
    for (const key_case& c : cases) {
        memory.push_keys(c.bytes, c.length);
        EXPECT_EQ(key_poll(), c.code) << int(static_cast<unsigned char>(c.bytes[0]));
    }
    EXPECT_EQ(key_poll(), 0) << "no key waiting";
}

TEST_F(screen_test, KeyGetDiscardsTypeAheadAndWaitEndsAtEndOfInput)
{
    // key_get drops the three queued bytes before it waits; with nothing left in the queue, the
    // wait ends with KC_EOF.
    memory.push_keys("xyz", 3);
    EXPECT_EQ(key_get(), KC_EOF) << "type-ahead is dropped before the wait";
    memory.push_keys("q", 1);
    EXPECT_EQ(key_wait(), 'q');
    // Once the backend reports end of input, the poll returns KC_EOF instead of the 0 that means
    // no key, and the wait returns KC_EOF too.
    memory.end_of_input = true;
    EXPECT_EQ(key_poll(), KC_EOF);
    EXPECT_EQ(key_wait(), KC_EOF);
}

}  // namespace

namespace {

TEST(memory_screen_copy, CopiesOwnTheirCells)
{
    // A copied memory_screen has cells of its own: writing to the copy leaves the original alone,
    // and destroying the copy at the end of the block leaves the original's cells readable.
    memory_screen original(10, 2);
    original.put_cell(0, 0, make_cell('A', ATTR_NORMAL));
    {
        memory_screen copy = original;
        copy.put_cell(0, 0, make_cell('B', ATTR_NORMAL));
        EXPECT_EQ(copy.get_cell(0, 0) & 0xFF, 'B');
    }
    EXPECT_EQ(original.get_cell(0, 0) & 0xFF, 'A') << "the copy neither shares nor frees the cells";
}

}  // namespace
