/*
 * Checks how error reports are built and shown: the detail text derived from last_error for each
 * error kind, the prefixes a report can carry, and the pending report that waits in pending_report
 * until it is flushed or the tool exits. It also covers the decode tables and the word wrapper
 * these rely on. Most cases use built-in texts, and use_shipped_catalog loads the real catalog
 * where a case needs its texts. last_error and pending_report are shared state that one report
 * leaves for the next, which is why the table-driven cases call report_reset first.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tool_state.h"
#include "frame_fixture.h"
#include "platform/win32.h"
#include "report/decode.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/platform/file_text.h"

namespace {

class report_test : public frame_test {
protected:
    void SetUp() override
    {
        frame_test::SetUp();
        // The command name fills the "update error: " prefix that most expected texts begin with.
        tool_frame.command_name = "update";
        log_path = temp_dir + "/run.log";
    }

    void use_shipped_catalog() { msg_load(FIMBREL_CATALOG); }

    // Fills last_error as a SCSI check condition with fixed-format sense: byte 0 is 0x70, byte 2
    // is 0x83 (sense_key_name uses only its low four bits), bytes 12 and 13 are ASC 0x11 and ASCQ
    // 0x00, and byte 17 is set so the dump shows all 18 bytes.
    void set_check_condition()
    {
        last_error.kind = EK_SCSI;
        last_error.scsi_status = 0x02;
        std::memset(last_error.sense, 0, sizeof last_error.sense);
        last_error.sense[0] = 0x70;
        last_error.sense[2] = 0x83;
        last_error.sense[12] = 0x11;
        last_error.sense[13] = 0x00;
        last_error.sense[17] = 0xAB;
    }

    std::string log_path;
};

// flags selects the error kind that err_detail decodes, and prepare sets the state that kind
// reads.
struct detail_case {
    const char* name;
    unsigned flags;
    void (*prepare)();
    const char* detail;
};

TEST_F(report_test, DetailsUseBuiltInFormatsWithoutACatalog)
{
    // With no catalog loaded, errno and program codes get only a generic text, OS errors keep the
    // system's message, and driver and host codes come from tables with an "Unrecognized" default.
    // EK_LAST decodes whatever kind last_error records, and gives an empty string when that kind
    // is zero.
    const detail_case cases[] = {
        {"none", 0, [] {}, ""},
        {"errno", EK_ERRNO, [] { errno = ENOENT; }, "System error 2: Undecoded system error"},
        {"os error", EK_OSERROR, [] { SetLastError(ERROR_ACCESS_DENIED); },
         "Operating system error 5: Access is denied."},
        {"program", EK_PROGRAM, [] { set_program_error(12); }, "Undecoded program error"},
        {"driver", EK_DRIVER, [] { last_error.srb_status = 0xE8; },
         "Driver status 0xe8: ASPI found no host adapters"},
        {"driver unknown", EK_DRIVER, [] { last_error.srb_status = 0x05; },
         "Driver status 0x05: Unrecognized driver error"},
        {"host", EK_HOST, [] { last_error.ha_status = 0x11; }, "Host adapter status 0x11: Select timeout"},
        {"host unknown", EK_HOST, [] { last_error.ha_status = 0x42; },
         "Host adapter status 0x42: Unrecognized host adapter status"},
        {"scsi busy", EK_SCSI, [] { last_error.scsi_status = 0x08; }, "SCSI status 0x08"},
        {"last kind", EK_LAST, [] { last_error.kind = EK_HOST; last_error.ha_status = 0x09; },
         "Host adapter status 0x09: Process timeout"},
        {"last without kind", EK_LAST, [] { last_error.kind = 0; }, ""},
    };
    for (const detail_case& c : cases) {
        report_reset();
        c.prepare();
        EXPECT_STREQ(err_detail(c.flags), c.detail) << c.name;
    }
}

TEST_F(report_test, CheckConditionDetailSpansThreeLines)
{
    // The detail spans three lines: the status, a hex dump of the 18 sense bytes, and the key with
    // its ASC and ASCQ.
    set_check_condition();
    EXPECT_STREQ(err_detail(EK_LAST),
                 "SCSI status 0x02\n"
                 "Sense 70 00 83 00 00 00 00 00 00 00 00 00 11 00 00 00 00 ab:\n"
                 "Sense key 0x83: MEDIUM ERROR, ASC/ASCQ 0x11/0x00");
}

TEST_F(report_test, DetailsUseTheCatalogTextsWhenLoaded)
{
    // With the catalog loaded, errno and program codes get their own texts. Values without a text
    // of their own fall back to the catalog's catch-all entries.
    use_shipped_catalog();
    errno = ENOENT;
    EXPECT_STREQ(err_detail(EK_ERRNO), "System error 2: No such file or directory");
    errno = 255;
    EXPECT_STREQ(err_detail(EK_ERRNO), "System error 255: Unknown system error") << "255 and above use 0x21FF";
    set_program_error(12);
    EXPECT_STREQ(err_detail(EK_PROGRAM), "The name matches more than one entry");
    set_program_error(200);
    EXPECT_STREQ(err_detail(EK_PROGRAM), "Unknown program error") << "codes without a text use 0x23FF";
}

TEST_F(report_test, DetailKeepsErrnoAndTheLastError)
{
    // Decoding must leave errno and the OS last error as they were, so a report built after a
    // failure keeps both for the caller.
    errno = EACCES;
    SetLastError(ERROR_NOT_READY);
    err_detail(EK_OSERROR);
    err_detail(EK_ERRNO);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

TEST_F(report_test, ComposesPrefixesTextAndDetail)
{
    use_shipped_catalog();
    // RF_PROFILE takes the file and section from profile_context and prints them as "fimbrel.ini:
    // [DDS4]: ".
    profile_context = {"fimbrel.ini", "DDS4"};
    // An error kind in the flags appends ": " and its detail. An empty or null format leaves only
    // the detail, with no separator. The exit code stays 0 because none of these flags carries
    // one; compare RF_PREFIX | 4 in the fatal case.
    struct {
        const char* name;
        unsigned flags;
        const char* format;
        const char* expected;
    } cases[] = {
        {"prefix and text", RF_PREFIX, "bad thing", "update error: bad thing"},
        {"prefix, text, detail", RF_PREFIX | EK_HOST, "bad thing",
         "update error: bad thing: Host adapter status 0x11: Select timeout"},
        {"detail only", EK_HOST, "", "Host adapter status 0x11: Select timeout"},
        {"null format", EK_HOST, nullptr, "Host adapter status 0x11: Select timeout"},
        {"profile prefix", RF_PROFILE, "missing key", "fimbrel.ini: [DDS4]: missing key"},
        {"prefix then profile", RF_PREFIX | RF_PROFILE, "x", "update error: fimbrel.ini: [DDS4]: x"},
    };
    for (const auto& c : cases) {
        // Set on every pass because err_report reads the detail from last_error at the moment it
        // is called.
        last_error.ha_status = 0x11;
        if (c.format)
            err_report(c.flags, "%s", c.format);
        else
            err_report(c.flags, nullptr);
        EXPECT_STREQ(pending_report.text, c.expected) << c.name;
        EXPECT_EQ(pending_report.not_shown, 1) << c.name;
        EXPECT_EQ(pending_report.exit_code, 0) << c.name;
    }
}

TEST_F(report_test, CatalogSyntaxPrefixNamesPathAndLine)
{
    // RF_MSGFILE starts the text with the catalog path and the reader's current line, as in
    // "cat.msg(7)".
    msg_set_path("cat.msg");
    msg_reader.line = 7;
    err_report(RF_MSGFILE, "text");
    EXPECT_STREQ(pending_report.text, "cat.msg(7): Message file syntax error: text");
}

TEST_F(report_test, ReportsStayBelowTheirBufferSize)
{
    // The 2000 characters are cut so that the text plus its terminator fill REPORT_SIZE exactly.
    std::string long_text(2000, 'x');
    err_report(RF_PREFIX | EK_HOST, "%s", long_text.c_str());
    EXPECT_EQ(std::strlen(pending_report.text), REPORT_SIZE - 1);
}

TEST_F(report_test, ErrorPrefixFollowsTheCatalogOverride)
{
    // The override is a format whose %s receives the command name.
    override_strings.error_prefix = "[%s] ";
    err_report(RF_PREFIX, "x");
    EXPECT_STREQ(pending_report.text, "[update] x");
}

TEST_F(report_test, FatalReportShowsOnceOnConsoleAndLogThenExits)
{
    log_set_file(log_path.c_str());
    int code = 0;
    // A nonzero code in the flags makes the report fatal: it prints once, is logged with an
    // exit(4) line, and the process exits with that code.
    std::string out = captured_stdout([&] { code = exit_code_of([] { err_report(RF_PREFIX | 4, "it broke"); }); });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(out, "update error: it broke\n");
    EXPECT_EQ(fake::fileText(log_path), "\nupdate error: it broke\nexit(4)\n");
}

TEST_F(report_test, ExitModeRepeatsAShownReportOnTheConsoleOnly)
{
    log_set_file(log_path.c_str());
    err_report(RF_PREFIX, "first");
    std::string out = captured_stdout([] {
        // EF_KEEP prints the report but keeps it, so tool_exit(4) prints it again. The log still
        // holds it only once.
        err_flush(EF_KEEP);
        exit_code_of([] { tool_exit(4); });
    });
    EXPECT_EQ(out, "update error: first\nupdate error: first\n");
    EXPECT_EQ(fake::fileText(log_path), "\nupdate error: first\nexit(4)\n");
}

TEST_F(report_test, ExitWithCodeZeroShowsNoPendingReport)
{
    // Exit code 0 drops the pending report without printing it.
    err_report(RF_PREFIX, "pending");
    std::string out = captured_stdout([] { EXPECT_EQ(exit_code_of([] { tool_exit(0); }), 0); });
    EXPECT_EQ(out, "");
}

TEST_F(report_test, LogOnlyReportLeavesThePendingReportAlone)
{
    log_set_file(log_path.c_str());
    err_report(RF_PREFIX, "pending");
    last_error.ha_status = 0x11;
    // RF_LOG_ONLY writes its text and detail only to the log, and the earlier pending report is
    // not replaced.
    err_report(RF_LOG_ONLY | EK_HOST, "trace");
    EXPECT_STREQ(pending_report.text, "update error: pending");
    EXPECT_EQ(fake::fileText(log_path), "\ntrace: Host adapter status 0x11: Select timeout\n");
}

TEST_F(report_test, ErrMsgComposesAPendingReportWithExitCodeFour)
{
    use_shipped_catalog();
    // err_msg fills the inserts of a catalog message and leaves it pending, with exit code 4.
    err_msg(0x8510, "SCSI/FC ");
    EXPECT_STREQ(pending_report.text, "No SCSI/FC devices found");
    EXPECT_EQ(pending_report.exit_code, 4);
    EXPECT_EQ(pending_report.not_shown, 1);
}

TEST_F(report_test, FlushIndentsWrapsAndClearsUnlessKept)
{
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word" + std::to_string(i) + " ";
    err_report(0, "%s", words.c_str());
    // EF_INDENT starts each line with six blanks and wraps the text so lines stay within 76
    // columns. word0 to word10 take 66 characters, and word11 would make 73, so it starts the
    // second line.
    std::string out = captured_stdout([] { err_flush(EF_INDENT | EF_KEEP); });
    EXPECT_EQ(out,
              "      word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10\n"
              "      word11 word12 word13 word14 word15 word16 word17 word18 word19\n");
    // Kept after the flush: not_shown is cleared, but the text remains.
    EXPECT_EQ(pending_report.not_shown, 0);
    EXPECT_NE(pending_report.text[0], '\0');
    // A flush without EF_KEEP prints the text unindented and empties it, so the third flush has
    // nothing to print.
    out = captured_stdout([] { err_flush(0); });
    EXPECT_EQ(out.substr(0, 6), "word0 ");
    EXPECT_EQ(pending_report.text[0], '\0');
    EXPECT_EQ(captured_stdout([] { err_flush(0); }), "") << "nothing pending";
}

TEST_F(report_test, FlushToTheLogOnly)
{
    log_set_file(log_path.c_str());
    err_report(0, "quiet");
    // EF_LOG_ONLY puts the pending report in the log and prints nothing to the console.
    EXPECT_EQ(captured_stdout([] { err_flush(EF_LOG_ONLY); }), "");
    EXPECT_EQ(fake::fileText(log_path), "\nquiet\n");
}

TEST_F(report_test, OsErrorTextIsOneLine)
{
    char buffer[128];
    // The system message comes back without its trailing line break.
    EXPECT_STREQ(os_error_text(ERROR_FILE_NOT_FOUND, buffer, sizeof buffer),
                 "The system cannot find the file specified.");
    // Called with no buffer it still returns a text. For a code the lookup does not know, it gives
    // the message for the lookup's own error.
    std::string unknown = os_error_text(99999, nullptr, 0);
    EXPECT_EQ(unknown, std::string(os_error_text(ERROR_NOT_SUPPORTED, buffer, sizeof buffer)))
        << "an unknown code gives the text of the lookup's own error";
    char tiny[8];
    // An 8-byte buffer, too small for the message, gets a fallback text cut to 7 characters plus
    // the terminator.
    EXPECT_STREQ(os_error_text(ERROR_FILE_NOT_FOUND, tiny, sizeof tiny), "Unretri");
}

TEST(decode_tables, NamesAndDefaults)
{
    // Each decoder maps a code through a table and has a fixed default for codes not listed.
    // cdb_name returns the first of duplicate rows, sense_key_name masks to the low four bits, and
    // builtin_device_type_name gives 33 the same name as 1.
    EXPECT_STREQ(cdb_name(0x3B), "WRITE_BUFFER");
    EXPECT_STREQ(cdb_name(0x2B), "LOCATE") << "the first of two rows wins";
    EXPECT_STREQ(cdb_name(0x07), "INITIALIZE_ELEMENT_STATUS");
    EXPECT_STREQ(cdb_name(0xFF), "UNKNOWN_CDB");
    EXPECT_STREQ(scsi_status_name(0x02), "CHECK CONDITION");
    EXPECT_STREQ(scsi_status_name(0x28), "QUEUE FULL");
    EXPECT_STREQ(scsi_status_name(0x01), "Unknown SCSI status");
    EXPECT_STREQ(sense_key_name(0x83), "MEDIUM ERROR") << "low four bits";
    EXPECT_STREQ(sense_key_name(0x0F), "RESERVED");
    EXPECT_STREQ(srb_status_name(0xEA), "ASPI is sutdown");
    EXPECT_STREQ(srb_status_name(0x10), "Unrecognized driver error");
    EXPECT_STREQ(hastat_name(0x14), "SCSI bus phase sequence error");
    EXPECT_STREQ(hastat_name(0x01), "Unrecognized host adapter status");
    EXPECT_STREQ(builtin_device_type_name(1), "Tape");
    EXPECT_STREQ(builtin_device_type_name(8), "Changer");
    EXPECT_STREQ(builtin_device_type_name(18), "Other");
    EXPECT_STREQ(builtin_device_type_name(31), "Unknown");
    EXPECT_STREQ(builtin_device_type_name(33), "Tape");
}

struct wrap_case {
    const char* name;
    const char* text;
    int width;
    // The strings that successive wrap_next calls return, each keeping its own newline.
    std::vector<std::string> lines;
};

class wrap_test : public ::testing::TestWithParam<wrap_case> {};

TEST_P(wrap_test, ReturnsTheLinesOfAWrappedText)
{
    const wrap_case& c = GetParam();
    std::vector<std::string> lines;
    const char* cursor = c.text;
    char line[128];
    // wrap_next copies one line into line, moves cursor past it, and returns false once the text
    // is used up.
    while (wrap_next(&cursor, c.width, line, sizeof line))
        lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
}

// Width is held between 10 and 80, blanks at a break are dropped, a word longer than the width is
// cut at the width, and tabs move to multiples of 3. In "tab counts at the break", the tab takes
// "abcdefgh" to column 9 and "ij" would reach 11, so the line breaks there and the tab is dropped.
INSTANTIATE_TEST_SUITE_P(
    Wrap, wrap_test,
    ::testing::Values(
        wrap_case{"empty", "", 20, {}},
        wrap_case{"fits", "short text", 20, {"short text"}},
        wrap_case{"ends in newline", "line\n", 20, {"line\n"}},
        wrap_case{"newlines", "a\n\nb", 20, {"a\n", "\n", "b"}},
        wrap_case{"break drops blanks", "aaaa bbbb   cccc dddd", 10, {"aaaa bbbb\n", "cccc dddd"}},
        wrap_case{"exact width", "0123456789 next", 10, {"0123456789\n", "next"}},
        wrap_case{"long word cut", "abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij\n", "klmnopqrst\n", "uvwxyz"}},
        wrap_case{"width below 10 counts as 10", "aaaaa bbbb cc", 3, {"aaaaa bbbb\n", "cc"}},
        wrap_case{"width above 80 counts as 80", "x", 200, {"x"}},
        wrap_case{"tabs to multiples of 3", "a\tb\tc", 20, {"a  b  c"}},
        wrap_case{"tab counts at the break", "abcdefgh\tij", 10, {"abcdefgh\n", "ij"}},
        wrap_case{"indent after newline stays", "x\n  y", 20, {"x\n", "  y"}},
        wrap_case{"blanks only at the end", "x\n   ", 20, {"x\n"}}),
    [](const ::testing::TestParamInfo<wrap_case>& param_info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string n = param_info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}  // namespace
