/*
 * Exercises the console output layer on a memory screen: the pager that stops after 24 lines and
 * waits for a key, the line and column counting behind it, plain and full-screen printing, the
 * status line and the log file. Keys come from a memory_screen installed with screen_use_backend,
 * and standard output is taken with captured_stdout. The pager keeps its count in the shared
 * pager_state, which carries over from one write to the next, so each case clears it before
 * paging. Cases that install a fresh screen put the fixture's screen back afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/tool_state.h"
#include "console/screen.h"
#include "frame_fixture.h"
#include "platform/win32.h"
#include "screens/main_screen.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/platform/file_text.h"

namespace {

class output_test : public frame_test {
protected:
    // Installs the fixture's screen before anything prints, and sets the prompt to "MORE " so that
    // prompts() can count it and the erase sequence has a known width.
    void SetUp() override
    {
        frame_test::SetUp();
        screen_use_backend(&keys);
        override_strings.more_prompt = "MORE ";
    }

    // Pages lines through the pager; returns what was printed.
    std::string page(const std::string& text)
    {
        // Turns the pager on for every call, so each paged write can stop and prompt.
        pager_state.enabled = 1;
        return captured_stdout([&] { pager_write(text.c_str()); });
    }

    // Builds n numbered lines; for example, lines(3) gives "l0\nl1\nl2\n". Callers append "tail"
    // with no newline, so the final text still needs one more line to be granted.
    static std::string lines(int n, const char* prefix = "l")
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += prefix + std::to_string(i) + "\n";
        return s;
    }

    static int prompts(const std::string& out)
    {
        int n = 0;
        // Moves pos one past each match so the same prompt is never counted twice.
        for (std::size_t pos = 0; (pos = out.find("MORE ", pos)) != std::string::npos; ++pos)
            ++n;
        return n;
    }

    // An 80 by 25 screen that feeds queued keys to the pager and records the cells that
    // full-screen output draws.
    memory_screen keys{80, 25};
};

TEST_F(output_test, PagerPromptsAfter24LinesAndSpaceGrantsTwenty)
{
    // One space is queued. The prompt comes after l0 to l23, which is 24 lines, and the space
    // grants 20 more, so 24 + 20 = 44 lines may print. The 43 lines plus the tail therefore need
    // no second prompt.
    keys.push_keys(" ", 1);
    std::string out = page(lines(43) + "tail");
    EXPECT_EQ(prompts(out), 1);
    // The prompt is erased in place by a carriage return, five blanks (the width of "MORE ") and a
    // second carriage return.
    EXPECT_NE(out.find("l23\nMORE \r     \rl24\n"), std::string::npos) << "prompt after 24 lines, then erased";
    EXPECT_EQ(pager_state.granted, 20);
    EXPECT_EQ(pager_state.lines, 43);
}

TEST_F(output_test, PagerKeysGrantLinesOrAreIgnored)
{
    // Each case gives the number of lines to page and the number of prompts that takes, chosen so
    // the keys run out exactly as the tail prints. For example, two Enters with 25 lines: a prompt
    // after 24 lines, one line granted, a second prompt, and one more line for the tail.
    struct {
        const char* name;
        const char* keys;
        int lines;
        int prompts;
    } cases[] = {
        {"enter grants one line", "\r\r", 25, 2},
        {"newline grants one line", "\n", 24, 1},
        {"j grants one line", "jj", 25, 2},
        {"space grants twenty", " ", 43, 1},
        {"ctrl-d grants twenty", "\x04", 43, 1},
        {"other keys are ignored", "xy\x01 ", 43, 1},
    };
    // Each case gets its own screen and empty pager state, so no key left over from one case
    // reaches the next.
    for (const auto& c : cases) {
        pager_state = {};
        memory_screen fresh{80, 25};
        screen_use_backend(&fresh);
        fresh.push_keys(c.keys, std::strlen(c.keys));
        // Each case ends before a further prompt: running out of keys would quit.
        std::string out;
        // A result of -1 means the write returned without ending the process.
        int code = exit_code_of([&] { out = page(lines(c.lines) + "tail"); });
        EXPECT_EQ(code, -1) << c.name;
        EXPECT_EQ(prompts(out), c.prompts) << c.name;
        // read_byte(false) returning -1 shows the key queue is empty, so every queued key was
        // used.
        EXPECT_EQ(fresh.read_byte(false), -1) << c.name << ": every key was used";
        screen_use_backend(&keys);
    }
}

TEST_F(output_test, PagerQuitKeysEndWithCodeFive)
{
    // Each quit key ends paging with exit code 5 at the first prompt, after 24 lines.
    for (const char* key : {"q", "Q", "\x1b"}) {
        pager_state = {};
        memory_screen fresh{80, 25};
        screen_use_backend(&fresh);
        fresh.push_keys(key, 1);
        EXPECT_EQ(exit_code_of([&] { page(lines(30)); }), 5) << int(key[0]);
        EXPECT_EQ(pager_state.lines, 24) << "nothing more is printed after the quit";
        screen_use_backend(&keys);
    }
    pager_state = {};
    // With no key left and end_of_input set, the first prompt ends the run with code 5 as well.
    keys.end_of_input = true;
    EXPECT_EQ(exit_code_of([&] { page(lines(30)); }), 5) << "end of input quits";
}

TEST_F(output_test, PagerCountsColumnsOfControlCharacters)
{
    // On the 80-column screen, 200 characters plus a newline take 80 + 80 + 40 columns, which
    // makes three lines. Backspace stops at column 0, so "ab" and three backspaces leave "c" at
    // column 1. A tab at column 3 moves to 8, so "x" lands on 9. A tab at column 79 reaches 80,
    // which ends the line.
    struct {
        const char* name;
        std::string text;
        long lines;
        int column;
    } cases[] = {
        {"200 characters are three lines", std::string(200, 'a') + "\n", 3, 0},
        {"80 columns end a line", std::string(80, 'a'), 1, 0},
        {"bell takes no column", std::string(79, 'a') + "\a", 0, 79},
        {"backspace goes back", "ab\b\b\bc", 0, 1},
        {"tab to the next multiple of 8", "abc\tx", 0, 9},
        {"tab at column 79 ends the line", std::string(79, 'a') + "\t", 1, 0},
        {"carriage return resets", "abcdef\rxy", 0, 2},
    };
    for (const auto& c : cases) {
        pager_state = {};
        page(c.text);
        EXPECT_EQ(pager_state.lines, c.lines) << c.name;
        EXPECT_EQ(pager_state.column, c.column) << c.name;
    }
}

// The same text reaches standard output and the log. Only the log starts with a newline, because
// this is the process's first log write.
TEST_F(output_test, OutputGoesToTheLogFirstThenThePlainConsole)
{
    std::string log = temp_dir + "/out.log";
    log_set_file(log.c_str());
    std::string out = captured_stdout([] {
        out_printf("%s %d\n", "value", 7);
        out_newline();
    });
    EXPECT_EQ(out, "value 7\n\n");
    EXPECT_EQ(fake::fileText(log), "\nvalue 7\n\n") << "the first write of the process begins with a newline";
}

TEST_F(output_test, FullScreenOutputIsWrappedIntoTheCurrentWindow)
{
    // In full-screen mode output goes into the window rows of the memory screen, not to standard
    // output.
    ASSERT_EQ(screen_begin(), 0);
    std::string words;
    for (int i = 0; i < 16; ++i)
        words += "word" + std::to_string(i) + " ";
    std::string out = captured_stdout([&] { out_printf("%s\n", words.c_str()); });
    EXPECT_EQ(out, "") << "nothing on standard output in full-screen mode";
    // Rows 4 and 5 are read from column 2 for 76 columns. word0 to word11 take 74 characters, and
    // word12 would need 80, so word12 starts the next row.
    std::string first = std::string(keys.row_text(4)).substr(2, 76);
    std::string second = std::string(keys.row_text(5)).substr(2, 76);
    EXPECT_EQ(first.substr(0, 74), "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 ");
    EXPECT_EQ(second.substr(0, 26), "word12 word13 word14 word1");
    EXPECT_TRUE(keys.cursor_visible);
}

TEST_F(output_test, StatusLineInLineModeAddsANewlineOnlyWhenMissing)
{
    // Message numbers are written in hex, so status_line(0x5210) picks entry 5210. Entry 5210 has
    // no trailing newline and gets one; entry 3460 already ends in one and gets no second.
    ASSERT_TRUE(load_catalog("20 \"1.08.20\"\n5210 \"Checking %s\"\n3460 \"Waiting\\n\"\n"));
    std::string out = captured_stdout([] {
        status_line(0x5210, "file");
        status_line(0x3460);
        status_clear();
    });
    // status_clear prints nothing in line mode, since only the two status texts appear.
    EXPECT_EQ(out, "Checking file\nWaiting\n");
}

TEST_F(output_test, StatusLineInFullScreenReplacesRowOneInYellow)
{
    ASSERT_TRUE(load_catalog("20 \"1.08.20\"\n5210 \"Checking %s\"\n"));
    std::string log = temp_dir + "/status.log";
    log_set_file(log.c_str());
    ASSERT_EQ(screen_begin(), 0);
    // Row 1 holds at most 79 characters. "Checking " takes 9, so 70 of the 100 f's fit and column
    // 80 stays blank.
    status_line(0x5210, std::string(100, 'f').c_str());
    std::string row = keys.row_text(1);
    EXPECT_EQ(row, "Checking " + std::string(70, 'f') + " ") << "at most 79 characters";
    // The same attribute is checked at both ends of the row.
    EXPECT_EQ(keys.attr_at(1, 0), 0x0Eu);
    EXPECT_EQ(keys.attr_at(1, 79), 0x0Eu);
    status_clear();
    EXPECT_EQ(std::string(keys.row_text(1)), std::string(80, ' '));
    std::string logged = fake::fileText(log);
    // Every status change is logged with "line1: ", and that includes the empty text written by
    // status_clear.
    EXPECT_NE(logged.find("line1: Checking " + std::string(70, 'f') + "\nline1: \n"), std::string::npos);
}

TEST_F(output_test, LogAppendsWithPlusAndAfterBeingClosed)
{
    std::string log = temp_dir + "/append.log";
    {
        // The extra scope closes the stream before the log opens the file.
        std::ofstream(log) << "old\n";
    }
    // A leading + makes the log append to the existing file, and after log_close the next
    // log_printf reopens it, still appending.
    std::string name = "+" + log;
    log_set_file(name.c_str());
    log_printf("one\n");
    log_close();
    log_printf("two\n");
    EXPECT_EQ(fake::fileText(log), "old\n\none\ntwo\n");

    // Without + the file is truncated, and "fresh" gets no leading newline because the process has
    // already written to the log.
    log_set_file(log.c_str());
    log_printf("fresh\n");
    EXPECT_EQ(fake::fileText(log), "fresh\n") << "without + the file is rewritten; only the process's first write adds a newline";
}

TEST_F(output_test, LogWritesKeepErrnoAndNeverFail)
{
    // The folder does not exist, so every write to this log fails. errno and the last OS error
    // must come out unchanged, so a failure being reported is not hidden by the tracing of it.
    log_set_file((temp_dir + "/no/such/dir/x.log").c_str());
    errno = EACCES;
    SetLastError(ERROR_BUSY);
    log_printf("lost\n");
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(log_open(), -1);
    log_set_file("+");
    EXPECT_EQ(log_open(), -1) << "an empty name disables the log";
}

}  // namespace
