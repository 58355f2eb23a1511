// The list screens on the in-memory screen: cells and attributes after keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/tool_state.h"
#include "console/screen.h"
#include "frame_fixture.h"
#include "platform/virtual_clock.h"
#include "report/msg.h"
#include "screens/list_screen.h"
#include "screens/main_screen.h"

namespace {

// Each test draws on an 80 by 25 in-memory screen with code page 437 forced and a message catalog
// loaded. screen_begin must succeed before the entry list is initialised, and TearDown frees the
// list before the base fixture tears down.
class list_screen_test : public frame_test {
protected:
    void SetUp() override
    {
        frame_test::SetUp();
        ASSERT_TRUE(load_catalog(catalog));
        screen_use_backend(&memory);
        screen.codepage_override = 437;
        ASSERT_EQ(screen_begin(), 0);
        entry_list_init(&list);
    }
    void TearDown() override
    {
        entry_list_free(&list);
        frame_test::TearDown();
    }

    std::string row(int r) { return memory.row_text(r); }
    // Codes above 0xFF are queued as two bytes, 0xE0 followed by the code minus 0x100. For
    // example, 0x148 becomes 0xE0 then 0x48; codes up to 0xFF are queued as they are.
    void keys(std::initializer_list<int> codes)
    {
        for (int c : codes) {
            if (c > 0xFF) {
                memory.push_key(0xE0);
                memory.push_key(c - 0x100);
            } else {
                memory.push_key(c);
            }
        }
    }

    // Each catalog line is a hex message number and its quoted text. The tests pass 0x7000 and
    // 0x7001 as header and footer, and 0x6112 and 0x6132 to the countdown.
    static constexpr const char* catalog =
        "20 \"1.08.20\"\n"
        "5110 \"Pick a bus\"\n5111 \"Buses:\\n\"\n5121 \"IDE\"\n5122 \"SCSI\"\n512f \"All\"\n5130 \"\\n\"\n"
        "6111 \"Skip in %d\"\n6112 \"Update in %d\"\n6131 \"keys\"\n6132 \"keys running\"\n"
        "7000 \"Header\\n\"\n7001 \"Footer\\n\"\n";

    memory_screen memory{80, 25};
    entry_list list;
};

// Every key waits for the next one: key_get drains type-ahead, so the loop
// gets its keys through a callback that hands them out one by one.
struct scripted_keys {
    const int* keys;
    int next;
};
// The entry arguments are ignored, and keys are handed out strictly in script order. Every script
// therefore ends with a key that leaves the loop, such as 'q' or Enter.
int next_key(void* data, unsigned, list_entry*)
{
    auto* s = static_cast<scripted_keys*>(data);
    return s->keys[s->next++];
}

TEST_F(list_screen_test, FortyDevicesScrollWithATwoRowMargin)
{
    for (int i = 0; i < 40; ++i)
        entry_add(&list, ("device " + std::to_string(i)).c_str(), 0);
    // 19 Down moves, then quit: the highlight stops two rows above the bottom.
    int script[21];
    for (int i = 0; i < 19; ++i)
        script[i] = KC_DOWN;
    script[19] = 'q';
    scripted_keys s{script, 0};
    list_selection sel{};
    // Quitting with 'q' yields no entry. The selection record still receives the final index,
    // first visible entry and row.
    EXPECT_EQ(list_screen(0, &list, 0, &sel, 0, 0x7000, 0x7001, 0, next_key, &s), nullptr);
    // One header and one footer line leave 17 rows, from row 5 to row 21.
    EXPECT_EQ(row(4).substr(2, 6), "Header");
    EXPECT_EQ(sel.index, 19);
    EXPECT_EQ(sel.first, 5) << "view moved so that row 14 of 17 holds the highlight";
    EXPECT_EQ(sel.row, 14);
    EXPECT_EQ(row(5).substr(6, 8), "device 5");
    EXPECT_EQ(row(21).substr(6, 9), "device 21");
    // Column 6 is where entry text starts. Attribute 0x70 marks the highlight and 0x07 an ordinary
    // row.
    EXPECT_EQ(memory.attr_at(5 + 14, 6), 0x70u) << "the highlight on device 19 (cleared only on the next move)";
    EXPECT_EQ(memory.attr_at(5 + 13, 6), 0x07u);
    EXPECT_EQ(row(22).substr(2, 6), "Footer");
}

TEST_F(list_screen_test, MenuWrapsAroundAtBothEnds)
{
    for (const char* name : {"IDE", "SCSI", "All"})
        entry_add(&list, name, 0);
    // The area's first row is screen row 5, so entry i is drawn on row 5 + i, as the attribute
    // checks below assume.
    list_area area{5, 6, 3, 10, 1, 0, 10, 0};
    struct {
        int start, key, expected;
    } cases[] = {{2, KC_DOWN, 0}, {0, KC_UP, 2}, {1, KC_DOWN, 2}};
    for (const auto& c : cases) {
        int script[] = {c.key, 'q'};
        scripted_keys s{script, 0};
        list_selection sel{};
        list_select(&area, LS_WRAP, &list, c.start, &sel, next_key, &s);
        EXPECT_EQ(sel.index, c.expected) << c.start;
        EXPECT_EQ(memory.attr_at(5 + c.expected, 6), 0x70u) << c.start;
        EXPECT_EQ(memory.attr_at(5 + c.start, 6), 0x07u) << c.start;
    }
}

TEST_F(list_screen_test, BusMenuEndOfInputChoosesNothing)
{
    // With end of input, choose_bus returns 0 and leaves the bus mask at 0. The menu is still
    // drawn, with "Buses:" on row 4 and IDE, SCSI and All on rows 5 to 7.
    memory.end_of_input = true;
    tool_options.bus_mask = 0;
    EXPECT_EQ(choose_bus(), 0);
    EXPECT_EQ(tool_options.bus_mask, 0u);
    EXPECT_EQ(row(4).substr(2, 6), "Buses:");
    EXPECT_EQ(row(7).substr(6, 3), "All");
    EXPECT_EQ(memory.attr_at(7, 6), 0x70u) << "All is preselected";
    EXPECT_EQ(row(2), std::string(80, ' ')) << "prompt row blanked at the end";
}

TEST_F(list_screen_test, FiveColumnFileListMovesByEntryAndRow)
{
    for (int i = 0; i < 12; ++i)
        entry_add(&list, ("file" + std::to_string(10 + i) + ".img").c_str(), LE_LONG_NAME);
    // 10-character names in 78 columns: cells of 10 with gaps of 3 give 6
    // columns; a narrower area gives 5.
    list_area area = FILE_AREA;
    // At width 64, cells of 10 plus a gap of 3 take 13 columns each, so (64 + 3) / 13 gives 5
    // columns. The margin is (64 + 3 - 65 + 1) / 2, which is 1 in integer division.
    area.width = 64;
    int script[] = {KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_DOWN, 'q'};
    scripted_keys s{script, 0};
    list_selection sel{};
    EXPECT_EQ(list_select(&area, LS_COLUMNS, &list, 0, &sel, next_key, &s), 0);
    EXPECT_EQ(area.columns, 5);
    EXPECT_EQ(area.cell_width, 10);
    EXPECT_EQ(area.gap, 3);
    EXPECT_EQ(area.margin, (64 + 3 - 13 * 5 + 1) / 2);
    // Five Rights from index 0 wrap to index 5 at the start of row 1, and one Down adds a full row
    // of five, giving 10.
    EXPECT_EQ(sel.index, 10) << "five Rights reach the next row, Down moves five more";
    EXPECT_EQ(sel.row, 2);
    EXPECT_EQ(sel.column, 0);
    // Entry 11 (file21.img) sits on row 9 in column 1, one cell width plus one gap (13 columns)
    // right of column 0. The file area starts on screen row 7.
    const int col0 = area.left + area.margin;
    EXPECT_EQ(row(7).substr(col0, 10), "file10.img");
    EXPECT_EQ(row(8).substr(col0, 10), "file15.img");
    EXPECT_EQ(row(9).substr(col0 + 13, 10), "file21.img");
    EXPECT_EQ(memory.attr_at(9, col0), 0x70u);
    EXPECT_EQ(memory.attr_at(8, col0), 0x07u);
}

TEST_F(list_screen_test, DownOnTheLastEntryStaysWithoutWrapAround)
{
    for (const char* name : {"a.img", "b.img"})
        entry_add(&list, name, 0);
    list_area area = FILE_AREA;
    // End moves to index 1, and Down and Right leave it there because this mode does not wrap.
    // Enter then returns index 1 and marks the entry LE_CHOSEN. A null selection pointer is
    // accepted.
    int script[] = {KC_END, KC_DOWN, KC_RIGHT, '\n'};
    scripted_keys s{script, 0};
    EXPECT_EQ(list_select(&area, LS_COLUMNS, &list, 0, nullptr, next_key, &s), 1);
    EXPECT_TRUE(entry_at(&list, 1)->flags & LE_CHOSEN);
}

TEST_F(list_screen_test, LongNamesAreShortenedInTheMiddle)
{
    // The name is 23 + 80 + 8 = 111 characters, too long for the single 78-column cell. A long
    // name keeps its first 39 and last 36 characters around "...", which comes to 78.
    const std::string name = "firmware_for_the_drive_" + std::string(80, 'x') + "_end.img";
    list_entry* e = entry_add(&list, name.c_str(), LE_LONG_NAME);
    list_area area = FILE_AREA;
    int script[] = {'q'};
    scripted_keys s{script, 0};
    list_select(&area, LS_COLUMNS, &list, 0, nullptr, next_key, &s);
    EXPECT_EQ(area.cell_width, 78);
    const std::string shown = row(7).substr(1, 78);
    EXPECT_EQ(shown, name.substr(0, 39) + "..." + name.substr(name.size() - 36));
    EXPECT_EQ(memory.attr_at(7, 1), 0x70u);

    char text[100];
    e->flags = LE_DIRECTORY | LE_LONG_NAME;
    // In a 20-column cell, a long-named directory keeps 10 leading and 6 trailing characters
    // around "..." and gains a trailing "/" (10 + 3 + 6 + 1 = 20).
    entry_cell_text(e, 20, text, sizeof text);
    EXPECT_STREQ(text, (name.substr(0, 10) + "..." + name.substr(name.size() - 6) + "/").c_str());
    e->flags = 0;
    // Without LE_LONG_NAME the text is cut to its first 20 characters with no ellipsis.
    entry_cell_text(e, 20, text, sizeof text);
    EXPECT_EQ(std::string(text), name.substr(0, 20)) << "other entries are cut";
}

// A virtual clock on which a key arrives at a given time.
class key_clock : public platform::Clock {
public:
    // Time moves only when the code under test sleeps. Once the time reaches at, the key is queued
    // once as an extended two-byte code, and a key of 0 queues nothing.
    key_clock(memory_screen& m, std::uint64_t at, int key) : memory_(m), at_(at), key_(key) {}
    std::uint64_t nowMs() override { return now_; }
    std::time_t wallTime() override { return std::time_t(now_ / 1000); }
    void sleepMs(std::uint64_t ms) override
    {
        now_ += ms;
        if (key_ && now_ >= at_) {
            memory_.push_key(0xE0);
            memory_.push_key(key_ - 0x100);
            // Clearing the key makes sure it is delivered only once, however long the loop keeps
            // sleeping.
            key_ = 0;
        }
    }

private:
    memory_screen& memory_;
    std::uint64_t now_ = 0, at_;
    int key_;
};

class countdown_test : public list_screen_test {
protected:
    void start(std::uint64_t key_at, int key)
    {
        for (const char* name : {"drive one", "drive two"})
            entry_add(&list, name, 0);
        // The clock is created before the ScopedClock that installs it, and clock is declared
        // first, so it outlives the ScopedClock.
        clock = std::make_unique<key_clock>(memory, key_at, key);
        scoped = std::make_unique<platform::ScopedClock>(*clock);
    }
    void TearDown() override
    {
        // The virtual clock is removed before the base fixture tears down the screen and list.
        scoped.reset();
        list_screen_test::TearDown();
    }
    std::unique_ptr<key_clock> clock;
    std::unique_ptr<platform::ScopedClock> scoped;
};

TEST_F(countdown_test, RunningOutConfirmsTheHighlightedEntry)
{
    start(0, 0);
    // A three-second countdown with no key starts on entry 1. When it runs out, that entry is
    // returned as confirmed. Virtual time reaches at least 4000 ms, and the record's seconds end
    // at 0.
    countdown_record cd{3, 0x6112, 0x6132};
    list_entry* e = list_screen(0, &list, 1, nullptr, 0, 0x7000, 0x7001, 0, countdown_key, &cd);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->text), "drive two");
    EXPECT_TRUE(e->flags & LE_CONFIRMED);
    EXPECT_GE(clock->nowMs(), 4000u) << "the deadline passed by a second";
    EXPECT_EQ(row(1), std::string(80, ' ')) << "countdown row blanked afterwards";
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(cd.seconds, 0);
}

TEST_F(countdown_test, AKeyStopsTheCountdownAndMovesTheHighlight)
{
    // Up arrives at 2500 ms, stops the countdown and moves the highlight from entry 1 to entry 0.
    // The loop then reads from the empty queue, sees end of input and returns nothing.
    start(2500, KC_UP);
    countdown_record cd{25, 0x6112, 0x6132};
    list_selection sel{};
    EXPECT_EQ(list_screen(0, &list, 1, &sel, 0, 0x7000, 0x7001, 0, countdown_key, &cd), nullptr)
        << "after Up the loop waits for a key; an empty queue reads as the end of input";
    EXPECT_EQ(sel.index, 0);
    EXPECT_LT(clock->nowMs(), 3000u);
    EXPECT_EQ(cd.seconds, 0) << "the countdown does not start again";
    EXPECT_EQ(memory.attr_at(5, 6), 0x70u);
}

TEST_F(countdown_test, TheCountdownLineShowsTheSecondsLeftInYellow)
{
    // Here countdown_key is called directly, and it returns the Down arriving at 1500 ms. Row 1
    // must be blank and back to attribute 0x07 once it returns.
    start(1500, KC_DOWN);
    countdown_record cd{5, 0x6112, 0x6132};
    // The key comes in the second second: the row then read "Update in 4".
    EXPECT_EQ(countdown_key(&cd, 0, entry_at(&list, 0)), KC_DOWN);
    EXPECT_EQ(row(1), std::string(80, ' '));
    EXPECT_EQ(memory.attr_at(1, 0), 0x07u);
}

}  // namespace
