// The Intel HEX reader: decoded bytes, and every record and sequence error
// with the line it names.
#include <cerrno>
#include <string>
#include <vector>

#include "download/ihex.h"
#include "fimbrel_test_support.h"
#include "hex_image.h"

namespace {

using bytes = std::vector<unsigned char>;

// One reader case. program_error 0 means the text must decode to expected. Otherwise, message
// picks record or sequence error wording, and line is the line the report must name.
struct ihex_case {
    const char* name;
    std::string text;
    bytes expected;          // when the image is good
    int program_error;       // 0 = good
    // Either MSG_HEX_RECORD_ERROR or the sequence error message; the test maps it to the wording
    // in the report.
    unsigned long message;
    long line;
};

const ihex_case ihex_cases[] = {
    {"TwoRecords", hex_record(0, 0, {1, 2, 3}) + hex_record(3, 0, {4}) + hex_end(), {1, 2, 3, 4}, 0, 0, 0},
    {"LowerCaseCrLfAndNoise", "junk\n:0300000001020" "3f7\r\r\n" + hex_end(), {1, 2, 3}, 0, 0, 0},
    {"SegmentRecord",
     hex_record(0, 0, bytes(16, 7)) + hex_record(0, 2, {0x00, 0x01}) + hex_record(0, 0, {9}) + hex_end(),
     [] { bytes b(16, 7); b.push_back(9); return b; }(), 0, 0, 0},
    {"StartSegmentIgnored", hex_record(0, 3, {0, 0, 0, 0}) + hex_record(0, 0, {5}) + hex_end(), {5}, 0, 0, 0},
    {"EndWithoutNewline", hex_record(0, 0, {5}) + ":00000001FF", {5}, 0, 0, 0},
    {"NothingAfterEnd", hex_record(0, 0, {5}) + hex_end() + "garbage that is never read", {5}, 0, 0, 0},
    {"EmptyImage", hex_end(), {}, 0, 0, 0},
    {"NoEndRecord", hex_record(0, 0, {5}), {}, PE_HEX_EOF, MSG_HEX_RECORD_ERROR, 2},
    {"BadCount", ":0G000000\n", {}, PE_HEX_COUNT, MSG_HEX_RECORD_ERROR, 1},
    {"BadAddress", ":0100X00000\n", {}, PE_HEX_ADDRESS, MSG_HEX_RECORD_ERROR, 1},
    {"BadType", ":010000Z000\n", {}, PE_HEX_TYPE, MSG_HEX_RECORD_ERROR, 1},
    {"BadDataByte", ":02000000010X00\n", {}, PE_HEX_DATA, MSG_HEX_RECORD_ERROR, 1},
    {"ShortRecord", ":0200000001", {}, PE_HEX_DATA, MSG_HEX_RECORD_ERROR, 1},
    {"BadChecksumByte", ":0100000001Q\n", {}, PE_HEX_CHECKSUM_BYTE, MSG_HEX_RECORD_ERROR, 1},
    {"TrailingCharacters", ":0100000001FE \n", {}, PE_HEX_TRAILING, MSG_HEX_RECORD_ERROR, 1},
    {"ChecksumMismatch", hex_record(0, 0, {1}) + hex_record(1, 0, {2}) + ":0100020003FB\n", {},
     PE_HEX_CHECKSUM, MSG_HEX_RECORD_ERROR, 3},
    {"FirstRecordNotAtZero", hex_record(0x10, 0, {1}) + hex_end(), {}, PE_HEX_NOT_CONTIGUOUS,
     MSG_HEX_SEQUENCE_ERROR, 1},
    {"GapBetweenRecords", hex_record(0, 0, {1}) + "\n\n" + hex_record(2, 0, {2}) + hex_end(), {},
     PE_HEX_NOT_CONTIGUOUS, MSG_HEX_SEQUENCE_ERROR, 4},
    {"EndWithData", hex_record(0, 0, {1}) + hex_record(0, 1, {0}), {}, PE_HEX_END_WITH_DATA,
     MSG_HEX_SEQUENCE_ERROR, 2},
    {"SegmentNotTwoBytes", hex_record(0, 2, {0, 1, 2}), {}, PE_HEX_SEGMENT_LENGTH, MSG_HEX_SEQUENCE_ERROR, 1},
    {"UnsupportedType", hex_record(0, 4, {0, 1}), {}, PE_HEX_RECORD_TYPE, MSG_HEX_SEQUENCE_ERROR, 1},
};

// Indexed by program_error - PE_HEX_EOF, so the texts must stay in PE_HEX_ code order. Index 1 is
// empty and no case uses it.
const char* const record_error_text[] = {
    "end of file before a record", "", "bad byte count", "bad address", "bad record type", "bad data byte",
    "bad checksum byte", "characters after the checksum", "checksum mismatch", "address not contiguous",
    "end record with data", "segment record not 2 bytes long", "unsupported record type"};

// FimbrelTest supplies write, path, last_error and pending_report; the parameter supplies one
// ihex_case.
class IhexTest : public FimbrelTest, public ::testing::WithParamInterface<ihex_case> {};

TEST_P(IhexTest, DecodesOrNamesTheError)
{
    const auto& c = GetParam();
    std::string file = write("image.hex", c.text);
    ASSERT_EQ(ihex_open(file.c_str()), 0);
    bytes got;
    // A 5-byte buffer makes most reads stop partway through a record.
    unsigned char chunk[5];
    long n;
    // Small reads cross record boundaries.
    while ((n = ihex_read(chunk, sizeof chunk)) > 0)
        got.insert(got.end(), chunk, chunk + n);
    ihex_close();
    if (c.program_error == 0) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, c.expected);
        // A clean decode must leave no report pending.
        EXPECT_STREQ(pending_report.text, "");
        return;
    }
    // On failure, the bytes read before the fault are not compared; only the -1, the code and the
    // report are checked.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(last_error.program_error, c.program_error);
    const char* kind = c.message == MSG_HEX_RECORD_ERROR ? "record error" : "sequence error";
    // The report reads: quoted path, line, kind, then the specific text.
    std::string expected = "\"" + file + "\" line " + std::to_string(c.line) + ": " + kind + ": " +
                           record_error_text[c.program_error - PE_HEX_EOF];
    EXPECT_EQ(std::string(pending_report.text), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IhexTest, ::testing::ValuesIn(ihex_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(FimbrelTest, IhexOpenFailureSetsErrno)
{
    // A file that cannot be opened gives -1, keeps the open's errno, and marks last_error as an
    // errno kind rather than a program error.
    EXPECT_EQ(ihex_open(path("missing.hex").c_str()), -1);
    EXPECT_EQ(errno, 2);
    EXPECT_EQ(last_error.kind, unsigned(EK_ERRNO));
}

TEST_F(FimbrelTest, IhexLargeImageWithSegments)
{
    // 200000 bytes is 0x30D40, so hex_image writes segment records at 0x10000, 0x20000 and
    // 0x30000. The pattern i * 7 + (i >> 8) makes a misplaced byte show in the comparison.
    bytes image(200000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    std::string file = write("big.hex", hex_image(image));
    ASSERT_EQ(ihex_open(file.c_str()), 0);
    bytes got(image.size() + 10);
    long total = 0, n;
    while ((n = ihex_read(got.data() + total, 4096)) > 0)
        total += n;
    ihex_close();
    // On failure, the pending report is printed beside the assertion.
    ASSERT_EQ(n, 0) << pending_report.text;
    got.resize(std::size_t(total));
    EXPECT_EQ(got, image);
}

}  // namespace
