/*
 * Checks how OutputChannel handles each line it is given, using fake windows that record every
 * call. A line that exactly matches a control token steps a progress bar or raises the
 * firmware-notice callback. Any other line is cut at its first control character, added to the
 * list, repainted and selected. A line of 59 or more characters also widens the list once. The
 * file also covers SaveLog appending the list's lines to a file, timestamps in ctime form read
 * from the platform clock, and TerminalBeeper ringing the bell while timing the tone on that
 * clock. The derived fixtures add a scratch directory or pin TZ to UTC and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/OutputChannel.h"
#include "app/TerminalBeeper.h"
#include "engine_fakes.h"
#include "platform/clock.h"

namespace {

class OutputChannelTest : public testing::Test {
protected:
    // Every test starts wired to the fixture's own list and bars. Tests that need clean fakes call
    // SetOutputWindows again, which replaces these pointers.
    OutputChannelTest() { channel.SetOutputWindows(&list, &writeBar, &readBar); }

    FakeBeeper beeper;
    int firmwareNotices = 0;
    // Members are built in declaration order, so beeper and firmwareNotices exist before the
    // channel captures them. The window fakes come later, but the constructor body only takes
    // their addresses, and by then every member is built.
    OutputChannel channel{beeper, [this] { ++firmwareNotices; }};
    FakeList list;
    FakeBar writeBar;
    FakeBar readBar;
};

// One row per input line: the steps each bar should take, the firmware notices raised, and the
// lines the list should then hold.
struct TokenCase {
    const char* text;
    int writeSteps;
    int readSteps;
    int firmwareNotices;
    std::vector<std::string> lines;
};

TEST_F(OutputChannelTest, ControlTokensActInsteadOfShowing)
{
    // Tokens match whole and case-sensitively. A lowercase token, a trailing space or a trailing
    // period makes the text an ordinary line, shown as written. A trailing CR LF is dropped before
    // matching, so that row still acts.
    const TokenCase cases[] = {
        {"MSG_MOVE_WRITE_PROGRESS_BAR", 1, 0, 0, {}},
        {"MSG_MOVE_READ_PROGRESS_BAR", 0, 1, 0, {}},
        {"MSG_FIRMWARE_SUCCESS", 0, 0, 1, {}},
        {"MSG_MOVE_READ_PROGRESS_BAR\r\n", 0, 1, 0, {}},  // the line ends at the break
        {"msg_move_read_progress_bar", 0, 0, 0, {"msg_move_read_progress_bar"}},
        {"MSG_MOVE_READ_PROGRESS_BAR ", 0, 0, 0, {"MSG_MOVE_READ_PROGRESS_BAR "}},
        {"MSG_FIRMWARE_SUCCESS.", 0, 0, 0, {"MSG_FIRMWARE_SUCCESS."}},
    };
    // Fresh fakes and a zeroed counter per row keep the counts from one row out of the next; the
    // callback is shared by every row.
    for (const TokenCase& c : cases) {
        FakeList freshList;
        FakeBar freshWrite;
        FakeBar freshRead;
        firmwareNotices = 0;
        channel.SetOutputWindows(&freshList, &freshWrite, &freshRead);
        channel.WriteLine(c.text);
        EXPECT_EQ(freshWrite.position, c.writeSteps) << c.text;
        // A bar is expected to be enabled only once stepped: one token gives position 1, enabled,
        // and exactly one repaint.
        EXPECT_EQ(freshWrite.enabled, c.writeSteps > 0) << c.text;
        EXPECT_EQ(freshWrite.repaints, c.writeSteps) << c.text;
        EXPECT_EQ(freshRead.position, c.readSteps) << c.text;
        EXPECT_EQ(freshRead.enabled, c.readSteps > 0) << c.text;
        EXPECT_EQ(freshRead.repaints, c.readSteps) << c.text;
        EXPECT_EQ(firmwareNotices, c.firmwareNotices) << c.text;
        EXPECT_EQ(freshList.lines, c.lines) << c.text;
    }
}

TEST_F(OutputChannelTest, ProgressTokensWithoutBarsChangeNothing)
{
    // With both bars null, progress tokens do nothing at all, and they are still not shown as text
    // in the list.
    channel.SetOutputWindows(&list, nullptr, nullptr);
    channel.WriteLine("MSG_MOVE_WRITE_PROGRESS_BAR");
    channel.WriteLine("MSG_MOVE_READ_PROGRESS_BAR");
    EXPECT_TRUE(list.calls.empty());
    // The fixture's bars were the windows before this call; a zero sum shows neither moved.
    EXPECT_EQ(writeBar.position + readBar.position, 0);
}

struct LineCase {
    std::string text;
    std::vector<std::string> calls;  // what the list is asked to do, in order
};

TEST_F(OutputChannelTest, PlainLinesAreAddedRepaintedAndSelected)
{
    // These lengths straddle the widening threshold. 58 characters add normally, while 59 first
    // set the extent to 3000.
    const std::string line58(58, 'a');
    const std::string line59(59, 'b');
    // Only a single space skips the selection. Two spaces and the empty string are selected like
    // any line. Text after a newline or tab is dropped, so only "first" and "tab" reach the list.
    const LineCase cases[] = {
        {"Issued Cmd: Read Log Pages.", {"add:Issued Cmd: Read Log Pages.", "repaint", "select:0"}},
        {" ", {"add: ", "repaint"}},  // the separator does not move the selection
        {"  ", {"add:  ", "repaint", "select:0"}},
        {"", {"add:", "repaint", "select:0"}},
        {line58, {"add:" + line58, "repaint", "select:0"}},
        {line59, {"extent:3000", "add:" + line59, "repaint", "select:0"}},
        {"first\nsecond", {"add:first", "repaint", "select:0"}},
        {"tab\there", {"add:tab", "repaint", "select:0"}},
    };
    for (const LineCase& c : cases) {
        FakeList freshList;
        channel.SetOutputWindows(&freshList, nullptr, nullptr);
        channel.WriteLine(c.text.c_str());
        EXPECT_EQ(freshList.calls, c.calls) << '"' << c.text << '"';
    }
}

TEST_F(OutputChannelTest, SelectionFollowsTheLastLineButNotTheSeparator)
{
    // Selection is the new line's index: "two" is 1, the separator at index 2 leaves it at 1, and
    // "three" moves it to 3.
    channel.WriteLine("one");
    channel.WriteLine("two");
    EXPECT_EQ(list.selected, 1);
    channel.WriteLine(" ");
    EXPECT_EQ(list.selected, 1);
    channel.WriteLine("three");
    EXPECT_EQ(list.selected, 3);
    EXPECT_EQ(list.lines, (std::vector<std::string>{"one", "two", " ", "three"}));
}

TEST_F(OutputChannelTest, WideExtentIsNeverTakenBack)
{
    // 80 characters exceed the threshold, so the extent becomes 3000. The later short line neither
    // narrows it nor sets it again.
    channel.WriteLine(std::string(80, 'w').c_str());
    channel.WriteLine("short");
    EXPECT_EQ(list.extent, 3000);
    EXPECT_EQ(std::count(list.calls.begin(), list.calls.end(), "extent:3000"), 1);
}

TEST_F(OutputChannelTest, LongLineIsKeptTo4094Characters)
{
    // 5000 characters are cut to 4094, the TextBuffer capacity that text_buffer_test pins.
    channel.WriteLine(std::string(5000, 'l').c_str());
    ASSERT_EQ(list.lines.size(), 1u);
    EXPECT_EQ(list.lines[0].size(), 4094u);
}

TEST_F(OutputChannelTest, WithoutAListLinesAreDropped)
{
    channel.SetOutputWindows(nullptr, nullptr, nullptr);
    channel.WriteLine("nowhere");
    // GetLogLine reads back from the list, so with no list the dropped line yields empty text.
    EXPECT_STREQ(channel.GetLogLine(0).CStr(), "");
}

TEST_F(OutputChannelTest, GetLogLineReadsTheList)
{
    channel.WriteLine("zero");
    channel.WriteLine("one");
    EXPECT_STREQ(channel.GetLogLine(0).CStr(), "zero");
    EXPECT_STREQ(channel.GetLogLine(1).CStr(), "one");
    // An index past the last line gives empty text rather than failing.
    EXPECT_STREQ(channel.GetLogLine(2).CStr(), "");
}

TEST_F(OutputChannelTest, BeepBusyIsAThousandHertzForAQuarterSecond)
{
    channel.BeepBusy();
    // The fake records each beep as frequency/duration.
    EXPECT_EQ(beeper.beeps, std::vector<std::string>{"1000Hz/250ms"});
}

// A temporary directory removed with its files at the end of the test.
class SaveLogTest : public OutputChannelTest {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory. The
        // ASSERT stops the test before any file path is used.
        char pattern[] = "/tmp/quellan-savelog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/log.txt";
    }
    void TearDown() override
    {
        // The file goes first because rmdir only removes an empty directory. In tests that never
        // create the file, the failed remove is ignored.
        std::remove(path.c_str());
        rmdir(directory.c_str());
    }

    std::string FileText() const
    {
        std::ifstream in(path);
        std::stringstream text;
        // Reads the whole file through its buffer in one step.
        text << in.rdbuf();
        return text.str();
    }

    std::string directory;
    std::string path;
};

TEST_F(SaveLogTest, AppendsEveryLineEachTime)
{
    channel.WriteLine("Tue Nov 14 22:13:20 2023");
    channel.WriteLine("Issued Cmd: Read Log Pages.");
    channel.WriteLine(" ");

    // Each list line is written followed by "\n", the single-space separator included.
    ASSERT_TRUE(channel.SaveLog(path.c_str()));
    const std::string once = "Tue Nov 14 22:13:20 2023\nIssued Cmd: Read Log Pages.\n \n";
    EXPECT_EQ(FileText(), once);

    // A second save appends the same three lines again rather than rewriting the file, because
    // saving leaves the list as it was.
    ASSERT_TRUE(channel.SaveLog(path.c_str()));
    EXPECT_EQ(FileText(), once + once);
    EXPECT_EQ(list.lines.size(), 3u);  // the list is not cleared
}

TEST_F(SaveLogTest, KeepsWhatTheFileAlreadyHeld)
{
    {
        // The inner scope closes the stream, so "earlier\n" is on disk before SaveLog opens the
        // file.
        std::ofstream out(path);
        out << "earlier\n";
    }
    channel.WriteLine("now");
    ASSERT_TRUE(channel.SaveLog(path.c_str()));
    EXPECT_EQ(FileText(), "earlier\nnow\n");
}

TEST_F(SaveLogTest, FailsWhenTheFileCannotBeOpened)
{
    channel.WriteLine("line");
    // Three ways opening fails: a parent directory that does not exist, a path that is a
    // directory, and an empty path.
    EXPECT_FALSE(channel.SaveLog((directory + "/missing/log.txt").c_str()));
    EXPECT_FALSE(channel.SaveLog(directory.c_str()));  // a directory
    EXPECT_FALSE(channel.SaveLog(""));
}

TEST_F(SaveLogTest, FailsWhenTheLinesCannotBeWritten)
{
    // /dev/full opens for writing, but every write to it fails. This reaches the write failure
    // rather than the open failure, and is skipped where the device is absent.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    channel.WriteLine("line");
    EXPECT_FALSE(channel.SaveLog("/dev/full"));
}

// A clock standing still at a chosen time of day.
class FixedClock : public platform::Clock {
public:
    // Only wallTime matters to these tests; nowMs stays 0 and sleeping returns at once.
    explicit FixedClock(std::time_t wall) : wall_(wall) {}
    std::uint64_t nowMs() override { return 0; }
    std::time_t wallTime() override { return wall_; }
    void sleepMs(std::uint64_t) override {}

private:
    std::time_t wall_;
};

class TimestampTest : public OutputChannelTest {
protected:
    void SetUp() override
    {
        // Whether TZ was set is kept apart from its value, since an unset TZ and an empty one
        // differ. TearDown can then restore exactly what was there. tzset makes the C library
        // reread the variable.
        const char* tz = std::getenv("TZ");
        savedTz = tz == nullptr ? "" : tz;
        hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        // Uninstalls the clock so no later test reaches the FixedClock, which is a local of a test
        // body that has ended.
        platform::setClock(nullptr);
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::string savedTz;
    bool hadTz = false;
};

TEST_F(TimestampTest, FormatsAsCtimeWithoutTheLineBreak)
{
    // In UTC, 1700000000 is 22:13:20 on 14 Nov 2023 and 1704153600 is midnight on 2 Jan 2024.
    // ctime pads a one-digit day to width two with a space.
    const struct {
        std::time_t time;
        const char* text;
    } cases[] = {
        {1700000000, "Tue Nov 14 22:13:20 2023"},
        {1704153600, "Tue Jan  2 00:00:00 2024"},  // one-digit day padded with a space
        {0, "Thu Jan  1 00:00:00 1970"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatCtime(c.time).CStr(), c.text);
        // ctime_r needs 26 bytes. Comparing against it shows each expected string is the C
        // library's own text minus its final newline.
        char reference[32];
        ASSERT_NE(ctime_r(&c.time, reference), nullptr);
        EXPECT_EQ(std::string(c.text) + "\n", reference);
    }
}

TEST_F(TimestampTest, PrintTimestampWritesTheClocksTimeOfDay)
{
    // The printed time comes from the installed clock's wallTime, not from the real time.
    FixedClock clock(1700000000);
    platform::setClock(&clock);
    channel.PrintTimestamp();
    EXPECT_EQ(list.lines, std::vector<std::string>{"Tue Nov 14 22:13:20 2023"});
}

}  // namespace

namespace {

// nowMs returns the total slept, so time advances only through sleepMs.
class SleepRecordingClock : public platform::Clock {
public:
    std::uint64_t nowMs() override { return slept; }
    std::time_t wallTime() override { return 0; }
    void sleepMs(std::uint64_t ms) override { slept += ms; }

    std::uint64_t slept = 0;
};

TEST(TerminalBeeperTest, RingsTheBellAndLastsTheToneOnThePlatformClock)
{
    SleepRecordingClock clock;
    platform::setClock(&clock);
    // A temporary file stands in for the terminal so its output can be read back.
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);

    TerminalBeeper beeper(terminal);
    beeper.Beep(1000, 250);

    // The clock is uninstalled before the checks, while the local clock is still alive.
    platform::setClock(nullptr);
    // A beep of 1000 Hz for 250 ms sleeps 250 ms and writes exactly one bell character; the
    // frequency is not written.
    EXPECT_EQ(clock.slept, 250u);
    std::rewind(terminal);
    EXPECT_EQ(std::fgetc(terminal), '\a');
    EXPECT_EQ(std::fgetc(terminal), EOF);
    std::fclose(terminal);
}

}  // namespace
