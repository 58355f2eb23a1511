// The pieces of quellan-cli: its command line, the terminal questions, the
// progress line and the tab captions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "devices/DeviceCaption.h"
#include "cli/TerminalFrontEnd.h"
#include "devices/TapeDevice.h"

namespace {

// The expected mode plus the parsed fields. For Invalid rows the fields are not checked, only that
// an error text is set.
struct OptionsCase {
    const char* name;
    std::vector<const char*> args;
    CliOptions::Mode mode;
    const char* device;
    bool yes;
    const char* save;
    const char* command;
};

// --help wins even after run. Options may come before or after the command, and "--" lets a
// command start with dashes. The device is kept as text, so 99999999999 parses without a range
// check, while "-1", an empty "--device=", a missing value or one that looks like an option are
// rejected. A second command or an extra word after list is rejected as well.
const OptionsCase kOptionsCases[] = {
    {"List", {"list"}, CliOptions::Mode::List, "", false, "", ""},
    {"Help", {"--help"}, CliOptions::Mode::Help, "", false, "", ""},
    {"HelpAfterRun", {"run", "--help"}, CliOptions::Mode::Help, "", false, "", ""},
    {"RunPlain", {"run", "rwtest;"}, CliOptions::Mode::Run, "", false, "", "rwtest;"},
    {"RunAllOptions", {"run", "--device", "2", "--yes", "--save", "a.log", "etest;"}, CliOptions::Mode::Run, "2", true,
     "a.log", "etest;"},
    {"OptionsAfterTheCommand", {"run", "etest;", "--device", "1"}, CliOptions::Mode::Run, "1", false, "", "etest;"},
    {"CommandAfterDoubleDash", {"run", "--", "--odd"}, CliOptions::Mode::Run, "", false, "", "--odd"},
    // Any other spelling is a drive name, looked up among the drives found.
    {"DeviceBySerial", {"run", "--device", "DS41234", "show;"}, CliOptions::Mode::Run, "DS41234", false, "", "show;"},
    {"DeviceJoined", {"run", "--device=/dev/nst0", "show;"}, CliOptions::Mode::Run, "/dev/nst0", false, "", "show;"},
    {"DeviceJoinedEmpty", {"run", "--device=", "show;"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"DeviceMissing", {"run", "show;", "--device"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"NegativeDevice", {"run", "--device", "-1", "show;"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"DeviceLooksLikeAnOption", {"run", "--device", "--yes", "show;"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"HugeDevice", {"run", "--device", "99999999999", "show;"}, CliOptions::Mode::Run, "99999999999", false, "",
     "show;"},
    {"Version", {"--version"}, CliOptions::Mode::Version, "", false, "", ""},
    {"SaveWithoutFile", {"run", "show;", "--save"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"TwoCommands", {"run", "show;", "etest;"}, CliOptions::Mode::Invalid, "", false, "", ""},
    {"ListWithArguments", {"list", "extra"}, CliOptions::Mode::Invalid, "", false, "", ""},
};

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ParsesTheCommandLine)
{
    // The parser expects a real argv layout, so a program name is placed first. argv.data() stays
    // valid for the call because argv outlives it.
    std::vector<const char*> argv{"quellan-cli"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CliOptions options = ParseCliOptions(int(argv.size()), argv.data());
    EXPECT_EQ(options.mode, GetParam().mode);
    // An Invalid result carries only its error text, so the field checks are skipped.
    if (options.mode == CliOptions::Mode::Invalid) {
        EXPECT_FALSE(options.error.empty());
        return;
    }
    EXPECT_EQ(options.device, GetParam().device);
    EXPECT_EQ(options.yes, GetParam().yes);
    EXPECT_EQ(options.saveFile, GetParam().save);
    EXPECT_EQ(options.command, GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OptionsTest, testing::ValuesIn(kOptionsCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Contents rewinds and reads the stream to EOF one byte at a time. It leaves the position at the
// end, so anything written afterwards is appended.
std::string Contents(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) {
        text += char(ch);
    }
    return text;
}

// "y" and "Yes" confirm, while "n", an empty line and end of input decline. In these tests the
// first flag confirms without asking, like --yes, and the second says that input is a terminal.
TEST(TerminalDialogsTest, AsksOnATerminalAndTakesOnlyYes)
{
    struct Case {
        const char* typed;
        bool answer;
    };
    for (const Case c : {Case{"y\n", true}, Case{"Yes\n", true}, Case{"n\n", false}, Case{"\n", false},
                         Case{"", false}}) {
        std::FILE* in = std::tmpfile();
        std::FILE* prompt = std::tmpfile();
        std::fputs(c.typed, in);
        // The typed answer is written and then rewound, so the dialog reads it from the start.
        std::rewind(in);
        TerminalDialogs dialogs(false, true, in, prompt);
        EXPECT_EQ(dialogs.ConfirmWarning("WARNING: text"), c.answer) << c.typed;
        // The question follows the warning on its own line and ends without a newline, so the
        // answer is typed on the same line.
        EXPECT_NE(Contents(prompt).find("WARNING: text\nContinue? [y/N] "), std::string::npos);
        std::fclose(in);
        std::fclose(prompt);
    }
}

TEST(TerminalDialogsTest, WithoutATerminalOnlyYesConfirms)
{
    std::FILE* prompt = std::tmpfile();
    // With neither a terminal nor --yes, the dialog declines and its text points to --yes.
    EXPECT_FALSE(TerminalDialogs(false, false, stdin, prompt).ConfirmWarning("WARNING: text"));
    EXPECT_NE(Contents(prompt).find("--yes"), std::string::npos);
    EXPECT_TRUE(TerminalDialogs(true, false, stdin, prompt).ConfirmWarning("WARNING: text"));
    std::fclose(prompt);
}

TEST(ProgressLineTest, DrawsBothBarsAndClearsThemAroundOutputLines)
{
    std::FILE* terminal = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ProgressLine progress(terminal);
    TerminalBar writeBar(progress, true);
    TerminalBar readBar(progress, false);
    TerminalList list(out, progress);
    // The write bar is 25 characters wide for a range of 50, so each '#' stands for two steps.
    // Fifty single steps give 25 '#', and the read bar's 2 steps give one '#'. Counts are padded
    // to two digits, which explains "  2/50".
    for (int step = 0; step < 50; ++step) {
        writeBar.Advance(1);
    }
    readBar.Advance(2);
    // "\r\033[K" is a carriage return plus the ANSI erase-to-end-of-line sequence. It clears the
    // bars before an output line, so the line never lands in the middle of them.
    list.AddLine("Write Command Complete.");
    progress.Finish();
    const std::string drawn = Contents(terminal);
    EXPECT_NE(drawn.find("Write [#########################] 50/50   Read [#........................]  2/50"),
              std::string::npos);
    EXPECT_NE(drawn.find("\r\033[K"), std::string::npos);
    // Finish ends the drawing with a newline, so the shell prompt starts on a fresh line.
    EXPECT_EQ(drawn.back(), '\n');
    EXPECT_EQ(Contents(out), "Write Command Complete.\n");
    EXPECT_STREQ(list.LineAt(0).CStr(), "Write Command Complete.");
    std::fclose(terminal);
    std::fclose(out);
}

TEST(ProgressLineTest, NeverCountsPastItsRange)
{
    std::FILE* terminal = std::tmpfile();
    ProgressLine progress(terminal);
    TerminalBar writeBar(progress, true);
    // A 5 MB test sends 80 steps, one per block.
    writeBar.Advance(80);
    // The 80 steps are clamped to the range of 50. No drawing ever shows a count past 50, and the
    // last drawing is the full bar.
    EXPECT_EQ(progress.WriteShown(), 50);
    const std::string drawn = Contents(terminal);
    EXPECT_EQ(drawn.find("51/50"), std::string::npos);
    EXPECT_EQ(drawn.find("80/50"), std::string::npos);
    EXPECT_NE(drawn.rfind("Write [#########################] 50/50"), std::string::npos);
    std::fclose(terminal);
}

TEST(TerminalListTest, AClosedOutputEndsTheOutputButKeepsTheLines)
{
    // With SIGPIPE ignored, writing to the closed pipe fails with EPIPE instead of killing the
    // test process. The setting stays for the rest of the test binary.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    std::FILE* out = ::fdopen(ends[1], "w");
    ProgressLine progress(nullptr);
    TerminalList list(out, progress);
    list.AddLine("first");
    // A pipe opened with fdopen is fully buffered, so OutputLost being true right after the first
    // line shows each line is flushed at once.
    EXPECT_TRUE(list.OutputLost());
    list.AddLine("second");
    EXPECT_EQ(list.LineCount(), 2) << "kept for --save";
    std::fclose(out);
}

TEST(TerminalDialogsTest, AStopRequestDeclinesAQuestionThatWaitsForAnAnswer)
{
    int ends[2];
    // The write end stays open until the end, so a read would never see EOF. With stop already
    // true, the dialog must return false without reading, or the test would hang.
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* in = ::fdopen(ends[0], "r");
    std::FILE* prompt = std::tmpfile();
    const std::atomic<bool> stop{true};
    // Nothing is ever typed: only the stop request ends the wait.
    EXPECT_FALSE(TerminalDialogs(false, true, in, prompt, &stop).ConfirmWarning("WARNING: text"));
    std::fclose(in);
    ::close(ends[1]);
    std::fclose(prompt);
}

TEST(ProgressLineTest, DrawsNothingWithoutATerminal)
{
    std::FILE* out = std::tmpfile();
    // With no terminal, lines still reach the output without any escape sequence or bar text.
    ProgressLine progress(nullptr);
    TerminalBar bar(progress, true);
    TerminalList list(out, progress);
    bar.Advance(1);
    list.AddLine(" ");
    progress.Finish();
    EXPECT_EQ(Contents(out), " \n");
    std::fclose(out);
}

// isScsi is passed as the first capability flag.
struct CaptionCase {
    DriveFamily family;
    bool isScsi;
    const char* serial;
    const char* caption;
};

TEST(TabCaptionTest, PrefixOfTheFamilyAndTheSerialRule)
{
    // The serial follows the family prefix after two spaces. "Unavailable" in any case, even with
    // trailing spaces, leaves the caption and spaces with no serial. Lto1 and Lto2 share "LTO",
    // and both loaders share "LTO Loader". Travan captions never show the serial: they name the
    // bus instead, chosen by isScsi.
    const CaptionCase cases[] = {
        {DriveFamily::Lto1, true, "HU1", "LTO  HU1"},
        {DriveFamily::Lto2, true, "Unavailable", "LTO   "},
        {DriveFamily::Lto2, true, "UNAVAILABLE  ", "LTO   "},
        {DriveFamily::Dat72, true, "DT7", "DAT 72  DT7"},
        {DriveFamily::Dds4, true, "DS4", "DDS4 (DAT)  DS4"},
        {DriveFamily::Dds3, true, "unavailable", "DDS3 (DAT)   "},
        {DriveFamily::LtoLoader, true, "LL1", "LTO Loader  LL1"},
        {DriveFamily::Lto2Loader, true, "LL2", "LTO Loader  LL2"},
        {DriveFamily::Travan40, false, "TA0", "Travan 40,  IDE/ATAPI  "},
        {DriveFamily::Travan8G, true, "x", "Travan  SCSI "},
        {DriveFamily::Travan20G, false, "x", "Travan  IDE/ATAPI "},
    };
    for (const CaptionCase& c : cases) {
        // A fresh device for each case keeps family, capabilities and serial from carrying over
        // between rows.
        TapeDevice device;
        device.SetFamily(c.family);
        device.SetCapabilities(c.isScsi, false, false);
        device.SetSerial(c.serial);
        EXPECT_STREQ(TabCaption(device).CStr(), c.caption) << int(c.family) << " " << c.serial;
    }
}

}  // namespace
