/*
 * Tests the text helpers from console/textutil.h. These cover unsigned and signed number parsing
 * in decimal, octal, hexadecimal and binary within 32 bits, English ordinal suffixes, path
 * splitting and separators, bounded copies, trimming and padding, trailing numbers and hex dumps.
 * Most tests run a table of inputs with expected results, one case at a time, and put the input in
 * each failure message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/textutil.h"

namespace {

struct number_case {
    const char* text;
    int result;              // 0 accepted, -1 rejected
    unsigned long value;
};

// Runs once per number_case. value starts at 12345 and is compared only for accepted cases, so
// rejected cases make no claim about it.
class parse_number_whole_test : public ::testing::TestWithParam<number_case> {};

TEST_P(parse_number_whole_test, AcceptsEachBaseAndRejectsBadDigits)
{
    const number_case& c = GetParam();
    unsigned long value = 12345;
    EXPECT_EQ(parse_number_whole(c.text, &value), c.result) << c.text;
    if (c.result == 0) {
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// A leading 0 selects octal, so 08 and 09 fail, and a prefix with no digits fails. 4294967295 is
// the largest value accepted in every base. Binary allows at most 32 digits even when they are
// leading zeros, while hexadecimal and octal ignore leading zeros. The whole-text form rejects
// signs, blanks and trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Numbers, parse_number_whole_test,
    ::testing::Values(number_case{"0x1F", 0, 31}, number_case{"0x1f", 0, 31}, number_case{"017", 0, 15},
                      number_case{"0b101", 0, 5}, number_case{"0", 0, 0}, number_case{"42", 0, 42},
                      number_case{"08", -1, 0}, number_case{"09", -1, 0}, number_case{"", -1, 0},
                      number_case{"0x", -1, 0}, number_case{"0b", -1, 0}, number_case{"12a", -1, 0},
                      number_case{"5x", -1, 0}, number_case{"0b102", -1, 0},
                      number_case{"4294967295", 0, 4294967295UL}, number_case{"4294967296", -1, 0},
                      number_case{"0xFFFFFFFF", 0, 0xFFFFFFFFUL}, number_case{"0x100000000", -1, 0},
                      number_case{"0b11111111111111111111111111111111", 0, 0xFFFFFFFFUL},
                      number_case{"0b111111111111111111111111111111111", -1, 0},
                      number_case{"-1", -1, 0}, number_case{" 1", -1, 0},
                      // Upper-case prefixes; leading zeros cost nothing but binary digits.
                      number_case{"0X1f", 0, 31}, number_case{"0B11", 0, 3},
                      number_case{"0x000000000001", 0, 1}, number_case{"00000000000000000017", 0, 15},
                      number_case{"0b000000000000000000000000000000001", -1, 0},
                      // Octal at the 32-bit edge, and signs the unsigned form never takes.
                      number_case{"037777777777", 0, 0xFFFFFFFFUL}, number_case{"040000000000", -1, 0},
                      number_case{"+1", -1, 0}, number_case{"0x-1", -1, 0}));

struct number_end_case {
    const char* text;
    int result;
    std::size_t end;  // offset of *end in text
};

TEST(parse_number, EndsAtTheFirstCharacterAfterTheNumberOrAtTheDigitThatBreaksIt)
{
    // end shows where parsing stopped. After a good number it is the first character that is not a
    // digit, such as offset 2 in 12a. At a bad digit it is that digit, such as the 8 in 08 or the
    // 2 in 0b1021. On overflow it is the digit that overflowed: offset 9 in 4294967296, the ninth
    // hex digit at offset 10, or the 33rd binary digit at offset 34.
    const number_end_case cases[] = {
        {"12a", 0, 2},          {"0b1a", 0, 3},        {"017x", 0, 3},       {"0x", -1, 2},
        {"", -1, 0},            {"08", -1, 1},         {"0b1021", -1, 4},    {"4294967296", -1, 9},
        {"0x1000000000", -1, 10}, {"0b000000000000000000000000000000001", -1, 34},
    };
    for (const number_end_case& c : cases) {
        unsigned long value = 0;
        const char* end = nullptr;
        EXPECT_EQ(parse_number(c.text, &value, &end), c.result) << c.text;
        EXPECT_EQ(end, c.text + c.end) << c.text;
    }
}

TEST(parse_number, StopsAtTheFirstCharacterAfterTheNumber)
{
    unsigned long value = 0;
    const char* end = nullptr;
    ASSERT_EQ(parse_number("0x1fg", &value, &end), 0);
    EXPECT_EQ(value, 0x1fUL);
    EXPECT_STREQ(end, "g");
}

TEST(parse_signed_number, TakesASignAndStaysWithinThePositiveRange)
{
    // The signed form takes one + or - before any base prefix, but the magnitude must be at most
    // 2147483647, so -2147483648 is also rejected. A doubled sign or a bare sign fails.
    struct {
        const char* text;
        int result;
        long value;
    } cases[] = {
        {"-5", 0, -5}, {"+0x10", 0, 16}, {"-017", 0, -15}, {"2147483647", 0, 2147483647},
        {"2147483648", -1, 0}, {"-2147483648", -1, 0}, {"--1", -1, 0}, {"-", -1, 0},
    };
    for (const auto& c : cases) {
        long value = 99;
        EXPECT_EQ(parse_signed_number_whole(c.text, &value), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ordinal_suffix, FollowsTheTool_sEnglishRules)
{
    // Numbers whose last digit is 1, 2 or 3 take st, nd and d, unless the last two digits are 11
    // to 13, which take th like every other ending. Negatives follow their magnitude, so -1 gives
    // st and -13 gives th.
    struct {
        long n;
        const char* suffix;
    } cases[] = {
        {1, "st"}, {2, "nd"}, {3, "d"}, {4, "th"}, {11, "th"}, {12, "th"}, {13, "th"}, {21, "st"},
        {22, "nd"}, {23, "d"}, {112, "th"}, {0, "th"}, {-1, "st"}, {-13, "th"}, {101, "st"}, {110, "th"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ordinal_suffix(c.n), c.suffix) << c.n;
}

TEST(path_utilities, SplitPathsAtEitherSeparatorAndDriveColons)
{
    // The base is the text after the last slash, backslash or drive colon. The extension starts at
    // the last dot within that base, so a dot in a directory name gives none. A path that ends in
    // a separator has an empty base.
    struct {
        const char* path;
        const char* base;
        const char* ext;
        bool ends_separator;
    } cases[] = {
        {"C:\\fw\\drive.bin", "drive.bin", ".bin", false},
        {"/opt/fw/image.tar.gz", "image.tar.gz", ".gz", false},
        {"dir/sub\\file", "file", "", false},
        {"C:file.hex", "file.hex", ".hex", false},
        {"plain", "plain", "", false},
        {"dir.d/noext", "noext", "", false},
        {"C:\\", "", "", true},
        {"a/", "", "", true},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(base_name(c.path), c.base) << c.path;
        EXPECT_STREQ(extension(c.path), c.ext) << c.path;
        EXPECT_EQ(ends_with_separator(c.path), c.ends_separator) << c.path;
    }
}

TEST(path_utilities, EnsureSeparatorAddsASeparatorOnlyWhereNeeded)
{
    // A slash is added only to a nonempty path that ends in neither a separator nor a drive colon,
    // and the return value points at the new terminator.
    struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"fw", "fw/"}, {"fw\\", "fw\\"}, {"fw/", "fw/"}, {"C:", "C:"}, {"", ""},
    };
    for (const auto& c : cases) {
        char buffer[PATH_SIZE];
        std::strcpy(buffer, c.path);
        char* end = ensure_separator(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.result) << c.path;
        EXPECT_EQ(end, buffer + std::strlen(buffer));
    }
    char full[3] = "ab";
    ensure_separator(full, sizeof full);
    EXPECT_STREQ(full, "ab") << "no room: the path stays terminated";
}

TEST(path_utilities, DriveNumberOnlyForDriveTexts)
{
    // Text that is not a letter followed by a colon, such as a path or a digit before the colon,
    // gives 0.
    EXPECT_EQ(drive_number("fw\\x"), 0);
    EXPECT_EQ(drive_number("1:"), 0);
    // No drive letters exist here: the volume check fails.
    EXPECT_EQ(drive_number("c:"), -1);
    EXPECT_EQ(drive_number("Z:\\"), -1);
}

TEST(bounded_copy, AlwaysTerminatesAndReportsTruncation)
{
    char buffer[6];
    EXPECT_EQ(copy_bounded(buffer, "12345", sizeof buffer), 0);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(copy_bounded(buffer, "123456", sizeof buffer), -1);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(copy_bounded(buffer, "ab", sizeof buffer), 0);
    EXPECT_EQ(append_bounded(buffer, "cd", sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(append_bounded(buffer, "ef", sizeof buffer), -1);
    EXPECT_STREQ(buffer, "abcde");
}

TEST(text_utilities, TrimPadCompareAndTrailingNumbers)
{
    // trim removes blanks, tabs and line ends from both sides in place and returns the start of
    // what remains; skip_blanks skips only leading blanks.
    char text[] = " \t tape drive \r\n";
    EXPECT_STREQ(trim(text), "tape drive");
    EXPECT_STREQ(skip_blanks("  \tx "), "x ");

    char field[8];
    // copy_padded fills exactly 6 bytes, padding with spaces or cutting the text. The test reads
    // those 6 bytes directly instead of relying on a terminator.
    copy_padded(field, "abc", 6);
    EXPECT_EQ(std::string(field, 6), "abc   ");
    copy_padded(field, "abcdefgh", 6);
    EXPECT_EQ(std::string(field, 6), "abcdef");

    // Asks whether the second text begins the first, ignoring case, so an empty prefix always
    // matches.
    EXPECT_TRUE(prefix_equal_nocase("DEVICES01", "devices"));
    EXPECT_FALSE(prefix_equal_nocase("dev", "devices"));
    EXPECT_TRUE(prefix_equal_nocase("anything", ""));

    // Reads the digits at the end of a name, and leading zeros are allowed. Having no digits, too
    // many digits, or text after the digits gives -1; lowering changes only ASCII letters.
    EXPECT_EQ(trailing_number("Tape12"), 12);
    EXPECT_EQ(trailing_number("devices07"), 7);
    EXPECT_EQ(trailing_number("Tape"), -1);
    EXPECT_EQ(trailing_number("Port99999999999999999999999"), -1) << "too long for a number";
    EXPECT_EQ(trailing_number("12a"), -1);
    EXPECT_EQ(trailing_number(""), -1);
    EXPECT_EQ(tolower_ascii('Q'), 'q');
    EXPECT_EQ(tolower_ascii(0xC4), 0xC4);
}

TEST(hex_text, DigitsAndDumpLines)
{
    EXPECT_EQ(hex_digit_value('7'), 7);
    EXPECT_EQ(hex_digit_value('b'), 11);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_GE(hex_digit_value('g'), 16);
    EXPECT_GE(hex_digit_value('x'), 16);

    // hex_text writes two upper-case digits per byte with no separators. With offset 0,
    // hex_dump_line separates bytes by single spaces and takes up to 23 bytes. With a nonzero
    // offset it adds an extra space after each group of four and takes at most 16 bytes. A full
    // line spends 51 columns on hex and then adds the bytes as quoted text, with unprintable bytes
    // shown as dots.
    const unsigned char bytes[] = {0x00, 0x1B, 'A', 'b', 0x7E, 0x7F, 0xFF, ' ', '1', '2', '3', '4',
                                   '5', '6', '7', '8', '9', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd'};
    char out[128];
    EXPECT_STREQ(hex_text(bytes, 4, out, sizeof out), "001B4162");
    EXPECT_STREQ(hex_dump_line(0, bytes, 5, out, sizeof out), "00 1B 41 62 7E");
    EXPECT_STREQ(hex_dump_line(0x40, bytes, 6, out, sizeof out), "00 1B 41 62  7E 7F");

    hex_dump_line(0x440, bytes, sizeof bytes, out, sizeof out);
    std::string line = out;
    EXPECT_EQ(line.substr(0, 51), "00 1B 41 62  7E 7F FF 20  31 32 33 34  35 36 37 38 ");
    EXPECT_EQ(line.substr(51), "\"..Ab~.. 12345678\"") << "16 bytes at most, unprintable as dots";

    hex_dump_line(0, bytes, sizeof bytes, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 23u * 3 - 1) << "23 bytes at most";
}

}  // namespace
