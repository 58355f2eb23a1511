// Option handling in the process (parse_options with an exit handler that
// throws) and the whole program run as a child process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/tool_state.h"
#include "console/screen.h"
#include "main/options.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/fimbrel/tool_exit.h"
#include "support/platform/child_program.h"
#include "support/platform/file_text.h"

namespace {

// Every message of start-up as its number and inserts, so that a test sees
// which message was given with what.
const char* const marker_catalog =
    "20 \"1.08.20\"\n"
    "1500 \"BANNER %s\"\n"
    "1501 \"LINE2\"\n"
    "1502 \"HELP1\"\n"
    "1503 \"HELP2\"\n"
    "3000 \"%s error: \"\n"
    "3010 \"#3010 %s\"\n"
    "3020 \"#3020 %s\"\n"
    "3021 \"#3021 %s\"\n"
    "3023 \"#3023 %s\"\n"
    "3032 \"#3032 %s\"\n"
    "3033 \"#3033 %s\"\n"
    "3034 \"#3034 %s\"\n"
    "3035 \"#3035 %s\"\n"
    "3036 \"#3036 %s\"\n"
    "3040 \"#3040 %s\"\n"
    "3050 \"#3050 %s\"\n"
    "3051 \"#3051 %s\"\n"
    "3053 \"#3053 %s\"\n"
    "3060 \"#3060 %s\"\n"
    "3061 \"#3061 %s %s %c\"\n"
    "3062 \"#3062 %s %s %c\"\n"
    "3063 \"#3063 %s %s %c\"\n"
    "3065 \"#3065 %s\"\n"
    "3066 \"#3066 %s %s\"\n"
    "3071 \"#3071 %s %s\"\n"
    "8010 \"#8010 %s\"\n";

// Error reports wrap at 76 columns; this joins the lines again.
std::string unwrapped(std::string text)
{
    // The last character is skipped, so a trailing newline stays and only inner breaks become
    // spaces; for example, "a\nb\n" becomes "a b\n".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n')
            text[i] = ' ';
    }
    return text;
}

std::string make_temp_dir()
{
    char pattern[] = "/tmp/fimbrel_start_XXXXXX";
    // mkdtemp rewrites the X's in place and returns null on failure; an empty string then stands
    // for no folder.
    return mkdtemp(pattern) ? pattern : "";
}

// ---------------------------------------------------------------------------
// In the process: the scanner and each option letter.

struct option_case {
    std::vector<std::string> args;   // command word first
    int exit_code;                   // -1: parsing succeeded
    std::string output;              // what the error printed
    std::function<void()> check;     // further expectations on success
};

// Each case gets a fresh folder and reset tool, report and catalog state, with the marker catalog
// loaded from that folder.
class options_test : public ::testing::TestWithParam<option_case> {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        tool_state_reset();
        report_reset();
        msg_reset();
        // An exit now throws tool_exit_thrown carrying the code, and the test body catches it, so
        // a refused option ends the parse and not the test process.
        set_exit_handler(throw_tool_exit);
        std::ofstream(dir + "/test.msg") << marker_catalog;
        msg_load((dir + "/test.msg").c_str());
        // Cleared so that no command chosen by an earlier case carries over.
        current_command = nullptr;
    }
    void TearDown() override
    {
        msg_reset();
        report_reset();
        // Removes the throwing exit handler so it does not reach later tests.
        set_exit_handler(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_P(options_test, ParsesOrEndsWithItsMessage)
{
    const option_case& c = GetParam();
    std::vector<std::string> words = c.args;
    for (std::string& w : words) {
        // $DIR stands for this case's folder, and each word holds at most one.
        std::size_t at = w.find("$DIR");
        if (at != std::string::npos)
            w.replace(at, 4, dir);
    }
    std::string expected = c.output;
    if (std::size_t at = expected.find("$DIR"); at != std::string::npos)
        expected.replace(at, 4, dir);
    // parse_options takes argv as mutable pointers ending in null, the same shape main receives.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The command's row supplies the word for the error prefix, its flags and its option letters.
    const command_entry* row = command_find(argv[0]);
    ASSERT_NE(row, nullptr);
    tool_frame.command_name = row->word;
    int code = -1;
    int count = 0;
    ::testing::internal::CaptureStdout();
    try {
        // Profile loading and banners belong to later steps; options only here.
        count = parse_options(int(words.size()), argv.data(), row->flags & ~(CF_PROFILE | CF_BANNER),
                              row->options);
    } catch (const tool_exit_thrown& e) {
        // The thrown code is the exit code the tool asked for. code stays -1 when parsing returns
        // normally.
        code = e.code;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(unwrapped(out), expected);
    // On success parse_options returns 1, leaving only the command word, and argv has been
    // rewritten so argv[1] is the terminating null.
    if (code == -1) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(argv[count], nullptr);
        if (c.check)
            c.check();
    }
}

// Builds a case that must parse without output, with optional further checks on tool_options.
option_case ok(std::vector<std::string> args, std::function<void()> check = {})
{
    return {std::move(args), -1, "", std::move(check)};
}

// Builds a case that must end with exit code 4 and print one line; the newline is added here.
option_case fails(std::vector<std::string> args, std::string output)
{
    return {std::move(args), 4, std::move(output) + "\n", {}};
}

// Letters combine after one - or /, and a repeated flag counts up. -t reads C-style numbers, so
// 0x1f is 31, 017 is 15 and 08 fails. A value option given twice ends with #3023, and a missing
// value has its own message. -q wants digits and names the character it refuses. -b adds 1 for
// scsi and 2 for ide or atapi in any letter case. After -- every word is a leftover, and leftovers
// end with #3020.
INSTANTIATE_TEST_SUITE_P(
    Options, options_test,
    ::testing::Values(
        ok({"update", "-gz"}, [] {
            // "-gz" sets both flags from one word.
            EXPECT_EQ(tool_options.debug_trace, 1);
            EXPECT_EQ(tool_options.lun0_only, 1);
        }),
        ok({"update", "/G"}, [] { EXPECT_EQ(tool_options.debug_trace, 1); }),
        ok({"update", "-g", "-g"}, [] { EXPECT_EQ(tool_options.debug_trace, 2); }),
        ok({"autoupdate", "-c", "-cj"}, [] {
            // -c counts each time it appears, including inside "-cj", so console_mode ends at 2.
            EXPECT_EQ(tool_options.console_mode, 2);
            EXPECT_EQ(tool_options.force_out_of_date, 1);
        }),
        ok({"list", "-t", "0x1f"}, [] { EXPECT_EQ(tool_options.device_number, 31); }),
        ok({"list", "-t017"}, [] { EXPECT_EQ(tool_options.device_number, 15); }),
        ok({"list", "-t", "0"}, [] { EXPECT_EQ(tool_options.device_number, 0); }),
        fails({"list", "-t", "08"}, "list error: #3051 08"),
        fails({"list", "-t", "5x"}, "list error: #3051 5x"),
        fails({"list", "-t"}, "list error: #3050 -t"),
        fails({"list", "-t", "1", "-t", "2"}, "list error: #3023 -t"),
        ok({"status", "-q", "310"}),
        fails({"status", "-q", "4"}, "status error: #3062 -q 4 4"),
        fails({"status", "-q", "11"}, "status error: #3063 -q 11 1"),
        fails({"status", "-q", "a"}, "status error: #3061 -q a a"),
        fails({"status", "-q"}, "status error: #3060 -q"),
        fails({"status", "-q1", "-q2"}, "status error: #3023 -q"),
        ok({"status", "-r"}, [] { EXPECT_EQ(tool_options.machine_readable, 1); }),
        ok({"list", "-b", "scsi", "-b", "IDE"}, [] { EXPECT_EQ(tool_options.bus_mask, 3u); }),
        ok({"list", "-batapi"}, [] { EXPECT_EQ(tool_options.bus_mask, 2u); }),
        ok({"list", "-b", "SCSI"}, [] { EXPECT_EQ(tool_options.bus_mask, 1u); }),
        ok({"list"}, [] { EXPECT_EQ(tool_options.bus_mask, 0u); }),
        fails({"list", "-b", "usb"}, "list error: #3066 -b usb"),
        fails({"list", "-b"}, "list error: #3065 -b"),
        fails({"list", "extra"}, "list error: #3020 extra"),
        fails({"list", "--", "-g"}, "list error: #3020 -g"),
        fails({"list", "extra", "-g"}, "list error: #3020 extra"),
        fails({"ver", "-x"}, "ver error: #3021 -x"),
        fails({"ver", "/x"}, "ver error: #3021 /x"),
        fails({"ver", "-:"}, "ver error: #3021 -:"),
        fails({"ver", "-t", "1"}, "ver error: #3021 -t"),
        ok({"update", "-i", "a.ini"}, [] { EXPECT_STREQ(tool_options.profile_file, "a.ini"); }),
        ok({"update", "-Ib.ini"}, [] { EXPECT_STREQ(tool_options.profile_file, "b.ini"); }),
        fails({"update", "-i", "a.ini", "-i", "b.ini"}, "update error: #3023 -i"),
        fails({"update", "-i"}, "update error: #3032 -i"),
        fails({"update", "-i", ""}, "update error: #3032 -i"),
        ok({"update", "-i", "-g"}, [] {
            EXPECT_STREQ(tool_options.profile_file, "-g") << "the next word whatever it looks like";
            // "-g" was consumed as the file name, so the trace flag stays off.
            EXPECT_EQ(tool_options.debug_trace, 0);
        }),
        fails({"update", "-l", "+"}, "update error: #3033 -l"),
        fails({"update", "-l"}, "update error: #3033 -l"),
        fails({"update", "-o", "+"}, "update error: #3034 -o"),
        fails({"update", "-o", "a", "-o", "b"}, "update error: #3023 -o"),
        fails({"update", "-f", ""}, "update error: #3035 -f"),
        fails({"update", "-p", ""}, "update error: #3036 -p"),
        fails({"status", "-s", ""}, "status error: #3053 -s"),
        fails({"update", "-l", "$DIR/no/such/dir/x.log"},
              "update error: #3040 $DIR/no/such/dir/x.log: System error 2: Undecoded system error"),
        ok({"update", "-p", "$DIR"}, [] { EXPECT_NE(tool_options.firmware_dir[0], '\0'); }),
        fails({"update", "-p", "$DIR/none"}, "update error: \"$DIR/none\": Undecoded program error"),
        fails({"update", "-p", "$DIR", "-p", "$DIR"}, "update error: #3023 -p"),
        ok({"status", "-s", "SN*"}, [] { EXPECT_STREQ(tool_options.serial_pattern, "SN*"); }),
        fails({"status", "-s", "{a,b"}, "status error: \"{a,b\": Undecoded program error"),
        fails({"status", "-s", "a", "-s", "b"}, "status error: #3023 -s"),
        ok({"help", "-g"}),
        ok({"autoupdate", "--"}),
        ok({"autoupdate", "//"})),
    [](const ::testing::TestParamInfo<option_case>& param_info) {
        // The index keeps cases with the same words apart. Other characters become 'x', and names
        // are cut to 60 characters.
        std::string name = std::to_string(param_info.index);
        for (const std::string& word : param_info.param.args) {
            name += '_';
            for (char ch : word)
                name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : 'x';
        }
        return name.substr(0, 60);
    });

TEST_F(options_test, PathsThatDoNotFitAreRefusedNotCut)
{
    // A 300-character path does not fit the option's storage, so it is refused with exit code 4
    // rather than shortened.
    std::string word = "update", option = "-i", path(300, 'p');
    char* argv[] = {word.data(), option.data(), path.data(), nullptr};
    tool_frame.command_name = "update";
    int code = -1;
    ::testing::internal::CaptureStdout();
    try {
        // The option string has getopt form: a letter followed by ':' takes a value.
        parse_options(3, argv, 0, ":gi:l:");
    } catch (const tool_exit_thrown& e) {
        code = e.code;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 4);
    // "update error: -i \"" is 18 characters, so the first 34 hold it plus 16 of the p's.
    EXPECT_EQ(unwrapped(out).substr(0, 34), "update error: -i \"" + std::string(16, 'p'));
    EXPECT_NE(unwrapped(out).find("\": System error 36: Undecoded system error"), std::string::npos) << out;
}

// Paths as typed on Linux: doubled and trailing separators, "." and ".."
// components and patterns inside components; a file named from the root is
// not put under -p.
TEST_F(options_test, PathSpellingsOfDirectoryAndFirmwareFile)
{
    std::filesystem::create_directories(dir + "/fw/sub");
    std::ofstream(dir + "/fw/a.bin") << "x";
    std::ofstream(dir + "/p.ini") << "[fimbrel]\n";
    // A relative -f is taken under -p, so "../a.bin" with -p $/fw/sub gives $/fw/a.bin. Without
    // -p, firmware_dir stays empty even though -f names a file. A file path ending in / is
    // refused.
    struct {
        std::vector<std::string> args;   // after the command word; $ stands for the test folder
        const char* firmware_dir;        // expected, $ for the test folder; nullptr: refused
        const char* firmware_file;
    } cases[] = {
        {{"-p", "$/fw/"}, "$/fw", ""},
        {{"-p", "$//fw"}, "$/fw", ""},
        {{"-p", "$/./fw/."}, "$/fw", ""},
        {{"-p", "$/fw/sub/.."}, "$/fw", ""},
        {{"-p", "$/fw/sub/../"}, "$/fw", ""},
        {{"-p", "$/f?/"}, "$/fw", ""},
        {{"-p", "$/fw/../f*/sub//"}, "$/fw/sub", ""},
        {{"-p", "$/fw/a.bin/"}, nullptr, nullptr},
        {{"-i", "$/p.ini", "-p", "$/fw", "-f", "$/fw/a.bin"}, "$/fw", "$/fw/a.bin"},
        {{"-i", "$//p.ini", "-p", "$/fw/sub", "-f", "$//fw/./a.bin"}, "$/fw/sub", "$/fw/a.bin"},
        {{"-i", "$/fw/../p.ini", "-p", "$/fw/sub/", "-f", "../a.bin"}, "$/fw/sub", "$/fw/a.bin"},
        {{"-i", "$/./p.i?i", "-p", "$/fw/", "-f", "*.bin"}, "$/fw", "$/fw/a.bin"},
        {{"-i", "$/fw/sub/../../p.ini", "-f", "$/fw/sub/../{a,b}.bin"}, "", "$/fw/a.bin"},
    };
    // Replaces every $ with the test folder, in arguments and in expected values alike.
    auto expand = [this](std::string text) {
        for (std::size_t at; (at = text.find('$')) != std::string::npos;)
            text.replace(at, 1, dir);
        return text;
    };
    for (const auto& c : cases) {
        // Reset per case so values set by one case are not seen as repeats by the next.
        tool_state_reset();
        report_reset();
        std::vector<std::string> words = {"update"};
        std::string typed;
        for (const std::string& a : c.args) {
            words.push_back(expand(a));
            typed += a + " ";
        }
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const command_entry* row = command_find("update");
        tool_frame.command_name = row->word;
        int code = -1;
        ::testing::internal::CaptureStdout();
        try {
            parse_options(int(words.size()), argv.data(), row->flags & ~(CF_PROFILE | CF_BANNER), row->options);
        } catch (const tool_exit_thrown& e) {
            code = e.code;
        }
        std::string out = ::testing::internal::GetCapturedStdout();
        // Refused cases check only the exit code, not the values left behind.
        if (c.firmware_dir == nullptr) {
            EXPECT_EQ(code, 4) << typed;
            continue;
        }
        // out is added to the failure message so the printed error explains a refusal.
        EXPECT_EQ(code, -1) << typed << out;
        EXPECT_EQ(std::string(tool_options.firmware_dir), expand(c.firmware_dir)) << typed;
        EXPECT_EQ(std::string(tool_options.firmware_file), expand(c.firmware_file)) << typed;
    }
}

// ---------------------------------------------------------------------------
// The built program as a child process.

struct run_result {
    int code;
    std::string out;
};

// Standard output and error read together, no input.
run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "")
{
    // argv[0] is the program path, followed by the arguments as given.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child runs in cwd, so relative names such as out.txt or run.log resolve there.
    fake::ProgramResult result = fake::runProgram(program, argv, {.folder = cwd});
    return {result.code, result.out};
}

// Each test runs a copy of the built program in a fresh folder, beside the platform library and a
// catalog of markers. Messages then show their numbers and inserts instead of real texts.
class program_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        // A copy of the program beside a catalog of markers.
        std::filesystem::copy_file(FIMBREL_BIN, dir + "/fimbrel");
        std::filesystem::copy_file(PLATFORM_LIB, dir + "/" + std::filesystem::path(PLATFORM_LIB).filename().string());
        std::ofstream(dir + "/fimbrel.msg") << marker_catalog;
        marked = dir + "/fimbrel";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string marked;
};

TEST_F(program_test, CommandWordsAndTheirErrors)
{
    // With no command, or with help, the usage lines print and the run ends with 4. help accepts
    // no options and no words. An option before the command word, or an unknown word, is reported
    // under the program's own name with #3010. ver prints the catalog's version entry and exits 0.
    struct {
        std::vector<std::string> args;
        int code;
        std::string out;
    } cases[] = {
        {{}, 4, "BANNER 1.08.20\nLINE2\nHELP1\nHELP2\n"},
        {{"HELP"}, 4, "BANNER 1.08.20\nLINE2\nHELP1\nHELP2\n"},
        {{"/?", "-x"}, 4, "help error: #3021 -x\n"},
        {{"--HELP", "extra"}, 4, "help error: #3020 extra\n"},
        {{"-g", "update"}, 4, "fimbrel error: #3010 -g\n"},
        {{"nosuch"}, 4, "fimbrel error: #3010 nosuch\n"},
        {{"ver"}, 0, "1.08.20\n"},
        {{"--Version"}, 0, "1.08.20\n"},
        {{"ver", "-x"}, 4, "ver error: #3021 -x\n"},
        {{"list", "-t", "08"}, 4, "list error: #3051 08\n"},
        {{"scan", "-x"}, 4, "scan error: #3021 -x\n"},
    };
    for (const auto& c : cases) {
        run_result r = run(marked, c.args, dir);
        std::string words;
        for (const std::string& a : c.args)
            words += a + " ";
        EXPECT_EQ(r.code, c.code) << words;
        EXPECT_EQ(r.out, c.out) << words;
    }
}

TEST_F(program_test, OutputRedirectionAndLog)
{
    std::ofstream(dir + "/out.txt") << "before\n";
    // "+out.txt" appends to the file and "out.txt" rewrites it; in both cases nothing reaches the
    // console.
    EXPECT_EQ(run(marked, {"ver", "-o", "+out.txt"}, dir).out, "");
    EXPECT_EQ(fake::fileText(dir + "/out.txt"), "before\n1.08.20\n");
    EXPECT_EQ(run(marked, {"ver", "-o", "out.txt"}, dir).out, "");
    EXPECT_EQ(fake::fileText(dir + "/out.txt"), "1.08.20\n");
    // "-" keeps output on the console.
    EXPECT_EQ(run(marked, {"ver", "-o", "-"}, dir).out, "1.08.20\n");
    // The output file is created without write permission for others.
    EXPECT_EQ(std::filesystem::status(dir + "/out.txt").permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);

    // A missing folder ends with #3040 and the errno detail.
    run_result r = run(marked, {"ver", "-o", "no/such/out.txt"}, dir);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "ver error: #3040 no/such/out.txt: System error 2: Undecoded system error\n");

    // update applies -o only together with -f: without it output stays here.
    r = run(marked, {"update", "-o", "up.txt"}, dir);
    EXPECT_EQ(r.code, 4) << "no profile here";
    // The first error printed is the one about fimbrel.ini, so no -o failure comes before it.
    EXPECT_EQ(r.out.find("update error: \"fimbrel.ini\""), r.out.find("update error")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/up.txt"));

    // The value is joined to its letter in "-lrun.log". The log starts with a newline and the
    // command line as run, then a system line, the profile error and exit(4).
    r = run(marked, {"update", "-gz", "-lrun.log"}, dir);
    EXPECT_EQ(r.code, 4);
    std::string log = fake::fileText(dir + "/run.log");
    EXPECT_EQ(log.substr(0, log.find("Win")), "\n" + marked + " update -gz -lrun.log\n");
    EXPECT_NE(log.find("\nWinXP 5.1 Build="), std::string::npos) << log;
    EXPECT_NE(log.find("update error: \"fimbrel.ini\""), std::string::npos) << log;
    EXPECT_NE(log.find("exit(4)\n"), std::string::npos) << log;
}

TEST_F(program_test, CatalogFaultsEndStartUp)
{
    // A catalog whose version entry differs from the program's is refused by path with exit code
    // 4.
    std::ofstream(dir + "/fimbrel.msg") << "20 \"1.08.19\"\n";
    run_result r = run(marked, {"ver"}, dir);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(unwrapped(r.out), "fimbrel error: \"" + dir + "/fimbrel.msg\": Incorrect message file version\n");
    std::filesystem::remove(dir + "/fimbrel.msg");
    r = run(marked, {"ver"}, dir);
    EXPECT_EQ(r.code, 4);
    // With no catalog at all, the open error prints without the "fimbrel error: " prefix.
    EXPECT_EQ(r.out, "\"" + dir + "/fimbrel.msg\": Message file open error\n");
}

// A text that does not fit the inserts of its message is refused at start-up
// before anything is formatted, and msgck names it with its line.
TEST_F(program_test, CatalogTextsThatDoNotFitTheirInserts)
{
    struct {
        const char* entry;    // replaces the entry of the same number
        const char* reason;   // nullptr: the text fits
    } cases[] = {
        {"1500 \"%s %s %s %s %s\"", "conversion 2 \"%s\" has no insert"},
        {"3010 \"#3010 %d\"", "conversion 1 \"%d\" does not take the s insert"},
        {"3061 \"#3061 %s %s %ld\"", "conversion 3 \"%ld\" does not take the c insert"},
        {"3066 \"#3066 %s %.*s\"", "conversion 2 \"%.*s\" takes its width from an insert"},
        {"3021 \"#3021 %s%n\"", "conversion 2 \"%n\" writes into memory"},
        {"3020 \"#3020 %s at 50%\"", "stray '%' at offset 14"},
        {"3023 \"#3023 %1$s\"", "stray '%' at offset 6"},
        {"1501 \"100%% %%s\"", nullptr},
        {"3071 \"#3071 %-20.20s\"", nullptr},
        {"3062 \"#3062 %s %s %x\"", nullptr},
    };
    for (const auto& c : cases) {
        // The number is the entry text up to its first space, for example "3061".
        std::string number(c.entry, std::strchr(c.entry, ' '));
        std::istringstream in(marker_catalog);
        std::string catalog;
        int line = 0, at = 0;
        for (std::string text; std::getline(in, text);) {
            ++line;
            // rfind at position 0 tests for a prefix, so only the line that starts with the number
            // and a space is swapped, and its line in the catalog is noted.
            if (text.rfind(number + " ", 0) == 0) {
                text = c.entry;
                at = line;
            }
            catalog += text + "\n";
        }
        ASSERT_NE(at, 0) << c.entry;
        std::ofstream(dir + "/fimbrel.msg") << catalog;
        const std::string path = dir + "/fimbrel.msg";
        run_result ver = run(marked, {"ver"}, dir);
        run_result msgck = run(marked, {"msgck"}, dir);
        // msgck exits 0 even when it has findings, and prints them instead.
        EXPECT_EQ(msgck.code, 0) << c.entry;
        if (c.reason == nullptr) {
            EXPECT_EQ(ver.code, 0) << c.entry;
            EXPECT_EQ(ver.out, "1.08.20\n") << c.entry;
            EXPECT_EQ(msgck.out, "") << c.entry;
            continue;
        }
        // The number is read as hex, so "3061" asks for the inserts declared for message 0x3061.
        const char* inserts = msg_declared_inserts(std::stoul(number, nullptr, 16));
        ASSERT_NE(inserts, nullptr) << c.entry;
        EXPECT_EQ(ver.code, 4) << c.entry;
        EXPECT_EQ(unwrapped(ver.out), "fimbrel error: \"" + path + "\": " + number +
                                          ": Message text does not fit its inserts \"" + inserts + "\": " +
                                          c.reason + "\n");
        char head[64];
        // msgck joins the path directly to "(line): " and the number as six hex digits; for entry
        // 3061, on the catalog's 21st line, that is "(21): 003061: ".
        std::snprintf(head, sizeof head, "(%d): %06lx: ", at, std::stoul(number, nullptr, 16));
        EXPECT_EQ(msgck.out, path + head + "Text does not fit its inserts \"" + inserts + "\": " + c.reason + "\n");
    }
}

TEST(built_program, RunsFromTheBuildTreeWithTheShippedCatalog)
{
    // The unchanged build finds its shipped catalog from the build tree.
    run_result r = run(FIMBREL_BIN, {"ver"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1.08.20\n");
    r = run(FIMBREL_BIN, {"msgck"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "") << "the shipped catalog has no findings";
    r = run(FIMBREL_BIN, {});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.out.find("Usage: fimbrel command [options]\n"), std::string::npos);
    // Output to a pipe is not paged, so the full usage prints without a prompt.
    EXPECT_EQ(r.out.find("--More--"), std::string::npos) << "no paging into a pipe";
    r = run(FIMBREL_BIN, {"list", "-b", "usb"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "list error: -b usb: Unknown bus name (scsi, ide or atapi)\n");
}

TEST(built_program, FirmwareFileMustBeOneFileWithAFirmwareName)
{
    std::string dir = make_temp_dir();
    // Two names match "*.bin" and one is not a firmware name, so each of the first three cases has
    // its own refusal.
    for (const char* name : {"a.bin", "b.bin", "note.txt"})
        std::ofstream(dir + "/" + name) << "x";
    struct {
        std::vector<std::string> args;
        std::string out_start;
    } cases[] = {
        {{"update", "-p", dir, "-f", "*.bin"}, "update error: \"" + dir + "/*.bin\": The name matches more than one entry"},
        {{"update", "-p", dir, "-f", "none.bin"}, "update error: \"" + dir + "/none.bin\": No file matches the name"},
        {{"update", "-p", dir, "-f", "note.txt"}, "update error: \"" + dir + "/note.txt\": Not a firmware file name ("},
    };
    for (const auto& c : cases) {
        run_result r = run(FIMBREL_BIN, c.args, dir);
        EXPECT_EQ(r.code, 4) << c.args.back();
        EXPECT_EQ(unwrapped(r.out).substr(0, c.out_start.size()), c.out_start) << c.args.back();
    }
    // One firmware file with a firmware name: the update goes on to look for the device.
    run_result r = run(FIMBREL_BIN, {"update", "-p", dir, "-f", "a.bin"}, dir);
    EXPECT_EQ(r.code, 4);
    // The run gets past the file checks and still ends with 4, now at the device search.
    EXPECT_NE(r.out.find("No host adapters found"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
