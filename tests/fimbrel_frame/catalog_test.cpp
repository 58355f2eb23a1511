/*
 * Exercises the message catalog reader end to end: tests feed catalog text through load_catalog,
 * then check lookups (msg_find, msg_find_into, msg_next, msg_get, device_type_name), the reports
 * printed for faults, and msgck_run's findings. The loaded catalog is global state, so a test that
 * loads more than once calls msg_reset (and report_reset) between loads. Every good catalog
 * carries message 0x20 with the version text "1.08.20"; a missing or different version ends the
 * load with exit code 4. Message numbers in the file are hexadecimal.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/tool_state.h"
#include "frame_fixture.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// Message 0x20 with the exact version text. It is looked up as 0x20 below and must match character
// for character.
const std::string version = "20 \"1.08.20\"\n";

class catalog_test : public frame_test {
protected:
    std::string path() { return "test.msg"; }
    // Returns "<missing>" for an absent message, so an empty text and a missing one can be told
    // apart.
    std::string text_of(unsigned long n)
    {
        const char* t = msg_find(n);
        return t ? t : "<missing>";
    }
};

struct bad_catalog {
    const char* name;
    std::string text;
    // An empty report marks a catalog that fails with code -1 and prints nothing.
    std::string report;   // after "<path>"
};

TEST_F(catalog_test, StartUpCheckEndsTheProgramOnEveryKindOfFault)
{
    const bad_catalog cases[] = {
        {"version only", version, ""},
        {"wrong version", "20 \"1.08.2\"\n", ": Incorrect message file version"},
        {"no version", "21 \"1.08.20\"\n", ": Version message (20) not found"},
        {"number with 0x prefix", "0x20 \"1.08.20\"\n", "(1): Message file syntax error: 'x': Unquoted character"},
        {"unterminated string", version + "\n30 \"abc\n", "(4): Message file syntax error: Unexpected end-of-file in c-string"},
        {"unterminated comment", version + "/* begun\n here\n\n", "(5): Message file syntax error: Unexpected end-of-file in comment begun on line 2"},
        {"lone slash", version + "30 / \"x\"\n", "(2): Message file syntax error: '/': Unquoted character"},
        {"number too large", "123456789 \"x\"\n" + version, "(1): Message file syntax error: Message number too large"},
        {"stray character", version + "\n\n30 \"x\";\n", "(4): Message file syntax error: ';': Unquoted character"},
        {"string ends at backslash", version + "30 \"x\\", "(2): Message file syntax error: Unexpected end-of-file in c-string"},
    };
    for (const bad_catalog& c : cases) {
        // Clears the catalog and report state so each case starts fresh.
        msg_reset();
        report_reset();
        int code = 0;
        std::string out = captured_stdout([&] { load_catalog(c.text, &code); });
        if (c.report.empty()) {
            EXPECT_EQ(code, -1) << c.name;
            EXPECT_EQ(out, "") << c.name;
            continue;
        }
        EXPECT_EQ(code, 4) << c.name;
        // Whole-file faults (report starting with ':') carry the "fimbrel error:" prefix and a
        // quoted path. Syntax faults start with "(line)" after the bare path.
        std::string prefix = c.report[0] == ':' ? "fimbrel error: \"" + path() + "\"" : path();
        EXPECT_EQ(unwrapped(out), prefix + c.report + "\n") << c.name;
    }
}

TEST_F(catalog_test, ReadsStringsEscapesContinuationsAndComments)
{
    // Strings before the first number join it ("lead " + "first"). Adjacent strings concatenate. A
    // backslash-newline joins lines both inside and between strings. Numbers are hex in either
    // case.
    ASSERT_TRUE(load_catalog(
        "\"lead \" // strings before the first number belong to it\n"
        "3020 \"first\"\n"
        + version +
        "3021 \"part one \" \"part two\"\n"
        "3022 \"joined \\\n"
        "inside\" \\\n"
        "\"and outside\"\n"
        "3023 \"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\\101\\0101\\777\"\n"
        "/* 3024 \"commented out\" */\n"
        "3025\n"
        "3026 \"crlf\"\r\n"
        "FfFf \"mixed case number\"\n"));
    EXPECT_EQ(text_of(0x3020), "lead first");
    EXPECT_EQ(text_of(0x3021), "part one part two");
    EXPECT_EQ(text_of(0x3022), "joined insideand outside");
    // Unknown escapes keep the letter (\q gives q). Octal takes at most three digits: \101 is 'A',
    // and \0101 is \010 followed by '1'. \777 (511) keeps only its low byte, 0xFF.
    EXPECT_EQ(text_of(0x3023), std::string("\a\b\f\n\r\t\v\\\"qA\x08" "1\xff"));
    EXPECT_EQ(text_of(0x3024), "<missing>");
    EXPECT_EQ(text_of(0x3025), "") << "a number without a string has an empty text";
    EXPECT_EQ(text_of(0x3026), "crlf");
    EXPECT_EQ(text_of(0xFFFF), "mixed case number");
}

TEST_F(catalog_test, LineNumbersCountContinuedLines)
{
    int code = 0;
    std::string out = captured_stdout([&] { load_catalog(version + "30 \"a\\\nb\" \\\n ?", &code); });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(out, path() + "(4): Message file syntax error: '?': Unquoted character\n");
}

TEST_F(catalog_test, KeepsAtMost2047Characters)
{
    // Text beyond 2047 characters is dropped even across joined strings: 2000 'a' plus 100 'b'
    // keeps 2000 'a' and 47 'b'. The next message is read normally.
    ASSERT_TRUE(load_catalog(version + "30 \"" + std::string(2000, 'a') + "\" \"" + std::string(100, 'b') +
                             "\"\n31 \"next\"\n"));
    std::string t = text_of(0x30);
    EXPECT_EQ(t.size(), 2047u);
    EXPECT_EQ(t.substr(1995), std::string(5, 'a') + std::string(47, 'b'));
    EXPECT_EQ(text_of(0x31), "next");
    char small[8];
    // An 8-byte buffer receives 7 characters and the terminator.
    EXPECT_STREQ(msg_find_into(0x30, small, sizeof small), "aaaaaaa");
}

TEST_F(catalog_test, TranslatesTheUpperHalfForTheConsoleCodePage)
{
    // The byte 0xA2 is translated according to nt_platform and the LC_ALL locale. In the C locale
    // it becomes 0x9B or 0xBD; under C.UTF-8 it is kept.
    struct {
        const char* locale;
        int nt;
        unsigned char expected;
    } cases[] = {{"C", 1, 0x9B}, {"C", 0, 0xBD}, {"C.UTF-8", 1, 0xA2}};
    // LC_ALL is saved here and restored after the loop so later tests see the original locale.
    const char* saved = std::getenv("LC_ALL");
    std::string saved_value = saved ? saved : "";
    for (const auto& c : cases) {
        msg_reset();
        setenv("LC_ALL", c.locale, 1);
        nt_platform = c.nt;
        ASSERT_TRUE(load_catalog(version + "30 \"\xA2\"\n"));
        EXPECT_EQ(static_cast<unsigned char>(text_of(0x30)[0]), c.expected) << c.locale << " nt " << c.nt;
    }
    if (saved)
        setenv("LC_ALL", saved_value.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(catalog_test, LinksJoinUpToFourTexts)
{
    // "@LINK" plus a hex number, with spaces or tabs optional, is replaced by the target's text.
    // At most four texts are joined: 3001 gathers a, b, c, d and drops d's link, while 3002 starts
    // at b, so detail is its fourth. An empty number just removes the link. "@LINK 20" reaches the
    // version text.
    ASSERT_TRUE(load_catalog(version +
                             "2041 \"detail\"\n"
                             "3000 \"see @LINK 2041\"\n"
                             "3001 \"a@LINK\t3002\"\n"
                             "3002 \"b@LINK3003\"\n"
                             "3003 \"c@LINK 3004\"\n"
                             "3004 \"d@LINK 2041\"\n"
                             "3005 \"to @LINK 4444 nowhere\"\n"
                             "3006 \"mail@host @LINK 2041\"\n"
                             "3007 \"empty @LINK\"\n"
                             "3008 \"@LINK 20\"\n"));
    EXPECT_EQ(text_of(0x3000), "see detail");
    EXPECT_EQ(text_of(0x3001), "abcd") << "the link in the fourth text is cut, not followed";
    EXPECT_EQ(text_of(0x3002), "bcddetail");
    EXPECT_EQ(text_of(0x3005), "to ") << "a missing target keeps what was gathered";
    EXPECT_EQ(text_of(0x3006), "mail@host @LINK 2041") << "only the first @ is examined";
    EXPECT_EQ(text_of(0x3007), "empty ");
    EXPECT_EQ(text_of(0x3008), "1.08.20");
}

TEST_F(catalog_test, FindsEveryMessageInAnyOrderOfFetchAndFile)
{
    // The file is unsorted. Any lookup order must find each entry, and numbers below the lowest
    // (0x5) or above the highest (0x60) are missing.
    ASSERT_TRUE(load_catalog("30 \"thirty\"\n" + version + "50 \"fifty\"\n40 \"forty\"\n10 \"ten\"\n"));
    const unsigned long order[] = {0x50, 0x40, 0x30, 0x20, 0x10, 0x10, 0x40, 0x30, 0x50};
    const char* texts[] = {"fifty", "forty", "thirty", "1.08.20", "ten", "ten", "forty", "thirty", "fifty"};
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(text_of(order[i]), texts[i]) << std::hex << order[i];
    EXPECT_EQ(text_of(0x60), "<missing>");
    EXPECT_EQ(text_of(0x5), "<missing>");
}

TEST_F(catalog_test, LooksUpFromWhatStartUpReadAndFindsARepeatedNumberAtItsFirstEntry)
{
    // The number 0x30 appears twice; lookups return its first entry.
    ASSERT_TRUE(load_catalog(version + "30 \"first\"\n40 \"forty\"\n30 \"second\"\n"));
    EXPECT_EQ(text_of(0x40), "forty");
    EXPECT_EQ(text_of(0x30), "first");
    // The file is not read again: changing it under the running program changes nothing.
    write_file(path(), version + "30 \"changed\"\n");
    EXPECT_EQ(text_of(0x30), "first");
    EXPECT_EQ(text_of(0x40), "forty");
    unsigned long number = 0;
    // The last lookup found 0x40 "forty", so msg_next returns the entry after it, the second 0x30.
    EXPECT_STREQ(msg_next(0x1000, &number), "second") << "the next entry follows the last one found";
    EXPECT_EQ(number, 0x30u);
}

TEST_F(catalog_test, MissingMessageIsFatalThroughMsgGet)
{
    ASSERT_TRUE(load_catalog(version));
    tool_frame.command_name = "list";
    int code = 0;
    // msg_get on an absent number ends the program. The report uses the command name, the quoted
    // path and the number in hex.
    std::string out = captured_stdout([&] { code = exit_code_of([] { msg_get(0x4311); }); });
    EXPECT_EQ(out, "list error: \"" + path() + "\": 4311: Message not found\n");
}

TEST_F(catalog_test, NextReadsInFileOrderBelowTheLimit)
{
    // 0x21504 taken modulo 0x20000 is 0x1504 (5380), so it counts as below the limit 0x1600.
    // Reading stops at 1600, which is not below the limit.
    ASSERT_TRUE(load_catalog(version + "1502 \"first\"\n1503 \"second\"\n21504 \"language two\"\n1600 \"end\"\n"));
    ASSERT_EQ(text_of(0x1502), "first");
    unsigned long number = 0;
    std::vector<std::string> seen;
    while (const char* t = msg_next(0x1600, &number))
        seen.push_back(std::to_string(number) + ":" + t);
    EXPECT_EQ(seen, (std::vector<std::string>{"5379:second", "5380:language two"}))
        << "numbers are taken modulo 0x20000";
    // msg_rewind restarts at the top of the file, whose first entry is the version text.
    msg_rewind();
    EXPECT_EQ(std::string(msg_next(0x1000, &number)), "1.08.20");
}

TEST_F(catalog_test, DeviceTypeNamesComeFromTheirRunWithTheDefault)
{
    // The type, taken modulo 32, is added to 0x2000. A type with no message of its own (e.g. 5)
    // gets 0x2020. 0x2021 is outside the run.
    ASSERT_TRUE(load_catalog(version + "2000 \"Disk drive\"\n2001 \"Tape drive\"\n2008 \"Changer\"\n"
                                       "2020 \"Other\"\n2021 \"not a type\"\n"));
    EXPECT_STREQ(device_type_name(1), "Tape drive");
    EXPECT_STREQ(device_type_name(0), "Disk drive");
    EXPECT_STREQ(device_type_name(8), "Changer");
    EXPECT_STREQ(device_type_name(5), "Other");
    EXPECT_STREQ(device_type_name(33), "Tape drive") << "type modulo 32";
    msg_reset();
    ASSERT_TRUE(load_catalog(version + "2000 \"Disk drive\"\n2001 \"Tape drive\"\n"));
    // With no 0x2020 default either, a fixed placeholder text is returned.
    EXPECT_STREQ(device_type_name(31), "(missing device type message)");
}

TEST_F(catalog_test, MsgckReportsEachKindOfFinding)
{
    // Per-line findings are reported first, in file order. A number not above the previous one is
    // both Duplicate (if seen before) and Sequence. A text starting with FIMBREL and another
    // number is Suspicious. 1845 characters is Excessive length. Then each number lacking its
    // 0x100000-higher counterpart is listed.
    const std::string catalog = version +                  // line 1
                                "1502 \"help\"\n"          // 2
                                "3010 \"a\"\n"             // 3
                                "3020 \"b\"\n"             // 4
                                "3010 \"dup\"\n"           // 5: duplicate and sequence
                                "3021 \"FIMBREL3022 text\"\n"   // 6: suspicious
                                "3022 \"FIMBREL3022 text\"\n"   // 7: fine
                                "3023 \"" + std::string(1845, 'x') + "\"\n"   // 8: too long
                                "103010 \"other language\"\n";               // 9
    ASSERT_TRUE(load_catalog(catalog));
    std::string p = path();
    std::string out = captured_stdout([] { msgck_run(stdout); });
    std::string expected = p + "(5): 003010: Duplicate\n" +
                           p + "(5): 003010: Sequence\n" +
                           p + "(6): 003021: \"FIMBREL3022\": Suspicious error message header\n" +
                           p + "(8): 003023: Excessive length\n" +
                           p + "(4): 003020: 103020: Alternate language message number missing\n" +
                           p + "(6): 003021: 103021: Alternate language message number missing\n" +
                           p + "(7): 003022: 103022: Alternate language message number missing\n" +
                           p + "(8): 003023: 103023: Alternate language message number missing\n";
    // 3010 exists in both languages; 1502 is in the single-language range.
    EXPECT_EQ(out, expected);
}

// A catalog the reader gives up on ends msgck with the syntax report; the
// sanitizer build checks that the pass leaves nothing allocated behind.
TEST_F(catalog_test, MsgckEndsOnASyntaxFaultWithoutLeaking)
{
    int code = 0;
    // An unquoted '@' is a syntax fault: the load fails with code 4, and the catalog is left
    // partly read.
    ASSERT_FALSE(load_catalog(version + "2041 \"%s\"\n3000 @2041\n", &code));
    ASSERT_EQ(code, 4);
    // Gives msgck the path to name in its reports, since the failed load is its only source.
    msg_set_path("test.msg");
    std::string out;
    code = exit_code_of([&] { out = captured_stdout([] { msgck_run(stdout); }); });
    EXPECT_EQ(code, 4);
}

TEST_F(catalog_test, MsgckFindsNothingInTheShippedCatalog)
{
    // The shipped catalog must produce no msgck finding at all.
    msg_load(FIMBREL_CATALOG);
    EXPECT_EQ(captured_stdout([] { msgck_run(stdout); }), "");
}

}  // namespace
