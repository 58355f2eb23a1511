// InquiryStd building and matching, hexadecimal patterns, "offset:" fields
// and device classes.
#include <cstring>
#include <string>
#include <vector>

#include "console/textutil.h"
#include "fimbrel_test_support.h"
#include "profile/inquiry.h"
#include "profile/pattern.h"

namespace {

// Standard inquiry data: device type byte, 28 identity characters, additional
// length byte 4.
std::vector<unsigned char> inquiry(unsigned char type, const std::string& identity, unsigned char byte4 = 31)
{
    // The buffer is zero-filled, so an identity shorter than 28 characters is followed by zero
    // bytes, which the short_id match below relies on. The identity is copied without a
    // terminator, and the copy is capped at 88 bytes so that it ends at the buffer's last byte (8
    // + 88 = 96).
    std::vector<unsigned char> data(96, 0);
    data[0] = type;
    data[4] = byte4;
    std::memcpy(data.data() + 8, identity.data(), std::min<std::size_t>(identity.size(), 88));
    return data;
}

std::string identity_of(const unsigned char* bytes)
{
    // Takes exactly the 28 bytes from offset 8, zero bytes included, so a comparison also checks
    // the padding that the build wrote.
    return std::string(reinterpret_cast<const char*>(bytes + 8), 28);
}

TEST_F(FimbrelTest, InquiryStdBuildsBytesFromFirstAlternative)
{
    // The buffer is filled with 0xFF so that the checks below show the build itself writing zeros
    // to bytes 1 to 3.
    unsigned char bytes[64];
    std::memset(bytes, 0xFF, sizeof bytes);
    std::size_t length = 0;
    // The return value 2 is the number of type alternatives. The bytes come from the first
    // alternative, Tape, which gives type byte 1. The length 36 is the 8 header bytes plus the 28
    // identity bytes.
    EXPECT_EQ(inquiry_std_build("{Tape,Changer}:BELMARK ????????????????????", bytes, sizeof bytes, &length), 2);
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(bytes[4], 31);
    // Each '?' builds as '0' except the one at identity index 25 (0-based), which builds as '.'.
    // "BELMARK " takes indexes 0 to 7, zeros fill 8 to 24, '.' is at 25 and zeros fill 26 and 27.
    EXPECT_EQ(identity_of(bytes), "BELMARK 00000000000000000.00");
}

TEST_F(FimbrelTest, InquiryStdClassesEscapesAndStars)
{
    unsigned char bytes[64] = {};
    std::size_t length = 0;
    // Trace: [QB] gives B, a bare '*' adds nothing, "`*" gives '*', [3-5] gives 3, the five '?'
    // give 00000, "`?" gives '?' and [x-z] gives x, which totals 28 characters. The lower-case
    // "changer" still yields type byte 8.
    ASSERT_EQ(inquiry_std_build("changer:[QB]ELMARK*`*U[3-5]L*TRIUM-TD2?????6`?[x-z]*", bytes, sizeof bytes,
                                &length),
              1);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(identity_of(bytes), "BELMARK*U3LTRIUM-TD2000006?x");
}

TEST_F(FimbrelTest, InquiryStdBuiltBytesMatchTheirOwnPattern)
{
    // The pattern is "KELDER  PLV" (11 characters), 13 '?', then "7?[0-9]?", which makes 28. The
    // '?' at index 25 builds as '.', and that '.' still matches its own '?'.
    const char* pattern = "Tape:KELDER  PLV?????????????7?[0-9]?";
    unsigned char bytes[64] = {};
    ASSERT_EQ(inquiry_std_build(pattern, bytes, sizeof bytes), 1);
    EXPECT_EQ(inquiry_std_match(pattern, bytes), 1);
}

// An invalid pattern paired with the program error code that the build must record in last_error.
struct inquiry_error_case {
    const char* pattern;
    int program_error;
};

class InquiryStdErrorTest : public FimbrelTest, public ::testing::WithParamInterface<inquiry_error_case> {};

TEST_P(InquiryStdErrorTest, WithBufferFailsWithoutBufferIsFatal)
{
    const auto& c = GetParam();
    profile_context = {"p.ini", "Dev"};
    unsigned char bytes[64];
    // When given a buffer, the build reports these errors by returning -1 and recording the code
    // in last_error, without exiting.
    EXPECT_EQ(inquiry_std_build(c.pattern, bytes, sizeof bytes), -1);
    EXPECT_EQ(last_error.program_error, c.program_error);

    // The one-argument call has no buffer, and the same pattern then ends the program with
    // EXIT_ERROR. The rfind(..., 0) == 0 check only tests that the message begins with the file,
    // the section and the key name.
    EXPECT_EQ(exit_code_of([&] { inquiry_std_build(c.pattern); }), EXIT_ERROR);
    EXPECT_EQ(exit_output.rfind(squeeze("p.ini: [Dev]: InquiryStd \""), 0), 0u) << exit_output;
}

const inquiry_error_case inquiry_error_cases[] = {
    {"Disk:BELMARK ????????????????????", PE_INQSTD_TYPE},
    {"BELMARK ????????????????????", PE_INQSTD_TYPE},
    {"Tapes:BELMARK ????????????????????", PE_INQSTD_TYPE},
    {"Tape:", PE_INQSTD_EMPTY},
    {"{Tape,Changer", PE_UNBALANCED_BRACE},
    {"{Tape,Disk}:BELMARK ????????????????????", PE_INQSTD_TYPE},
};
// A missing type prefix and "Tapes" both fail as type errors. "{Tape,Disk}" fails even though its
// first alternative is valid, so every alternative's type is checked.
INSTANTIATE_TEST_SUITE_P(Cases, InquiryStdErrorTest, ::testing::ValuesIn(inquiry_error_cases));

struct length_case {
    const char* pattern;
    int found;
};

class InquiryStdLengthTest : public FimbrelTest, public ::testing::WithParamInterface<length_case> {};

TEST_P(InquiryStdLengthTest, WrongLengthIsFatalWithTheCount)
{
    const auto& c = GetParam();
    profile_context = {"p.ini", "Dev"};
    unsigned char bytes[64];
    // A wrong identity length exits even though a buffer is passed, unlike the errors in the suite
    // above.
    EXPECT_EQ(exit_code_of([&] { inquiry_std_build(c.pattern, bytes, sizeof bytes); }), EXIT_ERROR);
    std::string expected = std::string("p.ini: [Dev]: InquiryStd \"") + c.pattern + "\": Pattern length " +
                           std::to_string(c.found) + ": Expected 28";
    EXPECT_EQ(exit_output, squeeze(expected));
}

const length_case length_cases[] = {
    {"Tape:BELMARK *", 8},
    {"Tape:BELMARK ???????????????????", 27},
    {"Tape:BELMARK ?????????????????????", 29},
    {"{Tape:BELMARK ????????????????????,Tape:X}", 1},
};
// A '*' counts zero towards the length, so "BELMARK *" reports 8. In the last case the braces
// expand to whole patterns; the first has 28 characters, and the count reported, 1, is that of
// "Tape:X".
INSTANTIATE_TEST_SUITE_P(Cases, InquiryStdLengthTest, ::testing::ValuesIn(length_cases));

TEST_F(FimbrelTest, InquiryStdMatchOnlyForTapesAndChangers)
{
    auto tape = inquiry(0x01, "BELMARK ULTRIUM-TD2     5AV0");
    auto changer = inquiry(0x08, "BELMARK ULTRIUM-TD2     5AV0");
    auto disk = inquiry(0x00, "BELMARK ULTRIUM-TD2     5AV0");
    EXPECT_EQ(inquiry_std_match("Tape:BELMARK ULTRIUM-TD2*", tape.data()), 1);
    // The type byte must be one the pattern names: a changer does not match "Tape:", and "*" with
    // no type prefix matches no disk; both give 0 rather than an error.
    EXPECT_EQ(inquiry_std_match("Tape:BELMARK ULTRIUM-TD2*", changer.data()), 0);
    EXPECT_EQ(inquiry_std_match("{Tape,Changer}:BELMARK*", changer.data()), 1);
    EXPECT_EQ(inquiry_std_match("*", disk.data()), 0);
    // The identity stops at a zero byte and is padded with blanks to 28.
    auto short_id = inquiry(0x01, "HP      Ultrium");
    // "HP      Ultrium" has 15 characters and is followed by zero bytes; the 13 blanks in the
    // pattern stand for them and bring the identity to 28.
    EXPECT_EQ(inquiry_std_match("Tape:HP      Ultrium             ", short_id.data()), 1);
    // Qualifier bits do not hide the device type here.
    auto qualified = inquiry(0x21, "BELMARK ULTRIUM-TD2     5AV0");
    // 0x21 is type 1 with bits set above the low five, and the match still succeeds; get_tclassp
    // rejects the same byte in the class cases below.
    EXPECT_EQ(inquiry_std_match("Tape:BELMARK*", qualified.data()), 1);
}

TEST_F(FimbrelTest, HexPatternsAreChecked)
{
    // A valid hex pattern returns its count of alternatives. 510 characters are accepted, which is
    // two hex digits for each of 255 bytes.
    EXPECT_EQ(hex_pattern_check("1F*"), 1);
    EXPECT_EQ(hex_pattern_check("{1F,2a}??[A-C]*"), 2);
    EXPECT_EQ(hex_pattern_check(std::string(510, 'A').c_str()), 1);
    // An unbalanced brace returns -1 and records the code, while a bad character or an excess
    // length below ends the program.
    EXPECT_EQ(hex_pattern_check("{1F,2a"), -1);
    EXPECT_EQ(last_error.program_error, PE_UNBALANCED_BRACE);

    profile_context = {"p.ini", "Dev"};
    EXPECT_EQ(exit_code_of([] { hex_pattern_check("1G*"); }), EXIT_ERROR);
    EXPECT_EQ(exit_output, squeeze("p.ini: [Dev]: \"1G*\": 'G': Invalid character in hex pattern"));
    // Characters inside a class must also be hex digits, even within a brace alternative.
    EXPECT_EQ(exit_code_of([] { hex_pattern_check("{00,[x-z]}"); }), EXIT_ERROR);
    EXPECT_EQ(exit_output, squeeze("p.ini: [Dev]: \"{00,[x-z]}\": 'x': Invalid character in hex pattern"));
    std::string too_long(511, '0');
    EXPECT_EQ(exit_code_of([&] { hex_pattern_check(too_long.c_str()); }), EXIT_ERROR);
    EXPECT_EQ(exit_output, squeeze("p.ini: [Dev]: \"" + too_long + "\": Pattern length exceeds 2*255"));
}

TEST_F(FimbrelTest, HexMatchAgainstInquiryText)
{
    auto data = inquiry(0x1F, "BELMARK ULTRIUM-TD2     5AV0");
    char text[300];
    // hex_text writes two hex digits per byte, so the 36 bytes become 72 characters, and matching
    // ignores the letter case of the digits.
    hex_text(data.data(), 36, text, sizeof text);
    EXPECT_EQ(pmatch_hex("1F*", text), 1);
    EXPECT_EQ(pmatch_hex("1f*", text), 1);
    EXPECT_EQ(pmatch_hex("01*", text), 0);
    // From byte offset 8: the vendor's first letters.
    EXPECT_EQ(pmatch_hex("4245*", text + 16), 1);
}

struct data_case {
    const char* pattern;
    bool hex;
    std::size_t offset;
    int expected;
};

class DataMatchTest : public FimbrelTest, public ::testing::WithParamInterface<data_case> {};

TEST_P(DataMatchTest, MatchesFromTheOffset)
{
    const auto& c = GetParam();
    // Type byte 1Fh, then "ABC", a zero byte and more text.
    const unsigned char data[] = {0x1F, 0x00, 0x02, 0x00, 0x1B, 0, 0, 0, 'A', 'B', 'C', 0, 'X', 'Y', 'Z'};
    int result = c.hex ? match_hex_data(c.pattern, data, sizeof data, c.offset)
                       : match_ascii_data(c.pattern, data, sizeof data, c.offset);
    EXPECT_EQ(result, c.expected) << c.pattern << " at " << c.offset;
}

// ASCII matching stops at the first zero byte, so "ABC" matches the whole text at 8 and "ABC*X*"
// fails. Hex matching does not stop there, so "41424300*" takes in the zero byte. Offsets at or
// past the end give an empty text, which "" and "*" match. At offset 14 the byte 'Z' is 5A, so
// "{5A,41}" matches once.
const data_case data_cases[] = {
    {"A*", false, 8, 1},       {"ABC", false, 8, 1},    {"ABC*X*", false, 8, 0}, {"XYZ", false, 12, 1},
    {"", false, 15, 1},        {"*", false, 99, 1},     {"B*", false, 8, 0},     {"1F*", true, 0, 1},
    {"1f00*", true, 0, 1},     {"41424300*", true, 8, 1}, {"", true, 15, 1},     {"0?", true, 14, 0},
    {"{5A,41}", true, 14, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, DataMatchTest, ::testing::ValuesIn(data_cases));

struct field_case {
    const char* text;
    int value;
    const char* rest;   // where the cursor stays or moves to
};

class FieldNumberTest : public FimbrelTest, public ::testing::WithParamInterface<field_case> {};

TEST_P(FieldNumberTest, ReadsNumberAndColon)
{
    const auto& c = GetParam();
    const char* cursor = c.text;
    // field_number reads a number, optional blanks and a ':'. On success it returns the value and
    // moves the cursor past the colon. On failure it returns -1 and leaves the cursor where it
    // was.
    EXPECT_EQ(field_number(&cursor), c.value) << c.text;
    EXPECT_STREQ(cursor, c.rest);
}

const field_case field_cases[] = {
    {"8:A*", 8, "A*"},     {"0x10:1F*", 16, "1F*"}, {"7 :x", 7, "x"},   {"010:x", 8, "x"},
    {"0b11:x", 3, "x"},    {"254:x", 254, "x"},     {"255:x", -1, "255:x"}, {"8", -1, "8"},
    {":x", -1, ":x"},      {"-1:x", -1, "-1:x"},    {"8;x", -1, "8;x"}, {"09:x", -1, "09:x"},
};
// A prefix of 0x means hex, 0b binary and a leading 0 octal, so "09" fails. 254 is accepted and
// 255 is rejected, as are a sign, a missing number and any separator other than ':'.
INSTANTIATE_TEST_SUITE_P(Cases, FieldNumberTest, ::testing::ValuesIn(field_cases));

struct class_case {
    unsigned char type;
    const char* identity;
    unsigned char byte4;
    int class_id;   // 0 = none
};

class DeviceClassTest : public FimbrelTest, public ::testing::WithParamInterface<class_case> {};

TEST_P(DeviceClassTest, FirstMatchingRowWins)
{
    const auto& c = GetParam();
    auto data = inquiry(c.type, c.identity, c.byte4);
    const tclass* row = get_tclassp(data.data(), data.size());
    // A null row counts as id 0. The two IBM 36071 and 36072 cases find no class, while "360726X"
    // finds class 7, so the blank between the digits decides the result. The byte4 value 30
    // rejects an otherwise matching tape.
    EXPECT_EQ(row ? row->id : 0, c.class_id) << c.identity;
}

const class_case class_cases[] = {
    {1, "KELDER  PLV-7000        1.00", 31, 1},
    {1, "TANDBERG DQ9 3/5GB      0001", 31, 1},
    {8, "BELMARK DAT AUTOLOADER  0001", 31, 2},
    {1, "IBM     DDS GEN5        0001", 31, 2},
    {1, "BELMARK AIT-2           0001", 31, 3},
    {1, "EXABYTE Mammoth2        0001", 31, 4},
    {1, "QUANTUM SDLT320         0001", 31, 5},
    {1, "BNCHMARKDLT1            0001", 31, 5},
    {1, "HP      Ultrium 3-SCSI  G24W", 31, 6},
    {1, "BELMARK ULTRIUM-TD2     5AV0", 31, 6},
    {8, "ATL     L500            0001", 31, 7},
    {8, "IBM     36071 6X        0001", 31, 0},
    {8, "IBM     36072 6X        0001", 31, 0},
    {8, "IBM     360726X         0001", 31, 7},
    {8, "HP      C7200           0001", 31, 8},
    {8, "IBM     ULT3581-TA      0001", 31, 8},
    {8, "IBM     ULT3583-TL      0001", 31, 9},
    {1, "BELMARK FOO             0001", 31, 0},   // unrecognized model
    {1, "ACME    ULTRIUM         0001", 31, 0},   // unknown maker
    {0, "BELMARK ULTRIUM-TD2     5AV0", 31, 0},   // not a tape device
    {0x21, "BELMARK ULTRIUM-TD2     5AV0", 31, 0}, // qualifier bits set
    {1, "BELMARK ULTRIUM-TD2     5AV0", 30, 0},   // too little inquiry data
};
INSTANTIATE_TEST_SUITE_P(Cases, DeviceClassTest, ::testing::ValuesIn(class_cases));

TEST_F(FimbrelTest, DeviceClassReasonGoesToTheLog)
{
    std::string log = start_log();
    auto data = inquiry(1, "ACME    ULTRIUM         0001");
    EXPECT_EQ(get_tclassp(data.data(), data.size()), nullptr);
    // The reason goes to the log with the type byte as pdt in hex and the 28-character identity in
    // brackets.
    EXPECT_NE(log_text().find("get_tclassp: pdt=0x01 [ACME    ULTRIUM         0001]: Unrecognized manufacturer\n"),
              std::string::npos);
}

TEST_F(FimbrelTest, ClassNamesEndWithOneBlank)
{
    // The table has 9 rows whose ids run from 1 to 9 in table order.
    ASSERT_EQ(tclass_count, 9u);
    for (std::size_t i = 0; i < tclass_count; ++i) {
        EXPECT_EQ(tclass_table[i].id, int(i + 1));
        std::string name = tclass_table[i].name;
        EXPECT_EQ(name.back(), ' ');
        // Each name ends in exactly one blank: the last character is a blank and the one before it
        // is not.
        EXPECT_NE(name[name.size() - 2], ' ');
        // Every class pattern is a valid pattern.
        EXPECT_GE(pmatch(tclass_table[i].pattern, ""), 0);
    }
}

}  // namespace
